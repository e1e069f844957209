// Sorted reading through a sorted copy in the output folder: order by any column, deleted
// rows left out, runs merged in bounded memory, the copy gone at the end.
#include "storage/sorted_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalog/open_table.h"
#include "commands/table_commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "storage/table_cursor.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

const char kDef[] =
    "Name As String*10 UseAs Key Unique\r\nAge As Num*5\r\nBorn As Date\r\nNote As "
    "String*8\r\nSkipLine";

class SortedReadingTest : public testing::SessionTest {
 protected:
  void SetUp() override { maker_.Start(); }

  const TableDesc& Make(const std::string& name, const std::vector<std::vector<std::string>>& rows,
                        testing::TableOptions o = {}) {
    maker_.Create(name, kDef, rows, o);
    EXPECT_TRUE(OpenTable(session_, name));
    return session_.Table(session_.PageOf(name));
  }

  // The trimmed values of column c of every row the reading gives, in order.
  std::vector<std::string> Column(const TableDesc& t, const std::string& by, size_t c) {
    SortedReading r(session_, t, by);
    std::vector<std::string> out;
    std::string_view row;
    while (r.Next(row)) out.push_back(Trim(DecodeRow(t.Layout, row)[c].ToText()));
    EXPECT_EQ(r.status(), RowStatus::kEnd);
    return out;
  }

  bool CopyExists(const std::string& table) {
    return fs_->FileExists(SortCopyPath(session_, table));
  }

  testing::TableMaker maker_{session_};
};

TEST_F(SortedReadingTest, OrdersByAnyColumnAndLeavesNoCopy) {
  const TableDesc& t = Make("T", {{"b", "10", "2001-01-02", "x", "\r\n"},
                                  {"A", "9", "1999-12-31", "Y", "\r\n"},
                                  {"c", "-2.5", "2001-01-01", "w", "\r\n"},
                                  {"a2", "100", "", "z", "\r\n"},
                                  {"B1", "0.5", "1850-06-01", "", "\r\n"}});
  struct Case {
    const char* column;
    size_t index;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Texts without regard to letter case, a proper prefix first.
      {"Name", 0, {"A", "a2", "b", "B1", "c"}},
      // Numbers by value.
      {"age", 1, {"-2.5", "0.5", "9", "10", "100"}},
      // Dates chronologically; the blank one first.
      {"Born", 2, {"", "18500601", "19991231", "20010101", "20010102"}},
      {"Note", 3, {"", "w", "x", "Y", "z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Column(t, c.column, c.index), c.expected) << c.column;
    EXPECT_FALSE(CopyExists("T")) << c.column;
  }
}

// A field counts whole, its blanks too: "a" and its blanks comes after "a" and a tab or a
// line break, and before "a b". The value list of a field gives its values in that order.
TEST_F(SortedReadingTest, WholeFieldsCountTheirBlanksInSortedReadingAndTheValueList) {
  maker_.Create("W", "Id As Num*2 UseAs Key Unique\r\nV As Text*5",
                {{"1", "a"}, {"2", "a\r\nz"}, {"3", "a b"}, {"4", "a\tq"}});
  ASSERT_TRUE(OpenTable(session_, "W"));
  const int page = session_.PageOf("W");
  EXPECT_EQ(Column(session_.Table(page), "V", 0), (std::vector<std::string>{"4", "2", "1", "3"}));
  EXPECT_EQ(commands::ValueList(session_, page, 1),
            (std::vector<std::string>{"a\tq", "a\r\nz", "a", "a b"}));
}

TEST_F(SortedReadingTest, EmptyTableGivesNoRowAndNoCopy) {
  const TableDesc& t = Make("E", {});
  SortedReading r(session_, t, "Name");
  EXPECT_EQ(r.status(), RowStatus::kEnd);
  std::string_view row;
  EXPECT_FALSE(r.Next(row));
  EXPECT_FALSE(CopyExists("E"));
}

TEST_F(SortedReadingTest, DeletedRowsAreSkipped) {
  testing::TableOptions o;
  o.deleted = {2};
  const TableDesc& t = Make(
      "D", {{"c", "1", "", "", "\r\n"}, {"a", "2", "", "", "\r\n"}, {"b", "3", "", "", "\r\n"}}, o);
  {
    SortedReading r(session_, t, "Name");
    std::string_view row;
    ASSERT_TRUE(r.Next(row));
    EXPECT_TRUE(CopyExists("D"));  // the copy stands while the rows are handed out
    EXPECT_EQ(row.substr(0, 1), "b");
    ASSERT_TRUE(r.Next(row));
    EXPECT_EQ(row.substr(0, 1), "c");
    EXPECT_FALSE(r.Next(row));
    EXPECT_EQ(r.status(), RowStatus::kEnd);
    EXPECT_FALSE(CopyExists("D"));
  }
  testing::TableOptions all;
  all.deleted = {1};
  const TableDesc& gone = Make("G", {{"a", "1", "", "", "\r\n"}}, all);
  EXPECT_TRUE(Column(gone, "Name", 0).empty());
  EXPECT_FALSE(CopyExists("G"));
}

TEST_F(SortedReadingTest, EncryptedTableSortsByDecipheredValuesAndCopyStaysEnciphered) {
  testing::TableOptions o;
  o.cryptoKey = 345678;
  const TableDesc& t = Make("S",
                            {{"delta", "4", "", "secretD", "\r\n"},
                             {"Alpha", "1", "", "secretA", "\r\n"},
                             {"charlie", "3", "", "secretC", "\r\n"},
                             {"bravo", "2", "", "secretB", "\r\n"}},
                            o);
  SortedReading r(session_, t, "Note");
  std::vector<std::string> names;
  std::string_view row;
  ASSERT_TRUE(r.Next(row));
  names.push_back(Trim(row.substr(0, 10)));
  const std::string copy = Read("PersData/S_DataSort.txt");
  EXPECT_EQ(copy.size(), 4u * t.Layout.RowLength);
  EXPECT_EQ(copy.find("secret"), std::string::npos);
  EXPECT_EQ(copy.find("Alpha"), std::string::npos);
  while (r.Next(row)) names.push_back(Trim(row.substr(0, 10)));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));
}

// Many runs of a few rows each, merged: every live row once, in order, whatever the
// memory allowed; an old copy of an interrupted pass is replaced.
TEST_F(SortedReadingTest, RunsMergeInBoundedMemory) {
  std::mt19937 rng(7);
  std::vector<std::vector<std::string>> rows;
  std::vector<int> ages;
  for (int i = 0; i < 300; ++i) {
    const int age = static_cast<int>(rng() % 2000) - 1000;
    rows.push_back({"n" + std::to_string(i), std::to_string(age), "", "", "\r\n"});
  }
  testing::TableOptions o;
  o.cryptoKey = 234567;
  for (int d = 5; d <= 300; d += 7) o.deleted.push_back(d);
  for (size_t i = 0; i < rows.size(); ++i)
    if (std::find(o.deleted.begin(), o.deleted.end(), static_cast<int>(i) + 1) == o.deleted.end())
      ages.push_back(std::stoi(rows[i][1]));
  std::sort(ages.begin(), ages.end());
  const TableDesc& t = Make("M", rows, o);
  Write("PersData/M_DataSort.txt", std::string(5000, 'x'));
  for (size_t memory : {size_t{1}, size_t{700}, size_t{4000}, size_t{1} << 20}) {
    SortedReading r(session_, t, "Age", memory);
    std::vector<int> got;
    std::string_view row;
    while (r.Next(row)) got.push_back(std::stoi(Trim(DecodeRow(t.Layout, row)[1].ToText())));
    EXPECT_EQ(got, ages) << memory;
    EXPECT_FALSE(CopyExists("M")) << memory;
  }
}

TEST_F(SortedReadingTest, DroppedReadingRemovesItsCopy) {
  const TableDesc& t = Make("P", {{"a", "1", "", "", "\r\n"}, {"b", "2", "", "", "\r\n"}});
  {
    SortedReading r(session_, t, "Name");
    std::string_view row;
    ASSERT_TRUE(r.Next(row));
    EXPECT_TRUE(CopyExists("P"));
  }
  EXPECT_FALSE(CopyExists("P"));
}

TEST_F(SortedReadingTest, CopyInUseByAnotherIsRefused) {
  const TableDesc& t = Make("U", {{"a", "1", "", "", "\r\n"}});
  Write("PersData/U_DataSort.txt", "old");
  auto other = fs_->Open(SortCopyPath(session_, "U"), platform::OpenMode::kReadWrite);
  try {
    SortedReading r(session_, t, "Name");
    FAIL() << "the copy another user holds was replaced";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kPermissionDenied);
  }
  other.reset();
  EXPECT_EQ(Read("PersData/U_DataSort.txt"), "old");
}

}  // namespace
}  // namespace kelmora
