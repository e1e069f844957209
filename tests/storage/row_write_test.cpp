#include "storage/row_write.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/open_table.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/integrity_check.h"
#include "storage/navigation.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::I16;
using testing::I32;

class RowWriteTest : public testing::SessionTest {
 protected:
  // A table made through the core and opened on page 1.
  void Make(const std::string& definition, const std::vector<std::vector<std::string>>& rows,
            testing::TableOptions o = {}) {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("T", definition, rows, o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "T"));
  }
  TableDesc& t() { return session_.Table(1); }
  // Typed values, converted as the field editors convert them.
  void Values(const std::vector<std::string>& typed) {
    session_.RowValues.clear();
    for (size_t c = 0; c < t().Columns.size(); ++c) {
      auto v = TransferValue(t().Columns[c], c < typed.size() ? typed[c] : "");
      ASSERT_TRUE(v) << typed[c];
      session_.RowValues.push_back(*v);
    }
  }
  int Insert(const std::vector<std::string>& typed) {
    Values(typed);
    InsertRow(session_, "T");
    return session_.LastStatus;
  }
  void Show(const std::string& key) {
    auto v = TransferValue(t().Columns[0], key);
    ReadByKey(session_, "T", Trim(t().Slots[0].ColumnName), KeyOfValue(t().Columns[0], *v));
    ASSERT_EQ(session_.LastStatus, status::kOk) << key;
  }
  // The rows in the order of column, as (row number) list.
  std::vector<int32_t> Order(const std::string& column) {
    std::vector<int32_t> rows;
    ReadFirst(session_, "T", column);
    while (session_.LastStatus == status::kOk) {
      rows.push_back(t().CurrentRow);
      ReadNext(session_, "T", column);
    }
    return rows;
  }
  FileHeader Header(const std::string& file) { return DecodeHeader(Read(file)); }
  void ExpectSound() { EXPECT_EQ(CheckTableFiles(session_, "T"), std::vector<std::string>{}); }
};

const char kPeople[] = "Name As String*8 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*4";

TEST_F(RowWriteTest, FirstRowOfAnEmptyTable) {
  Make(kPeople, {});
  EXPECT_EQ(Insert({"Smith", "42", "x"}), status::kOk);
  EXPECT_EQ(session_.LastMessage, "Insert done!");
  EXPECT_EQ(t().CurrentRow, 1);
  EXPECT_EQ(t().LiveRows, 1);
  EXPECT_EQ(Read("T_Data.txt"), "Smith    42x   ");
  const std::string key = Read("T_Key.txt"), index = Read("T_Index01.txt");
  ASSERT_EQ(key.size(), 271u + 96u + 16u);
  EXPECT_EQ(key.substr(367), I16(8) + I16(8) + "Smith   " + I32(1));
  ASSERT_EQ(index.size(), 271u + 96u + 14u);
  EXPECT_EQ(Header("T_Key.txt").LiveRows, 1);
  EXPECT_EQ(Header("T_Index01.txt").LiveRows, 1);
  for (int k : {0, 1}) {
    EXPECT_EQ(t().Slots[k].Block, 2);
    EXPECT_EQ(t().Slots[k].Pos, 1);
    EXPECT_EQ(t().Slots[k].Ordinal, 1);
  }
  ExpectSound();
}

TEST_F(RowWriteTest, DuplicateUniqueKeyChangesNothing) {
  Make(kPeople, {{"Smith", "42", ""}, {"Jones", "30", ""}});
  const std::string before = Read("T_Data.txt") + Read("T_Key.txt") + Read("T_Index01.txt");
  EXPECT_EQ(Insert({"SMITH", "1", ""}), status::kKeyExists);
  EXPECT_EQ(session_.LastMessage, "SMITH  -  Already exists!");
  EXPECT_EQ(Read("T_Data.txt") + Read("T_Key.txt") + Read("T_Index01.txt"), before);
  EXPECT_EQ(t().LiveRows, 2);
}

