// The export menu of a table page (delimited and print-format text, the workbook, the
// table's workbook and document opened in the desktop's applications) and the import.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

#include "catalog/catalog.h"
#include "common/messages.h"
#include "common/text.h"
#include "exchange/docx.h"
#include "exchange/import.h"
#include "exchange/macros.h"
#include "exchange/office.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_export.h"
#include "platform/process.h"
#include "protection/passwords.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "ui/field_editor.h"
#include "ui/field_page.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

// What ListBox2 offers while an export is being chosen.
constexpr int kListExportMenu = 0;
constexpr int kListExportColumns = 4;

// The menu's entries, in this order.
enum MenuEntry { kExit = 0, kExcel, kDelimited, kPrint, kOpenExcel, kOpenWord };
const char* const kMenu[] = {"<Exit>",       "Excel",      "Text with delimiters",
                             "Print format", "Open Excel", "Open Word"};

}  // namespace

void MainWindow::ExportClicked() {
  int flag = 0;
  if (ListEmpty()) return RestoreFocus(flag);
  const int p = CurPage;
  if (CheckPassword(s_, 'R', p) != Access::kGranted) return RestoreFocus(flag);
  QStringList menu;
  for (const char* entry : kMenu) menu << QString::fromLatin1(entry);
  OfferInListBox2(kListExportMenu, menu, QAbstractItemView::SingleSelection);
  label3_->setText(ToQString(s_.T(Msg::ExportFolderIs) + Utf8ToCp1252(s_.PersDataFolder)));
}

void MainWindow::OfferInListBox2(int mode, const QStringList& items,
                                 QAbstractItemView::SelectionMode selection) {
  listMode_ = mode;
  listBox2_->clear();
  listBox2_->setSelectionMode(selection);
  listBox2_->addItems(items);
  listBox2_->show();
  listBox2_->raise();
  listBox2_->setFocus();
}

void MainWindow::OfferMacros(int mode, const std::vector<std::string>& macros) {
  QStringList items;
  for (const std::string& m : macros) items << ToQString(m);
  OfferInListBox2(mode, items, QAbstractItemView::SingleSelection);
}

void MainWindow::HideExportList() {
  listBox2_->hide();
  listMode_ = -1;
  int flag = 0;
  RestoreFocus(flag);
}

void MainWindow::ListBox2Clicked(int row) {
  if (row < 0) return;
  if (listMode_ == kListFieldValues) {
    if (!ValueListClicked(row)) HideExportList();  // "<Exit>"
    return;
  }
  if (listMode_ == kListExportColumns) {
    if (row == 0) HideExportList();  // "<Exit>"
    return;
  }
  if (listMode_ == kListExcelMacros || listMode_ == kListWordMacros) return MacroChosen(row);
  if (listMode_ != kListExportMenu) return;
  const int p = CurPage;
  const TableDesc& t = s_.Table(p);
  switch (row) {
    case kExit:
      HideExportList();
      return;
    case kExcel:
    case kDelimited:
    case kPrint: {
      const size_t offered = ExportableColumns(t.Layout);
      const Answer all =
          s_.dialogs().Question(s_.T(Msg::ExportAllColumns) + t.TableName + "?", s_.ProgramTitle(),
                                Buttons::YesNoCancel, QuestionKind::Choice);
      if (all == Answer::Cancel) return HideExportList();
      exportFlags_.assign(t.Layout.Columns.size(), false);
      for (size_t c = 0; c < offered; ++c) exportFlags_[c] = true;
      exportChoice_ = row;
      if (all == Answer::Yes) {
        listBox2_->hide();
        listMode_ = -1;
        return StartExport(row);
      }
      // The columns to pick, then Enter.
      QStringList columns{QString::fromLatin1(kMenu[kExit])};
      for (size_t c = 0; c < offered; ++c) columns << ToQString(Trim(t.Layout.Columns[c].Name));
      OfferInListBox2(kListExportColumns, columns, QAbstractItemView::MultiSelection);
      label3_->setText(ToQString(s_.T(Msg::SelectExportColumns)));
      return;
    }
    case kOpenExcel: {
      // The table's workbook, made empty the first time, in the desktop's spreadsheet.
      HideExportList();
      const std::string path = EnsureWorkbook(s_, t.TableName);
      if (openFile) openFile(path);
      return;
    }
    case kOpenWord: {
      // The table's document, made empty the first time, in the desktop's word processor.
      HideExportList();
      const std::string path = EnsureDocument(s_, t.TableName);
      if (openFile) openFile(path);
      return;
    }
    default:
      return;
  }
}

