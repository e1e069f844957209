// The commands tables and read of the command line, run as the real program on folders
// built through the core.
#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

// Name is the unique key and Age is the only index. Born and Note have no index, so reads by them
// are refused.
const char kPeople[] =
    "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nBorn As Date\r\n"
    "Note As String*20\r\nSkipLine";
const char kHeader[] = "Name,Age,Born,Note\n";
// Anna's stored Note, a, "b", holds a comma and quotes. It is therefore written quoted, with each
// inner quote doubled.
const char kAnna[] = "Anna,30,2001-02-03,\"a, \"\"b\"\"\"\n";
// Bob's empty Born prints as an empty field.
const char kBob[] = "Bob,25,,x\n";
// Carl is created first, yet key order puts him after Anna and Bob. By Age he comes first: 5, then
// Bob's 25, then Anna's 30.
const char kCarl[] = "Carl,5,1984-05-06,plain\n";
// This is the refusal shown when another handle holds a People file open for reading and writing.
// It ends with the system's error text.
const char kInUse[] = "Table: People: Table in use. Try later. |  |  (70  Permission denied)\n";

class ReadCliTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    testing::TableMaker::Options people;
    // The fourth row, Dora, is created deleted. No read shows her, and "tables" counts one deleted
    // row for People.
    people.deleted = {4};
    maker_.Create("People", kPeople,
                  {{"Carl", "5", "1984-05-06", "plain", "\r\n"},
                   {"Anna", "30", "2001-02-03", "a, \"b\"", "\r\n"},
                   {"Bob", "25", "", "x", "\r\n"},
                   {"Dora", "50", "", "gone", "\r\n"}},
                  people);
    // Empty has the full definition but no rows.
    maker_.Create("Empty", kPeople, {});
    testing::TableMaker::Options secret;
    secret.readPassword = 123;
    maker_.Create("Secret", kPeople, {{"Eve", "1", "", "", "\r\n"}}, secret);
    testing::TableMaker::Options gone;
    // Gone's only row is deleted. Reads therefore report "Table empty for deleting!" rather than
    // "Table empty!".
    gone.deleted = {1};
    maker_.Create("Gone", kPeople, {{"Zed", "1", "", "", "\r\n"}}, gone);
    // A data file with no key file and no catalogue row still shows up as a page, Loose, carrying
    // a reorganize warning.
    Write("Loose_Data.txt", "");
  }

  Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  }

  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
};