TEST_F(RowWriteTest, EqualKeysOfANotUniqueKeyFollowEachOther) {
  Make("Name As String*8 UseAs Key NotUnique\r\nAge As Num*3 UseAs Index",
       {{"b", "1"}, {"a", "2"}, {"c", "3"}});
  EXPECT_EQ(Insert({"B", "9"}), status::kOk);
  EXPECT_EQ(Insert({"a", "0"}), status::kOk);
  EXPECT_EQ(Order("Name"), (std::vector<int32_t>{2, 5, 1, 4, 3}));
  EXPECT_EQ(Order("Age"), (std::vector<int32_t>{5, 1, 2, 3, 4}));
  ExpectSound();
}

TEST_F(RowWriteTest, InsertReusesTheOldestDeletedPlace) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 10; ++i) rows.push_back({"k" + std::to_string(i), std::to_string(i), ""});
  Make(kPeople, rows);
  const auto size = std::filesystem::file_size(folder() + "T_Data.txt");
  for (const char* k : {"k3", "k7", "k5"}) {
    Show(k);
    DeleteRow(session_, "T");
    ASSERT_EQ(session_.LastStatus, status::kOk);
  }
  EXPECT_EQ(Header("T_Key.txt").DeletedRows, 3);
  // The oldest deletion stands last in the key file and is reused first.
  for (int32_t expected : {3, 7, 5}) {
    ASSERT_EQ(Insert({"n" + std::to_string(expected), "50", ""}), status::kOk);
    EXPECT_EQ(t().CurrentRow, expected);
  }
  EXPECT_EQ(std::filesystem::file_size(folder() + "T_Data.txt"), size);
  EXPECT_EQ(Header("T_Key.txt").DeletedRows, 0);
  EXPECT_EQ(Header("T_Index01.txt").DeletedRows, 0);
  // A key greater than all others is the last live entry, in front of deleted ones.
  Show("k9");
  DeleteRow(session_, "T");
  ASSERT_EQ(Insert({"zz", "1", ""}), status::kOk);
  EXPECT_EQ(t().CurrentRow, 9);
  ASSERT_EQ(Insert({"zzz", "1", ""}), status::kOk);
  EXPECT_EQ(t().CurrentRow, 11);
  EXPECT_EQ(Order("Name").back(), 11);
  ExpectSound();
}

TEST_F(RowWriteTest, AppendedEntriesOpenNewBlocks) {
  // A key of 2000 characters: 32767 / 2008 = 16 entries per block.
  Make("K As String*2000 UseAs Key Unique\r\nN As Num*4 UseAs Index", {});
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Insert({std::string(1, static_cast<char>('A' + (i * 7) % 40)) + std::to_string(i), std::to_string(40 - i)}), status::kOk);
  FileHeader h = Header("T_Key.txt");
  EXPECT_EQ(h.EntriesPerBlock, 16);
  EXPECT_EQ(std::filesystem::file_size(folder() + "T_Key.txt"), static_cast<uintmax_t>(h.HeaderLength + 40 * 2008));
  EXPECT_EQ(Order("K").size(), 40u);
  EXPECT_EQ(Order("N").front(), 40);
  ExpectSound();
}

