#pragma once
// The only door to the operating system: files with share-mode locks, positioned
// reads and writes, folders. Every failure is a RuntimeError carrying the error number
// users see (53 file not found, 70 refused lock, 61 disk full, ...). A test can wrap a
// FileSystem to inject a fault at a chosen call (tests/support/faulty_file_system.h).
//
// Paths are in the file system's encoding (UTF-8). Folders end with "/".
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelmora::platform {

enum class OpenMode {
  kRead,             // shared reading: a read lock, refused (70) while a writer holds the file
  kReadWrite,        // reading and writing locked for others: a write lock, refused (70)
                     // while anyone else holds the file; the file must exist
  kCreateReadWrite,  // as kReadWrite, creating the file when it is missing
  kCreateNew,        // a work file made new, as kReadWrite: whatever stands at the name (a
                     // leftover, a link) is removed first, the link itself and never what
                     // it points at, and the file is created where no name is (no link is
                     // followed); for names no other user works on at the same time
  kLock,             // a lock file: as kCreateReadWrite, but a link at the name is refused
                     // (75) and never followed
};

// What tells whether the names in a folder may have changed since it was last listed: the
// folder's modification time, and the count of names the file system has itself made,
// renamed or removed in it (which also catches its own change made within the same tick
// of the folder's clock).
struct FolderStamp {
  int64_t modifiedNs = 0;  // nanoseconds since 1970-01-01 UTC
  uint64_t ownChanges = 0;
  friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
};

// What tells that a file was changed or replaced: its size, the times of its last change
// of content and of status, and its identity (a file renamed into its place is another).
struct FileStamp {
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint64_t device = 0, inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What stands at a path.
enum class PathKind { kMissing, kFile, kFolder, kOther };  // kOther: a FIFO, a device, ...

// One open file. Closed when destroyed, or earlier by FileSystem::CloseAll (after which
// every call fails with error 52).
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset (0-based); fewer at the end of the file.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t n) = 0;
  // Writes all n bytes at offset (0-based), growing the file as needed.
  virtual void WriteAt(uint64_t offset, const void* buffer, size_t n) = 0;
  virtual uint64_t Size() = 0;
  virtual void Truncate(uint64_t size) = 0;
  // Flushes written bytes to the device.
  virtual void Sync() = 0;
  virtual const std::string& path() const = 0;

  // Conveniences over ReadAt/WriteAt.
  std::string ReadString(uint64_t offset, size_t n);
  void WriteString(uint64_t offset, const std::string& bytes) {
    WriteAt(offset, bytes.data(), bytes.size());
  }
};