// Pages are listed in name order, with the catalogue included and each page's warning in the last
// field. TableDefinition holds five rows: the four created tables plus its own row. Loose has
// none.
TEST_F(ReadCliTest, TablesListsEveryPage) {
  Outcome r = Run({"tables"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Empty\t0\t0\t0\t\n"
            "Gone\t0\t1\t0\t\n"
            "Loose\t0\t0\t0\tLoose. Only 'Data' file exists. Reorganize the table.\n"
            "People\t3\t1\t0\t\n"
            "Secret\t1\t0\t0\t\n"
            "TableDefinition\t5\t0\t0\t\n");
  EXPECT_EQ(r.err, "");
}

// The columns of a table as its definition gives them, a formula column's formula apart.
TEST_F(ReadCliTest, ColumnsOfATable) {
  // The last column's name is Total, and its formula b*2 is listed apart in the final field.
  maker_.Create("Sums",
                "Code As String*4 UseAs Key NotUnique\r\nQty As Num*5 UseAs Index\r\n"
                "Day As Date UseAs Index\r\nMemo As Text*40\r\nTotal=b*2 As Num*6",
                {});
  // Table names match whatever their case: "sums" finds Sums.
  Outcome r = Run({"columns", "sums"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Indexes are numbered in the order their columns appear in the definition. A Date column shows
  // a length of 8.
  EXPECT_EQ(r.out,
            "Code\tString\t4\tkey\t\n"
            "Qty\tNum\t5\tindex 1\t\n"
            "Day\tDate\t8\tindex 2\t\n"
            "Memo\tText\t40\t\t\n"
            "Total\tNum\t6\t\tb*2\n");
  Outcome none = Run({"columns", "Nothing"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("Nothing"), std::string::npos) << none.err;
  // A missing table name is a usage error, status 2.
  EXPECT_EQ(Run({"columns"}).status, 2);
}

TEST_F(ReadCliTest, ReadCommands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // A key with no exact match prints the next row and returns status 1. "Bo" prints Bob, and Age
  // 26 prints Anna's 30. "Zed", past the last key, falls back to the first row. --next 5 after
  // Anna reads on past Carl and stops at End of table. On an empty table, --first returns 1 while
  // --all returns 0.
  const Case cases[] = {
      {{"read", "People", "--first"}, 0, std::string(kHeader) + kAnna, "People: Start of table!\n"},
      {{"read", "people", "--last"}, 0, std::string(kHeader) + kCarl, "People: End of table!\n"},
      {{"read", "People", "--all"}, 0, std::string(kHeader) + kAnna + kBob + kCarl, "People: End of table!\n"},
      {{"read", "People", "--by", "Age", "--all"}, 0, std::string(kHeader) + kCarl + kBob + kAnna,
       "People: End of table!\n"},
      {{"read", "People", "--key", "Bob"}, 0, std::string(kHeader) + kBob, "People: OK!\n"},
      {{"read", "People", "--key", "Bo"}, 1, std::string(kHeader) + kBob, "People: Not found! (Found next)\n"},
      {{"read", "People", "--by", "age", "--key", "26"}, 1, std::string(kHeader) + kAnna,
       "People: Not found! (Found next)\n"},
      {{"read", "People", "--key", "Anna", "--next", "5"}, 0, std::string(kHeader) + kAnna + kBob + kCarl,
       "People: OK!\nPeople: OK!\nPeople: OK!\nPeople: End of table!\n"},
      {{"read", "Empty", "--first"}, 1, kHeader, "Empty: Table empty!\n"},
      {{"read", "Empty", "--all"}, 0, kHeader, "Empty: Table empty!\n"},
      // Nothing to read with: a page that shows only its warning, a column without index.
      {{"read", "Loose", "--all"}, 1, "", "Loose: Loose. Only 'Data' file exists. Reorganize the table.\n"},
      {{"read", "People", "--by", "Note", "--first"}, 1, "", "Kelmora: Index not found.\n"},
      {{"read", "People", "--by", "Born", "--all"}, 1, "", "Kelmora: Index not found.\n"},
      {{"read", "People", "--by", "Note", "--key", "x"}, 1, "", "Kelmora: Index not found.\n"},
      {{"read", "People", "--by", "Age", "--key", "abc"}, 1, kHeader, "Kelmora: Correct errors!\n"},
      {{"read", "Gone", "--last"}, 1, kHeader, "Gone: Table empty for deleting!\n"},
      {{"read", "Gone", "--all"}, 0, kHeader, "Gone: Table empty for deleting!\n"},
      {{"read", "People", "--key", "Zed"}, 1, std::string(kHeader) + kAnna, "People: Not found! (Found first)\n"},
      {{"read", "People", "--last", "--next", "1"}, 0, std::string(kHeader) + kCarl,
       "People: End of table!\nPeople: End of table!\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The joined arguments only label a failing case.
    for (const auto& a : c.args) shown += a + " ";
    Outcome r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
}

// Several --where conditions must all hold. Rows come out in key order, or in the order of the
// --by index.
TEST_F(ReadCliTest, WhereKeepsTheRowsOfEveryConditionInTheOrderOfBy) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string h = kHeader;
  // "Born =" with nothing after it matches the empty date, so Bob. "contains B" matches Anna's
  // lowercase b, and "= BOB" finds Bob, so values compare without regard to case. "Name = dora"
  // prints only the header because Dora is deleted.
  const Case cases[] = {
      {{"--where", "Age >= 25"}, h + kAnna + kBob},
      {{"--by", "Age", "--where", "Age >= 25"}, h + kBob + kAnna},
      {{"--by", "age", "--where", "Age < 30", "--where", "Age > 5"}, h + kBob},
      {{"--where", "Born < 2000-01-01"}, h + kCarl},
      {{"--where", "Born ="}, h + kBob},
      {{"--where", "Note contains B"}, h + kAnna},
      {{"--where", "name starts C", "--where", "Age < 10"}, h + kCarl},
      {{"--where", "Name = dora"}, h},
      {{"--where", "Name = BOB"}, h + kBob},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"read", "People", "--all"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = Run(args);
    EXPECT_EQ(r.status, 0) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    // Every filtered read ends with End of table and status 0, even when no row matches.
    EXPECT_EQ(r.err, "People: End of table!\n") << c.args.back();
  }
  // The same rows as the whole table printed: every row meets an empty-enough condition.
  EXPECT_EQ(Run({"read", "People", "--all", "--where", "Name >="}).out,
            Run({"read", "People", "--all"}).out);
  // A protected table asks its password first.
  const Outcome secret = Run({"read", "Secret", "--all", "--where", "Age = 1", "--answer", "123"});
  EXPECT_EQ(secret.status, 0);
  // Eve's empty Born and Note print as empty trailing fields.
  EXPECT_EQ(secret.out, h + "Eve,1,,\n");
}

TEST_F(ReadCliTest, WhereRefusesWhatItCannotTest) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the first line said
  };
  // An unknown column, an unknown operator, a --where with no value, or --where without --all is a
  // usage error, status 2. A value that cannot be converted to its column's type is refused with
  // status 1.
  const Case cases[] = {
      {{"--all", "--where", "Colour = red"},
       2,
       "kelmora-cli: --where \"Colour = red\": Unknown column in the filter: Colour\n"},
      {{"--all", "--where", "Age ~ 3"},
       2,
       "kelmora-cli: --where \"Age ~ 3\": Unknown operator in the filter (=, <, <=, >, >=, "
       "starts, contains): ~\n"},
      {{"--all", "--where"}, 2, "kelmora-cli: --where needs a value\n"},
      {{"--first", "--where", "Age = 3"}, 2, "kelmora-cli: --where goes with --all\n"},
      {{"--all", "--where", "Age = old"},
       1,
       "Kelmora: Wrong value in the filter for column Age: old\n"},
      {{"--all", "--where", "Born > 31/02/2001"},
       1,
       "Kelmora: Wrong value in the filter for column Born: 31/02/2001\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"read", "People"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = Run(args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    // Only the first line written to standard error is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err) << c.args.back();
  }
}

TEST_F(ReadCliTest, ReadingPassword) {
  Outcome r = Run({"read", "Secret", "--first"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Password: 'Secret' is reading protected. -> cancel\n");

  r = Run({"read", "Secret", "--first", "--answer", "123"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kHeader) + "Eve,1,,\n");
  EXPECT_EQ(r.err, "Password: 'Secret' is reading protected. -> ***\nSecret: Start of table!\n");

  // With --answer before the command, a wrong password 124 is still echoed as stars. It is refused
  // before any row prints.
  r = Run({"--answer", "124", "read", "Secret", "--all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Password: 'Secret' is reading protected. -> ***\nKelmora: Wrong password!\n");
}

TEST_F(ReadCliTest, FileHeldByAnotherUser) {
  // This is a second file-system object, separate from the program run, that holds a file open as
  // another user would.
  auto other = platform::NewPosixFileSystem();
  {
    // The data file: the page opens, the read is refused.
    auto held = other->Open(folder() + "People_Data.txt", platform::OpenMode::kReadWrite);
    // With the data file held, the page opens but the read is refused with kInUse.
    Outcome r = Run({"read", "People", "--first"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kInUse);
  }
  {
    // The key file: the table cannot be opened, so it has no page.
    auto held = other->Open(folder() + "People_Key.txt", platform::OpenMode::kReadWrite);
    Outcome r = Run({"read", "People", "--first"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // With the key file held, the error must begin with kInUse; more text may follow it.
    EXPECT_EQ(r.err.rfind(kInUse, 0), 0u) << r.err;
  }
  // Both handles are released at the end of their blocks, so the same read now succeeds.
  Outcome r = Run({"read", "People", "--first"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kHeader) + kAnna);
}

}  // namespace
}  // namespace kelmora
