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

// Help and the version are answered without a folder; every command has its own help.
TEST_F(CliTest, HelpOfEveryCommandAndTheVersion) {
  Outcome all = Run({"help"});
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("--answers-file FILE"), std::string::npos) << all.out;
  EXPECT_EQ(Run({"--help"}).out, all.out);
  // Every command the program runs is listed and has a help of its own with an example.
  const std::vector<std::string> commands = {
      "init", "tables", "columns", "check", "read", "sorted", "insert", "update", "delete", "deleted",
      "restore", "define", "redefine", "undefine", "create", "drop", "rename", "copy",
      "copy-to", "copy-all", "repair", "passwords", "crypto-key", "join", "export", "import",
      "word-export", "word-import"};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(all.out.find("\n  " + command + " "), std::string::npos);
    const Outcome one = Run({"help", command});
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(one.out.starts_with("usage: kelmora-cli [OPTIONS] FOLDER[|LANG] " + command))
        << one.out;
    EXPECT_NE(one.out.find("\nQuestions:\n"), std::string::npos);
    EXPECT_NE(one.out.find("\nExample:\n  kelmora-cli ~/KelmoraDemo "), std::string::npos);
    EXPECT_EQ(Run({command, "--help"}).out, one.out);
    // With a folder too, the folder is left alone.
    const std::string folder = Folder("h");
    EXPECT_EQ(Run({folder, command, "--help"}).out, one.out);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  const Outcome create = Run({"help", "create"});
  EXPECT_NE(create.out.find("--yes confirms it"), std::string::npos) << create.out;
  EXPECT_NE(create.out.find("never answered by --yes"), std::string::npos) << create.out;
  EXPECT_EQ(Run({"help", "frobnicate"}).status, 2);

  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("kelmora-cli ")) << version.out;
  EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
}

// Before the folder only the global options stand; anything else beginning with "-" is an
// unknown option, never taken for a folder to start in.
TEST_F(CliTest, UnknownOptionBeforeTheFolderIsWrongUsage) {
  const std::string folder = Folder("b");
  const Outcome bogus = Run({"--bogus", "tables"});
  EXPECT_EQ(bogus.status, 2);
  EXPECT_NE(bogus.err.find("unknown option: --bogus"), std::string::npos) << bogus.err;
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/tables"));
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/--bogus"));
  EXPECT_EQ(Run({"--yes", folder, "init"}).status, 0);
  EXPECT_EQ(Run({"--answer", "no", folder, "tables"}).status, 0);
}

// A confirmation nobody answered stops the command and says how to confirm it.
TEST_F(CliTest, AnUnansweredConfirmationSaysThatYesConfirmsIt) {
  const std::string folder = Folder("d");
  ASSERT_EQ(Run({folder, "define", "Pets"}, "Name As String*8 UseAs Key Unique\n").status, 0);
  ASSERT_EQ(Run({folder, "--yes", "create", "Pets"}).status, 0);
  ASSERT_EQ(Run({folder, "insert", "Pets", "Name=Rex"}).status, 0);
  const Outcome refused = Run({folder, "delete", "Pets", "Rex"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("-> no\nkelmora-cli: no answer was given, so the command stopped; "
                             "--yes confirms it\n"),
            std::string::npos)
      << refused.err;
  const Outcome answered = Run({folder, "--answer", "no", "delete", "Pets", "Rex"});
  EXPECT_EQ(answered.err.find("--yes confirms it"), std::string::npos) << answered.err;
  EXPECT_EQ(Run({folder, "--yes", "delete", "Pets", "Rex"}).status, 0);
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
