#pragma once
// The live rows of an open table by position in its key's or an index's order: their count
// and the rows at [first, first + n), read through those entries and rows alone.
#include <cstdint>
#include <string>
#include <vector>

#include "common/value.h"
#include "storage/row_filter.h"
#include "storage/row_status.h"

namespace kelmora {

class Session;
struct TableDesc;

// A row at its position: its number in the data file and its plain bytes (deciphered; a
// row beyond the end of the data file reads as blanks, as a single read gives it).
struct PositionedRow {
  int64_t position = 0;
  int32_t row = 0;
  std::string bytes;
};

struct [[nodiscard]] PositionedRows {
  // kOk (rows as asked, fewer past the last position); kEmpty or kAllDeleted (no live row,
  // count 0); kDamaged (the header cannot be walked, or an entry in range carries row
  // number 0); kReorganizeFirst (the order's file was missing when the table opened).
  RowStatus status = RowStatus::kOk;
  int64_t count = 0;                // live rows in the order, as the file counts them now
  std::vector<PositionedRow> rows;  // positions first, first + 1, ... in order
};

// The rows of table at positions [first, first + n) in the order of slot (0 the key, 1..
// an index); n 0 asks only the count. The files are opened and read-locked for this read
// only; a lock refused or a missing file is a RuntimeError for the command to report.
//
// Position p (0-based) is entry p of the order's file. A delete moves its row's entry behind
// the live ones (the key file keeps it there with a negative row number, an index file drops
// it) and the header counts the live entries, so the live entries are exactly the first
// LiveRows of the file, in order: a position needs no walk and no count of deleted rows, and
// a read costs a fixed few calls whatever the table's size: the files opened and the header
// checked, as every read does, one read of the n entries, and the rows in reads of
// neighbours; it holds n rows and n entries at most.
PositionedRows ReadRowsAt(Session& s, const TableDesc& table, int slot, int64_t first, int64_t n);

// The rows of table at the given positions (ascending, each below the count) in the order
// of slot, as ReadRowsAt reads them, for a grid of the rows a filter let through: one
// opening of the files, and positions close together read in one walk of their entries.
// A position at or past the count is left out.
PositionedRows ReadRowsAtPositions(Session& s, const TableDesc& table, int slot,
                                   const std::vector<int64_t>& positions);

// The data-file numbers of the live rows of table that meet filter, in the order of its
// column column (0-based) as sorted reading orders fields (SortForm::Fields), equal values
// in the order of the data file: the table read once in the order of its data file under
// read locks and sorted through the external sort, whose memory the session's sort memory
// bounds beside the 4 bytes a row kept in the result; progress through the session's
// Dialogs, whose Cancel stops it (WorkCancelled). status as a walk ends (kEnd, kEmpty,
// kDamaged).
struct [[nodiscard]] SortedRowNumbers {
  RowStatus status = RowStatus::kEnd;
  std::vector<int32_t> rows;
};
SortedRowNumbers RowNumbersSortedBy(Session& s, const TableDesc& table, size_t column,
                                    const RowFilter& filter);

// The rows of table numbered rows in its data file, deciphered, as positions firstPosition,
// firstPosition + 1, ...: the data file opened and read-locked for this read only, rows
// close together read at once. A row deleted since its number was taken is left out.
PositionedRows ReadNumberedRows(Session& s, const TableDesc& table, const std::vector<int32_t>& rows,
                                int64_t firstPosition);

// Among the rows numbered rows (the grid's list), the first index after from (before it when
// backward) whose row holds what finder finds; -1 when none does. The rows are read a run at
// a time as ReadNumberedRows reads them, with progress and Cancel (WorkCancelled).
int64_t FindInNumberedRows(Session& s, const TableDesc& table, const std::vector<int32_t>& rows,
                           const RowFinder& finder, int64_t from, bool backward);

// The first position in the order of slot whose key is not below key (in key form: padded
// text for a String column, a number, a date); the count when every key is below it. A
// binary search over single entries.
int64_t PositionOfKey(Session& s, const TableDesc& table, int slot, const Value& key);

}  // namespace kelmora
