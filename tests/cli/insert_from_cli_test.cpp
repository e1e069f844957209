// insert TABLE --from FILE|-: the rows of a CSV file inserted as new rows, all of them or
// none, run as the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

// Items has four real columns plus SkipLine; rows given to the maker carry "\r\n" for it, while
// CSV files name only the four real columns.
const char kItems[] =
    "Code As String*6 UseAs Key Unique\r\nName As String*10 UseAs Index\r\nPrice As Num*7\r\n"
    "Since As Date\r\nSkipLine";

class InsertFromCliTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("Items", kItems, {{"b1", "Bolt", "10", "2020-01-02", "\r\n"}});
    testing::TableOptions o;
    o.cryptoKey = 424242;
    o.writePassword = 777;
    // Safe is encrypted and write-protected with password 777, which a later test supplies through
    // --answer.
    maker.Create("Safe", kItems, {{"s1", "Safe one", "1", "", "\r\n"}}, o);
  }
  Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path(), input);
  }
  std::string All(const std::string& table) { return Run({"read", table, "--all"}).out; }
  // Writes the text into the work folder and returns its full path for --from.
  std::string Csv(const std::string& name, const std::string& text) {
    work_.Write(name, text);
    return work_ / name;
  }
  // Maps the name of each regular file in the table folder to its contents; equal maps show that a
  // refused insert added, removed and changed no file.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      if (e.is_regular_file())
        files[e.path().filename().string()] = Read(e.path().filename().string());
    return files;
  }

  platform::testing::TempFolder work_;
};

TEST_F(InsertFromCliTest, RowsOfAFileOrOfStandardInput) {
  // Windows-1252 text, a quoted comma, CR LF line ends, a date typed as the editors take it.
  const std::string file = Csv(
      "new.csv", "Code,Name,Price,Since\r\na1,\"Nut, big\",3.5,2023-01-05\r\nc1,Citt\xE0,,\r\n");
  // a1 and c1 arrive in one run; the message counts the two data lines, not the header.
  Outcome r = Run({"insert", "Items", "--from", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Kelmora: 2 rows inserted.\n");
  // "-" takes the rows from standard input; lower-case headers and semicolons as separators are
  // accepted too.
  r = Run({"insert", "Items", "--from", "-"}, "code;name;price;since\nd1;Dado;7;\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Rows come back in key order; the empty Price of c1 reads as 0, while empty dates stay empty.
  EXPECT_EQ(All("Items"),
            "Code,Name,Price,Since\n"
            "a1,\"Nut, big\",3.5,2023-01-05\n"
            "b1,Bolt,10,2020-01-02\n"
            "c1,Città,0,\n"
            "d1,Dado,7,\n");
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

// A refused batch names its line (the header is line 1) and column, and changes no file.
TEST_F(InsertFromCliTest, RefusedBatchNamesLineAndColumnAndChangesNothing) {
  const auto before = Files();
  // Each case fails at one line: an impossible date, a name over ten characters, X1 repeating x1
  // among the new rows, B1 matching the stored b1 regardless of letter case, a code that would
  // begin with the deleted-row mark, and a wrong header name.
  const struct {
    const char* csv;
    const char* err;
  } cases[] = {
      {"Code,Name,Price,Since\nx1,a,1,\nx2,b,2,\nx3,c,2,31/02/2020\n",
       "Table: Items: Insert stopped, no data has been changed. Line of the file: 4, column: "
       "Since | The value is not a date.\n"},
      {"Code,Name,Price,Since\nx1,a name too long,1,\n",
       "Table: Items: Insert stopped, no data has been changed. Line of the file: 2, column: "
       "Name | The text is longer than the column.\n"},
      {"Code,Name,Price,Since\nx1,a,1,\nx2,b,2,\nX1,c,3,\n",
       "Table: Items: Insert stopped, no data has been changed. Line of the file: 4, column: "
       "Code | X1  -  Repeated among the rows to insert!\n"},
      {"Code,Name,Price,Since\nx1,a,1,\nB1,b,2,\n",
       "Table: Items: Insert stopped, no data has been changed. Line of the file: 3, column: "
       "Code | B1  -  Already exists!\n"},
      // Windows-1252 "\xFF\xFF": the row would be read as a deleted one.
      {"Code,Name,Price,Since\nx1,a,1,\n\xFF\xFFx,b,2,\n",
       "Table: Items: Insert stopped, no data has been changed. Line of the file: 3, column: "
       "Code | The row would be stored beginning with the deleted-row mark (two bytes 255): "
       "change its first two characters!\n"},
      {"Code,Label,Price,Since\nx1,a,1,\n",
       "Kelmora: The following column names of Excel file are wrong: | Label  ==>  Name\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Run({"insert", "Items", "--from", Csv("bad.csv", c.csv)});
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_EQ(r.err, c.err) << c.csv;
    EXPECT_EQ(Files(), before) << c.csv;
  }
}

// An encrypted, write-protected table: the password is asked as an insert asks it, and
// the rows are stored enciphered.
TEST_F(InsertFromCliTest, EncryptedTableAsksItsPassword) {
  const std::string file = Csv("safe.csv", "Code,Name,Price,Since\na9,plain name,2,\n");
  const auto before = Files();
  // Without the password answer the insert fails and no file changes.
  Outcome r = Run({"insert", "Safe", "--from", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Files(), before);
  r = Run({"--answer", "777", "insert", "Safe", "--from", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(All("Safe"), "Code,Name,Price,Since\na9,plain name,2,\ns1,Safe one,1,\n");
  // The stored bytes must not contain the inserted text in plain form.
  EXPECT_EQ(Read("Safe_Data.txt").find("plain name"), std::string::npos);
  EXPECT_EQ(Run({"check", "Safe"}).out, "ok\n");
}

// A missing file name after --from, --from mixed with Column=value words, and a missing table name
// are usage errors with status 2; a file that does not exist is a run failure with status 1.
TEST_F(InsertFromCliTest, WrongUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"insert", "Items", "--from"},
        std::vector<std::string>{"insert", "Items", "Code=z", "--from", "x.csv"},
        std::vector<std::string>{"insert", "--from", "x.csv"}}) {
    const Outcome r = Run(args);
    EXPECT_EQ(r.status, 2) << args.size() << r.err;
  }
  const Outcome missing = Run({"insert", "Items", "--from", work_ / "none.csv"});
  EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace kelmora
