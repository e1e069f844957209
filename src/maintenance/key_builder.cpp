#include "maintenance/key_builder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/dates.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/row_geometry.h"
#include "platform/file_system.h"
#include "storage/change_lists.h"
#include "storage/data_rewrite.h"
#include "storage/entry_file.h"
#include "storage/external_sort.h"
#include "storage/key_order.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/row_scanner.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {

using platform::File;
using platform::OpenMode;

constexpr size_t kChunkBytes = 4 << 20;         // reads and writes of whole regions

// An external sort of the entries of one file in key order (live entries by key, then the
// entries of deleted rows), equal keys keeping the order of their rows.
std::unique_ptr<ExternalSort> EntrySort(Session& s, int32_t entryLength, const SortForm& form) {
  ExternalSort::Options o;
  o.recordLength = static_cast<size_t>(entryLength);
  o.formLength = form.length();
  o.memoryBytes = s.SortMemoryBytes;
  o.stable = true;
  return std::make_unique<ExternalSort>(
      s.fs(), o, [form](std::string_view entry, char* out) { form.Of(entry, out); });
}

// Writes the sorted entries to out from offset to; progress counts on from done out of
// total (none when total is 0).
void WriteSorted(Session& s, ExternalSort& sort, File& out, uint64_t to, int64_t done,
                 int64_t total) {
  SequentialWriter w(out, to);
  std::string_view entry, form;
  while (sort.Next(entry, form)) {
    w.Add(entry);
    if (++done % 65536 == 0 && total > 0) s.dialogs().Progress(done, total);
  }
  w.Flush();
}

// Sorts entries 1..n of the key file, which stand from entryStart on, in place.
void SortKeyFile(Session& s, File& key, int64_t n, int32_t entryLength, int32_t entryStart,
                 const SortForm& form) {
  std::unique_ptr<ExternalSort> sort = EntrySort(s, entryLength, form);
  EntryCursor entries(key, entryStart, entryLength, 0, n, kChunkBytes);
  std::string_view entry;
  for (int64_t i = 1; entries.Next(entry); ++i) {
    sort->Add(entry);
    if (i % 65536 == 0) s.dialogs().Progress(i, 2 * n);
  }
  sort->Finish();  // every entry is read: the file can be written over
  WriteSorted(s, *sort, key, static_cast<uint64_t>(entryStart), n, 2 * n);
}

// A line scanner over a text file: lines end with CR LF, LF or CR.
class LineReader {
 public:
  explicit LineReader(File& file) : file_(file), size_(file.Size()) {}
  // The next line without its terminator; false at the end of the file.
  bool Next(std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
      if (pos_ >= buffer_.size()) {
        if (offset_ >= size_) return any;
        buffer_ = file_.ReadString(offset_, kChunkBytes);
        offset_ += buffer_.size();
        pos_ = 0;
        if (buffer_.empty()) return any;
      }
      if (pendingLf_) {
        pendingLf_ = false;
        if (buffer_[pos_] == '\n') {
          ++pos_;
          continue;
        }
      }
      size_t end = buffer_.find_first_of("\r\n", pos_);
      if (end == std::string::npos) {
        line.append(buffer_, pos_, std::string::npos);
        pos_ = buffer_.size();
        any = true;
        continue;
      }
      line.append(buffer_, pos_, end - pos_);
      pos_ = end + 1;
      if (buffer_[end] == '\r') pendingLf_ = true;
      return true;
    }
  }

 private:
  File& file_;
  uint64_t size_;
  uint64_t offset_ = 0;
  std::string buffer_;
  size_t pos_ = 0;
  bool pendingLf_ = false;
};

std::string Num(int64_t v) { return std::to_string(v); }

