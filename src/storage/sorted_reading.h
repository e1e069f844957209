#pragma once
// Every live row of a table in the order of any one of its columns, through a sorted copy
// in the output folder (PersDataFolder + table name + "_DataSort.txt"). The rows are read
// once, in the order of the data file, while the table's files are read-locked; they are
// sorted in runs of bounded size and the runs are written one after another into the
// copy (enciphered as the table stores its rows), which is then read back merging the
// runs, so memory stays bounded whatever the table's size. Rows with equal values come
// in no defined order. The copy is deleted when the last row has been given, and when the
// reading is dropped before that; an old copy is replaced by a new pass.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/column.h"
#include "storage/navigation.h"
#include "storage/row_codec.h"

namespace kelmora {

namespace platform {
class File;
}
class Session;
struct TableDesc;

// How one column orders rows, as a byte string per field that compares with memcmp:
// a Num field that is numeric by its value; every other field (String, Text, Date as
// yyyymmdd, a Num field that is no number) as its text without regard to letter case and
// without its trailing blanks; numbers before texts.
class ColumnOrder {
 public:
  // start: 1-based start of the column in the row.
  ColumnOrder(const ColumnRecord& column, int32_t start);
  size_t keyLength() const { return keyLength_; }
  // Writes keyLength() bytes of the comparable form of the column's field in the plain row.
  void KeyOf(std::string_view row, char* out) const;
  std::string KeyOf(std::string_view row) const;

 private:
  bool number_;
  size_t start_, length_, keyLength_;
};

// Compares two comparable forms, of the same column or of two columns of different
// widths (the shorter one counts as padded with zero bytes). <0, 0 or >0.
int CompareSortKeys(std::string_view a, std::string_view b);

// The path of a table's sorted copy.
std::string SortCopyPath(Session& s, const std::string& tableName);

class SortedReading {
 public:
  // SortOpen: sorts the table of the descriptor by the column named columnName (trimmed,
  // letter case ignored), which must be one of its columns. An empty table (or one whose
  // rows are all deleted) gives no row and leaves no copy. File errors (a lock refused, a
  // missing file, a full disk) are RuntimeErrors; the copy is then removed. memoryBytes
  // bounds the rows held at once (0: the session's SortMemoryBytes).
  SortedReading(Session& s, const TableDesc& table, std::string_view columnName,
                size_t memoryBytes = 0);
  ~SortedReading();
  SortedReading(const SortedReading&) = delete;
  SortedReading& operator=(const SortedReading&) = delete;

  // SortNext: the next live row in column order, plain (deciphered), valid until the next
  // call. False at the end: status() is then RowStatus::kEnd and the copy is gone.
  bool Next(std::string_view& row);
  // The comparable form of the column in the row Next gave last.
  std::string_view key() const { return key_; }
  RowStatus status() const { return status_; }
  int64_t rowCount() const { return total_; }

 private:
  struct Run;
  void AddRow(std::string_view plain);
  void FlushRun();
  void Refill(size_t run);
  void RemoveCopy();

  Session& s_;
  ColumnOrder order_;
  int32_t rowLength_;
  RowCipher cipher_;
  size_t budgetRows_;
  std::string copyPath_;
  std::unique_ptr<platform::File> copy_;
  RowStatus status_;
  int64_t total_ = 0;
  // The run being gathered: rows, their keys, and their order.
  std::string rows_, keys_;
  std::vector<uint32_t> sorted_;
  size_t inMemoryNext_ = 0;  // the next row handed out when the only run stayed in memory
  bool inMemory_ = false;
  std::vector<Run> runs_;
  std::vector<size_t> heap_;  // runs by their current key, smallest first
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t current_ = kNone;  // the run whose row was handed out last
  std::string_view key_;
};

}  // namespace kelmora
