#pragma once
// The entries of one key or index file held open by a writer: reading and writing
// single entries, moving runs of entries in large chunks, and the searches a writer
// needs (where a key goes, where a row's entry is).
#include <cstdint>
#include <optional>
#include <string>

#include "common/value.h"
#include "storage/table_files.h"

namespace kelmora {

namespace platform {
class File;
}
struct TableDesc;

class EntryRegion {
 public:
  // file holds header h. table and start decipher String keys (table may be null).
  EntryRegion(platform::File& file, const FileHeader& h, const TableDesc* table, int32_t start);

  int32_t entryLength() const { return entryLength_; }
  int32_t perBlock() const { return perBlock_; }
  bool Sound() const { return entryLength_ > 0 && perBlock_ > 0; }

  KeyEntry Read(int64_t index);  // 0-based; a missing entry reads as row 0
  void Write(int64_t index, const KeyEntry& e);
  // Moves entries [from, to) by one place: towards the end (by = +1) or the front (-1),
  // in a few large reads and writes.
  void Shift(int64_t from, int64_t to, int by);

  // The key of an entry as it compares: String keys deciphered.
  Value PlainKey(const KeyEntry& e) const;
  // The key as an entry stores it: String keys enciphered.
  Value StoredKey(const Value& plain) const;

  // Among the first live entries, leaving out entry exclude (-1 for none): the place a
  // new key goes (after the entries equal to it, before the first greater one), and
  // whether an entry equal to it exists. Places count the entries without exclude.
  struct Place {
    int64_t point = 0;
    bool equal = false;
  };
  Place Search(int64_t live, const Value& key, int64_t exclude);

  // The index of the live entry of row, looked for at hint first, then by key, then
  // (unless keyed) through all live entries; nullopt when the row has no live entry.
  // keyed: only an entry that still carries key counts (a row whose key another user
  // changed, or whose place was recycled by a new row, is not the one looked for).
  std::optional<int64_t> FindRow(int64_t live, const Value& key, int32_t row, int64_t hint,
                                 bool keyed = false);

 private:
  platform::File& file_;
  const TableDesc* table_;
  int32_t start_;
  int32_t headerLength_;
  int32_t entryLength_ = 0;
  int32_t perBlock_ = 0;
};

}  // namespace kelmora
