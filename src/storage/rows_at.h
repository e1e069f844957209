#pragma once
// The live rows of an open table by position in its key's or an index's order: their count
// and the rows at [first, first + n), read through those entries and rows alone.
#include <cstdint>
#include <string>
#include <vector>

#include "common/value.h"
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

// The first position in the order of slot whose key is not below key (in key form: padded
// text for a String column, a number, a date); the count when every key is below it. A
// binary search over single entries.
int64_t PositionOfKey(Session& s, const TableDesc& table, int slot, const Value& key);

}  // namespace kelmora