// A file open elsewhere, lent for one operation: every call goes to the held file, and
// destroying the loan leaves the held file open (and its lock held).
class LentFile final : public File {
 public:
  explicit LentFile(File& held) : held_(held) {}
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
    return held_.ReadAt(offset, buffer, n);
  }
  void WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    held_.WriteAt(offset, buffer, n);
  }
  uint64_t Size() override { return held_.Size(); }
  void Truncate(uint64_t size) override { held_.Truncate(size); }
  void Sync() override { held_.Sync(); }
  const std::string& path() const override { return held_.path(); }

 private:
  File& held_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode) = 0;
  // Fails as Open(path, kRead) would if the file were opened and read-locked now (missing:
  // 53; a write lock of another user on it: 70), without keeping it open or reading it:
  // for a read that must meet a writer of a file it does not read.
  virtual void CheckReadLock(const std::string& path) { (void)Open(path, OpenMode::kRead); }

  virtual bool FileExists(const std::string& path) = 0;    // a regular file
  virtual bool FolderExists(const std::string& path) = 0;  // a directory
  // What stands at path, links followed, told without opening it (a FIFO is never waited on).
  virtual PathKind KindOf(const std::string& path) {
    if (FileExists(path)) return PathKind::kFile;
    return FolderExists(path) ? PathKind::kFolder : PathKind::kMissing;
  }
  // A symbolic link (not followed; a trailing "/" is ignored).
  virtual bool IsLink(const std::string& path) = 0;
  // Fails with 76 when the folder is missing, 75 when it cannot be read.
  virtual void CheckFolder(const std::string& path) = 0;
  // Names of the regular files directly in a folder (no subfolders), in no set order.
  virtual std::vector<std::string> ListFiles(const std::string& folder) = 0;
  // The folder's stamp; nullopt when it cannot be told (a missing folder, or a file system
  // that keeps none), and then no listing of it is reused.
  virtual std::optional<FolderStamp> StampOf(const std::string& /*folder*/) { return std::nullopt; }
  // The stamp of the file at path (links followed); nullopt when there is none or the file
  // system cannot tell.
  virtual std::optional<FileStamp> StampOfFile(const std::string& /*path*/) { return std::nullopt; }
  virtual void CreateFolder(const std::string& path) = 0;
  // Flushes the folder's names to the device: the files made, renamed or removed in it
  // (CreateFolder, RemoveFile, RenameFile, CopyFile, a file made by Open) stand after a
  // power cut only once their folder is flushed. A new folder's own name is in its parent.
  virtual void SyncFolder(const std::string& folder) = 0;
  // Remove, rename and replace take a write lock on the file first (refused: 70), so no
  // other user can be working on it.
  virtual void RemoveFile(const std::string& path) = 0;
  virtual void RenameFile(const std::string& from, const std::string& to) = 0;
  // Copies a file (read lock on the source, write lock on the target, which is replaced).
  virtual void CopyFile(const std::string& from, const std::string& to) = 0;
  // Puts replacement, a file written beside target and opened through this FileSystem
  // with a write lock, in the place of target in one atomic rename, and flushes the
  // folder. The caller holds target's own file (when there is one) with a write lock, so
  // nobody is working on it. replacement keeps its lock and from then on names target.
  virtual void ReplaceHeld(File& replacement, const std::string& target) = 0;
  // Removes the file held, which the caller opened through this FileSystem with a write
  // lock, and flushes the folder; the handle stays open (and locked) until it is closed.
  virtual void RemoveHeld(File& held) = 0;
  // Gives the file held (opened through this FileSystem with a write lock) the name to;
  // a file already named to is write-locked first (refused: 70) and replaced. The folder
  // is flushed. The handle keeps its lock and from then on names to.
  virtual void RenameHeld(File& held, const std::string& to) = 0;

  // True when the folder lies on a network file system (NFS, SMB/CIFS, FUSE such as sshfs).
  virtual bool IsNetworkFolder(const std::string& path) = 0;
  virtual std::string HomeFolder() = 0;
  // A path made absolute against the current directory (not resolved through links).
  virtual std::string AbsolutePath(const std::string& path) = 0;
  // A folder for short-lived work files of this process.
  virtual std::string TempFolder() = 0;

  // Closes every file this FileSystem has open.
  virtual void CloseAll() = 0;
};

// The name of an existing file in folder whose name equals name without regard to letter
// case (the exact name is preferred); name itself when there is none.
std::string ResolveFileName(FileSystem& fs, const std::string& folder, const std::string& name);

// The same answers as ResolveFileName, from one listing of each folder kept between calls:
// a folder is listed again when its stamp changed (another user, or this process, made,
// renamed or removed a name in it). A listing is kept only when the folder had stood
// still for a while before it was taken (a tenth of a second, two seconds on a network
// file system), longer than a tick of the folder's clock: a change in the same tick as the one
// before it would leave the stamp as it was. A lookup whose exact name exists lists
// nothing. Not for use by two threads at once.
class FolderNames {
 public:
  explicit FolderNames(FileSystem& fs) : fs_(fs) {}
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  std::string Resolve(const std::string& folder, const std::string& name);

 private:
  struct Listing {
    std::optional<FolderStamp> stamp;
    bool settled = false;  // the folder had stood still long enough: the listing is reused
    // The names by their letters folded (Windows-1252), each the first in byte order of
    // the names that fold alike; names that have no Windows-1252 form are left out.
    std::unordered_map<std::string, std::string> byFolded;
  };
  // The listing of folder, taken again when it may be out of date; null when the folder
  // cannot be listed.
  const Listing* Names(const std::string& folder);

  FileSystem& fs_;
  std::map<std::string, Listing> folders_;
};

// The real file system of this machine; each instance tracks its own open files.
std::unique_ptr<FileSystem> NewPosixFileSystem();

// Maps an errno value onto the error numbers of common/errors.h.
int ErrorNumberFromErrno(int e);

}  // namespace kelmora::platform
