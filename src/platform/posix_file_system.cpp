// The file system of a POSIX machine (Linux): open-file-description locks for the share
// modes, positioned I/O, folders. Every failure becomes a RuntimeError with a user-facing
// error number.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"

namespace kelmora::platform {

int ErrorNumberFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return err::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EXDEV:
    case EBUSY:
      return err::kPathFileAccess;
    case EAGAIN:  // a lock taken without waiting and refused
    case ETXTBSY:
      return err::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskFull;
    case EBADF:
    case ENAMETOOLONG:
      return err::kBadFileNameOrNumber;
    case EIO:
    default:
      return err::kDeviceIO;
  }
}

namespace {

[[noreturn]] void ThrowErrno(int e, const std::string& what, const std::string& path) {
  throw RuntimeError(ErrorNumberFromErrno(e), what + " " + path + ": " + std::strerror(e));
}

// The folder part of a path ("." when there is none), for telling a missing file from a
// missing folder.
std::string ParentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An open() failure as the error users see: a missing file is 53, a missing folder 76.
[[noreturn]] void ThrowOpenError(int e, const std::string& path) {
  if (e == ENOENT && !IsDirectory(ParentOf(path))) {
    throw RuntimeError(err::kPathNotFound,
                       "open " + path + ": folder not found (" + std::strerror(e) + ")");
  }
  ThrowErrno(e, "open", path);
}

// Opens path and locks the whole file without waiting (read lock for kRead, write lock
// otherwise). Returns the descriptor and, when size is given, the file's size as it stands
// under the lock; throws 70 when another open holds a conflicting lock.
//
// Another user may replace the file (a rewrite renames its new file into place) or remove
// it between our open and our lock, while he holds his own lock on it; once he lets go,
// our lock is granted on a file that no longer bears the name, and whatever we read there
// is stale and whatever we write is lost. So the name is looked up again under the lock,
// and the open starts over until the file locked is the one the name gives.
int OpenLocked(const std::string& path, OpenMode mode, uint64_t* size = nullptr) {
  // Never waits in open: a FIFO or a device at the name is refused below like any other
  // file that is not a regular one (O_NONBLOCK changes nothing for a regular file).
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreateReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kLock:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case OpenMode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      // A leftover or a planted link goes; unlink never follows a link.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, "remove", path);
      break;
  }
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowOpenError(errno, path);

    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = mode == OpenMode::kRead ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    int rc;
    do {
      rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int e = errno;
      ::close(fd);
      if (e == EAGAIN || e == EACCES) {
        throw RuntimeError(err::kPermissionDenied, "lock " + path + ": file in use");
      }
      // ENOLCK and the like: the file system cannot lock; never work on it unlocked.
      throw RuntimeError(err::kDeviceIO, "lock " + path + ": " + std::strerror(e));
    }

    // Under the lock, so that the size is the one no other user can change while it is held.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      ThrowErrno(e, "stat", path);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      throw RuntimeError(err::kPathFileAccess, "open " + path + ": not a regular file");
    }
    struct stat named;
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino) {
      if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
      return fd;
    }
    ::close(fd);
    if (attempt == kAttempts) {
      throw RuntimeError(err::kPermissionDenied,
                         "lock " + path + ": the file keeps being replaced");
    }
  }
}

// A descriptor with its lock, for the short work of remove, rename and copy.
class LockedFd {
 public:
  LockedFd() = default;
  LockedFd(const std::string& path, OpenMode mode) : fd_(OpenLocked(path, mode)) {}
  LockedFd(const LockedFd&) = delete;
  LockedFd& operator=(const LockedFd&) = delete;
  LockedFd(LockedFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LockedFd& operator=(LockedFd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~LockedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Same file (device and inode) behind the descriptor and the path.
bool PathStillNames(int fd, const std::string& path) {
  struct stat a, b;
  if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Flushes the folder holding path, so that a rename or removal in it reaches the device.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void ReadFully(int fd, uint64_t offset, void* buffer, size_t n, size_t* got,
               const std::string& path) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "read", path);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
}

void WriteFully(int fd, uint64_t offset, const void* buffer, size_t n, const std::string& path) {
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "write", path);
    }
    if (w == 0) ThrowErrno(ENOSPC, "write", path);
    done += static_cast<size_t>(w);
  }
}

