/*
 * Turns key and index file headers and entries into bytes and back, and names a table's files.
 * Writer and Reader, local to this file, store integers and doubles lowest byte first.
 * EncodeHeader and DecodeHeader must walk the fields in the same order, since no field carries a
 * tag. ReadHeaderBytes fetches a header whose length depends on its own column count. The
 * three-byte code stores passwords and crypto keys, and EnsureOwnFolder keeps work files inside
 * the data folder's own folders.
 */
#include "storage/table_files.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"

namespace kelmora {
namespace {

// Appends to the caller's string, which must outlive the writer.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void I16(int16_t v) { Raw(static_cast<uint16_t>(v), 2); }
  void I32(int32_t v) { Raw(static_cast<uint32_t>(v), 4); }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Raw(bits, 8);
  }
  void Bytes(const uint8_t* p, size_t n) { out_.append(reinterpret_cast<const char*>(p), n); }
  // Pads s to n characters with PadRight so fixed-width fields keep their width.
  void Text(std::string_view s, size_t n) { out_ += PadRight(s, n); }

 private:
  // Emits the low n bytes of v, least significant first: I32(1) writes 01 00 00 00.
  void Raw(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string& out_;
};

// A read past the end never fails: each missing byte reads as 0 and sets overran, so a caller
// decodes first and checks overran once afterwards.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  uint8_t U8() { return static_cast<uint8_t>(Raw(1)); }
  // The cast through uint16_t takes the sign from bit 15, so bytes FF FF read as -1.
  int16_t I16() { return static_cast<int16_t>(static_cast<uint16_t>(Raw(2))); }
  int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(Raw(4))); }
  double F64() {
    uint64_t bits = Raw(8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  void Bytes(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = U8();
  }
  std::string Text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(U8()));
    return s;
  }
  size_t pos() const { return pos_; }
  bool overran() const { return overran_; }

 private:
  // pos_ advances even past the end, so pos() counts the bytes asked for, not the bytes present.
  uint64_t Raw(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      uint8_t b = 0;
      if (pos_ < in_.size()) b = static_cast<uint8_t>(in_[pos_]);
      else overran_ = true;
      ++pos_;
      v |= static_cast<uint64_t>(b) << (8 * i);
    }
    return v;
  }
  std::string_view in_;
  size_t pos_ = 0;
  bool overran_ = false;
};

}  // namespace

void FileHeader::SetColumns(std::vector<ColumnRecord> columns) {
  // Computed in 64 bits before the check, so a huge column count cannot wrap, and the members
  // change only once it passes, so a throw leaves the header as it was; 1015 columns give 32751
  // and fit, 1016 give 32783 and fail.
  int64_t length = kHeaderFixedLength + kColumnEntryLength * static_cast<int64_t>(columns.size());
  if (length > 32767) throw RuntimeError(err::kOverflow, "header length of " + std::to_string(columns.size()) + " columns");
  Columns = std::move(columns);
  ColumnCount = static_cast<int16_t>(Columns.size());
  HeaderLength = static_cast<int32_t>(length);
}

// The write order is the stored layout: 31 bytes of counts and flags, the three coded fields, 221
// reserved bytes and a ten-byte array descriptor make the 271 fixed bytes, followed by one entry
// per column.
std::string EncodeHeader(const FileHeader& h) {
  std::string out;
  out.reserve(kHeaderFixedLength + kColumnEntryLength * h.Columns.size());
  Writer w(out);
  w.U8(h.FormatMark);
  w.I32(h.HeaderLength);
  w.I32(h.DeletedRows);
  w.I32(h.LiveRows);
  w.I32(h.BlockBytes);
  w.I32(h.EntriesPerBlock);
  w.I32(h.RowLength);
  w.I16(h.KeyUnique);
  w.U8(h.SkipLineFlag);
  w.U8(h.DecimalSeparator);
  w.I16(h.ColumnCount);
  w.Bytes(h.ReadPasswordBytes.data(), 3);
  w.Bytes(h.WritePasswordBytes.data(), 3);
  w.Bytes(h.CryptoKeyBytes.data(), 3);
  w.Bytes(h.Reserved.data(), h.Reserved.size());
  w.I16(1);                                          // dimensions of the column array
  // The element count comes from Columns itself; DecodeHeader rejects the header when it differs
  // from ColumnCount, which SetColumns keeps equal.
  w.I32(static_cast<int32_t>(h.Columns.size()));     // elements
  w.I32(1);                                          // lower bound
  for (const auto& c : h.Columns) {
    w.Text(c.Name, kColumnNameWidth);
    w.U8(c.Type);
    w.U8(c.TextMark);
    w.I32(c.Length);
    w.U8(c.Role);
    // Each column entry ends in five zero bytes, which DecodeHeader reads and discards.
    static const uint8_t kZero[5] = {};
    w.Bytes(kZero, 5);
  }
  return out;
}

