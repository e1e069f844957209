#include "storage/table_cursor.h"

#include <memory>
#include <optional>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/entry_file.h"
#include "storage/header_check.h"
#include "storage/key_order.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

using platform::File;
using platform::OpenMode;

// One key or index file opened for a read: the walk a reader makes over its entries.
class ReadEntries {
 public:
  // data: the table's data file when open, for its size to be checked too.
  ReadEntries(Session& s, const TableDesc& t, int slot, File* data)
      : file_(s.OpenTableFile(IndexFileName(t.TableName, slot), OpenMode::kRead)),
        reading_(ReadCheckedHeader(*file_, slot)),
        entries_(*file_, reading_.header, t.Layout.CryptoKey,
                 t.Layout.StartOf(t.Positions[slot].Column())) {
    // The header is read anew for every read: nothing is walked on counts and lengths
    // that the files do not bear out, or on a layout other than the page's.
    CheckAgainstFiles(reading_,
                      {file_->Size(), data ? std::optional<uint64_t>(data->Size()) : std::nullopt});
    sound_ = entries_.Sound() && reading_.ReadableFor(t.Layout);
    count_ = sound_ ? entries_.ReadableCount(slot == 0) : 0;
  }
  bool Sound() const { return sound_; }
  const FileHeader& header() const { return entries_.header(); }
  int64_t total() const { return count_; }
  int64_t last() const { return entries_.LastBlock(count_); }
  int32_t perBlock() const { return entries_.perBlock(); }
  // Block b in one read, its entries decoded only when asked for.
  struct RawBlock {
    std::string bytes;
    size_t length = 0;
    int64_t count = 0;
    std::string_view At(int64_t e) const {  // entry e (1-based); short when the file ends early
      const size_t at = static_cast<size_t>(e - 1) * length;
      return at < bytes.size() ? std::string_view(bytes).substr(at, length) : std::string_view();
    }
    int32_t Row(int64_t e) const { return DecodeEntryRow(At(e)); }
    KeyEntry Entry(int64_t e) const { return DecodeKeyEntry(At(e)); }
  };
  RawBlock Block(int64_t b) {
    RawBlock block;
    block.count = entries_.CountInBlock(b, count_);
    block.length = static_cast<size_t>(entries_.entryLength());
    block.bytes = entries_.ReadRun((b - 2) * entries_.perBlock(), block.count);
    return block;
  }
  int64_t CountInBlock(int64_t b) const { return entries_.CountInBlock(b, count_); }
  // The first entry of block (0-based; count when none) that is not live with a key below
  // key: live keys stand in order and the other entries after them.
  int64_t LowerBound(const RawBlock& block, const Value& key) const {
    int64_t lo = 0, hi = block.count;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      const KeyEntry e = block.Entry(mid + 1);
      if (CompareEntryToKey(e.Row, entries_.PlainKey(e), key) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  KeyEntry Entry(int64_t b, int64_t e) { return entries_.BlockEntry(b, e); }
  int64_t FirstCandidateBlock(const Value& key) {
    return entries_.FirstCandidateBlock(count_, key);
  }
  std::optional<int64_t> SeekRow(int64_t first, const Value& key, int32_t row) {
    return entries_.SeekRow(first, count_, key, row);
  }
  Value PlainKey(const KeyEntry& e) const { return entries_.PlainKey(e); }

 private:
  std::unique_ptr<File> file_;
  HeaderReading reading_;
  EntryFile entries_;
  bool sound_ = false;
  int64_t count_ = 0;
};

void FollowRow(ReadEntries& entries, ReadingPosition& position, int32_t row);

RowResult Status(const Session& s, RowStatus code, Msg message, size_t columns, int slot) {
  RowResult r;
  r.status = code;
  r.message = s.T(message);
  r.values.assign(columns, Value());
  r.slot = slot;
  return r;
}

// Shows the row of entry e of block b and sets the position on it.
RowResult Show(Session& s, TableDesc& t, ReadingPosition& at, ReadEntries& entries, File& data,
               int64_t b, int64_t e, int32_t row, RowStatus code, Msg message) {
  at.StandAt(b, e, entries.perBlock());
  t.CurrentRow = row;
  StoredRow stored = GetRow(t.Layout, data, row);
  if (stored.whole) SetSlotKeys(t, stored.bytes);
  RowResult r;
  r.status = code;
  r.message = s.T(message);
  r.values = std::move(stored.values);
  r.bytes = std::move(stored.bytes);
  return r;
}

// Positions `at` on the entry of row, looked for among the entries of its key and after
// them; a position whose row has no entry keeps its place.
void FollowRow(ReadEntries& entries, ReadingPosition& at, int32_t row) {
  at.KeepPlace();
  if (!entries.Sound() || entries.total() == 0) return;
  // Where the entries of the key stand in row order, the whole file is in (key, row)
  // order around them and one search by both finds the row's entry.
  if (auto i = entries.SeekRow(0, at.Key(), row)) {
    at.StandAtEntry(*i, entries.perBlock());
    return;
  }
  // A run in another order is walked entry by entry, from its start on; in the first
  // block the run starts after the smaller keys.
  const int64_t first = entries.FirstCandidateBlock(at.Key());
  ReadEntries::RawBlock block = entries.Block(first);
  const int64_t start = entries.LowerBound(block, at.Key()) + 1;
  for (int64_t b = first; b <= entries.last(); ++b) {
    if (b != first) block = entries.Block(b);
    for (int64_t e = b == first ? start : 1; e <= block.count; ++e) {
      if (block.Row(e) == row) {
        at.StandAt(b, e, entries.perBlock());
        return;
      }
    }
  }
}

}  // namespace

TableCursor::TableCursor(Session& s, const std::string& table, const std::string& column)
    : s_(s), page_(s.PageOf(table)) {
  if (page_ != 0) slot_ = SlotOfColumn(s.Table(page_), column);
}

// The common frame of a move: the files, the empty cases, and the other orders following
// the row read. search runs with the files open and gives the result of the move.
template <typename Search>
RowResult TableCursor::Move(bool seek, Search search) {
  if (page_ == 0) return RowResult{RowStatus::kNoSuchTable, "", {}, "", 0};
  TableDesc& t = s_.Table(page_);
  if (slot_ < 0)
    return Status(s_, RowStatus::kNoSuchIndex, Msg::IndexNotFound, t.Layout.Columns.size(), 0);
  if (slot_ < kSlotCount && t.MissingFile[slot_]) {
    // An order whose file was missing when the table opened: no read by it until the
    // table is reorganized (a file put back meanwhile may not hold the rows of now).
    RowResult refused =
        Status(s_, RowStatus::kReorganizeFirst, Msg::IndexNotFound, t.Layout.Columns.size(), slot_);
    refused.message = t.ReorganizeFirst;
    return refused;
  }
  ReadingPosition& at = t.Positions[slot_];
  RowResult r;
  {
    auto data = s_.OpenTableFile(DataFileName(t.TableName), OpenMode::kRead);
    ReadEntries entries(s_, t, slot_, data.get());
    const FileHeader& h = entries.header();
    if (!entries.Sound()) return DamagedTableResult(s_);
    // A step starts from the place; a read by key sets it anew, and the place is found
    // after it only when it set none.
    if (!seek && at.PendingRow() != 0) FollowRow(entries, at, at.PendingRow());
    if (static_cast<int64_t>(h.LiveRows) + h.DeletedRows == 0) {
      r = Status(s_, RowStatus::kEmpty, Msg::TableEmpty, t.Layout.Columns.size(), slot_);
      t.CurrentRow = 0;
    } else if (h.LiveRows == 0) {
      r = Status(s_, RowStatus::kAllDeleted, Msg::AllRowsDeleted, t.Layout.Columns.size(), slot_);
      t.CurrentRow = 0;
    } else {
      r = search(t, at, entries, *data);
      r.slot = slot_;
    }
    if (at.PendingRow() != 0) FollowRow(entries, at, at.PendingRow());
    if (r.status == RowStatus::kDamaged) return r;
  }
  if (!(r.ShowsRow() || seek)) return r;
  // The other orders move to the row read; each finds its entry when it is next used.
  // Their read locks are asked all the same, so that a read meets a writer holding any
  // file of the table as a read that positioned every order at once would.
  for (int j = 0; j <= t.Layout.IndexCount && j < kSlotCount; ++j) {
    if (j == slot_) continue;
    if (t.CurrentRow != 0) {
      try {
        s_.CheckTableFileReadable(IndexFileName(t.TableName, j));
      } catch (const RuntimeError& e) {
        if (e.number() != err::kFileNotFound) throw;  // a missing index file: the page warns of it
      }
      t.Positions[j].Follow(t.CurrentRow);
    } else {
      t.Positions[j].Forget();
    }
  }
  return r;
}

RowResult TableCursor::Next() {
  return Move(false, [&](TableDesc& t, ReadingPosition& at, ReadEntries& entries, File& data) {
    int64_t b = at.Placed() ? at.Block() : 2;
    int64_t e = at.Placed() ? at.Place() : 0;
    ++e;
    // At the end the position stands just past the last live entry, so that Previous
    // shows the last row again and Next stays at the end.
    auto end = [&] {
      at.StandAt(b, e, entries.perBlock());
      RowResult r = Status(s_, RowStatus::kEnd, Msg::EndOfTable, t.Layout.Columns.size(), 0);
      r.bytes.assign(static_cast<size_t>(t.Layout.RowLength), ' ');
      return r;
    };
    while (e > entries.CountInBlock(b)) {
      if (b >= entries.last()) return end();
      ++b;
      e = 1;
    }
    const KeyEntry entry = entries.Entry(b, e);  // the one entry this step looks at
    if (entry.Row < 0) return end();
    if (entry.Row == 0) return DamagedTableResult(s_);
    return Show(s_, t, at, entries, data, b, e, entry.Row, RowStatus::kOk, Msg::StatusOk);
  });
}

RowResult TableCursor::Previous() {
  return Move(false, [&](TableDesc& t, ReadingPosition& at, ReadEntries& entries, File& data) {
    int64_t b = at.Placed() ? at.Block() : entries.last();
    ReadEntries::RawBlock block = entries.Block(b);
    int64_t e = at.Placed() ? at.Place() : block.count + 1;
    if (e > block.count + 1) e = block.count + 1;
    while (true) {
      --e;
      while (e < 1) {
        if (b <= 2) {
          // Before the first row: the position stays on the first entry.
          at.StandAt(2, 1, entries.perBlock());
          return Status(s_, RowStatus::kStart, Msg::StartOfTable, t.Layout.Columns.size(), 0);
        }
        block = entries.Block(--b);
        e = block.count;
      }
      const int32_t row = block.Row(e);
      if (row < 0) continue;  // deleted rows stand at the end of the key file
      if (row == 0) return DamagedTableResult(s_);
      return Show(s_, t, at, entries, data, b, e, row, RowStatus::kOk, Msg::StatusOk);
    }
  });
}

RowResult TableCursor::First() {
  if (page_ != 0 && slot_ >= 0) s_.Table(page_).Positions[slot_].Forget();
  return Next();
}

RowResult TableCursor::Last() {
  if (page_ != 0 && slot_ >= 0) s_.Table(page_).Positions[slot_].Forget();
  return Previous();
}

RowResult TableCursor::Seek(const Value& keyValue) {
  return Move(true, [&](TableDesc& t, ReadingPosition& at, ReadEntries& entries, File& data) {
    for (int64_t b = entries.FirstCandidateBlock(keyValue); b <= entries.last(); ++b) {
      const ReadEntries::RawBlock block = entries.Block(b);
      // The entries are examined in order up to the first one that is not live with a
      // smaller key; it is found by binary search, and the row numbers before it are
      // checked for damage.
      const int64_t p = entries.LowerBound(block, keyValue);
      int64_t stop = p + 1;
      for (int64_t e = 1; e <= p; ++e)
        if (block.Row(e) < 1) {
          stop = e;
          break;
        }
      if (stop > block.count) {
        if (b < entries.last()) continue;
        stop = block.count;  // the last entry of the file: nothing greater or equal
        if (stop < 1) return DamagedTableResult(s_);
        const KeyEntry last = block.Entry(stop);
        if (last.Row == 0) return DamagedTableResult(s_);
      }
      const KeyEntry entry = block.Entry(stop);
      if (entry.Row == 0) return DamagedTableResult(s_);
      const bool live = entry.Row >= 1;
      const int c = live ? CompareKeys(entries.PlainKey(entry), keyValue) : -1;
      if (live && c == 0)
        return Show(s_, t, at, entries, data, b, stop, entry.Row, RowStatus::kOk, Msg::StatusOk);
      if (live && c > 0)
        return Show(s_, t, at, entries, data, b, stop, entry.Row, RowStatus::kFoundNext,
                    Msg::FoundNext);
      const KeyEntry first = entries.Entry(2, 1);
      if (first.Row <= 0) return DamagedTableResult(s_);
      return Show(s_, t, at, entries, data, 2, 1, first.Row, RowStatus::kFoundFirst,
                  Msg::FoundFirst);
    }
    return DamagedTableResult(s_);  // the header counts more entries than the file holds
  });
}

int32_t TableCursor::Ordinal() {
  if (page_ == 0 || slot_ < 0 || slot_ >= kSlotCount) return 0;
  TableDesc& t = s_.Table(page_);
  ReadingPosition& at = t.Positions[slot_];
  if (const int32_t row = at.PendingRow(); row != 0) {
    at.KeepPlace();
    // A missing index file (the page warns about it) leaves the others readable.
    if (!s_.fs().FileExists(s_.TablePath(IndexFileName(t.TableName, slot_)))) {
      at.Forget();
    } else {
      ReadEntries entries(s_, t, slot_, nullptr);
      FollowRow(entries, at, row);
    }
  }
  return at.Ordinal();
}

}  // namespace kelmora
