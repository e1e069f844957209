#pragma once
// The lists in a data folder's work folder (WorkFolder, storage/table_files.h) that make a
// whole-file change of a table recoverable, and the recovery of a change a crash cut
// short. A change that must reach all of a table's files or none keeps a snapshot of them
// (TableSnapshot); a change of several tables, or of a table and the catalogue, keeps a
// list of its parts (ChangeUnit). A process killed during the change leaves its list
// behind: start-up takes every such change back (RecoverInterruptedChanges), and every
// writing command takes back its table's before it takes the table's locks
// (RecoverInterruptedChange).
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace kelmora {

class FileRewrite;
class SequentialWriter;
class Session;
class TableLockSet;

// The ending of the name of a snapshot's list in the work folder.
inline constexpr std::string_view kSnapshotListSuffix = ".kelmora-undo-list";
// The ending of the name of a change unit's list in the work folder.
inline constexpr std::string_view kChangeListSuffix = ".kelmora-change-list";
// The ending of the name of the list of a write of many rows (BatchRedo) in the work
// folder, and of the file of its rows.
inline constexpr std::string_view kRedoListSuffix = ".kelmora-redo-list";
inline constexpr std::string_view kRedoRowsSuffix = ".kelmora-redo-rows";
// The ending of the name of a NameClaim's lock file in the work folder.
inline constexpr std::string_view kNameClaimSuffix = ".kelmora-name";

// The path of the list of tableName's snapshot, in folder's work folder.
std::string SnapshotListPath(const std::string& folder, const std::string& tableName);

// A copy of every file a lock set holds, taken before a change that must reach all of
// them or none (a cipher change rewrites the data file, then every key and index file):
// Restore puts each file back as it was, under the same locks, and removes the files the
// change added. The copies live in the work folder beside a list of them, written last;
// both go when the snapshot does.
class TableSnapshot {
 public:
  // unitList, when given, is the list of the ChangeUnit the snapshot belongs to: once that
  // list is gone the change stands, and the snapshot is only removed.
  TableSnapshot(platform::FileSystem& fs, TableLockSet& locks, const std::string& unitList = "");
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

// A change of several tables' files, or of files and catalogue rows, made as one unit: a
// rename and the catalogue row that follows it, a copy under a new name, a restructure and
// its catalogue row, a join's result and its catalogue row. The caller holds every table
// the change touches (a TableLockSet each) from before the unit starts until it ends.
// The unit's list in the work folder names the tables it snapshots and the rename it
// makes, each added before that part of the work begins; Commit removes the list, the
// moment the change stands whole. A unit that ends without Commit (an error, a refusal)
// is taken back at once; a crash leaves the list, and the next start-up (or the next
// writing command on the table it is named after) takes the whole change back: renamed
// files get their old names again and every snapshot is put back.
class ChangeUnit {
 public:
  // Starts the list, named after owner (Windows-1252), in folder's work folder.
  ChangeUnit(Session& s, const std::string& folder, const std::string& owner);
  // Takes the change back unless it was committed.
  ~ChangeUnit();
  ChangeUnit(const ChangeUnit&) = delete;
  ChangeUnit& operator=(const ChangeUnit&) = delete;

  // Copies every file locks holds; taking back puts them back and removes the files the
  // change added (all of them, for a table the change makes under a new name).
  void Snapshot(TableLockSet& locks);
  // Gives every file from holds the name of table to, one after another; taking back
  // gives them their old names.
  void Rename(TableLockSet& from, const std::string& to);
  // The change stands: the list goes, then the snapshots.
  void Commit();
  // Takes the whole change back now, under the locks held. False when a file error
  // stopped it half-way: the list then stays for the next start-up.
  bool TakeBack() noexcept;

 private:
  void WriteList();
  // The list goes, then the snapshots: the change, done or taken back, has ended.
  void End();

  Session& s_;
  std::string folder_, owner_, list_;
  std::unique_ptr<platform::File> listFile_;  // the list, held while the change runs
  std::vector<std::string> snapshotTables_;
  std::vector<std::unique_ptr<TableSnapshot>> snapshots_;
  TableLockSet* renamed_ = nullptr;
  std::string renamedFrom_, renamedTo_;
  std::array<std::string, 12> originalPaths_;  // the renamed files' paths before the rename
  bool done_ = false;
};

// A write of many rows into a table (storage/bulk_write.h) made whole by finishing it: the
// rows (their row numbers and stored bytes) are gathered in a file of the work folder, and
// once every new key and index file is written beside the one it replaces, Commit lists
// them with the rows: from then on the change stands, and a crash before it ends leaves
// the list, from which the next start-up (or the next writing command on the table)
// writes the rows again and renames into place the new files not yet renamed. A change
// stopped by an error before it ends is taken back by its writer: End first, so that
// nothing finishes it. The caller holds the table's locks throughout.
class BatchRedo {
 public:
  BatchRedo(platform::FileSystem& fs, TableLockSet& locks, int32_t rowLength);
  ~BatchRedo();
  BatchRedo(const BatchRedo&) = delete;
  BatchRedo& operator=(const BatchRedo&) = delete;

  // A row of the change: its number and its bytes as stored (rowLength bytes).
  void AddRow(int32_t row, std::string_view stored);
  // The rows are flushed, then the list of them and of the new files (each a file number
  // and the path of a flushed new file beside the table's), written whole: the moment
  // the change stands.
  void Commit(const std::vector<std::pair<int, std::string>>& newFiles);
  // Writes the rows into the data file, those beyond its end in large pieces.
  void WriteRows(platform::File& data);
  // The change has ended (done, or about to be taken back): the list goes, then the rows.
  // A file error removing the list is raised (the list stays, and finishing it again
  // changes nothing the change did not).
  void End();

 private:
  platform::FileSystem& fs_;
  TableLockSet& locks_;
  int32_t rowLength_;
  std::string list_, rowsPath_;
  std::unique_ptr<FileRewrite> rewrite_;
  std::unique_ptr<SequentialWriter> writer_;
  std::unique_ptr<platform::File> rows_;  // the rows' file, once committed
  bool listed_ = false;
};

// The right to make files under a new table name: a lock file in the work folder, held
// while the change that checks the name is free and makes its files runs, so that two
// users never both find a name free and both make it. Refused (70) while another holds it.
class NameClaim {
 public:
  NameClaim(Session& s, const std::string& folder, const std::string& tableName);
  ~NameClaim();
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

 private:
  platform::FileSystem& fs_;
  std::unique_ptr<platform::File> lock_;
};

// Takes back the change of tableName in folder that a crash interrupted (its snapshot's
// list left in the work folder), or finishes the write of many rows it interrupted (its
// BatchRedo list), under the table's write locks, taken here and given back before it
// returns; nothing when there is no list. Writing commands call it just before
// they take the table's locks. A lock refused or a file error is a RuntimeError; a list
// that is not whole is left alone.
void RecoverInterruptedChange(Session& s, const std::string& folder, const std::string& tableName);

// Takes back every change of folder that was interrupted (a snapshot's or a unit's list
// left in the work folder), unless someone holds one of its tables' files: then the change
// may be running still, and it is left for a later start-up. Returns the names of the
// tables put back.
// Errors are not raised: a table that cannot be put back is left as it stands.
std::vector<std::string> RecoverInterruptedChanges(Session& s, const std::string& folder);

}  // namespace kelmora
