#include "storage/row_write.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>

#include "common/text.h"
#include "platform/file_system.h"
#include "storage/change_lists.h"
#include "storage/entry_file.h"
#include "storage/header_check.h"
#include "storage/key_order.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/undo_file.h"

namespace kelmora {
namespace {

using platform::File;
using platform::OpenMode;

RowResult Result(RowStatus code, std::string message, std::vector<Value> values = {}) {
  RowResult r;
  r.status = code;
  r.message = std::move(message);
  r.values = std::move(values);
  return r;
}

// One key or index file held by the writer.
struct HeldFile {
  std::unique_ptr<UndoFile> file;
  FileHeader header;  // as the writes change it
  std::unique_ptr<EntryFile> region;
  HeaderReading read;  // the header as read, with the problems of its own
};

// The table's files, held for writing in the order data, key, index 1..IndexCount. Every
// write goes through an UndoFile: when an error leaves the operation half-way, the
// HeldTable takes back what was written, newest first, and the page's place and count
// as they were, so the table stays readable without repair. A second error on the way
// back leaves the table for a reorganization to mend; the first error is the one reported.
struct HeldTable {
  std::unique_ptr<UndoFile> data;
  std::vector<HeldFile> files;  // [0] the key file, [k] index k

  HeldTable(Session& s, TableDesc& t)
      : page_(t), liveRows_(t.LiveRows), currentRow_(t.CurrentRow), positions_(t.Positions) {
    // A whole-file change of the table that a crash interrupted is taken back first.
    RecoverInterruptedChange(s, s.DataFolder, t.TableName);
    data = std::make_unique<UndoFile>(s.OpenTableFile(DataFileName(t.TableName), OpenMode::kReadWrite));
    for (int k = 0; k <= t.Layout.IndexCount; ++k) {
      HeldFile f;
      f.file = std::make_unique<UndoFile>(
          s.OpenTableFile(IndexFileName(t.TableName, k), OpenMode::kReadWrite));
      files.push_back(std::move(f));
    }
    for (int k = 0; k <= t.Layout.IndexCount; ++k) {
      HeldFile& f = files[k];
      f.read = ReadCheckedHeader(*f.file, k);
      f.header = f.read.header;
      f.region = std::make_unique<EntryFile>(*f.file, f.header, t.Layout.CryptoKey,
                                             t.Layout.StartOf(t.Positions[k].Column()));
    }
  }
  // Every header whole, against the key file's, the sizes of the files and the page's
  // layout: nothing is written on a count or length the files do not bear out.
  bool Sound(const TableDesc& t) const {
    const uint64_t dataSize = data->Size();
    for (size_t k = 0; k < files.size(); ++k) {
      const HeldFile& f = files[k];
      if (!f.region->Sound()) return false;
      HeaderReading read = f.read;
      CheckAgainstFiles(read, {f.file->Size(), dataSize, k == 0 ? nullptr : &files[0].header});
      if (!read.TrustedFor(t.Layout)) return false;
    }
    return true;
  }
  HeldTable(const HeldTable&) = delete;
  HeldTable& operator=(const HeldTable&) = delete;
  ~HeldTable() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    for (auto f = files.rbegin(); f != files.rend(); ++f)
      if (f->file) UndoQuietly(*f->file);
    if (data) UndoQuietly(*data);
    page_.LiveRows = liveRows_;
    page_.CurrentRow = currentRow_;
    page_.Positions = positions_;
  }
  // Flushes every file written to the disk, the data file first, while the locks are
  // still held: a row write reports done only once all of it would outlast a power cut.
  // A file the write left alone is not flushed. A flush that fails is an error like a
  // failed write: the files are taken back.
  void Flush() {
    if (data->Changed()) data->Sync();
    for (HeldFile& f : files)
      if (f.file->Changed()) f.file->Sync();
  }
  int64_t Rows(const TableDesc& t) const {
    return t.Layout.RowLength > 0
               ? static_cast<int64_t>(data->Size() / static_cast<uint64_t>(t.Layout.RowLength))
               : 0;
  }

 private:
  static void UndoQuietly(UndoFile& f) noexcept {
    try {
      f.Undo();
    } catch (...) {
    }
  }

