#pragma once
// Import from a spreadsheet: the rows of a workbook's active sheet merged into a table in
// key order. The first sheet row must name the table's columns; the rows below it, up to
// the first all-empty one, are converted into the columns' types, sorted on the key and
// merged with the table's rows (on equal keys the sheet row comes first, and a Unique key
// keeps only it). The new data file is written beside the old one and renamed into place
// under the table's locks; then the key and index files are rebuilt. A failure before the
// rename leaves every file of the table as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "common/value.h"
#include "exchange/office.h"

namespace kelmora {

class Session;
struct Sheet;
struct TableLayout;

// The workbook of a table in the output folder: table + ".xlsx" (Windows-1252).
std::string WorkbookFileName(const std::string& table);

// What the command line settles by its arguments instead of questions.
struct ImportSettled {
  bool source = false;  // the file is settled: file, or the table's workbook when empty
  std::string file;     // file system encoding
  bool replaceSettled = false;
  bool replace = false;  // the existing rows are discarded
};

// The import of "Import from Excel" for the table of page: passwords, questions, the
// file (other formats than .xlsx converted by the office suite first), the header check,
// the merge and the rebuilds; "Import done." at the end. kDone, or kStopped when it
// stopped (the reason shown). showPage rebuilds the table's page once it is open again.
Outcome ImportFromSheet(Session& s, int page, const ImportSettled& settled,
                        const OfficeOptions& office,
                        const std::function<void(const std::string& table)>& showPage = {});

// The lines of the header check: "\n" + cell + "  ==>  " + column name for each column
// (a last SkipLine one left out) whose name differs from the cell of the sheet's first
// row (trimmed, letter case ignored). Empty when the header is right.
std::string WrongHeaderLines(const TableLayout& layout, const Sheet& sheet);

// The values of sheet row r (0-based) for the columns of layout, converted for the row
// codec: texts to Windows-1252 (line breaks of a Text column as CR LF), numbers, dates
// as dates, errors as "Error". nullopt when every cell of the row is empty.
std::optional<std::vector<Value>> SheetRowValues(const TableLayout& layout, const Sheet& sheet,
                                                 size_t r);

}  // namespace kelmora
