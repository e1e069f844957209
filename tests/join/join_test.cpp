// The join of two tables: the result's rows for the three join types, its columns, name,
// key file and the stops before anything is written.
#include "join/join.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "storage/session.h"
#include "storage/sorted_reading.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"
#include "storage/table_iterator.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

const char kA[] = "Code As String*4 UseAs Key Unique\r\nWhat As String*3\r\nSkipLine";
const char kB[] = "Code As String*4 UseAs Key NotUnique\r\nLabel As String*5\r\nSkipLine";

class JoinTest : public testing::SessionTest {
 protected:
  void SetUp() override { maker_.Start(); }

  using Rows = std::vector<std::vector<std::string>>;

  // The rows of the result's data file, each without its CR LF.
  std::vector<std::string> ResultRows(const std::string& name, int32_t rowLength,
                                      bool skipLine = true) {
    const std::string bytes = Read(name + "_Data.txt");
    std::vector<std::string> rows;
    EXPECT_EQ(bytes.size() % static_cast<size_t>(rowLength), 0u);
    for (size_t at = 0; at + static_cast<size_t>(rowLength) <= bytes.size();
         at += static_cast<size_t>(rowLength)) {
      std::string row = bytes.substr(at, static_cast<size_t>(rowLength));
      if (skipLine) {
        EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
        row.resize(row.size() - 2);
      }
      rows.push_back(row);
    }
    return rows;
  }

  FileHeader ResultHeader(const std::string& name) {
    auto key = fs_->Open(session_.TablePath(KeyFileName(name)), platform::OpenMode::kRead);
    return ReadHeader(*key);
  }

  // The result's rows in the order of its key file, as a page reads them.
  std::vector<std::string> KeyOrder(const std::string& name) {
    EXPECT_TRUE(OpenTable(session_, name));
    const TableDesc& t = session_.Table(session_.PageOf(name));
    TableIterator it(session_, t, 0);
    std::vector<std::string> out;
    int32_t row;
    std::string_view bytes;
    while (it.Next(row, bytes)) out.push_back(std::string(bytes.substr(0, 4)));
    return out;
  }

  void MakeAB() {
    maker_.Create("A", kA, {{"3", "a3", "\r\n"}, {"1", "a1", "\r\n"}, {"2", "a2", "\r\n"}});
    maker_.Create(
        "B", kB,
        {{"4", "b4", "\r\n"}, {"3", "b3x", "\r\n"}, {"2", "b2", "\r\n"}, {"3", "b3y", "\r\n"}});
  }

  std::string Messages() {
    std::string all;
    for (const auto& e : dialogs_.TakeCalls()) all += e.text + "\n";
    return all;
  }

  testing::TableMaker maker_{session_};
};

TEST_F(JoinTest, ThreeTypesOnTheExampleTables) {
  MakeAB();
  // Row of the result: A's Code and What, B's Label (its Code cut out).
  struct Case {
    JoinType type;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {JoinType::kOld, {"1   a1      ", "2   a2 b2   ", "3   a3 b3"}},
      {JoinType::kOldAndNew, {"2   a2 b2   ", "3   a3 b3"}},
      {JoinType::kOldNotNew, {"1   a1      "}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(JoinTables(session_, "A", "Code", "B", "code", "J_A_B", c.type), Outcome::kDone);
    const std::vector<std::string> rows = ResultRows("J_A_B", 14);
    ASSERT_EQ(rows.size(), c.rows.size()) << static_cast<int>(c.type);
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i].substr(0, c.rows[i].size()), c.rows[i]);
    // The two rows of B with key 3 come in no defined order: A's row 3 takes one of them.
    if (c.type == JoinType::kOld) {
      EXPECT_TRUE(rows[2] == "3   a3 b3x  " || rows[2] == "3   a3 b3y  ") << rows[2];
    }
    EXPECT_FALSE(fs_->FileExists(SortCopyPath(session_, "A")));
    EXPECT_FALSE(fs_->FileExists(SortCopyPath(session_, "B")));
  }
}

