#pragma once
// The main window: one page per table in discovery order (TablePage, table_page.h), the
// record commands as actions with their buttons (command_actions.h), the key/index list,
// the folder and status labels. Every control made at run time is named as the other parts
// of the system look it up (labels "L_table_column", editors "table_column|type.length",
// paging buttons "C_table_avanti"/"C_table_indietro"); the window itself finds a page's
// controls by their role and column.
#include <QAbstractItemView>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/record_commands.h"
#include "storage/report_error.h"
#include "ui/page_layout.h"

class QAction;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QGroupBox;

namespace kelmora {
class Session;
struct RowResult;
}

namespace kelmora::ui {

// What the shared selection list (ListBox2) offers.
enum class ListMode {
  kNone,
  kExportMenu,      // the export menu of the page
  kFieldValues,     // the value list of a field (Ctrl+Click)
  kWorkbookMacros,  // the macros of the workbook export
  kDocumentMacros,  // the macros of the document export
  kExportColumns,   // the columns to export, then Enter
};

class QtDialogs;
class BrowseWindow;
class FieldEditor;
class TablePage;

// The main window (UserForm1): one page per table, the record commands and the folder
// label.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Runs table discovery and builds the pages; ok() is false when the folder holds no
  // table (the reason has been shown) and the program must end.
  MainWindow(Session& session, QtDialogs& dialogs, QWidget* parent = nullptr);
  ~MainWindow() override;
  bool ok() const { return ok_; }

  // Window state.
  int CurPage = 1;
  std::string CurTable;
  std::vector<std::string> ReadKeyName;  // per page (0-based here): reading column
  int LayoutMode = 1;
  bool FillingFields = false;
  // The page shown when the mouse went down on the page tabs (1-based).
  int MouseDownPage = 0;

  // Page operations.
  // Builds (or rebuilds) the page of a table (DisplayMPage).
  void ShowTablePage(const std::string& table);
  // Colours the key and index fields of the current page (EvidKey).
  void MarkKeyFields();
  // Fills the key/index list of the current page (CarLb1Int).
  void FillKeyList();
  // Row row of the key/index list chosen: the page reads by that column, says "OK!" (unless
  // its message is red) and counts in that column's order.
  void KeyChosen(int row);
  // Gives the focus back to the field that had it (DetFocus).
  void RestoreFocus();
  // Puts a row's values into the page's field editors (DisplayVal).
  void ShowValues(int page, const std::vector<Value>& values);
  // The key (0) or index slot of the column the page reads by.
  int ReadingSlot(int page) const;
  // Takes the error colour off the page's fields (togli_err).
  void ClearFieldMarks(int page);
  // The folder label with the position of slot among the table's rows (Contatore).
  void ShowCounter(int pageIndex, int slot);
  // The status label's hint for the page (ChangeOper).
  void ShowPageHint(int pageIndex);
  // Shows screen s (1-based) of the current page.
  void ShowScreen(int page, int screen);
  // 1 when the row shown on page was edited and not saved.
  int RowChanged(int page) const;
  void SetRowChanged(int page, bool changed);
  // Asks before leaving; 1 when the user declined (Uscita).
  int ConfirmExit();

  // The record commands, as their buttons run them.
  void ReadFirstClicked();
  void ReadLastClicked();
  void ReadNextClicked();
  void ReadPreviousClicked();
  void ReadRandomClicked();
  void InsertClicked();
  void UpdateClicked();
  // The Update of the page's row with what its fields hold, its outcome shown on the page;
  // true when the row was written.
  bool UpdatePage();
  void DeleteClicked(bool ctrl);
  void ClearClicked();
  void ExitClicked();
  void HelpClicked();
  // The catalogue page's password management for the row shown (ProtButt).
  void PasswordsClicked();
  // The catalogue page's "Column definition": one column statement built through input
  // boxes is appended to the Definition field (AskColumnDefinition).
  void ColumnDefinitionClicked();
  // The catalogue page's table commands for the row shown: "Table creation/reorganization"
  // (CreaButt), "Rename/Copy table" (CopyButt), "Delete table" (CancButt).
  void CreateClicked();
  void CopyClicked();
  void DropClicked();
  // Shift+Click on the tab of page p: its crypto key, after the reading password.
  void ShowKeyClicked(int p);
  // The join of the table of firstPage with that of secondPage on the columns their pages
  // read by (Ctrl+Click on the second page's tab); the result's page is shown.
  void JoinWith(int firstPage, int secondPage);