FileHeader DecodeHeader(std::string_view bytes, ColumnArrayBounds* bounds) {
  FileHeader h;
  Reader r(bytes);
  h.FormatMark = r.U8();
  h.HeaderLength = r.I32();
  h.DeletedRows = r.I32();
  h.LiveRows = r.I32();
  h.BlockBytes = r.I32();
  h.EntriesPerBlock = r.I32();
  h.RowLength = r.I32();
  h.KeyUnique = r.I16();
  h.SkipLineFlag = r.U8();
  h.DecimalSeparator = r.U8();
  h.ColumnCount = r.I16();
  r.Bytes(h.ReadPasswordBytes.data(), 3);
  r.Bytes(h.WritePasswordBytes.data(), 3);
  r.Bytes(h.CryptoKeyBytes.data(), 3);
  r.Bytes(h.Reserved.data(), h.Reserved.size());
  const int16_t dimensions = r.I16();
  int32_t elements = r.I32();
  const int32_t lowerBound = r.I32();
  if (bounds) *bounds = {dimensions, lowerBound};
  // Checked before any column is read: a count that is negative, disagrees with ColumnCount or
  // needs more bytes than given marks the header damaged, keeping the fixed fields already read,
  // with Columns left empty.
  if (r.overran() || elements < 0 || elements != h.ColumnCount ||
      bytes.size() < kHeaderFixedLength + static_cast<size_t>(elements) * kColumnEntryLength) {
    h.FormatMark = 0;  // the column array does not fit: a damaged header
    return h;
  }
  for (int32_t i = 0; i < elements; ++i) {
    ColumnRecord c;
    c.Name = r.Text(kColumnNameWidth);
    c.Type = r.U8();
    c.TextMark = r.U8();
    c.Length = r.I32();
    c.Role = r.U8();
    r.Text(5);
    h.Columns.push_back(std::move(c));
  }
  return h;
}

std::string ReadHeaderBytes(platform::File& file) {
  // One read takes the headers of tables of up to 120 columns whole.
  constexpr size_t kFirstRead = 4096;
  // The extra read below happens only when this one returned all 4096 bytes; a shorter result is
  // taken as the file's end.
  std::string bytes = file.ReadString(0, kFirstRead);
  int32_t count = 0;
  if (bytes.size() >= 31) {
    // ColumnCount sits at bytes 29 and 30, after the one-byte mark, six 32-bit fields, the 16-bit
    // KeyUnique and two single bytes; the cast back to int16_t keeps a stored negative count
    // negative.
    count = static_cast<uint8_t>(bytes[29]) | (static_cast<uint8_t>(bytes[30]) << 8);
    count = static_cast<int16_t>(count);
  }
  // A file too short for the fixed part, or with a negative count, gives at most the fixed bytes,
  // which DecodeHeader then finds damaged.
  if (bytes.size() < static_cast<size_t>(kHeaderFixedLength) || count < 0) {
    bytes.resize(std::min(bytes.size(), size_t{kHeaderFixedLength}));
    return bytes;
  }
  // For 10 columns the header is 271 + 320 = 591 bytes.
  const size_t length = kHeaderFixedLength + static_cast<size_t>(count) * kColumnEntryLength;
  // Only the part past 4096 bytes is fetched; the final resize drops any entry bytes read along
  // with the header.
  if (bytes.size() < length && bytes.size() == kFirstRead) bytes += file.ReadString(kFirstRead, length - kFirstRead);
  bytes.resize(std::min(bytes.size(), length));
  return bytes;
}

