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

#include "cli.h"
#include "common/errors.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "common/scripted_dialogs.h"
#include "support/faulty_file_system.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using Op = platform::FaultyFileSystem::Op;

struct Outcome {
  int status = 0;
  std::string out, err;
};

Outcome RunOn(platform::FileSystem& files, const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  Outcome r;
  r.status = cli::Run(args, in, out, err, files);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Every table's rows as read --all prints them, by table. Read passwords of the fixture
// are answered.
using Contents = std::map<std::string, std::string>;

std::vector<std::string> TableNames(platform::FileSystem& files, const std::string& folder) {
  const Outcome r = RunOn(files, {folder, "tables"});
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

// With withDeleted, the restore list of each table follows its rows.
Contents ReadAll(platform::FileSystem& files, const std::string& folder, bool withDeleted) {
  Contents c;
  for (const std::string& t : TableNames(files, folder)) {
    const Outcome rows = RunOn(files, {folder, "--answer", "11", "read", t, "--all"});
    c[t] = rows.status == 0 ? rows.out : "unreadable: " + rows.err;
    if (withDeleted) c[t] += "deleted:\n" + RunOn(files, {folder, "--answer", "11", "deleted", t}).out;
  }
  return c;
}

// The files directly in a folder, by name.
using FolderBytes = std::map<std::string, std::string>;
FolderBytes TopLevelFiles(const std::string& folder) {
  FolderBytes files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// True when temp/ holds the list of a change the next start-up would take back or finish.
bool ChangeListed(const std::string& folder) {
  if (!fs::exists(folder + "/temp")) return false;
  for (const auto& e : fs::directory_iterator(folder + "/temp"))
    if (e.path().filename().string().ends_with("-list")) return true;
  return false;
}

void CopyFolder(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive);
}

struct Command {
  const char* name;
  std::vector<std::string> args;  // after the folder
};

class FaultInjectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new platform::testing::TempFolder();
    template_ = temp_->path() + "template";
    fs::create_directories(template_);
    auto real = platform::NewPosixFileSystem();
    auto run = [&](std::vector<std::string> args, const std::string& input = "") {
      std::istringstream in(input);
      std::ostringstream out, err;
      args.insert(args.begin(), template_);
      const int status = cli::Run(args, in, out, err, *real);
      ASSERT_EQ(status, 0) << args[1] << ": " << err.str();
    };
    auto define = [&](const std::string& name, const std::string& definition) {
      const std::string file = temp_->path() + name + ".def";
      std::ofstream(file) << definition;
      run({"define", name, file});
      run({"--yes", "create", name});
    };
    run({"init"});
    define("Persons",
           "FirstName As String*10 UseAs Key Unique\nAge As Num*3 UseAs Index\nNotes As Text*40\n");
    run({"insert", "Persons", "FirstName=Anna", "Age=25", "Notes=tea\nMondays"});
    run({"insert", "Persons", "FirstName=Bruno", "Age=40", "Notes=fair"});
    run({"insert", "Persons", "FirstName=Carla", "Age=30", "Notes=new"});
    run({"insert", "Persons", "FirstName=Dora", "Age=61", "Notes=old"});
    run({"--yes", "delete", "Persons", "Dora"});
    define("Orders", "Code As String*10 UseAs Key NotUnique\nQty As Num*4 UseAs Index\nSkipLine\n");
    run({"insert", "Orders", "Code=Anna", "Qty=3"});
    run({"insert", "Orders", "Code=Anna", "Qty=1"});
    run({"insert", "Orders", "Code=Zoe", "Qty=12"});
    // The workbook the import reads: Persons' rows, Bruno older, and a new row.
    run({"export", "Persons", "xlsx"});
    for (const auto& e : fs::recursive_directory_iterator(template_))
      if (e.path().extension() == ".xlsx") fs::rename(e.path(), temp_->path() + "import.xlsx");
    run({"update", "Persons", "Bruno", "Age=41"});
    // An earlier join's result, for a join that rewrites it.
    run({"--yes", "join", "Orders", "Code", "Persons", "FirstName", "1"});
    // The rows insert --from reads: one takes the deleted row's place, one follows the last.
    std::ofstream(temp_->path() + "insert.csv")
        << "FirstName,Age,Notes\nZed,50,x\nAbe,20,\"two\nlines\"\n";
    std::ofstream(temp_->path() + "restructured.def")
        << "FirstName As String*10 UseAs Key Unique\nAge As Num*3 UseAs Index\nNotes As Text*40\n"
           "City As String*8\n";
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }

  // Runs the command once without faults, then once with each call of op it makes
  // failing with error in turn (with error kKilled: the process killed before it), and
  // checks each outcome.
  static constexpr int kKilled = -9;
  void RunWithFaults(const Command& c, Op op, int error, int& injected) {
    const std::string folder = temp_->path() + "work";
    auto real = platform::NewPosixFileSystem();
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a.starts_with("@/")) a = temp_->path() + a.substr(2);  // a file beside the folder
    args.insert(args.begin(), folder);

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
        std::set<std::string> tables{"TableDefinition"};
        for (const auto* side : {&before, &after})
          for (const auto& [t, rows] : *side) tables.insert(t);
        for (const std::string& t : tables) {
          if (!fs::exists(folder + "/" + t + "_Data.txt")) continue;
          if (RunOn(*real, {folder, "check", t}).status == 0) continue;
          // The passwords, when the table has them, are asked before anything is done.
          // A table whose key file is gone asks for its crypto key: 0, none of them has one.
          bool done = false;
          for (const std::vector<std::string>& answers :
               {std::vector<std::string>{"--yes"},
                std::vector<std::string>{"--answer", "22", "--answer", "11", "--yes"},
                std::vector<std::string>{"--answer", "yes", "--answer", "0"}}) {
            std::vector<std::string> args{folder};
            args.insert(args.end(), answers.begin(), answers.end());
            args.insert(args.end(), {"create", t});
            const Outcome o = RunOn(*real, args);
            if (o.status == 0) {
              done = true;
              break;
            }
            // A catalogue whose key file a killed row write left damaged stops the start-up,
            // which asks for that file to be deleted; the page's repair menu then builds it
            // again from the data file: that is the catalogue's reorganization.
            if (o.err.find("Fatal error! Delete 'Key' file.") != std::string::npos) {
              fs::remove(folder + "/" + t + "_Key.txt");
              ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
              Session repair(*real, dialogs);
              repair.DataFolder = folder + "/";
              done = RebuildCatalogKeyFile(repair, 2000);
              break;
            }
          }
          EXPECT_TRUE(done) << "table " << t << " could not be reorganized";
        }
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
        std::string all;
        for (const std::string& t : names) {
          auto it = c.find(t);
          all += "== " + t + "\n";
          if (it == c.end()) all += "(no table)\n";
          else all += reorganized ? it->second.substr(0, it->second.find("deleted:\n")) : it->second;
        }
        return all;
      };
      const std::string rows = whole(now);
      EXPECT_TRUE(rows == whole(before) || rows == whole(after))
          << "the folder holds\n" << rows << "before:\n" << whole(before) << "after:\n"
          << whole(after) << "the command said: " << r.err;
      if (HasFailure()) return;  // the first failing call is enough to see the fault
    }
  }

  static platform::testing::TempFolder* temp_;
  static std::string template_;
};

