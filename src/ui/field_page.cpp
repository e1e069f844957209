#include "ui/field_page.h"

#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <algorithm>

#include "commands/table_commands.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "startup/startup.h"
#include "storage/field_transfer.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "ui/field_rules.h"
#include "ui/page_layout.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

FieldPage::FieldPage(Links links, int page) : links_(std::move(links)), page_(page) {}

void FieldPage::Rebuild(bool catalog, QLabel* message) {
  catalog_ = catalog;
  message_ = message;
  enlargedField_.clear();
  saved_ = QRect();
  listTarget_ = nullptr;
}

int FieldPage::ColumnOf(const FieldEditor& editor) const {
  const auto& editors = links_.editors;
  const int k = editor.column().index;
  return k >= 1 && k < static_cast<int>(editors.size()) && editors[k] == &editor ? k : 0;
}

bool FieldPage::IsDefinition(const FieldEditor& editor) const {
  return catalog_ && EqualText(Trim(editor.column().name), "DEFINITION");
}

bool FieldPage::IsLong(const FieldEditor& editor) const {
  return LongerThanShown(editor.text(), editor.column().typeCode, links_.layoutMode);
}

FieldEditor* FieldPage::EnlargedEditor() const {
  if (enlargedField_.empty()) return nullptr;
  for (FieldEditor* e : links_.editors)
    if (e && e->name() == enlargedField_) return e;
  return nullptr;
}

void FieldPage::Typed(FieldEditor& editor) {
  if (links_.filling) return;
  links_.rowChanged = true;
  // A long value enlarges its editor (never on the catalogue's page, nor the widened
  // Definition).
  if (!catalog_ && IsLong(editor) && editor.place().width() != kWideDefinitionWidth) {
    const int cursor = editor.cursorPosition();
    Enlarge(editor, Size::Enlarge);
    editor.setCursorPosition(cursor);
    ShowFieldTip(editor, 1);
  }
  ShowStatus(editor);
}

bool FieldPage::KeyPressed(FieldEditor& editor, int key, Qt::KeyboardModifiers modifiers,
                           const QString& text) {
  const auto held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const std::string name = editor.name();
  if (key == Qt::Key_F2 && editor.isText() &&
      (held == Qt::NoModifier || held == Qt::ControlModifier)) {
    links_.focusField = name;
    Enlarge(editor, held == Qt::ControlModifier ? Size::Maximize : Size::Enlarge);
    ShowFieldTip(editor, 1);
    return true;
  }
  if (key == Qt::Key_Escape && held == Qt::NoModifier && !enlargedField_.empty()) {
    Reduce();
    ShowFieldTip(editor, 0);
    return true;
  }
  // Typing into a Text field that is not enlarged: it is enlarged as a click does, the
  // cursor stays, and the character then goes in. A locked field is not typed.
  const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                     (held & (Qt::ControlModifier | Qt::AltModifier)) == 0;
  if (typed && editor.isText() && !editor.fieldLocked() && enlargedField_ != name) {
    links_.focusField = name;
    const int cursor = editor.cursorPosition();
    Enlarge(editor, Size::Enlarge);
    editor.setCursorPosition(cursor);
    ShowFieldTip(editor, 1);
  }
  return false;
}

void FieldPage::KeyReleased(FieldEditor& editor, int key, Qt::KeyboardModifiers modifiers) {
  const std::string name = editor.name();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // The keyboard brought the focus here.
      links_.focusField = name;
      ShowFieldTip(editor, IsLong(editor) ? 1 : 0);
      ShowStatus(editor);
      if (!enlargedField_.empty() && enlargedField_ != name) Reduce();
      return;
    default:
      break;
  }
  const auto held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (!editor.isText() || held != Qt::ControlModifier) return;
  switch (key) {
    case Qt::Key_Q:
      ReplaceVariables(editor);
      break;
    case Qt::Key_I:
      emit editor.wordImportRequested();
      break;
    case Qt::Key_S:
      editor.selectAll();
      break;
    case Qt::Key_E:
      emit editor.wordExportRequested();
      break;
    case Qt::Key_F:
      editor.FindSelected();
      break;
    default:
      break;
  }
}

void FieldPage::MouseReleased(FieldEditor& editor, Qt::MouseButton button,
                              Qt::KeyboardModifiers modifiers) {
  const std::string name = editor.name();
  links_.focusField = name;
  const auto held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool text = editor.isText();
  if (button == Qt::LeftButton && held == Qt::NoModifier) {
    if (text) Enlarge(editor, Size::Enlarge);
  } else if (button == Qt::LeftButton && held == Qt::ControlModifier) {
    if (text) {
      Enlarge(editor, Size::Maximize);
    } else if (IsDefinition(editor)) {
      Enlarge(editor, Size::Enlarge);
    } else {
      if (commands::MayRead(links_.session, page_) != Access::kRefused) ShowValueList(editor);
      return;  // the status label tells how to choose from the list
    }
  } else if (button == Qt::RightButton && held == Qt::NoModifier) {
    Reduce();
  } else {
    return;
  }
  ShowFieldTip(editor, enlargedField_ == name ? 1 : 0);
}