void CheckOffset(uint64_t offset, size_t n, const std::string& path) {
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (offset > kMax || n > kMax - offset) {
    throw RuntimeError(err::kBadFileNameOrNumber, "position out of range in " + path);
  }
}

class PosixFile;

// The files one PosixFileSystem has open. Shared with the files, so a file may outlive
// its file system safely.
struct Registry {
  std::mutex mutex;
  std::set<PosixFile*> files;
};

class PosixFile : public File {
 public:
  // size: the file's size when it was opened and locked.
  PosixFile(int fd, std::string path, std::shared_ptr<Registry> registry, uint64_t size)
      : fd_(fd), path_(std::move(path)), registry_(std::move(registry)), size_(size) {
    std::lock_guard<std::mutex> guard(registry_->mutex);
    registry_->files.insert(this);
  }

  ~PosixFile() override {
    std::lock_guard<std::mutex> guard(registry_->mutex);
    registry_->files.erase(this);
    CloseLocked();
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
    int fd = Fd();
    CheckOffset(offset, n, path_);
    size_t got = 0;
    ReadFully(fd, offset, buffer, n, &got, path_);
    return got;
  }

  void WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    int fd = Fd();
    CheckOffset(offset, n, path_);
    size_.reset();
    WriteFully(fd, offset, buffer, n, path_);
  }

  // Every open holds a lock, so no other user writes the file while it is open: the size
  // changes only through this file's own writes and truncations.
  uint64_t Size() override {
    const int fd = Fd();  // a closed file has no size
    if (!size_) {
      struct stat st;
      if (::fstat(fd, &st) != 0) ThrowErrno(errno, "stat", path_);
      size_ = static_cast<uint64_t>(st.st_size);
    }
    return *size_;
  }

  void Truncate(uint64_t size) override {
    int fd = Fd();
    CheckOffset(size, 0, path_);
    size_.reset();
    int rc;
    do {
      rc = ::ftruncate(fd, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) ThrowErrno(errno, "truncate", path_);
  }

  void Sync() override {
    int fd = Fd();
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno(errno, "sync", path_);
  }

  const std::string& path() const override { return path_; }
  void Rename(std::string path) { path_ = std::move(path); }
  // The open descriptor; error 52 once the file is closed.
  int fd() const { return Fd(); }

  // Called with the registry's mutex held.
  void CloseLocked() {
    int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);  // closing the descriptor releases its lock
  }

 private:
  int Fd() const {
    int fd = fd_.load();
    if (fd < 0) throw RuntimeError(err::kBadFileNameOrNumber, "file closed: " + path_);
    return fd;
  }

  std::atomic<int> fd_;
  std::string path_;
  std::shared_ptr<Registry> registry_;
  std::optional<uint64_t> size_;
};

