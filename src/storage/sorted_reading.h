#pragma once
// Every live row of a table in the order of any one of its columns, through a sorted copy
// in the output folder (PersDataFolder + table name + "_DataSort.txt"). The rows are read
// once, in the order of the data file, while the table's files are read-locked; they are
// sorted by the column's field order (SortForm::Fields, storage/key_order.h) through the
// external sort, whose runs are written one after another into the copy (enciphered as
// the table stores its rows) and then read back merging the runs, so memory stays bounded
// whatever the table's size. Rows with equal values come in no defined order. The copy is
// deleted when the last row has been given, and when the reading is dropped before that;
// an old copy is replaced by a new pass.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/external_sort.h"
#include "storage/key_order.h"
#include "storage/row_codec.h"
#include "storage/row_status.h"

namespace kelmora {

namespace platform {
class File;
}
class Session;
struct TableDesc;

// The path of a table's sorted copy; copy 2 names a second one, for a second reading of
// the same table at the same time (a table joined with itself).
std::string SortCopyPath(Session& s, const std::string& tableName, int copy = 1);

class SortedReading {
 public:
  // SortOpen: sorts the table of the descriptor by the column named columnName (trimmed,
  // letter case ignored), which must be one of its columns. An empty table (or one whose
  // rows are all deleted) gives no row and leaves no copy. File errors (a lock refused, a
  // missing file, a full disk) are RuntimeErrors; the copy is then removed. memoryBytes
  // bounds the rows held at once (0: the session's SortMemoryBytes); copy chooses the
  // sorted copy (SortCopyPath).
  SortedReading(Session& s, const TableDesc& table, std::string_view columnName,
                size_t memoryBytes = 0, int copy = 1);
  ~SortedReading();
  SortedReading(const SortedReading&) = delete;
  SortedReading& operator=(const SortedReading&) = delete;

  // SortNext: the next live row in column order, plain (deciphered), valid until the next
  // call. False at the end: status() is then RowStatus::kEnd and the copy is gone.
  bool Next(std::string_view& row);
  // The sort form of the column in the row Next gave last (CompareSortForms compares it
  // with another reading's).
  std::string_view key() const { return key_; }
  RowStatus status() const { return status_; }
  int64_t rowCount() const { return total_; }

 private:
  void RemoveCopy();

  Session& s_;
  SortForm form_;
  RowCipher cipher_;
  std::string copyPath_;
  std::unique_ptr<platform::File> copy_;
  std::unique_ptr<ExternalSort> sort_;
  RowStatus status_;
  int64_t total_ = 0;
  std::string_view key_;
};

}  // namespace kelmora
