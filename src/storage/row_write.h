#pragma once
// Changing rows: insertion (reusing the oldest deleted row's place), update (entries
// move only when their key changed), deletion (the row stays, marked, and can be
// restored until the table is reorganized). A writer holds the data, key and index
// files locked for everybody else, in that order, for the whole operation, and writes
// nothing before it holds them all. Results are LastStatus and LastMessage; file errors
// propagate as RuntimeError for the command to report.
#include <cstdint>
#include <string>
#include <vector>

namespace kelmora {

class Session;

// Inserts the row in RowValues; the page is left on the new row.
void InsertRow(Session& s, const std::string& tableName);
// Rewrites the page's CurrentRow with RowValues.
void UpdateRow(Session& s, const std::string& tableName);
// Deletes the page's CurrentRow; the page moves to the next row in key order.
void DeleteRow(Session& s, const std::string& tableName);

// A deleted row as the restore list shows it: its text with the two characters the
// marker overwrote put back, deciphered.
struct DeletedRow {
  int32_t row = 0;
  std::string text;
};
// The deleted rows of page's table, newest deletion first. Shows "There are no deleted
// rows!" when there is none.
std::vector<DeletedRow> ListDeletedRows(Session& s, int page);
// The line of the restore list: the row text, five blanks, "|" and the row number.
std::string DeletedRowLine(const DeletedRow& r);
// Puts deleted row back into RowValues (not into the table: an Insert does that).
// False when row is not a deleted row of the table.
bool TakeDeletedRow(Session& s, int page, int32_t row);

}  // namespace kelmora
