#include "storage/table_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "catalog/open_table.h"
#include "common/dates.h"
#include "common/errors.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/integrity_check.h"
#include "storage/key_order.h"
#include "storage/report_error.h"
#include "storage/row_write.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/shown_row.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::Shown;

const char kPersons[] =
    "Name As String*10 UseAs Key NotUnique\r\n"
    "Age As Num*3 UseAs Index\r\n"
    "City As String*8 UseAs Index";

class TableCursorTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    testing::TableMaker::Options o;
    o.deleted = {5};
    maker.Create("Persons", kPersons,
                 {{"Carla", "30", "Rome"},
                  {"anna", "25", "Milan"},
                  {"Bruno", "40", "Turin"},
                  {"Anna", "35", "Naples"},
                  {"Dario", "20", "Bari"},
                  {"anna", "50", "Como"}},
                 o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "Persons"));
    ASSERT_EQ(session_.Table(1).PageWarning, "");
  }
  TableDesc& t() { return session_.Table(1); }
  // The row shown, or 0 when the read showed none.
  int32_t Row(RowStatus expectedStatus) {
    EXPECT_EQ(Shown(session_).status, expectedStatus) << Shown(session_).message;
    return Shown(session_).status == RowStatus::kOk ||
                   Shown(session_).status == RowStatus::kFoundNext ||
                   Shown(session_).status == RowStatus::kFoundFirst
               ? t().CurrentRow
               : 0;
  }
  std::vector<int32_t> Walk(const std::string& column, bool forward) {
    std::vector<int32_t> rows;
    forward ? Shown(session_) = TableCursor(session_, "Persons", column).First()
            : Shown(session_) = TableCursor(session_, "Persons", column).Last();
    while (Shown(session_).status == RowStatus::kOk) {
      rows.push_back(t().CurrentRow);
      forward ? Shown(session_) = TableCursor(session_, "Persons", column).Next()
              : Shown(session_) = TableCursor(session_, "Persons", column).Previous();
    }
    return rows;
  }
};

TEST_F(TableCursorTest, KeyAndIndexOrdersBothWays) {
  // Equal keys of the NotUnique key (letter case ignored) stand in data order.
  EXPECT_EQ(Walk("Name", true), (std::vector<int32_t>{2, 4, 6, 3, 1}));
  EXPECT_EQ(Shown(session_).status, RowStatus::kEnd);
  EXPECT_EQ(Shown(session_).message, "End of table!");
  for (const auto& v : Shown(session_).values) EXPECT_TRUE(v.IsEmpty());

  EXPECT_EQ(Walk("Name", false), (std::vector<int32_t>{1, 3, 6, 4, 2}));
  EXPECT_EQ(Shown(session_).status, RowStatus::kStart);
  EXPECT_EQ(Shown(session_).message, "Start of table!");
  EXPECT_EQ(t().Positions[0].Ordinal(), 1);

  EXPECT_EQ(Walk(" age ", true), (std::vector<int32_t>{2, 1, 4, 3, 6}));
  EXPECT_EQ(Walk("City", true), (std::vector<int32_t>{6, 2, 4, 1, 3}));
}

TEST_F(TableCursorTest, FilesNamedInAnotherLetterCaseAreRead) {
  // Files copied from a system that ignores letter case may carry any case on disk.
  for (const char* name :
       {"Persons_Data.txt", "Persons_Key.txt", "Persons_Index01.txt", "Persons_Index02.txt"}) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    session_.fs().RenameFile(folder() + name, folder() + lower);
  }
  EXPECT_EQ(Walk("Name", true), (std::vector<int32_t>{2, 4, 6, 3, 1}));
  EXPECT_EQ(Walk("City", true), (std::vector<int32_t>{6, 2, 4, 1, 3}));
}

TEST_F(TableCursorTest, RowValuesAreTheStoredFields) {
  Shown(session_) = TableCursor(session_, "Persons", "Age").First();
  ASSERT_EQ(Row(RowStatus::kOk), 2);
  ASSERT_EQ(Shown(session_).values.size(), 3u);
  EXPECT_EQ(Shown(session_).values[0], Value("anna      "));
  EXPECT_EQ(Shown(session_).values[1], Value(" 25"));
  EXPECT_EQ(Shown(session_).values[2], Value("Milan   "));
  // Every slot's value is the key form of this row.
  EXPECT_EQ(t().Positions[0].Key(), Value("anna      "));
  EXPECT_EQ(t().Positions[1].Key(), Value(25.0));
  EXPECT_EQ(t().Positions[2].Key(), Value("Milan   "));
}

TEST_F(TableCursorTest, EndAndStartOfTableKeepTheReadingPosition) {
  Shown(session_) = TableCursor(session_, "Persons", "Name").Last();
  ASSERT_EQ(Row(RowStatus::kOk), 1);
  Shown(session_) = TableCursor(session_, "Persons", "Name").Next();
  EXPECT_EQ(Row(RowStatus::kEnd), 0);
  Shown(session_) = TableCursor(session_, "Persons", "Name").Next();
  EXPECT_EQ(Row(RowStatus::kEnd), 0);
  Shown(session_) = TableCursor(session_, "Persons", "Name").Previous();
  EXPECT_EQ(Row(RowStatus::kOk), 1) << "after the end, Read Previous shows the last row again";

  Shown(session_) = TableCursor(session_, "Persons", "Name").First();
  ASSERT_EQ(Row(RowStatus::kOk), 2);
  Shown(session_) = TableCursor(session_, "Persons", "Name").Previous();
  EXPECT_EQ(Row(RowStatus::kStart), 0);
  EXPECT_EQ(t().CurrentRow, 2);
  Shown(session_) = TableCursor(session_, "Persons", "Name").Next();
  EXPECT_EQ(Row(RowStatus::kOk), 4);
}

TEST_F(TableCursorTest, ReadByKey) {
  struct Case {
    std::string column;
    Value key;
    RowStatus status;
    int32_t row;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Name", Value("ANNA      "), RowStatus::kOk, 2, "OK!"},
      {"Name", Value("bruno     "), RowStatus::kOk, 3, "OK!"},
      {"Name", Value("B         "), RowStatus::kFoundNext, 3, "Not found! (Found next)"},
      {"Name", Value("Bruno"), RowStatus::kFoundNext, 3, "Not found! (Found next)"},  // unpadded
      {"Name", Value("Zeno      "), RowStatus::kFoundFirst, 2, "Not found! (Found first)"},
      {"Age", Value(35.0), RowStatus::kOk, 4, "OK!"},
      {"Age", Value(36.0), RowStatus::kFoundNext, 3, "Not found! (Found next)"},
      {"Age", Value(51.0), RowStatus::kFoundFirst, 2, "Not found! (Found first)"},
      {"City", Value("Bari    "), RowStatus::kFoundNext, 6,
       "Not found! (Found next)"},  // deleted row
  };
  for (const Case& c : cases) {
    Shown(session_) = TableCursor(session_, "Persons", c.column).Seek(c.key);
    EXPECT_EQ(Row(c.status), c.row) << c.column << " " << c.key.ToText();
    EXPECT_EQ(Shown(session_).message, c.message);
  }
}

TEST_F(TableCursorTest, EqualKeysFromTheFirstThenNext) {
  Shown(session_) = TableCursor(session_, "Persons", "Name").Seek(Value("anna      "));
  EXPECT_EQ(Row(RowStatus::kOk), 2);
  std::vector<int32_t> rows;
  for (int i = 0; i < 3; ++i) {
    Shown(session_) = TableCursor(session_, "Persons", "Name").Next();
    rows.push_back(Row(RowStatus::kOk));
  }
  EXPECT_EQ(rows, (std::vector<int32_t>{4, 6, 3}));
}

TEST_F(TableCursorTest, SwitchingToAnIndexContinuesFromTheRowShown) {
  Shown(session_) = TableCursor(session_, "Persons", "Name").Seek(Value("Bruno     "));
  ASSERT_EQ(Row(RowStatus::kOk), 3);
  Shown(session_) = TableCursor(session_, "Persons", "Age").Next();
  EXPECT_EQ(Row(RowStatus::kOk), 6);  // 40 -> 50
  Shown(session_) = TableCursor(session_, "Persons", "City").Next();
  EXPECT_EQ(Row(RowStatus::kOk), 2);  // Como -> Milan
  Shown(session_) = TableCursor(session_, "Persons", "Age").Previous();
  EXPECT_EQ(Row(RowStatus::kStart), 0);  // Milan's 25 is the lowest age
  EXPECT_EQ(t().CurrentRow, 2);
}

TEST_F(TableCursorTest, ColumnThatIsNoKeyOrIndex) {
  Shown(session_) = TableCursor(session_, "Persons", "Name").First();
  const RowResult r = TableCursor(session_, "Persons", "Nope").Next();
  EXPECT_EQ(r.status, RowStatus::kNoSuchIndex);
  EXPECT_EQ(r.message, "Index not found.");
  EXPECT_FALSE(r.ShowsRow());
  EXPECT_TRUE(dialogs_.calls().empty()) << "the read shows no box; the command does";
  EXPECT_EQ(t().CurrentRow, 2);
  ReportRowResult(session_, "Persons", r);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "Index not found.");
}

TEST(TableCursorEmptyTest, EmptyAndAllDeletedTables) {
  struct Case {
    std::vector<int> deleted;
    int rows;
    RowStatus status;
    std::string message;
  };
  for (const Case& c : {Case{{}, 0, RowStatus::kEmpty, "Table empty!"},
                        Case{{1, 2}, 2, RowStatus::kAllDeleted, "Table empty for deleting!"}}) {
    struct Fixture : testing::SessionTest {
      void TestBody() override {}
    } f;
    testing::TableMaker maker(f.session_);
    maker.Start();
    testing::TableMaker::Options o;
    o.deleted = c.deleted;
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < c.rows; ++i) rows.push_back({"k" + std::to_string(i), "1"});
    maker.Create("T", "K As String*4 UseAs Key Unique\r\nN As Num*2 UseAs Index", rows, o);
    ASSERT_TRUE(OpenTable(f.session_, "T"));
    for (auto read : {&TableCursor::First, &TableCursor::Last, &TableCursor::Previous}) {
      f.session_.Table(1).CurrentRow = 9;
      TableCursor cursor(f.session_, "T", "N");
      Shown(f.session_) = (cursor.*read)();
      EXPECT_EQ(Shown(f.session_).status, c.status);
      EXPECT_EQ(Shown(f.session_).message, c.message);
      EXPECT_EQ(f.session_.Table(1).CurrentRow, 0);
    }
    Shown(f.session_) = TableCursor(f.session_, "T", "K").Seek(Value("k0  "));
    EXPECT_EQ(Shown(f.session_).status, c.status);
  }
}

TEST(TableCursorBlocksTest, ReadsAcrossManyBlocks) {
  struct Fixture : testing::SessionTest {
    void TestBody() override {}
  } f;
  testing::TableMaker maker(f.session_);
  maker.Start();
  // A Num key: 2340 entries per block, so 6000 rows fill three blocks.
  std::vector<std::vector<std::string>> rows;
  const int kRows = 6000;
  for (int i = 0; i < kRows; ++i) rows.push_back({std::to_string((i * 7919) % kRows * 2)});
  maker.Create("Big", "N As Num*6 UseAs Key Unique", rows);
  ASSERT_TRUE(OpenTable(f.session_, "Big"));
  Session& s = f.session_;
  std::map<int, int32_t> rowOfValue;
  for (int i = 0; i < kRows; ++i) rowOfValue[(i * 7919) % kRows * 2] = i + 1;
  auto rowOf = [&](int value) { return rowOfValue.at(value); };
  for (int v : {0, 2, 4678, 4680, 4682, 9358, 9360, 9362, 11998}) {
    Shown(s) = TableCursor(s, "Big", "N").Seek(Value(static_cast<double>(v)));
    ASSERT_EQ(Shown(s).status, RowStatus::kOk) << v;
    EXPECT_EQ(s.Table(1).CurrentRow, rowOf(v)) << v;
    EXPECT_EQ(s.Table(1).Positions[0].Ordinal(), v / 2 + 1);
  }
  Shown(s) = TableCursor(s, "Big", "N").Seek(Value(4679.0));
  EXPECT_EQ(Shown(s).status, RowStatus::kFoundNext);
  EXPECT_EQ(s.Table(1).CurrentRow, rowOf(4680));
  // Across the boundary between the first and second block, both ways.
  Shown(s) = TableCursor(s, "Big", "N").Seek(Value(4678.0));
  Shown(s) = TableCursor(s, "Big", "N").Next();
  EXPECT_EQ(Shown(s).values[0], Value("  4680"));
  Shown(s) = TableCursor(s, "Big", "N").Previous();
  Shown(s) = TableCursor(s, "Big", "N").Previous();
  EXPECT_EQ(Shown(s).values[0], Value("  4676"));
  Shown(s) = TableCursor(s, "Big", "N").Last();
  EXPECT_EQ(Shown(s).values[0], Value(" 11998"));
}

// A read by key over many blocks finds the row a binary search over the live keys finds,
// however the keys are spread: evenly, bunched at one end, sharing their first letters,
// mixed with deleted entries.
TEST(TableCursorBlocksTest, ReadByKeyFindsEveryKeyHoweverTheKeysAreSpread) {
  struct Case {
    const char* name;
    const char* definition;
    std::function<std::string(int)> key;  // the key of row i, as typed
    std::vector<int> deleted;
  };
  auto code = [](int i) {
    std::string c;
    for (uint32_t x = static_cast<uint32_t>(i) * 2654435761u, k = 0; k < 10; ++k, x = x * 1103515245u + 12345u)
      c += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[(x >> 16) % 36];
    return c;
  };
  std::vector<int> everyThird;
  for (int r = 1; r <= 24000; r += 3) everyThird.push_back(r);
  const Case cases[] = {
      {"even codes", "K As String*10 UseAs Key Unique", code, {}},
      {"bunched numbers", "K As Num*14 UseAs Key Unique",
       [](int i) { return std::to_string(static_cast<long long>(i) * i * i); }, {}},
      {"one prefix", "K As String*14 UseAs Key Unique",
       [](int i) { return "SAMEPREFIX" + std::to_string(1000 + i * 3); }, {}},
      {"deleted among them", "K As String*10 UseAs Key NotUnique", code, everyThird},
  };
  constexpr int kRows = 24000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fixture : testing::SessionTest {
      void TestBody() override {}
    } f;
    testing::TableMaker maker(f.session_);
    maker.Start();
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back({c.key(i)});
    maker.Create("T", c.definition, rows, {.deleted = c.deleted});
    ASSERT_TRUE(OpenTable(f.session_, "T"));
    Session& s = f.session_;
    const ColumnRecord& column = s.Table(1).Layout.Columns[0];
    // The live keys in key order, as a binary search over them finds a key.
    std::vector<std::pair<Value, int32_t>> live;
    for (int i = 0; i < kRows; ++i)
      if (!std::binary_search(c.deleted.begin(), c.deleted.end(), i + 1))
        live.emplace_back(KeyOfValue(column, *TransferValue(column, c.key(i))), i + 1);
    std::stable_sort(live.begin(), live.end(),
                     [](const auto& a, const auto& b) { return CompareKeys(a.first, b.first) < 0; });
    for (int i = 0; i < kRows; i += 97) {
      const Value key = KeyOfValue(column, *TransferValue(column, c.key(i)));
      const auto at = std::lower_bound(live.begin(), live.end(), key, [](const auto& e, const Value& k) {
        return CompareKeys(e.first, k) < 0;
      });
      Shown(s) = TableCursor(s, "T", "K").Seek(key);
      ASSERT_NE(at, live.end());
      const bool equal = CompareKeys(at->first, key) == 0;
      ASSERT_EQ(Shown(s).status, equal ? RowStatus::kOk : RowStatus::kFoundNext) << i;
      EXPECT_EQ(s.Table(1).CurrentRow, at->second) << i;
    }
  }
}

TEST_F(TableCursorTest, EntryWithRowZeroIsReportedAsDamage) {
  // Entry 2 of the key file gets row number 0.
  std::string key = Read("Persons_Key.txt");
  FileHeader h = DecodeHeader(key);
  const size_t entry = 18, at = h.HeaderLength + entry + entry - 4;
  key.replace(at, 4, std::string(4, '\0'));
  Write("Persons_Key.txt", key);
  Shown(session_) = TableCursor(session_, "Persons", "Name").First();
  ASSERT_EQ(Row(RowStatus::kOk), 2);
  Shown(session_) = TableCursor(session_, "Persons", "Name").Next();
  EXPECT_EQ(Shown(session_).status, RowStatus::kDamaged);
  EXPECT_EQ(Shown(session_).message, "Fatal error.");
  EXPECT_TRUE(dialogs_.calls().empty()) << "the read shows no box; the command does";
  ReportRowResult(session_, "Persons", Shown(session_));
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "Fatal error.\rReorganize the table.");
  EXPECT_EQ(dialogs_.calls()[0].title, "Table: Persons");
}

TEST_F(TableCursorTest, ReaderMeetingAWriterFailsAtOnce) {
  auto other = platform::NewPosixFileSystem();
  auto held = other->Open(folder() + "Persons_Index01.txt", platform::OpenMode::kReadWrite);
  try {
    Shown(session_) = TableCursor(session_, "Persons", "Age").First();
    ADD_FAILURE() << "the read went through";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kPermissionDenied);
    ReportError(session_, "Persons", ReportCode::kRead, e.number());
  }
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "Table in use. Try later.\r\r (70  Permission denied)");
  // Once the writer is done, reading goes on.
  held.reset();
  Shown(session_) = TableCursor(session_, "Persons", "Name").First();
  EXPECT_EQ(Row(RowStatus::kOk), 2);
}

// A Date index in which no row has a date: every entry holds the same key. After a read by
// key, the index's slot must find the row's entry in that run and Read Next by the index
// must show the row after it in the run.
class SameKeyRunTest : public testing::SessionTest {
 protected:
  // Keys of 1000 characters make blocks of 32 entries: the run spans 63 blocks.
  static constexpr int kRows = 2000;
  static constexpr int kPerBlock = 32;

  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r <= kRows; ++r) {
      rows.push_back({Code(r), DayOf(r)});
      run_.push_back(r);
      code_[r] = Code(r);
    }
    maker.Create("Run", "K As String*1000 UseAs Key Unique\r\nD As Date UseAs Index", rows);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "Run"));
    ASSERT_EQ(t().Positions[1].Column().substr(0, 1), "D");
  }
  // The date of row r as the table is made: none in this table.
  virtual std::string DayOf(int /*r*/) const { return ""; }
  static std::string Code(int r) { return "k" + std::to_string(r); }
  TableDesc& t() { return session_.Table(1); }

  void ReadKey(const std::string& code) {
    Shown(session_) = TableCursor(session_, "Run", "K").Seek(Value(PadRight(code, 1000)));
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << code;
  }
  std::vector<Value> Typed(const std::string& code, const std::string& day) {
    return {*TransferValue(t().Layout.Columns[0], code),
            *TransferValue(t().Layout.Columns[1], day)};
  }
  // Positions the index's slot on the row shown, as the counter does; the reads it took.
  int SettleCountingReads() {
    platform::FaultyFileSystem faulty(*fs_);
    Session s(faulty, dialogs_);
    s.DataFolder = folder();
    s.OpenTables = session_.OpenTables;
    TableCursor(s, "Run", "D").Ordinal();
    session_.OpenTables = s.OpenTables;
    return faulty.Calls(platform::FaultyFileSystem::Op::Read);
  }
  // For each row: read by key, the slot of D on the row's place in run_, and Read Next by
  // D on the next row of run_ (the end after the last).
  void ExpectPositions(const std::vector<int32_t>& rows) {
    for (int32_t row : rows) {
      SCOPED_TRACE("row " + std::to_string(row));
      ReadKey(code_.at(row));
      ASSERT_EQ(t().CurrentRow, row);
      ASSERT_EQ(t().Positions[1].PendingRow(), row);
      SettleCountingReads();
      const auto at = std::find(run_.begin(), run_.end(), row) - run_.begin();
      EXPECT_EQ(t().Positions[1].Ordinal(), at + 1);
      EXPECT_EQ(t().Positions[1].Block(), at / kPerBlock + 2);
      EXPECT_EQ(t().Positions[1].Place(), at % kPerBlock + 1);
      Shown(session_) = TableCursor(session_, "Run", "D").Next();
      if (at + 1 < static_cast<long>(run_.size())) {
        EXPECT_EQ(Shown(session_).status, RowStatus::kOk);
        EXPECT_EQ(t().CurrentRow, run_[static_cast<size_t>(at) + 1]);
      } else {
        EXPECT_EQ(Shown(session_).status, RowStatus::kEnd);
      }
    }
  }

  std::vector<int32_t> run_;             // the rows in the order of D's entries
  std::map<int32_t, std::string> code_;  // the key of each row
};

TEST_F(SameKeyRunTest, RunInRowOrderAtItsStartMiddleAndEndAndAcrossBlocks) {
  ExpectPositions({1, 2, 32, 33, 1000, 1999, 2000});
  // Read Next by the index also works from a slot that was never settled.
  ReadKey(Code(1500));
  Shown(session_) = TableCursor(session_, "Run", "D").Next();
  EXPECT_EQ(t().CurrentRow, 1501);
}

TEST_F(SameKeyRunTest, PositioningDoesNotWalkTheRun) {
  // Walking the run reads a block for every 32 entries up to the row (some 40 reads to row
  // 1000, 70 to row 2000); a search by row number reads some twenty entries for either.
  for (int32_t row : {1000, 2000}) {
    ReadKey(Code(row));
    EXPECT_LT(SettleCountingReads(), 30) << row;
    EXPECT_EQ(t().Positions[1].Ordinal(), row);
  }
}

TEST_F(SameKeyRunTest, RunOutOfRowOrderAfterAReusedPlaceAndAMovedEntry) {
  // Row 1000 deleted, and its place reused by a new row, whose entry goes last in the run.
  ReadKey(Code(1000));
  Shown(session_) = DeleteRow(session_, "Run");
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  Shown(session_) = InsertRow(session_, "Run", Typed("new", ""));
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  ASSERT_EQ(t().CurrentRow, 1000);
  run_.erase(std::find(run_.begin(), run_.end(), 1000));
  run_.push_back(1000);
  code_[1000] = "new";
  // Row 5 leaves the run and comes back: its entry goes last too.
  ReadKey(Code(5));
  for (const char* day : {"2024-02-29", ""}) {
    Shown(session_) = UpdateRow(session_, "Run", Typed(Code(5), day));
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << day;
  }
  run_.erase(std::find(run_.begin(), run_.end(), 5));
  run_.push_back(5);
  ExpectPositions({1, 4, 6, 999, 1001, 1500, 2000, 1000, 5});
  EXPECT_EQ(CheckTableFiles(session_, "Run"), std::vector<std::string>{});
}

// Most rows without a date and the others in two runs of equal dates after them, so that
// runs start and end inside blocks and inside the file.
class SameKeyRunsTest : public SameKeyRunTest {
 protected:
  std::string DayOf(int r) const override {
    return r % 7 == 0 ? "2024-02-29" : r % 11 == 0 ? "2025-01-01" : "";
  }
};

TEST_F(SameKeyRunsTest, NextByTheIndexAfterAReadByKeyIsTheNextRowOfAWalk) {
  // Deleted rows leave their runs; new rows go last in their runs, in row order at the
  // end of the data file or out of it in a deleted row's place.
  for (int32_t row : {3, 14, 700, 1001, 1540}) {
    ReadKey(Code(row));
    Shown(session_) = DeleteRow(session_, "Run");
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << row;
    code_.erase(row);
  }
  for (const auto& [code, day] : std::vector<std::pair<std::string, std::string>>{
           {"new1", "2024-02-29"}, {"new2", ""}, {"new3", "2025-01-01"}}) {
    Shown(session_) = InsertRow(session_, "Run", Typed(code, day));
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << code;
    code_[t().CurrentRow] = code;
  }
  ASSERT_EQ(code_.size(), static_cast<size_t>(kRows - 2));
  std::vector<int32_t> walk;
  for (Shown(session_) = TableCursor(session_, "Run", "D").First();
       Shown(session_).status == RowStatus::kOk;
       Shown(session_) = TableCursor(session_, "Run", "D").Next())
    walk.push_back(t().CurrentRow);
  ASSERT_EQ(walk.size(), code_.size());
  for (size_t i = 0; i < walk.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(walk[i]));
    ReadKey(code_.at(walk[i]));
    Shown(session_) = TableCursor(session_, "Run", "D").Next();
    if (i + 1 < walk.size()) {
      ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
      EXPECT_EQ(t().CurrentRow, walk[i + 1]);
    } else {
      EXPECT_EQ(Shown(session_).status, RowStatus::kEnd);
    }
  }
}

TEST(TableCursorCryptTest, EncryptedTableReadsPlainValues) {
  struct Fixture : testing::SessionTest {
    void TestBody() override {}
  } f;
  testing::TableMaker maker(f.session_);
  maker.Start();
  testing::TableMaker::Options o;
  o.cryptoKey = 612345;
  maker.Create("S", "W As String*6 UseAs Key Unique\r\nD As Date UseAs Index",
               {{"pear", "2024-02-29"}, {"Apple", ""}, {"fig", "1999-12-31"}}, o);
  ASSERT_TRUE(OpenTable(f.session_, "S"));
  Session& s = f.session_;
  EXPECT_EQ(s.Table(1).Layout.CryptoKey, 612345);
  Shown(s) = TableCursor(s, "S", "W").Seek(Value("FIG   "));
  ASSERT_EQ(Shown(s).status, RowStatus::kOk);
  EXPECT_EQ(Shown(s).values[0], Value("fig   "));
  EXPECT_EQ(Shown(s).values[1], Value("19991231"));
  // A blank date is the lowest key of the index.
  Shown(s) = TableCursor(s, "S", "D").First();
  EXPECT_EQ(Shown(s).values[0], Value("Apple "));
  Shown(s) = TableCursor(s, "S", "D").Seek(Value::Date(kSerialLowDate));
  EXPECT_EQ(Shown(s).status, RowStatus::kOk);
  EXPECT_EQ(s.Table(1).CurrentRow, 2);
}

// A position's block, place and entry number always agree, whichever way it is set, and a
// row to follow never moves the place it holds until it is found.
TEST(ReadingPositionTest, BlockPlaceAndEntryNumberAgree) {
  struct Case {
    int64_t index;  // 0-based entry number
    int32_t perBlock;
    int32_t block, place;
  } cases[] = {{0, 32, 2, 1}, {31, 32, 2, 32}, {32, 32, 3, 1}, {999, 32, 33, 8}, {5, 1, 7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ReadingPosition at;
    at.Follow(7);
    at.StandAtEntry(c.index, c.perBlock);
    EXPECT_TRUE(at.Placed());
    EXPECT_EQ(at.Block(), c.block);
    EXPECT_EQ(at.Place(), c.place);
    EXPECT_EQ(at.Ordinal(), c.index + 1);
    EXPECT_EQ(at.PendingRow(), 0) << "standing on an entry settles a row to follow";
    ReadingPosition same;
    same.StandAt(c.block, c.place, c.perBlock);
    EXPECT_EQ(same.Ordinal(), at.Ordinal());
    at.Follow(9);
    at.KeepPlace();
    EXPECT_EQ(at.Ordinal(), c.index + 1);
    at.Forget();
    EXPECT_FALSE(at.Placed());
    EXPECT_EQ(at.Block() + at.Place() + at.Ordinal() + at.PendingRow(), 0);
  }
}

}  // namespace
}  // namespace kelmora
