#include "storage/navigation.h"

#include <memory>
#include <vector>

#include "common/text.h"
#include "platform/file_system.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

using platform::File;
using platform::OpenMode;

// One key or index file opened for a read: its header and block arithmetic.
class EntryFile {
 public:
  EntryFile(Session& s, const std::string& path, bool keyFile)
      : file_(s.fs().Open(path, OpenMode::kRead)), header_(ReadHeader(*file_)) {
    s.KeyFileHeader = header_;
    s.EntryStart = header_.HeaderLength;
    perBlock_ = header_.EntriesPerBlock;
    entryLength_ = perBlock_ > 0 ? header_.BlockBytes / perBlock_ : 0;
    total_ = keyFile ? static_cast<int64_t>(header_.LiveRows) + header_.DeletedRows : header_.LiveRows;
    last_ = total_ > 0 && perBlock_ > 0 ? LastBlock(total_, perBlock_) : 1;
  }
  bool Sound() const {
    return header_.FormatMark == kFormatMark && perBlock_ > 0 && entryLength_ > 0 &&
           header_.BlockBytes % perBlock_ == 0;
  }
  const FileHeader& header() const { return header_; }
  int64_t total() const { return total_; }
  int64_t last() const { return last_; }
  int32_t perBlock() const { return perBlock_; }
  int64_t Count(int64_t b) const { return EntriesInBlock(b, total_, perBlock_); }

  // Entries of block b, in one read. Entries missing from a short file read as row 0.
  std::vector<KeyEntry> Block(int64_t b) {
    const int64_t n = Count(b);
    std::string bytes = file_->ReadString(At(b, 1), static_cast<size_t>(n * entryLength_));
    std::vector<KeyEntry> out(static_cast<size_t>(n));
    for (int64_t e = 0; e < n; ++e)
      if (static_cast<size_t>((e + 1) * entryLength_) <= bytes.size())
        out[e] = DecodeKeyEntry(std::string_view(bytes).substr(e * entryLength_, entryLength_));
    return out;
  }
  // Entry e (1-based) of block b alone.
  KeyEntry Entry(int64_t b, int64_t e) {
    std::string bytes = file_->ReadString(At(b, e), static_cast<size_t>(entryLength_));
    return bytes.size() == static_cast<size_t>(entryLength_) ? DecodeKeyEntry(bytes) : KeyEntry{};
  }

 private:
  uint64_t At(int64_t b, int64_t e) const {
    return static_cast<uint64_t>(header_.HeaderLength) +
           static_cast<uint64_t>((b - 2) * perBlock_ + (e - 1)) * entryLength_;
  }
  std::unique_ptr<File> file_;
  FileHeader header_;
  int32_t perBlock_ = 0, entryLength_ = 0;
  int64_t total_ = 0, last_ = 1;
};

int FindSlot(const TableDesc& t, const std::string& column) {
  const std::string wanted = Trim(column);
  for (int k = 0; k <= t.IndexCount && k < kSlotCount; ++k)
    if (!Trim(t.Slots[k].ColumnName).empty() && EqualText(Trim(t.Slots[k].ColumnName), wanted)) return k;
  return -1;
}

void SetStatus(Session& s, int code, Msg message) {
  s.LastStatus = static_cast<int16_t>(code);
  s.LastMessage = s.T(message);
}

// The common frame of a read: page, slot, files, the empty cases. search runs with the
// files open; it returns true when it read a row.
template <typename Search>
void RunRead(Session& s, const std::string& table, const std::string& column, bool syncAlways,
             bool syncOthers, Search search) {
  const int page = s.PageOf(table);
  if (page == 0) return;
  TableDesc& t = s.Table(page);
  s.RowValues.assign(t.Columns.size(), Value());
  const int slot = FindSlot(t, column);
  if (slot < 0) {
    s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
    return;
  }
  s.CurrentSlot = static_cast<int16_t>(slot);
  bool read = false;
  {
    auto data = s.fs().Open(s.TablePath(DataFileName(t.TableName)), OpenMode::kRead);
    EntryFile entries(s, s.TablePath(IndexFileName(t.TableName, slot)), slot == 0);
    const FileHeader& h = entries.header();
    if (!entries.Sound()) return ReportDamagedTable(s, t.TableName);
    if (static_cast<int64_t>(h.LiveRows) + h.DeletedRows == 0) {
      SetStatus(s, status::kEmpty, Msg::TableEmpty);
      t.CurrentRow = 0;
    } else if (h.LiveRows == 0) {
      SetStatus(s, status::kAllDeleted, Msg::AllRowsDeleted);
      t.CurrentRow = 0;
    } else {
      read = search(t, t.Slots[slot], entries, *data);
      if (s.LastStatus == status::kDamaged) return;
    }
  }
  if (!syncOthers || !(read || syncAlways)) return;
  for (int j = 0; j <= t.IndexCount && j < kSlotCount; ++j) {
    if (j == slot) continue;
    if (t.CurrentRow != 0) {
      SyncSlot(s, t.TableName, page, j, t.CurrentRow);
    } else {
      t.Slots[j].Block = t.Slots[j].Pos = t.Slots[j].Ordinal = 0;
    }
  }
}


// Shows the row of entry e of block b and sets the slot on it.
void Show(Session& s, TableDesc& t, KeySlot& slot, EntryFile& entries, File& data, int64_t b,
          int64_t e, int32_t row, int code, Msg message) {
  slot.Block = static_cast<int32_t>(b);
  slot.Pos = static_cast<int32_t>(e);
  slot.Ordinal = static_cast<int32_t>((b - 2) * entries.perBlock() + e);
  t.CurrentRow = row;
  GetRow(s, t, &data, row, true);
  SetStatus(s, code, message);
}

// The first block whose entries can hold key: the linear rule skips block b (before the
// last) when its last entry is live and its key is less than key; the skipped blocks
// form a prefix, so the first block not skipped is found by binary search over block
// maxima.
int64_t FirstCandidateBlock(EntryFile& entries, const TableDesc& t, int32_t start, const Value& key) {
  int64_t lo = 2, hi = entries.last();
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    KeyEntry lastEntry = entries.Entry(mid, entries.Count(mid));
    bool skip = lastEntry.Row >= 1 &&
                CompareValues(TransformValue(lastEntry.Key, &t, start), key) < 0;
    if (skip) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace

void ReadNext(Session& s, const std::string& table, const std::string& column, bool syncOthers) {
  RunRead(s, table, column, false, syncOthers,
          [&](TableDesc& t, KeySlot& slot, EntryFile& entries, File& data) {
            int64_t b = slot.Block == 0 ? 2 : slot.Block;
            int64_t e = slot.Block == 0 ? 0 : slot.Pos;
            std::vector<KeyEntry> block = entries.Block(b);
            ++e;
            // At the end the slot stands just past the last live entry, so that Read
            // Previous shows the last row again and Read Next stays at the end.
            auto end = [&] {
              slot.Block = static_cast<int32_t>(b);
              slot.Pos = static_cast<int32_t>(e);
              slot.Ordinal = static_cast<int32_t>((b - 2) * entries.perBlock() + e);
              GetRow(s, t, &data, kEofRow, false);
              SetStatus(s, status::kEnd, Msg::EndOfTable);
              return false;
            };
            while (e > static_cast<int64_t>(block.size())) {
              if (b >= entries.last()) return end();
              block = entries.Block(++b);
              e = 1;
            }
            const KeyEntry& entry = block[e - 1];
            if (entry.Row < 0) return end();
            if (entry.Row == 0) {
              ReportDamagedTable(s, t.TableName);
              return false;
            }
            Show(s, t, slot, entries, data, b, e, entry.Row, status::kOk, Msg::StatusOk);
            return true;
          });
}

void ReadPrevious(Session& s, const std::string& table, const std::string& column) {
  RunRead(s, table, column, false, true,
          [&](TableDesc& t, KeySlot& slot, EntryFile& entries, File& data) {
            int64_t b = slot.Block == 0 ? entries.last() : slot.Block;
            std::vector<KeyEntry> block = entries.Block(b);
            int64_t e = slot.Block == 0 ? static_cast<int64_t>(block.size()) + 1 : slot.Pos;
            if (e > static_cast<int64_t>(block.size()) + 1) e = static_cast<int64_t>(block.size()) + 1;
            while (true) {
              --e;
              while (e < 1) {
                if (b <= 2) {
                  slot.Ordinal = 1;
                  SetStatus(s, status::kStart, Msg::StartOfTable);
                  return false;
                }
                block = entries.Block(--b);
                e = static_cast<int64_t>(block.size());
              }
              const KeyEntry& entry = block[e - 1];
              if (entry.Row < 0) continue;  // deleted rows stand at the end of the key file
              if (entry.Row == 0) {
                ReportDamagedTable(s, t.TableName);
                return false;
              }
              Show(s, t, slot, entries, data, b, e, entry.Row, status::kOk, Msg::StatusOk);
              return true;
            }
          });
}

namespace {
// Puts the slot of column back to no position, so the next read starts from an end.
void ResetSlot(Session& s, const std::string& table, const std::string& column) {
  const int page = s.PageOf(table);
  if (page == 0) return;
  const int k = FindSlot(s.Table(page), column);
  if (k < 0) return;
  KeySlot& slot = s.Table(page).Slots[k];
  slot.Block = slot.Pos = slot.Ordinal = 0;
}
}  // namespace

void ReadFirst(Session& s, const std::string& table, const std::string& column) {
  ResetSlot(s, table, column);
  ReadNext(s, table, column);
}

void ReadLast(Session& s, const std::string& table, const std::string& column) {
  ResetSlot(s, table, column);
  ReadPrevious(s, table, column);
}

void ReadByKey(Session& s, const std::string& table, const std::string& column,
               const Value& keyValue) {
  RunRead(s, table, column, true, true,
          [&](TableDesc& t, KeySlot& slot, EntryFile& entries, File& data) {
            const int32_t start = ColumnStart(t, column);
            for (int64_t b = FirstCandidateBlock(entries, t, start, keyValue); b <= entries.last(); ++b) {
              std::vector<KeyEntry> block = entries.Block(b);
              for (int64_t e = 1; e <= static_cast<int64_t>(block.size()); ++e) {
                const KeyEntry& entry = block[e - 1];
                if (entry.Row == 0) {
                  ReportDamagedTable(s, t.TableName);
                  return false;
                }
                const bool live = entry.Row >= 1;
                const int c = live ? CompareValues(TransformValue(entry.Key, &t, start), keyValue) : 0;
                if (live && c == 0) {
                  Show(s, t, slot, entries, data, b, e, entry.Row, status::kOk, Msg::StatusOk);
                  return true;
                }
                if (live && c > 0) {
                  Show(s, t, slot, entries, data, b, e, entry.Row, status::kFoundNext, Msg::FoundNext);
                  return true;
                }
                if (!live || (b == entries.last() && e == static_cast<int64_t>(block.size()))) {
                  const KeyEntry first = entries.Entry(2, 1);
                  if (first.Row <= 0) {
                    ReportDamagedTable(s, t.TableName);
                    return false;
                  }
                  Show(s, t, slot, entries, data, 2, 1, first.Row, status::kFoundFirst, Msg::FoundFirst);
                  return true;
                }
              }
            }
            return false;
          });
}

void ReportDamagedTable(Session& s, const std::string& tableName) {
  s.dialogs().Message(s.T(Msg::FatalError) + "\r" + s.T(Msg::ReorganizeTable), s.T(Msg::TableTitle) + tableName);
  SetStatus(s, status::kDamaged, Msg::FatalError);
}

void SyncSlot(Session& s, const std::string& /*table*/, int page, int slotNumber, int32_t row) {
  TableDesc& t = s.Table(page);
  KeySlot& slot = t.Slots[slotNumber];
  const int32_t start = ColumnStart(t, slot.ColumnName);
  const std::string path = s.TablePath(IndexFileName(t.TableName, slotNumber));
  // A missing index file (the page warns about it) leaves the others readable.
  if (!s.fs().FileExists(path)) {
    slot.Block = slot.Pos = slot.Ordinal = 0;
    return;
  }
  EntryFile entries(s, path, slotNumber == 0);
  if (!entries.Sound() || entries.total() == 0) return;
  for (int64_t b = FirstCandidateBlock(entries, t, start, slot.Value); b <= entries.last(); ++b) {
    std::vector<KeyEntry> block = entries.Block(b);
    for (size_t e = 0; e < block.size(); ++e) {
      if (block[e].Row == row) {
        slot.Block = static_cast<int32_t>(b);
        slot.Pos = static_cast<int32_t>(e + 1);
        slot.Ordinal = static_cast<int32_t>((b - 2) * entries.perBlock() + e + 1);
        return;
      }
    }
  }
}

}  // namespace kelmora
