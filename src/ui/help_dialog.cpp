#include "ui/help_dialog.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextCursor>
#include <QVBoxLayout>
#include <charconv>

#include "common/dialogs.h"
#include "common/messages.h"
#include "common/text.h"
#include "ui/help_text.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

// "Courier" when it is installed as a fixed-pitch font, otherwise the system's monospace
// font; chosen once.
QFont CourierFont(int pointSize) {
  static const QString family = [] {
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    QFontInfo info(courier);
    if (info.fixedPitch()) return info.family();
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }();
  QFont f(family, pointSize);
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  return f;
}

// A list line as shown: a row may hold CR LF (SkipLine, Text values) and other control
// characters, which would break the one-line layout of the list; they show as blanks.
QString DisplayLine(const std::string& cp1252) {
  QString s = QString::fromStdString(Cp1252ToUtf8(cp1252));
  for (QChar& c : s)
    if (c.unicode() < 0x20) c = QChar(' ');
  return s;
}

// Sizes in points, as the rest of the window; Qt takes pixels (4/3 of a point).
int Px(int points) { return points * 4 / 3; }

constexpr int kLineRole = Qt::UserRole;  // the line's own bytes

}  // namespace

HelpDialog::HelpDialog(Dialogs& dialogs, bool english, std::string versionTitle, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), english_(english), versionTitle_(std::move(versionTitle)) {
  setObjectName(QStringLiteral("UserForm2"));
  setModal(true);

  label1_ = new QLabel(this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label2_ = new QLabel(this);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setAlignment(Qt::AlignCenter);

  listBox1_ = new QListWidget(this);
  listBox1_->setObjectName(QStringLiteral("ListBox1"));
  listBox1_->setFont(CourierFont(10));
  listBox1_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(listBox1_, &QListWidget::itemDoubleClicked, this, &HelpDialog::OnItemDoubleClicked);

  textBox1_ = new QPlainTextEdit(this);
  textBox1_->setObjectName(QStringLiteral("TextBox1"));
  textBox1_->setReadOnly(true);
  textBox1_->setFont(CourierFont(10));
  textBox1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The right button belongs to printing: no context menu on the text.
  textBox1_->setContextMenuPolicy(Qt::PreventContextMenu);
  textBox1_->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  textBox1_->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label1_);
  layout->addWidget(label2_);
  layout->addWidget(listBox1_, 1);
  layout->addWidget(textBox1_, 1);

  printer_ = [this](const QPixmap& image) { PrintWithSystemDialog(image); };
  ShowHelp("");
}

void HelpDialog::ShowHelp(const std::string& text) {
  mode_ = Mode::Help;
  setWindowTitle(ToQString(versionTitle_ + Text(Msg::HelpDialogCaption, english_)));
  label1_->hide();
  label2_->hide();
  listBox1_->hide();
  listBox1_->clear();
  textBox1_->show();
  textBox1_->setPlainText(ToQString(text));
  textBox1_->setMaximumHeight(QWIDGETSIZE_MAX);
  QTextCursor cursor = textBox1_->textCursor();
  cursor.setPosition(0);
  textBox1_->setTextCursor(cursor);
  textBox1_->ensureCursorVisible();
  resize(Px(600), Px(420));
}

void HelpDialog::ShowTutorial(const std::vector<std::string>& lines, long long deletedRows) {
  mode_ = Mode::Tutorial;
  chosenRow_ = 0;
  chosenLine_.clear();
  std::string caption = versionTitle_ + Text(Msg::TutorialCaption, english_);
  if (deletedRows >= 0)
    caption += Text(Msg::TutorialCount, english_) + std::to_string(deletedRows) + ")";
  setWindowTitle(ToQString(caption));

  label1_->hide();
  label2_->setText(ToQString(Text(Msg::TutorialHeading, english_)));
  QFont heading = label2_->font();
  heading.setBold(true);
  heading.setPointSize(14);
  label2_->setFont(heading);
  label2_->show();

  listBox1_->clear();
  for (const std::string& line : lines) {
    auto* item = new QListWidgetItem(DisplayLine(line), listBox1_);
    item->setData(kLineRole, QByteArray::fromStdString(line));
  }
  listBox1_->show();

  textBox1_->setPlainText(ToQString(Text(Msg::TutorialInstruction, english_)));
  textBox1_->setMaximumHeight(Px(30));
  textBox1_->setTextCursor(QTextCursor(textBox1_->document()));
  textBox1_->show();
  resize(Px(600), Px(300));
}

QString HelpDialog::text() const { return textBox1_->toPlainText(); }

long long HelpDialog::RowNumberOf(const std::string& line) {
  size_t bar = line.rfind('|');
  if (bar == std::string::npos) return 0;
  std::string digits = Trim(line.substr(bar + 1));
  long long row = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  if (ec != std::errc() || end != digits.data() + digits.size() || row <= 0) return 0;
  return row;
}

bool HelpDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == textBox1_->viewport()) {
    if (event->type() == QEvent::ContextMenu) return true;
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
      OnTextRightClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void HelpDialog::OnTextRightClick() {
  if (mode_ != Mode::Help) return;
  Answer a = dialogs_.Question(Text(Msg::ConfirmPrint, english_), versionTitle_, Buttons::YesNo,
                               QuestionKind::Confirm);
  if (a != Answer::Yes) return;
  QPixmap image = grab();
  if (printer_) printer_(image);
}

void HelpDialog::OnItemDoubleClicked(QListWidgetItem* item) {
  if (mode_ != Mode::Tutorial || item == nullptr) return;
  std::string line = item->data(kLineRole).toByteArray().toStdString();
  long long row = RowNumberOf(line);
  if (row == 0) return;  // not a row of the list: nothing to restore
  chosenRow_ = row;
  chosenLine_ = line;
  accept();
}

void HelpDialog::PrintWithSystemDialog(const QPixmap& image) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  QPainter painter;
  if (!painter.begin(&printer)) {
    dialogs_.Message(Text(Msg::PrintFailed, english_), versionTitle_);
    return;
  }
  // The image keeps its proportions and fills the width (or height) of the page.
  const QSize imageSize = image.deviceIndependentSize().toSize();
  QRect page = painter.viewport();
  QSize size = imageSize;
  size.scale(page.size(), Qt::KeepAspectRatio);
  painter.setViewport(page.x(), page.y(), size.width(), size.height());
  painter.setWindow(QRect(QPoint(0, 0), imageSize));
  painter.drawPixmap(0, 0, image);
  painter.end();
}

void HelpDialog::RunHelp(Dialogs& dialogs, bool english, const std::string& versionTitle,
                        QWidget* parent) {
  HelpDialog form(dialogs, english, versionTitle, parent);
  form.ShowHelp(HelpText(english));
  form.exec();
}

HelpDialog::Choice HelpDialog::RunTutorial(Dialogs& dialogs, bool english,
                                         const std::string& versionTitle,
                                         const std::vector<std::string>& lines,
                                         long long deletedRows, QWidget* parent) {
  HelpDialog form(dialogs, english, versionTitle, parent);
  form.ShowTutorial(lines, deletedRows);
  form.exec();
  return {form.chosenRow(), form.chosenLine()};
}

}  // namespace kelmora::ui
