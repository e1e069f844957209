#pragma once
// The editor of one column on a page: a one-line box, or a multi-line one for Text
// columns and the catalogue's definitions. It reports typing by the user (not by the
// system filling it) through edited(), and hands its keys, clicks and hovering to the
// page's FieldPage, which enlarges, reduces, checks and lists (field_page.h).
#include <QObject>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>

#include "ui/field_rules.h"

class QWidget;
class QLineEdit;
class QPlainTextEdit;

namespace kelmora::ui {

class FieldPage;

class FieldEditor : public QObject {
  Q_OBJECT
 public:
  // column: the column the editor edits on its page; none for an editor of no column.
  FieldEditor(QWidget* parent, bool multiLine, FieldColumn column = {});
  QWidget* widget() const;
  const FieldColumn& column() const { return column_; }
  bool isText() const { return column_.typeCode == "T"; }
  // The page whose state the editor's gestures act on; none: the editor only edits.
  void Attach(FieldPage* page);
  // The editor's name "table_column|type.length".
  std::string name() const;
  // The text in Windows-1252; line breaks as CR LF.
  std::string text() const;
  void setText(const std::string& cp1252);
  // Puts text in as if the user had typed it: the page sees the change.
  void setTextAsTyped(const std::string& cp1252);
  void setBackColor(uint32_t color);  // 0x00BBGGRR or a system colour 0x800000nn
  uint32_t backColor() const { return backColor_; }
  // The field's own lock (a formula, an existing table's name, a page that may not be
  // written): a locked field stays read-only, enlarged or not.
  void setLocked(bool locked);
  bool fieldLocked() const { return locked_; }
  // Read-only now: locked, or a Text field that is not typeable.
  bool locked() const;
  bool multiLine() const { return multi_ != nullptr; }
  // A column whose name carries a formula after "=": computed, never typed.
  bool formula() const { return column_.name.find('=') != std::string::npos; }
  // A formula column's formula, from its "=" on (its tooltip); "" for any other column.
  std::string formulaText() const;

  // Place and size in points (the page's coordinates).
  QRect place() const;
  void setPlace(const QRect& points);
  // A Text field while it is enlarged: typeable unless locked, Tab and Enter stay in the
  // text. Otherwise read-only, and Tab and Enter move to the next field.
  void setTypeable(bool typeable);
  // The cursor and the selection, counted in characters with a line break as one.
  int cursorPosition() const;
  void setCursorPosition(int position);
  void select(int start, int length);
  int selectionStart() const;
  // The selected text with its line breaks as CR LF.
  QString selectedText() const;
  // The text with line breaks as CR LF (Windows-1252 not applied).
  QString plainText() const;
  void selectAll();
  // Ctrl+f: the selected text again after the selection, from the start when it is not
  // found there; the occurrence found is selected.
  void FindSelected();

 signals:
  void edited();
  // Ctrl+e and Ctrl+i on a Text field: the text to the word processor, a document's text
  // into the field.
  void wordExportRequested();
  void wordImportRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Changed();
  void ApplyLock();

  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  FieldPage* page_ = nullptr;
  FieldColumn column_;
  uint32_t backColor_ = 0x80000005;
  bool filling_ = false;
  bool locked_ = false;
  bool typeable_ = false;  // a Text field: enlarged, so it may be typed
};

// A colour value of the forms (0x00BBGGRR, or a system colour) as a Qt colour name.
QString ColorName(uint32_t color);

// TextPosition: the position (1-based, a CR LF line break counted as one character) of the
// first occurrence of sought in text, letter case ignored, that starts at position start
// or later; 0 when there is none or either text is empty. text holds CR LF line breaks.
int TextPosition(const QString& text, const QString& sought, int start);

}  // namespace kelmora::ui
