/*
 * Reads, writes and searches the fixed-length entries of a key or index file for a writer, entry i
 * starting at byte headerLength + i × entryLength. The entry length is the header's block bytes
 * divided by entries per block; when that does not divide evenly it stays 0 and Sound reports
 * false. FindRow builds on Search, a binary search over live entries by deciphered key, and falls
 * back to a chunked scan of every live entry.
 */
#include "storage/entry_region.h"

#include <algorithm>

#include "platform/file_system.h"
#include "storage/row_codec.h"
#include "storage/table_desc.h"

namespace kelmora {
namespace {
constexpr int64_t kChunkBytes = 4 << 20;
}

EntryRegion::EntryRegion(platform::File& file, const FileHeader& h, const TableDesc* table, int32_t start)
    : file_(file), table_(table), start_(start), headerLength_(h.HeaderLength) {
  perBlock_ = h.EntriesPerBlock;
  // Example: 512 block bytes with 16 entries per block give 32-byte entries; 500 block bytes would
  // leave entryLength_ at 0.
  if (perBlock_ > 0 && h.BlockBytes > 0 && h.BlockBytes % perBlock_ == 0) entryLength_ = h.BlockBytes / perBlock_;
}

KeyEntry EntryRegion::Read(int64_t index) {
  std::string bytes = file_.ReadString(headerLength_ + static_cast<uint64_t>(index) * entryLength_,
                                       static_cast<size_t>(entryLength_));
  // A read cut short by the file's end gives the default entry rather than a partial decode.
  if (bytes.size() != static_cast<size_t>(entryLength_)) return KeyEntry{};
  return DecodeKeyEntry(bytes);
}

void EntryRegion::Write(int64_t index, const KeyEntry& e) {
  file_.WriteString(headerLength_ + static_cast<uint64_t>(index) * entryLength_, EncodeKeyEntry(e, entryLength_));
}

void EntryRegion::Shift(int64_t from, int64_t to, int by) {
  if (to <= from) return;
  // With 32-byte entries a chunk is 4 MiB / 32 = 131072 entries; at least one when an entry
  // exceeds 4 MiB.
  const int64_t chunk = std::max<int64_t>(1, kChunkBytes / entryLength_);
  auto move = [&](int64_t a, int64_t n) {
    std::string bytes = file_.ReadString(headerLength_ + static_cast<uint64_t>(a) * entryLength_,
                                         static_cast<size_t>(n * entryLength_));
    // Zero padding keeps each write the full run's length even when the read ran past the file's
    // end.
    bytes.resize(static_cast<size_t>(n * entryLength_), '\0');
    file_.WriteString(headerLength_ + static_cast<uint64_t>(a + by) * entryLength_, bytes);
  };
  if (by > 0) {
    for (int64_t end = to; end > from;) {  // from the end, so nothing is overwritten unread
      int64_t a = std::max(from, end - chunk);
      move(a, end - a);
      end = a;
    }
  } else {
    // Moving towards the front goes front to back, so each chunk's source is read before the next
    // chunk's write reaches it.
    for (int64_t a = from; a < to; a += chunk) move(a, std::min(chunk, to - a));
  }
}

Value EntryRegion::PlainKey(const KeyEntry& e) const { return TransformValue(e.Key, table_, start_); }
Value EntryRegion::StoredKey(const Value& plain) const { return TransformValue(plain, table_, start_); }

EntryRegion::Place EntryRegion::Search(int64_t live, const Value& key, int64_t exclude) {
  const int64_t n = exclude >= 0 && exclude < live ? live - 1 : live;
  // Maps a position among the entries without exclude to a file index: with exclude 3, position 3
  // reads entry 4.
  auto physical = [&](int64_t v) { return exclude >= 0 && v >= exclude ? v + 1 : v; };
  int64_t lo = 0, hi = n;  // first v whose key is greater than key
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    // Equal keys move lo past them, so the search ends at the first greater key and equal entries
    // stand before point.
    if (CompareValues(PlainKey(Read(physical(mid))), key) > 0) hi = mid;
    else lo = mid + 1;
  }
  Place p;
  p.point = lo;
  p.equal = lo > 0 && CompareValues(PlainKey(Read(physical(lo - 1))), key) == 0;
  return p;
}

std::optional<int64_t> EntryRegion::FindRow(int64_t live, const Value& key, int32_t row, int64_t hint,
                                            bool keyed) {
  if (hint >= 0 && hint < live) {
    KeyEntry e = Read(hint);
    if (e.Row == row && (!keyed || CompareValues(PlainKey(e), key) == 0)) return hint;
  }
  // The entries of key stand together, ending just before the place a new key would go.
  int64_t end = Search(live, key, -1).point;
  for (int64_t i = end - 1; i >= 0; --i) {
    KeyEntry e = Read(i);
    if (CompareValues(PlainKey(e), key) != 0) break;
    if (e.Row == row) return i;
  }
  // With keyed, an entry under another key is never the one looked for, so the full scan is
  // skipped.
  if (keyed) return std::nullopt;
  // Another user may have changed the row's key: look through every live entry.
  const int64_t chunk = std::max<int64_t>(1, kChunkBytes / entryLength_);
  for (int64_t a = 0; a < live; a += chunk) {
    int64_t count = std::min(chunk, live - a);
    std::string bytes = file_.ReadString(headerLength_ + static_cast<uint64_t>(a) * entryLength_,
                                         static_cast<size_t>(count * entryLength_));
    // Only whole entries of the read are decoded, so a short tail at the file's end is ignored.
    for (int64_t i = 0; (i + 1) * entryLength_ <= static_cast<int64_t>(bytes.size()); ++i)
      if (DecodeKeyEntry(std::string_view(bytes).substr(i * entryLength_, entryLength_)).Row == row)
        return a + i;
  }
  return std::nullopt;
}

}  // namespace kelmora
