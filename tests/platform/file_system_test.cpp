#include "platform/file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "common/errors.h"
#include "platform/temp_folder.h"
#include "support/faulty_file_system.h"

namespace kelmora::platform {
namespace {

using testing::TempFolder;

// The error number a call throws, or nullopt when it throws nothing.
std::optional<int> ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return std::nullopt;
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class FileSystemTest : public ::testing::Test {
 protected:
  // The error number a call throws when a user whom permissions bind makes it: this
  // process when it is not root; else, since root is refused nothing, a child process
  // that first gives up root for user and group nobody (65534). The test folder is
  // opened to others for that user.
  std::optional<int> ErrorOfOrdinaryUser(const std::function<void()>& call) {
    if (::geteuid() != 0) return ErrorOf(call);
    ::chmod(dir.path().c_str(), 0755);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(kCannotDropRoot);
      if (!fs->FolderExists(dir.path())) ::_exit(kFolderUnreachable);
      std::optional<int> error = ErrorOf(call);
      ::_exit(error ? *error : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      ADD_FAILURE() << "the call as user nobody did not end normally";
      return -1;
    }
    const int code = WEXITSTATUS(status);
    if (code == kCannotDropRoot) ADD_FAILURE() << "cannot give up root for user nobody";
    if (code == kFolderUnreachable) ADD_FAILURE() << "user nobody cannot reach " << dir.path();
    if (code == 0) return std::nullopt;
    return code;
  }
  static constexpr int kCannotDropRoot = 254, kFolderUnreachable = 253;

  TempFolder dir;
  std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
};

TEST_F(FileSystemTest, PositionedWritesAndReadsRoundTrip) {
  std::string path = dir / "t.txt";
  {
    auto f = fs->Open(path, OpenMode::kCreateReadWrite);
    EXPECT_EQ(f->path(), path);
    // The size follows every write and truncation of the file, asked after each one.
    EXPECT_EQ(f->Size(), 0u);
    f->WriteString(10, "XY");
    EXPECT_EQ(f->Size(), 12u);
    f->WriteString(0, "HELLO");
    EXPECT_EQ(f->Size(), 12u);
    // A read past the end returns what there is; the gap reads as zero bytes.
    EXPECT_EQ(f->ReadString(3, 100), std::string("LO\0\0\0\0\0XY", 9));
    EXPECT_EQ(f->ReadString(12, 5), "");
    char byte = 'q';
    EXPECT_EQ(f->ReadAt(50, &byte, 1), 0u);
    f->Truncate(4);
    EXPECT_EQ(f->Size(), 4u);
    f->WriteString(6, "Z");
    EXPECT_EQ(f->Size(), 7u);
    f->Truncate(4);
    f->Sync();
  }
  auto again = fs->Open(path, OpenMode::kRead);
  EXPECT_EQ(again->ReadString(0, 100), "HELL");
  // Opening for writing keeps the bytes: only CopyFile replaces a file's content.
  again.reset();
  auto writer = fs->Open(path, OpenMode::kCreateReadWrite);
  EXPECT_EQ(writer->ReadString(0, 100), "HELL");
}

TEST_F(FileSystemTest, LargeTransfersAreComplete) {
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  auto f = fs->Open(dir / "big", OpenMode::kCreateReadWrite);
  f->WriteString(5, bytes);
  EXPECT_EQ(f->Size(), bytes.size() + 5);
  EXPECT_EQ(f->ReadString(5, bytes.size()), bytes);
}

struct LockCase {
  OpenMode first;
  OpenMode second;
  bool allowed;
};

class LockTest : public FileSystemTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, SecondOpenInOneProcessObeysTheFirstLock) {
  const LockCase& c = GetParam();
  std::string path = dir / "t.txt";
  dir.Write("t.txt", "CONTENT");
  auto first = fs->Open(path, c.first);
  // A second session of the same process behaves like another user.
  auto other = NewPosixFileSystem();
  if (c.allowed) {
    auto second = other->Open(path, c.second);
    EXPECT_EQ(second->ReadString(0, 7), "CONTENT");
    return;
  }
  int before = OpenDescriptors();
  EXPECT_EQ(ErrorOf([&] { other->Open(path, c.second); }), err::kPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { fs->Open(path, c.second); }), err::kPermissionDenied);
  EXPECT_EQ(OpenDescriptors(), before) << "a refused open leaves no descriptor behind";
  EXPECT_EQ(dir.Read("t.txt"), "CONTENT");