  // Double click on a page's tab: the page is cleared for a new row (Azzera).
  void TabDoubleClicked(int page);
  // Ctrl+Alt+Click on the tabs: tabs along the top or down the left side.
  void SwitchTabArrangement();
  // Alt+Click on the tab of secondPage: its table is read by the column firstPage reads
  // by, with the value shown there.
  void ReadWithFirstKey(int firstPage, int secondPage);
  // Right click on the page: the repair menu of a damaged table, or the re-creation of the
  // lost catalogue (RestoreCatalog).
  void RightClicked(int page);

  // The Export button (CommandButton12): the export menu in ListBox2.
  void ExportClicked();
  // A click on row `row` of ListBox2, by what it offers: an entry of the export menu,
  // "<Exit>" of the export column list, a macro, a value of the value list.
  void ListBox2Clicked(int row);
  // Enter in ListBox2 while it offers columns: the selected ones are exported.
  void ListBox2Enter();
  QListWidget* listBox2() const { return listBox2_; }
  // Ctrl+e in a Text field: its text exported as the table's document, with a Word macro
  // chosen from ListBox2 when the table has some; Ctrl+i: the field's text read from a
  // document.
  void WordExportRequested(FieldEditor* editor);
  void WordImportRequested(FieldEditor* editor);

  // The "Import from Excel" button (CommandButton14): rows of a workbook merged into the
  // page's table.
  void ImportClicked();
  // Opens a file with the desktop's default application (the print-format file, the
  // table's workbook or document); tests replace it.
  std::function<void(const std::string& path)> openFile;

  // Hooks for the dialogs built elsewhere: the help text and the restore list. The
  // restore list gets the lines and returns the chosen row number (0 for none).
  std::function<void()> showHelp;
  std::function<int32_t(const std::vector<std::string>& lines)> chooseDeletedRow;

  // The Browse view of page p (browse_view.h), made the first time, its rows read again
  // and shown; null for no such page.
  BrowseWindow* ShowBrowse(int p);
  // The Browse view of the table named table; a clear message when there is no such table.
  BrowseWindow* ShowBrowse(const std::string& table);
  // The Browse view of page p once made; null before.
  BrowseWindow* Browser(int p) const;
  // A row chosen in a Browse view shown on its page: the page reads by column with keyText
  // as if typed in that column's field, and on through equal keys to the row dataRow.
  // The main window comes to the front unless raise is false.
  void ShowBrowsedRow(int p, const std::string& column, const std::string& keyText,
                      int32_t dataRow, bool raise = true);
  // A cell changed in a Browse view: its row shown on the page as above, the text put in
  // the field of layoutColumn (0-based) and the page's Update run, with its checks,
  // passwords and messages; true when the row was written.
  bool UpdateBrowsedCell(int p, const std::string& column, const std::string& keyText,
                         int32_t dataRow, size_t layoutColumn, const std::string& text);