TEST_F(RowWriteTest, UpdateMovesOnlyTheEntriesWhoseKeyChanged) {
  Make(kPeople, {{"b", "20", "one"}, {"a", "10", "two"}, {"c", "30", "six"}});
  // A plain column: the data row changes, no entry moves.
  const std::string key = Read("T_Key.txt"), index = Read("T_Index01.txt");
  Show("a");
  Values({"a", "10", "TWO"});
  UpdateRow(session_, "T");
  EXPECT_EQ(session_.LastStatus, status::kOk);
  EXPECT_EQ(session_.LastMessage, "Update done!");
  EXPECT_EQ(Read("T_Key.txt"), key);
  EXPECT_EQ(Read("T_Index01.txt"), index);
  EXPECT_EQ(Read("T_Data.txt").substr(15, 15), "a        10TWO ");
  // An index column moves only that index's entry.
  Values({"a", "99", "TWO"});
  UpdateRow(session_, "T");
  EXPECT_EQ(Read("T_Key.txt"), key);
  EXPECT_EQ(Order("Age"), (std::vector<int32_t>{1, 3, 2}));
  // The smallest key becomes the greatest: Read Next from it is the end.
  Show("a");
  Values({"zzz", "99", "TWO"});
  UpdateRow(session_, "T");
  ASSERT_EQ(session_.LastStatus, status::kOk);
  EXPECT_EQ(t().CurrentRow, 2);
  ReadNext(session_, "T", "Name");
  EXPECT_EQ(session_.LastStatus, status::kEnd);
  EXPECT_EQ(Order("Name"), (std::vector<int32_t>{1, 3, 2}));
  ExpectSound();
}

TEST_F(RowWriteTest, UpdateRefusals) {
  Make(kPeople, {{"Smith", "1", ""}, {"Jones", "2", ""}});
  Values({"Smith", "1", ""});
  UpdateRow(session_, "T");
  EXPECT_EQ(session_.LastStatus, status::kImpossible);
  EXPECT_EQ(session_.LastMessage, "Impossible to update! Use 'Insert'");

  Show("Jones");
  const std::string before = Read("T_Data.txt") + Read("T_Key.txt");
  Values({"smith", "2", ""});
  UpdateRow(session_, "T");
  EXPECT_EQ(session_.LastStatus, status::kKeyExists);
  EXPECT_EQ(session_.LastMessage, "smith  -  Already exists!");
  EXPECT_EQ(Read("T_Data.txt") + Read("T_Key.txt"), before);
  // Its own key in other letter case is no change of key.
  Values({"JONES", "2", ""});
  UpdateRow(session_, "T");
  EXPECT_EQ(session_.LastStatus, status::kOk);
  ExpectSound();
}

TEST_F(RowWriteTest, DeleteMovesThePageOn) {
  Make(kPeople, {{"b", "2", ""}, {"a", "1", ""}, {"c", "3", ""}});
  Show("c");  // the last in key order: the page moves to the first
  DeleteRow(session_, "T");
  EXPECT_EQ(session_.LastStatus, status::kOk);
  EXPECT_EQ(session_.LastMessage, "Delete done!");
  EXPECT_EQ(t().CurrentRow, 2);
  EXPECT_EQ(session_.RowValues[0], Value("a       "));
  Show("a");
  DeleteRow(session_, "T");
  EXPECT_EQ(t().CurrentRow, 1);  // the next in key order
  Show("b");
  DeleteRow(session_, "T");
  EXPECT_EQ(session_.LastStatus, status::kOk);
  EXPECT_EQ(t().CurrentRow, 0);
  for (const auto& v : session_.RowValues) EXPECT_EQ(v, Value(""));
  EXPECT_EQ(t().LiveRows, 0);
  EXPECT_EQ(Header("T_Key.txt").DeletedRows, 3);
  ReadFirst(session_, "T", "Age");
  EXPECT_EQ(session_.LastStatus, status::kAllDeleted);
  DeleteRow(session_, "T");
  EXPECT_EQ(session_.LastMessage, "Impossible to delete!");
  ExpectSound();
}

