#include "storage/navigation.h"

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
                 ColumnStart(t.Layout, t.Slots[slot].ColumnName)) {
    // The header is read anew for every read: nothing is walked on counts and lengths
    // that the files do not bear out, or on a layout other than the page's.
    CheckAgainstFiles(reading_,
                      {file_->Size(), data ? std::optional<uint64_t>(data->Size()) : std::nullopt});
    sound_ = entries_.Sound() && reading_.TrustedFor(t.Layout);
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
  int64_t FirstCandidateBlock(const Value& key) { return entries_.FirstCandidateBlock(count_, key); }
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

void PositionSlot(ReadEntries& entries, KeySlot& slot, int32_t row);

RowResult Status(const Session& s, RowStatus code, Msg message, size_t columns, int slot) {
  RowResult r;
  r.status = code;
  r.message = s.T(message);
  r.values.assign(columns, Value());
  r.slot = slot;
  return r;
}

// The common frame of a read: page, slot, files, the empty cases. search runs with the
// files open and gives the result of the read.
template <typename Search>
RowResult RunRead(Session& s, const std::string& table, const std::string& column, bool syncAlways,
                  bool syncOthers, Search search) {
  const int page = s.PageOf(table);
  if (page == 0) return RowResult{RowStatus::kNoSuchTable, "", {}, "", 0};
  TableDesc& t = s.Table(page);
  const int slot = SlotOfColumn(t, column);
  if (slot < 0)
    return Status(s, RowStatus::kNoSuchIndex, Msg::IndexNotFound, t.Layout.Columns.size(), 0);
  RowResult r;
  {
    auto data = s.OpenTableFile(DataFileName(t.TableName), OpenMode::kRead);
    ReadEntries entries(s, t, slot, data.get());
    const FileHeader& h = entries.header();
    if (!entries.Sound()) return DamagedTableResult(s);
    if (t.Slots[slot].PendingRow != 0) PositionSlot(entries, t.Slots[slot], t.Slots[slot].PendingRow);
    if (static_cast<int64_t>(h.LiveRows) + h.DeletedRows == 0) {
      r = Status(s, RowStatus::kEmpty, Msg::TableEmpty, t.Layout.Columns.size(), slot);
      t.CurrentRow = 0;
    } else if (h.LiveRows == 0) {
      r = Status(s, RowStatus::kAllDeleted, Msg::AllRowsDeleted, t.Layout.Columns.size(), slot);
      t.CurrentRow = 0;
    } else {
      r = search(t, t.Slots[slot], entries, *data);
      r.slot = slot;
      if (r.status == RowStatus::kDamaged) return r;
    }
  }
  const bool read = r.ShowsRow();
  if (!syncOthers || !(read || syncAlways)) return r;
  // The other slots move to the row read; each finds its entry when it is next used. Their
  // files are opened all the same, so that a read meets a writer holding any file of the
  // table as a read that positions every slot at once would.
  for (int j = 0; j <= t.Layout.IndexCount && j < kSlotCount; ++j) {
    if (j == slot) continue;
    if (t.CurrentRow != 0) {
      try {
        s.OpenTableFile(IndexFileName(t.TableName, j), OpenMode::kRead);
      } catch (const RuntimeError& e) {
        if (e.number() != err::kFileNotFound) throw;  // a missing index file: the page warns of it
      }
      t.Slots[j].PendingRow = t.CurrentRow;
    } else {
      t.Slots[j].Block = t.Slots[j].Pos = t.Slots[j].Ordinal = t.Slots[j].PendingRow = 0;
    }
  }
  return r;
}

// Shows the row of entry e of block b and sets the slot on it.
RowResult Show(Session& s, TableDesc& t, KeySlot& slot, ReadEntries& entries, File& data, int64_t b,
               int64_t e, int32_t row, RowStatus code, Msg message) {
  slot.Block = static_cast<int32_t>(b);
  slot.Pos = static_cast<int32_t>(e);
  slot.Ordinal = static_cast<int32_t>((b - 2) * entries.perBlock() + e);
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

}  // namespace

RowResult ReadNext(Session& s, const std::string& table, const std::string& column, bool syncOthers) {
  return RunRead(s, table, column, false, syncOthers,
          [&](TableDesc& t, KeySlot& slot, ReadEntries& entries, File& data) {
            int64_t b = slot.Block == 0 ? 2 : slot.Block;
            int64_t e = slot.Block == 0 ? 0 : slot.Pos;
            ++e;
            // At the end the slot stands just past the last live entry, so that Read
            // Previous shows the last row again and Read Next stays at the end.
            auto end = [&] {
              slot.Block = static_cast<int32_t>(b);
              slot.Pos = static_cast<int32_t>(e);
              slot.Ordinal = static_cast<int32_t>((b - 2) * entries.perBlock() + e);
              RowResult r = Status(s, RowStatus::kEnd, Msg::EndOfTable, t.Layout.Columns.size(), 0);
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
            if (entry.Row == 0) return DamagedTableResult(s);
            return Show(s, t, slot, entries, data, b, e, entry.Row, RowStatus::kOk, Msg::StatusOk);
          });
}

RowResult ReadPrevious(Session& s, const std::string& table, const std::string& column) {
  return RunRead(s, table, column, false, true,
          [&](TableDesc& t, KeySlot& slot, ReadEntries& entries, File& data) {
            int64_t b = slot.Block == 0 ? entries.last() : slot.Block;
            ReadEntries::RawBlock block = entries.Block(b);
            int64_t e = slot.Block == 0 ? block.count + 1 : slot.Pos;
            if (e > block.count + 1) e = block.count + 1;
            while (true) {
              --e;
              while (e < 1) {
                if (b <= 2) {
                  slot.Ordinal = 1;
                  return Status(s, RowStatus::kStart, Msg::StartOfTable, t.Layout.Columns.size(), 0);
                }
                block = entries.Block(--b);
                e = block.count;
              }
              const int32_t row = block.Row(e);
              if (row < 0) continue;  // deleted rows stand at the end of the key file
              if (row == 0) return DamagedTableResult(s);
              return Show(s, t, slot, entries, data, b, e, row, RowStatus::kOk, Msg::StatusOk);
            }
          });
}

namespace {
// Puts the slot of column back to no position, so the next read starts from an end.
void ResetSlot(Session& s, const std::string& table, const std::string& column) {
  const int page = s.PageOf(table);
  if (page == 0) return;
  const int k = SlotOfColumn(s.Table(page), column);
  if (k < 0) return;
  KeySlot& slot = s.Table(page).Slots[k];
  slot.Block = slot.Pos = slot.Ordinal = slot.PendingRow = 0;
}
}  // namespace

RowResult ReadFirst(Session& s, const std::string& table, const std::string& column) {
  ResetSlot(s, table, column);
  return ReadNext(s, table, column);
}

RowResult ReadLast(Session& s, const std::string& table, const std::string& column) {
  ResetSlot(s, table, column);
  return ReadPrevious(s, table, column);
}

RowResult ReadByKey(Session& s, const std::string& table, const std::string& column,
                    const Value& keyValue) {
  return RunRead(s, table, column, true, true,
          [&](TableDesc& t, KeySlot& slot, ReadEntries& entries, File& data) {
            for (int64_t b = entries.FirstCandidateBlock(keyValue); b <= entries.last(); ++b) {
              const ReadEntries::RawBlock block = entries.Block(b);
              // The entries are examined in order up to the first one that is not live
              // with a smaller key; it is found by binary search, and the row numbers
              // before it are checked for damage.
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
                if (stop < 1) return DamagedTableResult(s);
                const KeyEntry last = block.Entry(stop);
                if (last.Row == 0) return DamagedTableResult(s);
              }
              const KeyEntry entry = block.Entry(stop);
              if (entry.Row == 0) return DamagedTableResult(s);
              const bool live = entry.Row >= 1;
              const int c = live ? CompareKeys(entries.PlainKey(entry), keyValue) : -1;
              if (live && c == 0)
                return Show(s, t, slot, entries, data, b, stop, entry.Row, RowStatus::kOk, Msg::StatusOk);
              if (live && c > 0)
                return Show(s, t, slot, entries, data, b, stop, entry.Row, RowStatus::kFoundNext, Msg::FoundNext);
              const KeyEntry first = entries.Entry(2, 1);
              if (first.Row <= 0) return DamagedTableResult(s);
              return Show(s, t, slot, entries, data, 2, 1, first.Row, RowStatus::kFoundFirst, Msg::FoundFirst);
            }
            return DamagedTableResult(s);  // the header counts more entries than the file holds
          });
}

RowResult DamagedTableResult(const Session& s) {
  RowResult r;
  r.status = RowStatus::kDamaged;
  r.message = s.T(Msg::FatalError);
  return r;
}

void ReportDamagedTable(Session& s, const std::string& tableName) {
  s.dialogs().Message(s.T(Msg::FatalError) + "\r" + s.T(Msg::ReorganizeTable), s.T(Msg::TableTitle) + tableName);
}

void ReportRowResult(Session& s, const std::string& tableName, const RowResult& r) {
  if (r.status == RowStatus::kDamaged) ReportDamagedTable(s, tableName);
  else if (r.status == RowStatus::kNoSuchIndex) s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
}

namespace {
// Positions slot on the entry of row, looked for among the entries of the slot's key
// (its Value) and after them; a slot whose row has no entry keeps its position.
void PositionSlot(ReadEntries& entries, KeySlot& slot, int32_t row) {
  slot.PendingRow = 0;
  if (!entries.Sound() || entries.total() == 0) return;
  auto place = [&](int64_t b, int64_t e) {
    slot.Block = static_cast<int32_t>(b);
    slot.Pos = static_cast<int32_t>(e);
    slot.Ordinal = static_cast<int32_t>((b - 2) * entries.perBlock() + e);
  };
  const int64_t first = entries.FirstCandidateBlock(slot.Value);
  ReadEntries::RawBlock block = entries.Block(first);
  // In the first block the row's entry stands among those of its key, after the smaller ones.
  const int64_t start = entries.LowerBound(block, slot.Value) + 1;
  // A run of equal keys in row order is searched by row number; one in another order is
  // walked entry by entry, from its start on.
  if (auto i = entries.SeekRow((first - 2) * entries.perBlock() + start - 1, slot.Value, row)) {
    place(*i / entries.perBlock() + 2, *i % entries.perBlock() + 1);
    return;
  }
  for (int64_t b = first; b <= entries.last(); ++b) {
    if (b != first) block = entries.Block(b);
    for (int64_t e = b == first ? start : 1; e <= block.count; ++e) {
      if (block.Row(e) == row) {
        place(b, e);
        return;
      }
    }
  }
}

// Positions slot slotNumber of the table on the entry of row, opening the slot's file.
void SyncSlot(Session& s, TableDesc& t, int slotNumber, int32_t row) {
  KeySlot& slot = t.Slots[slotNumber];
  slot.PendingRow = 0;
  const std::string path = s.TablePath(IndexFileName(t.TableName, slotNumber));
  // A missing index file (the page warns about it) leaves the others readable.
  if (!s.fs().FileExists(path)) {
    slot.Block = slot.Pos = slot.Ordinal = 0;
    return;
  }
  ReadEntries entries(s, t, slotNumber, nullptr);
  PositionSlot(entries, slot, row);
}
}  // namespace

void SettleSlot(Session& s, const std::string& table, int slotNumber) {
  const int page = s.PageOf(table);
  if (page == 0 || slotNumber < 0 || slotNumber >= kSlotCount) return;
  const int32_t row = s.Table(page).Slots[slotNumber].PendingRow;
  if (row != 0) SyncSlot(s, s.Table(page), slotNumber, row);
}

}  // namespace kelmora
