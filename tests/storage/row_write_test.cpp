/*
 * Tests inserting, updating and deleting rows, and listing and restoring deleted rows, on a table
 * T that each test builds fresh. Each test checks the data file, the key file and the index file
 * byte for byte, along with the page state in Table(1) and the CheckTableFiles report. The fixture
 * makes the table with TableMaker; its helpers convert typed text with TransferValue, seek a key
 * with TableCursor and walk a column's order. Every command's RowResult goes into Shown(session_),
 * which later helpers and assertions read. The last test fails each write in turn and expects a
 * throw, with all files and the page unchanged.
 */
#include "storage/row_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/integrity_check.h"
#include "storage/table_cursor.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/shown_row.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::Shown;

using testing::I16;
using testing::I32;

// Fixture over SessionTest, which supplies session_, dialogs_, fs_, folder(), Read and Write;
// helpers assert through gtest, so a failed ASSERT ends only the helper, not the calling test.
class RowWriteTest : public testing::SessionTest {
 protected:
  // A table made through the core and opened on page 1.
  void Make(const std::string& definition, const std::vector<std::vector<std::string>>& rows,
            testing::TableOptions o = {}) {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("T", definition, rows, o);
    // Dropping the dialog calls that table making recorded means later checks of dialogs_.calls(),
    // as in NoDeletedRowsToList, see only what the tested commands raised.
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "T"));
  }
  // The table opened by Make sits on page 1, so every helper reads and writes Session::Table(1).
  TableDesc& t() { return session_.Table(1); }
  // Typed values, converted as the field editors convert them.
  void Values(const std::vector<std::string>& typed) {
    Shown(session_).values.clear();
    // Walks every column of the layout, not only the typed ones: a column with no typed text
    // converts from an empty string, so Insert({"b"}) fills the rest with blanks.
    for (size_t c = 0; c < t().Layout.Columns.size(); ++c) {
      auto v = TransferValue(t().Layout.Columns[c], c < typed.size() ? typed[c] : "");
      ASSERT_TRUE(v) << typed[c];
      Shown(session_).values.push_back(*v);
    }
  }
  RowStatus Insert(const std::vector<std::string>& typed) {
    Values(typed);
    // The whole RowResult replaces Shown(session_), so status, message and the values the command
    // left on the page are all readable after the call.
    Shown(session_) = InsertRow(session_, "T", Shown(session_).values);
    return Shown(session_).status;
  }
  void Show(const std::string& key) {
    auto v = TransferValue(t().Layout.Columns[0], key);
    // Seeks on the column of position slot 0, trimmed of padding, with the first column's
    // converted value, so the key must be the table's first column; in the key-in-second-place
    // case of CharactersLostBeforeTheKeyFileWasBuiltAreBlanks, Show("Anna") relies on that slot
    // naming the Name column.
    Shown(session_) = TableCursor(session_, "T", Trim(t().Positions[0].Column()))
                          .Seek(KeyOfValue(t().Layout.Columns[0], *v));
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << key;
  }
  // The rows in the order of column, as (row number) list.
  std::vector<int32_t> Order(const std::string& column) {
    // Collects CurrentRow after First and each Next, and stops at the first status other than kOk,
    // such as kEnd or kAllDeleted.
    std::vector<int32_t> rows;
    Shown(session_) = TableCursor(session_, "T", column).First();
    while (Shown(session_).status == RowStatus::kOk) {
      rows.push_back(t().CurrentRow);
      Shown(session_) = TableCursor(session_, "T", column).Next();
    }
    return rows;
  }
  FileHeader Header(const std::string& file) { return DecodeHeader(Read(file)); }
  // CheckTableFiles returns one text per problem found, so an empty vector means the three files
  // agree with each other.
  void ExpectSound() { EXPECT_EQ(CheckTableFiles(session_, "T"), std::vector<std::string>{}); }
};

// Name (8 characters, unique key, T_Key.txt), Age (3, index 1, T_Index01.txt) and Note (4) give
// rows of 8 + 3 + 4 = 15 characters with no line end.
const char kPeople[] = "Name As String*8 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*4";