// Checks an external data file against the row length of its definition, offering to
// normalize a SkipLine file of variable-length lines. kStopped to stop; size follows a
// normalization.
Outcome CheckLayout(Session& s, const FileHeader& layout, TableLockSet& locks, int32_t recordLength,
                    uint64_t& size) {
  const std::string title = s.ProgramTitle();
  const uint64_t rl = static_cast<uint64_t>(recordLength);
  if (layout.SkipLineFlag == 0) {
    if (size % rl == 0) return Outcome::kDone;
    s.dialogs().Message(s.T(Msg::RecordLengthAborted), title);
    return Outcome::kStopped;
  }
  int64_t len, max, lineCount = 1;
  {
    LineReader lines(*locks.File(kDataFileNumber));
    std::string line;
    lines.Next(line);
    len = max = static_cast<int64_t>(line.size());
    if (recordLength == len + 2 && size % rl == 0) return Outcome::kDone;
    if (size % static_cast<uint64_t>(len + 2) != 0)
      while (lines.Next(line)) {
        ++lineCount;
        max = std::max<int64_t>(max, static_cast<int64_t>(line.size()));
      }
  }
  if (size % static_cast<uint64_t>(len + 2) == 0) {  // fixed lines of another length
    s.dialogs().Message(Num(recordLength) + s.T(Msg::RecordLengthError) + "\r" + Num(len + 2) +
                            s.T(Msg::RightLength) + "\r" +
                            Num(static_cast<int64_t>(size) / (len + 2)) + s.T(Msg::NRecords) +
                            "\r" + s.T(Msg::ProcessAborted),
                        title);
    return Outcome::kStopped;
  }
  Answer normalize = s.dialogs().Question(
      Num(recordLength) + s.T(Msg::RecordLengthError) + "\r" + s.T(Msg::VariableLengthFile) +
          "\r" + Num(max + 2) + s.T(Msg::MaxLength) + "\r" + Num(lineCount) + s.T(Msg::NRecords) +
          "\r" + s.T(Msg::NormalizeQuestion) + Utf8ToCp1252(locks.Path(kDataFileNumber)) + "?",
      title, Buttons::YesNo, QuestionKind::Choice);
  if (normalize != Answer::Yes) return Outcome::kStopped;
  // Lines are padded to the definition's length when the user agrees; lines longer than
  // it cannot become rows of the definition, so the build stops after normalizing.
  bool stopAfter = recordLength < max + 2;
  if (recordLength > max + 2) {
    if (s.dialogs().Question(s.T(Msg::UseDefinitionLength), title, Buttons::YesNo,
                             QuestionKind::Choice) == Answer::Yes)
      max = recordLength - 2;
    else
      stopAfter = true;
  }
  NormalizeRecords(s, locks, static_cast<int32_t>(max));
  size = locks.File(kDataFileNumber)->Size();
  return stopAfter ? Outcome::kStopped : Outcome::kDone;
}

}  // namespace

void DetectDecimalSeparator(FileHeader& layout, File& data, int64_t rowCount, int32_t recordLength) {
  std::vector<std::pair<int32_t, int32_t>> fields;  // 0-based start, length
  const RowGeometry geometry(layout.Columns);
  for (size_t c = 0; c < layout.Columns.size(); ++c)
    if (layout.Columns[c].Type == kTypeNum)
      fields.emplace_back(geometry.Start(c) - 1, geometry.Length(c));
  if (fields.empty()) return;
  RowScanner rows(data, recordLength, rowCount);
  for (int64_t r = 1; r <= rowCount; ++r) {
    bool point = false, comma = false;
    for (auto [b, n] : fields) {
      std::string_view f = rows.Bytes(r, b, n);
      point = point || f.find('.') != std::string_view::npos;
      comma = comma || f.find(',') != std::string_view::npos;
    }
    if (point || comma) {
      layout.DecimalSeparator = point ? '.' : ',';
      return;
    }
  }
}

void NormalizeRecords(Session& s, TableLockSet& locks, int32_t lineLength) {
  ReplaceDataFile(s, locks, [&](File& file) {
    LineReader lines(*locks.File(kDataFileNumber));
    SequentialWriter w(file, 0);
    std::string line;
    while (lines.Next(line)) {
      w.Add(PadRight(line, static_cast<size_t>(lineLength)));
      w.Add("\r\n");
    }
    w.Flush();
    return true;
  });
}

