#pragma once
// Builds a key or index file from a table's data file: checks the data against the row
// length (offering to normalize an external file of variable-length lines), writes the
// header and one entry per row in one pass, and sorts the entries only when they are
// not already in key order. The sort is an external merge sort in bounded memory.
//
// The caller loads the table's layout into Session::KeyFileHeader before the first call.
#include <cstdint>
#include <string>

namespace kelmora {

class Session;

// Builds the file of one key (keyNumber 0) or index (1..10) column. folder is the data
// folder (file system encoding, ending with "/"); page is the table's page or -1 when it
// has none yet. Returns 1 when the build stopped the whole operation (the message has
// been shown), else 0. File errors propagate as RuntimeError.
int BuildKeyFile(Session& s, const std::string& folder, const std::string& tableName,
                 int32_t recordLength, int32_t entriesPerBlock, int keyNumber,
                 int32_t columnLength, uint8_t columnType, int32_t columnStart,
                 bool skipSeparator, int page);

// Writes the entries of rowCount rows after the header already in keyPath, then the
// header again with the row counts, and sorts the entries when they are out of order.
void WriteKeyEntries(Session& s, const std::string& dataPath, const std::string& keyPath,
                     int64_t rowCount, int32_t entryLength, int32_t recordLength,
                     int32_t columnStart, int32_t columnLength, uint8_t columnType,
                     int keyNumber, int page);

// Sets KeyFileHeader.DecimalSeparator from the first row whose Num fields hold "." or ",".
void DetectDecimalSeparator(Session& s, const std::string& dataPath, int64_t rowCount,
                            int32_t recordLength);

// Moves the data file to the folder's temp/ and writes it anew as lines of lineLength
// characters (padded or cut) each followed by CR LF.
void NormalizeRecords(Session& s, const std::string& folder, const std::string& tableName,
                      int32_t lineLength);

}  // namespace kelmora
