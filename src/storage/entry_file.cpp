#include "storage/entry_file.h"

#include <algorithm>

#include "platform/file_system.h"
#include "storage/key_order.h"
#include "storage/row_codec.h"
#include "storage/undo_file.h"

namespace kelmora {
namespace {
constexpr int64_t kChunkBytes = 4 << 20;
// A search for one entry reads the last entries of its range at once, about a disk page.
constexpr int64_t kSeekWindowBytes = 4096;
}

EntryFile::EntryFile(platform::File& file, const FileHeader& h, int32_t cryptoKey, int32_t keyStart)
    : file_(file), header_(h), cryptoKey_(cryptoKey), keyStart_(keyStart) {
  perBlock_ = h.EntriesPerBlock;
  if (perBlock_ > 0 && h.BlockBytes > 0 && h.BlockBytes % perBlock_ == 0) entryLength_ = h.BlockBytes / perBlock_;
  else perBlock_ = 0;
}

KeyEntry EntryFile::Read(int64_t index) {
  std::string bytes = file_.ReadString(Offset(index), static_cast<size_t>(entryLength_));
  if (bytes.size() != static_cast<size_t>(entryLength_)) return KeyEntry{};
  return DecodeKeyEntry(bytes);
}

void EntryFile::Write(int64_t index, const KeyEntry& e) {
  file_.WriteString(Offset(index), EncodeKeyEntry(e, entryLength_));
}

std::string EntryFile::ReadRun(int64_t first, int64_t count) {
  if (count <= 0) return {};
  return file_.ReadString(Offset(first), static_cast<size_t>(count * entryLength_));
}

void EntryFile::Shift(int64_t from, int64_t to, int by) {
  if (to <= from) return;
  const int64_t chunk = std::max<int64_t>(1, kChunkBytes / entryLength_);
  auto move = [&](int64_t a, int64_t n) {
    std::string bytes = ReadRun(a, n);
    bytes.resize(static_cast<size_t>(n * entryLength_), '\0');
    // A writer that can take its change back needs to keep only the entries a move
    // overwrites outside its source.
    if (auto* undo = dynamic_cast<UndoFile*>(&file_)) undo->WriteMoved(Offset(a), Offset(a + by), bytes);
    else file_.WriteString(Offset(a + by), bytes);
  };
  if (by > 0) {
    for (int64_t end = to; end > from;) {  // from the end, so nothing is overwritten unread
      int64_t a = std::max(from, end - chunk);
      move(a, end - a);
      end = a;
    }
  } else {
    for (int64_t a = from; a < to; a += chunk) move(a, std::min(chunk, to - a));
  }
}

int64_t EntryFile::LastBlock(int64_t count) const {
  return count > 0 && perBlock_ > 0 ? kelmora::LastBlock(count, perBlock_) : 1;
}

int64_t EntryFile::CountInBlock(int64_t b, int64_t count) const {
  return EntriesInBlock(b, count, perBlock_);
}

std::optional<Value> FirstRepeatedKey(EntryFile& keyFile) {
  if (!keyFile.Sound()) return std::nullopt;
  EntryCursor entries(keyFile.file(), keyFile.header().HeaderLength, keyFile.entryLength(), 0,
                      keyFile.header().LiveRows);
  std::optional<Value> previous;
  for (std::string_view bytes; entries.Next(bytes);) {
    const KeyEntry e = DecodeKeyEntry(bytes);
    if (e.Row <= 0) continue;
    Value key = keyFile.PlainKey(e);
    if (previous && CompareKeys(key, *previous) == 0) return key;
    previous = std::move(key);
  }
  return std::nullopt;
}

Value EntryFile::PlainKey(const KeyEntry& e) const { return TransformKey(e.Key, cryptoKey_, keyStart_); }
Value EntryFile::StoredKey(const Value& plain) const { return TransformKey(plain, cryptoKey_, keyStart_); }

int64_t EntryFile::FirstCandidateBlock(int64_t count, const Value& key) {
  int64_t lo = 2, hi = LastBlock(count);
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const KeyEntry last = BlockEntry(mid, CountInBlock(mid, count));
    if (CompareEntryToKey(last.Row, PlainKey(last), key) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

EntryFile::Place EntryFile::Search(int64_t live, const Value& key, int64_t exclude) {
  const int64_t n = exclude >= 0 && exclude < live ? live - 1 : live;
  auto physical = [&](int64_t v) { return exclude >= 0 && v >= exclude ? v + 1 : v; };
  int64_t lo = 0, hi = n;  // first v whose key is greater than key
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (CompareKeys(PlainKey(Read(physical(mid))), key) > 0) hi = mid;
    else lo = mid + 1;
  }
  Place p;
  p.point = lo;
  p.equal = lo > 0 && CompareKeys(PlainKey(Read(physical(lo - 1))), key) == 0;
  return p;
}

std::optional<int64_t> EntryFile::SeekRow(int64_t first, int64_t end, const Value& key,
                                          int32_t row) {
  if (row < 1 || first < 0 || first >= end || entryLength_ <= 0) return std::nullopt;
  // Whether entry e stands before row's: live with a smaller key, or with key and a
  // smaller row.
  auto before = [&](const KeyEntry& e) {
    if (e.Row < 1) return false;
    const int c = CompareKeys(PlainKey(e), key);
    return c < 0 || (c == 0 && e.Row < row);
  };
  // The first entry not before it: a binary search that reads single entries while the
  // range is wide, and its last few entries in one read. A row has one entry in a file,
  // so in a run of key in row order an entry of key and row m at i puts row's entry at
  // most |row - m| places from i: a bound that costs no read, and where the run has few
  // gaps (a run of most rows of the table) the entry at the bound is the one looked for,
  // so it is read next. Bounds taken from a run in another order may miss the entry; the
  // search then gives nullopt, as it may for such a run anyway.
  const int64_t window = std::max<int64_t>(2, kSeekWindowBytes / entryLength_);
  int64_t lo = first, hi = end;
  int64_t next = -1;  // the entry to read next when it lies in the range
  while (hi - lo > window) {
    const int64_t mid = next >= lo && next < hi ? next : lo + (hi - lo) / 2;
    next = -1;
    const KeyEntry e = Read(mid);
    const int c = e.Row >= 1 ? CompareKeys(PlainKey(e), key) : 1;
    if (c < 0 || (c == 0 && e.Row < row)) {
      lo = mid + 1;
      if (const int64_t bound = mid + (row - e.Row); c == 0 && bound < hi) next = (hi = bound) - 1;
    } else {
      hi = mid;
      if (const int64_t bound = mid - (e.Row - row); c == 0 && bound > lo) next = lo = bound;
    }
  }
  // The range and the entry just after it (the one found when no entry of the range
  // is), when the file holds it.
  const int64_t base = lo;
  const std::string run = ReadRun(base, std::min(hi + 1, end) - base);
  auto at = [&](int64_t i) {  // a missing or short entry reads as row 0 (damage)
    const size_t from = static_cast<size_t>(i - base) * static_cast<size_t>(entryLength_);
    if (from + static_cast<size_t>(entryLength_) > run.size()) return KeyEntry{};
    return DecodeKeyEntry(std::string_view(run).substr(from, static_cast<size_t>(entryLength_)));
  };
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (before(at(mid))) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= end) return std::nullopt;
  const KeyEntry e = at(lo);
  if (e.Row == row && CompareKeys(PlainKey(e), key) == 0) return lo;
  return std::nullopt;
}

std::optional<int64_t> EntryFile::FindRow(int64_t live, const Value& key, int32_t row, int64_t hint,
                                          bool keyed) {
  if (hint >= 0 && hint < live) {
    KeyEntry e = Read(hint);
    if (e.Row == row && (!keyed || CompareKeys(PlainKey(e), key) == 0)) return hint;
  }
  if (auto i = SeekRow(0, live, key, row)) return i;
  // The entries of key stand together, ending just before the place a new key would go.
  int64_t end = Search(live, key, -1).point;
  for (int64_t i = end - 1; i >= 0; --i) {
    KeyEntry e = Read(i);
    if (CompareKeys(PlainKey(e), key) != 0) break;
    if (e.Row == row) return i;
  }
  if (keyed) return std::nullopt;
  // Another user may have changed the row's key: look through every live entry.
  EntryCursor cursor = Cursor(0, live);
  std::string_view bytes;
  for (int64_t i = 0; cursor.Next(bytes); ++i)
    if (bytes.size() == static_cast<size_t>(entryLength_) && DecodeKeyEntry(bytes).Row == row) return i;
  return std::nullopt;
}

EntryCursor EntryFile::Cursor(int64_t first, int64_t end) {
  return EntryCursor(file_, header_.HeaderLength, entryLength_, first, end);
}

EntryCursor::EntryCursor(platform::File& file, int32_t headerLength, int32_t entryLength, int64_t first,
                         int64_t end, size_t chunkBytes)
    : file_(file), base_(static_cast<uint64_t>(std::max(0, headerLength))), length_(std::max(1, entryLength)),
      next_(first), end_(end), perChunk_(std::max<int64_t>(1, static_cast<int64_t>(chunkBytes) / length_)) {}

bool EntryCursor::Next(std::string_view& bytes) {
  if (next_ >= end_) return false;
  const size_t length = static_cast<size_t>(length_);
  size_t at = static_cast<size_t>(next_ - chunkFirst_) * length;
  if (!loaded_ || next_ >= chunkFirst_ + perChunk_) {
    loaded_ = true;
    chunkFirst_ = next_;
    const int64_t n = std::min(perChunk_, end_ - next_);
    chunk_ = file_.ReadString(base_ + static_cast<uint64_t>(next_) * length, static_cast<size_t>(n) * length);
    at = 0;
  }
  bytes = at < chunk_.size() ? std::string_view(chunk_).substr(at, length) : std::string_view();
  ++next_;
  return true;
}

}  // namespace kelmora