TEST_F(RowWriteTest, FirstRowOfAnEmptyTable) {
  Make(kPeople, {});
  EXPECT_EQ(Insert({"Smith", "42", "x"}), RowStatus::kOk);
  EXPECT_EQ(Shown(session_).message, "Insert done!");
  EXPECT_EQ(t().CurrentRow, 1);
  EXPECT_EQ(t().LiveRows, 1);
  // Strings are padded right and numbers left: "Smith" + 3 blanks, " 42", "x" + 3 blanks.
  EXPECT_EQ(Read("T_Data.txt"), "Smith    42x   ");
  const std::string key = Read("T_Key.txt"), index = Read("T_Index01.txt");
  // Each column takes 20 + 1 + 1 + 4 + 1 + 5 = 32 header bytes (see WHeader), so three columns add
  // 96 to the 271 fixed bytes; a string key entry is 2 + 2 + 8 + 4 = 16 bytes and a number entry 2
  // + 8 + 4 = 14.
  ASSERT_EQ(key.size(), 271u + 96u + 16u);
  // The entry begins at 271 + 96 = 367: type 8, the code WHeader gives String columns, then length
  // 8, the padded key and row number 1.
  EXPECT_EQ(key.substr(367), I16(8) + I16(8) + "Smith   " + I32(1));
  ASSERT_EQ(index.size(), 271u + 96u + 14u);
  EXPECT_EQ(Header("T_Key.txt").LiveRows, 1);
  EXPECT_EQ(Header("T_Index01.txt").LiveRows, 1);
  // Both slots, key and index, point at the single entry just written.
  for (int k : {0, 1}) {
    EXPECT_EQ(t().Positions[k].Block(), 2);
    EXPECT_EQ(t().Positions[k].Place(), 1);
    EXPECT_EQ(t().Positions[k].Ordinal(), 1);
  }
  ExpectSound();
}

TEST_F(RowWriteTest, DuplicateUniqueKeyChangesNothing) {
  Make(kPeople, {{"Smith", "42", ""}, {"Jones", "30", ""}});
  const std::string before = Read("T_Data.txt") + Read("T_Key.txt") + Read("T_Index01.txt");
  // "SMITH" collides with "Smith", so unique keys compare without letter case; the message repeats
  // the key as typed.
  EXPECT_EQ(Insert({"SMITH", "1", ""}), RowStatus::kKeyExists);
  EXPECT_EQ(Shown(session_).message, "SMITH  -  Already exists!");
  EXPECT_EQ(Read("T_Data.txt") + Read("T_Key.txt") + Read("T_Index01.txt"), before);
  EXPECT_EQ(t().LiveRows, 2);
}

TEST_F(RowWriteTest, EqualKeysOfANotUniqueKeyFollowEachOther) {
  Make("Name As String*8 UseAs Key NotUnique\r\nAge As Num*3 UseAs Index",
       {{"b", "1"}, {"a", "2"}, {"c", "3"}});
  EXPECT_EQ(Insert({"B", "9"}), RowStatus::kOk);
  EXPECT_EQ(Insert({"a", "0"}), RowStatus::kOk);
  // Inserted rows are b(1), a(2), c(3), B(4), a(5); with case ignored, the equal keys a and b/B
  // keep insertion order, so each new entry goes after its equals: 2, 5, 1, 4, 3.
  EXPECT_EQ(Order("Name"), (std::vector<int32_t>{2, 5, 1, 4, 3}));
  // Ages 1, 2, 3, 9, 0 for rows 1 to 5 give 0(5), 1(1), 2(2), 3(3), 9(4).
  EXPECT_EQ(Order("Age"), (std::vector<int32_t>{5, 1, 2, 3, 4}));
  ExpectSound();
}

TEST_F(RowWriteTest, InsertReusesTheOldestDeletedPlace) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 10; ++i) rows.push_back({"k" + std::to_string(i), std::to_string(i), ""});
  Make(kPeople, rows);
  // The data file's size is taken before any deletion, so it can be checked that the three reusing
  // inserts append nothing.
  const auto size = std::filesystem::file_size(folder() + "T_Data.txt");
  for (const char* k : {"k3", "k7", "k5"}) {
    Show(k);
    Shown(session_) = DeleteRow(session_, "T");
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  }
  EXPECT_EQ(Header("T_Key.txt").DeletedRows, 3);
  // The oldest deletion stands last in the key file and is reused first.
  for (int32_t expected : {3, 7, 5}) {
    ASSERT_EQ(Insert({"n" + std::to_string(expected), "50", ""}), RowStatus::kOk);
    EXPECT_EQ(t().CurrentRow, expected);
  }
  EXPECT_EQ(std::filesystem::file_size(folder() + "T_Data.txt"), size);
  EXPECT_EQ(Header("T_Key.txt").DeletedRows, 0);
  EXPECT_EQ(Header("T_Index01.txt").DeletedRows, 0);
  // A key greater than all others is the last live entry, in front of deleted ones.
  Show("k9");
  Shown(session_) = DeleteRow(session_, "T");
  ASSERT_EQ(Insert({"zz", "1", ""}), RowStatus::kOk);
  // k9's place is the only deleted one, so zz reuses row 9; zzz then finds none and appends row
  // 11.
  EXPECT_EQ(t().CurrentRow, 9);
  ASSERT_EQ(Insert({"zzz", "1", ""}), RowStatus::kOk);
  EXPECT_EQ(t().CurrentRow, 11);
  EXPECT_EQ(Order("Name").back(), 11);
  ExpectSound();
}

