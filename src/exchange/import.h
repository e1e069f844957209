#pragma once
// Import from a spreadsheet: the rows of a workbook's active sheet merged into a table in
// key order. The first sheet row must name the table's columns; the rows below it, up to
// the first all-empty one, are streamed from the workbook, each value converted as an
// insert converts a typed one, and merged with the table's rows (on equal keys the sheet
// row comes first, and a Unique key keeps only it: the sheet's first row of a key, in the
// place of the table's row of that key), so memory stays bounded whatever the sheet's
// size. A value the table cannot keep unchanged (a text longer than its column, a number
// its field cannot hold, a text that is no date) stops the import before any file is
// touched, naming its sheet row and column. The rows are merged into the table's files in
// one pass over each (storage/bulk_write.h); when the existing rows are deleted first,
// the sheet's rows, sorted on the key through the external sort, make a new data file
// written beside the old one and renamed into place under the table's locks, and the key
// and index files are rebuilt. A failure leaves every file of the table as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "common/value.h"
#include "exchange/office.h"

namespace kelmora {

class Session;
struct SheetRow;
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

// Inserts the rows of the CSV file at path (file system encoding) into the table of page
// as new rows, all of them or none: passwords as an insert asks them; the file read as the
// import reads a CSV file (its header names the columns, values converted as typed ones,
// up to the first empty line); a refused value, a row stored as a deleted one, or (with a
// Unique key) a key the table or an earlier line holds stops it before anything is
// written, naming the line (the header is line 1) and the column. The rows are placed as
// single inserts would place them and merged into each key and index file in one pass.
// "N rows inserted." at the end.
Outcome InsertCsvRows(Session& s, int page, const std::string& path);

// The lines of the header check: "\n" + cell + "  ==>  " + column name for each column
// (a last SkipLine one left out) whose name differs from the cell of the header row
// (trimmed, letter case ignored). Empty when the header is right.
std::string WrongHeaderLines(const TableLayout& layout, const SheetRow& header);

// Why a cell cannot come into its column unchanged.
enum class CellRefusal {
  kNone,
  kTooLong,          // a text longer than its String or Text column
  kNotNumber,        // no number, or one whose text its Num field cannot hold
  kAmbiguousNumber,  // a text such as 1,234: a decimal comma or a thousands separator
  kNotDate,          // no date of the years 100 to 9999
};

// The values of a sheet row for the columns of layout. Each cell gives its column the
// text a user would type for it (a number as NumberText, a date cell as yyyy-mm-dd, a
// boolean TRUE or FALSE, an error "Error"; texts in Windows-1252, line breaks of a Text
// column as CR LF), converted as an insert converts it (TransferValue).
struct SheetRowValues {
  bool empty = true;          // every cell of the columns is empty
  std::vector<Value> values;  // one per column, when no cell is refused
  size_t column = 0;          // the first column whose cell is refused
  CellRefusal refusal = CellRefusal::kNone;
};
SheetRowValues ConvertSheetRow(const TableLayout& layout, const SheetRow& row);

}  // namespace kelmora