FileHeader ReadHeader(platform::File& file) { return DecodeHeader(ReadHeaderBytes(file)); }

void WriteHeader(platform::File& file, const FileHeader& h) { file.WriteString(0, EncodeHeader(h)); }

// Splits v into base-100 digits: 123456 gives 12, 34 and 56, each masked with kCodeXor before it
// is stored.
std::array<uint8_t, 3> EncodeThreeByte(int32_t v) {
  int32_t b1 = v / 10000;
  int32_t b2 = (v - 10000 * b1) / 100;
  int32_t b3 = v - 10000 * b1 - 100 * b2;
  return {static_cast<uint8_t>(b1 ^ kCodeXor), static_cast<uint8_t>(b2 ^ kCodeXor),
          static_cast<uint8_t>(b3 ^ kCodeXor)};
}

int32_t DecodeThreeByte(const std::array<uint8_t, 3>& s) {
  // Three zero bytes, as a zeroed header holds, give 0 without unmasking; otherwise each byte is
  // unmasked and the digits recombined.
  if (s[0] + s[1] + s[2] == 0) return 0;
  return (s[0] ^ kCodeXor) * 10000 + (s[1] ^ kCodeXor) * 100 + (s[2] ^ kCodeXor);
}

std::string EncodeKeyEntry(const KeyEntry& e, int32_t entryLength) {
  std::string out;
  out.reserve(entryLength);
  Writer w(out);
  // Number and date keys take a fixed 14 bytes (tag, double, row) whatever entryLength says; only
  // text keys fill entryLength.
  if (e.Key.IsNumber() || e.Key.IsDate()) {
    w.I16(e.Key.IsNumber() ? kTypeNum : kTypeDate);
    w.F64(e.Key.IsNumber() ? e.Key.number() : e.Key.serial());
  } else {
    // Tag, count and row take 8 bytes, so the text gets the rest: a 28-byte entry holds 20
    // characters. A key that is not text, number or date is stored as blank text.
    int32_t count = entryLength - 8;
    w.I16(kTypeString);
    w.I16(static_cast<int16_t>(count));
    w.Text(e.Key.IsText() ? std::string_view(e.Key.text()) : std::string_view(), count);
  }
  w.I32(e.Row);
  return out;
}

KeyEntry DecodeKeyEntry(std::string_view bytes) {
  KeyEntry e;
  Reader r(bytes);
  int16_t tag = r.I16();
  if (tag == kTypeNum) e.Key = Value(r.F64());
  else if (tag == kTypeDate) e.Key = Value::Date(r.F64());
  else if (tag == kTypeString) {
    // Read unsigned so a stored count above 32767 cannot turn negative; the check then rejects any
    // count the bytes cannot hold together with the 8 bytes of tag, count and row.
    int32_t count = static_cast<uint16_t>(r.I16());
    if (count + 8u > bytes.size()) return KeyEntry{};
    e.Key = Value(r.Text(count));
  } else {
    return KeyEntry{};
  }
  e.Row = r.I32();
  // A row number cut short by the end of the bytes also yields the empty entry.
  if (r.overran()) return KeyEntry{};
  return e;
}

// Follows the entry layout of DecodeKeyEntry but reads only the four row bytes, without building
// the key.
int32_t DecodeEntryRow(std::string_view bytes) {
  auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  if (bytes.size() < 2) return 0;
  const int16_t tag = static_cast<int16_t>(u8(0) | (u8(1) << 8));
  size_t at;
  if (tag == kTypeNum || tag == kTypeDate) {
    // A 2-byte tag and an 8-byte double put the row at offset 10.
    at = 10;
  } else if (tag == kTypeString) {
    if (bytes.size() < 4) return 0;
    const size_t count = u8(2) | (u8(3) << 8);
    // As in DecodeKeyEntry, the bytes must hold the text plus 8 bytes before the offset 4 + count
    // is used.
    if (count + 8 > bytes.size()) return 0;
    at = 4 + count;
  } else {
    return 0;
  }
  if (at + 4 > bytes.size()) return 0;
  return static_cast<int32_t>(u8(at) | (u8(at + 1) << 8) | (u8(at + 2) << 16) | (u8(at + 3) << 24));
}

