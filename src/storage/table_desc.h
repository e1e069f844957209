#pragma once
// The open-table descriptor: what a page knows of its table between commands (layout,
// passwords, crypto key, reading positions). No file stays open between commands.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "definitions/column.h"

namespace kelmora {

// A reading position in the key file (slot 0) or an index file (slots 1..10).
struct KeySlot {
  ::kelmora::Value Value;   // key value of the current row, in key form
  int32_t Block = 0;        // block of the current entry; 0 = not positioned
  int32_t Pos = 0;          // 1-based position of the entry in its block
  int32_t Ordinal = 0;      // 1-based entry number in the file
  // The row this slot is to stand on (its Value is that row's key), found in its file
  // when the slot is next used; 0 when the position above holds.
  int32_t PendingRow = 0;
  std::string ColumnName;   // the key or index column (20 characters)
  uint8_t FileNo = 0;       // set while an insert or delete holds the slot's file
};

inline constexpr int kSlotCount = 12;

struct TableDesc {
  int16_t KeyUnique = 0;
  std::string TableName;
  std::string PageWarning;
  uint8_t FileState = 0;  // 0 data only; 1 catalogue warning; 2 no key file; 3 as 1 + index missing
  int32_t CurrentRow = 0;
  int16_t IndexCount = 0;
  int32_t RowLength = 0;
  int16_t ColumnCount = 0;
  int32_t LiveRows = 0;
  bool ReadPwOk = false;   // the reading password was given in this session
  int32_t ReadPassword = 0;
  bool WritePwOk = false;  // the writing password was given in this session
  int32_t WritePassword = 0;
  int32_t CryptoKey = 0;
  bool CatalogFlag = false;  // the catalogue holds no row for the table
  // The table's decimal separator in Num fields, copied from its header when opened.
  uint8_t DecimalSeparator = '.';
  std::vector<ColumnRecord> Columns;
  std::array<KeySlot, kSlotCount> Slots;
};

// 1-based start in the row of the column named columnName (trimmed, letter case
// ignored); RowLength + 1 when no column has that name.
int32_t ColumnStart(const TableDesc& table, std::string_view columnName);
// 1-based start of the column with 0-based index c.
int32_t ColumnStartAt(const std::vector<ColumnRecord>& columns, size_t c);

}  // namespace kelmora
