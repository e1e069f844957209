#pragma once
// The lists in a data folder's work folder (WorkFolder, storage/table_files.h) that make a
// whole-file change of a table recoverable, and the recovery of a change a crash cut
// short. A change that must reach all of a table's files or none keeps a snapshot of them
// (TableSnapshot); a rename keeps a list of the old and the new name (RenameIntent). A
// process killed during the change leaves its list behind: start-up takes every such
// change back or finishes it (RecoverInterruptedChanges), and every writing command takes
// back its table's before it takes the table's locks (RecoverInterruptedChange).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace kelmora {

class Session;
class TableLockSet;

// The ending of the name of a snapshot's list in the work folder.
inline constexpr std::string_view kSnapshotListSuffix = ".kelmora-undo-list";
// The ending of the name of a rename's list in the work folder.
inline constexpr std::string_view kRenameListSuffix = ".kelmora-rename-list";

// The path of the list of tableName's snapshot, in folder's work folder.
std::string SnapshotListPath(const std::string& folder, const std::string& tableName);

// A copy of every file a lock set holds, taken before a change that must reach all of
// them or none (a cipher change rewrites the data file, then every key and index file):
// Restore puts each file back as it was, under the same locks, and removes the files the
// change added. The copies live in the work folder beside a list of them, written last;
// both go when the snapshot does.
class TableSnapshot {
 public:
  TableSnapshot(platform::FileSystem& fs, TableLockSet& locks);
  ~TableSnapshot();
  TableSnapshot(const TableSnapshot&) = delete;
  TableSnapshot& operator=(const TableSnapshot&) = delete;
  // Puts every file back. A file error on the way is not raised (the caller is already
  // reporting the error that stopped the change): the copies and their list then stay for
  // the next start-up, and false is returned.
  bool Restore() noexcept;

 private:
  platform::FileSystem& fs_;
  TableLockSet& locks_;
  std::string list_;                                 // path of the list of copies
  std::vector<std::pair<int, std::string>> copies_;  // file number, path of its copy
  bool keep_ = false;
};

// A rename of a table's files, made one file after another: a list in the work folder
// names the old and the new name while it runs, so that the next start-up finishes a
// rename a crash interrupted. The list goes with the RenameIntent.
class RenameIntent {
 public:
  RenameIntent(Session& s, const std::string& folder, const std::string& from,
               const std::string& to);
  ~RenameIntent();
  RenameIntent(const RenameIntent&) = delete;
  RenameIntent& operator=(const RenameIntent&) = delete;

 private:
  platform::FileSystem& fs_;
  std::string list_;
};

// Takes back the change of tableName in folder that a crash interrupted (its snapshot's
// list left in the work folder), under the table's write locks, taken here and given back
// before it returns; nothing when there is no list. Writing commands call it just before
// they take the table's locks. A lock refused or a file error is a RuntimeError; a list
// that is not whole is left alone.
void RecoverInterruptedChange(Session& s, const std::string& folder, const std::string& tableName);

// Puts back every table of folder whose change was interrupted (a snapshot's list left in
// the work folder) and finishes every rename interrupted, unless someone holds one of the
// table's files: then the change may be running still, and the table is left for a later
// start-up. Returns the names of the tables put back or renamed.
// Errors are not raised: a table that cannot be put back is left as it stands.
std::vector<std::string> RecoverInterruptedChanges(Session& s, const std::string& folder);

}  // namespace kelmora
