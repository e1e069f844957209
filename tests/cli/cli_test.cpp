// The command line as users and scripts call it: the real program, its output streams
// and exit status.
#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "cli.h"
#include "common/errors.h"
#include "platform/temp_folder.h"
#include "support/faulty_file_system.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

class CliTest : public ::testing::Test {
 protected:
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "") {
    return testing::RunCli(args, work_.path(), input);
  }
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(data_ / name);
    return data_ / name;
  }

  platform::testing::TempFolder work_, data_;
};

TEST_F(CliTest, InitStartsAnEmptyFolderOnce) {
  const std::string folder = Folder("f");
  Outcome first = Run({folder, "init"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "Kelmora: Kelmora was started in the folder:  | " + folder + "/\n");
  EXPECT_EQ(std::filesystem::file_size(folder + "/TableDefinition_Data.txt"), 2030u);
  EXPECT_EQ(std::filesystem::file_size(folder + "/TableDefinition_Key.txt"), 373u);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/temp"));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/PersData"));

  Outcome again = Run({folder, "init"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
}

TEST_F(CliTest, MessagesFollowTheLanguageInUtf8) {
  const std::string folder = Folder("it");
  Outcome r = Run({folder + "|I", "init"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Kelmora: Kelmora è stato avviato nella cartella:  | " + folder + "/\n");
}

TEST_F(CliTest, MissingFolderStops) {
  const std::string missing = data_ / "missing";
  Outcome r = Run({missing, "init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Kelmora: Error!!!! | 76    Path not found | " + missing + "\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A folder whose files cannot be made (read-only): the start-up's file error is the common
// report of a table with no name.
TEST_F(CliTest, FolderThatCannotBeWrittenIsReportedAsTheStartUpsFileError) {
  const std::string folder = Folder("ro");
  auto real = platform::NewPosixFileSystem();
  platform::FaultyFileSystem faulty(*real);
  faulty.FailAlways(platform::FaultyFileSystem::Op::Open, err::kPathFileAccess);
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(cli::Run({folder, "init"}, in, out, err, faulty), 1);
  EXPECT_EQ(err.str(), "Table: :  (75  Path/File access error)\n");

  // A file named temp where the work folder must be.
  const std::string withFile = Folder("tempfile");
  std::ofstream(withFile + "/temp") << "";
  Outcome r = Run({withFile, "init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Table: :  (75  Path/File access error)\n");
}

// Only a language suffix names no folder: the current folder is neither started in nor
// given the catalogue and the work folders.
TEST_F(CliTest, ALanguageSuffixAloneStopsWithoutMakingAnything) {
  const std::string here = Folder("here");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(here);
  std::istringstream in;
  std::ostringstream out, err;
  const int status = cli::Run({"|E", "init"}, in, out, err);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str(), "Kelmora: Error!!!! | 76    Path not found | \n");
  EXPECT_TRUE(std::filesystem::is_empty(here));
}

TEST_F(CliTest, NumbersBeyondTheLimitSayWhatItIs) {
  const std::string folder = Folder("n");
  ASSERT_EQ(Run({folder, "init"}).status, 0);
  Outcome r = Run({folder, "read", "TableDefinition", "--first", "--next", "2000000000"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "kelmora-cli: --next takes at most 999999999, not 2000000000");
  r = Run({folder, "read", "TableDefinition", "--first", "--next", "2x"});
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "kelmora-cli: --next needs a whole number, not \"2x\"");
  // Leading zeros are no digits too many.
  EXPECT_NE(Run({folder, "read", "TableDefinition", "--first", "--next", "0000000001"}).status, 2);
}

TEST_F(CliTest, OptionsStandAnywhereAfterTheFolderAndDoubleDashEndsThem) {
  const std::string folder = Folder("o");
  EXPECT_EQ(Run({folder, "--yes", "init", "--answer", "no"}).status, 0);
  EXPECT_EQ(Run({folder, "--", "init"}).status, 0);
  // After "--" an option's spelling is an ordinary word, which init does not take.
  EXPECT_EQ(Run({folder, "init", "--", "--yes"}).status, 2);
  EXPECT_EQ(Run({folder, "--answers-file", "-", "init"}, "yes\nno\n").status, 0);
}

TEST_F(CliTest, WrongUsageExitsWithTwoAndChangesNothing) {
  const std::string folder = Folder("u");
  struct Case {
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{{}}, Case{{folder}}, Case{{folder, "frobnicate"}},
                        Case{{folder, "init", "--answer"}}, Case{{folder, "init", "extra"}},
                        Case{{folder, "--answers-file", data_ / "none.txt", "init"}}}) {
    Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 2) << (c.args.empty() ? "" : c.args.back());
    EXPECT_NE(r.err.find("usage: kelmora-cli"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(Run({"--help"}).status, 0);
}

// An error that no command catches is reported once, as one line, and the call stops
// instead of ending the program.
TEST_F(CliTest, ErrorThatEscapesTheCommandIsReportedOnceAndStops) {
  const std::string folder = Folder("e");
  ASSERT_EQ(Run({folder, "init"}).status, 0);
  struct Case {
    std::exception_ptr error;
    const char* line;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "kelmora-cli: unexpected error: out of memory\n"},
      {std::make_exception_ptr(std::length_error("basic_string::_M_create")),
       "kelmora-cli: unexpected error: basic_string::_M_create\n"},
      {std::make_exception_ptr(42), "kelmora-cli: unexpected error: unknown error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto real = platform::NewPosixFileSystem();
    platform::FaultyFileSystem faulty(*real);
    // Start-up lists the folder first; it catches only run-time errors.
    faulty.FailAt(platform::FaultyFileSystem::Op::List, 1, c.error);
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(cli::Run({folder, "tables"}, in, out, err, faulty), 1);
    EXPECT_EQ(err.str(), c.line);
    EXPECT_EQ(out.str(), "");
  }
  // A run-time error is told by its number and description, then its detail.
  std::ostringstream err;
  cli::ReportEscapedError(err, std::make_exception_ptr(RuntimeError(err::kDeviceIO, "read of /x\ny")));
  EXPECT_EQ(err.str(), "kelmora-cli: run-time error 57 (Device I/O error): read of /x y\n");
}

// The real program on a key file whose header gives the key column a negative length:
// it stops with a message rather than aborting.
TEST_F(CliTest, DamagedKeyFileStopsWithAMessage) {
  const std::string folder = Folder("d");
  ASSERT_EQ(Run({folder, "init"}).status, 0);
  const std::string key = folder + "/TableDefinition_Key.txt";
  std::string header = testing::SlurpFile(key);
  ASSERT_GT(header.size(), 297u);
  header.replace(293, 4, std::string("\x9C\xFF\xFF\xFF", 4));  // the first column's Length: -100
  std::ofstream(key, std::ios::binary | std::ios::trunc) << header;

  Outcome r = Run({folder, "read", "TableDefinition", "--key", "Persons"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.err.back(), '\n');
}

}  // namespace
}  // namespace kelmora
