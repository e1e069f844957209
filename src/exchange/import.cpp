#include "exchange/import.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "catalog/open_table.h"
#include "common/dates.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_reader.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "protection/passwords.h"
#include "startup/startup.h"
#include "storage/change_lists.h"
#include "storage/data_rewrite.h"
#include "storage/field_transfer.h"
#include "storage/header_check.h"
#include "storage/key_order.h"
#include "storage/report_error.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"
#include "storage/table_iterator.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {

using Kind = SheetCell::Kind;

// A cell as its text shows it (Windows-1252).
std::string CellText(const SheetCell& cell) {
  switch (cell.kind) {
    case Kind::kText:
      return Utf8ToCp1252(cell.text);
    case Kind::kNumber:
      return NumberText(cell.number);
    case Kind::kDate: {
      // A number formatted as a date that is no day of the years 100 to 9999 shows as the
      // number it is.
      const int year = SerialToYmd(cell.number).year;
      if (year < 100 || year > 9999) return NumberText(cell.number);
      return DateToIso(std::floor(cell.number));
    }
    case Kind::kBoolean:
      return cell.number != 0 ? "TRUE" : "FALSE";
    case Kind::kError:
      return "Error";
    case Kind::kEmpty:
      break;
  }
  return "";
}

// The value a cell gives a column of the given type.
Value CellValue(const ColumnRecord& column, const SheetCell& cell) {
  switch (cell.kind) {
    case Kind::kEmpty:
      return Value();
    case Kind::kError:
      return Value("Error");
    case Kind::kText: {
      const std::string text = Utf8ToCp1252(cell.text);
      return Value(column.TextMark == kTextMark ? LineBreaksAsCrLf(text) : text);
    }
    case Kind::kNumber:
      if (column.Type == kTypeNum) return Value(cell.number);
      if (column.Type == kTypeDate) return Value::Date(std::floor(cell.number));
      return Value(CellText(cell));
    case Kind::kDate:
      if (column.Type == kTypeNum) return Value(cell.number);
      if (column.Type == kTypeDate) return Value::Date(std::floor(cell.number));
      return Value(CellText(cell));
    case Kind::kBoolean:
      if (column.Type == kTypeNum) return Value(cell.number);
      return Value(CellText(cell));
  }
  return Value();
}

// A row of the new data file: its plain bytes and its key.
struct MergeRow {
  std::string bytes;
  Value key;
};

// The key of a plain row; an empty value when the layout has no key column.
Value RowKey(const TableLayout& layout, const RowGeometry& geometry, std::string_view row) {
  const std::optional<size_t> key = geometry.KeyColumn();
  return key ? KeyFromField(layout.Columns[*key], geometry.Field(row, *key)) : Value();
}

// The sheet rows below the header up to the first all-empty one, composed and sorted on
// the key (rows of equal keys keep their order in the sheet).
std::vector<MergeRow> SheetRows(const TableLayout& layout, const Sheet& sheet) {
  const RowGeometry geometry = layout.Geometry();
  std::vector<MergeRow> rows;
  for (size_t r = 1;; ++r) {
    std::optional<std::vector<Value>> values = SheetRowValues(layout, sheet, r);
    if (!values) break;
    MergeRow row;
    row.bytes = ComposeRow(layout, std::move(*values)).bytes;
    row.key = RowKey(layout, geometry, row.bytes);
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const MergeRow& a, const MergeRow& b) {
    return CompareKeys(a.key, b.key) < 0;
  });
  return rows;
}

bool HasExtension(const std::string& path, const std::string& extension) {
  return path.size() >= extension.size() &&
         EqualText(path.substr(path.size() - extension.size()), extension);
}

// The sheet of the file at path; other formats than .xlsx are converted by the office
// suite first. nullopt when it cannot be read (the reason shown).
std::optional<Sheet> OpenSheet(Session& s, const std::string& path, const OfficeOptions& office) {
  std::string workbook = path;
  ConvertedFile converted;
  if (!HasExtension(path, ".xlsx")) {
    const OfficeOutcome outcome = ConvertWithOffice(path, "xlsx", converted, office);
    if (!outcome.ok() || converted.path().empty()) {
      std::string text = s.T(Msg::ErrorOpeningExcel);
      if (outcome.kind != OfficeOutcome::Kind::kNotStarted && !outcome.message.empty())
        text += "\r" + Utf8ToCp1252(outcome.message);
      s.dialogs().Message(text, s.ProgramTitle());
      return std::nullopt;
    }
    workbook = converted.path();
  }
  std::optional<Sheet> sheet;
  try {
    sheet = ReadWorkbookSheet(s.fs(), workbook);
  } catch (const WorkbookError& e) {
    s.dialogs().Message(
        s.T(Msg::WorkbookUnreadable) + Utf8ToCp1252(path) + "\r" + Utf8ToCp1252(e.what()),
        s.ProgramTitle());
  }
  return sheet;
}

