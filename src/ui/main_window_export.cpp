// The export menu of a table page (delimited and print-format text, the workbook, the
// table's workbook and document opened in the desktop's applications) and the import.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <filesystem>

#include "commands/exchange_commands.h"
#include "common/messages.h"
#include "common/text.h"
#include "platform/process.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "ui/field_editor.h"
#include "ui/field_page.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

// The menu's entries, in this order.
enum MenuEntry { kExit = 0, kExcel, kDelimited, kPrint, kOpenExcel, kOpenWord };
// Each entry's index is the MenuEntry value that ListBox2Clicked compares the clicked row with, so
// the two must stay in the same order; kMenu[kExit] also heads the column list.
const char* const kMenu[] = {"<Exit>",       "Excel",      "Text with delimiters",
                             "Print format", "Open Excel", "Open Word"};

}  // namespace

// Opens the menu only when the list is not empty and reading the current page is granted. Any
// other access answer just gives the focus back. The clicked row is then handled by
// ListBox2Clicked in kExportMenu mode.
void MainWindow::ExportClicked() {
  if (ListEmpty()) return RestoreFocus();
  const int p = CurPage;
  if (commands::MayRead(s_, p) != Access::kGranted) return RestoreFocus();
  QStringList menu;
  for (const char* entry : kMenu) menu << QString::fromLatin1(entry);
  OfferInListBox2(ListMode::kExportMenu, menu, QAbstractItemView::SingleSelection);
  label3_->setText(ToQString(s_.T(Msg::ExportFolderIs) + Utf8ToCp1252(s_.PersDataFolder)));
}

// The mode is set before the rows are added, so every later click or Enter on the list is
// dispatched by it; clear drops the rows of whatever list was offered before.
void MainWindow::OfferInListBox2(ListMode mode, const QStringList& items,
                                 QAbstractItemView::SelectionMode selection) {
  listMode_ = mode;
  listBox2_->clear();
  listBox2_->setSelectionMode(selection);
  listBox2_->addItems(items);
  ShowListBox2(nullptr);
}

// No rows are added here: MacroChosen reads row 0 as the exit and row 1 as no macro, so those rows
// must already be in macros.
void MainWindow::OfferMacros(ListMode mode, const std::vector<std::string>& macros) {
  QStringList items;
  for (const std::string& m : macros) items << ToQString(m);
  OfferInListBox2(mode, items, QAbstractItemView::SingleSelection);
}

// With the mode back at kNone, ListBox2Clicked and ListBox2Enter ignore the list until a new one
// is offered.
void MainWindow::HideExportList() {
  listBox2_->hide();
  listMode_ = ListMode::kNone;
  RestoreFocus();
}