TEST_F(JoinTest, ATableJoinsWithItself) {
  MakeAB();
  ASSERT_EQ(JoinTables(session_, "A", "Code", "A", "Code", "J_A_A", JoinType::kOld),
            Outcome::kDone);
  // Each row of A with its own What beside it.
  // Code (4), What (3), s_What (3) and the line end.
  EXPECT_EQ(ResultRows("J_A_A", 12),
            (std::vector<std::string>{"1   a1 a1 ", "2   a2 a2 ", "3   a3 a3 "}));
  EXPECT_FALSE(fs_->FileExists(SortCopyPath(session_, "A")));
  EXPECT_FALSE(fs_->FileExists(SortCopyPath(session_, "A", 2)));
}

TEST_F(JoinTest, ResultLayoutAndKeyFile) {
  MakeAB();
  ASSERT_EQ(JoinTables(session_, "A", "Code", "B", "Code", "J_A_B", JoinType::kOld),
            Outcome::kDone);
  const FileHeader h = ResultHeader("J_A_B");
  ASSERT_EQ(h.Columns.size(), 4u);
  EXPECT_EQ(Trim(h.Columns[0].Name), "Code");
  EXPECT_EQ(h.Columns[0].Role, kRoleKey);
  EXPECT_EQ(Trim(h.Columns[1].Name), "What");
  EXPECT_EQ(h.Columns[1].Role, kRolePlain);
  EXPECT_EQ(Trim(h.Columns[2].Name), "s_Label");
  EXPECT_EQ(Trim(h.Columns[3].Name), "SKIPLINE");
  EXPECT_EQ(h.RowLength, 14);
  EXPECT_EQ(h.SkipLineFlag, 1);
  EXPECT_EQ(h.KeyUnique, 0);
  EXPECT_EQ(h.LiveRows, 3);
  EXPECT_EQ(h.HeaderLength, 271 + 32 * 4);
  EXPECT_EQ(KeyOrder("J_A_B"), (std::vector<std::string>{"1   ", "2   ", "3   "}));
}

// A formula column's letters follow its columns to their places in the result; a formula
// that reads a column the result leaves out (the second table's join column) or that no
// longer fits in its name is written "=err!", which the export writes as "err!".
TEST_F(JoinTest, FormulaColumnsNameTheirColumnsInTheResult) {
  maker_.Create("M", "Code As String*4 UseAs Key Unique\r\nQty As Num*4\r\nTwice=b*2 As Num*6",
                {{"1", "2", ""}});
  maker_.Create("P",
                "Price As Num*6\r\nCode As String*4 UseAs Key NotUnique\r\n"
                "Total=(a+c)*b As Num*8\r\nVat As Num*4\r\nWithVat=a*d As Num*8\r\n"
                "Lng=(a+d)/(a-d)/a*2 As Num*4",
                {{"10", "1", "", "5", "", ""}});
  ASSERT_EQ(JoinTables(session_, "M", "Code", "P", "Code", "J_M_P", JoinType::kOld),
            Outcome::kDone);
  const FileHeader h = ResultHeader("J_M_P");
  std::vector<std::string> names;
  for (const ColumnRecord& c : h.Columns) names.push_back(Trim(c.Name));
  EXPECT_EQ(names, (std::vector<std::string>{"Code", "Qty", "Twice=b*2", "s_Price", "s_Total=err!",
                                             "s_Vat", "s_WithVat=d*f", "s_Lng=err!", "SKIPLINE"}));
}

TEST_F(JoinTest, SeveralFirstRowsMatchOneSecondRowAndDollarMatchesTheRest) {
  maker_.Create("F", kB,
                {{"k", "f1", "\r\n"},
                 {"k", "f2", "\r\n"},
                 {"m", "f3", "\r\n"},
                 {"z", "f4", "\r\n"},
                 {"a", "f0", "\r\n"}});
  maker_.Create("G", kB, {{"K", "gk", "\r\n"}, {"$", "all", "\r\n"}, {"y", "gy", "\r\n"}});
  ASSERT_EQ(JoinTables(session_, "F", "Code", "G", "Code", "J_F_G", JoinType::kOld),
            Outcome::kDone);
  // "$" sorts before the letters: every first row from there on is joined with it.
  const std::vector<std::string> rows = ResultRows("J_F_G", 4 + 5 + 5 + 2);
  std::vector<std::string> seconds;
  for (const auto& r : rows) seconds.push_back(Trim(r.substr(0, 4)) + ":" + Trim(r.substr(9)));
  EXPECT_EQ(seconds, (std::vector<std::string>{"a:all", "k:all", "k:all", "m:all", "z:all"}));

  // Without the "$" row, both k rows of F match the one K row of G.
  maker_.Create("H", kB, {{"K", "gk", "\r\n"}, {"y", "gy", "\r\n"}});
  ASSERT_EQ(JoinTables(session_, "F", "Code", "H", "Code", "J_F_H", JoinType::kOldAndNew),
            Outcome::kDone);
  std::vector<std::string> matched;
  for (const auto& r : ResultRows("J_F_H", 16)) matched.push_back(r.substr(4, 5) + r.substr(9));
  std::sort(matched.begin(), matched.end());
  EXPECT_EQ(matched, (std::vector<std::string>{"f1   gk   ", "f2   gk   "}));
}

TEST_F(JoinTest, NumKeysOfDifferentWidthsMatchByValue) {
  maker_.Create(
      "N", "Id As Num*3 UseAs Key Unique\r\nX As String*2\r\nSkipLine",
      {{"7", "n7", "\r\n"}, {"10", "nt", "\r\n"}, {"9", "n9", "\r\n"}, {"-1", "nm", "\r\n"}});
  maker_.Create("W", "Name As String*3\r\nRef As Num*8 UseAs Key NotUnique\r\nSkipLine",
                {{"ten", "10.00", "\r\n"},
                 {"sev", "7", "\r\n"},
                 {"neg", "-1.0", "\r\n"},
                 {"big", "100", "\r\n"}});
  ASSERT_EQ(JoinTables(session_, "N", "Id", "W", "Ref", "J_N_W", JoinType::kOld), Outcome::kDone);
  std::vector<std::string> rows = ResultRows("J_N_W", 3 + 2 + 3 + 2);
  for (auto& r : rows) r = Trim(r.substr(0, 3)) + ":" + r.substr(5, 3);
  EXPECT_EQ(rows, (std::vector<std::string>{"-1:neg", "7:sev", "9:   ", "10:ten"}));
}

// The merge reads both tables in the order of their whole fields, blanks and all: "a" and
// its blanks after "a" and a tab or a line break. A field matches the same text in a
// wider column.
TEST_F(JoinTest, WholeFieldsOrderTheMergeAndMatchAcrossWidths) {
  maker_.Create("X", "Id As Num*2 UseAs Key Unique\r\nV As Text*5",
                {{"1", "a"}, {"2", "a\r\nz"}, {"3", "a b"}, {"4", "a\tq"}});
  maker_.Create("Y", "Name As String*7 UseAs Key Unique\r\nL As String*2\r\nSkipLine",
                {{"a b", "ab", "\r\n"}, {"A\tQ", "tq", "\r\n"}, {"a\t", "t", "\r\n"}});
  ASSERT_EQ(JoinTables(session_, "X", "V", "Y", "Name", "J_X_Y", JoinType::kOld), Outcome::kDone);
  std::vector<std::string> rows = ResultRows("J_X_Y", 2 + 5 + 2, false);
  for (auto& r : rows) r = Trim(r.substr(0, 2)) + ":" + r.substr(7);
  EXPECT_EQ(rows, (std::vector<std::string>{"4:tq", "2:  ", "1:  ", "3:ab"}));
}

TEST_F(JoinTest, TextColumnRemovesSkipLine) {
  maker_.Create("P", kA, {{"1", "p1", "\r\n"}, {"2", "p2", "\r\n"}});
  maker_.Create("Q", "Code As String*4 UseAs Key Unique\r\nMemo As Text*6", {{"2", "memo"}});
  ASSERT_EQ(JoinTables(session_, "P", "Code", "Q", "Code", "J_P_Q", JoinType::kOld),
            Outcome::kDone);
  const FileHeader h = ResultHeader("J_P_Q");
  EXPECT_EQ(h.SkipLineFlag, 0);
  ASSERT_EQ(h.Columns.size(), 3u);
  EXPECT_EQ(Trim(h.Columns[2].Name), "s_Memo");
  EXPECT_EQ(Read("J_P_Q_Data.txt"), "1   p1       2   p2 memo  ");
}

TEST_F(JoinTest, EmptyOrMissingInputStopsWithItsMessage) {
  maker_.Create("A", kA, {{"1", "a1", "\r\n"}});
  maker_.Create("Empty", kB, {});
  struct Case {
    const char* first;
    const char* second;
    const char* column;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"Empty", "A", "Code", "Join impossible. Table 'Empty' is empty."},
      {"A", "Empty", "Code", "Join impossible. Table 'Empty' is empty."},
      {"A", "Nowhere", "Code", "Join impossible. Table 'Nowhere' not found."},
      {"A", "A", "Nothing", "Nothing: field not found."},
  };
  for (const Case& c : cases) {
    dialogs_.TakeCalls();
    EXPECT_EQ(JoinTables(session_, c.first, c.column, c.second, "Code", "J_X", JoinType::kOld),
              Outcome::kStopped);
    EXPECT_EQ(Messages(), std::string(c.message) + "\n");
    EXPECT_FALSE(fs_->FileExists(session_.TablePath("J_X_Data.txt")));
  }
}

// A join that fails at any write leaves the earlier result as it was and no work file
// behind; once nothing fails, the new result takes its place.
TEST_F(JoinTest, FailedJoinLeavesTheEarlierResultWhole) {
  MakeAB();
  ASSERT_EQ(JoinTables(session_, "A", "Code", "B", "Code", "J_A_B", JoinType::kOld),
            Outcome::kDone);
  const std::string data = Read("J_A_B_Data.txt"), key = Read("J_A_B_Key.txt");
  auto files = [&] {
    auto names = fs_->ListFiles(folder());
    auto kept = fs_->ListFiles(session_.PersDataFolder);
    names.insert(names.end(), kept.begin(), kept.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = files();
  platform::FaultyFileSystem faulty(*fs_);
  ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Fail);
  Session other(faulty, dialogs);
  other.DataFolder = session_.DataFolder;
  other.PersDataFolder = session_.PersDataFolder;
  int failures = 0;
  for (int nth = 1; nth < 100; ++nth) {
    faulty.Clear();
    faulty.FailAt(platform::FaultyFileSystem::Op::Write, nth, err::kDiskFull);
    try {
      ASSERT_EQ(JoinTables(other, "A", "Code", "B", "Code", "J_A_B", JoinType::kOldNotNew),
                Outcome::kDone);
      break;
    } catch (const RuntimeError& e) {
      ++failures;
      EXPECT_EQ(e.number(), err::kDiskFull);
      EXPECT_EQ(Read("J_A_B_Data.txt"), data) << nth;
      EXPECT_EQ(Read("J_A_B_Key.txt"), key) << nth;
      EXPECT_EQ(files(), before) << nth;
    }
  }
  EXPECT_GE(failures, 4);  // the sorted copies, the data file, the key file's header and entries
  EXPECT_EQ(ResultRows("J_A_B", 14), (std::vector<std::string>{"1   a1      "}));
  EXPECT_EQ(files(), before);
}

TEST(JoinNameTest, TwoLongNamesAreCut) {
  EXPECT_EQ(JoinResultName("ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst"),
            "J_ABCDEFGHIJKLMN_abcdefghijklm");
  EXPECT_EQ(JoinResultName("ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst").size(), 30u);
  EXPECT_EQ(JoinResultName("A", "B"), "J_A_B");
}

}  // namespace
}  // namespace kelmora