// Writes the merged rows as the new data file and rebuilds the key and index files, all
// under the table's locks. 0 done, 1 stopped (the reason shown).
Outcome MergeAndRebuild(Session& s, int page, const Sheet& sheet, bool replace) {
  const std::string name = s.Table(page).TableName;
  RecoverInterruptedChange(s, s.DataFolder, name);
  TableLockSet locks(s, s.DataFolder, name);
  platform::File* keyFile = locks.File(0);
  platform::File* data = locks.File(kDataFileNumber);
  if (keyFile == nullptr || data == nullptr) {
    ReportError(s, name, ReportCode::kDamagedKey, 0);
    return Outcome::kStopped;
  }
  const HeaderReading read = ReadCheckedHeader(*keyFile, 0);
  const TableDesc& t = s.Table(page);
  // The rows are laid out by the page: its layout must be the files' own, whole.
  if (!read.LayoutWhole() || !SameLayoutAsPage(read.header, t.Layout)) {
    ReportDamagedTable(s, name);
    return Outcome::kStopped;
  }
  FileHeader h = read.header;
  const TableLayout& layout = t.Layout;
  const std::vector<MergeRow> incoming = SheetRows(layout, sheet);
  const RowGeometry geometry = layout.Geometry();

  const RowCipher cipher(layout.CryptoKey, layout.RowLength);
  // The merged rows, in key order, make the new data file; the old one is not kept.
  const auto merge = [&](platform::File& file) {
    SequentialWriter out(file);
    std::optional<Value> lastKey;
    const auto put = [&](std::string_view plain, const Value& key) {
      if (layout.UniqueKey && lastKey && CompareKeys(*lastKey, key) == 0) return;
      lastKey = key;
      std::string row(plain);
      if (cipher.active()) cipher.Apply(row.data(), row.size());
      out.Add(row);
    };

    std::unique_ptr<TableIterator> existing;
    if (!replace) existing = std::make_unique<TableIterator>(t, 0, *data, keyFile);
    int32_t number = 0;
    std::string_view bytes;
    bool more = existing && existing->Next(number, bytes);
    size_t next = 0;
    const long long total =
        (existing ? existing->total() : 0) + static_cast<long long>(incoming.size());
    long long merged = 0;
    while (more || next < incoming.size()) {
      if (++merged % 65536 == 0) s.dialogs().Progress(merged, total);
      const Value key = more ? RowKey(layout, geometry, bytes) : Value();
      if (more && (next >= incoming.size() || CompareKeys(key, incoming[next].key) < 0)) {
        put(bytes, key);
        more = existing->Next(number, bytes);
      } else {
        put(incoming[next].bytes, incoming[next].key);
        ++next;
      }
    }
    if (existing && existing->status() == RowStatus::kDamaged) return false;
    out.Flush();
    return true;
  };
  if (!ReplaceDataFile(s, locks, merge, false)) {
    ReportDamagedTable(s, name);
    return Outcome::kStopped;  // the new file is dropped; nothing has changed
  }

  // Every key and index file is built again from the new data file; index files of no
  // index column go.
  TableKeyBuild build;
  build.skipSeparator = true;
  build.opened = &layout;
  build.removeUnusedIndexes = true;
  if (BuildAllKeyFiles(s, locks, h, build) != Outcome::kDone) return Outcome::kStopped;
  return Outcome::kDone;
}

}  // namespace

std::string WorkbookFileName(const std::string& table) { return Trim(table) + ".xlsx"; }

std::string WrongHeaderLines(const TableLayout& layout, const Sheet& sheet) {
  std::string lines;
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    const std::string cell = Trim(CellText(sheet.At(0, c)));
    const std::string column = Trim(layout.Columns[c].Name);
    if (!EqualText(cell, column)) lines += "\n" + cell + "  ==>  " + column;
  }
  return lines;
}

