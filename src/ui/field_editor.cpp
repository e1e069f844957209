#include "ui/field_editor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/text.h"
#include "ui/field_page.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

QString ColorName(uint32_t color) {
  if (color == 0x80000005) return "white";    // window background
  if (color == 0x8000000F) return "#f0f0f0";  // button face
  const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return QString("#%1%2%3")
      .arg(r, 2, 16, QChar('0'))
      .arg(g, 2, 16, QChar('0'))
      .arg(b, 2, 16, QChar('0'));
}

int TextPosition(const QString& text, const QString& sought, int start) {
  if (text.isEmpty() || sought.isEmpty()) return 0;
  int counted = 0;  // characters up to i that are not line feeds
  for (qsizetype i = 0; i + sought.size() <= text.size(); ++i) {
    if (text[i] != QChar('\n')) ++counted;
    if (counted >= start &&
        QStringView(text).mid(i, sought.size()).compare(sought, Qt::CaseInsensitive) == 0)
      return counted;
  }
  return 0;
}

namespace {

// A multi-line box that shows whole lines only, whatever its height: the text area inside
// the frame is cut to a whole number of lines (at least one), and the few pixels left over
// stand empty above and below it. The mouse there acts on the nearest line of the text.
class WholeLinesEdit : public QPlainTextEdit {
 public:
  explicit WholeLinesEdit(QWidget* parent) : QPlainTextEdit(parent) {
    // The first line starts at the top of the text area; a side margin keeps the text off
    // the frame.
    document()->setDocumentMargin(0);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    FitLines();
  }
  void changeEvent(QEvent* event) override {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitLines();
  }
  void paintEvent(QPaintEvent* event) override {
    QPlainTextEdit::paintEvent(event);
    // The text area keeps one pixel row under its last line, which the box needs to count
    // that line as shown; nothing of the next line appears there.
    QWidget* area = viewport();
    const int line = LineHeight();
    const int shown = area->height() / line * line;
    if (shown < area->height()) {
      QPainter painter(area);
      painter.fillRect(0, shown, area->width(), area->height() - shown,
                       area->palette().brush(area->backgroundRole()));
    }
  }
  // Mouse events on the box itself (its frame and the strips beside the text area) go to
  // the text area, at its nearest point. Those the text area left to the box go on as usual.
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QWidget* area = viewport();
        if (area->geometry().contains(mouse->position().toPoint()))
          return QPlainTextEdit::event(event);
        QPointF at = area->mapFrom(this, mouse->position());
        at.setX(std::clamp<qreal>(at.x(), 0, std::max(0, area->width() - 1)));
        at.setY(std::clamp<qreal>(at.y(), 0, std::max(0, area->height() - 1)));
        QMouseEvent moved(mouse->type(), at, mouse->globalPosition(), mouse->button(),
                          mouse->buttons(), mouse->modifiers());
        QCoreApplication::sendEvent(area, &moved);
        return true;
      }
      default:
        return QPlainTextEdit::event(event);
    }
  }

 private:
  static constexpr int kSideMargin = 3;  // pixels

  // The height of one line as the plain text layout stacks them.
  int LineHeight() const {
    QTextLayout probe(QStringLiteral("X"), font());
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLeadingIncluded(true);
    probe.endLayout();
    const qreal leading = line.leading();
    return std::max(1, static_cast<int>(std::ceil(line.height())) +
                           (leading < 0 ? static_cast<int>(std::ceil(leading)) : 0));
  }
  // The text area: whole lines and one pixel row, which the box's scrolling needs to count
  // the last of them as shown (without it a box just full of lines would scroll by one).
  void FitLines() {
    const QMargins now = viewportMargins();
    const int height = viewport()->height() + now.top() + now.bottom();
    const int line = LineHeight();
    const int lines = std::max(1, (height - 1) / line);
    const int spare = std::max(0, height - lines * line - 1);
    const QMargins margins(kSideMargin, spare / 2, kSideMargin, spare - spare / 2);
    if (now != margins) setViewportMargins(margins);
  }
};

}  // namespace

FieldEditor::FieldEditor(QWidget* parent, bool multiLine, FieldColumn column)
    : QObject(parent), column_(std::move(column)) {
  if (multiLine) {
    multi_ = new WholeLinesEdit(parent);
    multi_->setTabChangesFocus(true);  // Tab moves to the next field, as in one-line editors
    connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
      if (!filling_) Changed();
    });
    multi_->viewport()->installEventFilter(this);  // the mouse lands on the viewport
  } else {
    line_ = new QLineEdit(parent);
    connect(line_, &QLineEdit::textEdited, this, [this] { Changed(); });
  }
  widget()->installEventFilter(this);
  ApplyLock();  // a Text field is read-only until it is enlarged
}

