/*
 * Tests a wrapper file system that counts calls by operation and makes chosen calls throw.
 * FailAt(op, n, number) makes the n-th call of op, counted from that moment, throw a RuntimeError
 * carrying that number. FailAlways makes every call of op fail until Clear, which also drops
 * pending FailAt faults. Calls and ResetCalls report and zero the counts. Each test runs on real
 * files in a TempFolder, so it can check that a failed call changed nothing and that the calls
 * after it go through to the wrapped file system.
 */
#include "support/faulty_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "common/errors.h"
#include "platform/temp_folder.h"

namespace kelmora::platform {
namespace {

using Op = FaultyFileSystem::Op;
using testing::TempFolder;

// Returns the number of a thrown RuntimeError, or nullopt when the call returns; other exceptions
// pass through.
std::optional<int> ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return std::nullopt;
}

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  TempFolder dir;
  // Declared before fs, so the real file system exists when fs is built around it.
  std::unique_ptr<FileSystem> real = NewPosixFileSystem();
  FaultyFileSystem fs{*real};
};

TEST_F(FaultyFileSystemTest, ChosenWriteFailsAndTheOthersAreDone) {
  auto f = fs.Open(dir / "t.txt", OpenMode::kCreateReadWrite);
  // The second write from now fails.
  fs.FailAt(Op::Write, 2, err::kDiskFull);
  f->WriteString(0, "AAAA");
  EXPECT_EQ(ErrorOf([&] { f->WriteString(4, "BBBB"); }), err::kDiskFull);
  EXPECT_EQ(dir.Read("t.txt"), "AAAA");  // the failed write wrote nothing
  f->WriteString(4, "CC");
  EXPECT_EQ(dir.Read("t.txt"), "AAAACC");
  // The failed write counts among the three.
  EXPECT_EQ(fs.Calls(Op::Write), 3);
  EXPECT_EQ(fs.Calls(Op::Read), 0);
}

TEST_F(FaultyFileSystemTest, CallsAreCountedAcrossFilesFromNow) {
  dir.Write("a", "a");
  dir.Write("b", "b");
  auto a = fs.Open(dir / "a", OpenMode::kRead);
  auto b = fs.Open(dir / "b", OpenMode::kRead);
  a->ReadString(0, 1);
  EXPECT_EQ(fs.Calls(Op::Read), 1);
  // Two faults pending for Read, counted from the same point: the first and the third.
  fs.FailAt(Op::Read, 3, err::kDeviceIO);  // the third read from here on
  fs.FailAt(Op::Read, 1, err::kInputPastEnd);
  EXPECT_EQ(ErrorOf([&] { b->ReadString(0, 1); }), err::kInputPastEnd);
  EXPECT_EQ(b->ReadString(0, 1), "b");
  EXPECT_EQ(ErrorOf([&] { a->ReadString(0, 1); }), err::kDeviceIO);
  EXPECT_EQ(a->ReadString(0, 1), "a");
  // One read before the faults plus four since, the failed ones included.
  EXPECT_EQ(fs.Calls(Op::Read), 5);
  EXPECT_EQ(fs.Calls(Op::Open), 2);
  fs.ResetCalls();
  EXPECT_EQ(fs.Calls(Op::Read), 0);
  EXPECT_EQ(fs.Calls(Op::Open), 0);
}

TEST_F(FaultyFileSystemTest, FailedOpenOpensNothing) {
  fs.FailAt(Op::Open, 1, err::kPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { fs.Open(dir / "t.txt", OpenMode::kCreateReadWrite); }),
            err::kPermissionDenied);
  EXPECT_FALSE(real->FileExists(dir / "t.txt"));
  auto f = fs.Open(dir / "t.txt", OpenMode::kCreateReadWrite);
  // The wrapped file is the real one, with its lock and its session.
  EXPECT_EQ(ErrorOf([&] { NewPosixFileSystem()->Open(dir / "t.txt", OpenMode::kRead); }),
            err::kPermissionDenied);
  fs.CloseAll();
  // After CloseAll the handle no longer refers to an open file.
  EXPECT_EQ(ErrorOf([&] { f->Size(); }), err::kBadFileNameOrNumber);
}

TEST_F(FaultyFileSystemTest, FailAlwaysUntilClear) {
  dir.Write("t.txt", "abc");
  auto f = fs.Open(dir / "t.txt", OpenMode::kReadWrite);
  fs.FailAlways(Op::Size, err::kDeviceIO);
  fs.FailAt(Op::Truncate, 1, err::kDiskFull);
  EXPECT_EQ(ErrorOf([&] { f->Size(); }), err::kDeviceIO);
  EXPECT_EQ(ErrorOf([&] { f->Size(); }), err::kDeviceIO);
  fs.Clear();
  EXPECT_EQ(f->Size(), 3u);
  // Clear also dropped the pending FailAt for Truncate.
  f->Truncate(1);  // the pending truncate fault was cleared too
  EXPECT_EQ(dir.Read("t.txt"), "a");
}

// Each folder-level call, made to fail once: it throws the chosen number and changes nothing.
struct FolderCase {
  const char* name;
  Op op;
  std::function<void(FileSystem&, const TempFolder&)> call;
};

class FolderFaultTest : public FaultyFileSystemTest,
                        public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderFaultTest, FailedCallChangesNothing) {
  dir.Write("a.txt", "AAA");
  dir.Write("b.txt", "BBB");
  const FolderCase& c = GetParam();
  fs.FailAt(c.op, 1, err::kDeviceIO);
  EXPECT_EQ(ErrorOf([&] { c.call(fs, dir); }), err::kDeviceIO);
  // The failed call is counted once.
  EXPECT_EQ(fs.Calls(c.op), 1);
  EXPECT_EQ(dir.Read("a.txt"), "AAA");
  EXPECT_EQ(dir.Read("b.txt"), "BBB");
  // Folder creation failed, so new/ is not there.
  EXPECT_FALSE(real->FolderExists(dir / "new/"));
  // The fault was for the first call only, so the same call then works.
  EXPECT_EQ(ErrorOf([&] { c.call(fs, dir); }), std::nullopt);  // the next call works
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FolderFaultTest,
    ::testing::Values(
        FolderCase{"Remove", Op::Remove,
                   [](FileSystem& fs, const TempFolder& d) { fs.RemoveFile(d / "a.txt"); }},
        FolderCase{"Rename", Op::Rename,
                   [](FileSystem& fs, const TempFolder& d) {
                     fs.RenameFile(d / "a.txt", d / "b.txt");
                   }},
        FolderCase{"Copy", Op::Copy,
                   [](FileSystem& fs, const TempFolder& d) {
                     fs.CopyFile(d / "a.txt", d / "b.txt");
                   }},
        FolderCase{"CreateFolder", Op::CreateFolder,
                   [](FileSystem& fs, const TempFolder& d) { fs.CreateFolder(d / "new/"); }},
        FolderCase{"List", Op::List,
                   [](FileSystem& fs, const TempFolder& d) {
                     // A wrong count throws logic_error, which ErrorOf lets through and fails the
                     // test.
                     if (fs.ListFiles(d.path()).size() != 2) throw std::logic_error("list");
                   }}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelmora::platform