std::optional<std::vector<Value>> SheetRowValues(const TableLayout& layout, const Sheet& sheet,
                                                 size_t r) {
  std::vector<Value> values(layout.Columns.size());
  bool any = false;
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    const SheetCell& cell = sheet.At(r, c);
    if (cell.kind == Kind::kEmpty) continue;
    any = true;
    values[c] = CellValue(layout.Columns[c], cell);
  }
  if (!any) return std::nullopt;
  return values;
}

Outcome ImportFromSheet(Session& s, int page, const ImportSettled& settled,
                        const OfficeOptions& office,
                        const std::function<void(const std::string&)>& showPage) {
  const std::string name = s.Table(page).TableName;
  const std::string title = s.T(Msg::TableTitle) + name;
  if (CheckPassword(s, 'R', page) != Access::kGranted ||
      CheckPassword(s, 'W', page) != Access::kGranted)
    return Outcome::kStopped;
  if (page == s.CatalogPage || EqualText(Trim(name), s.CatalogName)) {
    s.dialogs().Message(s.T(Msg::CatalogNotImportable), s.ProgramTitle());
    return Outcome::kStopped;
  }
  const std::string workbookName = WorkbookFileName(name);
  bool useDefault = settled.source && settled.file.empty();
  if (!settled.source) {
    const std::string question = s.T(Msg::ConfirmImportExcel) + workbookName + "\r" +
                                 s.T(Msg::StoredInFolder) + Utf8ToCp1252(s.PersDataFolder) +
                                 s.T(Msg::OrOtherFile) + "\r" + s.T(Msg::ImportRuleHeader) + "\r" +
                                 s.T(Msg::ImportRuleFormat) + "\r" + s.T(Msg::ImportRuleUnique);
    const Answer a =
        s.dialogs().Question(question, title, Buttons::YesNoCancel, QuestionKind::Choice);
    if (a == Answer::Cancel) return Outcome::kStopped;
    useDefault = a == Answer::Yes;
  }
  std::string path = settled.file;
  if (useDefault) {
    path = s.PathIn(s.PersDataFolder, workbookName);
    if (!s.fs().FileExists(path)) {
      s.dialogs().Message(s.T(Msg::ExcelFilePrefix) + workbookName + "\r" +
                              s.T(Msg::NotFoundInsideFolder) + Utf8ToCp1252(s.PersDataFolder),
                          s.ProgramTitle());
      return Outcome::kStopped;
    }
  }
  bool replace = settled.replace;
  if (!settled.replaceSettled) {
    const Answer a = s.dialogs().Question(s.T(Msg::DeleteExistingData), title, Buttons::YesNoCancel,
                                          QuestionKind::Choice);
    if (a == Answer::Cancel) return Outcome::kStopped;
    replace = a == Answer::Yes;
  }
  if (!useDefault && !settled.source) {
    const std::optional<std::string> chosen =
        s.dialogs().ChooseFile(s.T(Msg::ChooseWorkbook), s.PersDataFolder,
                               "Spreadsheets (*.xlsx *.ods *.xls *.csv);;All files (*)");
    if (!chosen || chosen->empty()) return Outcome::kStopped;
    path = *chosen;
  }
  try {
    if (!s.fs().FileExists(path)) {
      s.dialogs().Message(
          s.T(Msg::ExcelFilePrefix) + Utf8ToCp1252(path) + "\r" + s.T(Msg::ErrFileNotFound),
          s.ProgramTitle());
      return Outcome::kStopped;
    }
    const std::optional<Sheet> sheet = OpenSheet(s, path, office);
    if (!sheet) return Outcome::kStopped;
    const std::string wrong = WrongHeaderLines(s.Table(page).Layout, *sheet);
    if (!wrong.empty()) {
      s.dialogs().Message(s.T(Msg::WrongExcelColumns) + wrong, title);
      return Outcome::kStopped;
    }
    ShowWait(s);
    if (MergeAndRebuild(s, page, *sheet, replace) != Outcome::kDone) {
      s.dialogs().Status("");
      return Outcome::kStopped;
    }
  } catch (const RuntimeError& e) {
    s.dialogs().Status("");
    ReportError(s, name, ReportCode::kMaintenance, e.number());
    return Outcome::kStopped;
  }
  if (!OpenTable(s, name)) {
    s.dialogs().Status("");
    return Outcome::kStopped;
  }
  if (showPage) showPage(name);
  s.dialogs().Status("");
  s.dialogs().Message(s.T(Msg::ImportDone), title);
  return Outcome::kDone;
}

}  // namespace kelmora
