#pragma once
// Between column values and the bytes of a data file, for a table of a given layout: a row
// composed from values, written enciphered, read back deciphered and split into its
// fields. TransformBytes is the table cipher: one call enciphers, the same call deciphers.
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "common/value.h"
#include "definitions/column.h"
#include "storage/table_desc.h"

namespace kelmora {

namespace platform {
class File;
}

// The row argument of GetRow that stands for the end of a table: no row, empty values.
inline constexpr int64_t kEofRow = 0;

// XOR of each character at row position i (from start on) with
// ((cryptoKey - 199999) x i) mod 256; unchanged with key 0.
std::string TransformBytes(std::string_view value, int32_t cryptoKey, int64_t start);
// Numbers and dates pass unchanged; texts as above.
Value TransformKey(const Value& value, int32_t cryptoKey, int64_t start);
// The same cipher over whole rows, with the mask of one row worked out once.
class RowCipher {
 public:
  RowCipher(int32_t cryptoKey, int32_t rowLength);
  bool active() const { return !mask_.empty(); }
  // Enciphers or deciphers a whole row (the first rowLength bytes) in place.
  void Apply(char* row, size_t n) const;

 private:
  std::string mask_;
};

// The key form of a plain (deciphered) field of a key or index column: String the
// field as it stands; Num its number (blank 0, "," read as ".", 9999999999 when not
// numeric); Date the date it holds, 0100-01-01 when blank or no date.
Value KeyFromField(const ColumnRecord& column, std::string_view field);

// A row composed from column values: its plain bytes; the values as a page keeps them
// (String and Text padded or cut to their field, a blank Num "0", the others as given);
// the key form of each key and index column, by slot (the other slots stay empty).
struct ComposedRow {
  std::string bytes;
  std::vector<Value> values;
  std::array<Value, kSlotCount> keys;
};
// values holds one value per column (missing ones count as empty).
ComposedRow ComposeRow(const TableLayout& layout, std::vector<Value> values);

// True when plain row bytes would be stored (enciphered) beginning with the deleted-row
// mark: such a row would be counted live yet read as deleted.
bool StoredAsDeletedRow(const TableLayout& layout, std::string_view plain);

// Enciphers the plain row bytes and writes them as row (1-based).
void PutRow(const TableLayout& layout, platform::File& file, int64_t row, std::string_view plain);

// A row read back: its plain bytes and its fields as stored texts. whole is false when the
// file holds no whole row there (or row is kEofRow): then the bytes are blanks and every
// value is empty.
struct StoredRow {
  std::string bytes;
  std::vector<Value> values;
  bool whole = false;
};
StoredRow GetRow(const TableLayout& layout, platform::File& file, int64_t row);

// The fields of plain row bytes as stored texts, one per column.
std::vector<Value> DecodeRow(const TableLayout& layout, std::string_view plain);

// Gives every key and index slot of the table the key form of its column in the plain
// row: where a read leaves its positions.
void SetSlotKeys(TableDesc& table, std::string_view plain);

}  // namespace kelmora