  // The message label of page p (1-based).
  QLabel* PageMessageLabel(int page) const;
  FieldEditor* Editor(int page, int column) const;
  QTabWidget* multiPage() const { return multiPage_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TablePage& page(int p) const;
  // A new page for the table in slot p, its hooks leading to the window's commands.
  TablePage* MakePage(int p);
  // A button of page p clicked: the command of its role.
  void PageButtonClicked(int p, ControlSpec::Role role);
  void BuildFixedControls();
  void PageChanged(int index);
  // The keyboard's focus chain for page p: tabs, the page's controls, the commands.
  void ChainFocus(int p);
  void RunRead(commands::Move move);
  // What a read of page p by move gave, shown on the page (its message, counter and row).
  void ShowRead(int p, commands::Move move, const commands::RecordOutcome& r);
  // A page command that changes rows may go on: the page shows rows, and the reading and
  // writing passwords were given.
  // The field editors' texts as row values; nullopt, with the wrong fields red, when one is wrong
  // (CarVal). The texts of the page's field editors, one per column.
  std::vector<std::string> TypedTexts(int page) const;
  // Marks the fields a command refused in red (and says "Correct errors!").
  void MarkWrongFields(int page, const commands::RecordOutcome& r);
  // Shows the page's message in red (ErrRed).
  void MarkMessageRed(int page);
  // Marks the first field red when a write was refused because of it.
  void MarkRefusedFirstField(int page, const commands::RecordOutcome& r);
  void SetMessage(int page, const std::string& text);
  std::string Caption(int page) const;
  bool IsCatalog(int page) const;
  // The key/index list is empty: the page commands do nothing.
  bool ListEmpty() const;
  bool ItalianCaptions() const;
  void ReportFileError(int page, ReportCode code, int number);
  // Runs a command of the window: an error that escapes it is reported once
  // (ReportEscapedError) and the window goes on.
  void Guarded(const std::function<void()>& command);
  // Empties the page for a new row (Azzera).
  void ClearPage(int page);
  // The export chosen in the menu (1 Excel, 2 delimited, 3 print format) for the columns
  // marked in exportFlags_.
  void StartExport(int choice);
  // The spreadsheet export of exportFlags_ with the macro of catalogue row macroRow ("" none).
  void RunWorkbookExport(const std::string& macroRow);
  // The document export of the remembered field's text with macro row macroRow ("" none).
  void RunDocumentExport(const std::string& macroRow);
  // A click on the macro list: "<Exit>" ends, "<No Macro>" exports without one.
  void MacroChosen(int row);
  QPointer<FieldEditor> wordEditor_;  // the Text field whose Ctrl+e chose a macro
  void HideExportList();
  // The box that ends an export: the file's name and its folder, made or (opened) only
  // opened; nothing when path is "" (the command has said why).
  void SayFileMade(const std::string& path, bool opened);
  // ListBox2 placed in the page area (away from the field beside, when one is given),
  // shown and focused with its first row current.
  void ShowListBox2(QWidget* beside);
  void PlaceListBox2();
  // The list's OK, or Enter in it.
  void ListBox2Ok();
  QPointer<QWidget> listBeside_;  // the field whose values ListBox2 lists
  // ListBox2 shown with items, offering what mode says (listMode_), focused.
  void OfferInListBox2(ListMode mode, const QStringList& items,
                       QAbstractItemView::SelectionMode selection);
  // The macro list of the workbook (kWorkbookMacros) or document (kDocumentMacros) export.
  void OfferMacros(ListMode mode, const std::vector<std::string>& macros);
  // A click on the value list of a field of the current page; false for "<Exit>".
  bool ValueListClicked(int row);

  ListMode listMode_ = ListMode::kNone;
  int exportChoice_ = 0;
  std::vector<bool> exportFlags_;  // by column of the page's table

  Session& s_;
  QtDialogs& dialogs_;
  bool ok_ = false;
  bool exiting_ = false;
  std::string joinAnswer_;  // the join type typed last
  QTabWidget* multiPage_ = nullptr;
  QListWidget* listBox1_ = nullptr;
  QListWidget* listBox2_ = nullptr;
  QPushButton* listOk_ = nullptr;
  QPushButton* listCancel_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame2_ = nullptr;
  std::vector<QPushButton*> buttons_;  // CommandButton1..16 by number (null where none)
  std::vector<TablePage*> pages_;      // the tabs' pages, by page number - 1
  std::vector<QPointer<BrowseWindow>> browsers_;  // the Browse views made, by page number - 1
};

}  // namespace kelmora::ui
