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
#include "exchange/csv_reader.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_reader.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "protection/passwords.h"
#include "startup/startup.h"
#include "storage/bulk_write.h"
#include "storage/change_lists.h"
#include "storage/data_rewrite.h"
#include "storage/external_sort.h"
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

// The text a cell gives a column: what a user would type into the column's editor for it.
std::string CellTextFor(const ColumnRecord& column, const SheetCell& cell) {
  if (column.Type == kTypeNum) {
    switch (cell.kind) {
      case Kind::kNumber:
      case Kind::kDate:
      case Kind::kBoolean:
        return NumberText(cell.number);
      default:
        break;
    }
  }
  if (column.Type == kTypeDate && (cell.kind == Kind::kNumber || cell.kind == Kind::kDate)) {
    // A number in a Date column is the day of its serial number (the time of day is no part
    // of a Date column); one that is no day of the years 100 to 9999 stays a number, which is
    // no date.
    return CellText(SheetCell{Kind::kDate, "", cell.number});
  }
  const std::string text = CellText(cell);
  return column.TextMark == kTextMark ? LineBreaksAsCrLf(text) : text;
}

// A text a Num column would read with "," as the decimal separator where a reader of the
// sheet may well see a thousands separator: up to three digits, a comma and three more.
bool AmbiguousNumber(std::string_view typed) {
  std::string t = Trim(typed);
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.erase(0, 1);
  const size_t comma = t.find(',');
  if (comma == std::string::npos || comma == 0 || comma > 3 || t.size() != comma + 4) return false;
  return t.find_first_not_of("0123456789", 0) == comma &&
         t.find_first_not_of("0123456789", comma + 1) == std::string::npos;
}

// The value a cell gives a column, as an insert converts the text it shows; why not when
// the column cannot keep it unchanged.
CellRefusal CellValue(const ColumnRecord& column, const SheetCell& cell, Value& value) {
  const std::string typed = CellTextFor(column, cell);
  if (CutsValue(column, typed)) return CellRefusal::kTooLong;
  if (column.Type == kTypeNum && AmbiguousNumber(typed)) return CellRefusal::kAmbiguousNumber;
  std::optional<Value> v = TransferValue(column, typed);
  if (!v) return column.Type == kTypeDate ? CellRefusal::kNotDate : CellRefusal::kNotNumber;
  value = std::move(*v);
  return CellRefusal::kNone;
}

// The form rows of the table sort and merge by: their key field's, as the key file orders
// keys; a layout without a key column puts every row level.
SortForm KeyForm(const TableLayout& layout) {
  const RowGeometry geometry = layout.Geometry();
  const std::optional<size_t> key = geometry.KeyColumn();
  if (!key) return SortForm::RowKeys(ColumnRecord{}, 1);
  return SortForm::RowKeys(layout.Columns[*key], geometry.Start(*key));
}

bool HasExtension(const std::string& path, const std::string& extension) {
  return path.size() >= extension.size() &&
         EqualText(path.substr(path.size() - extension.size()), extension);
}

// The rows a sheet brings in, composed for the table and sorted on its key through the
// external sort (stable: rows of equal keys keep their order in the sheet). Its run file
// holds the rows enciphered as the table keeps them.
class IncomingRows {
 public:
  IncomingRows(Session& s, const TableLayout& layout)
      : layout_(layout),
        form_(KeyForm(layout)),
        cipher_(layout.CryptoKey, layout.RowLength),
        sort_(s.fs(), Options(s), [this](std::string_view row, char* to) { form_.Of(row, to); }) {}

  const SortForm& form() const { return form_; }
  ExternalSort& sort() { return sort_; }

 private:
  ExternalSort::Options Options(const Session& s) const {
    ExternalSort::Options o;
    o.recordLength = static_cast<size_t>(std::max(0, layout_.RowLength));
    o.formLength = form_.length();
    o.memoryBytes = s.SortMemoryBytes;
    o.stable = true;
    if (cipher_.active()) o.cipher = &cipher_;
    return o;
  }

  const TableLayout& layout_;
  SortForm form_;
  RowCipher cipher_;
  ExternalSort sort_;
};

// Where the reading of a sheet stopped for a reason to show.
struct SheetStop {
  std::string wrongHeader;  // the header check's lines
  size_t sheetRow = 0;      // a refused cell: its sheet row (1-based), column and why
  size_t column = 0;
  CellRefusal refusal = CellRefusal::kNone;
  bool deletedMark = false;  // or a row that would be stored as a deleted one
};

// Takes a row of the sheet, composed for the table; false refuses it (a row that would
// be stored beginning with the deleted-row mark).
using RowSink = std::function<bool(const std::string& row)>;

// Streams the rows of the workbook at path (a CSV file when csv) below its header, up to
// the first empty or missing row, into rows. False when the header is wrong or a cell or
// row is refused (stop tells which).
bool ReadSheetRows(Session& s, const TableLayout& layout, const std::string& path, bool csv,
                   const RowSink& rows, SheetStop& stop) {
  WorkbookLimits limits;
  limits.columns = ExportableColumns(layout);
  bool header = false, refused = false;
  size_t next = 1;
  const auto take = [&](const SheetRow& row) {
    if (!header) {
      header = true;
      stop.wrongHeader = WrongHeaderLines(layout, row.index == 0 ? row : SheetRow());
      if (!stop.wrongHeader.empty()) return false;
      ShowWait(s);
      if (row.index == 0) return true;
    }
    if (row.index != next++) return false;  // a row left out is empty: the data end there
    SheetRowValues values = ConvertSheetRow(layout, row);
    if (values.empty) return false;
    if (values.refusal != CellRefusal::kNone) {
      refused = true;
      stop.sheetRow = row.index + 1;
      stop.column = values.column;
      stop.refusal = values.refusal;
      return false;
    }
    if (!rows(ComposeRow(layout, std::move(values.values)).bytes)) {
      refused = true;
      stop.sheetRow = row.index + 1;
      stop.deletedMark = true;
      return false;
    }
    return true;
  };
  if (csv) {
    CsvLimits csv;
    csv.columns = limits.columns;
    ReadCsvRows(s.fs(), path, take, csv);
  } else {
    ReadWorkbookRows(s.fs(), path, take, limits);
  }
  if (!header) stop.wrongHeader = WrongHeaderLines(layout, SheetRow());
  return stop.wrongHeader.empty() && !refused;
}

// The message of a cell refused: its sheet row, its column and why, after the words
// of prefix.
std::string RefusalText(const Session& s, const TableLayout& layout, const SheetStop& stop,
                        Msg prefix) {
  if (stop.deletedMark)
    return s.T(prefix) + std::to_string(stop.sheetRow) + s.T(Msg::CellColumn) +
           Trim(layout.Columns[0].Name) + "\r" + s.T(Msg::DeletedMarkRefused);
  Msg why = Msg::ImportCellNotNumber;
  if (stop.refusal == CellRefusal::kTooLong) why = Msg::ImportCellTooLong;
  if (stop.refusal == CellRefusal::kAmbiguousNumber) why = Msg::ImportCellAmbiguousNumber;
  if (stop.refusal == CellRefusal::kNotDate) why = Msg::ImportCellNotDate;
  return s.T(prefix) + std::to_string(stop.sheetRow) + s.T(Msg::CellColumn) +
         Trim(layout.Columns[stop.column].Name) + "\r" + s.T(why);
}

// Reads the sheet of the file at path into rows: a workbook or a CSV file (any file
// when csv) read directly, other formats converted by the office suite first. kStopped
// when it cannot be read, its header is wrong or a cell is refused (the reason shown,
// after the words of prefix).
Outcome ReadSheet(Session& s, int page, const std::string& path, const OfficeOptions& office,
                  bool csv, const RowSink& rows, Msg prefix = Msg::ImportCellRefused) {
  const TableDesc& t = s.Table(page);
  std::string workbook = path;
  ConvertedFile converted;
  csv = csv || IsCsvFile(path);
  if (!HasExtension(path, ".xlsx") && !csv) {
    const OfficeOutcome outcome = ConvertWithOffice(path, "xlsx", converted, office);
    if (!outcome.ok() || converted.path().empty()) {
      std::string text = s.T(Msg::ErrorOpeningExcel);
      if (outcome.kind != OfficeOutcome::Kind::kNotStarted && !outcome.message.empty())
        text += "\r" + Utf8ToCp1252(outcome.message);
      s.dialogs().Message(text, s.ProgramTitle());
      return Outcome::kStopped;
    }
    workbook = converted.path();
  }
  SheetStop stop;
  try {
    if (ReadSheetRows(s, t.Layout, workbook, csv, rows, stop)) return Outcome::kDone;
  } catch (const WorkbookError& e) {
    s.dialogs().Status("");
    s.dialogs().Message(
        s.T(Msg::WorkbookUnreadable) + Utf8ToCp1252(path) + "\r" + Utf8ToCp1252(e.what()),
        s.ProgramTitle());
    return Outcome::kStopped;
  } catch (const CsvError& e) {
    s.dialogs().Status("");
    s.dialogs().Message(
        s.T(Msg::CsvUnreadable) + Utf8ToCp1252(path) + "\r" + Utf8ToCp1252(e.what()),
        s.ProgramTitle());
    return Outcome::kStopped;
  }
  s.dialogs().Status("");
  if (!stop.wrongHeader.empty())
    s.dialogs().Message(s.T(Msg::WrongExcelColumns) + stop.wrongHeader, s.ProgramTitle());
  else
    s.dialogs().Message(RefusalText(s, t.Layout, stop, prefix), s.T(Msg::TableTitle) + t.TableName);
  return Outcome::kStopped;
}

// Writes the table's rows merged with the incoming ones as the new data file and rebuilds
// the key and index files, all under the table's locks. kStopped when it stopped (the
// reason shown).
Outcome MergeAndRebuild(Session& s, int page, IncomingRows& incoming, bool replace) {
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
  const SortForm& form = incoming.form();
  ExternalSort& sorted = incoming.sort();

  const RowCipher cipher(layout.CryptoKey, layout.RowLength);
  // The merged rows, in key order, make the new data file; the old one is not kept.
  const auto merge = [&](platform::File& file) {
    SequentialWriter out(file);
    std::string lastKey;
    bool first = true;
    std::string row;
    const auto put = [&](std::string_view plain, std::string_view key) {
      if (layout.UniqueKey && !first && key == lastKey) return;
      first = false;
      lastKey.assign(key);
      row.assign(plain);
      if (cipher.active()) cipher.Apply(row.data(), row.size());
      out.Add(row);
    };

    std::unique_ptr<TableIterator> existing;
    if (!replace) existing = std::make_unique<TableIterator>(t, 0, *data, keyFile);
    int32_t number = 0;
    std::string_view bytes, sheetRow, sheetKey;
    std::string key(form.length(), '\0');
    bool more = existing && existing->Next(number, bytes);
    if (more) form.Of(bytes, key.data());
    bool fresh = sorted.Next(sheetRow, sheetKey);
    const long long total =
        (existing ? existing->total() : 0) + static_cast<long long>(sorted.count());
    long long merged = 0;
    while (more || fresh) {
      if (++merged % 65536 == 0) s.dialogs().Progress(merged, total);
      if (more && (!fresh || std::string_view(key) < sheetKey)) {
        put(bytes, key);
        more = existing->Next(number, bytes);
        if (more) form.Of(bytes, key.data());
      } else {
        put(sheetRow, sheetKey);
        fresh = sorted.Next(sheetRow, sheetKey);
      }
    }
    s.dialogs().Progress(0, 0);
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

// Writes the rows of batch into the table of page by rule. kStopped when it stopped (the
// reason shown).
Outcome WriteBatch(Session& s, int page, RowBatch& batch, BatchRule rule,
                   BatchResult* written = nullptr) {
  const std::string name = s.Table(page).TableName;
  if (batch.count() == 0) return Outcome::kDone;
  const BatchResult r = WriteRows(s, name, batch, rule);
  if (written) *written = r;
  switch (r.status) {
    case RowStatus::kOk:
      return Outcome::kDone;
    case RowStatus::kKeyExists: {
      const TableLayout& layout = s.Table(page).Layout;
      const std::optional<size_t> key = layout.Geometry().KeyColumn();
      s.dialogs().Status("");
      s.dialogs().Message(s.T(Msg::InsertRowsRefused) + std::to_string(r.row + 2) +
                              s.T(Msg::CellColumn) +
                              (key ? Trim(layout.Columns[*key].Name) : std::string()) + "\r" +
                              r.key + s.T(r.repeated ? Msg::KeyRepeatedInRows : Msg::AlreadyExists),
                          s.T(Msg::TableTitle) + name);
      return Outcome::kStopped;
    }
    case RowStatus::kReorganizeFirst:
      s.dialogs().Message(s.Table(page).ReorganizeFirst, s.ProgramTitle());
      return Outcome::kStopped;
    default:
      ReportDamagedTable(s, name);
      return Outcome::kStopped;
  }
}

// What every command that brings rows into page's table checks first: the reading and
// writing passwords; not the catalogue, whose rows are definitions checked, and their
// tables made, one at a time; not a table to be reorganized first, since rows merged by
// its key file alone would lose those it does not lead to. False when one refused (said).
bool MayBringRowsInto(Session& s, int page) {
  if (CheckPassword(s, 'R', page) != Access::kGranted ||
      CheckPassword(s, 'W', page) != Access::kGranted)
    return false;
  const std::string& name = s.Table(page).TableName;
  if (page == s.CatalogPage || EqualText(Trim(name), s.CatalogName)) {
    s.dialogs().Message(s.T(Msg::CatalogNotImportable), s.ProgramTitle());
    return false;
  }
  if (!s.Table(page).ReorganizeFirst.empty()) {
    s.dialogs().Message(s.Table(page).ReorganizeFirst, s.ProgramTitle());
    return false;
  }
  return true;
}

}  // namespace

Outcome InsertCsvRows(Session& s, int page, const std::string& path) {
  const std::string name = s.Table(page).TableName;
  if (!MayBringRowsInto(s, page)) return Outcome::kStopped;
  BatchResult written;
  try {
    if (!s.fs().FileExists(path)) {
      s.dialogs().Message(Utf8ToCp1252(path) + "\r" + s.T(Msg::ErrFileNotFound), s.ProgramTitle());
      return Outcome::kStopped;
    }
    RowBatch batch(s, s.Table(page).Layout);
    const auto add = [&](const std::string& row) { return batch.Add(row); };
    if (ReadSheet(s, page, path, OfficeOptions{}, true, add, Msg::InsertRowsRefused) !=
        Outcome::kDone)
      return Outcome::kStopped;
    if (WriteBatch(s, page, batch, BatchRule::kInsert, &written) != Outcome::kDone)
      return Outcome::kStopped;
  } catch (const RuntimeError& e) {
    s.dialogs().Status("");
    ReportError(s, name, ReportCode::kMaintenance, e.number());
    return Outcome::kStopped;
  }
  s.dialogs().Status("");
  s.dialogs().Message(std::to_string(written.added) + s.T(Msg::RowsInserted), s.ProgramTitle());
  return Outcome::kDone;
}

std::string WorkbookFileName(const std::string& table) { return Trim(table) + ".xlsx"; }

std::string WrongHeaderLines(const TableLayout& layout, const SheetRow& header) {
  std::string lines;
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    const std::string cell = Trim(CellText(header.At(c)));
    const std::string column = Trim(layout.Columns[c].Name);
    if (!EqualText(cell, column)) lines += "\n" + cell + "  ==>  " + column;
  }
  return lines;
}