TEST_F(RowWriteTest, AppendedEntriesOpenNewBlocks) {
  // A key of 2000 characters: 32767 / 2008 = 16 entries per block.
  Make("K As String*2000 UseAs Key Unique\r\nN As Num*4 UseAs Index", {});
  // The first character steps through 40 letters in the order (i * 7) % 40, so insertion order is
  // not key order; the number suffix keeps every key unique, even where two first characters
  // differ only in case. N runs from 40 down to 1.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Insert({std::string(1, static_cast<char>('A' + (i * 7) % 40)) + std::to_string(i), std::to_string(40 - i)}), RowStatus::kOk);
  FileHeader h = Header("T_Key.txt");
  EXPECT_EQ(h.EntriesPerBlock, 16);
  // The file is exactly header plus 40 entries, so blocks are packed with no padding between them.
  EXPECT_EQ(std::filesystem::file_size(folder() + "T_Key.txt"), static_cast<uintmax_t>(h.HeaderLength + 40 * 2008));
  EXPECT_EQ(Order("K").size(), 40u);
  // The smallest N, 1, comes with i = 39, which is row 40.
  EXPECT_EQ(Order("N").front(), 40);
  ExpectSound();
}

TEST_F(RowWriteTest, UpdateMovesOnlyTheEntriesWhoseKeyChanged) {
  Make(kPeople, {{"b", "20", "one"}, {"a", "10", "two"}, {"c", "30", "six"}});
  // A plain column: the data row changes, no entry moves.
  const std::string key = Read("T_Key.txt"), index = Read("T_Index01.txt");
  Show("a");
  Values({"a", "10", "TWO"});
  Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
  EXPECT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Shown(session_).message, "Update done!");
  EXPECT_EQ(Read("T_Key.txt"), key);
  EXPECT_EQ(Read("T_Index01.txt"), index);
  // Row 2 starts at offset 15 because rows are 15 characters long.
  EXPECT_EQ(Read("T_Data.txt").substr(15, 15), "a        10TWO ");
  // An index column moves only that index's entry.
  Values({"a", "99", "TWO"});
  Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
  EXPECT_EQ(Read("T_Key.txt"), key);
  // Ages are now 20, 99 and 30 for rows 1 to 3.
  EXPECT_EQ(Order("Age"), (std::vector<int32_t>{1, 3, 2}));
  // The smallest key becomes the greatest: Read Next from it is the end.
  Show("a");
  Values({"zzz", "99", "TWO"});
  Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  // An update keeps the row's place; only its key entry moves from first to last.
  EXPECT_EQ(t().CurrentRow, 2);
  Shown(session_) = TableCursor(session_, "T", "Name").Next();
  EXPECT_EQ(Shown(session_).status, RowStatus::kEnd);
  EXPECT_EQ(Order("Name"), (std::vector<int32_t>{1, 3, 2}));
  ExpectSound();
}

TEST_F(RowWriteTest, UpdateRefusals) {
  Make(kPeople, {{"Smith", "1", ""}, {"Jones", "2", ""}});
  // No Show has put a row on the page since Make, so there is nothing to update.
  Values({"Smith", "1", ""});
  Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
  EXPECT_EQ(Shown(session_).status, RowStatus::kImpossible);
  EXPECT_EQ(Shown(session_).message, "Impossible to update! Use 'Insert'");

  Show("Jones");
  const std::string before = Read("T_Data.txt") + Read("T_Key.txt");
  Values({"smith", "2", ""});
  Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
  EXPECT_EQ(Shown(session_).status, RowStatus::kKeyExists);
  EXPECT_EQ(Shown(session_).message, "smith  -  Already exists!");
  EXPECT_EQ(Read("T_Data.txt") + Read("T_Key.txt"), before);
  // Its own key in other letter case is no change of key.
  Values({"JONES", "2", ""});
  Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
  EXPECT_EQ(Shown(session_).status, RowStatus::kOk);
  ExpectSound();
}