  // Released when the holder is destroyed...
  first.reset();
  auto second = other->Open(path, c.second);
  EXPECT_EQ(ErrorOf([&] { fs->Open(path, c.first); }), err::kPermissionDenied);
  // ...or closed by its session's CloseAll.
  other->CloseAll();
  EXPECT_NO_THROW(fs->Open(path, c.first));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LockTest,
    ::testing::Values(LockCase{OpenMode::kRead, OpenMode::kRead, true},
                      LockCase{OpenMode::kRead, OpenMode::kReadWrite, false},
                      LockCase{OpenMode::kRead, OpenMode::kCreateReadWrite, false},
                      LockCase{OpenMode::kReadWrite, OpenMode::kRead, false},
                      LockCase{OpenMode::kReadWrite, OpenMode::kReadWrite, false},
                      LockCase{OpenMode::kCreateReadWrite, OpenMode::kCreateReadWrite, false}),
    [](const ::testing::TestParamInfo<LockCase>& info) {
      auto name = [](OpenMode m) {
        return m == OpenMode::kRead ? "Read" : m == OpenMode::kReadWrite ? "ReadWrite" : "Create";
      };
      return std::string(name(info.param.first)) + "Then" + name(info.param.second);
    });

TEST_F(FileSystemTest, CheckReadLockFailsWhereAReadOpenWouldAndKeepsNothingOpen) {
  const std::string path = dir / "t.txt";
  dir.Write("t.txt", "x");
  auto other = NewPosixFileSystem();
  const int before = OpenDescriptors();
  EXPECT_NO_THROW(other->CheckReadLock(path));
  {
    auto reader = fs->Open(path, OpenMode::kRead);
    EXPECT_NO_THROW(other->CheckReadLock(path));
  }
  {
    auto writer = fs->Open(path, OpenMode::kReadWrite);
    EXPECT_EQ(ErrorOf([&] { other->CheckReadLock(path); }), err::kPermissionDenied);
    EXPECT_EQ(ErrorOf([&] { fs->CheckReadLock(path); }), err::kPermissionDenied);
  }
  EXPECT_NO_THROW(fs->CheckReadLock(path));
  EXPECT_EQ(ErrorOf([&] { fs->CheckReadLock(dir / "missing.txt"); }), err::kFileNotFound);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileSystemTest, LockHeldByAnotherProcessIsRefused) {
  std::string path = dir / "t.txt";
  dir.Write("t.txt", "x");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      auto childFs = NewPosixFileSystem();
      auto held = childFs->Open(path, OpenMode::kReadWrite);
      char c = 'r';
      if (::write(ready[1], &c, 1) != 1) status = 2;
      if (::read(release[0], &c, 1) != 1) status = 3;
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child could not take its lock";
  EXPECT_EQ(ErrorOf([&] { fs->Open(path, OpenMode::kRead); }), err::kPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { fs->RemoveFile(path); }), err::kPermissionDenied);
  ASSERT_EQ(::write(release[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(release[1]);
  EXPECT_NO_THROW(fs->Open(path, OpenMode::kReadWrite));
}

TEST_F(FileSystemTest, OpenFailuresCarryTheirErrorNumbers) {
  ::mkdir((dir / "sub").c_str(), 0777);
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
    EXPECT_EQ(ErrorOf([&] { fs->Open(dir / "missing.txt", mode); }), err::kFileNotFound);
  }
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kCreateReadWrite}) {
    EXPECT_EQ(ErrorOf([&] { fs->Open(dir / "nofolder/t.txt", mode); }), err::kPathNotFound);
    EXPECT_EQ(ErrorOf([&] { fs->Open(dir / "sub", mode); }), err::kPathFileAccess);
  }
  EXPECT_FALSE(fs->FileExists(dir / "missing.txt"));
  EXPECT_FALSE(fs->FileExists(dir / "sub"));
}

