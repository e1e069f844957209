/*
 * Writes a table's rows into an .xlsx workbook through libxlsxwriter, and can hand that workbook
 * to the office suite to run a macro on it. WriteWorkbook takes rows one at a time from a
 * TableIterator and cuts each row's bytes into fields using the layout's column lengths. It then
 * writes one sheet cell per exported column; a formula column gets a converted formula with a
 * precomputed cached result. ExportExcel writes the workbook under a hidden name beside the
 * target, gives the suite a copy of it, and puts whichever file is finished in the target's place;
 * WorkFile objects delete the leftovers on every exit path. RunExcelExport builds the request,
 * reads the macro text from the catalogue and reports errors, and EnsureWorkbook makes an empty
 * workbook when none exists.
 */
#include "exchange/xlsx_export.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

#include "catalog/catalog.h"
#include "common/dates.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/value.h"
#include "exchange/formula.h"
#include "exchange/import.h"
#include "exchange/macros.h"
#include "exchange/text_export.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "startup/startup.h"
#include "storage/field_transfer.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_desc.h"
#include "storage/table_iterator.h"

namespace kelmora {
namespace {

constexpr const char* kFont = "SimSun";
// Upper bound for worksheet_set_column; a computed width of widest + 1.5 above it is clamped to
// 255.
constexpr double kMaxColumnWidth = 255;

// One exported column of the sheet.
struct SheetColumn {
  size_t column = 0;    // in the table
  // Position among the exported columns only, so table columns left out leave no gap in the sheet.
  lxw_col_t sheet = 0;  // in the sheet
  bool formula = false;  // a formula column
  size_t widest = 0;  // characters of the longest line written in it
};

// The libxlsxwriter objects of one workbook, closed (written) once.
class Workbook {
 public:
  // In libxlsxwriter's constant_memory mode each row goes to a temporary file once a later row is
  // started, so cells must be written row by row from the top, as WriteWorkbook does.
  explicit Workbook(const std::string& path) : path_(path) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    book_ = workbook_new_opt(path.c_str(), &options);
    if (!book_) throw OutputError(err::kPathFileAccess, "cannot start the workbook " + path);
  }
  ~Workbook() {
    if (book_) workbook_close(book_);  // an unfinished workbook: its file is dropped later
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  lxw_workbook* get() { return book_; }
  void Close() {
    // errno is cleared first so that a nonzero value after workbook_close comes from this close;
    // otherwise kPathFileAccess is reported.
    errno = 0;
    const lxw_error e = workbook_close(book_);
    // Nulled before any throw so that the destructor does not close the workbook a second time.
    book_ = nullptr;
    if (e != LXW_NO_ERROR) {
      const int number = errno ? platform::ErrorNumberFromErrno(errno) : err::kPathFileAccess;
      throw OutputError(number,
                        std::string("writing the workbook ") + path_ + ": " + lxw_strerror(e));
    }
  }

 private:
  std::string path_;
  lxw_workbook* book_ = nullptr;
};

// Every format shares the font and top alignment; the workbook owns the formats it adds.
lxw_format* NewFormat(lxw_workbook* book) {
  lxw_format* f = workbook_add_format(book);
  format_set_font_name(f, kFont);
  format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
  return f;
}

// A name beside path, in the same folder, that no other export takes.
std::string BesidePath(const std::string& path, const std::string& tag) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  static const char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string random;
  // Each digit is the low four bits of one random_device draw.
  for (int i = 0; i < 8; ++i) random += kHex[device() & 15];
  // Example: path "/out/T.xlsx" with tag "-office" gives "/out/.~" plus eight hex digits plus
  // "-office.T.xlsx"; a path with no slash gives a name in the current folder.
  return folder + ".~" + random + tag + "." + name;
}

// Removes a work file when it was not handed on.
class WorkFile {
 public:
  WorkFile(platform::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~WorkFile() {
    // An empty path (released, or never given) or a file that is already gone means nothing to do.
    if (path_.empty() || !fs_.FileExists(path_)) return;
    try {
      // Removal errors are swallowed because this runs during unwinding too, where a throw from a
      // destructor would terminate.
      fs_.RemoveFile(path_);
    } catch (const RuntimeError&) {
    }
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  const std::string& path() const { return path_; }
  // Called once the file has been moved into place, so that the destructor leaves it alone.
  void Release() { path_.clear(); }

 private:
  platform::FileSystem& fs_;
  std::string path_;
};

// The lock file the office suite keeps beside a document it has open; one killed at its
// time limit leaves it behind.
std::string OfficeLockFile(const std::string& document) {
  const size_t slash = document.find_last_of('/');
  // Example: "/out/.~ab.T.xlsx" gives "/out/.~lock..~ab.T.xlsx#"; with no slash, npos + 1 is 0, so
  // the folder part is empty and the whole name is used.
  return document.substr(0, slash + 1) + ".~lock." + document.substr(slash + 1) + "#";
}

bool OfficeAvailable(platform::FileSystem& fs, const OfficeOptions& options) {
  // A program given with a slash is checked as a path; a bare name is searched for with
  // FindProgram.
  if (options.program.find('/') != std::string::npos) return fs.FileExists(options.program);
  return !platform::FindProgram(options.program).empty();
}

// Puts the finished workbook at from in path's place, under write locks on both.
void PutInPlace(platform::FileSystem& fs, const std::string& from, const std::string& path) {
  // Holds the file already at path open until the function returns, so it stays open through
  // ReplaceHeld.
  std::unique_ptr<platform::File> previous;
  if (fs.FileExists(path)) previous = fs.Open(path, platform::OpenMode::kReadWrite);
  std::unique_ptr<platform::File> made = fs.Open(from, platform::OpenMode::kReadWrite);
  fs.ReplaceHeld(*made, path);
}

}  // namespace

std::string SheetNameFor(std::string_view tableUtf8) {
  std::string name;
  size_t characters = 0;
  // Counts characters, not bytes, up to LXW_SHEETNAME_MAX; a multibyte UTF-8 character counts as
  // one.
  for (size_t i = 0; i < tableUtf8.size() && characters < LXW_SHEETNAME_MAX; ++characters) {
    const unsigned char lead = static_cast<unsigned char>(tableUtf8[i]);
    // The length comes from the lead byte, e.g. 0xC3 (as in "é") gives 2 and 0xE4 gives 3.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string_view c = tableUtf8.substr(i, length);
    i += length;
    // Only single-byte characters can be refused ones; "a:b" becomes "a_b".
    if (c.size() == 1 && std::string_view("[]:*?/\\").find(c[0]) != std::string_view::npos)
      name += '_';
    else name += c;
  }
  while (!name.empty() && name.front() == '\'') name.erase(0, 1);
  while (!name.empty() && name.back() == '\'') name.pop_back();
  // Apostrophes are trimmed after the cut to 31 characters, so a name can come out shorter; a name
  // that is empty or all blanks becomes "Sheet1".
  return Trim(name).empty() ? "Sheet1" : name;
}

bool FormulaAccepted(std::string_view formula) {
  int depth = 0;
  bool quoted = false;
  for (char c : formula) {
    // Each quote toggles the quoted state, so parentheses between quotes are not counted:
    // =IF(A2="(",1,0) ends at depth 0 and is accepted, while ")(" fails at its first character.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0 && !quoted;
}

WorkbookResult WriteWorkbook(Session& s, const TableDesc& table, const std::vector<bool>& exported,
                             int slot, const std::string& path, int64_t maxRows) {
  WorkbookResult result;
  const TableLayout& layout = table.Layout;
  TableIterator rows(s, table, slot);

  // If an exception leaves this function, the destructor still closes the partial workbook, and
  // the caller's WorkFile deletes it.
  Workbook book(path);
  lxw_worksheet* sheet =
      workbook_add_worksheet(book.get(), SheetNameFor(Cp1252ToUtf8(Trim(table.TableName))).c_str());
  // libxlsxwriter returns null for a name it refuses; a default name is tried next.
  if (!sheet) sheet = workbook_add_worksheet(book.get(), nullptr);
  if (!sheet) throw OutputError(err::kPathFileAccess, "no sheet in the workbook " + path);
  lxw_format* header = NewFormat(book.get());
  format_set_bold(header);
  format_set_underline(header, LXW_UNDERLINE_SINGLE);
  lxw_format* plain = NewFormat(book.get());
  lxw_format* wrapped = NewFormat(book.get());
  format_set_text_wrap(wrapped);
  lxw_format* date = NewFormat(book.get());
  format_set_num_format(date, "yyyy-mm-dd");

  // Header: the trimmed names, in table order.
  std::vector<SheetColumn> columns;
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    // Entries missing from exported count as not exported.
    if (c >= exported.size() || !exported[c]) continue;
    SheetColumn out;
    out.column = c;
    out.sheet = static_cast<lxw_col_t>(columns.size());
    const std::string name = Trim(layout.Columns[c].Name);
    // A column name holding '=' is a formula column; e.g. "Total=A2*B2" yields the formula
    // "=A2*B2".
    out.formula = name.find('=') != std::string::npos;
    result.formulas = result.formulas || out.formula;
    // Starts the width at the header name, so a column is never narrower than its own header.
    out.widest = name.size() + 1;  // bold takes a little more room
    worksheet_write_string(sheet, 0, out.sheet, Cp1252ToUtf8(name).c_str(), header);
    columns.push_back(std::move(out));
  }
  // The formulas' values, computed for each row and stored as their cached results.
  FormulaSheet formulas(layout, exported);
  // Indexed by table column and sized for all of them, so a formula can read any field, exported
  // or not.
  std::vector<std::string_view> fields(layout.Columns.size());
  // Indexed by sheet column; left empty for non-formula columns.
  std::vector<std::string> formulaTexts(columns.size());
  for (const SheetColumn& out : columns) {
    if (!out.formula) continue;
    const std::string name = Trim(layout.Columns[out.column].Name);
    formulaTexts[out.sheet] = Cp1252ToUtf8(name.substr(name.find('=')));
  }

  // A text cell. One longer than a cell holds, which the sheet would leave out, stops the
  // writing: its sheet row and column are noted.
  const auto text = [&](lxw_row_t r, const SheetColumn& out, const std::string& cp1252,
                        lxw_format* format) {
    // A value over kSheetCellCharacters Windows-1252 bytes (one byte per character) is never
    // written, and neither is one the library refuses as too long after UTF-8 conversion; both
    // record longRow.
    if (cp1252.size() <= kSheetCellCharacters &&
        worksheet_write_string(sheet, r, out.sheet, Cp1252ToUtf8(cp1252).c_str(), format) !=
            LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
      return;
    // r is 0-based with the header at 0, so the first data row (r = 1) reports row 2.
    result.longRow = static_cast<int64_t>(r) + 1;
    result.longColumn = out.column;
  };
  // A formula cell with its value as the result.
  const auto formula = [&](lxw_row_t r, const SheetColumn& out) {
    const FormulaValue& value = formulas.Value(out.column);
    // Comes from the last Compute, which is the current row's; a refused formula becomes the text
    // "err!".
    if (value.kind == FormulaValue::Kind::kRefused) {
      worksheet_write_string(sheet, r, out.sheet, "err!", plain);
      return;
    }
    // The row's own formula: the references of row 2 moved to this row.
    const std::string f =
        ConvertFormulaForRow(formulaTexts[out.sheet], static_cast<int64_t>(r) + 1);
    lxw_error written = LXW_NO_ERROR;
    switch (value.kind) {
      case FormulaValue::Kind::kNumber:
        written = worksheet_write_formula_num(sheet, r, out.sheet, f.c_str(), plain, value.number);
        break;
      case FormulaValue::Kind::kText:
      case FormulaValue::Kind::kError:
        written = worksheet_write_formula_str(sheet, r, out.sheet, f.c_str(), plain,
                                              Cp1252ToUtf8(value.text).c_str());
        break;
      default:  // an empty result: the spreadsheet computes the formula when it opens it
        written = worksheet_write_formula_str(sheet, r, out.sheet, f.c_str(), plain, "");
        break;
    }
    // A formula the library refuses is replaced by "err!" in the same cell.
    if (written != LXW_NO_ERROR) worksheet_write_string(sheet, r, out.sheet, "err!", plain);
  };
  int32_t number = 0;
  std::string_view bytes;
  // The loop ends after the row in which an overlong value was found.
  while (rows.Next(number, bytes) && result.longRow == 0) {
    // Checked before counting, so only a fetched row beyond maxRows sets cut; a table of exactly
    // maxRows rows is not cut.
    if (result.rows >= maxRows) {
      result.cut = true;
      break;
    }
    // Data rows start at sheet row 1, below the header row.
    const lxw_row_t r = static_cast<lxw_row_t>(++result.rows);
    size_t at = 0, next = 0;
    for (size_t c = 0; c < fields.size(); ++c) {
      at = next;
      // A negative column length counts as 0.
      next += static_cast<size_t>(std::max(0, layout.Columns[c].Length));
      // Example: lengths 3 and 5 over 6 bytes give fields [0,3) and [3,6), the second only 3 bytes
      // long; a field that starts past the end is empty.
      fields[c] = at < bytes.size() ? bytes.substr(at, std::min(next, bytes.size()) - at)
                                    : std::string_view();
    }
    if (formulas.any()) formulas.Compute([&](size_t c) { return fields[c]; });
    for (SheetColumn& out : columns) {
      if (out.formula) {
        formula(r, out);
        // Formula columns get at least 10 characters of width, whatever their header.
        out.widest = std::max(out.widest, size_t{10});
        continue;
      }
      const ExportedCell cell = ExportedCellOf(layout.Columns[out.column], fields[out.column]);
      switch (cell.kind) {
        case ExportedCell::Kind::kEmpty:
          // Empty cells write nothing and leave the width alone.
          continue;
        case ExportedCell::Kind::kNumber:
          worksheet_write_number(sheet, r, out.sheet, cell.number, plain);
          break;
        case ExportedCell::Kind::kDate: {
          lxw_datetime when = {
              cell.year, static_cast<uint8_t>(cell.month), static_cast<uint8_t>(cell.day), 0, 0, 0};
          worksheet_write_datetime(sheet, r, out.sheet, &when, date);
          break;
        }
        case ExportedCell::Kind::kText:
          text(r, out, cell.text, cell.wrap ? wrapped : plain);
          break;
      }
      out.widest = std::max(out.widest, cell.width);
      if (result.longRow != 0) break;
    }
    // Progress is shown every 65536 rows.
    if (result.rows % 65536 == 0) s.dialogs().Progress(rows.done(), rows.total());
  }
  // Progress(0, 0) ends the progress display.
  s.dialogs().Progress(0, 0);
  result.status = rows.status();
  // A cut export is reported as kEnd, so a cut is not taken for a read failure.
  if (result.cut) result.status = RowStatus::kEnd;
  // Returns before widths and Close; the destructor then closes the unfinished file.
  if (result.longRow != 0) return result;  // the caller drops the file
  for (const SheetColumn& c : columns)
    worksheet_set_column(sheet, c.sheet, c.sheet,
                         std::min(kMaxColumnWidth, static_cast<double>(c.widest) + 1.5), nullptr);
  if (result.status == RowStatus::kDamaged) return result;  // the caller drops the file
  // Writes the file; a failure becomes an OutputError.
  book.Close();
  return result;
}

ExcelExportResult ExportExcel(Session& s, const TableDesc& table, const ExcelExportRequest& request,
                              const std::string& path, const OfficeOptions& options) {
  ExcelExportResult result;
  std::string procedure;
  // A macro counts only when its text is not blank.
  const bool macro = !Trim(request.macroText).empty();
  if (macro && !MacroName(request.macroText, procedure)) {
    s.dialogs().Message(s.T(Msg::SubMissing), s.ProgramTitle());
    result.result = 1;
    return result;
  }
  if (macro && !OfficeAvailable(s.fs(), options)) {
    s.dialogs().Message(s.T(Msg::ErrorOpeningExcel), s.ProgramTitle());
    result.result = 1;
    return result;
  }

  platform::FileSystem& fs = s.fs();
  // The workbook is written under a hidden name beside path; this WorkFile deletes it unless it is
  // released.
  WorkFile written(fs, BesidePath(path, ""));
  result.workbook =
      WriteWorkbook(s, table, request.exported, request.slot, written.path(), request.maxRows);
  // Returns with result 0 and status kDamaged; RunExcelExport reports the damage.
  if (result.workbook.status == RowStatus::kDamaged) return result;
  if (result.workbook.longRow != 0) {
    s.dialogs().Message(s.T(Msg::SheetCellTooLong) + std::to_string(result.workbook.longRow) +
                            s.T(Msg::CellColumn) +
                            Trim(table.Layout.Columns[result.workbook.longColumn].Name),
                        s.ProgramTitle());
    result.result = 1;
    return result;
  }
  if (result.workbook.cut)
    s.dialogs().Message(
        s.T(Msg::SheetRowsCut) + std::to_string(request.maxRows) + s.T(Msg::SheetRowsCutTail),
        s.ProgramTitle());

  // Stays the workbook as written unless the suite finishes (kDone).
  std::string finished = written.path();
  // With no macro the path is empty, so this WorkFile does nothing.
  WorkFile worked(fs, macro ? BesidePath(path, "-office") : "");
  if (macro) {
    // The suite works on a copy, so that a run that fails or is stopped half-way leaves
    // the workbook as written.
    WritingOutput([&] { fs.CopyFile(written.path(), worked.path()); });
    result.officeRan = true;
    result.office = RunOfficeMacro(worked.path(), Cp1252ToUtf8(request.macroText),
                                   Cp1252ToUtf8(procedure), options);
    // Deletes the lock file the suite may leave beside the copy when this function returns.
    WorkFile lock(fs, OfficeLockFile(worked.path()));
    const std::string name = request.macroName.empty() ? procedure : request.macroName;
    switch (result.office.kind) {
      case OfficeOutcome::Kind::kDone:
        finished = worked.path();
        break;
      case OfficeOutcome::Kind::kNotStarted:
        s.dialogs().Message(s.T(Msg::ErrorOpeningExcel), s.ProgramTitle());
        break;
      case OfficeOutcome::Kind::kTimedOut:
        s.dialogs().Message(s.T(Msg::MacroTimedOut) + name, s.ProgramTitle());
        break;
      case OfficeOutcome::Kind::kFailed:
        s.dialogs().Message(
            s.T(Msg::MacroFailed) + name + "\r" + Utf8ToCp1252(result.office.message),
            s.ProgramTitle());
        break;
    }
  }
  WritingOutput([&] { PutInPlace(fs, finished, path); });
  // The file now at path is released; the other WorkFile deletes the unused one (the copy, or the
  // workbook as written when the macro succeeded).
  if (finished == written.path()) written.Release();
  else worked.Release();
  return result;
}

ExcelCommandResult RunExcelExport(Session& s, const TableDesc& t, const std::vector<bool>& exported,
                                  int slot, const std::string& macroRow,
                                  const OfficeOptions& options, int64_t maxRows) {
  ExcelCommandResult out;
  ExcelExportRequest request;
  request.exported = exported;
  request.slot = slot;
  request.maxRows = maxRows;
  // Both the export and EnsureWorkbook use this same path in the output folder.
  const std::string path = s.PathIn(s.PersDataFolder, WorkbookFileName(t.TableName));
  try {
    if (!macroRow.empty()) {
      request.macroText = ReadCatalogRows(s, macroRow, "").definition;
      request.macroName = Trim(macroRow);
    }
    ShowWait(s);
    const ExcelExportResult result = ExportExcel(s, t, request, path, options);
    s.dialogs().Status("");
    // A nonzero result means a message was already shown; out.path stays "".
    if (result.result != 0) return out;
    if (result.workbook.status == RowStatus::kDamaged) {
      ReportDamagedTable(s, t.TableName);
      return out;
    }
    out.path = path;
    // Set only when a macro was asked for and the suite's outcome is not ok.
    out.macroFailed = !macroRow.empty() && !result.office.ok();
    out.cut = result.workbook.cut;
  } catch (const OutputError& error) {
    ReportError(s, t.TableName, ReportCode::kMaintenance, error.number());
  } catch (const RuntimeError& error) {
    ReportError(s, t.TableName, ReportCode::kRead, error.number());
  }
  return out;
}

std::string EnsureWorkbook(Session& s, const std::string& tableName) {
  const std::string path = s.PathIn(s.PersDataFolder, WorkbookFileName(tableName));
  // An existing workbook is returned untouched.
  if (s.fs().FileExists(path)) return path;
  // Default options here, since only one empty sheet is written.
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (workbook == nullptr) throw RuntimeError(err::kPathFileAccess, path + ": cannot be written");
  workbook_add_worksheet(workbook, SheetNameFor(Cp1252ToUtf8(tableName)).c_str());
  if (workbook_close(workbook) != LXW_NO_ERROR)
    throw RuntimeError(err::kPathFileAccess, path + ": cannot be written");
  return path;
}

}  // namespace kelmora
