// The commands that change rows, run as the real program: values are converted as the
// field editors convert them, and every change goes through the same checks as the page.
#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

const char kItems[] =
    "Code As String*6 UseAs Key Unique\r\nPrice As Num*7 UseAs Index\r\nSince As Date\r\n"
    "Total=Price*2 As Num*9\r\nSkipLine";

class WriteCliTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("Items", kItems, {{"b1", "10", "2020-01-02", "0"}});
  }
  Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path(), input);
  }
  std::string All() { return Run({"read", "Items", "--all"}).out; }

  platform::testing::TempFolder work_;
};

TEST_F(WriteCliTest, InsertConvertsValuesAsTheFieldEditors) {
  Outcome r = Run({"insert", "Items", "Code=a1", "price=3,5", "Since=5/1/2023", "Total=Price*2=7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Items: Insert done!\n");
  EXPECT_EQ(Run({"insert", "Items", "Code=c1"}).status, 0);  // an empty Num is 0, an empty Date stays empty
  EXPECT_EQ(All(), "Code,Price,Since,Total=Price*2\n"
                   "a1,3.5,2023-01-05,7\n"
                   "b1,10,2020-01-02,0\n"
                   "c1,0,,0\n");
  EXPECT_EQ(Read("Items_Data.txt").substr(0, 32), "b1         1020200102        0\r\n");
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_F(WriteCliTest, WrongFieldsStopWithCorrectErrors) {
  const std::string before = Read("Items_Data.txt") + Read("Items_Key.txt");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"insert", "Items", "Code=x", "Since=20230105"},
       "kelmora-cli: wrong value for Since: 20230105\nItems: Correct errors!\n"},
      {{"insert", "Items", "Code=x", "Price=1,2,3", "Since=31/02/2023"},
       "kelmora-cli: wrong value for Price: 1,2,3\nkelmora-cli: wrong value for Since: 31/02/2023\n"
       "Items: Correct errors!\n"},
      {{"insert", "Items", "Code=x", "Price=12345678"},  // too long for its field
       "kelmora-cli: wrong value for Price: 12345678\nItems: Correct errors!\n"},
      {{"update", "Items", "b1", "Price=abc"}, "kelmora-cli: wrong value for Price: abc\nItems: Correct errors!\n"},
      {{"insert", "Items", "Code=B1"}, "Items: B1  -  Already exists!\n"},
      {{"insert", "Items", "Nope=1"}, "kelmora-cli: Nope=1 names no column of the table\n"},
      {{"update", "Items", "zz", "Price=1"}, "Items: Not found! (Found first)\n"},
      {{"delete", "Items", "b1"}, "Kelmora: Do you confirm to delete? (Code= b1) | (Will be possible to restore the "
                                  "row with Ctrl+Click the 'Delete' button) -> no\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Read("Items_Data.txt") + Read("Items_Key.txt"), before);
}

TEST_F(WriteCliTest, UpdateDeleteListAndRestore) {
  ASSERT_EQ(Run({"insert", "Items", "Code=a1", "Price=5"}).status, 0);
  Outcome u = Run({"update", "Items", "B1", "Price=99.5"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(u.err, "Items: Update done!\n");
  EXPECT_EQ(Run({"read", "Items", "--by", "Price", "--last"}).out,
            "Code,Price,Since,Total=Price*2\nb1,99.5,2020-01-02,0\n");

  Outcome d = Run({"--yes", "delete", "Items", "b1"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.err.find("Items: Delete done!"), std::string::npos);
  EXPECT_EQ(Run({"deleted", "Items"}).out, "b1       99.520200102        0     |1\n");
  EXPECT_EQ(Run({"restore", "Items", "2"}).status, 1);  // row 2 is not deleted

  Outcome back = Run({"restore", "Items", "1"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(All(), "Code,Price,Since,Total=Price*2\na1,5,,0\nb1,99.5,2020-01-02,0\n");
  Outcome none = Run({"deleted", "Items"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Kelmora: There are no deleted rows!\n");
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_F(WriteCliTest, TheCataloguesOwnRowCannotBeDeleted) {
  Outcome r = Run({"--yes", "delete", "TableDefinition", "TableDefinition"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Kelmora: TableDefinition: impossible to delete!\n");
}

}  // namespace
}  // namespace kelmora
