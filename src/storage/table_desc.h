#pragma once
// The open-table descriptor: what a page knows of its table between commands. Its layout
// and cipher (a value read from the key file's header), the passwords and whether they
// were given, and the reading positions. No file stays open between commands.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "definitions/column.h"

namespace kelmora {

struct FileHeader;

// A table's layout and cipher as its key file's header states them: what the row codec
// needs to compose, encipher, decipher and split the table's rows.
struct TableLayout {
  int32_t RowLength = 0;
  std::vector<ColumnRecord> Columns;
  bool UniqueKey = false;          // the key was declared Unique
  int16_t IndexCount = 0;          // index columns, each with its own file (at most 10)
  uint8_t DecimalSeparator = '.';  // of the stored Num fields
  int32_t CryptoKey = 0;           // 0: rows are stored plain
  bool operator==(const TableLayout&) const = default;
};

// The layout a key or index file's header describes.
TableLayout LayoutFromHeader(const FileHeader& h);

// The reading and writing passwords of a table as stored (0: none), and whether this
// session has been given each.
struct TablePasswords {
  int32_t Read = 0;
  int32_t Write = 0;
  bool ReadGiven = false;
  bool WriteGiven = false;
};

// Whether a command may go on with a table: its password was given (or there is none).
enum class Access { kGranted, kRefused };

// What the files of a table were found to be when it was opened.
enum class FileState : uint8_t {
  kOrdinary = 0,         // files and catalogue agree, or only the data file exists
  kCatalogWarning = 1,   // the catalogue row is missing or disagrees with the key file
  kNoKeyFile = 2,        // data and index files without a key file
  kCatalogAndIndex = 3,  // as kCatalogWarning, and an index file is missing
};

// A reading position in the key file (slot 0) or an index file (slots 1..10).
struct KeySlot {
  ::kelmora::Value Value;   // key value of the current row, in key form
  int32_t Block = 0;        // block of the current entry; 0 = not positioned
  int32_t Pos = 0;          // 1-based position of the entry in its block
  int32_t Ordinal = 0;      // 1-based entry number in the file
  // The row this slot is to stand on (its Value is that row's key), found in its file
  // when the slot is next used; 0 when the position above holds.
  int32_t PendingRow = 0;
  std::string ColumnName;  // the key or index column (20 characters)
};

inline constexpr int kSlotCount = 12;

struct TableDesc {
  std::string TableName;
  TableLayout Layout;
  TablePasswords Passwords;
  FileState State = FileState::kOrdinary;
  std::string PageWarning;
  bool CatalogFlag = false;  // the catalogue holds no row for the table
  int32_t LiveRows = 0;      // as the key file counted them when last read or written
  int32_t CurrentRow = 0;    // the row the page shows; 0 none
  std::array<KeySlot, kSlotCount> Slots;
};

// The slot (0 the key, 1.. an index) that reads in the order of column (trimmed, letter case
// ignored); -1 when the column is neither the key nor an index of t.
int SlotOfColumn(const TableDesc& t, std::string_view column);

// 1-based start in the row of the column named columnName (trimmed, letter case
// ignored); RowLength + 1 when no column has that name.
int32_t ColumnStart(const TableLayout& layout, std::string_view columnName);
// 1-based start of the column with 0-based index c.
int32_t ColumnStartAt(const std::vector<ColumnRecord>& columns, size_t c);

}  // namespace kelmora