// Row is negative when no item was hit. In kExportColumns mode a click only toggles the item's
// selection, except on row 0, which closes the list; the pick is confirmed by ListBox2Enter.
void MainWindow::ListBox2Clicked(int row) {
  if (row < 0) return;
  if (listMode_ == ListMode::kFieldValues) {
    if (!ValueListClicked(row)) HideExportList();  // "<Exit>"
    return;
  }
  if (listMode_ == ListMode::kExportColumns) {
    if (row == 0) HideExportList();  // "<Exit>"
    return;
  }
  if (listMode_ == ListMode::kWorkbookMacros || listMode_ == ListMode::kDocumentMacros)
    return MacroChosen(row);
  if (listMode_ != ListMode::kExportMenu) return;
  const int p = CurPage;
  const TableDesc& t = s_.Table(p);
  switch (row) {
    case kExit:
      HideExportList();
      return;
    case kExcel:
    case kDelimited:
    case kPrint: {
      const size_t offered = commands::ExportableColumns(t);
      const Answer all =
          s_.dialogs().Question(s_.T(Msg::ExportAllColumns) + t.TableName + "?", s_.ProgramTitle(),
                                Buttons::YesNoCancel, QuestionKind::Preference);
      if (all == Answer::Cancel) return HideExportList();
      // exportFlags_ covers every layout column, but only the first offered ones start as
      // exported: with 10 columns and 8 offered, flags 0 to 7 are true and 8 and 9 false.
      exportFlags_.assign(t.Layout.Columns.size(), false);
      for (size_t c = 0; c < offered; ++c) exportFlags_[c] = true;
      // Remembered so that ListBox2Enter can start the same export once the columns are picked.
      exportChoice_ = row;
      if (all == Answer::Yes) {
        // The list is closed before StartExport, which may offer the workbook's macros in the same
        // list box.
        listBox2_->hide();
        listMode_ = ListMode::kNone;
        return StartExport(row);
      }
      // The columns to pick, then Enter.
      QStringList columns{QString::fromLatin1(kMenu[kExit])};
      // Row 0 is the exit, so column c sits on row c + 1; ListBox2Enter maps it back.
      for (size_t c = 0; c < offered; ++c) columns << ToQString(Trim(t.Layout.Columns[c].Name));
      OfferInListBox2(ListMode::kExportColumns, columns, QAbstractItemView::MultiSelection);
      label3_->setText(ToQString(s_.T(Msg::SelectExportColumns)));
      return;
    }
    case kOpenExcel:
    case kOpenWord: {
      // The table's workbook (document), made empty the first time, in the desktop's
      // spreadsheet (word processor).
      HideExportList();
      const commands::TableFile file = row == kOpenExcel
                                           ? commands::TableWorkbook(s_, t.TableName)
                                           : commands::TableDocument(s_, t.TableName);
      // openFile may be unset; the file is then only reported.
      if (openFile) openFile(file.path);
      // made is true when the file was created just now, so the message says created; otherwise it
      // says the file was opened from its folder.
      SayFileMade(file.path, !file.made);
      return;
    }
    default:
      return;
  }
}

void MainWindow::ListBox2Enter() {
  if (listMode_ != ListMode::kExportColumns) return;
  std::vector<bool> chosen(exportFlags_.size(), false);
  bool any = false;
  // Starting from row 1 skips the exit row. Row r stands for column r - 1, so selecting rows 1 and
  // 3 exports columns 0 and 2 and no others, whatever exportFlags_ held before.
  for (int row = 1; row < listBox2_->count(); ++row)
    if (listBox2_->item(row)->isSelected() && static_cast<size_t>(row - 1) < chosen.size())
      chosen[row - 1] = any = true;
  if (!any) return;  // nothing picked yet: the list stays
  // Only a non-empty pick replaces the flags. The list is closed before StartExport, which may
  // reopen it with macros.
  exportFlags_ = chosen;
  listBox2_->hide();
  listMode_ = ListMode::kNone;
  StartExport(exportChoice_);
}

// The workbook export first asks for a macro when the table has any, through MacroChosen. The
// delimited and print exports run at once with the flags last chosen.
void MainWindow::StartExport(int choice) {
  const int p = CurPage;
  const TableDesc& t = s_.Table(p);
  if (choice == kExcel) {
    // With macros of the table, one is chosen first (ExpExcel).
    const std::vector<std::string> macros =
        commands::TableMacros(s_, t.TableName, commands::MacroKind::kWorkbook);
    // Both returns skip the RestoreFocus below: RunWorkbookExport gives the focus back itself, and
    // an offered macro list keeps it.
    if (macros.empty()) return RunWorkbookExport("");
    return OfferMacros(ListMode::kWorkbookMacros, macros);
  }
  if (choice == kDelimited || choice == kPrint) {
    commands::ExportChoice request;
    request.kind =
        choice == kDelimited ? commands::ExportKind::kDelimited : commands::ExportKind::kPrint;
    request.exported = exportFlags_;
    request.slot = ReadingSlot(p);
    const commands::ExportResult done = commands::Export(s_, p, request);
    // The print format is shown in the desktop's viewer; a failure there is no error. The
    // delimited export has said where its file is.
    if (!done.path.empty() && choice == kPrint) {
      if (openFile) openFile(done.path);
      SayFileMade(done.path, false);
    }
  }
  RestoreFocus();
}

