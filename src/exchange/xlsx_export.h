#pragma once
// Export of a table's live rows to a spreadsheet workbook (.xlsx) of the output folder, in
// the order of its key or of an index: one sheet named after the table, the column names
// in the first row, bold and underlined, one row per table row below, formula columns
// filled with their formula and the value Kelmora computes for it (exchange/formula.h) as
// its result, and optionally a stored macro run on the workbook by the office suite. Rows
// stream from the ordered iterator and the workbook is written in constant memory,
// whatever the table's size.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/office.h"
#include "storage/row_status.h"

namespace kelmora {

class Session;
struct TableDesc;

// The data rows a sheet holds below its header row, and the characters a cell holds.
inline constexpr int64_t kSheetDataRows = 1048575;
inline constexpr size_t kSheetCellCharacters = 32767;

// The sheet name for a table name (UTF-8) that the spreadsheet accepts: characters it
// refuses ([ ] : * ? / \) made "_", apostrophes taken from both ends, at most 31
// characters; "Sheet1" when nothing is left.
std::string SheetNameFor(std::string_view tableUtf8);

// True when a converted formula can stand in a cell: its parentheses pair up and its
// quotes close. A formula refused here fills its cells with "err!".
bool FormulaAccepted(std::string_view formula);

struct WorkbookResult {
  RowStatus status = RowStatus::kOk;  // the iterator's: RowStatus::kEnd when every row was written
  int64_t rows = 0;       // data rows written
  bool formulas = false;  // a formula column was exported
  bool cut = false;       // rows beyond the sheet's last row were left out
  // A value longer than a cell holds stopped the writing: its sheet row (1-based) and its
  // column in the table; the workbook is unfinished. 0 when none.
  int64_t longRow = 0;
  size_t longColumn = 0;
};
// Writes the workbook of the columns marked in exported, rows in the order of slot (0
// the key, 1..10 an index), straight to path (UTF-8), at most maxRows data rows. Errors of
// the table's files are RuntimeErrors, errors writing the workbook OutputErrors.
WorkbookResult WriteWorkbook(Session& s, const TableDesc& table, const std::vector<bool>& exported,
                             int slot, const std::string& path, int64_t maxRows = kSheetDataRows);

struct ExcelExportRequest {
  std::vector<bool> exported;  // by column; missing entries count as not exported
  int slot = 0;                // 0 the key's order, 1..10 an index's
  std::string macroText;       // Windows-1252, as the catalogue holds it; empty: no macro
  std::string macroName;       // the macro's catalogue name, for messages
  int64_t maxRows = kSheetDataRows;  // the data rows the sheet holds
};
struct ExcelExportResult {
  int result = 0;  // 0 the workbook was written (see status); 1 stopped without writing it
  WorkbookResult workbook;
  bool officeRan = false;  // the office suite was run on the workbook
  OfficeOutcome office;    // its outcome then
};
// The export: the macro's procedure is found first (else the "Sub" message, result 1);
// with a macro the office suite must be there (else "Error opening Excel.", result 1).
// The workbook is written beside path and, when a macro was chosen, handed to the office
// suite, which runs the macro and recalculates; then it takes path's place. A failure of
// the suite is one message and the workbook as written is kept; a table longer than a
// sheet is cut there, with a message; a value longer than a cell holds stops it with a
// message naming its sheet row and column (result 1); a file error is a RuntimeError (an
// OutputError for the workbook's own) and leaves the file that was at path.
ExcelExportResult ExportExcel(Session& s, const TableDesc& table, const ExcelExportRequest& request,
                              const std::string& path, const OfficeOptions& options);

// The table's workbook in the output folder, made with one empty sheet named after the
// table when there is none (the "Open Excel" entry of the export menu). Returns its path;
// a workbook that cannot be written is a RuntimeError.
std::string EnsureWorkbook(Session& s, const std::string& tableName);

struct ExcelCommandResult {
  std::string path;          // the workbook written; "" when the command stopped without one
  bool macroFailed = false;  // a macro was asked and did not run to its end
  bool cut = false;          // the table's rows beyond the sheet's last were left out
};
// The spreadsheet export command once its columns, order and macro are chosen: the macro's
// text is read from the catalogue row macroRow (no macro when empty), the workbook is
// written as the table's workbook (WorkbookFileName) in the output folder, and a file or damage
// error is reported (an error writing the workbook as that write's own).
ExcelCommandResult RunExcelExport(Session& s, const TableDesc& table,
                                  const std::vector<bool>& exported, int slot,
                                  const std::string& macroRow, const OfficeOptions& options,
                                  int64_t maxRows = kSheetDataRows);

}  // namespace kelmora
