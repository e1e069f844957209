#pragma once
// Builds a key or index file from a table's data file: checks the data against the row
// length (offering to normalize an external file of variable-length lines), writes the
// header and one entry per row in one pass, and sorts the entries only when they are
// not already in key order. The sort is an external merge sort in bounded memory.
//
// layout is the header of the table's key and index files (columns, row length, flags,
// passwords, crypto key); the builder fills in the block sizes and row counts of the file
// it writes, and the decimal separator it finds when building the key file.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "definitions/column.h"

namespace kelmora {

namespace platform {
class File;
}
class Session;
class TableLockSet;
struct FileHeader;
struct TableLayout;

// Builds the file of one key (keyNumber 0) or index (1..10) column. folder is the data
// folder (file system encoding, ending with "/"); opened is the layout of the table as
// its page holds it, or nullptr when it has no page yet (then the data file is not checked
// against the layout, and Num and Date keys are read unciphered). Returns 1 when the build stopped
// the whole operation (the message has been shown), else 0. File errors propagate as RuntimeError.
// Every file of the table is write-locked for the build, and the new file replaces the old one only
// when complete.
int BuildKeyFile(Session& s, FileHeader& layout, const std::string& folder,
                 const std::string& tableName, int32_t recordLength, int32_t entriesPerBlock,
                 int keyNumber, int32_t columnLength, uint8_t columnType, int32_t columnStart,
                 bool skipSeparator, const TableLayout* opened);

// The same under the caller's locks on the table's files (the data file read through
// them, the new key or index file held by them afterwards).
int BuildKeyFile(Session& s, FileHeader& layout, TableLockSet& locks, int32_t recordLength,
                 int32_t entriesPerBlock, int keyNumber, int32_t columnLength, uint8_t columnType,
                 int32_t columnStart, bool skipSeparator, const TableLayout* opened);

// The columns whose key or index files a whole build makes, in the order it makes them:
// the key column first (it checks, and may normalize, the data file and finds its decimal
// separator, which every index file then repeats), then the index columns; each with its
// 1-based start in the row.
std::vector<std::pair<ColumnRecord, int32_t>> KeyBuildOrder(const std::vector<ColumnRecord>& columns);

// Writes the entries of rowCount rows of data after the header already in key, then the
// header again with the row counts, and sorts the entries when they are out of order.
void WriteKeyEntries(Session& s, FileHeader& layout, platform::File& data, platform::File& key,
                     int64_t rowCount, int32_t entryLength, int32_t recordLength,
                     int32_t columnStart, int32_t columnLength, uint8_t columnType, int keyNumber,
                     int32_t cryptoKey);

// Sets the layout's DecimalSeparator from the first row whose Num fields hold "." or ",".
void DetectDecimalSeparator(FileHeader& layout, platform::File& data, int64_t rowCount, int32_t recordLength);

// Writes the data file anew, beside the old one, as lines of lineLength characters
// (padded or cut) each followed by CR LF; the old file is kept in the folder's temp/.
void NormalizeRecords(Session& s, TableLockSet& locks, int32_t lineLength);

}  // namespace kelmora
