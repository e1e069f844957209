#include "storage/bulk_write.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/errors.h"
#include "common/text.h"
#include "definitions/row_geometry.h"
#include "platform/file_system.h"
#include "storage/change_lists.h"
#include "storage/entry_file.h"
#include "storage/external_sort.h"
#include "storage/header_check.h"
#include "storage/key_order.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"
#include "storage/undo_file.h"

namespace kelmora {

using platform::File;

// The entries of one key or index file for the rows of a batch: each row's entry, its row
// number standing for the row's place in the batch (1-based) until the write gives it
// its own, sorted in the file's key order (stable: equal keys keep the batch's order).
struct RowBatch::Entries {
  ColumnRecord column;
  int32_t start = 1;  // the column's 1-based start in the row
  int32_t entryLength = 0;
  SortForm form;
  std::unique_ptr<ExternalSort> sort;

  Entries(Session& s, const ColumnRecord& c, int32_t at, int32_t cryptoKey, size_t memory)
      : column(c),
        start(at),
        entryLength(KeyEntryLength(c.Length, c.Type, 1)),
        form(SortForm::Entries(c.Type, c.Length, cryptoKey, at)) {
    sort = NewSort(s, memory);
  }
  std::unique_ptr<ExternalSort> NewSort(Session& s, size_t memory) const {
    ExternalSort::Options o;
    o.recordLength = static_cast<size_t>(entryLength);
    o.formLength = form.length();
    o.memoryBytes = memory;
    o.stable = true;
    const SortForm f = form;
    return std::make_unique<ExternalSort>(
        s.fs(), o, [f](std::string_view entry, char* out) { f.Of(entry, out); });
  }
};

namespace {

// Sets the row number of an entry's bytes (its last four bytes, little-endian).
void SetEntryRow(char* entry, size_t length, int32_t row) {
  const uint32_t v = static_cast<uint32_t>(row);
  for (size_t i = 0; i < 4; ++i) entry[length - 4 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Copies the bytes of from, from offset on to its end, to out.
void CopyTail(File& from, uint64_t offset, SequentialWriter& out) {
  constexpr size_t kPiece = 4 << 20;
  for (uint64_t at = offset;;) {
    const std::string bytes = from.ReadString(at, kPiece);
    if (bytes.empty()) break;
    out.Add(bytes);
    at += bytes.size();
  }
}

}  // namespace

RowBatch::RowBatch(Session& s, const TableLayout& layout)
    : s_(s),
      layout_(layout),
      cipher_(std::make_unique<RowCipher>(layout.CryptoKey, layout.RowLength)) {
  const RowGeometry geometry = layout.Geometry();
  std::vector<size_t> columns(static_cast<size_t>(layout.IndexCount) + 1, SIZE_MAX);
  for (size_t c : geometry.KeyAndIndexColumns()) {
    const int role = layout.Columns[c].Role;
    if (role >= 0 && role <= layout.IndexCount) columns[static_cast<size_t>(role)] = c;
  }
  // The memory of a sort is shared by the rows and every file's entries.
  const size_t memory = std::max<size_t>(1 << 16, s.SortMemoryBytes / (columns.size() + 1));
  for (size_t c : columns) {
    if (c == SIZE_MAX)
      throw RuntimeError(err::kBadFileNameOrNumber, "no column for a key or index");
    files_.push_back(std::make_unique<Entries>(s, layout.Columns[c], geometry.Start(c),
                                               layout.CryptoKey, memory));
  }
  ExternalSort::Options o;
  o.recordLength = static_cast<size_t>(std::max(0, layout.RowLength));
  o.formLength = 0;  // every row level: they come back in the batch's order
  o.memoryBytes = memory;
  o.stable = true;
  if (cipher_->active()) o.cipher = cipher_.get();
  rows_ = std::make_unique<ExternalSort>(s.fs(), o, [](std::string_view, char*) {});
}

RowBatch::~RowBatch() = default;

bool RowBatch::Add(std::string_view plain) {
  if (StoredAsDeletedRow(layout_, plain)) return false;
  if (count_ >= static_cast<uint64_t>(INT32_MAX) - 1)
    throw RuntimeError(err::kOverflow, "too many rows in one batch");
  const int32_t place = static_cast<int32_t>(++count_);
  rows_->Add(plain);
  for (const auto& f : files_) {
    const size_t from = static_cast<size_t>(f->start - 1);
    std::string field(
        from < plain.size() ? plain.substr(from, static_cast<size_t>(f->column.Length)) : "");
    field.resize(static_cast<size_t>(std::max(0, f->column.Length)), ' ');
    KeyEntry e;
    e.Row = place;
    if (f->column.Type == kTypeString)
      e.Key = Value(TransformBytes(field, layout_.CryptoKey, f->start));
    else e.Key = KeyFromField(f->column, field);
    f->sort->Add(EncodeKeyEntry(e, f->entryLength));
  }
  return true;
}

void RowBatch::Finish() {
  if (finished_) return;
  finished_ = true;
  rows_->Finish();
  for (const auto& f : files_) f->sort->Finish();
}

// The write of one batch into one table, step by step (see WriteRows).
class BulkWriter {
 public:
  BulkWriter(Session& s, TableDesc& t, RowBatch& batch, BatchRule rule)
      : s_(s), t_(t), batch_(batch), rule_(rule) {}

  BatchResult Run();

 private:
  struct Held {
    HeaderReading read;
    std::unique_ptr<EntryFile> region;
  };
  bool Sound();
  bool CheckKeys(BatchResult& result);
  bool PlaceRows();
  void MergeFile(size_t k, File& out);
  void GatherRows(BatchRedo& redo);
  void PutBack(size_t k, std::unique_ptr<File>& committed);

  Session& s_;
  TableDesc& t_;
  RowBatch& batch_;
  BatchRule rule_;
  std::unique_ptr<TableLockSet> locks_;
  std::vector<Held> held_;
  int64_t dataRows_ = 0;
  // By batch row: 0 left out, -1 new and not yet placed, else its row number.
  std::vector<int32_t> target_;
  std::vector<bool> replaced_;  // by row number: a row the batch replaces
  // The key file's new entries, when a check of the keys sorted them again.
  std::unique_ptr<ExternalSort> keyEntries_;
  int64_t added_ = 0, replacedCount_ = 0, reused_ = 0;
};

bool BulkWriter::Sound() {
  const uint64_t dataSize = locks_->File(kDataFileNumber)->Size();
  const size_t n = batch_.files_.size();
  for (size_t k = 0; k < n; ++k) {
    File* f = locks_->File(static_cast<int>(k));
    if (f == nullptr) return false;
    Held h;
    h.read = ReadCheckedHeader(*f, static_cast<int>(k));
    h.region = std::make_unique<EntryFile>(*f, h.read.header, t_.Layout.CryptoKey,
                                           batch_.files_[k]->start);
    if (!h.region->Sound()) return false;
    HeaderReading checked = h.read;
    CheckAgainstFiles(checked, {f->Size(), dataSize, k == 0 ? nullptr : &held_[0].read.header});
    if (!checked.TrustedFor(t_.Layout)) return false;
    if (h.region->entryLength() != batch_.files_[k]->entryLength) return false;
    held_.push_back(std::move(h));
  }
  dataRows_ = t_.Layout.RowLength > 0
                  ? static_cast<int64_t>(dataSize / static_cast<uint64_t>(t_.Layout.RowLength))
                  : 0;
  return true;
}

// A Unique key: the batch's keys in key order against the key file's live entries, in
// one pass over both. Refuses the batch (false, result says why) or settles, by the rule,
// which rows are left out and which take an existing row's place.
bool BulkWriter::CheckKeys(BatchResult& result) {
  RowBatch::Entries& key = *batch_.files_[0];
  EntryFile& region = *held_[0].region;
  keyEntries_ = key.NewSort(s_, std::max<size_t>(1 << 16, s_.SortMemoryBytes / 2));
  const int64_t live = held_[0].read.header.LiveRows;
  EntryCursor existing = region.Cursor(0, live);
  std::string_view old;
  std::string oldForm(key.form.length(), '\0'), previous;
  bool more = existing.Next(old);
  if (more) key.form.Of(old, oldForm.data());
  std::string_view entry, form;
  while (key.sort->Next(entry, form)) {
    const int64_t place = DecodeEntryRow(entry) - 1;
    const auto refuse = [&](bool repeated) {
      result.status = RowStatus::kKeyExists;
      result.row = static_cast<uint64_t>(place);
      result.repeated = repeated;
      result.key = Trim(region.PlainKey(DecodeKeyEntry(entry)).ToText());
      return false;
    };
    if (!previous.empty() && CompareSortForms(form, previous) == 0) {
      if (rule_ == BatchRule::kInsert) return refuse(true);
      target_[static_cast<size_t>(place)] = 0;
      continue;
    }
    previous.assign(form);
    while (more && CompareSortForms(oldForm, form) < 0) {
      more = existing.Next(old);
      if (more) key.form.Of(old, oldForm.data());
    }
    if (more && CompareSortForms(oldForm, form) == 0) {
      if (rule_ == BatchRule::kInsert) return refuse(false);
      const int32_t row = DecodeEntryRow(old);
      if (row < 1 || row > dataRows_) throw RuntimeError(err::kBadFileNameOrNumber, "entry row");
      target_[static_cast<size_t>(place)] = row;
      replaced_[static_cast<size_t>(row)] = true;
      ++replacedCount_;
    }
    keyEntries_->Add(entry, form.data());
  }
  keyEntries_->Finish();
  return true;
}

// Gives every new row its row number, in the batch's order: the places of deleted rows
// first, the oldest deletion (the key file's last entry) first, then after the last row.
bool BulkWriter::PlaceRows() {
  const FileHeader& h = held_[0].read.header;
  const int64_t total = static_cast<int64_t>(h.LiveRows) + h.DeletedRows;
  int64_t fresh = 0;
  for (int32_t v : target_) fresh += v == -1 ? 1 : 0;
  std::vector<int32_t> reuse;
  for (int64_t i = total - 1; i >= h.LiveRows && static_cast<int64_t>(reuse.size()) < fresh; --i) {
    const KeyEntry e = held_[0].region->Read(i);
    if (e.Row >= 0) break;
    // The place to reuse must be a row of the data file, never one far beyond it.
    if (-static_cast<int64_t>(e.Row) > dataRows_) return false;
    reuse.push_back(-e.Row);
  }
  if (dataRows_ + fresh - static_cast<int64_t>(reuse.size()) >= INT32_MAX)
    throw RuntimeError(err::kOverflow, "too many rows");
  reused_ = static_cast<int64_t>(reuse.size());
  size_t next = 0;
  int64_t after = dataRows_;
  for (int32_t& v : target_) {
    if (v != -1) continue;
    v = next < reuse.size() ? reuse[next++] : static_cast<int32_t>(++after);
    ++added_;
  }
  return true;
}

// Writes file k anew into out: its header with the new counts, its live entries merged
// with the batch's (the entries of replaced rows left out), then what stood behind them.
void BulkWriter::MergeFile(size_t k, File& out) {
  RowBatch::Entries& mine = *batch_.files_[k];
  EntryFile& region = *held_[k].region;
  const FileHeader& keyHeader = held_[0].read.header;
  FileHeader h = held_[k].read.header;
  const int64_t live = h.LiveRows;
  const int32_t length = region.entryLength();
  h.LiveRows = static_cast<int32_t>(keyHeader.LiveRows + added_);
  h.DeletedRows = static_cast<int32_t>(keyHeader.DeletedRows - reused_);
  WriteHeader(out, h);
  SequentialWriter w(out, static_cast<uint64_t>(h.HeaderLength));

  ExternalSort& fresh = k == 0 && keyEntries_ ? *keyEntries_ : *mine.sort;
  EntryCursor existing = region.Cursor(0, live);
  std::string_view old, entry, form;
  std::string oldForm(mine.form.length(), '\0'), patched;
  const auto nextOld = [&] {
    while (existing.Next(old)) {
      const int32_t row = DecodeEntryRow(old);
      if (row >= 1 && row < static_cast<int64_t>(replaced_.size()) &&
          replaced_[static_cast<size_t>(row)])
        continue;
      mine.form.Of(old, oldForm.data());
      return true;
    }
    return false;
  };
  const auto nextNew = [&] {
    while (fresh.Next(entry, form)) {
      const int32_t row = target_[static_cast<size_t>(DecodeEntryRow(entry) - 1)];
      if (row == 0) continue;
      patched.assign(entry);
      SetEntryRow(patched.data(), patched.size(), row);
      return true;
    }
    return false;
  };
  bool haveOld = nextOld(), haveNew = nextNew();
  const bool oldFirstOnEqual = rule_ == BatchRule::kInsert;
  int64_t written = 0;
  const int64_t all = h.LiveRows;
  while (haveOld || haveNew) {
    bool takeOld = haveOld;
    if (haveOld && haveNew) {
      const int c = CompareSortForms(oldForm, form);
      takeOld = c < 0 || (c == 0 && oldFirstOnEqual);
    }
    if (takeOld) {
      w.Add(old);
      haveOld = nextOld();
    } else {
      w.Add(patched);
      haveNew = nextNew();
    }
    if (++written % 65536 == 0) s_.dialogs().Progress(written, all);
  }
  // The key file keeps the entries of the deleted rows whose places were not reused; the
  // bytes behind the entries (an index file's entries of deleted rows) stay as they were.
  const uint64_t headerLength = static_cast<uint64_t>(h.HeaderLength);
  if (k == 0) {
    const int64_t kept = keyHeader.DeletedRows - reused_;
    EntryCursor deleted = region.Cursor(keyHeader.LiveRows, keyHeader.LiveRows + kept);
    while (deleted.Next(old)) w.Add(old);
    CopyTail(region.file(), headerLength + static_cast<uint64_t>(h.LiveRows + kept) * length, w);
  } else {
    CopyTail(region.file(), headerLength + static_cast<uint64_t>(h.LiveRows) * length, w);
  }
  w.Flush();
}

// The batch's rows as they are stored, each with its row number, in the batch's order.
void BulkWriter::GatherRows(BatchRedo& redo) {
  const RowCipher cipher(t_.Layout.CryptoKey, t_.Layout.RowLength);
  std::string_view row, form;
  std::string stored;
  for (size_t place = 0; batch_.rows_->Next(row, form); ++place) {
    const int32_t at = target_[place];
    if (at == 0) continue;
    stored.assign(row);
    if (cipher.active()) cipher.Apply(stored.data(), stored.size());
    redo.AddRow(at, stored);
  }
}

// Puts the previous content of file k back after its new file was renamed into place.
void BulkWriter::PutBack(size_t k, std::unique_ptr<File>& committed) {
  const int n = static_cast<int>(k);
  FileRewrite back(s_.fs(), locks_->Path(n));
  CopyBytes(*locks_->File(n), back.file());
  locks_->Hold(n, back.Commit(committed.get()));
  committed.reset();
}

BatchResult BulkWriter::Run() {
  BatchResult result;
  batch_.Finish();
  // A whole-file change of the table that a crash interrupted is taken back first.
  RecoverInterruptedChange(s_, s_.DataFolder, t_.TableName);
  locks_ = std::make_unique<TableLockSet>(s_, s_.DataFolder, t_.TableName);
  if (locks_->File(kDataFileNumber) == nullptr || !Sound()) {
    result.status = RowStatus::kDamaged;
    return result;
  }
  target_.assign(static_cast<size_t>(batch_.count()), -1);
  if (t_.Layout.UniqueKey) {
    replaced_.assign(static_cast<size_t>(dataRows_) + 1, false);
    if (!CheckKeys(result)) return result;
  }
  if (!PlaceRows()) {
    result.status = RowStatus::kDamaged;
    return result;
  }

  // Every new key and index file is written and flushed before anything changes.
  const size_t n = batch_.files_.size();
  std::vector<std::unique_ptr<FileRewrite>> rewrites;
  for (size_t k = 0; k < n; ++k) {
    rewrites.push_back(std::make_unique<FileRewrite>(s_.fs(), locks_->Path(static_cast<int>(k))));
    MergeFile(k, rewrites.back()->file());
    rewrites.back()->file().Sync();
  }
  s_.dialogs().Progress(0, 0);

  // The rows, gathered with the new files in a list that finishes the change after a
  // crash; then the rows are written and the new files take their places. An error takes
  // every file back, the list first, so that nothing finishes what is taken back.
  BatchRedo redo(s_.fs(), *locks_, t_.Layout.RowLength);
  GatherRows(redo);
  std::vector<std::pair<int, std::string>> newFiles;
  for (size_t k = 0; k < n; ++k)
    newFiles.emplace_back(static_cast<int>(k), rewrites[k]->file().path());
  UndoFile data(std::make_unique<platform::LentFile>(*locks_->File(kDataFileNumber)));
  std::vector<std::unique_ptr<File>> committed(n);
  bool listed = false;
  try {
    redo.Commit(newFiles);
    listed = true;
    redo.WriteRows(data);
    data.Sync();
    for (size_t k = 0; k < n; ++k)
      committed[k] = rewrites[k]->Commit(locks_->File(static_cast<int>(k)));
  } catch (...) {
    bool ended = true;
    if (listed) {
      try {
        redo.End();
      } catch (...) {
        ended = false;  // the list stays: the next start-up finishes the change
      }
    }
    // A second error on the way back leaves the table for a reorganization to mend; the
    // first error is the one reported.
    for (size_t k = 0; ended && k < n; ++k) {
      if (!committed[k]) continue;
      try {
        PutBack(k, committed[k]);
      } catch (...) {
      }
    }
    if (ended) {
      try {
        data.Undo();
      } catch (...) {
      }
    } else {
      for (auto& r : rewrites) {
        try {
          r->Keep();  // named by the list that stays
        } catch (...) {
        }
      }
    }
    throw;
  }
  for (size_t k = 0; k < n; ++k) locks_->Hold(static_cast<int>(k), std::move(committed[k]));
  redo.End();

  t_.LiveRows = static_cast<int32_t>(held_[0].read.header.LiveRows + added_);
  t_.CurrentRow = 0;
  for (ReadingPosition& p : t_.Positions) p.Forget();
  result.added = added_;
  result.replaced = replacedCount_;
  return result;
}

BatchResult WriteRows(Session& s, const std::string& tableName, RowBatch& batch, BatchRule rule) {
  BatchResult result;
  const int page = s.PageOf(tableName);
  if (page == 0) {
    result.status = RowStatus::kNoSuchTable;
    return result;
  }
  TableDesc& t = s.Table(page);
  if (!t.ReorganizeFirst.empty()) {
    result.status = RowStatus::kReorganizeFirst;
    return result;
  }
  BulkWriter writer(s, t, batch, rule);
  return writer.Run();
}

}  // namespace kelmora
