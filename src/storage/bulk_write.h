#pragma once
// Many rows written to a table at once. The rows of a batch are gathered first (RowBatch:
// each row's bytes, and for the key and every index the row's entry, each file's entries
// sorted in its key order through the external sort, so memory stays bounded whatever the
// batch's size). WriteRows then, under the table's locks, checks the batch against the
// table's key file in one pass, places the rows (in the places of deleted rows first,
// oldest deletion first, then after the last row, as single inserts would), and merges
// the new entries into each key and index file in one sequential pass into a new file
// written beside the old one (storage/rewrite.h). Only when every new file is written
// and flushed are the rows written and the new files renamed into place; an error on
// the way takes back what was done, and a refused batch changes nothing.
//
// Rows inserted by WriteRows leave the table's files byte for byte as the same rows
// inserted one at a time by InsertRow (storage/row_write.h), in the batch's order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/row_status.h"

namespace kelmora {

class ExternalSort;
class RowCipher;
class Session;
class SortForm;
struct TableLayout;

// The rows of a batch, in order, as ComposeRow makes them (plain bytes).
class RowBatch {
 public:
  RowBatch(Session& s, const TableLayout& layout);
  ~RowBatch();
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;

  // Adds a row (its plain bytes, RowLength of the layout). False, with nothing added,
  // when the row would be stored beginning with the deleted-row mark.
  bool Add(std::string_view plain);
  // The rows added.
  uint64_t count() const { return count_; }
  // Ends the adding: the sorts are readied for the write.
  void Finish();

 private:
  friend class BulkWriter;
  struct Entries;  // the entries of one key or index file

  Session& s_;
  const TableLayout& layout_;
  std::unique_ptr<RowCipher> cipher_;
  std::unique_ptr<ExternalSort> rows_;           // the rows in their order
  std::vector<std::unique_ptr<Entries>> files_;  // [0] the key file, [k] index k
  uint64_t count_ = 0;
  bool finished_ = false;
};

// What the rows of a batch do with the table's rows.
enum class BatchRule {
  // Every row is a new row. With a Unique key, a key that the table or an earlier row of
  // the batch holds refuses the whole batch. A new entry goes after the entries of an
  // equal key.
  kInsert,
  // The import's merge: with a Unique key, a row whose key the table holds takes the
  // place of that row (its row number), and a row whose key an earlier row of the batch
  // holds is left out. A new entry goes before the entries of an equal key.
  kMerge,
};

struct BatchResult {
  // kOk; kKeyExists (a Unique key refused: row tells which, repeated whether the key was
  // an earlier row's of the batch); kReorganizeFirst; kDamaged (headers not to be
  // trusted: nothing written); kNoSuchTable.
  RowStatus status = RowStatus::kOk;
  uint64_t row = 0;  // the batch's row refused, 0-based
  bool repeated = false;
  std::string key;       // the key refused, trimmed
  int64_t added = 0;     // rows that are new
  int64_t replaced = 0;  // rows that took an existing row's place
};

// Writes the batch (finished) into the table of the page named tableName. File errors
// propagate as RuntimeError, after every file is taken back. On success the page stands
// on no row and counts the new rows.
BatchResult WriteRows(Session& s, const std::string& tableName, RowBatch& batch, BatchRule rule);

}  // namespace kelmora
