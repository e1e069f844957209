#pragma once
// The entries of one key or index file: (key value, row number) pairs in key order
// behind the header, read a block at a time by single-row reads, in large sequential
// chunks by whole-table work, and moved in large runs by writers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "storage/table_files.h"

namespace kelmora {

namespace platform {
class File;
}

class EntryCursor;

class EntryFile {
 public:
  // file holds header h; String keys are deciphered with cryptoKey from row position
  // keyStart (the key column's 1-based start). The file is not owned.
  EntryFile(platform::File& file, const FileHeader& h, int32_t cryptoKey, int32_t keyStart);

  const FileHeader& header() const { return header_; }
  platform::File& file() { return file_; }
  int32_t entryLength() const { return entryLength_; }
  int32_t perBlock() const { return perBlock_; }
  // A header a reader can walk: the format mark, and blocks of whole entries.
  bool Sound() const { return header_.FormatMark == kFormatMark && entryLength_ > 0 && perBlock_ > 0; }

  // Entries a reader walks: live and deleted ones in the key file (the deleted ones
  // stand after the live ones), the live ones in an index file.
  int64_t ReadableCount(bool keyFile) const {
    return keyFile ? static_cast<int64_t>(header_.LiveRows) + header_.DeletedRows : header_.LiveRows;
  }

  // Single entries, 0-based; a missing entry reads as row 0 (damage).
  KeyEntry Read(int64_t index);
  void Write(int64_t index, const KeyEntry& e);
  // Raw bytes of entries [first, first + count), in one read; fewer at the file's end.
  std::string ReadRun(int64_t first, int64_t count);
  // Moves entries [from, to) by one place: towards the end (by = +1) or the front (-1),
  // in a few large reads and writes.
  void Shift(int64_t from, int64_t to, int by);

  // Blocks of a walk over count entries, numbered from 2 as reading positions count
  // them: the last block, the entries of block b, entry e (1-based) of block b alone.
  int64_t LastBlock(int64_t count) const;
  int64_t CountInBlock(int64_t b, int64_t count) const;
  KeyEntry BlockEntry(int64_t b, int64_t e) { return Read((b - 2) * perBlock_ + (e - 1)); }

  // The key of an entry as it compares: String keys deciphered.
  Value PlainKey(const KeyEntry& e) const;
  // The key as an entry stores it: String keys enciphered.
  Value StoredKey(const Value& plain) const;

  // Among count entries, the first block that can hold key: a block before the last is
  // passed over when its last entry is live and its key is less than key. Those blocks
  // form a prefix, so this is a binary search over the block maxima.
  int64_t FirstCandidateBlock(int64_t count, const Value& key);

  // Among the first live entries, leaving out entry exclude (-1 for none): the place a
  // new key goes (after the entries equal to it, before the first greater one), and
  // whether an entry equal to it exists. Places count the entries without exclude.
  struct Place {
    int64_t point = 0;
    bool equal = false;
  };
  Place Search(int64_t live, const Value& key, int64_t exclude);

  // Among entries [first, end), the entry of row under key, found by a binary search on
  // (key, row number) that reads a few entries. The search is exact where the entries of
  // key stand in row order, as the key builder lays them out (equal keys in data order)
  // and as inserts of new rows keep them (a new row has the highest number and its entry
  // goes after the others of its key). A run in another order (after an insert into a
  // deleted row's place, or an update that moved an entry into the run) can make it miss:
  // nullopt then, and the caller looks entry by entry. An entry it gives is row's entry:
  // a row has one live entry in a file.
  std::optional<int64_t> SeekRow(int64_t first, int64_t end, const Value& key, int32_t row);

  // The index of the live entry of row, looked for at hint first, then by key, then
  // (unless keyed) through all live entries; nullopt when the row has no live entry.
  // keyed: only an entry that still carries key counts (a row whose key another user
  // changed, or whose place was recycled by a new row, is not the one looked for).
  std::optional<int64_t> FindRow(int64_t live, const Value& key, int32_t row, int64_t hint,
                                 bool keyed = false);

  // Entries [first, end) front to back in large chunks.
  EntryCursor Cursor(int64_t first, int64_t end);

 private:
  uint64_t Offset(int64_t index) const {
    return static_cast<uint64_t>(header_.HeaderLength) + static_cast<uint64_t>(index) * entryLength_;
  }

  platform::File& file_;
  FileHeader header_;
  int32_t cryptoKey_;
  int32_t keyStart_;
  int32_t entryLength_ = 0;
  int32_t perBlock_ = 0;
};

// Entries [first, end) of an entry file front to back, a large chunk at a time. The
// entries start at byte headerLength and take entryLength bytes each.
// The first key (as it compares: String keys deciphered) that two live entries of a key
// file share, in the file's order; nullopt when every live key differs. What a Unique key
// does not allow. The entries are read a chunk at a time.
std::optional<Value> FirstRepeatedKey(EntryFile& keyFile);

class EntryCursor {
 public:
  EntryCursor(platform::File& file, int32_t headerLength, int32_t entryLength, int64_t first,
              int64_t end, size_t chunkBytes = 4 << 20);
  // The bytes of the next entry (shorter when the file ends early); false after end.
  bool Next(std::string_view& bytes);
  // Index of the entry Next gives next.
  int64_t position() const { return next_; }

 private:
  platform::File& file_;
  uint64_t base_;
  int32_t length_;
  int64_t next_, end_;
  int64_t perChunk_;
  int64_t chunkFirst_ = 0;
  bool loaded_ = false;
  std::string chunk_;
};

}  // namespace kelmora