  TableDesc& page_;
  const int exceptions_ = std::uncaught_exceptions();
  int32_t liveRows_, currentRow_;
  std::array<ReadingPosition, kSlotCount> positions_;
};

// Moves the entry at index from to where its new key goes (place counted without it).
void MoveEntry(EntryFile& r, int64_t from, int64_t to, const KeyEntry& entry) {
  if (to > from) r.Shift(from + 1, to + 1, -1);
  else if (to < from) r.Shift(to, from, +1);
  r.Write(to, entry);
}

std::string KeyText(const Value& key) { return Trim(key.ToText()); }

// Where the live entries of the shown row stand in every held file, found under the
// writer's locks: the page may be stale if another user changed the table since it
// was read. The row is the one with the shown key and row number: nullopt when it is
// gone (deleted, its place recycled by another row, or its key changed meanwhile).
// Once the key entry is found, each index entry is found by the row number alone.
std::optional<std::vector<int64_t>> LocateRow(Session& /*s*/, TableDesc& t, HeldTable& held) {
  const int32_t row = t.CurrentRow;
  if (row < 1 || row > held.Rows(t)) return std::nullopt;
  if (IsDeletedRow(held.data->ReadString(static_cast<uint64_t>(row - 1) * t.Layout.RowLength, 2)))
    return std::nullopt;
  std::vector<int64_t> at;
  for (int k = 0; k <= t.Layout.IndexCount; ++k) {
    HeldFile& f = held.files[k];
    auto i = f.region->FindRow(f.header.LiveRows, t.Positions[k].Key(), row,
                               t.Positions[k].Ordinal() - 1, k == 0);
    if (!i) return std::nullopt;
    at.push_back(*i);
  }
  return at;
}

}  // namespace

RowResult InsertRow(Session& s, const std::string& tableName, std::vector<Value> values) {
  const int page = s.PageOf(tableName);
  if (page == 0) return Result(RowStatus::kNoSuchTable, "");
  TableDesc& t = s.Table(page);
  if (!t.ReorganizeFirst.empty())
    return Result(RowStatus::kReorganizeFirst, t.ReorganizeFirst, std::move(values));
  HeldTable held(s, t);
  if (!held.Sound(t)) return DamagedTableResult(s);
  HeldFile& key = held.files[0];
  const int64_t live = key.header.LiveRows, total = live + key.header.DeletedRows;
  ComposedRow composed = ComposeRow(t.Layout, std::move(values));
  if (StoredAsDeletedRow(t.Layout, composed.bytes))
    return Result(RowStatus::kDeletedMarkRefused, s.T(Msg::DeletedMarkRefused),
                  std::move(composed.values));
  const Value newKey = composed.keys[0];

  bool reuse = false;
  int64_t newRow = held.Rows(t) + 1;
  if (total > 0) {
    KeyEntry last = key.region->Read(total - 1);
    if (last.Row < 0) {
      reuse = true;
      newRow = -static_cast<int64_t>(last.Row);
      // The place to reuse must be a row of the data file, never one far beyond it.
      if (newRow > held.Rows(t)) return DamagedTableResult(s);
    }
  }
  EntryFile::Place place = key.region->Search(live, newKey, -1);
  if (key.header.KeyUnique == 1 && place.equal)
    return Result(RowStatus::kKeyExists, KeyText(newKey) + s.T(Msg::AlreadyExists), std::move(composed.values));
  for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
    t.Positions[k].SetKey(composed.keys[k]);
  key.region->Shift(place.point, reuse ? total - 1 : total, +1);
  key.region->Write(place.point, KeyEntry{key.region->StoredKey(newKey), static_cast<int32_t>(newRow)});
  t.Positions[0].StandAtEntry(place.point, key.region->perBlock());
  t.CurrentRow = static_cast<int32_t>(newRow);
  t.LiveRows += 1;
  PutRow(t.Layout, *held.data, newRow, composed.bytes);
  key.header.LiveRows += 1;
  if (reuse) key.header.DeletedRows -= 1;
  WriteHeader(*key.file, key.header);

  for (int k = 1; k <= t.Layout.IndexCount; ++k) {
    HeldFile& f = held.files[k];
    const int64_t n = f.header.LiveRows;
    const Value& v = t.Positions[k].Key();
    int64_t point = f.region->Search(n, v, -1).point;
    f.region->Shift(point, n, +1);
    f.region->Write(point, KeyEntry{f.region->StoredKey(v), t.CurrentRow});
    t.Positions[k].StandAtEntry(point, f.region->perBlock());
    f.header.LiveRows += 1;
    f.header.DeletedRows = key.header.DeletedRows;
    WriteHeader(*f.file, f.header);
  }
  held.Flush();
  RowResult r = Result(RowStatus::kOk, s.T(Msg::InsertDone), std::move(composed.values));
  r.bytes = std::move(composed.bytes);
  return r;
}

