#pragma once
// Bringing a table's files to a changed definition without losing data. Columns are
// matched by name between the layout in the key file and the new one; when the row
// layout changes, the data file is written anew (each surviving column's value moved to
// its new place and width, new and renamed columns blank, deleted rows still deleted and
// restorable), the old one kept in temp/; only the key and index files whose column
// changed are rebuilt, the others keep their entries under the new header.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/value.h"
#include "storage/row_status.h"
#include "storage/table_files.h"

namespace kelmora {

class Session;
class ChangeUnit;
class TableLockSet;

namespace change {
inline constexpr int kNone = 0;     // no structural change: only the headers take new names
inline constexpr int kLayout = 1;   // row length, column count or a column's length changed
inline constexpr int kRoles = 2;    // a column's role, type or Text mark changed
inline constexpr int kRefused = 9;  // the change cannot be made; nothing was changed
}  // namespace change

// The class of the change from the layout old to the layout next (kNone, kLayout, kRoles).
int ClassifyChange(const FileHeader& old, const FileHeader& next);

// RestructureTable: brings every file of a table, held by locks, to the layout next (its
// columns, RowLength, KeyUnique, SkipLineFlag; the rest is taken from the key file), as part
// of change, which snapshots the files first when the rows or their entries change.
// changeClass comes back kRefused when the change was refused (the message shown); change
// then takes everything back when it ends. File errors propagate as RuntimeError.
void RestructureTable(Session& s, TableLockSet& locks, ChangeUnit& change, const FileHeader& next,
                      int& changeClass);

// MoveKeyEntries: rewrites key (0) or index file keyNumber, held by locks, with the header
// next and the entries it held after the header old, unchanged: all entries for the key
// file, the live ones for an index. The new file replaces the old one when complete.
void MoveKeyEntries(Session& s, TableLockSet& locks, int keyNumber, const FileHeader& old,
                    const FileHeader& next);

// What the catalogue page's Update of the definition row (name, definition) did to the
// named table's files before the row itself is updated.
struct DefinitionChange {
  bool proceed = true;  // false: the update ends here (the reason has been shown)
  int changeClass = change::kNone;
  bool filesChanged = false;  // the table's files now have the new layout or headers
  bool rowWritten = false;    // writeRow ran (its result said whether the row was written)
};
// When the table has a key file: the new definition parsed, the change classified, the
// catalogue's own rule (only the length of Definition may change), the question, then the
// restructure and the new headers and the catalogue row, written by writeRow once the
// files have changed, as one change: the catalogue and the table are held from before the
// first file changes until the row is written, and a row refused (writeRow false), an
// error or a crash takes the files back too.
DefinitionChange ApplyDefinitionChange(Session& s, const std::string& name,
                                       const std::string& definition,
                                       const std::function<bool()>& writeRow);

// The Update of a row (name, definition) on the catalogue page: the change above, then
// the row's own update; a table whose files changed is opened again (the catalogue first
// when its own row length changed, so that the row is written in its new layout).
struct DefinitionUpdate {
  bool stopped = false;  // the update ended before the row was written
  RowResult row;         // the row's update
  std::string reopened;  // the table opened again ("" when none)
};
DefinitionUpdate UpdateDefinitionRow(Session& s, std::vector<Value> values);

}  // namespace kelmora
