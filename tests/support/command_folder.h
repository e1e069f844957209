#pragma once
// What the tests of interrupted writing commands share: a small data folder with a table of
// each kind the commands work on, the writing commands of kelmora-cli run on it in-process
// through any FileSystem, the tables' rows read back, and the repair a user makes after a
// crash (at most one reorganization of each table the integrity check refuses).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/temp_folder.h"
#include "common/scripted_dialogs.h"
#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/session.h"

namespace kelmora::testing {

struct CommandOutcome {
  int status = 0;
  std::string out, err;
};

inline CommandOutcome RunOn(platform::FileSystem& files, const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  CommandOutcome r;
  r.status = cli::Run(args, in, out, err, files);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Every table's rows as read --all prints them, by table. Read passwords of the fixture
// are answered.
using Contents = std::map<std::string, std::string>;

inline std::vector<std::string> TableNames(platform::FileSystem& files, const std::string& folder) {
  const CommandOutcome r = RunOn(files, {folder, "tables"});
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

// With withDeleted, the restore list of each table follows its rows.
inline Contents ReadAll(platform::FileSystem& files, const std::string& folder, bool withDeleted) {
  Contents c;
  for (const std::string& t : TableNames(files, folder)) {
    const CommandOutcome rows = RunOn(files, {folder, "--answer", "11", "read", t, "--all"});
    c[t] = rows.status == 0 ? rows.out : "unreadable: " + rows.err;
    if (withDeleted) c[t] += "deleted:\n" + RunOn(files, {folder, "--answer", "11", "deleted", t}).out;
  }
  return c;
}

// The files directly in a folder, by name.
using FolderBytes = std::map<std::string, std::string>;
inline FolderBytes TopLevelFiles(const std::string& folder) {
  FolderBytes files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// True when temp/ holds the list of a change the next start-up would take back or finish.
inline bool ChangeListed(const std::string& folder) {
  if (!std::filesystem::exists(folder + "/temp")) return false;
  for (const auto& e : std::filesystem::directory_iterator(folder + "/temp"))
    if (e.path().filename().string().ends_with("-list")) return true;
  return false;
}

inline void CopyFolder(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::remove_all(to, ec);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// Makes the data folder the writing commands run on, in folder (made), with the files they
// read beside it in files (ending with "/"): the workbook import.xlsx, the definition
// restructured.def and the rows insert.csv. Persons (28 rows: a unique key, an index, a Text
// field, a deleted row), Orders (a key that is not unique, one row a line) and an earlier
// join's result.
inline void MakeCommandFolder(const std::string& folder, const std::string& files) {
  std::filesystem::create_directories(folder);
  auto real = platform::NewPosixFileSystem();
  auto run = [&](std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    args.insert(args.begin(), folder);
    const int status = cli::Run(args, in, out, err, *real);
    ASSERT_EQ(status, 0) << args[1] << ": " << err.str();
  };
  auto define = [&](const std::string& name, const std::string& definition) {
    const std::string file = files + name + ".def";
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
  // Tens of rows, so that a key or index entry moves past others.
  for (int i = 1; i <= 24; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    run({"insert", "Persons", "FirstName=P" + n, "Age=" + std::to_string(20 + (i * 7) % 50),
         "Notes=row " + n});
  }
  run({"--yes", "delete", "Persons", "Dora"});
  define("Orders", "Code As String*10 UseAs Key NotUnique\nQty As Num*4 UseAs Index\nSkipLine\n");
  run({"insert", "Orders", "Code=Anna", "Qty=3"});
  run({"insert", "Orders", "Code=Anna", "Qty=1"});
  run({"insert", "Orders", "Code=Zoe", "Qty=12"});
  // The workbook the import reads: Persons' rows, Bruno older, and a new row.
  run({"export", "Persons", "xlsx"});
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.path().extension() == ".xlsx") std::filesystem::rename(e.path(), files + "import.xlsx");
  run({"update", "Persons", "Bruno", "Age=41"});
  // An earlier join's result, for a join that rewrites it.
  run({"--yes", "join", "Orders", "Code", "Persons", "FirstName", "1"});
  std::ofstream(files + "restructured.def")
      << "FirstName As String*10 UseAs Key Unique\nAge As Num*3 UseAs Index\nNotes As Text*40\n"
         "City As String*8\n";
  // The rows insert --from reads: one takes the deleted row's place, one follows the last.
  std::ofstream(files + "insert.csv") << "FirstName,Age,Notes\nZed,50,x\nAbe,20,\"two\nlines\"\n";
}

// A suite whose tests run commands on copies of one command folder, made once for the suite
// in a temporary folder: template_ is the folder, temp_ holds it and the files beside it.
class CommandFolderSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new platform::testing::TempFolder();
    template_ = temp_->path() + "template";
    MakeCommandFolder(template_, temp_->path());
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }
  static inline platform::testing::TempFolder* temp_ = nullptr;
  static inline std::string template_;
};

// A writing command of kelmora-cli, its arguments after the folder; "@/NAME" stands for
// the file NAME beside the folder.
struct WritingCommand {
  const char* name;
  std::vector<std::string> args;
};

inline void PrintTo(const WritingCommand& c, std::ostream* os) { *os << c.name; }

inline const std::vector<WritingCommand>& WritingCommands() {
  static const std::vector<WritingCommand> commands{
      {"Insert", {"insert", "Persons", "FirstName=Zed", "Age=50", "Notes=x"}},
      {"Update", {"update", "Persons", "Anna", "Age=26"}},
      {"Delete", {"--yes", "delete", "Persons", "Carla"}},
      {"Restore", {"restore", "Persons", "4"}},
      {"Passwords", {"passwords", "Persons", "11", "22"}},
      {"Reorganize", {"--yes", "create", "Persons"}},
      {"Restructure", {"--yes", "redefine", "Persons", "@/restructured.def"}},
      {"Encrypt", {"--answer", "yes", "--answer", "yes", "create", "Orders"}},
      {"Rename", {"--yes", "rename", "Orders", "Sales"}},
      {"Copy", {"--yes", "copy", "Persons", "People"}},
      {"Drop", {"--yes", "drop", "Orders"}},
      {"Join", {"--yes", "join", "Persons", "FirstName", "Orders", "Code", "1"}},
      {"JoinAgain", {"--yes", "join", "Orders", "Code", "Persons", "FirstName", "2"}},
      {"Import", {"--yes", "import", "Persons", "@/import.xlsx"}},
      {"InsertFrom", {"insert", "Persons", "--from", "@/insert.csv"}}};
  return commands;
}

// The command's arguments, the folder first and "@/" files found in files.
inline std::vector<std::string> CommandArgs(const WritingCommand& c, const std::string& folder,
                                            const std::string& files) {
  std::vector<std::string> args = c.args;
  for (std::string& a : args)
    if (a.starts_with("@/")) a = files + a.substr(2);
  args.insert(args.begin(), folder);
  return args;
}

// Reorganizes each table among tables (and the catalogue) that the integrity check
// refuses, as a user would after a crash. Returns the tables that could not be
// reorganized.
inline std::vector<std::string> ReorganizeRefused(platform::FileSystem& real,
                                                  const std::string& folder,
                                                  std::set<std::string> tables) {
  std::vector<std::string> failed;
  tables.insert("TableDefinition");
  for (const std::string& t : tables) {
    if (!std::filesystem::exists(folder + "/" + t + "_Data.txt")) continue;
    if (RunOn(real, {folder, "check", t}).status == 0) continue;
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
      const CommandOutcome o = RunOn(real, args);
      if (o.status == 0) {
        done = true;
        break;
      }
      // A catalogue whose key file a cut-short row write left damaged stops the start-up,
      // which asks for that file to be deleted; the page's repair menu then builds it
      // again from the data file: that is the catalogue's reorganization.
      if (o.err.find("Fatal error! Delete 'Key' file.") != std::string::npos) {
        std::filesystem::remove(folder + "/" + t + "_Key.txt");
        ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
        Session repair(real, dialogs);
        repair.DataFolder = folder + "/";
        done = RebuildCatalogKeyFile(repair, 2000);
        break;
      }
    }
    if (!done) failed.push_back(t);
  }
  return failed;
}

// The rows of every table named in any of the contents, one text, the restore lists left
// out when withDeleted is false.
inline std::string WholeFolder(const Contents& c, const std::set<std::string>& names,
                               bool withDeleted) {
  std::string all;
  for (const std::string& t : names) {
    auto it = c.find(t);
    all += "== " + t + "\n";
    if (it == c.end()) all += "(no table)\n";
    else all += withDeleted ? it->second : it->second.substr(0, it->second.find("deleted:\n"));
  }
  return all;
}

}  // namespace kelmora::testing
