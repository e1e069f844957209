// The password management of the command line, run as the real program on a folder
// built through the core.
#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

// The definition gives Name a unique key and Age an index. That is why T gets both a key file and
// an index file, T_Key.txt and T_Index01.txt, whose password bytes the tests compare.
const char kDefinition[] = "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index";
// This is the CSV that a successful read of T prints: a header line from the column names, then
// the one row created in SetUp.
const char kRow[] = "Name,Age\nAnna,30\n";

class PasswordsCliTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    // Every test starts from T with no passwords. So a key file that has never been protected
    // reads as six zero bytes.
    maker_.Create("T", kDefinition, {{"Anna", "30"}});
    maker_.Define("Ghost", kDefinition);  // a catalogue row without a table
  }

  // The data folder is put in front as the first argument. The program runs with work_ as its
  // working folder, which is separate from the data folder.
  Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  }
  // The reading and writing password bytes of a key or index file.
  std::string PasswordBytes(const std::string& file) { return Read(file).substr(31, 6); }

  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
};

TEST_F(PasswordsCliTest, SetThenReadNeedsThePassword) {
  Outcome r = Run({"passwords", "T", "123", "456"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Password Table: T: The reading password has been added. | "
            "The writing password has been added.\n");
  // 123 = 0 1 23 and 456 = 0 4 56, each byte XOR 205.
  const std::string coded = "\xCD\xCC\xDA\xCD\xC9\xF5";
  EXPECT_EQ(PasswordBytes("T_Key.txt"), coded);
  EXPECT_EQ(PasswordBytes("T_Index01.txt"), coded);

  // No --answer is given, so the prompt is answered "cancel". The read stops with status 1 and
  // prints no rows.
  r = Run({"read", "T", "--first"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Password: 'T' is reading protected. -> cancel\n");

  // 456 is the writing password. Offered for a read, it is echoed as one star per digit and
  // refused.
  r = Run({"read", "T", "--first", "--answer", "456"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Password: 'T' is reading protected. -> ***\nKelmora: Wrong password!\n");

  r = Run({"read", "T", "--first", "--answer", "123"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kRow);
  EXPECT_EQ(r.err, "Password: 'T' is reading protected. -> ***\nT: Start of table!\n");

  // The same passwords again change nothing and say nothing.
  r = Run({"passwords", "T", "123", "456"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// For the reading password "0" and for the writing password "" both mean no password.
TEST_F(PasswordsCliTest, ZeroOrEmptyRemoves) {
  ASSERT_EQ(Run({"passwords", "T", "123", "456"}).status, 0);
  Outcome r = Run({"passwords", "T", "0", ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Password Table: T: The reading password has been removed. | "
            "The writing password has been removed.\n");
  // Removal stores each byte as 0 coded with XOR 205. That differs from the raw zero bytes of a
  // table that was never protected.
  EXPECT_EQ(PasswordBytes("T_Key.txt"), std::string(6, '\xCD'));
  EXPECT_EQ(PasswordBytes("T_Index01.txt"), std::string(6, '\xCD'));
  r = Run({"read", "T", "--first"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kRow);
  EXPECT_EQ(r.err, "T: Start of table!\n");
}

// Once the catalogue TableDefinition is given writing password 77, every later passwords command
// must answer it, whichever table it names.
TEST_F(PasswordsCliTest, TheCataloguesOwnPasswordGuardsTheCommand) {
  Outcome r = Run({"passwords", "TableDefinition", "0", "77"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Password Table: TableDefinition: The password has been added.\n");
  // The reading half, given "0", was never set and stays raw zeros. 77 is coded as 0, 0, 77, each
  // XOR 205, which gives CD, CD, 80.
  EXPECT_EQ(PasswordBytes("TableDefinition_Key.txt"), std::string(3, '\0') + "\xCD\xCD\x80");

  // Without --answer the catalogue's prompt is cancelled. T's key file keeps its six zero bytes.
  r = Run({"passwords", "T", "1", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Password: 'TableDefinition' is protected. -> cancel\n");
  EXPECT_EQ(PasswordBytes("T_Key.txt"), std::string(6, '\0'));

  // --answer may also come before the command name. The writing password "" leaves T's writing
  // half untouched, so only the reading password is reported.
  r = Run({"--answer", "77", "passwords", "T", "1", ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Password: 'TableDefinition' is protected. -> **\n"
            "Password Table: T: The reading password has been added.\n");
  // Reading password 1 is coded as 0, 0, 1 XOR 205, which gives CD, CD, CC. The writing half stays
  // at raw zeros.
  EXPECT_EQ(PasswordBytes("T_Key.txt"), "\xCD\xCD\xCC" + std::string(3, '\0'));
}

TEST_F(PasswordsCliTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // After each wrong password the program asks again for a reading password. With no answer given,
  // that second prompt is cancelled.
  const std::string again =
      "Password Table: T: Update  (max 6 numeric characters). | Reading Password: -> cancel\n";
  for (const Case& c : {
           // "--" ends the options, so "-3" arrives as the reading password and is refused as not
           // numeric.
           Case{{"passwords", "T", "abc", "1"}, 1,
                "Kelmora: Error in reading password! | Max 6 numeric characters.\n" + again},
           Case{{"passwords", "T", "--", "-3", "1"}, 1,
                "Kelmora: Error in reading password! | Max 6 numeric characters.\n" + again},
           Case{{"passwords", "T", "1", "1234567"}, 1,
                "Kelmora: Error in writing password! | Max 6 numeric characters.\n" + again},
           Case{{"passwords", "Ghost", "1", "2"}, 1,
                "Table: Ghost: Ghost. Table does not exists. Impossible to protect!\n"},
       }) {
    Outcome r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[1] << c.args[2];
  }
  // No refusal wrote to T's key file.
  EXPECT_EQ(PasswordBytes("T_Key.txt"), std::string(6, '\0'));

  // A table absent from the catalogue fails the catalogue lookup itself. That differs from Ghost,
  // which is found but has no files.
  Outcome r = Run({"passwords", "Nobody", "1", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "TableDefinition: Not found! (Found next)\n");

  // Too few or too many values, or an unknown option, is a usage error with status 2, not the
  // status 1 of a refused command.
  for (const auto& args : {std::vector<std::string>{"passwords", "T", "1"},
                           std::vector<std::string>{"passwords", "T", "1", "2", "3"},
                           std::vector<std::string>{"passwords", "T", "1", "--x"}}) {
    EXPECT_EQ(Run(args).status, 2);
  }
}

}  // namespace
}  // namespace kelmora