// File-system type numbers (statfs f_type) of network and user-space file systems.
constexpr uint32_t kNetworkMagics[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE (sshfs and the like)
    0x73757245,  // CODA
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x01021997,  // 9P
    0x00C36400,  // CEPH
    0x564C,      // NCP
};

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// The folder holding the file or folder at path, ending with "/" ("./" for a bare name).
std::string FolderPart(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() : registry_(std::make_shared<Registry>()) {}

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    std::optional<NameChange> change;
    if (mode == OpenMode::kCreateReadWrite || mode == OpenMode::kCreateNew)
      change.emplace(*this, path);
    uint64_t size = 0;
    int fd = OpenLocked(path, mode, &size);
    return std::make_unique<PosixFile>(fd, path, registry_, size);
  }

  void CheckReadLock(const std::string& path) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowOpenError(errno, path);
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    int rc;
    do {
      rc = ::fcntl(fd, F_OFD_GETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    const int e = errno;
    ::close(fd);
    if (rc != 0) throw RuntimeError(err::kDeviceIO, "lock " + path + ": " + std::strerror(e));
    if (lock.l_type != F_UNLCK) throw RuntimeError(err::kPermissionDenied, "lock " + path + ": file in use");
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool FolderExists(const std::string& path) override { return IsDirectory(path); }

  PathKind KindOf(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
    if (S_ISREG(st.st_mode)) return PathKind::kFile;
    return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
  }

  bool IsLink(const std::string& path) override {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  void CheckFolder(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      int e = errno;
      if (e == ENOENT || e == ENOTDIR) {
        throw RuntimeError(err::kPathNotFound, "folder not found: " + path);
      }
      ThrowErrno(e, "stat", path);
    }
    if (!S_ISDIR(st.st_mode)) throw RuntimeError(err::kPathNotFound, "not a folder: " + path);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) ThrowErrno(errno, "open folder", path);
    ::closedir(dir);
  }

  std::vector<std::string> ListFiles(const std::string& folder) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      int e = errno;
      if (e == ENOENT) throw RuntimeError(err::kPathNotFound, "folder not found: " + folder);
      ThrowErrno(e, "open folder", folder);
    }
    std::vector<std::string> names;
    int dfd = ::dirfd(dir);
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        int e = errno;
        if (e != 0) {
          ::closedir(dir);
          ThrowErrno(e, "read folder", folder);
        }
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      bool regular = entry->d_type == DT_REG;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st;
        regular = ::fstatat(dfd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (regular) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
  }

  std::optional<FolderStamp> StampOf(const std::string& folder) override {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    FolderStamp stamp;
    stamp.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    const std::string key = folder == "." ? "./" : WithSlash(folder);
    std::lock_guard<std::mutex> guard(changesMutex_);
    if (auto it = changes_.find(key); it != changes_.end()) stamp.ownChanges = it->second;
    return stamp;
  }

  std::optional<FileStamp> StampOfFile(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    return stamp;
  }

  void CreateFolder(const std::string& path) override {
    NameChange change(*this, path);
    if (::mkdir(path.c_str(), 0777) == 0) return;
    int e = errno;
    if (e == EEXIST && IsDirectory(path)) return;
    if (e == ENOENT) throw RuntimeError(err::kPathNotFound, "create folder " + path + ": parent not found");
    ThrowErrno(e, "create folder", path);
  }

  void SyncFolder(const std::string& folder) override {
    const std::string path = folder.empty() ? "." : folder;
    int dfd;
    do {
      dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dfd < 0 && errno == EINTR);
    if (dfd < 0) {
      const int e = errno;
      if (e == ENOENT || e == ENOTDIR)
        throw RuntimeError(err::kPathNotFound, "sync folder " + path + ": folder not found");
      ThrowErrno(e, "open folder", path);
    }
    // A file system that cannot flush a folder (EINVAL) or is read-only has nothing to flush.
    if (::fsync(dfd) != 0 && errno != EINVAL && errno != EROFS) {
      int e = errno;
      ::close(dfd);
      ThrowErrno(e, "sync folder", path);
    }
    ::close(dfd);
  }

  void RemoveFile(const std::string& path) override {
    NameChange change(*this, path);
    LockedFd held(path, OpenMode::kReadWrite);
    if (::unlink(path.c_str()) != 0) ThrowErrno(errno, "remove", path);
  }

  void RenameFile(const std::string& from, const std::string& to) override {
    NameChange changeFrom(*this, from), changeTo(*this, to);
    LockedFd source(from, OpenMode::kReadWrite);
    LockedFd target;
    struct stat a, b;
    if (::stat(to.c_str(), &b) == 0 && S_ISREG(b.st_mode)) {
      bool same = ::fstat(source.fd(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
      if (same) return;  // both names already are this one file
      target = LockedFd(to, OpenMode::kReadWrite);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
      int e = errno;
      if (e == ENOENT) throw RuntimeError(err::kPathNotFound, "rename " + from + " to " + to + ": folder not found");
      ThrowErrno(e, "rename " + from + " to", to);
    }
  }

  void ReplaceHeld(File& replacement, const std::string& target) override {
    auto* file = dynamic_cast<PosixFile*>(&replacement);
    if (file == nullptr) throw RuntimeError(err::kBadFileNameOrNumber, "replace " + target + ": not a file of this system");
    NameChange changeFrom(*this, file->path()), changeTo(*this, target);
    if (::rename(file->path().c_str(), target.c_str()) != 0) ThrowErrno(errno, "rename " + file->path() + " to", target);
    file->Rename(target);
    // The rename itself must reach the device before the old file is forgotten.
    SyncFolderOf(target);
  }

  void RemoveHeld(File& held) override {
    auto* file = dynamic_cast<PosixFile*>(&held);
    if (file == nullptr) throw RuntimeError(err::kBadFileNameOrNumber, "remove " + held.path() + ": not a file of this system");
    NameChange change(*this, file->path());
    if (::unlink(file->path().c_str()) != 0) ThrowErrno(errno, "remove", file->path());
    SyncFolderOf(file->path());
  }

  void RenameHeld(File& held, const std::string& to) override {
    auto* file = dynamic_cast<PosixFile*>(&held);
    if (file == nullptr) throw RuntimeError(err::kBadFileNameOrNumber, "rename " + held.path() + ": not a file of this system");
    NameChange changeFrom(*this, file->path()), changeTo(*this, to);
    LockedFd target;
    struct stat b;
    if (::stat(to.c_str(), &b) == 0 && S_ISREG(b.st_mode) && !PathStillNames(file->fd(), to))
      target = LockedFd(to, OpenMode::kReadWrite);
    if (::rename(file->path().c_str(), to.c_str()) != 0) ThrowErrno(errno, "rename " + file->path() + " to", to);
    file->Rename(to);
    SyncFolderOf(to);
  }

  void CopyFile(const std::string& from, const std::string& to) override {
    NameChange change(*this, to);
    LockedFd source(from, OpenMode::kRead);
    LockedFd target(to, OpenMode::kCreateReadWrite);
    if (::ftruncate(target.fd(), 0) != 0) ThrowErrno(errno, "truncate", to);
    constexpr size_t kChunk = 1 << 20;
    std::vector<char> buffer(kChunk);
    uint64_t offset = 0;
    for (;;) {
      size_t got = 0;
      ReadFully(source.fd(), offset, buffer.data(), kChunk, &got, from);
      if (got == 0) break;
      WriteFully(target.fd(), offset, buffer.data(), got, to);
      offset += got;
    }
  }

  bool IsNetworkFolder(const std::string& path) override {
    struct statfs info;
    if (::statfs(path.c_str(), &info) != 0) return false;
    uint32_t type = static_cast<uint32_t>(info.f_type);
    return std::find(std::begin(kNetworkMagics), std::end(kNetworkMagics), type) !=
           std::end(kNetworkMagics);
  }

  std::string HomeFolder() override {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return WithSlash(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
      return WithSlash(found->pw_dir);
    }
    throw RuntimeError(err::kPathNotFound, "no home folder for this user");
  }

  std::string AbsolutePath(const std::string& path) override {
    std::string full;
    if (!path.empty() && path[0] == '/') {
      full = path;
    } else {
      std::vector<char> buffer(4096);
      while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) ThrowErrno(errno, "current folder for", path);
        buffer.resize(buffer.size() * 2);
      }
      full = std::string(buffer.data()) + "/" + path;
    }
    // Lexical clean-up: empty and "." segments dropped, ".." takes off the segment before.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
      size_t slash = full.find('/', i);
      if (slash == std::string::npos) slash = full.size();
      std::string part = full.substr(i, slash - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    bool folder = !path.empty() && path.back() == '/';
    if (out.empty() || folder) out += '/';
    return out;
  }

  std::string TempFolder() override {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return WithSlash(tmp);
    return "/tmp/";
  }

  void CloseAll() override {
    std::lock_guard<std::mutex> guard(registry_->mutex);
    for (PosixFile* file : registry_->files) file->CloseLocked();
  }

 private:
  // Counts a change of the names in the folder of a path, once before it is made and once
  // after (made or failed), so that a listing taken in between is not reused.
  class NameChange {
   public:
    NameChange(PosixFileSystem& fs, const std::string& path) : fs_(fs), folder_(FolderPart(path)) {
      fs_.CountChange(folder_);
    }
    ~NameChange() { fs_.CountChange(folder_); }
    NameChange(const NameChange&) = delete;
    NameChange& operator=(const NameChange&) = delete;

   private:
    PosixFileSystem& fs_;
    std::string folder_;
  };

  void CountChange(const std::string& folder) {
    std::lock_guard<std::mutex> guard(changesMutex_);
    ++changes_[folder];
  }

  std::shared_ptr<Registry> registry_;
  std::mutex changesMutex_;
  std::unordered_map<std::string, uint64_t> changes_;  // by folder, ending with "/"
};

}  // namespace

std::string File::ReadString(uint64_t offset, size_t n) {
  std::string bytes(n, '\0');
  size_t got = ReadAt(offset, bytes.data(), n);
  bytes.resize(got);
  return bytes;
}

std::unique_ptr<FileSystem> NewPosixFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace kelmora::platform