RowResult UpdateRow(Session& s, const std::string& tableName, std::vector<Value> values) {
  const int page = s.PageOf(tableName);
  if (page == 0) return Result(RowStatus::kNoSuchTable, "");
  TableDesc& t = s.Table(page);
  if (!t.ReorganizeFirst.empty())
    return Result(RowStatus::kReorganizeFirst, t.ReorganizeFirst, std::move(values));
  if (t.CurrentRow <= 0) return Result(RowStatus::kImpossible, s.T(Msg::ImpossibleToUpdate), std::move(values));
  HeldTable held(s, t);
  if (!held.Sound(t)) return DamagedTableResult(s);
  auto at = LocateRow(s, t, held);
  if (!at) return Result(RowStatus::kImpossible, s.T(Msg::ImpossibleToUpdate), std::move(values));
  ComposedRow composed = ComposeRow(t.Layout, std::move(values));
  if (StoredAsDeletedRow(t.Layout, composed.bytes))
    return Result(RowStatus::kDeletedMarkRefused, s.T(Msg::DeletedMarkRefused),
                  std::move(composed.values));
  // The catalogue's own row keeps its name, as it cannot be deleted either.
  if (page == s.CatalogPage && EqualText(KeyText(t.Positions[0].Key()), s.CatalogName) &&
      KeyText(composed.keys[0]) != KeyText(t.Positions[0].Key()))
    return Result(RowStatus::kImpossible, s.T(Msg::CatalogRowNotRenamable),
                  std::move(composed.values));

  // Every move is worked out before anything is written.
  struct Move {
    int64_t from, to;
    bool moves;
  };
  std::vector<Move> moves;
  for (int k = 0; k <= t.Layout.IndexCount; ++k) {
    HeldFile& f = held.files[k];
    const int64_t from = (*at)[k];
    const Value& v = composed.keys[k];
    if (CompareKeys(f.region->PlainKey(f.region->Read(from)), v) == 0) {
      moves.push_back({from, from, false});
      continue;
    }
    EntryFile::Place place = f.region->Search(f.header.LiveRows, v, from);
    if (k == 0 && f.header.KeyUnique == 1 && place.equal)
      return Result(RowStatus::kKeyExists, KeyText(v) + s.T(Msg::AlreadyExists), std::move(composed.values));
    moves.push_back({from, place.point, true});
  }
  for (int k = 0; k <= t.Layout.IndexCount; ++k) {
    HeldFile& f = held.files[k];
    const Move& m = moves[k];
    if (m.moves) MoveEntry(*f.region, m.from, m.to, KeyEntry{f.region->StoredKey(composed.keys[k]), t.CurrentRow});
    t.Positions[k].SetKey(composed.keys[k]);
    t.Positions[k].StandAtEntry(m.to, f.region->perBlock());
    if (k == 0) PutRow(t.Layout, *held.data, t.CurrentRow, composed.bytes);
  }
  held.Flush();
  RowResult r = Result(RowStatus::kOk, s.T(Msg::UpdateDone), std::move(composed.values));
  r.bytes = std::move(composed.bytes);
  return r;
}

RowResult DeleteRow(Session& s, const std::string& tableName) {
  const int page = s.PageOf(tableName);
  if (page == 0) return Result(RowStatus::kNoSuchTable, "");
  TableDesc& t = s.Table(page);
  if (!t.ReorganizeFirst.empty()) return Result(RowStatus::kReorganizeFirst, t.ReorganizeFirst);
  if (t.CurrentRow == 0) return Result(RowStatus::kImpossible, s.T(Msg::ImpossibleToDelete));
  if (t.Layout.RowLength < 2)
    return Result(RowStatus::kImpossible, s.T(Msg::ImpossibleToDeleteRowLength));
  const ColumnRecord* keyColumn = nullptr;
  for (const auto& c : t.Layout.Columns)
    if (c.Role == kRoleKey) keyColumn = &c;
  // A deleted entry keeps the two characters the marker overwrites in its key.
  if (keyColumn && keyColumn->Type == kTypeString && keyColumn->Length < 2)
    return Result(RowStatus::kImpossible, s.T(Msg::ImpossibleToDeleteKeyLength));
  HeldTable held(s, t);
  if (!held.Sound(t)) return DamagedTableResult(s);
  HeldFile& key = held.files[0];
  const int64_t live = key.header.LiveRows;
  if (live + key.header.DeletedRows == 0) return Result(RowStatus::kEmpty, s.T(Msg::TableEmpty));
  if (live == 0) return Result(RowStatus::kAllDeleted, s.T(Msg::AllRowsDeleted));
  auto at = LocateRow(s, t, held);
  if (!at) return Result(RowStatus::kImpossible, s.T(Msg::ImpossibleToDelete));
  const int32_t row = t.CurrentRow;
  const size_t keySize = keyColumn && keyColumn->Type == kTypeString ? keyColumn->Length : 6;

  key.header.DeletedRows += 1;
  key.header.LiveRows -= 1;
  WriteHeader(*key.file, key.header);
  RowResult result = Result(RowStatus::kOk, s.T(Msg::DeleteDone));
  t.LiveRows -= 1;

  const uint64_t rowAt = static_cast<uint64_t>(row - 1) * t.Layout.RowLength;
  const std::string saved = held.data->ReadString(rowAt, 2);
  const Value deletedKey(PadRight(saved, keySize));
  held.data->WriteString(rowAt, std::string(2, static_cast<char>(kDeletedMark)));

  const int64_t p = (*at)[0];
  key.region->Shift(p + 1, live, -1);
  key.region->Write(live - 1, KeyEntry{deletedKey, -row});

  // The page moves to the next row in key order, or to the first when the deleted row
  // was the last; with no live row left it shows empty values.
  const int64_t shown = p < live - 1 ? p : (live - 1 > 0 ? 0 : -1);
  if (shown >= 0) {
    t.CurrentRow = key.region->Read(shown).Row;
    t.Positions[0].StandAtEntry(shown, key.region->perBlock());
    StoredRow stored = GetRow(t.Layout, *held.data, t.CurrentRow);
    if (stored.whole) SetSlotKeys(t, stored.bytes);
    result.values = std::move(stored.values);
    result.bytes = std::move(stored.bytes);
  } else {
    t.CurrentRow = 0;
    t.Positions[0].Forget();
    result.values.assign(t.Layout.Columns.size(), Value(""));
  }

  for (int k = 1; k <= t.Layout.IndexCount; ++k) {
    HeldFile& f = held.files[k];
    const int64_t n = f.header.LiveRows;
    f.header.DeletedRows += 1;
    f.header.LiveRows -= 1;
    WriteHeader(*f.file, f.header);
    f.region->Shift((*at)[k] + 1, n, -1);
    f.region->Write(n - 1, KeyEntry{deletedKey, -row});
    auto i = t.CurrentRow != 0 ? f.region->FindRow(n - 1, t.Positions[k].Key(), t.CurrentRow, -1)
                               : std::nullopt;
    if (i) t.Positions[k].StandAtEntry(*i, f.region->perBlock());
    else t.Positions[k].Forget();
  }
  held.Flush();
  return result;
}