TEST_F(FileSystemTest, ReadOnlyFileRefusesWriting) {
  dir.Write("ro.txt", "x");
  ::chmod((dir / "ro.txt").c_str(), 0444);
  EXPECT_EQ(ErrorOfOrdinaryUser([&] { fs->Open(dir / "ro.txt", OpenMode::kRead); }), std::nullopt);
  EXPECT_EQ(ErrorOfOrdinaryUser([&] { fs->Open(dir / "ro.txt", OpenMode::kReadWrite); }),
            err::kPathFileAccess);
  EXPECT_EQ(ErrorOfOrdinaryUser([&] { fs->Open(dir / "ro.txt", OpenMode::kCreateReadWrite); }),
            err::kPathFileAccess);
  EXPECT_EQ(dir.Read("ro.txt"), "x");
}

TEST_F(FileSystemTest, CloseAllClosesOnlyThisSessionsFiles) {
  dir.Write("a.txt", "AAAA");
  dir.Write("b.txt", "BBBB");
  auto a = fs->Open(dir / "a.txt", OpenMode::kReadWrite);
  auto other = NewPosixFileSystem();
  auto b = other->Open(dir / "b.txt", OpenMode::kReadWrite);

  fs->CloseAll();
  char buffer[4];
  EXPECT_EQ(ErrorOf([&] { a->ReadAt(0, buffer, 4); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { a->WriteString(0, "x"); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { a->Size(); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { a->Truncate(0); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { a->Sync(); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(dir.Read("a.txt"), "AAAA");
  // Its lock is gone; the other session's file is still open and locked.
  EXPECT_NO_THROW(other->Open(dir / "a.txt", OpenMode::kReadWrite));
  EXPECT_EQ(b->ReadString(0, 4), "BBBB");
  EXPECT_EQ(ErrorOf([&] { fs->Open(dir / "b.txt", OpenMode::kRead); }), err::kPermissionDenied);

  // A file may outlive its file system; destroying it still releases its lock.
  auto c = fs->Open(dir / "a.txt", OpenMode::kReadWrite);
  fs.reset();
  c->WriteString(0, "C");
  c.reset();
  a.reset();
  EXPECT_NO_THROW(other->Open(dir / "a.txt", OpenMode::kReadWrite));
  EXPECT_EQ(dir.Read("a.txt"), "CAAA");
}

TEST_F(FileSystemTest, RemoveAndRenameNeedTheWriteLock) {
  dir.Write("a.txt", "AAA");
  dir.Write("b.txt", "BBB");
  auto other = NewPosixFileSystem();
  {
    auto reader = other->Open(dir / "a.txt", OpenMode::kRead);
    EXPECT_EQ(ErrorOf([&] { fs->RemoveFile(dir / "a.txt"); }), err::kPermissionDenied);
    EXPECT_EQ(ErrorOf([&] { fs->RenameFile(dir / "a.txt", dir / "c.txt"); }),
              err::kPermissionDenied);
    // A held target is not replaced either.
    EXPECT_EQ(ErrorOf([&] { fs->RenameFile(dir / "b.txt", dir / "a.txt"); }),
              err::kPermissionDenied);
  }
  EXPECT_EQ(dir.Read("a.txt"), "AAA");
  EXPECT_EQ(dir.Read("b.txt"), "BBB");

  fs->RenameFile(dir / "b.txt", dir / "a.txt");  // replaces the existing target
  EXPECT_FALSE(fs->FileExists(dir / "b.txt"));
  EXPECT_EQ(dir.Read("a.txt"), "BBB");
  fs->RenameFile(dir / "a.txt", dir / "c.txt");
  EXPECT_EQ(dir.Read("c.txt"), "BBB");
  fs->RemoveFile(dir / "c.txt");
  EXPECT_FALSE(fs->FileExists(dir / "c.txt"));

  EXPECT_EQ(ErrorOf([&] { fs->RemoveFile(dir / "c.txt"); }), err::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { fs->RenameFile(dir / "c.txt", dir / "d.txt"); }), err::kFileNotFound);
  dir.Write("e.txt", "E");
  EXPECT_EQ(ErrorOf([&] { fs->RenameFile(dir / "e.txt", dir / "nofolder/e.txt"); }),
            err::kPathNotFound);
  EXPECT_EQ(dir.Read("e.txt"), "E");
  EXPECT_NO_THROW(fs->Open(dir / "e.txt", OpenMode::kReadWrite)) << "no lock left behind";
}

// Another user replaces a file again and again under his write lock, as a rewrite does.
// A lock granted to an open is always on the file the name gives at that moment, never on
// one replaced between the open and the lock: what is written there would be lost.
TEST_F(FileSystemTest, ALockIsOnTheFileTheNameGivesNow) {
  dir.Write("t", "0");
  std::atomic<bool> stop{false};
  std::atomic<int> replaced{0};
  std::thread rewriter([&] {
    auto other = NewPosixFileSystem();
    while (!stop) {
      try {
        auto held = other->Open(dir / "t", OpenMode::kReadWrite);
        auto fresh = other->Open(dir / "t.new", OpenMode::kCreateReadWrite);
        fresh->Truncate(0);
        fresh->WriteString(0, held->ReadString(0, 16));
        other->ReplaceHeld(*fresh, dir / "t");
        ++replaced;
      } catch (const RuntimeError& e) {
        if (e.number() != err::kPermissionDenied) ADD_FAILURE() << e.what();
      }
    }
  });
  // Three users open it meanwhile, each writing its own mark under its lock and reading
  // the file by name: another content means the mark went into a file replaced already.
  std::atomic<int> locks{0}, lost{0};
  std::vector<std::thread> users;
  for (int u = 0; u < 3; ++u) {
    users.emplace_back([&, u] {
      auto mine = NewPosixFileSystem();
      for (int n = 0; replaced < 80; ++n) {
        try {
          auto f = mine->Open(dir / "t", OpenMode::kReadWrite);
          ++locks;
          const std::string mark = std::to_string(u) + "." + std::to_string(n);
          f->Truncate(0);
          f->WriteString(0, mark);
          if (dir.Read("t") != mark) ++lost;
        } catch (const RuntimeError& e) {
          if (e.number() != err::kPermissionDenied) ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& user : users) user.join();
  stop = true;
  rewriter.join();
  EXPECT_EQ(lost, 0) << "writes lost out of " << locks << " locks";
}

TEST_F(FileSystemTest, CopyFileReplacesTheTargetUnderLocks) {
  std::string bytes(2 * 1024 * 1024 + 333, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  dir.Write("src", bytes);
  dir.Write("dst", std::string(3 * 1024 * 1024, 'z'));  // longer than the source
  fs->CopyFile(dir / "src", dir / "dst");
  EXPECT_EQ(dir.Read("dst"), bytes);
  fs->CopyFile(dir / "src", dir / "new");
  EXPECT_EQ(dir.Read("new"), bytes);

  auto other = NewPosixFileSystem();
  {
    auto reader = other->Open(dir / "dst", OpenMode::kRead);
    EXPECT_EQ(ErrorOf([&] { fs->CopyFile(dir / "new", dir / "dst"); }), err::kPermissionDenied);
  }
  {
    auto writer = other->Open(dir / "src", OpenMode::kReadWrite);
    EXPECT_EQ(ErrorOf([&] { fs->CopyFile(dir / "src", dir / "dst"); }), err::kPermissionDenied);
  }
  // A file copied onto itself is refused, never emptied.
  EXPECT_EQ(ErrorOf([&] { fs->CopyFile(dir / "src", dir / "src"); }), err::kPermissionDenied);
  EXPECT_EQ(dir.Read("src"), bytes);
  EXPECT_EQ(ErrorOf([&] { fs->CopyFile(dir / "none", dir / "dst"); }), err::kFileNotFound);
}

// A work file made new never writes through what stood at its name.
TEST_F(FileSystemTest, CreateNewRemovesWhatStoodAtTheNameAndFollowsNoLink) {
  dir.Write("target.txt", "kept");
  std::filesystem::create_symlink(dir / "target.txt", dir / "link.new");
  std::filesystem::create_symlink(dir / "none.txt", dir / "dangling.new");
  dir.Write("leftover.new", "old bytes");
  for (const char* name : {"link.new", "dangling.new", "leftover.new", "fresh.new"}) {
    SCOPED_TRACE(name);
    auto f = fs->Open(dir / name, OpenMode::kCreateNew);
    EXPECT_EQ(f->Size(), 0u);
    f->WriteAt(0, "new", 3);
    f->Sync();
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name));
    EXPECT_EQ(dir.Read(name), "new");
  }
  EXPECT_EQ(dir.Read("target.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));
}

TEST_F(FileSystemTest, Folders) {
  dir.Write("one.txt", "1");
  dir.Write("two.TXT", "2");
  ::mkdir((dir / "sub").c_str(), 0777);
  std::filesystem::create_symlink(dir / "one.txt", dir / "link.txt");
  auto names = fs->ListFiles(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.txt", "one.txt", "two.TXT"}));
  EXPECT_TRUE(fs->ListFiles(dir / "sub").empty());
  EXPECT_EQ(ErrorOf([&] { fs->ListFiles(dir / "none/"); }), err::kPathNotFound);

  EXPECT_TRUE(fs->FolderExists(dir / "sub/"));
  EXPECT_FALSE(fs->FolderExists(dir / "one.txt"));
  EXPECT_EQ(ErrorOf([&] { fs->CheckFolder(dir / "sub/"); }), std::nullopt);
  EXPECT_EQ(ErrorOf([&] { fs->CheckFolder(dir / "none/"); }), err::kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { fs->CheckFolder(dir / "one.txt"); }), err::kPathNotFound);

  fs->CreateFolder(dir / "new/");
  EXPECT_TRUE(fs->FolderExists(dir / "new/"));
  EXPECT_NO_THROW(fs->CreateFolder(dir / "new/"));
  EXPECT_EQ(ErrorOf([&] { fs->CreateFolder(dir / "none/deeper/"); }), err::kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { fs->CreateFolder(dir / "one.txt"); }), err::kPathFileAccess);

  EXPECT_EQ(ErrorOf([&] { fs->SyncFolder(dir / "new/"); }), std::nullopt);
  EXPECT_EQ(ErrorOf([&] { fs->SyncFolder(dir / "none/"); }), err::kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { fs->SyncFolder(dir / "one.txt"); }), err::kPathNotFound);

  EXPECT_FALSE(fs->IsNetworkFolder(dir.path()));  // local test folders
  EXPECT_FALSE(fs->IsNetworkFolder("/proc/"));
}

TEST_F(FileSystemTest, UnreadableFolder) {
  ::mkdir((dir / "closed").c_str(), 0000);
  EXPECT_EQ(ErrorOfOrdinaryUser([&] { fs->CheckFolder(dir / "closed/"); }), err::kPathFileAccess);
  EXPECT_EQ(ErrorOfOrdinaryUser([&] { fs->ListFiles(dir / "closed/"); }), err::kPathFileAccess);
}

TEST_F(FileSystemTest, ResolveFileNameIgnoresLetterCase) {
  dir.Write("persons_data.TXT", "");
  dir.Write("a.txt", "");
  dir.Write("A.TXT", "");
  dir.Write("citt\xC3\xA0.txt", "");  // "città.txt" in UTF-8
  dir.Write("\xE6\x97\xA5.txt", "");   // a name with no Windows-1252 form
  ::mkdir((dir / "folder.txt").c_str(), 0777);
  const std::string& d = dir.path();
  EXPECT_EQ(ResolveFileName(*fs, d, "Persons_Data.txt"), "persons_data.TXT");
  EXPECT_EQ(ResolveFileName(*fs, d, "A.TXT"), "A.TXT");  // the exact name first
  EXPECT_EQ(ResolveFileName(*fs, d, "a.txt"), "a.txt");
  EXPECT_EQ(ResolveFileName(*fs, d, "CITT\xC3\x80.TXT"), "citt\xC3\xA0.txt");  // "CITTÀ.TXT"
  // Characters outside Windows-1252 would all read as "?": they must not match.
  EXPECT_EQ(ResolveFileName(*fs, d, "\xE4\xB8\xAD.txt"), "\xE4\xB8\xAD.txt");
  EXPECT_EQ(ResolveFileName(*fs, d, "?.txt"), "?.txt");
  EXPECT_EQ(ResolveFileName(*fs, d, "Folder.TXT"), "Folder.TXT");  // folders are not files
  EXPECT_EQ(ResolveFileName(*fs, d, "New_Table.txt"), "New_Table.txt");
  EXPECT_EQ(ResolveFileName(*fs, dir / "none/", "Persons_Data.txt"), "Persons_Data.txt");
  // The folder may be given without its closing "/".
  EXPECT_EQ(ResolveFileName(*fs, d.substr(0, d.size() - 1), "PERSONS_DATA.txt"),
            "persons_data.TXT");
}

// A folder's modification time put seconds into the past, as a folder that has stood
// still since.
void Settle(const std::string& folder) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 10;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

TEST_F(FileSystemTest, FolderNamesAnswerAsResolveFileName) {
  dir.Write("persons_data.TXT", "");
  dir.Write("a.txt", "");
  dir.Write("A.TXT", "");
  dir.Write("B.txt", "");
  dir.Write("b.TXT", "");
  dir.Write("citt\xC3\xA0.txt", "");
  dir.Write("\xE6\x97\xA5.txt", "");
  ::mkdir((dir / "folder.txt").c_str(), 0777);
  const std::string& d = dir.path();
  FolderNames names(*fs);
  for (const std::string& folder : {d, d.substr(0, d.size() - 1), dir / "none/"}) {
    for (const char* name :
         {"Persons_Data.txt", "A.TXT", "a.txt", "b.txt", "B.TXT", "CITT\xC3\x80.TXT",
          "\xE4\xB8\xAD.txt", "?.txt", "Folder.TXT", "New_Table.txt"})
      EXPECT_EQ(names.Resolve(folder, name), ResolveFileName(*fs, folder, name))
          << folder << " " << name;
  }
  EXPECT_EQ(names.Resolve(d, "b.txt"), "B.txt");  // the first in byte order of those alike
}

TEST_F(FileSystemTest, FolderNamesListAFolderAgainOnlyWhenItMayHaveChanged) {
  FaultyFileSystem counted(*fs);
  FolderNames names(counted);
  dir.Write("Persons_Data.txt", "");
  Settle(dir.path());
  // Names missing in every letter case, looked up again and again: one listing.
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(names.Resolve(dir.path(), "T" + std::to_string(i) + "_Index01.txt"),
              "T" + std::to_string(i) + "_Index01.txt");
  EXPECT_EQ(names.Resolve(dir.path(), "PERSONS_DATA.TXT"), "Persons_Data.txt");
  EXPECT_EQ(counted.Calls(FaultyFileSystem::Op::List), 1);

  // Another user's new file changes the folder's time: it is found.
  Settle(dir.path());
  auto other = NewPosixFileSystem();
  other->Open(dir / "NEW.TXT", OpenMode::kCreateReadWrite);
  EXPECT_EQ(names.Resolve(dir.path(), "new.txt"), "NEW.TXT");
  EXPECT_EQ(counted.Calls(FaultyFileSystem::Op::List), 2);

  // This process's own change is seen even when the folder's time is put back as it was.
  Settle(dir.path());
  EXPECT_EQ(names.Resolve(dir.path(), "x.txt"), "x.txt");
  struct stat before;
  ASSERT_EQ(::stat(dir.path().c_str(), &before), 0);
  counted.Open(dir / "Own.TXT", OpenMode::kCreateReadWrite);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  EXPECT_EQ(names.Resolve(dir.path(), "own.txt"), "Own.TXT");
  counted.RemoveFile(dir / "Own.TXT");
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  EXPECT_EQ(names.Resolve(dir.path(), "own.txt"), "own.txt");

  // A folder changed a moment ago may change again within the same tick of its clock,
  // unseen by its time: its listing is not kept.
  dir.Write("fresh.txt", "");
  const int listed = counted.Calls(FaultyFileSystem::Op::List);
  names.Resolve(dir.path(), "y.txt");
  names.Resolve(dir.path(), "y.txt");
  EXPECT_EQ(counted.Calls(FaultyFileSystem::Op::List), listed + 2);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(FileSystemTest, PathsOfThisMachine) {
  std::string cwd = std::filesystem::current_path().string();
  if (cwd.back() != '/') cwd += '/';
  EXPECT_EQ(fs->AbsolutePath("data/"), cwd + "data/");
  EXPECT_EQ(fs->AbsolutePath("data/t.txt"), cwd + "data/t.txt");
  EXPECT_EQ(fs->AbsolutePath("/a/./b//c/../d/"), "/a/b/d/");
  EXPECT_EQ(fs->AbsolutePath("/a/b/../../.."), "/");
  EXPECT_EQ(fs->AbsolutePath("/x/y"), "/x/y");
  // A link in the path is kept, not resolved.
  std::filesystem::create_directory_symlink(dir / "", dir / "link");
  EXPECT_EQ(fs->AbsolutePath(dir / "link/f.txt"), dir / "link/f.txt");

  {
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(fs->HomeFolder(), "/home/someone/");
  }
  {
    ScopedEnv home("HOME", nullptr);
    std::string h = fs->HomeFolder();
    EXPECT_TRUE(!h.empty() && h.front() == '/' && h.back() == '/') << h;
  }
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(fs->TempFolder(), "/var/tmp/");
  }
  {
    ScopedEnv tmp("TMPDIR", nullptr);
    EXPECT_EQ(fs->TempFolder(), "/tmp/");
  }
}

TEST(ErrorNumberFromErrnoTest, MapsSystemErrorsOntoUserErrors) {
  struct Case {
    int e;
    int number;
  };
  const Case cases[] = {
      {ENOENT, err::kFileNotFound},   {ENOTDIR, err::kPathNotFound},
      {EACCES, err::kPathFileAccess}, {EPERM, err::kPathFileAccess},
      {EROFS, err::kPathFileAccess},  {EISDIR, err::kPathFileAccess},
      {EAGAIN, err::kPermissionDenied}, {ENOSPC, err::kDiskFull},
      {EDQUOT, err::kDiskFull},       {EFBIG, err::kDiskFull},
      {EIO, err::kDeviceIO},          {EBADF, err::kBadFileNameOrNumber},
      {ENAMETOOLONG, err::kBadFileNameOrNumber}, {ESTALE, err::kDeviceIO},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumberFromErrno(c.e), c.number) << "errno " << c.e;
  }
}

}  // namespace
}  // namespace kelmora::platform
