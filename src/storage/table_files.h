#pragma once
// The byte layouts of a table's files. A data file is a headerless run of fixed-length
// rows; key and index files hold a header that repeats the table's layout, then
// (key value, row number) entries in key order, read a block at a time.
// docs/file-formats.md draws every layout as a byte table.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "definitions/column.h"

namespace kelmora {
namespace platform {
class File;
class FileSystem;
}

inline constexpr uint8_t kFormatMark = 65;  // "A", first byte of every key-file header
inline constexpr int32_t kHeaderFixedLength = 271;
inline constexpr int32_t kColumnEntryLength = 32;
inline constexpr int32_t kMaxBlockBytes = 32767;
inline constexpr uint8_t kDeletedMark = 255;  // the first two bytes of a deleted row
inline constexpr uint8_t kCodeXor = 205;      // the three-byte code's mask (717 taken to a byte)

// The header of a key or index file. The same record serves every key and index file of
// a table; only BlockBytes differs between them.
struct FileHeader {
  uint8_t FormatMark = kFormatMark;
  int32_t HeaderLength = 0;
  int32_t DeletedRows = 0;
  int32_t LiveRows = 0;
  int32_t BlockBytes = 0;
  int32_t EntriesPerBlock = 0;
  int32_t RowLength = 0;
  int16_t KeyUnique = 0;
  uint8_t SkipLineFlag = 0;
  uint8_t DecimalSeparator = '.';
  int16_t ColumnCount = 0;
  std::array<uint8_t, 3> ReadPasswordBytes{};
  std::array<uint8_t, 3> WritePasswordBytes{};
  std::array<uint8_t, 3> CryptoKeyBytes{};
  std::array<uint8_t, 221> Reserved{};
  std::vector<ColumnRecord> Columns;

  // Sets the columns, ColumnCount and HeaderLength (271 + 32 x columns); fails with
  // error 6 when the header length does not fit 16 bits.
  void SetColumns(std::vector<ColumnRecord> columns);
  bool operator==(const FileHeader&) const = default;
};

// Exactly HeaderLength bytes as stored.
std::string EncodeHeader(const FileHeader& h);
// What the header stores in front of its column array besides the count: one dimension
// and a lower bound of 1. Nothing reads the columns by them; the integrity check names
// other values.
struct ColumnArrayBounds {
  int16_t dimensions = 0;
  int32_t lowerBound = 0;
};
// A header from its bytes. Bytes missing at the end read as 0; a header whose column
// array does not fit the bytes given comes back with FormatMark 0 (damaged). bounds,
// when given, receives the column array's bounds.
FileHeader DecodeHeader(std::string_view bytes, ColumnArrayBounds* bounds = nullptr);
// The bytes of an open key or index file's header: the fixed part and the column array
// its count announces, fewer when the file ends first (only the fixed part when the count
// is negative).
std::string ReadHeaderBytes(platform::File& file);
// Header of an open key or index file, unchecked (storage/header_check.h reads one
// together with its problems).
FileHeader ReadHeader(platform::File& file);
void WriteHeader(platform::File& file, const FileHeader& h);

// The three-byte code of passwords and crypto keys (0..999999): three base-100 digits,
// each stored XOR 205. Three stored bytes 0 also read as 0.
std::array<uint8_t, 3> EncodeThreeByte(int32_t value);
int32_t DecodeThreeByte(const std::array<uint8_t, 3>& bytes);

// One entry: a tagged key value and a row number (negative for a deleted row).
struct KeyEntry {
  Value Key;
  int32_t Row = 0;
  bool operator==(const KeyEntry&) const = default;
};

// Bytes of one entry of entryLength bytes: a text key takes tag 8 and a count of
// entryLength - 8 characters (padded or cut); a number tag 5; a date tag 7.
std::string EncodeKeyEntry(const KeyEntry& e, int32_t entryLength);
// An entry from its bytes; an unknown tag or short bytes give row 0 (a damaged file).
KeyEntry DecodeKeyEntry(std::string_view bytes);
// The row number of an entry without its key: what DecodeKeyEntry(bytes).Row gives.
int32_t DecodeEntryRow(std::string_view bytes);

// count x (k + 6), k = length + 2 for a String key, 8 for Num and Date.
int32_t KeyEntryLength(int32_t columnLength, uint8_t columnType, int32_t count);
// Entries per block for the key and index columns given: 32767 / (m + 6), m the largest
// key length among them (0 when there are none).
int32_t KeysPerBlock(const std::vector<ColumnRecord>& columns);

// 1-based file position of entry n (1-based).
inline int64_t EntryPosition(int64_t n, int32_t entryLength, int32_t headerLength) {
  return (n - 1) * entryLength + headerLength + 1;
}
// 1-based file position of block b (blocks are numbered from 2).
inline int64_t BlockPosition(int64_t b, int32_t blockBytes, int32_t headerLength) {
  return (b - 2) * static_cast<int64_t>(blockBytes) + headerLength + 1;
}
// Number of the last block of a file of totalEntries entries.
inline int64_t LastBlock(int64_t totalEntries, int32_t entriesPerBlock) {
  return (totalEntries + entriesPerBlock - 1) / entriesPerBlock + 1;
}
// Entries held by block b.
inline int64_t EntriesInBlock(int64_t b, int64_t totalEntries, int32_t entriesPerBlock) {
  int64_t first = (b - 2) * entriesPerBlock;
  int64_t n = totalEntries - first;
  return n < 0 ? 0 : (n > entriesPerBlock ? entriesPerBlock : n);
}

// The work folder of a data folder (ending with "/"): the previous versions of rewritten
// data files, and the copies and lists that make a whole-file change recoverable.
inline std::string WorkFolder(const std::string& dataFolder) { return dataFolder + "temp/"; }
// Makes a folder of the data folder (its work folder, its output folder) when it is
// missing. A link or a file at its name is refused (75): work files are written only in
// the data folder's own folders, never where a link planted there would lead.
void EnsureOwnFolder(platform::FileSystem& fs, const std::string& path);

// File names of a table (Windows-1252 table name; the names are turned into the file
// system's encoding by TableFilePath).
std::string DataFileName(std::string_view table);
std::string KeyFileName(std::string_view table);
// k = 1..10: Name_Index01.txt .. Name_Index10.txt; k = 0 is the key file.
std::string IndexFileName(std::string_view table, int k);

// The tables that own files among fileNames (Windows-1252): a data, key or index file
// gives its table, whatever the letter case; each table once, in name order.
std::vector<std::string> TableNamesOf(const std::vector<std::string>& fileNames);

// True when a row (or its first bytes) carries the deleted-row marker.
inline bool IsDeletedRow(std::string_view row) {
  return row.size() >= 2 && static_cast<uint8_t>(row[0]) == kDeletedMark &&
         static_cast<uint8_t>(row[1]) == kDeletedMark;
}

}  // namespace kelmora