void FieldEditor::Attach(FieldPage* page) {
  page_ = page;
  // On a page the right button reduces an enlarged field; it opens no menu there.
  widget()->setContextMenuPolicy(page ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

QWidget* FieldEditor::widget() const {
  return multi_ ? static_cast<QWidget*>(multi_) : static_cast<QWidget*>(line_);
}

std::string FieldEditor::formulaText() const {
  const size_t equal = column_.name.find('=');
  return equal == std::string::npos ? "" : Trim(column_.name.substr(equal));
}

std::string FieldEditor::name() const { return FromQString(widget()->objectName()); }

void FieldEditor::Changed() {
  emit edited();
  if (page_) page_->Typed(*this);
}

std::string FieldEditor::text() const { return FromQString(plainText()); }

QString FieldEditor::plainText() const {
  QString t = multi_ ? multi_->toPlainText() : line_->text();
  t.replace(QChar('\n'), QStringLiteral("\r\n"));
  return t;
}

void FieldEditor::setText(const std::string& cp1252) {
  filling_ = true;
  QString t = ToQString(cp1252);
  if (multi_) {
    multi_->setPlainText(t);
    QTextCursor c = multi_->textCursor();
    c.setPosition(0);
    multi_->setTextCursor(c);
  } else {
    line_->setText(t);
    line_->setCursorPosition(0);
  }
  filling_ = false;
}

void FieldEditor::setTextAsTyped(const std::string& cp1252) {
  setText(cp1252);
  Changed();
}

void FieldEditor::setBackColor(uint32_t color) {
  backColor_ = color;
  widget()->setStyleSheet(QString("background-color: %1;").arg(ColorName(color)));
}

void FieldEditor::setLocked(bool locked) {
  locked_ = locked;
  ApplyLock();
}

void FieldEditor::setTypeable(bool typeable) {
  typeable_ = typeable;
  ApplyLock();
}

void FieldEditor::ApplyLock() {
  const bool text = isText() && multi_;
  const bool readOnly = locked_ || (text && !typeable_);
  if (multi_) {
    multi_->setReadOnly(readOnly);
    // Tab stays in the text only while a Text field may be typed.
    multi_->setTabChangesFocus(!text || readOnly);
  } else {
    line_->setReadOnly(readOnly);
  }
}

bool FieldEditor::locked() const { return multi_ ? multi_->isReadOnly() : line_->isReadOnly(); }

QRect FieldEditor::place() const {
  // Page places are whole points; a point is 4/3 pixel, so rounding back gives it again.
  const QRect px = widget()->geometry();
  auto points = [](int pixels) { return static_cast<int>(std::lround(pixels * 0.75)); };
  return QRect(points(px.left()), points(px.top()), points(px.width()), points(px.height()));
}

void FieldEditor::setPlace(const QRect& p) {
  widget()->setGeometry(Px(p.left()), Px(p.top()), Px(p.width()), Px(p.height()));
}

int FieldEditor::cursorPosition() const {
  return multi_ ? multi_->textCursor().position() : line_->cursorPosition();
}

void FieldEditor::setCursorPosition(int position) {
  if (multi_) {
    QTextCursor c = multi_->textCursor();
    c.setPosition(std::min(position, static_cast<int>(multi_->document()->characterCount() - 1)));
    multi_->setTextCursor(c);
  } else {
    line_->setCursorPosition(position);
  }
}

void FieldEditor::select(int start, int length) {
  if (multi_) {
    QTextCursor c = multi_->textCursor();
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    multi_->setTextCursor(c);
  } else {
    line_->setSelection(start, length);
  }
}

int FieldEditor::selectionStart() const {
  if (multi_) return multi_->textCursor().selectionStart();
  return line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
}

QString FieldEditor::selectedText() const {
  QString s = multi_ ? multi_->textCursor().selectedText() : line_->selectedText();
  s.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  return s;
}

void FieldEditor::selectAll() {
  if (multi_) multi_->selectAll();
  else line_->selectAll();
}

void FieldEditor::FindSelected() {
  const QString sought = selectedText();
  if (sought.isEmpty()) return;
  // Positions count a line break as one character, as the selection does.
  const int length = static_cast<int>(
      QString(sought).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size());
  const QString all = plainText();
  int found = TextPosition(all, sought, selectionStart() + length + 1);
  if (found == 0) found = TextPosition(all, sought, 1);
  if (found > 0) select(found - 1, length);
}

bool FieldEditor::eventFilter(QObject* watched, QEvent* event) {
  if (!page_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (page_->KeyPressed(*this, key->key(), key->modifiers(), key->text())) return true;
      // Enter in a one-line or read-only editor moves to the next field, as Tab does; Down
      // and Up in a one-line editor move to the next and the previous field.
      if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) break;
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      int move = 0;
      if ((enter && (line_ || locked())) || (line_ && key->key() == Qt::Key_Down))
        move = Qt::Key_Tab;
      if (line_ && key->key() == Qt::Key_Up) move = Qt::Key_Backtab;
      if (move == 0) break;
      QKeyEvent tab(QEvent::KeyPress, move, Qt::NoModifier);
      QCoreApplication::sendEvent(widget(), &tab);
      return true;
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) page_->KeyReleased(*this, key->key(), key->modifiers());
      break;
    }
    case QEvent::MouseButtonRelease: {
      if (watched == multi_) break;  // the box hands it on to its text area
      auto* mouse = static_cast<QMouseEvent*>(event);
      page_->MouseReleased(*this, mouse->button(), mouse->modifiers());
      break;
    }
    case QEvent::ToolTip:
    case QEvent::MouseMove:
      page_->UpdateToolTip(*this);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kelmora::ui
