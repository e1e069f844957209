#pragma once
// The open-table descriptor: what a page knows of its table between commands. Its layout
// and cipher (a value read from the key file's header), the passwords and whether they
// were given, and the reading positions. No file stays open between commands.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value.h"
#include "definitions/column.h"
#include "definitions/row_geometry.h"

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

  // Where each column's field stands in a row.
  RowGeometry Geometry() const { return RowGeometry(Columns); }
  // 1-based start of the column named name (trimmed, letter case ignored); RowLength + 1
  // when no column has that name.
  int32_t StartOf(std::string_view name) const;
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

// Where a page stands in one order of its table: the key file's (slot 0) or an index
// file's (1..10). It stands on an entry (its block, its place in the block and its entry
// number always agree), or on no entry (the next read starts from an end), or it is to
// stand on a row, found in its file when the position is next used. Only the table cursor
// and the row writes move it.
class ReadingPosition {
 public:
  // The key or index column of this order (20 characters).
  const std::string& Column() const { return column_; }
  void SetColumn(std::string column) { column_ = std::move(column); }
  // The key form of the current row's value in this order.
  const ::kelmora::Value& Key() const { return key_; }
  void SetKey(::kelmora::Value key) { key_ = std::move(key); }

  bool Placed() const { return block_ != 0; }
  int32_t Block() const { return block_; }      // 0 when not placed
  int32_t Place() const { return place_; }      // 1-based place of the entry in its block
  int32_t Ordinal() const { return ordinal_; }  // 1-based entry number in the file
  // The row this position is to stand on; 0 when the place above holds.
  int32_t PendingRow() const { return pendingRow_; }

  // Stands on entry `place` (1-based) of block `block` of a file with perBlock entries a
  // block; a place one past a block's last entry stands just past it (the end of a read).
  void StandAt(int64_t block, int64_t place, int32_t perBlock) {
    block_ = static_cast<int32_t>(block);
    place_ = static_cast<int32_t>(place);
    ordinal_ = static_cast<int32_t>((block - 2) * perBlock + place);
    pendingRow_ = 0;
  }
  // Stands on the entry with 0-based number index.
  void StandAtEntry(int64_t index, int32_t perBlock) {
    StandAt(index / perBlock + 2, index % perBlock + 1, perBlock);
  }
  // Stands on no entry: the next read starts from an end.
  void Forget() { block_ = place_ = ordinal_ = pendingRow_ = 0; }
  // Is to stand on row once its file is next read.
  void Follow(int32_t row) { pendingRow_ = row; }
  // The row to follow has no entry here: the place held before stays.
  void KeepPlace() { pendingRow_ = 0; }

 private:
  ::kelmora::Value key_;
  int32_t block_ = 0;
  int32_t place_ = 0;
  int32_t ordinal_ = 0;
  int32_t pendingRow_ = 0;
  std::string column_;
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
  std::array<ReadingPosition, kSlotCount> Positions;  // by slot: 0 the key, 1.. an index
  // A table whose rows can be read through its sound files but not written until it is
  // reorganized (an index file missing, or files that disagree in a way reads survive):
  // the warning that says so, which refuses every write and every read by a missing
  // index. Empty otherwise.
  std::string ReorganizeFirst;
  std::array<bool, kSlotCount> MissingFile{};  // by slot: not there when the table opened
};

// True when the page shows its rows and the warning beside them: a catalogue warning, or
// a table to be reorganized that still reads.
bool ShowsRows(const TableDesc& t);

// The slot (0 the key, 1.. an index) that reads in the order of column (trimmed, letter case
// ignored); -1 when the column is neither the key nor an index of t.
int SlotOfColumn(const TableDesc& t, std::string_view column);

}  // namespace kelmora