// An empty path means nothing was written, and nothing is said.
void MainWindow::SayFileMade(const std::string& path, bool opened) {
  if (path.empty()) return;
  const std::string name = std::filesystem::path(path).filename().string();
  // For "/data/t/out.csv" the name is "out.csv" and the folder "/data/t/"; the "\r" puts the
  // folder on a second line.
  const std::string folder = path.substr(0, path.size() - name.size());  // with its last "/"
  s_.dialogs().Message(s_.T(Msg::FilePrefix) + Utf8ToCp1252(name) + "\r" +
                           s_.T(opened ? Msg::OpenedFromFolder : Msg::CreatedInFolder) +
                           Utf8ToCp1252(folder),
                       s_.ProgramTitle());
}

void MainWindow::MacroChosen(int row) {
  // Read before the mode is reset to kNone, which would lose which export the macro is for.
  const bool excel = listMode_ == ListMode::kWorkbookMacros;
  const std::string chosen = FromQString(listBox2_->item(row)->text());
  listBox2_->hide();
  listMode_ = ListMode::kNone;
  if (row == 0) {  // "<Exit>": nothing is exported
    return RestoreFocus();
  }
  const std::string macroRow = row == 1 ? std::string() : Trim(chosen);  // 1: "<No Macro>"
  if (excel) RunWorkbookExport(macroRow);
  else RunDocumentExport(macroRow);
}

// Exports the columns in exportFlags_ as last set by ListBox2Clicked or ListBox2Enter; an empty
// macro name means no macro.
void MainWindow::RunWorkbookExport(const std::string& macroRow) {
  const int p = CurPage;
  commands::ExportChoice request;
  request.kind = commands::ExportKind::kWorkbook;
  request.exported = exportFlags_;
  request.slot = ReadingSlot(p);
  request.macroRow = macroRow;
  const commands::ExportResult done = commands::Export(s_, p, request);
  // The workbook is handed to the desktop's spreadsheet, as the export ends.
  if (!done.path.empty() && openFile) openFile(done.path);
  SayFileMade(done.path, false);
  RestoreFocus();
}

// The editor is kept in wordEditor_ because, when the table has document macros, the export runs
// later from MacroChosen and takes that editor's text at that point.
void MainWindow::WordExportRequested(FieldEditor* editor) {
  if (editor == nullptr || CurPage < 1) return;
  wordEditor_ = editor;
  const std::vector<std::string> macros =
      commands::TableMacros(s_, s_.Table(CurPage).TableName, commands::MacroKind::kDocument);
  if (macros.empty()) return RunDocumentExport("");
  OfferMacros(ListMode::kDocumentMacros, macros);
}

void MainWindow::RunDocumentExport(const std::string& macroRow) {
  if (!wordEditor_ || CurPage < 1) return;
  // No path means no document was made: nothing is opened and nothing is said.
  const std::optional<std::string> path =
      commands::ExportDocument(s_, CurPage, wordEditor_->text(), macroRow);
  if (path && openFile) openFile(*path);
  if (path) SayFileMade(*path, false);
}

void MainWindow::WordImportRequested(FieldEditor* editor) {
  if (editor == nullptr || CurPage < 1) return;
  const std::optional<std::string> text = commands::ImportDocument(s_, CurPage);
  // The status line is cleared whether or not a text came back.
  s_.dialogs().Status("");
  // Taken over by the field as if typed: the row is marked changed.
  if (text) editor->setTextAsTyped(*text);
}

void MainWindow::ImportClicked() {
  if (ListEmpty()) return RestoreFocus();
  (void)commands::ImportWorkbook(s_, CurPage, {},
                                 [this](const std::string& table) { ShowTablePage(table); });
  RestoreFocus();
}

}  // namespace kelmora::ui
