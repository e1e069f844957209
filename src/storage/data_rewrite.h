#pragma once
// The replacement of a table's whole data file under its locks (storage/rewrite.h): the
// new file is written beside the old one, the old one is kept in the folder's temp/ (with
// the message that says so), and the new one takes its place while every file of the
// table stays write-locked. From the moment it takes its place the command can no longer
// be cancelled: the key and index files must follow the new data file.
#include <cstdint>
#include <functional>

namespace kelmora {

namespace platform {
class File;
}
class Session;
class TableLockSet;

// Writes the content of the new data file into the file given, from offset 0; false
// abandons the replacement.
using DataFileWriter = std::function<bool(platform::File& file)>;

// Replaces the data file held by locks with what write writes. keepOld: the old file is
// copied into temp/ first and the user is told. Returns false, with nothing changed, when
// write abandoned it.
bool ReplaceDataFile(Session& s, TableLockSet& locks, const DataFileWriter& write,
                     bool keepOld = true);

// What a row transform does with one row.
enum class RowFate { kKeep, kDrop, kStop };

// Maps old row number row (1-based), whose stored bytes are at from (the old row length;
// the transform may change them), to the new row's bytes at to (the new row length,
// blanks when it starts). kKeep writes the new row, kDrop leaves it out, kStop abandons
// the whole replacement (the transform has said why).
using RowTransform = std::function<RowFate(int64_t row, char* from, char* to)>;

struct RowReplacement {
  int32_t oldRowLength = 0;
  int32_t newRowLength = 0;
  // The old rows transformed; those past the end of the old file count as blanks.
  int64_t rows = 0;
};

// Replaces the data file held by locks, keeping the old one in temp/, with the rows that
// transform makes of its rows, read and written in large chunks (with progress). Returns
// false, with nothing changed, when the transform stopped.
bool ReplaceDataFile(Session& s, TableLockSet& locks, const RowReplacement& r,
                     const RowTransform& transform);

}  // namespace kelmora