int32_t KeyEntryLength(int32_t columnLength, uint8_t columnType, int32_t count) {
  // k is the key's stored width: a String key adds its 2-byte count to its length, while Num and
  // Date store an 8-byte double; 6 more bytes hold the tag and row. A String of length 20 gives 28
  // bytes an entry.
  int32_t k = columnType == kTypeString ? columnLength + 2 : 8;
  return count * (k + 6);
}

int32_t KeysPerBlock(const std::vector<ColumnRecord>& columns) {
  int32_t m = 0;
  for (const auto& c : columns) {
    if (!c.IsKeyOrIndex()) continue;
    int32_t k = c.Type == kTypeString ? c.Length + 2 : 8;
    if (k > m) m = k;
  }
  // Sized by the widest key among the columns given: a widest String of 20 gives 32767 / 28 = 1170
  // entries a block. With no key or index column m stays 0, giving 5461.
  return kMaxBlockBytes / (m + 6);
}

std::vector<std::string> TableNamesOf(const std::vector<std::string>& fileNames) {
  std::vector<std::string> names;
  // Holds upper-cased names, so the first spelling met of each table is the one listed.
  std::unordered_set<std::string> seen;  // folded
  auto add = [&](std::string name) {
    if (seen.insert(UpperCase(name)).second) names.push_back(std::move(name));
  };
  for (const std::string& file : fileNames) {
    const std::string upper = UpperCase(file);
    auto ends = [&](std::string_view suffix) {
      // Strictly longer than the suffix, so a file named only by a suffix gives no table.
      return upper.size() > suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (ends("_DATA.TXT")) add(file.substr(0, file.size() - 9));
    else if (ends("_KEY.TXT")) add(file.substr(0, file.size() - 8));
    else if (upper.size() > 14 && upper.compare(upper.size() - 4, 4, ".TXT") == 0 &&
             upper.compare(upper.size() - 12, 6, "_INDEX") == 0 && std::isdigit(static_cast<unsigned char>(upper[upper.size() - 6])) &&
             std::isdigit(static_cast<unsigned char>(upper[upper.size() - 5])))
      add(file.substr(0, file.size() - 12));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return names;
}

std::string DataFileName(std::string_view table) { return Trim(table) + "_Data.txt"; }
std::string KeyFileName(std::string_view table) { return Trim(table) + "_Key.txt"; }
std::string IndexFileName(std::string_view table, int k) {
  if (k == 0) return KeyFileName(table);
  char buf[8];
  // Two digits with a leading zero: k = 3 gives Name_Index03.txt.
  std::snprintf(buf, sizeof buf, "%02d", k);
  return Trim(table) + "_Index" + buf + ".txt";
}

void EnsureOwnFolder(platform::FileSystem& fs, const std::string& path) {
  // Checked before FolderExists, so a link to an existing folder is refused rather than taken as
  // the folder.
  if (fs.IsLink(path))
    throw RuntimeError(err::kPathFileAccess,
                       path + ": a link where a folder of the data folder must be");
  if (fs.FolderExists(path)) return;
  fs.CreateFolder(path);
  // The new folder's name stands only once its parent is flushed: a list written into
  // it must not vanish with it at a power cut.
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // Trailing slashes are dropped first, so the parent of "data/temp/" is "data/"; a name without a
  // slash leaves an empty parent, which is flushed as "./".
  parent = parent.substr(0, parent.find_last_of('/') + 1);
  fs.SyncFolder(parent.empty() ? "./" : parent);
}

}  // namespace kelmora
