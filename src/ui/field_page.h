#pragma once
// What the field editors of one table page share: the editor that is enlarged and the
// place it had, the page's message line where a field shows its status, the status label
// for the help texts, and the list of a column's values in the window's shared list.
// Each table page (TablePage) makes one and keeps it across rebuilds of the page.
#include <QPointer>
#include <QRect>
#include <functional>
#include <string>
#include <vector>

#include "ui/field_editor.h"

class QLabel;
class QListWidget;

namespace kelmora {
class Session;
}

namespace kelmora::ui {

class FieldPage {
 public:
  // The window's state the editors read and write.
  struct Links {
    Session& session;
    const bool& filling;              // the window is writing into the editors (FillingFields)
    const int& layoutMode;            // columns of fields of the page shown (LayoutMode)
    QLabel& status;                   // the status label (Label3)
    QListWidget& list;                // the shared list (ListBox2)
    // The shared list now offers the values of the column of the editor beside.
    std::function<void(QWidget* beside)> listShown;
    bool& rowChanged;                 // the page's row was edited (RowChanged)
    std::string& focusField;          // the editor that last had the focus (FocusField)
    const std::vector<FieldEditor*>& editors;  // the page's editors by column, 1-based
  };
  // page: the page's number (1-based), the table's slot in the session.
  FieldPage(Links links, int page);

  // The page was built again: whether it is the catalogue's page, its message line. No
  // editor is enlarged any more.
  void Rebuild(bool catalog, QLabel* message);

  // Events of an editor of the page (TextBoxC_Change, _KeyUp, _MouseUp, _MouseMove).
  void Typed(FieldEditor& editor);
  // A key pressed in an editor, before the editor takes it: F2 enlarges a Text field,
  // Ctrl+F2 maximizes it, Escape reduces the enlarged editor, and a character typed into a
  // Text field that is not enlarged enlarges it first so that the character goes in. True:
  // the key was used up here.
  bool KeyPressed(FieldEditor& editor, int key, Qt::KeyboardModifiers modifiers,
                  const QString& text);
  void KeyReleased(FieldEditor& editor, int key, Qt::KeyboardModifiers modifiers);
  void MouseReleased(FieldEditor& editor, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void UpdateToolTip(FieldEditor& editor);

  // The editor's help text in the status label; flag 1: the editor is enlarged (ShowFieldTip).
  void ShowFieldTip(const FieldEditor& editor, int flag);
  // The field's status in the page's message line (MsgLbErr).
  void ShowStatus(FieldEditor& editor);
  // Enlarges (mode 1) or maximizes (mode 2) an editor, the catalogue's Definition widened
  // (EnlargeBox); reduces the enlarged one back to its place (ReduceBox).
  enum class Size { Enlarge = 1, Maximize = 2 };
  void Enlarge(FieldEditor& editor, Size size);
  void Reduce();
  // Ctrl+q: the symbolic variables of a Text field replaced by the page's values (RepVar).
  void ReplaceVariables(FieldEditor& editor);
  // The list of the column's distinct values in ascending order, "<Exit>" first (ListCp).
  void ShowValueList(FieldEditor& editor);
  // A row of the value list clicked: "<Exit>" hides the list (false is returned), a value
  // goes into the field as if typed and the list stays.
  bool ValueChosen(int row);

  // The enlarged editor (EnlargedField, "" when none) and its place before (points).
  const std::string& enlargedField() const { return enlargedField_; }
  QRect savedPlace() const { return saved_; }

 private:
  FieldEditor* EnlargedEditor() const;
  int ColumnOf(const FieldEditor& editor) const;  // 1-based; 0 when not of this page
  bool IsDefinition(const FieldEditor& editor) const;
  bool IsLong(const FieldEditor& editor) const;

  Links links_;
  int page_;
  bool catalog_ = false;
  QLabel* message_ = nullptr;
  std::string enlargedField_;
  QRect saved_;                       // Top, Left, Height, Width before enlarging; empty when none
  QPointer<FieldEditor> listTarget_;  // the editor whose values the list shows
};

}  // namespace kelmora::ui