TEST_F(RowWriteTest, DeleteMovesThePageOn) {
  Make(kPeople, {{"b", "2", ""}, {"a", "1", ""}, {"c", "3", ""}});
  Show("c");  // the last in key order: the page moves to the first
  Shown(session_) = DeleteRow(session_, "T");
  EXPECT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Shown(session_).message, "Delete done!");
  // Row 2 holds "a", the first in key order, and its values are now on the page.
  EXPECT_EQ(t().CurrentRow, 2);
  EXPECT_EQ(Shown(session_).values[0], Value("a       "));
  Show("a");
  Shown(session_) = DeleteRow(session_, "T");
  EXPECT_EQ(t().CurrentRow, 1);  // the next in key order
  Show("b");
  Shown(session_) = DeleteRow(session_, "T");
  EXPECT_EQ(Shown(session_).status, RowStatus::kOk);
  // With no live row left, the page is emptied: row 0 and blank values.
  EXPECT_EQ(t().CurrentRow, 0);
  for (const auto& v : Shown(session_).values) EXPECT_EQ(v, Value(""));
  EXPECT_EQ(t().LiveRows, 0);
  EXPECT_EQ(Header("T_Key.txt").DeletedRows, 3);
  Shown(session_) = TableCursor(session_, "T", "Age").First();
  // A cursor on a table whose rows are all deleted reports kAllDeleted, not kEnd.
  EXPECT_EQ(Shown(session_).status, RowStatus::kAllDeleted);
  Shown(session_) = DeleteRow(session_, "T");
  // The repeat delete has no row to remove and is refused.
  EXPECT_EQ(Shown(session_).message, "Impossible to delete!");
  ExpectSound();
}

TEST_F(RowWriteTest, DeletedEntryCarriesTheOverwrittenCharacters) {
  Make("N As Num*4 UseAs Key Unique\r\nW As String*3", {{"12", "abc"}, {"7", "xyz"}});
  Show("12");
  Shown(session_) = DeleteRow(session_, "T");
  // Row 1 was "  12abc": the two leading blanks of the right-aligned number are overwritten by the
  // mark.
  EXPECT_EQ(Read("T_Data.txt"), std::string("\xFF\xFF", 2) + "12abc   7xyz");
  // Tag 8, six characters: the two the marker overwrote and four blanks.
  const std::string key = Read("T_Key.txt");
  // The key entry is 14 bytes like a number entry (2 + 8 + 4), so the deleted entry fills it as 2
  // + 2 + 6 + 4 with row -1.
  EXPECT_EQ(key.substr(key.size() - 14), I16(8) + I16(6) + "  " + "    " + I32(-1));
  std::vector<DeletedRow> rows = ListDeletedRows(session_, session_.Table(1));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(DeletedRowLine(rows[0]), "  12abc     |1");
}

TEST_F(RowWriteTest, ShortRowsAndKeysCannotBeDeleted) {
  Make("K As String*1 UseAs Key Unique", {{"a"}});
  Show("a");
  Shown(session_) = DeleteRow(session_, "T");
  // The mark needs two bytes, so a row of length 1 cannot take it.
  EXPECT_EQ(Shown(session_).status, RowStatus::kImpossible);
  EXPECT_EQ(Shown(session_).message, "Impossible to delete (row length < 2)!");

  // The table is closed and its folder emptied so that Make can build a second T from scratch.
  session_.OpenTables.clear();
  std::filesystem::remove_all(folder());
  std::filesystem::create_directories(folder());
  Make("K As String*1 UseAs Key Unique\r\nX As String*3", {{"a", "xyz"}});
  Show("a");
  Shown(session_) = DeleteRow(session_, "T");
  // The row is now 4 long, but the key of 1 character still cannot carry the two overwritten
  // characters.
  EXPECT_EQ(Shown(session_).message, "Impossible to delete (key length < 2)!");
  EXPECT_EQ(Read("T_Data.txt"), "axyz");
}

TEST_F(RowWriteTest, DeletedRowsAreListedNewestFirstAndRestored) {
  testing::TableOptions o;
  o.cryptoKey = 456789;
  Make(kPeople, {{"Anna", "30", "a"}, {"Bob", "40", "b"}, {"Carl", "50", "c"}, {"Dora", "60", "d"}}, o);
  const std::string plain = Read("T_Data.txt");
  for (const char* k : {"Bob", "Dora", "Anna"}) {
    Show(k);
    Shown(session_) = DeleteRow(session_, "T");
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  }
  // Two plain bytes 255 over the enciphered row.
  const std::string data = Read("T_Data.txt");
  // Bob is row 2, at offset 15; only its first two bytes change, the 13 enciphered bytes after
  // them stay as they were.
  EXPECT_EQ(data.substr(15, 2), "\xFF\xFF");
  EXPECT_EQ(data.substr(17, 13), plain.substr(17, 13));

  std::vector<DeletedRow> rows = ListDeletedRows(session_, session_.Table(1));
  ASSERT_EQ(rows.size(), 3u);
  // Deleted Bob, Dora, Anna, listed newest first; each line ends in "|" and the row number.
  EXPECT_EQ(DeletedRowLine(rows[0]), "Anna     30a        |1");
  EXPECT_EQ(DeletedRowLine(rows[1]), "Dora     60d        |4");
  EXPECT_EQ(DeletedRowLine(rows[2]), "Bob      40b        |2");

  // Restoring Bob: his values come back to the page; Insert puts them in the oldest place.
  auto bob = TakeDeletedRow(session_, session_.Table(1), 2);
  ASSERT_TRUE(bob);
  EXPECT_EQ((*bob)[0], Value("Bob     "));
  // Row 3 (Carl) is live, so there is nothing to take.
  EXPECT_FALSE(TakeDeletedRow(session_, session_.Table(1), 3));
  std::vector<std::string> typed;
  for (size_t c = 0; c < t().Layout.Columns.size(); ++c)
    typed.push_back(DisplayText(t().Layout.Columns[c], (*bob)[c].ToText()));
  EXPECT_EQ(Insert(typed), RowStatus::kOk);
  // Bob's row 2 is the oldest deleted place, so Insert reuses it.
  EXPECT_EQ(t().CurrentRow, 2);
  Show("Bob");
  EXPECT_EQ(Shown(session_).values[1], Value(" 40"));
  ExpectSound();
}