void MainWindow::ListBox2Enter() {
  if (listMode_ != kListExportColumns) return;
  std::vector<bool> chosen(exportFlags_.size(), false);
  bool any = false;
  for (int row = 1; row < listBox2_->count(); ++row)
    if (listBox2_->item(row)->isSelected() && static_cast<size_t>(row - 1) < chosen.size())
      chosen[row - 1] = any = true;
  if (!any) return;  // nothing picked yet: the list stays
  exportFlags_ = chosen;
  listBox2_->hide();
  listMode_ = -1;
  StartExport(exportChoice_);
}

void MainWindow::StartExport(int choice) {
  const int p = CurPage;
  const TableDesc& t = s_.Table(p);
  if (choice == kExcel) {
    // With macros of the table, one is chosen first (ExpExcel).
    const CatalogRows macros = ReadCatalogRows(s_, t.TableName, "!MX");
    if (macros.status != 2) return RunWorkbookExport("");
    return OfferMacros(kListExcelMacros, macros.macros);
  }
  if (choice == kDelimited || choice == kPrint) {
    TextExportRequest request;
    request.format = choice == kDelimited ? TextFormat::kDelimited : TextFormat::kPrint;
    request.exported = exportFlags_;
    request.slot = ReadingSlot(p);
    const std::string path = RunTextExport(s_, t, request, std::nullopt);
    // The print format is shown in the desktop's viewer; a failure there is no error.
    if (!path.empty() && request.format == TextFormat::kPrint && openFile) openFile(path);
  }
  int flag = 0;
  RestoreFocus(flag);
}

void MainWindow::MacroChosen(int row) {
  const bool excel = listMode_ == kListExcelMacros;
  const std::string chosen = FromQString(listBox2_->item(row)->text());
  listBox2_->hide();
  listMode_ = -1;
  if (row == 0) {  // "<Exit>": nothing is exported
    int flag = 0;
    return RestoreFocus(flag);
  }
  const std::string macroRow = row == 1 ? std::string() : Trim(chosen);  // 1: "<No Macro>"
  if (excel) RunWorkbookExport(macroRow);
  else RunDocumentExport(macroRow);
}

void MainWindow::RunWorkbookExport(const std::string& macroRow) {
  const int p = CurPage;
  const ExcelCommandResult done = RunExcelExport(s_, s_.Table(p), exportFlags_, ReadingSlot(p),
                                                 macroRow, OfficeOptionsFromEnvironment());
  // The workbook is handed to the desktop's spreadsheet, as the export ends.
  if (!done.path.empty() && openFile) openFile(done.path);
  int flag = 0;
  RestoreFocus(flag);
}

void MainWindow::WordExportRequested(FieldEditor* editor) {
  if (editor == nullptr || CurPage < 1) return;
  wordEditor_ = editor;
  const CatalogRows macros = ReadCatalogRows(s_, s_.Table(CurPage).TableName, "!MW");
  if (macros.status != 2) return RunDocumentExport("");
  OfferMacros(kListWordMacros, macros.macros);
}

void MainWindow::RunDocumentExport(const std::string& macroRow) {
  if (!wordEditor_ || CurPage < 1) return;
  const std::string table = s_.Table(CurPage).TableName;
  std::string macroText, procedure;
  if (!macroRow.empty()) {
    macroText = ReadCatalogRows(s_, macroRow, "").definition;
    if (!MacroName(macroText, procedure)) {
      s_.dialogs().Message(s_.T(Msg::SubMissing), s_.ProgramTitle());
      return;
    }
  }
  const std::optional<std::string> path = ExportWord(s_, table, wordEditor_->text(), macroText,
                                                     procedure, OfficeOptionsFromEnvironment());
  if (path && openFile) openFile(*path);
}

void MainWindow::WordImportRequested(FieldEditor* editor) {
  if (editor == nullptr || CurPage < 1) return;
  const std::optional<std::string> text = ImportWord(
      s_, s_.Table(CurPage).TableName, WordImportSettled{}, OfficeOptionsFromEnvironment());
  s_.dialogs().Status("");
  // Taken over by the field as if typed: the row is marked changed.
  if (text) editor->setTextAsTyped(*text);
}

void MainWindow::ImportClicked() {
  int flag = 0;
  if (ListEmpty()) return RestoreFocus(flag);
  ImportFromSheet(s_, CurPage, ImportSettled{}, OfficeOptionsFromEnvironment(),
                  [this](const std::string& table) { ShowTablePage(table); });
  RestoreFocus(flag);
}

}  // namespace kelmora::ui