namespace {

// Writes the entries of rowCount rows of data after the header already in key, then the
// header again with the row counts, and sorts the entries when they are out of order.
void WriteKeyEntries(Session& s, FileHeader& layout, File& data, File& key, int64_t rowCount,
                     int32_t entryLength, const KeyBuildOptions& o, int32_t cryptoKey) {
  const int32_t entryStart = layout.HeaderLength;
  const int32_t columnStart = o.columnStart, columnLength = o.columnLength;
  const uint8_t columnType = o.columnType;

  ColumnRecord column;
  column.Type = columnType;
  column.Length = columnLength;
  const SortForm form = SortForm::Entries(columnType, columnLength, cryptoKey, columnStart);

  RowScanner rows(data, o.rowLength, rowCount);
  SequentialWriter writer(key, static_cast<uint64_t>(entryStart));
  // Entries that fit one sort run are kept in memory and written once, sorted.
  std::unique_ptr<ExternalSort> held = EntrySort(s, entryLength, form);
  const bool inMemory = rowCount <= static_cast<int64_t>(held->runRecords());
  if (inMemory) held->Reserve(static_cast<size_t>(rowCount));
  else held.reset();
  int64_t deleted = 0, written = 0;
  bool unsorted = false;
  std::string previous(form.length(), '\0'), current(form.length(), '\0');
  for (int64_t i = 1; i <= rowCount; ++i) {
    const bool isDeleted = IsDeletedRow(rows.Bytes(i, 0, 2));
    if (isDeleted) {
      ++deleted;
      if (o.keyNumber != 0) continue;
    }
    std::string field(rows.Bytes(i, columnStart - 1, columnLength));
    field.resize(static_cast<size_t>(columnLength), ' ');
    KeyEntry e;
    e.Row = static_cast<int32_t>(isDeleted ? -i : i);
    if (isDeleted) {
      if (columnType == kTypeNum) e.Key = Value(1e308);
      else if (columnType == kTypeDate) e.Key = Value::Date(kSerialSentinelDate);
      else {
        if (!field.empty()) field[0] = static_cast<char>(kDeletedMark);
        e.Key = Value(field);
      }
    } else if (columnType == kTypeString) {
      e.Key = Value(field);  // kept as stored, enciphered or not
    } else {
      e.Key = KeyFromField(column, TransformBytes(field, cryptoKey, columnStart));
    }
    const std::string bytes = EncodeKeyEntry(e, entryLength);
    form.Of(bytes, current.data());
    if (written > 0 && CompareSortForms(current, previous) < 0) unsorted = true;
    previous.swap(current);
    if (inMemory) held->Add(bytes, previous.data());
    else writer.Add(bytes);
    ++written;
    if (i % 65536 == 0) s.dialogs().Progress(i, rowCount);
  }
  if (rowCount > 0) s.dialogs().Progress(rowCount, rowCount);  // the rows are read
  layout.DeletedRows = static_cast<int32_t>(deleted);
  layout.LiveRows = static_cast<int32_t>(rowCount - deleted);
  if (inMemory) {
    WriteSorted(s, *held, key, static_cast<uint64_t>(entryStart), 0, 0);
    WriteHeader(key, layout);
  } else {
    writer.Flush();
    WriteHeader(key, layout);
    if (unsorted) SortKeyFile(s, key, written, entryLength, entryStart, form);
  }
  s.dialogs().Progress(0, 0);
}

}  // namespace

std::vector<std::pair<ColumnRecord, int32_t>> KeyBuildOrder(const std::vector<ColumnRecord>& columns) {
  std::vector<std::pair<ColumnRecord, int32_t>> builds;
  const RowGeometry geometry(columns);
  for (size_t c : geometry.KeyAndIndexColumns()) builds.emplace_back(columns[c], geometry.Start(c));
  return builds;
}

