#pragma once
// A FileSystem wrapper for tests, never linked into the programs: it records, in order,
// every change a command makes to the files under one folder (writes with their offset and
// bytes, truncations, file flushes, files made, renamed and removed, folders made, folder
// flushes), after a snapshot of that folder taken when it is made. From the record,
// CrashState gives back the folder as a power cut at any moment may leave it: a file's
// writes reach the disk for sure only once that file is flushed after them, a name made,
// renamed or removed only once its folder is flushed after it; anything not yet flushed
// may be lost or kept, each change on its own, in any mix.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kelmora::platform {

// One change to the folder. Paths are relative to the recorded folder ("A_Data.txt",
// "temp/x"); folders end without "/" ("" is the folder itself).
struct FileChange {
  enum class Kind { kCreate, kWrite, kTruncate, kSyncFile, kRename, kRemove, kCreateFolder, kSyncFolder };
  Kind kind;
  std::string path;    // the file or folder named (the source of a rename)
  std::string to;      // the target of a rename
  int64_t file = -1;   // the file (as an inode: it keeps its number through renames)
  uint64_t offset = 0;  // write: where; truncate: the new size
  std::string bytes;    // write: what
};

// The folder's files: each name with its file's number, each file's bytes, the subfolders.
struct FolderState {
  std::map<std::string, int64_t> names;
  std::map<int64_t, std::string> bytes;
  std::set<std::string> folders;  // relative, "" not included
};

class RecordingFileSystem : public FileSystem {
 public:
  // Records the changes under folder (an absolute path) made through this wrapper; calls on
  // other paths pass through unrecorded. The folder's files are read now, as the snapshot.
  RecordingFileSystem(FileSystem& inner, const std::string& folder);
  ~RecordingFileSystem() override;

  // From now on no flush is recorded, as if the command made none (to see that the states
  // built from the record find a command that does not flush).
  void LeaveOutFlushes();

  const FolderState& snapshot() const;
  std::vector<FileChange> changes() const;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool FileExists(const std::string& path) override { return inner_.FileExists(path); }
  bool FolderExists(const std::string& path) override { return inner_.FolderExists(path); }
  PathKind KindOf(const std::string& path) override { return inner_.KindOf(path); }
  bool IsLink(const std::string& path) override { return inner_.IsLink(path); }
  void CheckFolder(const std::string& path) override { inner_.CheckFolder(path); }
  std::vector<std::string> ListFiles(const std::string& folder) override {
    return inner_.ListFiles(folder);
  }
  std::optional<FolderStamp> StampOf(const std::string& folder) override {
    return inner_.StampOf(folder);
  }
  void CreateFolder(const std::string& path) override;
  void SyncFolder(const std::string& folder) override;
  void RemoveFile(const std::string& path) override;
  void RenameFile(const std::string& from, const std::string& to) override;
  void CopyFile(const std::string& from, const std::string& to) override;
  // Each of the three also flushes the folder of the name it changes, as the file system
  // underneath promises.
  void ReplaceHeld(File& replacement, const std::string& target) override;
  void RemoveHeld(File& held) override;
  void RenameHeld(File& held, const std::string& to) override;
  bool IsNetworkFolder(const std::string& path) override { return inner_.IsNetworkFolder(path); }
  std::string HomeFolder() override { return inner_.HomeFolder(); }
  std::string AbsolutePath(const std::string& path) override { return inner_.AbsolutePath(path); }
  std::string TempFolder() override { return inner_.TempFolder(); }
  void CloseAll() override { inner_.CloseAll(); }

  struct State;  // shared with the wrapped files

 private:
  FileSystem& inner_;
  std::shared_ptr<State> state_;
};

// Which of the first `prefix` changes had surely reached the disk at a power cut right
// after them: true for a file's write or truncation followed (within the prefix) by a flush
// of that file, and for a name made, renamed or removed, or a folder made, followed by a
// flush of every folder whose names it changed. Flushes themselves count as durable.
std::vector<bool> DurableChanges(const std::vector<FileChange>& changes, size_t prefix);

// The folder after the first `prefix` changes, keeping those marked in keep (the others
// lost) on top of the snapshot. A change that cannot apply once an earlier one is lost (a
// rename of a name never made, a file made in a folder never made) does nothing.
FolderState CrashState(const FolderState& snapshot, const std::vector<FileChange>& changes,
                       size_t prefix, const std::vector<bool>& keep);

// Writes a state into folder (made new; an absolute path).
void Materialize(const FolderState& state, const std::string& folder);

// Reads a folder's files and subfolders (recursively) into a state.
FolderState ReadFolderState(const std::string& folder);

}  // namespace kelmora::platform