TEST_F(RowWriteTest, DeletedEntryCarriesTheOverwrittenCharacters) {
  Make("N As Num*4 UseAs Key Unique\r\nW As String*3", {{"12", "abc"}, {"7", "xyz"}});
  Show("12");
  DeleteRow(session_, "T");
  EXPECT_EQ(Read("T_Data.txt"), std::string("\xFF\xFF", 2) + "12abc   7xyz");
  // Tag 8, six characters: the two the marker overwrote and four blanks.
  const std::string key = Read("T_Key.txt");
  EXPECT_EQ(key.substr(key.size() - 14), I16(8) + I16(6) + "  " + "    " + I32(-1));
  std::vector<DeletedRow> rows = ListDeletedRows(session_, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(DeletedRowLine(rows[0]), "  12abc     |1");
}

TEST_F(RowWriteTest, ShortRowsAndKeysCannotBeDeleted) {
  Make("K As String*1 UseAs Key Unique", {{"a"}});
  Show("a");
  DeleteRow(session_, "T");
  EXPECT_EQ(session_.LastStatus, status::kImpossible);
  EXPECT_EQ(session_.LastMessage, "Impossible to delete (row length < 2)!");

  session_.OpenTables.clear();
  std::filesystem::remove_all(folder());
  std::filesystem::create_directories(folder());
  Make("K As String*1 UseAs Key Unique\r\nX As String*3", {{"a", "xyz"}});
  Show("a");
  DeleteRow(session_, "T");
  EXPECT_EQ(session_.LastMessage, "Impossible to delete (key length < 2)!");
  EXPECT_EQ(Read("T_Data.txt"), "axyz");
}

TEST_F(RowWriteTest, DeletedRowsAreListedNewestFirstAndRestored) {
  testing::TableOptions o;
  o.cryptoKey = 456789;
  Make(kPeople, {{"Anna", "30", "a"}, {"Bob", "40", "b"}, {"Carl", "50", "c"}, {"Dora", "60", "d"}}, o);
  const std::string plain = Read("T_Data.txt");
  for (const char* k : {"Bob", "Dora", "Anna"}) {
    Show(k);
    DeleteRow(session_, "T");
    ASSERT_EQ(session_.LastStatus, status::kOk);
  }
  // Two plain bytes 255 over the enciphered row.
  const std::string data = Read("T_Data.txt");
  EXPECT_EQ(data.substr(15, 2), "\xFF\xFF");
  EXPECT_EQ(data.substr(17, 13), plain.substr(17, 13));

  std::vector<DeletedRow> rows = ListDeletedRows(session_, 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(DeletedRowLine(rows[0]), "Anna     30a        |1");
  EXPECT_EQ(DeletedRowLine(rows[1]), "Dora     60d        |4");
  EXPECT_EQ(DeletedRowLine(rows[2]), "Bob      40b        |2");

  // Restoring Bob: his values come back to the page; Insert puts them in the oldest place.
  ASSERT_TRUE(TakeDeletedRow(session_, 1, 2));
  EXPECT_EQ(session_.RowValues[0], Value("Bob     "));
  EXPECT_FALSE(TakeDeletedRow(session_, 1, 3));
  ASSERT_TRUE(TakeDeletedRow(session_, 1, 2));
  std::vector<std::string> typed;
  for (size_t c = 0; c < t().Columns.size(); ++c) typed.push_back(DisplayText(t().Columns[c], session_.RowValues[c].ToText()));
  EXPECT_EQ(Insert(typed), status::kOk);
  EXPECT_EQ(t().CurrentRow, 2);
  Show("Bob");
  EXPECT_EQ(session_.RowValues[1], Value(" 40"));
  ExpectSound();
}

TEST_F(RowWriteTest, NoDeletedRowsToList) {
  Make(kPeople, {{"a", "1", ""}});
  EXPECT_TRUE(ListDeletedRows(session_, 1).empty());
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "There are no deleted rows!");
}

TEST_F(RowWriteTest, SkipLineRowsStayTextLines) {
  Make("K As String*3 UseAs Key Unique\r\nSkipLine", {});
  ASSERT_EQ(Insert({"b"}), status::kOk);
  ASSERT_EQ(Insert({"a"}), status::kOk);
  EXPECT_EQ(Read("T_Data.txt"), "b  \r\na  \r\n");
  ExpectSound();
}

}  // namespace
}  // namespace kelmora
