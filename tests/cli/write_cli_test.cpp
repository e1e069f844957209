// The commands that change rows, run as the real program: values are converted as the
// field editors convert them, and every change goes through the same checks as the page.
#include <gtest/gtest.h>

#include "common/text.h"
#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

// Code is a 6-character unique key, Price a 7-digit indexed number, and Since a date. The column
// named Total=Price*2, as the CSV header shows, is 9 wide. SkipLine ends each stored row with CR
// LF.
const char kItems[] =
    "Code As String*6 UseAs Key Unique\r\nPrice As Num*7 UseAs Index\r\nSince As Date\r\n"
    "Total=Price*2 As Num*9\r\nSkipLine";

class WriteCliTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    // The row's Total is given as "0".
    maker.Create("Items", kItems, {{"b1", "10", "2020-01-02", "0"}});
  }
  Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path(), input);
  }
  // Returns the whole table as CSV, in key order.
  std::string All() { return Run({"read", "Items", "--all"}).out; }

  platform::testing::TempFolder work_;
};

TEST_F(WriteCliTest, InsertConvertsValuesAsTheFieldEditors) {
  // Column names ignore case. "3,5" is read with a comma decimal, giving 3.5. "5/1/2023" is read
  // day first as 2023-01-05. The formula column is named in full and takes the typed 7, not twice
  // the price.
  Outcome r = Run({"insert", "Items", "Code=a1", "price=3,5", "Since=5/1/2023", "Total=Price*2=7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Items: Insert done!\n");
  EXPECT_EQ(Run({"insert", "Items", "Code=c1"}).status, 0);  // an empty Num is 0, an empty Date stays empty
  EXPECT_EQ(All(), "Code,Price,Since,Total=Price*2\n"
                   "a1,3.5,2023-01-05,7\n"
                   "b1,10,2020-01-02,0\n"
                   "c1,0,,0\n");
  // The widths add up to 32: Code "b1" padded to 6, Price right-aligned in 7, Since as 8 digits,
  // Total right-aligned in 9, then CR LF, so 6+7+8+9+2.
  EXPECT_EQ(Read("Items_Data.txt").substr(0, 32), "b1         1020200102        0\r\n");
  // "ok" means the key, index and data files agree after both inserts.
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_F(WriteCliTest, WrongFieldsStopWithCorrectErrors) {
  const std::string before = Read("Items_Data.txt") + Read("Items_Key.txt");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Every wrong value is named before the one "Correct errors!". B1 clashes with b1, so key
  // uniqueness ignores case, and the message shows the key as typed. Without --yes the delete
  // confirmation is answered "no".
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
                                  "row with Ctrl+Click the 'Delete' button) -> no\n"
                                  "kelmora-cli: no answer was given, so the command stopped; --yes "
                                  "confirms it\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  // Every case exits 1 and leaves the data and key files byte for byte as they were.
  EXPECT_EQ(Read("Items_Data.txt") + Read("Items_Key.txt"), before);
}

TEST_F(WriteCliTest, UpdateDeleteListAndRestore) {
  ASSERT_EQ(Run({"insert", "Items", "Code=a1", "Price=5"}).status, 0);
  // B1 finds b1.
  Outcome u = Run({"update", "Items", "B1", "Price=99.5"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(u.err, "Items: Update done!\n");
  // 99.5 is now the highest price, so it is last by the Price index.
  EXPECT_EQ(Run({"read", "Items", "--by", "Price", "--last"}).out,
            "Code,Price,Since,Total=Price*2\nb1,99.5,2020-01-02,0\n");

  Outcome d = Run({"--yes", "delete", "Items", "b1"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.err.find("Items: Delete done!"), std::string::npos);
  // The listing shows the stored fixed-width row, then "|" and its row number, 1.
  EXPECT_EQ(Run({"deleted", "Items"}).out, "b1       99.520200102        0     |1\n");
  // Row 2 holds a1, which is live, so restoring it fails.
  EXPECT_EQ(Run({"restore", "Items", "2"}).status, 1);  // row 2 is not deleted

  Outcome back = Run({"restore", "Items", "1"});
  EXPECT_EQ(back.status, 0) << back.err;
  // b1 comes back with its updated price, next to a1, whose empty Since and zero Total stay as
  // they were inserted.
  EXPECT_EQ(All(), "Code,Price,Since,Total=Price*2\na1,5,,0\nb1,99.5,2020-01-02,0\n");
  Outcome none = Run({"deleted", "Items"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Kelmora: There are no deleted rows!\n");
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

// The catalogue row that describes TableDefinition itself can be neither deleted nor renamed.
// Neither attempt changes its files.
TEST_F(WriteCliTest, TheCataloguesOwnRowCannotBeDeletedOrRenamed) {
  const std::string before = Read("TableDefinition_Data.txt") + Read("TableDefinition_Key.txt");
  Outcome r = Run({"--yes", "delete", "TableDefinition", "TableDefinition"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Kelmora: TableDefinition: impossible to delete!\n");
  r = Run({"update", "TableDefinition", "TableDefinition", "Name=Other"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "TableDefinition: TableDefinition: impossible to rename!\n");
  EXPECT_EQ(Read("TableDefinition_Data.txt") + Read("TableDefinition_Key.txt"), before);
  // Another catalogue row may be renamed.
  r = Run({"update", "TableDefinition", "Items", "Name=Goods"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A row whose stored bytes would begin with two bytes 255 would read as deleted: refused,
// nothing written. Crypto key 345678 enciphers "ðá" to 255 255 (0xF0 ^ 15, 0xE1 ^ 30).
TEST_F(WriteCliTest, ARowStoredAsTheDeletedMarkIsRefused) {
  testing::TableMaker maker(session_);
  testing::TableOptions secret;
  secret.cryptoKey = 345678;
  maker.Create("Secret", "Code As String*6 UseAs Key Unique\r\nName As String*8", {{"k1", "x"}}, secret);
  const std::string before = Read("Items_Data.txt") + Read("Items_Key.txt") + Read("Secret_Data.txt") +
                             Read("Secret_Key.txt");
  // The table name is put in front of this message.
  const std::string refused =
      ": The row would be stored beginning with the deleted-row mark (two bytes 255): change its first two "
      "characters!\n";
  struct Case {
    std::vector<std::string> args;
    std::string table;
  };
  // Items is not enciphered, so "ÿÿ" would itself be stored as two bytes 255. The Secret cases
  // reach the mark only through the crypto key.
  const Case cases[] = {
      {{"insert", "Items", "Code=ÿÿx", "Price=1"}, "Items"},
      {{"update", "Items", "b1", "Code=ÿÿ"}, "Items"},
      {{"insert", "Secret", "Code=ðá", "Name=victim"}, "Secret"},
      {{"update", "Secret", "k1", "Code=ðáz"}, "Secret"},
  };
  for (const Case& c : cases) {
    Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[2];
    EXPECT_EQ(r.err, c.table + refused);
  }
  // None of the four writes changed a file, and check still finds the tables consistent.
  EXPECT_EQ(Read("Items_Data.txt") + Read("Items_Key.txt") + Read("Secret_Data.txt") + Read("Secret_Key.txt"),
            before);
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

// A row deleted before its key file was built has lost its first two characters: the
// list shows blanks, and restore takes them as COLUMN=VALUE.
TEST_F(WriteCliTest, RestoreTypesTheLostCharacters) {
  testing::TableMaker maker(session_);
  testing::TableOptions o;
  // Rows 1 and 2, ab9 and cd7, are created deleted. c1 stays live.
  o.deleted = {1, 2};
  maker.Create("Gone", "Code As String*6 UseAs Key Unique\r\nName As String*8",
               {{"ab9", "Gone"}, {"cd7", "Too"}, {"c1", "Stays"}}, o);
  Outcome list = Run({"deleted", "Gone"});
  // Each listed row shows blanks where its first two characters stood, then "|" and its row
  // number.
  EXPECT_EQ(list.out, "  9   Gone         |1\n  7   Too          |2\n");

  // Row 2 is the oldest deletion, whose place the next insert takes.
  Outcome r = Run({"restore", "Gone", "2", "Code=cd7"});
  // The restore is reported as an insert.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Gone: Insert done!\n");
  // Left blank, the characters stay blanks, with a warning: never the mark.
  r = Run({"restore", "Gone", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "kelmora-cli: warning: the first two characters of row 1 were lost and stand as blanks (type them as "
            "COLUMN=VALUE)\nGone: Insert done!\n");
  // Code "9" sorts before c1 and cd7 in key order.
  EXPECT_EQ(Run({"read", "Gone", "--all"}).out, "Code,Name\n9,Gone\nc1,Stays\ncd7,Too\n");
  // Each restored row is back in its old place. This definition has no SkipLine, so the
  // 14-character rows (6 + 8) follow one another with no line end. Row 1's Code is stored as "9",
  // padded on the right.
  EXPECT_EQ(Read("Gone_Data.txt"), "9     Gone    cd7   Too     c1    Stays   ");
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_F(WriteCliTest, LineBreaksOfTextValuesAreStoredAsCrLf) {
  testing::TableMaker maker(session_);
  maker.Create("Memos", "Name As String*5 UseAs Key Unique\r\nMemo As Text*6", {});
  struct Case {
    const char* typed;
    std::string stored;  // the Memo field
    std::string err;
  };
  // A lone LF becomes CR LF and counts as two of Memo's six characters. A short value is padded
  // with spaces.
  const Case cases[] = {
      {"a\nb", "a\r\nb  ", ""},
      {"a\r\nb", "a\r\nb  ", ""},
      {"a\n\nb", "a\r\n\r\nb", ""},
      // Cut at 6 the pair would split: the CR goes too.
      {"abcd\nef", "abcd\r\n", "kelmora-cli: warning: Memo cut to 6 characters\n"},
      {"abcde\nf", "abcde ", "kelmora-cli: warning: Memo cut to 6 characters\n"},
      {"abc\nef", "abc\r\ne", "kelmora-cli: warning: Memo cut to 6 characters\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string name = "m" + std::to_string(++n);
    Outcome r = Run({"insert", "Memos", "Name=" + name, std::string("Memo=") + c.typed});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err + "Memos: Insert done!\n");
    const std::string data = Read("Memos_Data.txt");
    // Memos has no deletions and no SkipLine. Each insert therefore appends exactly 11 characters,
    // Name's 5 plus Memo's 6, so the last 11 are this row.
    EXPECT_EQ(data.substr(data.size() - 11), PadRight(name, 5) + c.stored);
  }
  // An update through the CLI leaves the stored CR LF of untouched values as it is.
  ASSERT_EQ(Run({"update", "Memos", "m1", "Name=m0"}).status, 0);
  // The renamed row is still the first 11 characters, and its Memo keeps the CR LF as stored.
  EXPECT_EQ(Read("Memos_Data.txt").substr(0, 11), std::string("m0   a\r\nb  "));
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_F(WriteCliTest, ValuesCutOrChangedAreNamedOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "中" has no Windows-1252 form and becomes "?". Seven of them are both cut to 6 and changed, and
  // one warning names both.
  const Case cases[] = {
      {{"insert", "Items", "Code=LONGKEY1"}, "kelmora-cli: warning: Code cut to 6 characters\nItems: Insert done!\n"},
      {{"insert", "Items", "Code=a中"},
       "kelmora-cli: warning: Code had characters with no Windows-1252 form changed to \"?\"\n"
       "Items: Insert done!\n"},
      {{"insert", "Items", "Code=中中中中中中中"},
       "kelmora-cli: warning: Code cut to 6 characters and had characters with no Windows-1252 form changed to \"?\"\n"
       "Items: Insert done!\n"},
      // A "?" typed is no change; "€" has a Windows-1252 form.
      {{"insert", "Items", "Code=q?€"}, "Items: Insert done!\n"},
      // The cut key is refused as a duplicate: the warning says which key that was.
      {{"insert", "Items", "Code=LONGKEY2"},
       "kelmora-cli: warning: Code cut to 6 characters\nItems: LONGKE  -  Already exists!\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Run(c.args);
    // Only standard error is compared for each case. The table is checked once, after all five
    // cases.
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
  // LONGKEY2 was refused, so five rows remain. "LONGKE" sorting after "b1" shows that key order
  // ignores case.
  EXPECT_EQ(Run({"read", "Items", "--all"}).out, "Code,Price,Since,Total=Price*2\n??????,0,,0\na?,0,,0\nb1,10,2020-01-02,0\n"
                                                 "LONGKE,0,,0\nq?€,0,,0\n");
}

}  // namespace
}  // namespace kelmora
