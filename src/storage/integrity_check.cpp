#include "storage/integrity_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "common/text.h"
#include "common/value.h"
#include "platform/file_system.h"
#include "storage/entry_file.h"
#include "storage/header_check.h"
#include "storage/key_order.h"
#include "storage/row_codec.h"
#include "storage/row_scanner.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"

// The lines are plain English diagnostics for people and scripts, in the table's own
// Windows-1252 (the table name is the only part that may hold other than ASCII).
// Files are streamed: the data file a chunk of rows at a time, once for the row
// states and once per key or index file; the entries a chunk at a time. What stays in
// memory is two bits per row and, for the file being checked, a (row, key digest) pair
// per live entry.

namespace kelmora {
namespace {

using platform::File;
using platform::OpenMode;

constexpr size_t kMaxLinesPerFile = 100;
constexpr size_t kChunkBytes = 1 << 20;

std::string N(int64_t v) { return std::to_string(v); }

// The problems of one file, the first kMaxLinesPerFile of them listed.
class Problems {
 public:
  Problems(const std::string& table, const std::string& file)
      : prefix_(table + ": " + file + ": ") {}
  void Add(const std::string& text) {
    if (lines_.size() < kMaxLinesPerFile) lines_.push_back(prefix_ + text);
    else ++more_;
  }
  void Row(int64_t row, const std::string& text) { Add("row " + N(row) + ": " + text); }
  void Entry(int64_t n, const std::string& text) { Add("entry " + N(n) + ": " + text); }
  bool any() const { return !lines_.empty(); }
  void AppendTo(std::vector<std::string>& out) const {
    out.insert(out.end(), lines_.begin(), lines_.end());
    if (more_ > 0) out.push_back(prefix_ + "... and " + N(more_) + " more");
  }