platform::testing::TempFolder* FaultInjectionTest::temp_ = nullptr;
std::string FaultInjectionTest::template_;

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
    EveryKind, WritingCommand,
    ::testing::Values(
        Command{"Insert", {"insert", "Persons", "FirstName=Zed", "Age=50", "Notes=x"}},
        Command{"Update", {"update", "Persons", "Anna", "Age=26"}},
        Command{"Delete", {"--yes", "delete", "Persons", "Carla"}},
        Command{"Restore", {"restore", "Persons", "4"}},
        Command{"Passwords", {"passwords", "Persons", "11", "22"}},
        Command{"Reorganize", {"--yes", "create", "Persons"}},
        Command{"Restructure", {"--yes", "redefine", "Persons", "@/restructured.def"}},
        Command{"Encrypt", {"--answer", "yes", "--answer", "yes", "create", "Orders"}},
        Command{"Rename", {"--yes", "rename", "Orders", "Sales"}},
        Command{"Copy", {"--yes", "copy", "Persons", "People"}},
        Command{"Drop", {"--yes", "drop", "Orders"}},
        Command{"Join", {"--yes", "join", "Persons", "FirstName", "Orders", "Code", "1"}},
        Command{"JoinAgain", {"--yes", "join", "Orders", "Code", "Persons", "FirstName", "2"}},
        Command{"Import", {"--yes", "import", "Persons", "@/import.xlsx"}},
        Command{"InsertFrom", {"insert", "Persons", "--from", "@/insert.csv"}}),
    [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelmora
