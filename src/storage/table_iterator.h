#pragma once
// A whole table read in one pass: in key order, in the order of one index, or in the
// order of its data file. Each file is opened and read-locked once for the whole pass;
// entries come in large sequential chunks and data rows in batches, deciphered, so
// memory stays bounded whatever the table's size. On an unchanged table the rows and
// their order are exactly those that Read First and repeated Read Next give.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/entry_file.h"
#include "storage/row_codec.h"
#include "storage/row_status.h"

namespace kelmora {

namespace platform {
class File;
}
class Session;
struct TableDesc;

// The slot argument that reads a table in the order of its data file.
inline constexpr int kDataFileOrder = -1;

class TableIterator {
 public:
  // slot 0 reads in key order, 1..IndexCount in the order of that index, kDataFileOrder
  // in the order of the data file (deleted rows left out). Opens the files under read
  // locks; a lock refused or a missing file is a RuntimeError. batchBytes bounds the
  // row bytes held at once (at least one row).
  TableIterator(Session& s, const TableDesc& table, int slot, size_t batchBytes = 8 << 20);
  // The same through files the caller holds (under its own locks) for the whole pass:
  // data, and key the key or index file of slot (unused for kDataFileOrder).
  TableIterator(const TableDesc& table, int slot, platform::File& data, platform::File* key,
                size_t batchBytes = 8 << 20);
  ~TableIterator();
  TableIterator(const TableIterator&) = delete;
  TableIterator& operator=(const TableIterator&) = delete;

  // The next row: its number and its plain bytes (deciphered; a row beyond the data
  // file reads as blanks, as a single read gives it), valid until the next call. False
  // when there is none; status() then tells why.
  bool Next(int32_t& row, std::string_view& bytes);

  // RowStatus::kOk while rows come; then RowStatus::kEnd, or from the start kEmpty (no
  // entries) or kAllDeleted (every row deleted), or kDamaged: the header cannot be
  // walked, or an entry carries row number 0 (the rows before it have been given).
  RowStatus status() const { return status_; }

  // Entries (or data rows) walked so far and in all, for progress.
  int64_t done() const { return next_; }
  int64_t total() const { return count_; }

  // The live entries of the order: the rows a walk by entries gives (0 in the order of
  // the data file, or when status() is not kOk).
  int64_t LiveCount() const;
  // Among the live entries, the first whose key (as it compares: String keys deciphered)
  // does not satisfy before, which must hold for a prefix of them in key order (a key
  // below a bound, a key before or starting with a prefix): a binary search that reads
  // about log2(LiveCount()) single entries. LiveCount() when before holds for every one.
  int64_t PartitionPoint(const std::function<bool(const Value& key)>& before);
  // From now on the walk gives only the rows of live entries [first, end), clamped to
  // the live ones: rows by position, or a range of keys. Called before the first Next, or
  // again once a walk has ended (Next gave false with status kEnd) to walk another range
  // through the same open files; only those entries are read. No effect in the order of
  // the data file.
  void Limit(int64_t first, int64_t end);
  // The plain bytes of the data file's rows numbered rows (1-based), one after another,
  // read as a walk reads them (neighbours in one read, deciphered; a row beyond the file
  // blanks); valid until the next call. For rows whose numbers come from elsewhere: deleted
  // (when given) tells, row by row, those that carry the deleted-row mark now.
  std::string_view ReadRows(const std::vector<int32_t>& rows, std::vector<bool>* deleted = nullptr);

 private:
  bool FillByEntries();
  bool FillByData();
  void FetchRows(std::vector<bool>* deleted = nullptr);
  void Start(const TableDesc& t, size_t batchBytes);

  int slot_;
  int32_t rowLength_;
  RowCipher cipher_;
  std::unique_ptr<platform::File> ownData_, ownKey_;  // the files opened for the pass
  platform::File* data_ = nullptr;
  platform::File* keyFile_ = nullptr;
  std::unique_ptr<EntryFile> entries_;
  std::unique_ptr<EntryCursor> cursor_;
  int64_t dataRows_ = 0;
  int64_t count_ = 0;   // entries (or data rows) to walk
  int64_t readable_ = 0;  // entries of the order's file a walk may read
  int64_t next_ = 0;    // the next one, 0-based
  RowStatus status_ = RowStatus::kOk;
  bool stopAfterBatch_ = false;  // the walk ended inside the batch being handed out
  RowStatus endStatus_ = RowStatus::kEnd;  // or kDamaged after an entry with row 0

  // The batch of rows being handed out.
  int64_t batchLimit_ = 1;
  std::vector<int32_t> rows_;
  std::string buffer_;  // rows_.size() x rowLength_ bytes
  size_t given_ = 0;
};

}  // namespace kelmora
