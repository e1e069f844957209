#pragma once
// The page of one table in the main window's tabs: the widget whose children are the
// page's controls, built from the page's layout (page_layout.h), and the page's own state:
// the controls by role and column, the screen shown, whether its row was edited, the field
// that had the focus and what its field editors share (FieldPage). The page runs nothing
// itself: its buttons, the right click on it and the text exchanges of its Text fields are
// handed to the window through its hooks.
#include <QFont>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/field_page.h"
#include "ui/page_layout.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kelmora {
class Session;
}

namespace kelmora::ui {

class FieldEditor;

// The font of a control: the installed family standing for f, its size in points, bold.
QFont ControlFont(FontFamily f, double size, bool bold);

class TablePage : public QWidget {
  Q_OBJECT
 public:
  // The window's state the page's field editors share (see FieldPage::Links).
  struct WindowLinks {
    Session& session;
    const bool& filling;
    const int& layoutMode;
    QLabel& status;
    QListWidget& list;
    std::function<void(QWidget* beside)> listShown;
  };
  // What the page hands to the window.
  struct Hooks {
    std::function<void(ControlSpec::Role)> buttonClicked;  // a button of the page, by role
    std::function<void(FieldEditor*)> wordExport;          // Ctrl+e in a Text field
    std::function<void(FieldEditor*)> wordImport;          // Ctrl+i in a Text field
    std::function<void()> rightClicked;                    // right click on the page
    std::function<void()> doubleClicked;                   // double click on the page
    std::function<void()> shiftClicked;                    // Shift+Click on the page
    std::function<bool()> current;                         // the page is the window's current one
  };
  // page: the page's number (1-based), the table's slot in the session.
  TablePage(const WindowLinks& links, int page, Hooks hooks);
  ~TablePage() override;

  // Builds the page's controls from layout for the columns of t, in place of those it had
  // (DisplayMPage). The old controls leave the page at once, so that look-ups by name find
  // only the new ones; they are destroyed once the event that started the rebuild is over.
  void Build(const PageSpec& layout, const TableDesc& t, bool catalog);

  // The page's controls in creation order, and by role and column.
  const std::vector<QWidget*>& items() const { return items_; }
  QLabel* message() const { return message_; }
  QLabel* counter() const { return counter_; }
  QPushButton* nextScreen() const { return next_; }
  QPushButton* previousScreen() const { return previous_; }
  // The field editor (caption label) of column k, 1-based; null where there is none.
  FieldEditor* editor(int k) const;
  QLabel* caption(int k) const;
  int columns() const { return static_cast<int>(editors_.size()) - 1; }
  // The back colour column k's editor is built with.
  uint32_t fieldColor(int k) const;
  FieldPage& fields() { return *fields_; }

  int screen() const { return screen_; }
  int screens() const { return screens_; }
  bool warningOnly() const { return warningOnly_; }
  bool rowChanged() const { return rowChanged_; }
  void setRowChanged(bool changed) { rowChanged_ = changed; }
  const std::string& focusField() const { return focusField_; }
  void clearFocusField() { focusField_.clear(); }
  // The warning of a table whose files and catalogue row disagree, shown on a page that
  // still shows its rows; "" when they agree.
  const std::string& warning() const { return warning_; }
  void setWarning(const std::string& text) { warning_ = text; }

  // Shows screen s (1-based) of the page: its captions and fields, the counter, the paging
  // buttons; the first field of the screen takes the focus.
  void ShowScreen(int s);
  // Colours the captions of the key and index fields: the column read by (reading) in blue
  // when it is the unique key, else in yellow; the catalogue's table name always blue
  // (EvidKey).
  void MarkKeyFields(const TableDesc& t, bool catalog, const std::string& reading);
  // Puts a row's values into the field editors (DisplayVal).
  void ShowValues(const TableDesc& t, const std::vector<Value>& values);
  // Empties the field editors but the SkipLine pseudo-column's, with their first colour
  // where it is the window's; the catalogue's table name may be typed again.
  void ClearFields(const TableDesc& t, bool catalog);
  // The fields built with the window's colour get it back.
  void ClearFieldColors();
  // Fields marked red get the colour they are built with.
  void ClearRedFields();
  // The texts of the field editors, one per column.
  std::vector<std::string> TypedTexts() const;
  // Gives the focus back to the field that had it, with its help text (DetFocus).
  void FocusLastField();
  // The first visible field takes the focus; with status, its help text and status are
  // shown as when the keyboard brings the focus there.
  void FocusFirstVisibleField(bool status = false);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ClearControls();
  QWidget* MakeLabel(const ControlSpec& c);
  QWidget* MakeButton(const ControlSpec& c);
  QWidget* MakeEditor(const ControlSpec& c);

  Hooks hooks_;
  std::vector<QWidget*> items_;        // the page's controls in creation order
  std::vector<ControlSpec> controlLayouts_;     // where each stands and how it looks, in the same order
  std::vector<FieldEditor*> editors_;  // by column, 1-based (index 0 unused)
  std::vector<QLabel*> captions_;      // by column, 1-based
  std::vector<uint32_t> fieldColors_;  // by column, 1-based: the colour each editor is built with
  std::vector<int> fieldScreens_;      // by column, 1-based: the screen of each editor
  std::vector<bool> pseudo_;           // by column, 1-based: the SkipLine pseudo-column
  QLabel* message_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* previous_ = nullptr;
  int screen_ = 1, screens_ = 1;
  bool warningOnly_ = false;
  bool rowChanged_ = false;            // the row shown was edited and not saved (RowChanged)
  std::string focusField_;             // the editor that last had the focus (FocusField)
  std::string warning_;                // the catalogue warning of a page that shows rows
  std::unique_ptr<FieldPage> fields_;  // what the field editors share, kept across rebuilds
};

}  // namespace kelmora::ui
