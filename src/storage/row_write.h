#pragma once
// Changing rows: insertion (reusing the oldest deleted row's place), update (entries
// move only when their key changed), deletion (the row stays, marked, and can be
// restored until the table is reorganized). A writer holds the data, key and index
// files locked for everybody else, in that order, for the whole operation, and writes
// nothing before it holds them all. Each returns its status, message and the row the page
// shows; file errors propagate as RuntimeError for the command to report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/value.h"
#include "storage/row_status.h"
#include "storage/table_desc.h"

namespace kelmora {

class Session;

// Inserts a row of values (one per column); the page is left on the new row, and the
// result holds the values as composed.
RowResult InsertRow(Session& s, const std::string& tableName, std::vector<Value> values);
// Rewrites the page's CurrentRow with values.
RowResult UpdateRow(Session& s, const std::string& tableName, std::vector<Value> values);
// Deletes the page's CurrentRow; the page moves to the next row in key order, which the
// result holds.
RowResult DeleteRow(Session& s, const std::string& tableName);

// A deleted row as the restore list shows it: its text with the two characters the
// marker overwrote put back, deciphered. A row deleted before its key file was built has
// lost those two characters (its entry holds only the builder's mark): they are shown as
// blanks for the user to type, and lost is true.
struct DeletedRow {
  int32_t row = 0;
  std::string text;
  bool lost = false;
};
// The deleted rows of the table, newest deletion first; none when the table has no
// deleted row (the command then shows "There are no deleted rows!").
std::vector<DeletedRow> ListDeletedRows(Session& s, const TableDesc& t);
// The line of the restore list: the row text, five blanks, "|" and the row number.
std::string DeletedRowLine(const DeletedRow& r);
// The values of deleted row, for the page (not into the table: an Insert does that);
// nullopt when row is not a deleted row of the table. lost (when given) tells whether its
// first two characters were lost and stand as blanks.
std::optional<std::vector<Value>> TakeDeletedRow(Session& s, const TableDesc& t, int32_t row,
                                                 bool* lost = nullptr);

}  // namespace kelmora
