// Every writing command of kelmora-cli run with each write, sync, rename and open of its
// files failing in turn (disk full, I/O error, a lock refused). Each time the command
// stops with the error reported once, and afterwards, with at most one reorganization of
// a table the integrity check refuses, every table holds its rows as before the command
// or as after it, and the check says ok. The same holds when the process is killed just
// before each write, sync, rename or removal in turn (in a forked child): the next start-up and
// at most one reorganization leave the whole folder, the catalogue's rows included, as before
// the command or as after it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "common/scripted_dialogs.h"
#include "support/command_folder.h"
#include "support/faulty_file_system.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using Op = platform::FaultyFileSystem::Op;

using testing::ChangeListed;
using testing::CommandArgs;
using testing::Contents;
using testing::CopyFolder;
using testing::FolderBytes;
using testing::ReadAll;
using testing::TopLevelFiles;
using testing::WholeFolder;
using Outcome = testing::CommandOutcome;
using Command = testing::WritingCommand;

Outcome RunOn(platform::FileSystem& files, const std::vector<std::string>& args) {
  return testing::RunOn(files, args);
}

class FaultInjectionTest : public testing::CommandFolderSuite {
 protected:

  // Runs the command once without faults, then once with each call of op it makes
  // failing with error in turn (with error kKilled: the process killed before it), and
  // checks each outcome.
  static constexpr int kKilled = -9;
  void RunWithFaults(const Command& c, Op op, int error, int& injected) {
    const std::string folder = temp_->path() + "work";
    auto real = platform::NewPosixFileSystem();
    const std::vector<std::string> args = CommandArgs(c, folder, temp_->path());

    // The command without faults: what it leaves, and how many calls of op it makes.
    CopyFolder(template_, folder);
    const Contents before = ReadAll(*real, folder, true);
    const FolderBytes beforeBytes = TopLevelFiles(folder);
    platform::FaultyFileSystem counting(*real);
    const Outcome clean = RunOn(counting, args);
    ASSERT_EQ(clean.status, 0) << c.name << ": " << clean.err;
    const int calls = counting.Calls(op);
    const Contents after = ReadAll(*real, folder, true);
    const FolderBytes afterBytes = TopLevelFiles(folder);
    ASSERT_EQ(RunOn(*real, {folder, "check"}).status, 0) << c.name << " leaves a table check refuses";

    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(n) + " of " +
                   std::to_string(calls) + " failing with " + std::to_string(error));
      CopyFolder(template_, folder);
      Outcome r;
      if (error == kKilled) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          auto own = platform::NewPosixFileSystem();
          platform::FaultyFileSystem faulty(*own);
          faulty.DieAt(op, n);
          RunOn(faulty, args);
          ::_exit(0);
        }
        int wait = 0;
        ASSERT_EQ(::waitpid(child, &wait, 0), child);
        ASSERT_TRUE(WIFSIGNALED(wait) && WTERMSIG(wait) == SIGKILL) << "the child was not killed";
        r.status = kKilled;
      } else {
        platform::FaultyFileSystem faulty(*real);
        faulty.FailAt(op, n, error);
        r = RunOn(faulty, args);
      }
      ++injected;
      if (r.status != 0 && error != kKilled) {
        // Stopped, with the reason said once.
        EXPECT_FALSE(r.err.empty());
        std::istringstream lines(r.err);
        std::set<std::string> seen;
        for (std::string line; std::getline(lines, line);)
          EXPECT_TRUE(seen.insert(line).second) << "said twice: " << line;
      }
      // At most one reorganization of each table the check refuses (which drops the
      // deleted rows: the restore lists are compared only without it).
      // Every file as before the command or as after it (and no change left to take back
      // in temp/): the tables read as they did then, which was checked above.
      const FolderBytes files = TopLevelFiles(folder);
      if ((files == beforeBytes || files == afterBytes) && !ChangeListed(folder)) continue;
      bool reorganized = false;
      if (RunOn(*real, {folder, "check"}).status != 0) {
        reorganized = true;
        std::set<std::string> tables;
        for (const auto* side : {&before, &after})
          for (const auto& [t, rows] : *side) tables.insert(t);
        for (const std::string& t : testing::ReorganizeRefused(*real, folder, tables))
          ADD_FAILURE() << "table " << t << " could not be reorganized";
        const Outcome check = RunOn(*real, {folder, "check"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
      }
      // The whole folder, catalogue included, as before the command or as after it: a
      // change of several tables is one unit.
      const Contents now = ReadAll(*real, folder, !reorganized);
      std::set<std::string> names;
      for (const auto* side : {&before, &after, &now})
        for (const auto& [t, rows] : *side) names.insert(t);
      const auto whole = [&names, reorganized](const Contents& c) {
        return WholeFolder(c, names, !reorganized);
      };
      const std::string rows = whole(now);
      EXPECT_TRUE(rows == whole(before) || rows == whole(after))
          << "the folder holds\n" << rows << "before:\n" << whole(before) << "after:\n"
          << whole(after) << "the command said: " << r.err;
      if (HasFailure()) return;  // the first failing call is enough to see the fault
    }
  }

};


struct FaultKind {
  Op op;
  int error;
};
const FaultKind kFaults[] = {
    {Op::Write, err::kDiskFull},
    {Op::Sync, err::kDeviceIO},
    {Op::Rename, err::kDeviceIO},
    {Op::Open, err::kPermissionDenied},  // a lock refused
};

class WritingCommand : public FaultInjectionTest, public ::testing::WithParamInterface<Command> {};

TEST_P(WritingCommand, StopsCleanlyWhereverAFileCallFails) {
  int injected = 0;
  for (const FaultKind& f : kFaults) {
    RunWithFaults(GetParam(), f.op, f.error, injected);
    if (HasFailure()) return;
  }
  std::printf("%s: %d faults injected and survived\n", GetParam().name, injected);
}

TEST_P(WritingCommand, SurvivesAKillBeforeAnyFileCall) {
  int kills = 0;
  for (Op op : {Op::Write, Op::Sync, Op::Rename, Op::Remove}) {
    RunWithFaults(GetParam(), op, kKilled, kills);
    if (HasFailure()) return;
  }
  std::printf("%s: %d kills survived\n", GetParam().name, kills);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, WritingCommand, ::testing::ValuesIn(testing::WritingCommands()),
    [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelmora
