// A key or index file with one header field or column entry damaged, everything else
// sound: opening the table refuses it and every read and write refuses it, with no file
// changed and nothing walked or written on the damaged counts and lengths.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "catalog/open_table.h"
#include "common/value.h"
#include "storage/header_check.h"
#include "storage/integrity_check.h"
#include "storage/row_write.h"
#include "storage/table_cursor.h"
#include "storage/table_iterator.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::I16;
using testing::I32;

// Unique String key, a Num index and a plain column; the table holds two live rows and
// one deleted row (DeletedRows 1).
const char kDefinition[] =
    "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*5";
const std::vector<std::vector<std::string>> kRows = {
    {"Carl", "40", "x"}, {"Anna", "30", "y"}, {"Bob", "20", "z"}};

constexpr int64_t kMax = 2147483647;
constexpr size_t kColumn1 = 271, kColumn2 = 271 + 32, kColumn3 = 271 + 64;

// Bytes put over a file at an offset.
struct Poke {
  const char* file;
  size_t at;
  std::string bytes;
};
struct Case {
  const char* name;
  std::vector<Poke> pokes;
};

Poke Key32(size_t at, int64_t v) { return {"X_Key.txt", at, I32(v)}; }
Poke Key16(size_t at, int v) { return {"X_Key.txt", at, I16(v)}; }
Poke Key8(size_t at, int v) { return {"X_Key.txt", at, std::string(1, static_cast<char>(v))}; }

// The sound key file: HeaderLength 367, DeletedRows 1, LiveRows 2, entries of 18 bytes,
// RowLength 18, three columns.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  struct Field {
    const char* name;
    size_t at;
    int64_t disagreeing;
  };
  const Field fields[] = {{"HeaderLength", 1, 367 + 32},
                          {"DeletedRows", 5, 2},
                          {"LiveRows", 9, 3},
                          {"BlockBytes", 13, 32767},
                          {"EntriesPerBlock", 17, 1},
                          {"RowLength", 21, 19},
                          {"column 3 Length", kColumn3 + 22, 6}};
  for (const Field& f : fields)
    for (int64_t v : {int64_t{0}, int64_t{-1}, kMax, f.disagreeing})
      cases.push_back({f.name, {Key32(f.at, v)}});
  for (int v : {0, -1, 32767, 4}) cases.push_back({"ColumnCount", {Key16(29, v)}});
  for (int v : {-1, 32767, 2}) cases.push_back({"KeyUnique", {Key16(25, v)}});
  for (int v : {0, 255, 7}) cases.push_back({"column 1 Type", {Key8(kColumn1 + 20, v)}});
  for (int v : {0, 255, 8}) cases.push_back({"column 2 Type", {Key8(kColumn2 + 20, v)}});
  for (int v : {255, 1}) cases.push_back({"column 1 Role", {Key8(kColumn1 + 26, v)}});
  for (int v : {0, 255, 2}) cases.push_back({"column 2 Role", {Key8(kColumn2 + 26, v)}});
  for (int64_t v : {int64_t{0}, int64_t{-6}, kMax, int64_t{11}})
    cases.push_back({"column 1 Length", {Key32(kColumn1 + 22, v)}});
  // Lengths that agree with each other but not with any file a table can have.
  cases.push_back(
      {"RowLength and column 3 Length absurd", {Key32(21, kMax), Key32(kColumn3 + 22, kMax - 13)}});
  cases.push_back(
      {"HeaderLength and ColumnCount together", {Key32(1, 367 + 32 * 1000), Key16(29, 1003)}});
  return cases;
}

class DamagedHeaderTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    maker_.Create("Y", kDefinition, kRows);
    testing::TableMaker::Options o;
    o.deleted = {3};
    maker_.Create("X", kDefinition, kRows, o);
    // The builder counts the deleted row's entry: the key file says DeletedRows 1.
    ASSERT_EQ(Read("X_Key.txt").substr(5, 8), I32(1) + I32(2));
    sound_ = Files();
    dialogs_.TakeCalls();
  }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder()))
      if (e.is_regular_file())
        files[e.path().string()] = Read(e.path().lexically_relative(folder()).string());
    return files;
  }
  void Damage(const Case& c) {
    for (const Poke& p : c.pokes) {
      std::string bytes = Read(p.file);
      bytes.replace(p.at, p.bytes.size(), p.bytes);
      Write(p.file, bytes);
    }
  }
  void Restore() {
    for (const auto& [path, bytes] : sound_)
      Write(std::filesystem::path(path).lexically_relative(folder()).string(), bytes);
  }
  std::string OnlyBox() {
    auto calls = dialogs_.TakeCalls();
    if (calls.size() != 1) return "boxes: " + std::to_string(calls.size());
    return calls[0].title + ": " + calls[0].text;
  }
  std::vector<Value> NewRow() { return {Value("Dora"), Value("50"), Value("w")}; }

  testing::TableMaker maker_{session_};
  std::map<std::string, std::string> sound_;
};

TEST_F(DamagedHeaderTest, OpeningRefusesTheTableAndLeavesTheOthers) {
  ASSERT_TRUE(OpenTable(session_, "Y"));
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name + std::string(" = ") + std::to_string(c.pokes[0].at) + " <- " +
                 std::to_string(static_cast<uint8_t>(c.pokes[0].bytes[0])));
    Damage(c);
    const auto damaged = Files();
    EXPECT_FALSE(OpenTable(session_, "X"));
    EXPECT_EQ(OnlyBox(), "Table: X: Fatal error! Delete 'Key' file.");
    EXPECT_EQ(session_.PageOf("X"), 0);
    EXPECT_EQ(session_.OpenTableCount(), 1);
    EXPECT_TRUE(Files() == damaged) << "a file changed";
    // The integrity check finds the same damage.
    EXPECT_FALSE(CheckTableFiles(session_, "X").empty());
    Restore();
  }
  ASSERT_TRUE(OpenTable(session_, "X"));  // sound again
  EXPECT_EQ(TableCursor(session_, "Y", "Name").First().status, RowStatus::kOk);
}

TEST_F(DamagedHeaderTest, ValidValuesStillOpen) {
  // KeyUnique 0 in every file is a table whose key may repeat: nothing in the files
  // contradicts it.
  Damage({"KeyUnique", {Key16(25, 0), {"X_Index01.txt", 25, I16(0)}}});
  EXPECT_TRUE(OpenTable(session_, "X"));
  EXPECT_EQ(TableCursor(session_, "X", "Name").First().status, RowStatus::kOk);
}

TEST_F(DamagedHeaderTest, DamagedIndexFileRefusesTheTable) {
  const std::string index =
      "Table: X: Fatal error! Delete the file 'Index01' and try (then 'Index02', ...).";
  const std::string key = "Table: X: Fatal error! Delete 'Key' file.";
  struct IndexCase {
    Poke poke;
    std::string box;
  };
  // Damage of its own names the index file; a sound index header that disagrees with
  // the key file's names the key file, where the layout is read from.
  const IndexCase cases[] = {{{"X_Index01.txt", 1, I32(-1)}, index},
                             {{"X_Index01.txt", 9, I32(kMax)}, index},
                             {{"X_Index01.txt", 9, I32(3)}, index},
                             {{"X_Index01.txt", 13, I32(0)}, index},
                             {{"X_Index01.txt", 21, I32(19)}, index},
                             {{"X_Index01.txt", 5, I32(0)}, key},
                             {{"X_Index01.txt", 37, std::string("\x01\x02\x03")}, key}};
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.poke.at);
    Damage({"index", {c.poke}});
    const auto damaged = Files();
    EXPECT_FALSE(OpenTable(session_, "X"));
    EXPECT_EQ(OnlyBox(), c.box);
    EXPECT_TRUE(Files() == damaged) << "a file changed";
    Restore();
  }
}

// A header damaged after the page was opened (by another program, or on the disk): every
// read and write finds it under its locks and changes nothing.
TEST_F(DamagedHeaderTest, ReadsAndWritesRefuseAHeaderDamagedSinceOpening) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OpenTable(session_, "X"));
    ASSERT_EQ(TableCursor(session_, "X", "Name").First().status, RowStatus::kOk);
    Damage(c);
    const auto damaged = Files();
    EXPECT_EQ(TableCursor(session_, "X", "Name").Next().status, RowStatus::kDamaged);
    EXPECT_EQ(TableCursor(session_, "X", "Name").Last().status, RowStatus::kDamaged);
    EXPECT_EQ(TableCursor(session_, "X", "Name").Seek(Value("Bob       ")).status,
              RowStatus::kDamaged);
    {
      TableIterator rows(session_, session_.Table(session_.PageOf("X")), 0);
      int32_t row;
      std::string_view bytes;
      EXPECT_FALSE(rows.Next(row, bytes));
      EXPECT_EQ(rows.status(), RowStatus::kDamaged);
    }
    EXPECT_EQ(InsertRow(session_, "X", NewRow()).status, RowStatus::kDamaged);
    EXPECT_EQ(UpdateRow(session_, "X", NewRow()).status, RowStatus::kDamaged);
    EXPECT_EQ(DeleteRow(session_, "X").status, RowStatus::kDamaged);
    EXPECT_TRUE(ListDeletedRows(session_, session_.Table(session_.PageOf("X"))).empty());
    EXPECT_TRUE(Files() == damaged) << "a file changed";
    Restore();
    EXPECT_TRUE(dialogs_.TakeCalls().empty());
  }
}

// The entry of a deleted row that names a row far beyond the data file: an insert would
// reuse that place; it refuses instead of writing at the far offset.
TEST_F(DamagedHeaderTest, InsertNeverReusesARowBeyondTheDataFile) {
  ASSERT_TRUE(OpenTable(session_, "X"));
  Damage({"deleted entry", {{"X_Key.txt", 367 + 2 * 18 + 14, I32(-100000000)}}});
  const auto damaged = Files();
  EXPECT_EQ(InsertRow(session_, "X", NewRow()).status, RowStatus::kDamaged);
  EXPECT_TRUE(Files() == damaged) << "a file changed";
}

}  // namespace
}  // namespace kelmora