std::vector<DeletedRow> ListDeletedRows(Session& s, const TableDesc& t) {
  std::vector<DeletedRow> rows;
  auto key = s.OpenTableFile(KeyFileName(t.TableName), OpenMode::kRead);
  HeaderReading read = ReadCheckedHeader(*key, 0);
  const FileHeader& h = read.header;
  if (h.DeletedRows <= 0) return rows;
  EntryFile region(*key, h, t.Layout.CryptoKey, 1);
  auto data = s.OpenTableFile(DataFileName(t.TableName), OpenMode::kRead);
  CheckAgainstFiles(read, {key->Size(), data->Size()});
  if (!region.Sound() || !read.ReadableFor(t.Layout)) return rows;
  const std::string bytes = region.ReadRun(h.LiveRows, h.DeletedRows);
  const bool keyFirst = t.Layout.StartOf(t.Positions[0].Column()) == 1;
  for (size_t at = 0; at + region.entryLength() <= bytes.size(); at += region.entryLength()) {
    KeyEntry e = DecodeKeyEntry(std::string_view(bytes).substr(at, region.entryLength()));
    if (e.Row >= 0) continue;
    std::string raw = data->ReadString(static_cast<uint64_t>(-e.Row - 1) * t.Layout.RowLength,
                                       t.Layout.RowLength);
    if (raw.size() < 2) continue;
    // A deletion saves the row's first two stored bytes in the entry; the key builder
    // writes a number or date sentinel, or the key field with a first byte 255 (with the
    // key in first place that is the mark itself, which no saved pair can be).
    const std::string saved = e.Key.IsText() ? e.Key.text() : std::string();
    const bool lost =
        saved.size() < 2 || (static_cast<uint8_t>(saved[0]) == kDeletedMark &&
                             (!keyFirst || static_cast<uint8_t>(saved[1]) == kDeletedMark));
    if (!lost) raw.replace(0, 2, saved.substr(0, 2));
    std::string text = TransformBytes(raw, t.Layout.CryptoKey, 1);
    if (lost) text.replace(0, 2, "  ");
    rows.push_back(DeletedRow{-e.Row, std::move(text), lost});
  }
  return rows;
}

std::string DeletedRowLine(const DeletedRow& r) { return r.text + "     |" + std::to_string(r.row); }

std::optional<std::vector<Value>> TakeDeletedRow(Session& s, const TableDesc& t, int32_t row,
                                                 bool* lost) {
  for (const DeletedRow& d : ListDeletedRows(s, t)) {
    if (d.row != row) continue;
    if (lost) *lost = d.lost;
    return DecodeRow(t.Layout, d.text);
  }
  return std::nullopt;
}

}  // namespace kelmora
