#include "maintenance/key_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "common/dates.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/change_lists.h"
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

// How entries of one file are ordered: live entries by key (texts deciphered and
// compared without regard to letter case, numbers and dates by value), then the
// entries of deleted rows, which carry negative row numbers.
struct SortKey {
  bool deleted = false;
  double number = 0;
  std::string text;  // deciphered and folded
};

int Compare(const SortKey& a, const SortKey& b, bool textKey) {
  if (a.deleted != b.deleted) return a.deleted ? 1 : -1;
  if (a.deleted) return 0;
  if (textKey) return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
  return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

class EntryOrder {
 public:
  EntryOrder(int32_t cryptoKey, uint8_t type, int32_t columnStart)
      : cryptoKey_(cryptoKey), text_(type == kTypeString), start_(columnStart) {}

  SortKey KeyOf(std::string_view entryBytes) const {
    KeyEntry e = DecodeKeyEntry(entryBytes);
    SortKey k;
    k.deleted = e.Row < 0;
    if (k.deleted) return k;
    if (text_)
      k.text = UpperCase(
          TransformBytes(e.Key.IsText() ? e.Key.text() : std::string(), cryptoKey_, start_));
    else k.number = e.Key.IsNumber() ? e.Key.number() : (e.Key.IsDate() ? e.Key.serial() : 0);
    return k;
  }
  int Compare(const SortKey& a, const SortKey& b) const { return kelmora::Compare(a, b, text_); }
  bool text() const { return text_; }

  // The comparable form of a text entry's key (deciphered and folded) into out, which
  // has room for the entry's characters.
  void FoldKey(std::string_view entryBytes, char* out) const {
    const size_t n = entryBytes.size() >= 8 ? entryBytes.size() - 8 : 0;
    const std::string plain = TransformBytes(entryBytes.substr(4, n), cryptoKey_, start_);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(FoldByte(static_cast<unsigned char>(plain[i])));
  }

 private:
  int32_t cryptoKey_;
  bool text_;
  int32_t start_;
};

std::string UniqueTempPath(Session& s, int n) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[64];
  std::snprintf(buf, sizeof buf, "kelmora-sort-%016llx-%d.tmp",
                static_cast<unsigned long long>(rng()), n);
  return s.fs().TempFolder() + buf;
}

// Sorts count entries read from in at offset at and writes them in order to out at offset
// to. The entries stay in one buffer; beside them stand their comparable keys (folded
// texts of one length, or numbers), and an array of places is sorted, equal keys keeping
// their order.
void SortEntries(std::string raw, int64_t count, int32_t entryLength, const EntryOrder& order, File& out,
                 uint64_t to) {
  const size_t length = static_cast<size_t>(entryLength);
  const size_t n = static_cast<size_t>(count);
  raw.resize(n * length, '\0');
  const bool text = order.text();
  const size_t keyLength = text && length >= 8 ? length - 8 : 0;
  std::string folded(text ? n * keyLength : 0, '\0');
  std::vector<double> numbers(text ? 0 : n);
  std::vector<uint8_t> deleted(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view entry = std::string_view(raw).substr(i * length, length);
    deleted[i] = DecodeEntryRow(entry) < 0;
    if (deleted[i]) continue;
    if (text) {
      order.FoldKey(entry, folded.data() + i * keyLength);
    } else {
      const KeyEntry e = DecodeKeyEntry(entry);
      numbers[i] = e.Key.IsNumber() ? e.Key.number() : (e.Key.IsDate() ? e.Key.serial() : 0);
    }
  }
  std::vector<uint32_t> places(n);
  for (size_t i = 0; i < n; ++i) places[i] = static_cast<uint32_t>(i);
  std::sort(places.begin(), places.end(), [&](uint32_t a, uint32_t b) {
    if (deleted[a] != deleted[b]) return deleted[b] != 0;
    if (!deleted[a]) {
      if (text) {
        const int c = std::memcmp(folded.data() + a * keyLength, folded.data() + b * keyLength, keyLength);
        if (c != 0) return c < 0;
      } else if (numbers[a] != numbers[b]) {
        return numbers[a] < numbers[b];
      }
    }
    return a < b;
  });
  SequentialWriter w(out, to);
  for (uint32_t p : places) w.Add(std::string_view(raw).substr(p * length, length));
  w.Flush();
}