// With crypto key 345678 the first two characters of a row are XORed with
// (345678 - 199999) x 1 mod 256 = 15 and (345678 - 199999) x 2 mod 256 = 30:
// 0xF0 ("ð") ^ 0x0F = 0xFF and 0xE1 ("á") ^ 0x1E = 0xFF, while 0xE0 ^ 0x1E = 0xFE.
TEST_F(RowWriteTest, ARowStoredAsTheDeletedMarkIsRefused) {
  struct Case {
    int32_t cryptoKey;
    std::string refused, accepted, acceptedStored;
  };
  // Case 0 stores bytes as given; case 345678 stores them enciphered as worked out above. Each
  // case has a refused first pair, an accepted pair and the accepted pair as stored.
  const Case cases[] = {{0, "\xFF\xFFx", "\xFFx", "\xFFx"}, {345678, "\xF0\xE1x", "\xF0\xE0x", "\xFF\xFE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cryptoKey);
    // Each case rebuilds the folder so its crypto key applies to a fresh table.
    session_.OpenTables.clear();
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    testing::TableOptions o;
    o.cryptoKey = c.cryptoKey;
    Make(kPeople, {{"Anna", "30", "a"}}, o);
    const std::string before = Read("T_Data.txt") + Read("T_Key.txt") + Read("T_Index01.txt");

    EXPECT_EQ(Insert({c.refused, "1", ""}), RowStatus::kDeletedMarkRefused);
    EXPECT_EQ(Shown(session_).message,
              "The row would be stored beginning with the deleted-row mark (two bytes 255): change its first "
              "two characters!");
    Show("Anna");
    Values({c.refused, "30", "a"});
    Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
    EXPECT_EQ(Shown(session_).status, RowStatus::kDeletedMarkRefused);
    // The refused update leaves all three files as before the refused insert.
    EXPECT_EQ(Read("T_Data.txt") + Read("T_Key.txt") + Read("T_Index01.txt"), before);
    EXPECT_EQ(t().LiveRows, 1);

    EXPECT_EQ(Insert({c.accepted, "1", ""}), RowStatus::kOk);
    // The new row appends after Anna as row 2, at offset 15.
    EXPECT_EQ(Read("T_Data.txt").substr(15, 2), c.acceptedStored);
    ExpectSound();
  }
}

// Rows deleted before the key file was built: their entries hold the builder's mark, so
// the two characters the deletion overwrote are gone; the list shows blanks for them.
TEST_F(RowWriteTest, CharactersLostBeforeTheKeyFileWasBuiltAreBlanks) {
  struct Case {
    const char* definition;
    int32_t cryptoKey;
    std::vector<std::vector<std::string>> rows;
    std::string lostLine, keptLine;
  };
  const Case cases[] = {
      {kPeople, 0, {{"Anna", "30", "a"}, {"Bob", "40", "b"}}, "  b      40b        |2", "Anna     30a        |1"},
      {kPeople, 345678, {{"Anna", "30", "a"}, {"Bob", "40", "b"}}, "  b      40b        |2", "Anna     30a        |1"},
      // The key in second place: the entry holds the key field with a first byte 255.
      {"Note As String*8\r\nName As String*8 UseAs Key Unique", 0, {{"nb", "Anna"}, {"xy", "Bob"}},
       "        Bob          |2", "nb      Anna         |1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lostLine + " " + std::to_string(c.cryptoKey));
    session_.OpenTables.clear();
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    testing::TableOptions o;
    o.cryptoKey = c.cryptoKey;
    // Row 2 is made already deleted before the key file is built, so its entry has no overwritten
    // characters to carry.
    o.deleted = {2};
    Make(c.definition, c.rows, o);
    Show("Anna");
    Shown(session_) = DeleteRow(session_, "T");
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk);

    std::vector<DeletedRow> rows = ListDeletedRows(session_, session_.Table(1));
    ASSERT_EQ(rows.size(), 2u);
    // Anna, deleted by DeleteRow, is the newest and keeps its characters; Bob's first two are
    // shown as blanks.
    EXPECT_EQ(DeletedRowLine(rows[0]), c.keptLine);
    EXPECT_FALSE(rows[0].lost);
    EXPECT_EQ(DeletedRowLine(rows[1]), c.lostLine);
    EXPECT_TRUE(rows[1].lost);

    // Restored with the blanks left, the row goes in without the mark.
    bool lost = false;
    // The optional flag reports that the taken row had lost characters.
    auto back = TakeDeletedRow(session_, session_.Table(1), 2, &lost);
    ASSERT_TRUE(back);
    EXPECT_TRUE(lost);
    std::vector<std::string> typed;
    for (size_t k = 0; k < t().Layout.Columns.size(); ++k)
      typed.push_back(DisplayText(t().Layout.Columns[k], (*back)[k].ToText()));
    EXPECT_EQ(Insert(typed), RowStatus::kOk);
    // The restored row began with two blanks, so its stored start is not the deleted mark.
    EXPECT_FALSE(IsDeletedRow(
        Read("T_Data.txt")
            .substr(static_cast<size_t>(t().CurrentRow - 1) * t().Layout.RowLength, 2)));
    EXPECT_EQ(t().LiveRows, 1);
    ExpectSound();
  }
}

TEST_F(RowWriteTest, NoDeletedRowsToList) {
  Make(kPeople, {{"a", "1", ""}});
  EXPECT_TRUE(ListDeletedRows(session_, session_.Table(1)).empty());
  // An empty list comes with no dialog call.
  EXPECT_TRUE(dialogs_.calls().empty()) << "the command says there are none";
}

TEST_F(RowWriteTest, SkipLineRowsStayTextLines) {
  Make("K As String*3 UseAs Key Unique\r\nSkipLine", {});
  ASSERT_EQ(Insert({"b"}), RowStatus::kOk);
  ASSERT_EQ(Insert({"a"}), RowStatus::kOk);
  // A SkipLine row ends with a line end, so each 3-character key is followed by "\r\n".
  EXPECT_EQ(Read("T_Data.txt"), "b  \r\na  \r\n");
  ExpectSound();
}

}  // namespace
}  // namespace kelmora