Outcome BuildKeyFile(Session& s, FileHeader& layout, TableLockSet& locks,
                     const KeyBuildOptions& o) {
  const int32_t recordLength = o.rowLength;
  if (recordLength <= 0) throw RuntimeError(err::kBadFileNameOrNumber, "row length " + Num(recordLength));
  if (locks.File(kDataFileNumber) == nullptr)
    locks.Hold(kDataFileNumber, s.fs().Open(locks.Path(kDataFileNumber), OpenMode::kCreateReadWrite));
  uint64_t size = locks.File(kDataFileNumber)->Size();

  const TableLayout* opened = o.opened;
  const bool check = opened != nullptr && size > 0;
  if (check && opened->CryptoKey == 0 &&
      CheckLayout(s, layout, locks, recordLength, size) != Outcome::kDone) {
    s.dialogs().Status("");
    return Outcome::kStopped;
  }
  File& data = *locks.File(kDataFileNumber);
  const int64_t rowCount = static_cast<int64_t>(size / static_cast<uint64_t>(recordLength));
  if (check && opened->CryptoKey == 0 && !o.skipSeparator && o.keyNumber == 0 && rowCount > 0)
    DetectDecimalSeparator(layout, data, rowCount, recordLength);

  // The new file is built beside the old one, which stays whole until the new one
  // takes its place.
  FileRewrite rewrite(s.fs(), locks.Path(o.keyNumber));
  layout.EntriesPerBlock = o.entriesPerBlock;
  layout.RowLength = recordLength;
  layout.BlockBytes = KeyEntryLength(o.columnLength, o.columnType, o.entriesPerBlock);
  WriteHeader(rewrite.file(), layout);
  WriteKeyEntries(s, layout, data, rewrite.file(), rowCount,
                  KeyEntryLength(o.columnLength, o.columnType, 1), o,
                  opened == nullptr ? 0 : opened->CryptoKey);
  locks.Hold(o.keyNumber, rewrite.Commit(locks.File(o.keyNumber)));
  return Outcome::kDone;
}

Outcome BuildKeyFile(Session& s, FileHeader& layout, const std::string& folder,
                     const std::string& tableName, const KeyBuildOptions& o) {
  if (o.rowLength <= 0)
    throw RuntimeError(err::kBadFileNameOrNumber, "row length " + Num(o.rowLength));
  // A change cut short is taken back before a data file is made: a new file would be
  // taken for one the change added.
  RecoverInterruptedChange(s, folder, tableName);
  TableLockSet locks(s, folder, tableName, true);
  return BuildKeyFile(s, layout, locks, o);
}

Outcome BuildAllKeyFiles(Session& s, TableLockSet& locks, FileHeader& layout,
                         const TableKeyBuild& o) {
  if (layout.EntriesPerBlock <= 0) layout.EntriesPerBlock = KeysPerBlock(layout.Columns);
  const auto builds = KeyBuildOrder(layout.Columns);
  if (o.removeUnusedIndexes) {
    for (int k = 1; k <= kMaxIndexes; ++k) {
      const bool used = std::any_of(builds.begin(), builds.end(),
                                    [k](const auto& b) { return b.first.Role == k; });
      if (!used && locks.File(k) != nullptr) {
        s.fs().RemoveHeld(*locks.File(k));
        locks.Hold(k, nullptr);
      }
    }
  }
  KeyBuildOptions one;
  one.rowLength = layout.RowLength;
  one.entriesPerBlock = layout.EntriesPerBlock;
  one.skipSeparator = o.skipSeparator;
  one.opened = o.opened;
  for (const auto& [c, at] : builds) {
    if (o.only && !o.only(c.Role)) continue;
    one.keyNumber = c.Role;
    one.columnType = c.Type;
    one.columnLength = c.Length;
    one.columnStart = at;
    if (BuildKeyFile(s, layout, locks, one) != Outcome::kDone) return Outcome::kStopped;
  }
  return Outcome::kDone;
}

}  // namespace kelmora