void SortRun(File& in, uint64_t at, int64_t count, int32_t entryLength, const EntryOrder& order,
             File& out, uint64_t to) {
  const size_t length = static_cast<size_t>(entryLength);
  const size_t n = static_cast<size_t>(count);
  std::string raw;
  raw.reserve(n * length);
  for (size_t done = 0; done < n;) {
    const size_t take = std::min(n - done, std::max<size_t>(1, kChunkBytes / length));
    raw += in.ReadString(at + done * length, take * length);
    done += take;
  }
  SortEntries(std::move(raw), count, entryLength, order, out, to);
}

// Entries a sort holds in memory at once.
int64_t SortRunEntries(const Session& s, int32_t entryLength) {
  // An entry in memory: its bytes, its folded key or number, its place and mark.
  const size_t perItem = static_cast<size_t>(entryLength) * 2 + 16;
  return std::max<int64_t>(2, static_cast<int64_t>(s.SortMemoryBytes / perItem));
}

// Sorts entries 1..n of the key file in place.
void SortKeyFile(Session& s, File& key, int64_t n, int32_t entryLength, int32_t entryStart,
                 const EntryOrder& order) {
  const size_t memory = s.SortMemoryBytes;
  const int64_t runItems = SortRunEntries(s, entryLength);
  const uint64_t base = static_cast<uint64_t>(entryStart);

  if (n <= runItems) {
    SortRun(key, base, n, entryLength, order, key, base);
    return;
  }

  // Sorted runs in work files, then one merge back into the key file.
  struct Run {
    std::string path;
    std::unique_ptr<File> file;
    int64_t count = 0;
  };
  std::vector<Run> runs;
  auto cleanup = [&] {
    for (auto& r : runs) {
      r.file.reset();
      try {
        s.fs().RemoveFile(r.path);
      } catch (const RuntimeError&) {
      }
    }
  };
  try {
    for (int64_t first = 0; first < n; first += runItems) {
      int64_t count = std::min(runItems, n - first);
      Run run;
      run.path = UniqueTempPath(s, static_cast<int>(runs.size()));
      run.file = s.fs().Open(run.path, OpenMode::kCreateReadWrite);
      run.count = count;
      runs.push_back(std::move(run));
      SortRun(key, base + first * entryLength, count, entryLength, order, *runs.back().file, 0);
      s.dialogs().Progress(first + count, 2 * n);
    }

    struct Cursor {
      int64_t next = 0;       // next entry of the run to load
      std::string buffer;
      size_t pos = 0;         // entry offset in buffer
      SortKey key;
    };
    const int64_t bufferEntries =
        std::max<int64_t>(1, static_cast<int64_t>(memory / (runs.size() + 1)) / entryLength);
    std::vector<Cursor> cursors(runs.size());
    auto refill = [&](size_t r) {
      Cursor& c = cursors[r];
      int64_t take = std::min(bufferEntries, runs[r].count - c.next);
      c.buffer = runs[r].file->ReadString(static_cast<uint64_t>(c.next) * entryLength,
                                          static_cast<size_t>(take * entryLength));
      c.next += take;
      c.pos = 0;
    };
    auto current = [&](size_t r) {
      return std::string_view(cursors[r].buffer).substr(cursors[r].pos, entryLength);
    };
    auto cmp = [&](size_t a, size_t b) {  // priority_queue: true when a comes after b
      int c = order.Compare(cursors[a].key, cursors[b].key);
      return c != 0 ? c > 0 : a > b;
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(cmp)> heap(cmp);
    for (size_t r = 0; r < runs.size(); ++r) {
      refill(r);
      cursors[r].key = order.KeyOf(current(r));
      heap.push(r);
    }
    SequentialWriter out(key, base);
    int64_t written = 0;
    while (!heap.empty()) {
      size_t r = heap.top();
      heap.pop();
      out.Add(current(r));
      if (++written % 65536 == 0) s.dialogs().Progress(n + written, 2 * n);
      Cursor& c = cursors[r];
      c.pos += entryLength;
      if (c.pos >= c.buffer.size()) {
        if (c.next >= runs[r].count) continue;
        refill(r);
      }
      c.key = order.KeyOf(current(r));
      heap.push(r);
    }
    out.Flush();
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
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
// normalize a SkipLine file of variable-length lines. Returns 1 to stop; size follows a
// normalization.
int CheckLayout(Session& s, const FileHeader& layout, TableLockSet& locks, int32_t recordLength,
                uint64_t& size) {
  const std::string title = s.ProgramTitle();
  const uint64_t rl = static_cast<uint64_t>(recordLength);
  if (layout.SkipLineFlag == 0) {
    if (size % rl == 0) return 0;
    s.dialogs().Message(s.T(Msg::RecordLengthAborted), title);
    return 1;
  }
  int64_t len, max, lineCount = 1;
  {
    LineReader lines(*locks.File(kDataFileNumber));
    std::string line;
    lines.Next(line);
    len = max = static_cast<int64_t>(line.size());
    if (recordLength == len + 2 && size % rl == 0) return 0;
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
    return 1;
  }
  Answer normalize = s.dialogs().Question(
      Num(recordLength) + s.T(Msg::RecordLengthError) + "\r" + s.T(Msg::VariableLengthFile) +
          "\r" + Num(max + 2) + s.T(Msg::MaxLength) + "\r" + Num(lineCount) + s.T(Msg::NRecords) +
          "\r" + s.T(Msg::NormalizeQuestion) + Utf8ToCp1252(locks.Path(kDataFileNumber)) + "?",
      title, Buttons::YesNo, QuestionKind::Choice);
  if (normalize != Answer::Yes) return 1;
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
  return stopAfter ? 1 : 0;
}

}  // namespace

void DetectDecimalSeparator(FileHeader& layout, File& data, int64_t rowCount, int32_t recordLength) {
  std::vector<std::pair<int32_t, int32_t>> fields;  // 0-based start, length
  int32_t start = 0;
  for (const auto& c : layout.Columns) {
    if (c.Type == kTypeNum) fields.emplace_back(start, c.Length);
    start += c.Length;
  }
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
  const std::string& dataPath = locks.Path(kDataFileNumber);
  const std::string tempFolder = WorkFolder(locks.folder());
  FileRewrite rewrite(s.fs(), dataPath);
  {
    LineReader lines(*locks.File(kDataFileNumber));
    SequentialWriter w(rewrite.file(), 0);
    std::string line;
    while (lines.Next(line)) {
      w.Add(PadRight(line, static_cast<size_t>(lineLength)));
      w.Add("\r\n");
    }
    w.Flush();
  }
  // From here the command must finish: the key files follow the new data file.
  s.dialogs().AllowCancel(false);
  locks.Hold(kDataFileNumber, rewrite.Commit(locks.File(kDataFileNumber), tempFolder));
  s.dialogs().Message(Utf8ToCp1252(dataPath) + "\n" + s.T(Msg::CopiedIn) + "\n" + Utf8ToCp1252(tempFolder),
                      s.ProgramTitle());
}

void WriteKeyEntries(Session& s, FileHeader& layout, File& data, File& key, int64_t rowCount,
                     int32_t entryLength, int32_t recordLength, int32_t columnStart,
                     int32_t columnLength, uint8_t columnType, int keyNumber, int32_t cryptoKey) {
  const int32_t entryStart = layout.HeaderLength;

  ColumnRecord column;
  column.Type = columnType;
  column.Length = columnLength;
  EntryOrder order(cryptoKey, columnType, columnStart);

  RowScanner rows(data, recordLength, rowCount);
  SequentialWriter writer(key, static_cast<uint64_t>(entryStart));
  // Entries that fit one sort run are kept in memory and written once, sorted.
  const bool inMemory = rowCount <= SortRunEntries(s, entryLength);
  std::string held;
  if (inMemory) held.reserve(static_cast<size_t>(rowCount) * static_cast<size_t>(entryLength));
  int64_t deleted = 0, written = 0;
  bool unsorted = false;
  SortKey prev;
  for (int64_t i = 1; i <= rowCount; ++i) {
    const bool isDeleted = IsDeletedRow(rows.Bytes(i, 0, 2));
    if (isDeleted) {
      ++deleted;
      if (keyNumber != 0) continue;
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
    std::string bytes = EncodeKeyEntry(e, entryLength);
    SortKey k = order.KeyOf(bytes);
    if (written > 0 && order.Compare(k, prev) < 0) unsorted = true;
    prev = std::move(k);
    if (inMemory) held += bytes;
    else writer.Add(bytes);
    ++written;
    if (i % 65536 == 0) s.dialogs().Progress(i, rowCount);
  }
  if (rowCount > 0) s.dialogs().Progress(rowCount, rowCount);  // the rows are read
  layout.DeletedRows = static_cast<int32_t>(deleted);
  layout.LiveRows = static_cast<int32_t>(rowCount - deleted);
  if (inMemory) {
    if (unsorted) {
      SortEntries(std::move(held), written, entryLength, order, key, static_cast<uint64_t>(entryStart));
    } else {
      writer.Add(held);
      writer.Flush();
    }
    WriteHeader(key, layout);
  } else {
    writer.Flush();
    WriteHeader(key, layout);
    if (unsorted) SortKeyFile(s, key, written, entryLength, entryStart, order);
  }
  s.dialogs().Progress(0, 0);
}

std::vector<std::pair<ColumnRecord, int32_t>> KeyBuildOrder(const std::vector<ColumnRecord>& columns) {
  std::vector<std::pair<ColumnRecord, int32_t>> builds;
  int32_t start = 1;
  for (const ColumnRecord& c : columns) {
    if (c.Role == kRoleKey) builds.insert(builds.begin(), {c, start});
    else if (c.Role != kRolePlain) builds.emplace_back(c, start);
    start += c.Length;
  }
  return builds;
}

int BuildKeyFile(Session& s, FileHeader& layout, TableLockSet& locks, int32_t recordLength,
                 int32_t entriesPerBlock, int keyNumber, int32_t columnLength, uint8_t columnType,
                 int32_t columnStart, bool skipSeparator, const TableLayout* opened) {
  if (recordLength <= 0) throw RuntimeError(err::kBadFileNameOrNumber, "row length " + Num(recordLength));
  if (locks.File(kDataFileNumber) == nullptr)
    locks.Hold(kDataFileNumber, s.fs().Open(locks.Path(kDataFileNumber), OpenMode::kCreateReadWrite));
  uint64_t size = locks.File(kDataFileNumber)->Size();

  const bool check = opened != nullptr && size > 0;
  if (check && opened->CryptoKey == 0 && CheckLayout(s, layout, locks, recordLength, size) != 0) {
    s.dialogs().Status("");
    return 1;
  }
  File& data = *locks.File(kDataFileNumber);
  const int64_t rowCount = static_cast<int64_t>(size / static_cast<uint64_t>(recordLength));
  if (check && opened->CryptoKey == 0 && !skipSeparator && keyNumber == 0 && rowCount > 0)
    DetectDecimalSeparator(layout, data, rowCount, recordLength);

  // The new file is built beside the old one, which stays whole until the new one
  // takes its place.
  FileRewrite rewrite(s.fs(), locks.Path(keyNumber));
  layout.EntriesPerBlock = entriesPerBlock;
  layout.RowLength = recordLength;
  layout.BlockBytes = KeyEntryLength(columnLength, columnType, entriesPerBlock);
  WriteHeader(rewrite.file(), layout);
  WriteKeyEntries(s, layout, data, rewrite.file(), rowCount,
                  KeyEntryLength(columnLength, columnType, 1), recordLength, columnStart,
                  columnLength, columnType, keyNumber, opened == nullptr ? 0 : opened->CryptoKey);
  locks.Hold(keyNumber, rewrite.Commit(locks.File(keyNumber)));
  return 0;
}

int BuildKeyFile(Session& s, FileHeader& layout, const std::string& folder,
                 const std::string& tableName, int32_t recordLength, int32_t entriesPerBlock,
                 int keyNumber, int32_t columnLength, uint8_t columnType, int32_t columnStart,
                 bool skipSeparator, const TableLayout* opened) {
  if (recordLength <= 0) throw RuntimeError(err::kBadFileNameOrNumber, "row length " + Num(recordLength));
  // A change cut short is taken back before a data file is made: a new file would be
  // taken for one the change added.
  RecoverInterruptedChange(s, folder, tableName);
  TableLockSet locks(s, folder, tableName, true);
  return BuildKeyFile(s, layout, locks, recordLength, entriesPerBlock, keyNumber, columnLength,
                      columnType, columnStart, skipSeparator, opened);
}

}  // namespace kelmora