namespace kelmora {
namespace {

using testing::F64;

// The header of both files of table W (Code String*4 the Unique key, Age Num*3 index 1),
// worked out from the layout: 2340 entries per block (32767 / (8 + 6)), key entries of 12
// bytes, index entries of 14.
std::string WHeader(int32_t deleted, int32_t live, int32_t blockBytes) {
  // Builds one 32-byte column record: a 20-character name, type, a zero byte, length, role and
  // five zero bytes.
  auto column = [](const std::string& name, int type, int length, int role) {
    return PadRight(name, 20) + static_cast<char>(type) + '\0' + I32(length) + static_cast<char>(role) +
           std::string(5, '\0');
  };
  // Entries per block, 2340, is 32767 / 14 rounded down, shared by both files; their block byte
  // counts differ by entry size: 2340 * 12 = 28080 for the key file and 2340 * 14 = 32760 for the
  // index file.
  return "A" + I32(271 + 64) + I32(deleted) + I32(live) + I32(blockBytes) + I32(2340) + I32(7) + I16(1) +
         '\0' + '.' + I16(2) + std::string(9, '\0') + std::string(221, '\0') + I16(1) + I32(2) + I32(1) +
         column("Code", 8, 4, 0) + column("Age", 5, 3, 1);
}
// A key entry is 2 + 2 + 4 + 4 = 12 bytes: string type 8, length 4, the padded code and the row.
std::string KeyEntryBytes(const std::string& code, int32_t row) { return I16(8) + I16(4) + code + I32(row); }
// An index entry is 2 + 8 + 4 = 14 bytes: number type 5, the age as a double and the row.
std::string AgeEntryBytes(double age, int32_t row) { return I16(5) + F64(age) + I32(row); }

TEST_F(RowWriteTest, WritesLeaveEveryFileAsTheLayoutSaysByteForByte) {
  Make("Code As String*4 UseAs Key Unique\r\nAge As Num*3 UseAs Index", {});
  ASSERT_EQ(Insert({"bb", "20"}), RowStatus::kOk);
  ASSERT_EQ(Insert({"aa", "30"}), RowStatus::kOk);
  ASSERT_EQ(Insert({"cc", "10"}), RowStatus::kOk);
  // Rows are 4 + 3 = 7 characters, appended in insertion order while entries stay sorted.
  EXPECT_EQ(Read("T_Data.txt"), "bb   20aa   30cc   10");
  EXPECT_EQ(Read("T_Key.txt"), WHeader(0, 3, 28080) + KeyEntryBytes("aa  ", 2) + KeyEntryBytes("bb  ", 1) +
                                   KeyEntryBytes("cc  ", 3));
  EXPECT_EQ(Read("T_Index01.txt"),
            WHeader(0, 3, 32760) + AgeEntryBytes(10, 3) + AgeEntryBytes(20, 1) + AgeEntryBytes(30, 2));

  // aa becomes dd, 40: both of its entries move to their new places.
  Show("aa");
  Values({"dd", "40"});
  Shown(session_) = UpdateRow(session_, "T", Shown(session_).values);
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Read("T_Data.txt"), "bb   20dd   40cc   10");
  // Row 2 keeps its place in the data file; its key entry moves from first to last.
  EXPECT_EQ(Read("T_Key.txt"), WHeader(0, 3, 28080) + KeyEntryBytes("bb  ", 1) + KeyEntryBytes("cc  ", 3) +
                                   KeyEntryBytes("dd  ", 2));
  EXPECT_EQ(Read("T_Index01.txt"),
            WHeader(0, 3, 32760) + AgeEntryBytes(10, 3) + AgeEntryBytes(20, 1) + AgeEntryBytes(40, 2));

  // Deleting bb marks its row and moves its entries behind the live ones, carrying the
  // two characters the mark overwrote.
  Show("bb");
  Shown(session_) = DeleteRow(session_, "T");
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Read("T_Data.txt"), "\xFF\xFF   20dd   40cc   10");
  // Deleted counts 1 and live 2; the deleted key entry keeps its key, whose first two characters
  // are the overwritten ones, with row -1.
  EXPECT_EQ(Read("T_Key.txt"), WHeader(1, 2, 28080) + KeyEntryBytes("cc  ", 3) + KeyEntryBytes("dd  ", 2) +
                                   KeyEntryBytes("bb  ", -1));
  // The number entry cannot hold characters, so it becomes a string entry of 6 bytes ("bb" and
  // four blanks) to keep the 14-byte size.
  EXPECT_EQ(Read("T_Index01.txt"), WHeader(1, 2, 32760) + AgeEntryBytes(10, 3) + AgeEntryBytes(40, 2) +
                                       I16(8) + I16(6) + "bb    " + I32(-1));

  // A new row takes the deleted row's place.
  ASSERT_EQ(Insert({"ee", "5"}), RowStatus::kOk);
  // Row 1 is reused and both deleted entries are gone, so the deleted counts drop back to 0.
  EXPECT_EQ(Read("T_Data.txt"), "ee    5dd   40cc   10");
  EXPECT_EQ(Read("T_Key.txt"), WHeader(0, 3, 28080) + KeyEntryBytes("cc  ", 3) + KeyEntryBytes("dd  ", 2) +
                                   KeyEntryBytes("ee  ", 1));
  EXPECT_EQ(Read("T_Index01.txt"),
            WHeader(0, 3, 32760) + AgeEntryBytes(5, 1) + AgeEntryBytes(10, 3) + AgeEntryBytes(40, 2));
  ExpectSound();
}

