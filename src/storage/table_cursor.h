#pragma once
// A cursor over one order of an open table, the key's or an index's: it moves the page's
// reading position in that order (first, last, next, previous, or to a key value) and
// gives the row it comes to, with its status and message. After a row is read the
// positions of the table's other orders follow it, so that switching order continues from
// the same row. Every move opens the table's files anew; file errors propagate as
// RuntimeError and the command reports them.
#include <cstdint>
#include <string>

#include "common/value.h"
#include "storage/row_status.h"

namespace kelmora {

class Session;

class TableCursor {
 public:
  // The cursor of the open table named table in the order of column (its key or an
  // index, trimmed, letter case ignored). Its moves give kNoSuchTable when no page holds
  // the table and kNoSuchIndex (with "Index not found.") when column is neither.
  TableCursor(Session& s, const std::string& table, const std::string& column);

  RowResult First();
  RowResult Last();
  RowResult Next();
  RowResult Previous();
  // To the row of keyValue (in key form: padded text for a String column, a number, a
  // date), or the next one after it, or the first row when none is greater.
  RowResult Seek(const Value& keyValue);

  // The 1-based entry number the cursor stands on (0 when on none); a position that is to
  // follow a row finds it first. The key or index slot is slot().
  int32_t Ordinal();
  int slot() const { return slot_; }

 private:
  // seek: a read by key, which sets the place anew and moves the other orders whatever
  // it shows; otherwise a step from the place.
  template <typename Search>
  RowResult Move(bool seek, Search search);

  Session& s_;
  int page_ = 0;
  int slot_ = -1;
};

}  // namespace kelmora
