#pragma once
// Builds a key or index file from a table's data file: checks the data against the row
// length (offering to normalize an external file of variable-length lines), writes the
// header and one entry per row in one pass, and sorts the entries only when they are
// not already in key order.
//
// layout is the header of the table's key and index files (columns, row length, flags,
// passwords, crypto key); the builder fills in the block sizes and row counts of the file
// it writes, and the decimal separator it finds when building the key file. The entries are
// ordered by the key order of storage/key_order.h (SortForm::Entries) through storage's
// external sort.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/outcome.h"
#include "definitions/column.h"

namespace kelmora {

namespace platform {
class File;
}
class Session;
class TableLockSet;
struct FileHeader;
struct TableLayout;

// One key or index file to build.
struct KeyBuildOptions {
  // The file: 0 the key file, 1..10 an index file.
  int keyNumber = 0;
  // Its column: type, length, and 1-based start in the row.
  uint8_t columnType = kTypeString;
  int32_t columnLength = 0;
  int32_t columnStart = 1;
  // The table's row length and the entries of a block.
  int32_t rowLength = 0;
  int32_t entriesPerBlock = 0;
  // The layout's decimal separator stays; otherwise the key file's build finds it.
  bool skipSeparator = false;
  // The layout of the table as its page holds it, or nullptr when it has no page yet (then
  // the data file is not checked against the layout, and Num and Date keys are read
  // unciphered).
  const TableLayout* opened = nullptr;
};

// Builds one key or index file. Returns kStopped when the build stopped the whole operation
// (the message has been shown), else kDone. File errors propagate as RuntimeError. The new file
// replaces the old one only when complete. This form write-locks every file of the table
// in folder (the data folder, file system encoding, ending with "/") for the build.
Outcome BuildKeyFile(Session& s, FileHeader& layout, const std::string& folder,
                     const std::string& tableName, const KeyBuildOptions& o);

// The same under the caller's locks on the table's files (the data file read through
// them, the new key or index file held by them afterwards).
Outcome BuildKeyFile(Session& s, FileHeader& layout, TableLockSet& locks, const KeyBuildOptions& o);

// How BuildAllKeyFiles builds a table's files.
struct TableKeyBuild {
  // As in KeyBuildOptions, for every file.
  bool skipSeparator = false;
  const TableLayout* opened = nullptr;
  // Index files of no index column of the layout are removed first.
  bool removeUnusedIndexes = false;
  // Which files are built (by key number); null: every key and index file.
  std::function<bool(int keyNumber)> only;
};

// Builds every key and index file of the table whose files locks holds, from its data
// file, under layout (its RowLength, and its EntriesPerBlock, KeysPerBlock when unset), in
// KeyBuildOrder. Returns kStopped as soon as one build stopped the whole operation.
Outcome BuildAllKeyFiles(Session& s, TableLockSet& locks, FileHeader& layout,
                         const TableKeyBuild& o = {});

// The columns whose key or index files a whole build makes, in the order it makes them:
// the key column first (it checks, and may normalize, the data file and finds its decimal
// separator, which every index file then repeats), then the index columns; each with its
// 1-based start in the row.
std::vector<std::pair<ColumnRecord, int32_t>> KeyBuildOrder(const std::vector<ColumnRecord>& columns);

// Sets the layout's DecimalSeparator from the first row whose Num fields hold "." or ",".
void DetectDecimalSeparator(FileHeader& layout, platform::File& data, int64_t rowCount, int32_t recordLength);

// Writes the data file anew, beside the old one, as lines of lineLength characters
// (padded or cut) each followed by CR LF; the old file is kept in the folder's temp/.
void NormalizeRecords(Session& s, TableLockSet& locks, int32_t lineLength);

}  // namespace kelmora
