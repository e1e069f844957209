#include "ui/field_editor.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/qt_dialogs.h"

namespace kelmora::ui {

QString ColorName(uint32_t color) {
  if (color == 0x80000005) return "white";          // window background
  if (color == 0x8000000F) return "#f0f0f0";        // button face
  const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return QString("#%1%2%3").arg(r, 2, 16, QChar('0')).arg(g, 2, 16, QChar('0')).arg(b, 2, 16, QChar('0'));
}

FieldEditor::FieldEditor(QWidget* parent, bool multiLine) : QObject(parent) {
  if (multiLine) {
    multi_ = new QPlainTextEdit(parent);
    multi_->setTabChangesFocus(true);  // Tab moves to the next field, as in one-line editors
    connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
      if (!filling_) emit edited();
    });
  } else {
    line_ = new QLineEdit(parent);
    connect(line_, &QLineEdit::textEdited, this, [this] { emit edited(); });
  }
}

QWidget* FieldEditor::widget() const {
  return multi_ ? static_cast<QWidget*>(multi_) : static_cast<QWidget*>(line_);
}

std::string FieldEditor::text() const {
  QString t = multi_ ? multi_->toPlainText() : line_->text();
  t.replace(QChar('\n'), QStringLiteral("\r\n"));
  return FromQString(t);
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

void FieldEditor::setBackColor(uint32_t color) {
  backColor_ = color;
  widget()->setStyleSheet(QString("background-color: %1;").arg(ColorName(color)));
}

void FieldEditor::setLocked(bool locked) {
  if (multi_) multi_->setReadOnly(locked);
  else line_->setReadOnly(locked);
}

bool FieldEditor::locked() const { return multi_ ? multi_->isReadOnly() : line_->isReadOnly(); }

}  // namespace kelmora::ui