// A write failing part-way through an insert, an update or a delete: the operation takes
// back what it had written, so every file is as it was, byte for byte, the page is where it
// was, and the table needs no repair.
TEST_F(RowWriteTest, AFailedWriteLeavesEveryFileAndThePageAsTheyWere) {
  std::vector<std::vector<std::string>> rows;
  // Sixty rows, k10 to k69, with ages i % 7, give several equal index keys.
  for (int i = 10; i < 70; ++i) rows.push_back({"k" + std::to_string(i), std::to_string(i % 7), ""});
  Make(kPeople, rows);
  const std::vector<std::string> files = {"T_Data.txt", "T_Key.txt", "T_Index01.txt"};
  struct Case {
    const char* name;
    const char* shown;  // the row on the page when the command runs
    std::function<RowResult(Session&)> run;
  };
  // In this order: the first insert grows the files, then the deletion leaves a place for
  // the second to reuse.
  const std::vector<Case> cases = {
      {"insert at the end, growing the files", "k20",
       [&](Session& s) {
         Values({"zz", "0", "end"});
         return InsertRow(s, "T", Shown(session_).values);
       }},
      {"delete", "k30", [&](Session& s) { return DeleteRow(s, "T"); }},
      {"insert at the front, reusing a deleted place", "k20",
       [&](Session& s) {
         Values({"a0", "9", "new"});
         return InsertRow(s, "T", Shown(session_).values);
       }},
      {"update that moves the key and the index entry", "k21",
       [&](Session& s) {
         Values({"a1", "6", "upd"});
         return UpdateRow(s, "T", Shown(session_).values);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every run's writes are put back, so this case deletes k15 through session_ first, giving the
    // files a deleted place to reuse.
    if (std::string(c.name) == "insert at the front, reusing a deleted place") {
      Show("k15");
      ASSERT_EQ(DeleteRow(session_, "T").status, RowStatus::kOk);
    }
    Show(c.shown);
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(Read(f));
    // A copy of the page taken before any run, for comparing the page after each failed run.
    const TableDesc page = t();
    // How many writes the operation makes, then the files put back.
    platform::FaultyFileSystem counting(*fs_);
    {
      // Each run uses its own Session on the wrapped file system, given the open tables of
      // session_.
      Session s(counting, dialogs_);
      s.DataFolder = folder();
      s.OpenTables = session_.OpenTables;
      ASSERT_EQ(c.run(s).status, RowStatus::kOk);
    }
    // The successful run counts its writes, which sets how many failure points to try.
    const int writes = counting.Calls(platform::FaultyFileSystem::Op::Write);
    // More than two writes makes sure failures fall in the middle of the operation, not only at
    // its ends.
    ASSERT_GT(writes, 2);
    for (size_t f = 0; f < files.size(); ++f) {
      // Each file is cut to zero first so that nothing a growing insert appended can remain behind
      // the restored bytes.
      std::filesystem::resize_file(folder() + files[f], 0);
      Write(files[f], before[f]);
    }
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " fails");
      platform::FaultyFileSystem faulty(*fs_);
      // Only the n-th write fails, with disk full; earlier writes succeed and must be taken back.
      faulty.FailAt(platform::FaultyFileSystem::Op::Write, n, err::kDiskFull);
      Session s(faulty, dialogs_);
      s.DataFolder = folder();
      s.OpenTables = session_.OpenTables;
      // The failure must come back as a RuntimeError, not as a RowResult status.
      EXPECT_THROW(c.run(s), RuntimeError);
      for (size_t f = 0; f < files.size(); ++f) EXPECT_EQ(Read(files[f]), before[f]) << files[f];
      const TableDesc& after = s.Table(1);
      EXPECT_EQ(after.CurrentRow, page.CurrentRow);
      EXPECT_EQ(after.LiveRows, page.LiveRows);
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(after.Positions[k].Ordinal(), page.Positions[k].Ordinal()) << "slot " << k;
        EXPECT_EQ(after.Positions[k].Block(), page.Positions[k].Block()) << "slot " << k;
        EXPECT_EQ(after.Positions[k].Key().ToText(), page.Positions[k].Key().ToText())
            << "slot " << k;
      }
      // Stops at the first failing write point so one fault does not repeat for every later write.
      if (HasFailure()) return;
    }
    ExpectSound();
  }
}

}  // namespace
}  // namespace kelmora