void FieldPage::UpdateToolTip(FieldEditor& editor) {
  QWidget* w = editor.widget();
  QString tip;
  if (editor.formula())  // a computed field: its formula
    tip = ToQString(editor.formulaText());
  else if (editor.isText())
    tip = ToQString(links_.session.T(Msg::FieldToolTipText));  // the keys of a Text field
  else if (!catalog_ && IsLong(editor) && editor.place().width() != kWideDefinitionWidth)
    tip = ToQString(editor.text());
  if (w->toolTip() != tip) w->setToolTip(tip);
}

void FieldPage::ShowFieldTip(const FieldEditor& editor, int flag) {
  const Session& s = links_.session;
  const bool english = s.English();
  std::string tip = Text(Msg::FieldTipValues, english);
  // The Italian "reduce" text only for the language flag "I"; other flags keep the default.
  if (flag == 1 && (english || EqualText(Trim(s.Language), "I")))
    tip = Text(Msg::FieldTipReduce, english);
  if (IsDefinition(editor)) tip = Text(Msg::FieldTipDefinition, english);
  if (editor.isText()) tip = Text(Msg::FieldTipText, english);
  links_.status.setText(ToQString(tip));
  links_.status.repaint();
}

void FieldPage::ShowStatus(FieldEditor& editor) {
  if (!message_) return;
  const FieldColumn& column = editor.column();
  const FieldStatus status = FieldStatusOf(column.name, column.typeCode, column.length,
                                           editor.text(), links_.session.English());
  message_->setText(ToQString(status.text));
  message_->setStyleSheet(status.wrong ? "color: red;" : "color: black;");
  if (status.wrong) editor.setBackColor(kColorRed);
  else if (editor.backColor() == kColorRed) editor.setBackColor(kColorWindow);
}

void FieldPage::Enlarge(FieldEditor& editor, Size size) {
  const std::string name = editor.name();
  // One enlarged editor at a time; an editor enlarged again keeps its first place.
  if (!enlargedField_.empty() && enlargedField_ != name) Reduce();
  if (enlargedField_ != name) {
    saved_ = editor.place();
    enlargedField_ = name;
  }
  editor.setCursorPosition(0);
  editor.widget()->raise();
  const bool text = editor.isText();
  QRect to;
  if (catalog_ && !text) {
    to = QRect(kWideDefinitionLeft, saved_.top(), kWideDefinitionWidth, saved_.height());
  } else if (size == Size::Maximize) {
    to = QRect(kMaximizedLeft, kMaximizedTop, kMaximizedWidth, kMaximizedHeight);
  } else {
    // Low fields grow upwards, fields on the right grow to the left.
    const int top =
        saved_.top() > 127 ? saved_.top() + saved_.height() - kEnlargedHeight : saved_.top();
    const int left =
        saved_.left() > 283 ? saved_.left() + saved_.width() - kEnlargedWidth : saved_.left();
    to = QRect(left, top, kEnlargedWidth, kEnlargedHeight);
  }
  editor.setPlace(to);
  if (text) editor.setTypeable(true);
}

void FieldPage::Reduce() {
  if (FieldEditor* e = EnlargedEditor()) {
    e->setPlace(saved_);
    if (e->isText()) e->setTypeable(false);
  }
  saved_ = QRect();
  enlargedField_.clear();
}

void FieldPage::ReplaceVariables(FieldEditor& editor) {
  std::vector<PageField> fields;
  for (FieldEditor* e : links_.editors) {
    if (!e || e->column().index == 0) continue;
    const std::string& name = e->column().name;
    const std::string column = name.substr(0, name.find('='));  // a formula column by its name
    fields.push_back({column, e->text()});
  }
  const std::string before = editor.text();
  const std::string after = kelmora::ui::ReplaceVariables(before, fields);
  if (after != before) editor.setTextAsTyped(after);
}

void FieldPage::ShowValueList(FieldEditor& editor) {
  const int k = ColumnOf(editor);
  if (k == 0) return;
  Session& s = links_.session;
  ShowWait(s);
  QListWidget& list = links_.list;
  list.hide();
  list.clear();
  list.setSelectionMode(QAbstractItemView::SingleSelection);

  const std::optional<std::vector<std::string>> found =
      commands::ValueList(s, page_, static_cast<size_t>(k - 1));
  if (!found) return;
  QStringList values{QStringLiteral("<Exit>")};
  for (const std::string& v : *found) values << ToQString(v);
  list.addItems(values);
  listTarget_ = &editor;
  links_.status.setText(ToQString(s.T(Msg::ValueListSelect)));
  // The window places and shows the list beside the editor.
  if (links_.listShown) links_.listShown(editor.widget());
}

bool FieldPage::ValueChosen(int row) {
  if (row == 0 || !listTarget_) return false;
  if (row < 0 || row >= links_.list.count()) return true;
  // A read-only field (a formula, an existing table's name) keeps its value.
  if (!listTarget_->locked()) {
    listTarget_->setTextAsTyped(FromQString(links_.list.item(row)->text()));
    listTarget_->widget()->setFocus();
  }
  return true;
}

}  // namespace kelmora::ui
