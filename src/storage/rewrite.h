#pragma once
// Safe changes to a table's files. A TableLockSet write-locks every file of a table in the
// fixed order (data, key, index 01..10) before anything changes, so that a refused lock
// (error 70) changes nothing. A FileRewrite writes a whole new file beside the old one,
// flushes it and renames it into place under those locks, so that a crash at any moment
// leaves the old file or the new one complete, never none.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace kelmora {

class Session;

// The ending of the name of a new file written beside the one it replaces: such a file is
// this program's work in progress, never a table's file of its own.
inline constexpr std::string_view kRewriteSuffix = ".kelmora-new";
// A file name with that ending, whatever its letter case.
bool IsRewriteFileName(std::string_view fileName);

// File numbers of a lock set: the data file, then 0 the key file and 1..10 the indexes.
inline constexpr int kDataFileNumber = -1;

class TableLockSet {
 public:
  // Write-locks the files of tableName (Windows-1252) that exist in folder (file system
  // encoding, ending with "/"), in the fixed order; the data file is created first when
  // it is missing and createData is set. A lock refused is a RuntimeError (70), and then
  // nothing is held. A change of the table that was interrupted (a snapshot left behind)
  // is taken back first.
  TableLockSet(Session& s, const std::string& folder, const std::string& tableName,
               bool createData = false);

  const std::string& tableName() const { return tableName_; }
  const std::string& folder() const { return folder_; }
  // The path of file n (kDataFileNumber, 0 key, 1..10 index), as it exists on disk or,
  // when missing, as a new file takes it.
  const std::string& Path(int n) const { return paths_[Slot(n)]; }
  // The held file n; null when it does not exist.
  platform::File* File(int n) { return files_[Slot(n)].get(); }
  // Takes the handle of file n (a new file put in its place); the old handle is closed.
  void Hold(int n, std::unique_ptr<platform::File> file) { files_[Slot(n)] = std::move(file); }

 private:
  static size_t Slot(int n) { return static_cast<size_t>(n + 1); }

  std::string folder_, tableName_;
  std::array<std::string, 12> paths_;
  std::array<std::unique_ptr<platform::File>, 12> files_;
};

// A copy of every file a lock set holds, taken before a change that must reach all of
// them or none (a cipher change rewrites the data file, then every key and index file):
// Restore puts each file back as it was, under the same locks, and removes the files the
// change added. The copies live in the folder's temp/ beside a list of them, written last;
// both go when the snapshot does. A process killed during the change leaves the list
// behind, and the next start-up puts the table back (RecoverInterruptedChanges).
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

// The ending of the name of a snapshot's list in temp/.
inline constexpr std::string_view kSnapshotListSuffix = ".kelmora-undo-list";

// A rename of a table's files, made one file after another: a list in temp/ names the old
// and the new name while it runs, so that the next start-up finishes a rename a crash
// interrupted (RecoverInterruptedChanges). The list goes with the RenameIntent.
class RenameIntent {
 public:
  RenameIntent(Session& s, const std::string& folder, const std::string& from, const std::string& to);
  ~RenameIntent();
  RenameIntent(const RenameIntent&) = delete;
  RenameIntent& operator=(const RenameIntent&) = delete;

 private:
  platform::FileSystem& fs_;
  std::string list_;
};
inline constexpr std::string_view kRenameListSuffix = ".kelmora-rename-list";

// The path of the list of tableName's snapshot, in folder's temp/.
std::string SnapshotListPath(const std::string& folder, const std::string& tableName);

// Puts back every table of folder whose change was interrupted (a snapshot's list left in
// temp/) and finishes every rename interrupted, unless someone holds one of the table's
// files: then the change may be running still, and the table is left for a later
// start-up. Returns the names of the tables put back or renamed.
// Errors are not raised: a table that cannot be put back is left as it stands.
std::vector<std::string> RecoverInterruptedChanges(Session& s, const std::string& folder);

class FileRewrite {
 public:
  // Starts an empty new file beside target (same folder, a temporary name), write-locked.
  FileRewrite(platform::FileSystem& fs, const std::string& target);
  // A new file that was never committed is removed.
  ~FileRewrite();
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  // Where the new content is written.
  platform::File& file() { return *file_; }

  // Flushes the new file and renames it into target's place. previous is the caller's
  // write-locked handle on the file it replaces (null when target does not exist); when
  // keepFolder is not empty, a copy of the previous file is first made there under the
  // same name. Returns the handle that now names target, still write-locked.
  std::unique_ptr<platform::File> Commit(platform::File* previous,
                                         const std::string& keepFolder = "");

 private:
  void Discard();

  platform::FileSystem& fs_;
  std::string target_, temporary_;
  std::unique_ptr<platform::File> file_;
};

// Writes a file sequentially from offset on, in large pieces: what Add is given is held
// until 4 MiB have gathered, then written at once. Flush writes what is held.
class SequentialWriter {
 public:
  explicit SequentialWriter(platform::File& file, uint64_t offset = 0)
      : file_(file), offset_(offset) {}
  void Add(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kPieceBytes) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    file_.WriteAt(offset_, buffer_.data(), buffer_.size());
    offset_ += buffer_.size();
    buffer_.clear();
  }

 private:
  static constexpr size_t kPieceBytes = 4 << 20;
  platform::File& file_;
  uint64_t offset_;
  std::string buffer_;
};

// Copies the whole of an open file into path (created or replaced), in large chunks.
void CopyOpenFile(platform::FileSystem& fs, platform::File& from, const std::string& path);

}  // namespace kelmora
