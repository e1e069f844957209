#include "storage/change_lists.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/errors.h"
#include "storage/table_locks.h"
#include "support/session_fixture.h"

namespace kelmora {
namespace {

class TableSnapshotTest : public testing::SessionTest {
 protected:
  // The folder's table T: a data file and a key file.
  void MakeTable() {
    std::filesystem::create_directories(folder() + "temp");
    Write("T_Data.txt", "old data");
    Write("T_Key.txt", "old key");
  }
  bool InTemp(const std::string& name) {
    return std::filesystem::exists(folder() + "temp/" + name);
  }
  // Runs body in a child process with a session of its own; body calls stop where the
  // child is to wait until it is killed. Returns once the child waits there.
  pid_t ChildStoppedIn(const std::function<void(Session&, const std::function<void()>&)>& body) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      Session own(*fs_, dialogs_);
      body(own, [&] {
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        ::pause();
      });
      ::_exit(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
  }
  static void Kill(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
  }
};

// A process killed in the middle of a change it made under a snapshot: while it still
// holds the table, nobody puts the table back; once it is gone, the next one to look does,
// and the files the change added go.
TEST_F(TableSnapshotTest, AChangeCutShortIsPutBackOnceNobodyHoldsTheTable) {
  MakeTable();
  const pid_t child = ChildStoppedIn([&](Session& own, const std::function<void()>& stop) {
    TableLockSet locks(own, folder(), "T");
    TableSnapshot snapshot(*fs_, locks);
    locks.File(kDataFileNumber)->WriteString(0, "NEW DATA, longer");
    locks.File(0)->WriteString(0, "NEW");
    auto added = fs_->Open(folder() + "T_Index01.txt", platform::OpenMode::kCreateReadWrite);
    added->WriteString(0, "added");
    locks.Hold(1, std::move(added));
    stop();  // killed here, before the change is finished
  });
  EXPECT_TRUE(InTemp("T_Data.txt.kelmora-undo-list"));
  EXPECT_EQ(RecoverInterruptedChanges(session_, folder()), std::vector<std::string>{});
  EXPECT_EQ(Read("T_Data.txt"), "NEW DATA, longer");  // in use: left alone

  Kill(child);
  EXPECT_EQ(RecoverInterruptedChanges(session_, folder()), std::vector<std::string>{"T"});
  EXPECT_EQ(Read("T_Data.txt"), "old data");
  EXPECT_EQ(Read("T_Key.txt"), "old key");
  EXPECT_FALSE(std::filesystem::exists(folder() + "T_Index01.txt"));
  EXPECT_FALSE(InTemp("T_Data.txt.kelmora-undo-list"));
  EXPECT_FALSE(InTemp("T_Data.txt.kelmora-undo"));
  EXPECT_FALSE(InTemp("T_Key.txt.kelmora-undo"));
}

// A change that finishes leaves nothing in temp/, and nothing is put back afterwards.
TEST_F(TableSnapshotTest, AFinishedChangeStays) {
  MakeTable();
  {
    TableLockSet locks(session_, folder(), "T");
    TableSnapshot snapshot(*fs_, locks);
    locks.File(kDataFileNumber)->WriteString(0, "new data");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder() + "temp"));
  EXPECT_EQ(RecoverInterruptedChanges(session_, folder()), std::vector<std::string>{});
  EXPECT_EQ(Read("T_Data.txt"), "new data");
}

// A copy killed before its first file leaves a list naming no file. A table made later
// under that name keeps its new data file: the list goes before the file is made.
TEST_F(TableSnapshotTest, ANewTableUnderTheNameOfACopyCutShortKeepsItsFiles) {
  MakeTable();
  Write("temp/U_Data.txt.kelmora-undo-list", "U\n");
  {
    RecoverInterruptedChange(session_, folder(), "U");
    TableLockSet locks(session_, folder(), "U", true);
    locks.File(kDataFileNumber)->WriteString(0, "new table");
  }
  EXPECT_EQ(Read("U_Data.txt"), "new table");
  EXPECT_FALSE(InTemp("U_Data.txt.kelmora-undo-list"));
}

// A list that is not whole, or names another table, is left alone.
TEST_F(TableSnapshotTest, AListNotWholeIsLeftAlone) {
  MakeTable();
  Write("temp/T_Data.txt.kelmora-undo-list", "T\n-1\tT_Data.txt.kelmora-undo\n");  // no copy
  Write("temp/U_Data.txt.kelmora-undo-list", "T\n");  // the list of U names T
  EXPECT_EQ(RecoverInterruptedChanges(session_, folder()), std::vector<std::string>{});
  EXPECT_EQ(Read("T_Data.txt"), "old data");
  EXPECT_TRUE(InTemp("T_Data.txt.kelmora-undo-list"));
}

// A change of two tables as one unit: the files of U renamed to X and table C (the
// catalogue, say) rewritten. Killed half-way it is taken back whole once nobody holds it;
// left unfinished in the process it is taken back at once; committed it stands.
class ChangeUnitTest : public TableSnapshotTest {
 protected:
  void MakeTables() {
    std::filesystem::create_directories(folder() + "temp");
    Write("U_Data.txt", "u data");
    Write("U_Key.txt", "u key");
    Write("C_Data.txt", "row U");
  }
  // Renames U to X and rewrites C, all under one unit; then runs before (a child stops or
  // dies there), and commits when asked.
  void Change(Session& s, bool commit, const std::function<void()>& before = {}) {
    TableLockSet catalog(s, folder(), "C");
    TableLockSet u(s, folder(), "U");
    ChangeUnit change(s, folder(), "U");
    change.Snapshot(catalog);
    catalog.File(kDataFileNumber)->WriteString(0, "row X");
    change.Rename(u, "X");
    if (before) before();
    if (commit) change.Commit();
  }
  void ExpectBefore() {
    EXPECT_EQ(Read("U_Data.txt"), "u data");
    EXPECT_EQ(Read("U_Key.txt"), "u key");
    EXPECT_EQ(Read("C_Data.txt"), "row U");
    EXPECT_FALSE(std::filesystem::exists(folder() + "X_Data.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder() + "X_Key.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(folder() + "temp"));
  }
};

TEST_F(ChangeUnitTest, CutShortIsTakenBackWholeOnceNobodyHoldsIt) {
  MakeTables();
  const pid_t child = ChildStoppedIn([&](Session& own, const std::function<void()>& stop) {
    Change(own, true, stop);  // killed in stop, before the change is committed
  });
  EXPECT_EQ(RecoverInterruptedChanges(session_, folder()), std::vector<std::string>{});
  EXPECT_EQ(Read("X_Data.txt"), "u data");  // in use: left alone
  EXPECT_THROW(RecoverInterruptedChange(session_, folder(), "U"), RuntimeError);
  EXPECT_THROW(RecoverInterruptedChange(session_, folder(), "C"), RuntimeError);

  Kill(child);
  // Found from the snapshot of C as well as from the unit's own list.
  RecoverInterruptedChange(session_, folder(), "C");
  ExpectBefore();
}

TEST_F(ChangeUnitTest, StartUpTakesBackAUnitCutShort) {
  MakeTables();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Session own(*fs_, dialogs_);
    Change(own, true, [] { ::kill(::getpid(), SIGKILL); });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(RecoverInterruptedChanges(session_, folder()), std::vector<std::string>{"U"});
  ExpectBefore();
}

TEST_F(ChangeUnitTest, NotCommittedIsTakenBackAtOnceAndCommittedStands) {
  MakeTables();
  Change(session_, false);
  ExpectBefore();
  Change(session_, true);
  EXPECT_EQ(Read("X_Data.txt"), "u data");
  EXPECT_EQ(Read("X_Key.txt"), "u key");
  EXPECT_EQ(Read("C_Data.txt"), "row X");
  EXPECT_FALSE(std::filesystem::exists(folder() + "U_Data.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(folder() + "temp"));
}

// The unit's list gone, the change stands: a snapshot of it still in temp/ (the process
// died between the two removals) only goes.
TEST_F(ChangeUnitTest, ASnapshotOfACommittedUnitOnlyGoes) {
  MakeTables();
  Write("C_Data.txt", "row X");
  Write("temp/C_Data.txt.kelmora-undo", "row U");
  Write("temp/C_Data.txt.kelmora-undo-list",
        "C\n@\tU_Data.txt.kelmora-change-list\n-1\tC_Data.txt.kelmora-undo\n");
  EXPECT_EQ(RecoverInterruptedChanges(session_, folder()), std::vector<std::string>{});
  EXPECT_EQ(Read("C_Data.txt"), "row X");
  EXPECT_TRUE(std::filesystem::is_empty(folder() + "temp"));
}

// Two users never both make files under one name: the claim of a name, in any letter
// case, is refused while another holds it, and granted once it is let go.
TEST_F(ChangeUnitTest, ANameIsClaimedByOneUserAtATime) {
  MakeTables();
  Session other(*fs_, dialogs_);
  {
    NameClaim mine(session_, folder(), "Sales");
    try {
      NameClaim theirs(other, folder(), "SALES");
      ADD_FAILURE() << "a name claimed twice";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kPermissionDenied);
    }
    NameClaim another(other, folder(), "Orders");  // another name is free
  }
  NameClaim theirs(other, folder(), "SALES");
  // A link planted at a claim's lock file is refused, never followed.
  std::filesystem::create_symlink(folder() + "U_Data.txt",
                                  folder() + "temp/ORDERS_DATA.TXT.kelmora-name");
  EXPECT_THROW(NameClaim(session_, folder(), "Orders"), RuntimeError);
  EXPECT_EQ(Read("U_Data.txt"), "u data");
}

}  // namespace
}  // namespace kelmora
