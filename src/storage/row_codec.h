#pragma once
// Between column values and the bytes of a data file. RowCodec composes a row from
// RowValues ("INI"), enciphers and writes it ("PUT"), reads and deciphers one ("GET",
// which also sets the page's reading positions, or "GETS", which leaves them alone).
// TransformValue is the table cipher: one call enciphers, the same call deciphers.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/value.h"
#include "definitions/column.h"

namespace kelmora {

namespace platform {
class File;
}
class Session;
struct TableDesc;

// Row argument of "GET"/"GETS" that clears the values (the end of a table).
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

// As TransformBytes with the table's crypto key; unchanged without a table.
std::string TransformValue(std::string_view value, const TableDesc* table, int64_t start);
inline std::string TransformValue(const std::string& value, const TableDesc* table, int64_t start) {
  return TransformValue(std::string_view(value), table, start);
}
inline std::string TransformValue(const char* value, const TableDesc* table, int64_t start) {
  return TransformValue(std::string_view(value), table, start);
}
// Numbers and dates pass unchanged; texts as above.
Value TransformValue(const Value& value, const TableDesc* table, int64_t start);

// The key form of a plain (deciphered) field of a key or index column: String the
// field as it stands; Num its number (blank 0, "," read as ".", 9999999999 when not
// numeric); Date the date it holds, 0100-01-01 when blank or no date.
Value KeyFromField(const ColumnRecord& column, std::string_view field);

// The operations; file is null for "no file" (GET then decomposes RowBuffer as it stands).
void ComposeRow(Session& s, TableDesc& table);                                 // "INI"
void PutRow(Session& s, TableDesc& table, platform::File& file, int64_t row);  // "PUT"
void GetRow(Session& s, TableDesc& table, platform::File* file, int64_t row,
            bool setSlots);                                                     // "GET"/"GETS"

// op: "INI", "PUT", "GET" or "GETS" (letter case ignored); any other op does nothing.
void RowCodec(Session& s, platform::File* file, int64_t row, std::string_view op, int page);

}  // namespace kelmora
