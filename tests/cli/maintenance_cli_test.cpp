// The table commands of the command line, run as the real program: a table created,
// filled, encrypted, renamed, copied into another folder and dropped, with the integrity
// check after every step.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

class MaintenanceCliTest : public ::testing::Test {
 protected:
  Outcome Run(const std::string& folder, std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), folder);
    return testing::RunCli(args, work_.path(), input);
  }
  void ExpectCheckOk(const std::string& folder, const std::string& step) {
    const Outcome c = Run(folder, {"check"});
    EXPECT_EQ(c.status, 0) << step << "\n" << c.out << c.err;
    EXPECT_EQ(c.out, "ok\n") << step;
  }

  platform::testing::TempFolder data_, other_, work_;
};

TEST_F(MaintenanceCliTest, ATableLivesThroughCreateEncryptRenameCopyAndDrop) {
  const std::string d = data_.path();
  ASSERT_EQ(Run(d, {"init"}).status, 0);
  // The definition comes from standard input.
  ASSERT_EQ(Run(d, {"define", "Pets"}, "Name As String*8 UseAs Key Unique\n").status, 0);
  ExpectCheckOk(d, "define");
  ASSERT_EQ(Run(d, {"--yes", "create", "Pets"}).status, 0);
  ExpectCheckOk(d, "create");
  for (const char* n : {"rex", "tom", "bea"}) ASSERT_EQ(Run(d, {"insert", "Pets", std::string("Name=") + n}).status, 0);
  ExpectCheckOk(d, "insert");
  const std::string rows = "Name\nbea\nrex\ntom\n";
  EXPECT_EQ(Run(d, {"read", "Pets", "--all"}).out, rows);
  EXPECT_EQ(Run(d, {"crypto-key", "Pets"}).out, "0\n");

  const Outcome encrypt = Run(d, {"--answer", "yes", "--answer", "yes", "create", "Pets"});
  ASSERT_EQ(encrypt.status, 0) << encrypt.err;
  ExpectCheckOk(d, "encrypt");
  EXPECT_EQ(Run(d, {"read", "Pets", "--all"}).out, rows);
  const Outcome key = Run(d, {"crypto-key", "Pets"});
  EXPECT_EQ(key.status, 0);
  EXPECT_GE(std::stol(key.out), 234567);
  EXPECT_EQ(data_.Read("Pets_Data.txt").find("rex"), std::string::npos);  // stored enciphered

  ASSERT_EQ(Run(d, {"rename", "Pets", "Animals"}).status, 0);
  ExpectCheckOk(d, "rename");
  EXPECT_EQ(Run(d, {"read", "Animals", "--all"}).out, rows);
  EXPECT_EQ(Run(d, {"read", "Pets", "--all"}).status, 1);

  const Outcome copied = Run(d, {"copy-to", "Animals", other_.path()});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_NE(copied.err.find("The table: Animals has been copied into: " + other_.path()), std::string::npos);
  EXPECT_EQ(Run(other_.path(), {"read", "Animals", "--all"}).out, rows);
  ExpectCheckOk(d, "copy-to");

  const Outcome dropped = Run(d, {"--yes", "drop", "Animals"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_NE(dropped.err.find("Delete done!"), std::string::npos);
  EXPECT_EQ(Run(d, {"read", "Animals", "--all"}).status, 1);
  ExpectCheckOk(d, "drop");
}

TEST_F(MaintenanceCliTest, WrongWordsAreUsageErrors) {
  const std::string d = data_.path();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create"}, {"drop", "a", "b"}, {"rename", "a"}, {"copy-to", "a"}, {"copy-all"}, {"crypto-key"}})
    EXPECT_EQ(Run(d, args).status, 2) << args[0];
}

// A change of a table and its catalogue row while another user reads the catalogue: it is
// refused before anything changes, never half-way with the files changed and the row not.
TEST_F(MaintenanceCliTest, AChangeWithTheCatalogueRowIsRefusedWholeWhileTheCatalogueIsRead) {
  const std::string d = data_.path();
  ASSERT_EQ(Run(d, {"init"}).status, 0);
  ASSERT_EQ(Run(d, {"define", "Pets"}, "Name As String*8 UseAs Key Unique\n").status, 0);
  ASSERT_EQ(Run(d, {"--yes", "create", "Pets"}).status, 0);
  for (const char* n : {"rex", "tom"}) ASSERT_EQ(Run(d, {"insert", "Pets", std::string("Name=") + n}).status, 0);
  const std::string data = data_.Read("Pets_Data.txt"), key = data_.Read("Pets_Key.txt");
  const std::string catalog = data_.Read("TableDefinition_Data.txt");
  {
    auto fs = platform::NewPosixFileSystem();
    auto reading = fs->Open(d + "TableDefinition_Data.txt", platform::OpenMode::kRead);
    const Outcome redefine =
        Run(d, {"--yes", "redefine", "Pets"}, "Name As String*8 UseAs Key Unique\nAge As Num*3\n");
    EXPECT_EQ(redefine.status, 1) << redefine.out << redefine.err;
    const Outcome rename = Run(d, {"--yes", "rename", "Pets", "Animals"});
    EXPECT_EQ(rename.status, 1) << rename.out << rename.err;
    EXPECT_EQ(data_.Read("Pets_Data.txt"), data);
    EXPECT_EQ(data_.Read("Pets_Key.txt"), key);
    EXPECT_EQ(data_.Read("TableDefinition_Data.txt"), catalog);
    EXPECT_FALSE(std::filesystem::exists(d + "Animals_Data.txt"));
  }
  ExpectCheckOk(d, "refused changes");
  EXPECT_EQ(Run(d, {"read", "Pets", "--all"}).out, "Name\nrex\ntom\n");
  // Once the reader has gone, both go through, files and row together.
  ASSERT_EQ(Run(d, {"--yes", "redefine", "Pets"}, "Name As String*8 UseAs Key Unique\nAge As Num*3\n").status, 0);
  ASSERT_EQ(Run(d, {"--yes", "rename", "Pets", "Animals"}).status, 0);
  ExpectCheckOk(d, "redefine and rename");
  const Outcome tables = Run(d, {"tables"});
  EXPECT_NE(tables.out.find("Animals\t"), std::string::npos) << tables.out;
  EXPECT_EQ(tables.out.find("not found"), std::string::npos) << tables.out;
}

// A copy into a folder over an earlier copy while another user reads one of its files: it
// is refused with nothing of the earlier copy changed; once the reader has gone it
// replaces the whole table.
TEST_F(MaintenanceCliTest, ACopyOverAnEarlierCopyInUseChangesNothing) {
  const std::string d = data_.path(), o = other_.path();
  ASSERT_EQ(Run(d, {"init"}).status, 0);
  ASSERT_EQ(Run(d, {"define", "Pets"}, "Name As String*8 UseAs Key Unique\nAge As Num*3 UseAs Index\n").status, 0);
  ASSERT_EQ(Run(d, {"--yes", "create", "Pets"}).status, 0);
  ASSERT_EQ(Run(d, {"insert", "Pets", "Name=rex", "Age=3"}).status, 0);
  ASSERT_EQ(Run(d, {"copy-to", "Pets", o}).status, 0);
  const std::string data = other_.Read("Pets_Data.txt"), key = other_.Read("Pets_Key.txt");
  ASSERT_EQ(Run(d, {"insert", "Pets", "Name=tom", "Age=5"}).status, 0);
  {
    auto fs = platform::NewPosixFileSystem();
    auto reading = fs->Open(o + "Pets_Index01.txt", platform::OpenMode::kRead);
    const Outcome refused = Run(d, {"--answer", "yes", "copy-to", "Pets", o});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("Table in use"), std::string::npos) << refused.err;
    EXPECT_EQ(other_.Read("Pets_Data.txt"), data);
    EXPECT_EQ(other_.Read("Pets_Key.txt"), key);
  }
  ASSERT_EQ(Run(d, {"--answer", "yes", "copy-to", "Pets", o}).status, 0);
  EXPECT_EQ(other_.Read("Pets_Data.txt"), data_.Read("Pets_Data.txt"));
  EXPECT_EQ(other_.Read("Pets_Key.txt"), data_.Read("Pets_Key.txt"));
  EXPECT_EQ(other_.Read("Pets_Index01.txt"), data_.Read("Pets_Index01.txt"));
}

// Replacing an earlier copy is a confirmation: --yes gives it, and the copy replaces every
// file of the earlier one.
TEST_F(MaintenanceCliTest, YesConfirmsReplacingAnEarlierCopy) {
  const std::string d = data_.path(), o = other_.path();
  ASSERT_EQ(Run(d, {"init"}).status, 0);
  ASSERT_EQ(Run(d, {"define", "Pets"}, "Name As String*8 UseAs Key Unique\n").status, 0);
  ASSERT_EQ(Run(d, {"--yes", "create", "Pets"}).status, 0);
  ASSERT_EQ(Run(d, {"copy-to", "Pets", o}).status, 0);
  ASSERT_EQ(Run(d, {"insert", "Pets", "Name=rex"}).status, 0);
  const Outcome replaced = Run(d, {"--yes", "copy-to", "Pets", o});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_NE(replaced.err.find("Do you want to replace them?"), std::string::npos) << replaced.err;
  EXPECT_EQ(other_.Read("Pets_Data.txt"), data_.Read("Pets_Data.txt"));
  EXPECT_EQ(other_.Read("Pets_Key.txt"), data_.Read("Pets_Key.txt"));
  EXPECT_EQ(Run(o, {"read", "Pets", "--all"}).out, "Name\nrex\n");
}

// A data file already there is indexed as it stands with the answers the help gives: the
// confirmation, then 0 for rows written without a crypto key.
TEST_F(MaintenanceCliTest, CreateOverADataFileTakesTheAnswersTheHelpGives) {
  const std::string d = data_.path();
  ASSERT_EQ(Run(d, {"init"}).status, 0);
  ASSERT_EQ(Run(d, {"define", "Ext"}, "Name As String*8 UseAs Key Unique\n").status, 0);
  data_.Write("Ext_Data.txt", "tom     rex     ");
  const std::string help = testing::RunCli({"help", "create"}, work_.path()).out;
  EXPECT_NE(help.find("--answer yes --answer 0"), std::string::npos) << help;
  const Outcome created = Run(d, {"--answer", "yes", "--answer", "0", "create", "Ext"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(Run(d, {"read", "Ext", "--all"}).out, "Name\nrex\ntom\n");
  EXPECT_EQ(data_.Read("Ext_Data.txt"), "tom     rex     ");
  ExpectCheckOk(d, "create over a data file");
}

// A table made by copy has no catalogue row: drop and rename still work on it, and repair
// makes its row from its key file, after which the table is an ordinary one.
TEST_F(MaintenanceCliTest, ACopyWithoutCatalogueRowIsDroppedRenamedAndGivenItsRow) {
  const std::string d = data_.path();
  ASSERT_EQ(Run(d, {"init"}).status, 0);
  ASSERT_EQ(
      Run(d, {"define", "Pets"}, "Name As String*8 UseAs Key Unique\nAge As Num*3 UseAs Index\n")
          .status,
      0);
  ASSERT_EQ(Run(d, {"--yes", "create", "Pets"}).status, 0);
  ASSERT_EQ(Run(d, {"insert", "Pets", "Name=rex", "Age=3"}).status, 0);

  ASSERT_EQ(Run(d, {"copy", "Pets", "Kopy"}).status, 0);
  const Outcome dropped = Run(d, {"--yes", "drop", "Kopy"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  for (const char* f : {"Kopy_Data.txt", "Kopy_Key.txt", "Kopy_Index01.txt"})
    EXPECT_FALSE(std::filesystem::exists(d + f)) << f;

  ASSERT_EQ(Run(d, {"copy", "Pets", "Kopy"}).status, 0);
  const Outcome renamed = Run(d, {"rename", "Kopy", "Other"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_FALSE(std::filesystem::exists(d + "Kopy_Data.txt"));
  EXPECT_EQ(Run(d, {"read", "Other", "--all"}).out, "Name,Age\nrex,3\n");

  EXPECT_EQ(Run(d, {"repair", "Pets"}).status, 1);  // a table with its row needs none
  const Outcome repaired = Run(d, {"--yes", "--answer", "3", "repair", "Other"});
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  const Outcome tables = Run(d, {"tables"});
  EXPECT_NE(tables.out.find("Other\t1\t0\t0\t\n"), std::string::npos) << tables.out;
  EXPECT_EQ(Run(d, {"read", "Other", "--by", "Age", "--all"}).out, "Name,Age\nrex,3\n");
  ExpectCheckOk(d, "repair");
}

}  // namespace
}  // namespace kelmora