SheetRowValues ConvertSheetRow(const TableLayout& layout, const SheetRow& row) {
  SheetRowValues out;
  out.values.assign(layout.Columns.size(), Value());
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    const SheetCell& cell = row.At(c);
    if (cell.kind != Kind::kEmpty) out.empty = false;
    if (out.refusal != CellRefusal::kNone) continue;
    out.refusal = CellValue(layout.Columns[c], cell, out.values[c]);
    out.column = c;
  }
  if (out.refusal != CellRefusal::kNone) out.values.clear();
  return out;
}

Outcome ImportFromSheet(Session& s, int page, const ImportSettled& settled,
                        const OfficeOptions& office,
                        const std::function<void(const std::string&)>& showPage) {
  const std::string name = s.Table(page).TableName;
  const std::string title = s.T(Msg::TableTitle) + name;
  if (!MayBringRowsInto(s, page)) return Outcome::kStopped;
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
    if (replace) {
      IncomingRows incoming(s, s.Table(page).Layout);
      const TableLayout& layout = s.Table(page).Layout;
      const auto add = [&](const std::string& row) {
        if (StoredAsDeletedRow(layout, row)) return false;  // it would be read as deleted
        incoming.sort().Add(row);
        return true;
      };
      if (ReadSheet(s, page, path, office, false, add) != Outcome::kDone) return Outcome::kStopped;
      incoming.sort().Finish();
      if (MergeAndRebuild(s, page, incoming, replace) != Outcome::kDone) {
        s.dialogs().Status("");
        return Outcome::kStopped;
      }
    } else {
      // The sheet's rows are merged into the table's files in one pass over each.
      RowBatch batch(s, s.Table(page).Layout);
      const auto add = [&](const std::string& row) { return batch.Add(row); };
      if (ReadSheet(s, page, path, office, false, add) != Outcome::kDone) return Outcome::kStopped;
      if (WriteBatch(s, page, batch, BatchRule::kMerge) != Outcome::kDone) {
        s.dialogs().Status("");
        return Outcome::kStopped;
      }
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
  s.dialogs().Message(s.T(Msg::ImportDone), s.ProgramTitle());
  return Outcome::kDone;
}

}  // namespace kelmora