 private:
  std::string prefix_;
  std::vector<std::string> lines_;
  int64_t more_ = 0;
};

int16_t I16At(std::string_view b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// A digest of a key in its comparable form: texts folded, numbers and dates by value.
// Two keys that compare equal have the same digest.
uint64_t Digest(const Value& v) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a, then a final mix
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  if (v.IsText()) {
    mix(2);
    for (char c : UpperCase(v.text())) mix(static_cast<uint8_t>(c));
  } else {
    double d = v.IsNumber() ? v.number() : (v.IsDate() ? v.serial() : 0.0);
    if (d == 0) d = 0;  // -0 and 0 are the same key
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    mix(1);
    for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(bits >> (8 * i)));
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The key or index column a file belongs to.
struct KeyColumn {
  ColumnRecord column;
  int number = 0;          // 0 the key, 1..10 an index
  int32_t start = 0;       // 1-based start in the row
  int32_t entryLength = 0;
  std::string fileName;
};

// Row states from the data file.
struct DataState {
  int64_t rows = 0;            // whole rows
  std::vector<bool> deleted;   // 1-based
  int64_t live = 0, dead = 0;
};

// A live entry found in a file: its row and the digest of its key.
struct LiveEntry {
  uint64_t digest;
  int32_t row;
  bool comparable;  // false when the key was of the wrong type (already reported)
};

class Checker {
 public:
  Checker(Session& s, std::string table) : s_(s), table_(std::move(table)) {}

  std::vector<std::string> Run();

 private:
  struct OpenFile {
    std::unique_ptr<File> file;
    bool exists = false;
  };
  OpenFile OpenIfExists(const std::string& name) {
    OpenFile f;
    const std::string path = s_.TablePath(name);
    f.exists = s_.fs().FileExists(path);
    if (f.exists) f.file = s_.fs().Open(path, OpenMode::kRead);
    return f;
  }

  void ScanData(File& data, int32_t rowLength);
  void CheckEntries(File& file, const FileHeader& h, const KeyColumn& kc, int64_t count,
                    bool keyFile, Problems& p);

  // The comparable form of an entry's key (String keys deciphered); nullopt when the
  // key is not of the column's type.
  std::optional<Value> EntryKey(const KeyEntry& e, const KeyColumn& kc) const {
    const uint8_t type = kc.column.Type;
    if (type == kTypeString && e.Key.IsText())
      return Value(TransformBytes(e.Key.text(), desc_.Layout.CryptoKey, kc.start));
    if (type == kTypeNum && e.Key.IsNumber()) return e.Key;
    if (type == kTypeDate && e.Key.IsDate()) return e.Key;
    return std::nullopt;
  }

  Session& s_;
  std::string table_;
  TableDesc desc_;
  DataState data_;
  std::unique_ptr<File> dataFile_;
};

// Lists the problems of rule found in a header; true when one of them is fatal.
bool Report(const HeaderReading& h, HeaderRule rule, Problems& p) {
  bool fatal = false;
  for (const HeaderProblem& problem : h.Of(rule)) {
    p.Add(problem.text);
    fatal = fatal || problem.fatal;
  }
  return fatal;
}

// The checks of a key-file header of its own. Returns false when the layout cannot be
// trusted to read the rows and entries.
bool CheckKeyHeader(const HeaderReading& h, Problems& p) {
  Report(h, HeaderRule::kMark, p);
  if (Report(h, HeaderRule::kLength, p)) return false;
  const bool usable = !Report(h, HeaderRule::kLayout, p);
  if (h.header.Columns.empty()) return false;
  Report(h, HeaderRule::kArrayBounds, p);
  if (usable) Report(h, HeaderRule::kFile, p);
  return usable;
}

// An index file's header must repeat the key file's, BlockBytes aside. Returns false
// when its entries cannot be read with the key file's layout.
bool CheckIndexHeader(const HeaderReading& h, Problems& p) {
  Report(h, HeaderRule::kMark, p);
  if (h.header.Columns.empty()) {
    p.Add("header: damaged, the column array cannot be read");
    return false;
  }
  const bool againstKey = Report(h, HeaderRule::kKeyFile, p);
  return !Report(h, HeaderRule::kFile, p) && !againstKey;
}

void Checker::ScanData(File& data, int32_t rowLength) {
  data_.rows = static_cast<int64_t>(data.Size() / static_cast<uint64_t>(rowLength));
  data_.deleted.assign(static_cast<size_t>(data_.rows + 1), false);
  RowScanner rows(data, rowLength, data_.rows, kChunkBytes);
  for (int64_t r = 1; r <= data_.rows; ++r) {
    if (IsDeletedRow(rows.Bytes(r, 0, 2))) {
      data_.deleted[static_cast<size_t>(r)] = true;
      ++data_.dead;
    } else {
      ++data_.live;
    }
  }
}

// Entries 1..count of one file: their form, row numbers, order, and then every live
// row of the data file against them.
void Checker::CheckEntries(File& file, const FileHeader& h, const KeyColumn& kc, int64_t count,
                           bool keyFile, Problems& p) {
  const int32_t len = kc.entryLength;
  EntryCursor entries(file, h.HeaderLength, len, 0, count, kChunkBytes);
  std::vector<LiveEntry> live;
  live.reserve(static_cast<size_t>(std::min<int64_t>(count, data_.live + 16)));
  std::vector<bool> deletedSeen(keyFile ? static_cast<size_t>(data_.rows + 1) : 0, false);
  std::optional<Value> previous;
  bool inDeleted = false;

  for (int64_t n = 1; n <= count; ++n) {
    std::string_view bytes;
    entries.Next(bytes);
    const int16_t tag = I16At(bytes, 0);
    bool wellFormed = static_cast<int32_t>(bytes.size()) == len;
    if (tag == kTypeString) wellFormed = wellFormed && I16At(bytes, 2) == len - 8;
    else if (tag == kTypeNum || tag == kTypeDate) wellFormed = wellFormed && len == 14;
    else wellFormed = false;
    if (!wellFormed) {
      p.Entry(n, "damaged (type tag " + N(tag) + ")");
      continue;
    }
    const KeyEntry e = DecodeKeyEntry(bytes);
    const int64_t row = e.Row;
    if (row == 0) {
      p.Entry(n, "row number 0");
      continue;
    }
    if (row < 0) {
      if (!keyFile) {
        p.Entry(n, "row number " + N(row) + " among the live entries");
        continue;
      }
      inDeleted = true;
      const int64_t r = -row;
      if (r > data_.rows) {
        p.Entry(n, "row " + N(r) + " of a deleted row is beyond the data file's " +
                       N(data_.rows) + " rows");
      } else if (!data_.deleted[static_cast<size_t>(r)]) {
        p.Row(r, "entry " + N(n) + " of a deleted row points at a row that is not deleted");
      } else if (deletedSeen[static_cast<size_t>(r)]) {
        p.Row(r, "entry " + N(n) + " is a second entry of the deleted row");
      } else {
        deletedSeen[static_cast<size_t>(r)] = true;
      }
      continue;
    }
    if (inDeleted) p.Row(row, "entry " + N(n) + " of a live row stands after the entries of deleted rows");
    std::optional<Value> key = EntryKey(e, kc);
    if (!key) p.Row(row, "entry " + N(n) + " holds a key of the wrong type for the column");
    if (key) {
      if (previous && CompareKeys(*key, *previous) < 0)
        p.Row(row, "entry " + N(n) + " is out of key order");
      else if (keyFile && h.KeyUnique == 1 && previous && CompareKeys(*key, *previous) == 0)
        p.Row(row, "entry " + N(n) + " repeats the key " + Trim(key->ToText()) +
                       " of the entry before it under a Unique key");
      previous = key;
    }
    if (row > data_.rows) {
      p.Entry(n, "row " + N(row) + " is beyond the data file's " + N(data_.rows) + " rows");
      continue;
    }
    if (data_.deleted[static_cast<size_t>(row)]) {
      p.Row(row, "entry " + N(n) + " of a live row points at a deleted row");
      continue;
    }
    live.push_back(LiveEntry{key ? Digest(*key) : 0, static_cast<int32_t>(row), key.has_value()});
  }

  if (keyFile) {
    for (int64_t r = 1; r <= data_.rows; ++r)
      if (data_.deleted[static_cast<size_t>(r)] && !deletedSeen[static_cast<size_t>(r)])
        p.Row(r, "the deleted row has no entry");
  }

  // Every live row against the entries that name it.
  std::sort(live.begin(), live.end(),
            [](const LiveEntry& a, const LiveEntry& b) { return a.row < b.row; });
  RowScanner rows(*dataFile_, desc_.Layout.RowLength, data_.rows, kChunkBytes);
  size_t i = 0;
  for (int64_t r = 1; r <= data_.rows; ++r) {
    if (data_.deleted[static_cast<size_t>(r)]) continue;
    size_t first = i;
    while (i < live.size() && live[i].row == r) ++i;
    const size_t found = i - first;
    if (found == 0) {
      p.Row(r, "no entry");
      continue;
    }
    if (found > 1) p.Row(r, N(static_cast<int64_t>(found)) + " entries");
    std::string field(rows.Bytes(r, kc.start - 1, kc.column.Length));
    const uint64_t digest =
        Digest(KeyFromField(kc.column, TransformBytes(field, desc_.Layout.CryptoKey, kc.start)));
    for (size_t k = first; k < i; ++k) {
      if (live[k].comparable && live[k].digest != digest) {
        p.Row(r, "entry key differs from the row's field");
        break;
      }
    }
  }
}

std::vector<std::string> Checker::Run() {
  const std::string dataName = DataFileName(table_);
  const std::string keyName = KeyFileName(table_);
  Problems dataProblems(table_, dataName), keyProblems(table_, keyName);
  std::vector<std::string> out;

  // Every file is opened before anything is read and stays open to the end, so that no
  // writer changes the table in between.
  OpenFile data = OpenIfExists(dataName);
  OpenFile key = OpenIfExists(keyName);
  if (!data.exists) dataProblems.Add("missing");
  if (!key.exists) keyProblems.Add("missing");

  HeaderReading keyHeader;
  bool usable = key.exists;
  if (key.exists) {
    keyHeader = ReadHeaderAgainstFiles(*key.file, 0, std::nullopt);
    usable = CheckKeyHeader(keyHeader, keyProblems);
  }
  const FileHeader& h = keyHeader.header;

  std::vector<KeyColumn> columns;
  if (usable) {
    const RowGeometry geometry(h.Columns);
    for (size_t i = 0; i < h.Columns.size(); ++i) {
      const ColumnRecord& c = h.Columns[i];
      if (!c.IsKeyOrIndex()) continue;
      KeyColumn kc;
      kc.column = c;
      kc.number = c.Role;
      kc.start = geometry.Start(i);
      kc.entryLength = KeyEntryLength(c.Length, c.Type, 1);
      kc.fileName = IndexFileName(table_, c.Role);
      columns.push_back(kc);
    }
    std::stable_sort(columns.begin(), columns.end(),
                     [](const KeyColumn& a, const KeyColumn& b) { return a.number < b.number; });
  }

  std::vector<OpenFile> indexFiles;
  std::vector<Problems> indexProblems;
  for (size_t k = 1; k < columns.size(); ++k) {
    indexFiles.push_back(OpenIfExists(columns[k].fileName));
    indexProblems.emplace_back(table_, columns[k].fileName);
    if (!indexFiles.back().exists) indexProblems.back().Add("missing");
  }

  if (usable && data.exists) {
    desc_.TableName = table_;
    desc_.Layout = LayoutFromHeader(h);
    dataFile_ = std::move(data.file);

    const uint64_t size = dataFile_->Size();
    if (size % static_cast<uint64_t>(h.RowLength) != 0)
      dataProblems.Add("length " + N(static_cast<int64_t>(size)) +
                       " is not a multiple of the row length " + N(h.RowLength));
    ScanData(*dataFile_, h.RowLength);

    if (h.LiveRows != data_.live)
      keyProblems.Add("header: LiveRows is " + N(h.LiveRows) + ", the data file holds " +
                      N(data_.live) + " live rows");
    if (h.DeletedRows != data_.dead)
      keyProblems.Add("header: DeletedRows is " + N(h.DeletedRows) + ", the data file holds " +
                      N(data_.dead) + " deleted rows");

    // The key file: exactly LiveRows + DeletedRows entries.
    Report(keyHeader, HeaderRule::kSizes, keyProblems);
    CheckEntries(*key.file, h, columns.front(), keyHeader.entries, true, keyProblems);

    for (size_t k = 1; k < columns.size(); ++k) {
      OpenFile& f = indexFiles[k - 1];
      Problems& p = indexProblems[k - 1];
      if (!f.exists) continue;
      const HeaderReading ih = ReadHeaderAgainstFiles(*f.file, columns[k].number, std::nullopt, &h);
      if (!CheckIndexHeader(ih, p)) continue;
      Report(ih, HeaderRule::kSizes, p);
      CheckEntries(*f.file, ih.header, columns[k],
                   std::min<int64_t>(ih.entries, ih.header.LiveRows), false, p);
    }
  }

  dataProblems.AppendTo(out);
  keyProblems.AppendTo(out);
  for (const auto& p : indexProblems) p.AppendTo(out);
  return out;
}

}  // namespace

std::vector<std::string> CheckTableFiles(Session& s, const std::string& tableName) {
  Checker checker(s, Trim(tableName));
  return checker.Run();
}

}  // namespace kelmora
