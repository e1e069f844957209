/*
 * Tests positional reading of the Notes table through its key and indexes: screens of rows from a
 * position, scattered positions, the position of a key, the RowsAt command, row numbers sorted by
 * any column through a filter, and finding matching rows forward and back. Each expectation is
 * taken from the order that Read First and repeated Read Next give on the same key or index, so
 * position p always means the p-th row of that walk. The fixture builds the table afresh for every
 * test and runs once for each crypto key in the instantiation. A smaller fixture patches the key
 * file's bytes to reach the empty, damaged and locked cases.
 */
#include "storage/rows_at.h"

#include <gtest/gtest.h>

#include "catalog/open_table.h"
#include "commands/record_commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "storage/row_filter.h"
#include "storage/row_write.h"
#include "storage/sorted_reading.h"
#include "storage/table_cursor.h"
#include "support/session_fixture.h"
#include "support/shown_row.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::Shown;

// A long NotUnique key (several blocks of 16 entries) with runs of equal keys, two
// indexes, and Text values with line breaks.
const char kNotes[] =
    "Name As String*2000 UseAs Key NotUnique\r\n"
    "Age As Num*3 UseAs Index\r\n"
    "Born As Date UseAs Index\r\n"
    "Note As Text*40";

// The parameter is the crypto key the table is built with, so every test runs on both a plain and
// an encrypted table.
class RowsAtTest : public testing::SessionTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    std::vector<std::vector<std::string>> rows;
    const char* names[] = {"anna", "Bruno", "ANNA", "carla", "Dario", "bruno"};
    // Because 7 leaves 1 when divided by 6, names[(i*7)%6] is names[i%6]; for i=1 the row is
    // Bruno, age 37, born "1951-02-11", and every fifth row has an empty Born.
    for (int i = 0; i < 70; ++i)
      rows.push_back({names[(i * 7) % 6], std::to_string((i * 37) % 90),
                      i % 5 == 0 ? ""
                                 : "19" + std::to_string(50 + i % 40) + "-0" +
                                       std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10),
                      "line " + std::to_string(i) + "\r\nsecond, \"quoted\""});
    testing::TableMaker::Options o;
    o.cryptoKey = GetParam();
    // Five rows are deleted while building, two more by the loop below, and one insert reuses a
    // freed place, leaving 70-7+1 = 64 live rows.
    o.deleted = {1, 3, 17, 40, 70};
    maker.Create("Notes", kNotes, rows, o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "Notes"));
    // Deletions after the build too, and an insert that takes a deleted row's place.
    for (const char* key : {"Dario", "carla"}) {
      // The key is padded to the column's 2000 characters, and the row the seek lands on is the
      // one deleted.
      Shown(session_) = TableCursor(session_, "Notes", "Name").Seek(Value(PadRight(key, 2000)));
      ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
      Shown(session_) = DeleteRow(session_, "Notes");
      ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << Shown(session_).message;
    }
    // The values are set directly rather than through a text transfer, then inserted as one more
    // "anna" row.
    Shown(session_).values = {Value("anna"), Value("7"), Value("2001-02-03"), Value("new\r\nrow")};
    Shown(session_) = InsertRow(session_, "Notes", Shown(session_).values);
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << Shown(session_).message;
  }

  // What read --all prints, row by row: the rows of Read First and repeated Read Next.
  std::vector<std::string> ByReadNext(const std::string& column) {
    std::vector<std::string> rows;
    // Only the raw row bytes are kept; the walk stops at the first status that is not kOk.
    Shown(session_) = TableCursor(session_, "Notes", column).First();
    while (Shown(session_).status == RowStatus::kOk) {
      rows.push_back(Shown(session_).bytes);
      Shown(session_) = TableCursor(session_, "Notes", column).Next();
    }
    return rows;
  }
};

TEST_P(RowsAtTest, FirstMiddleAndLastScreensAreTheRowsReadNextGivesThere) {
  const char* columns[] = {"Name", "Age", "Born"};
  for (int slot = 0; slot < 3; ++slot) {
    const std::vector<std::string> all = ByReadNext(columns[slot]);
    ASSERT_EQ(all.size(), 64u) << "70 rows, 7 deleted, 1 inserted into a deleted row's place";
    const int64_t n = static_cast<int64_t>(all.size());
    // With n = 64 the three screens start at 0, 31 and 61, so the last one ends exactly on the
    // final row.
    for (int64_t first : {int64_t{0}, n / 2 - 1, n - 3}) {
      const PositionedRows got = ReadRowsAt(session_, session_.Table(1), slot, first, 3);
      EXPECT_EQ(got.status, RowStatus::kOk);
      // count is the number of live rows in the whole order, whatever window was asked for.
      EXPECT_EQ(got.count, n);
      ASSERT_EQ(got.rows.size(), 3u) << columns[slot] << " at " << first;
      for (int64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got.rows[i].position, first + i);
        EXPECT_EQ(got.rows[i].bytes, all[static_cast<size_t>(first + i)])
            << columns[slot] << " position " << first + i;
      }
    }
    // A screen that runs past the end gives the rows there are; one beyond, none.
    const PositionedRows tail = ReadRowsAt(session_, session_.Table(1), slot, n - 2, 40);
    ASSERT_EQ(tail.rows.size(), 2u);
    EXPECT_EQ(tail.rows[1].bytes, all.back());
    EXPECT_TRUE(ReadRowsAt(session_, session_.Table(1), slot, n, 40).rows.empty());
    EXPECT_EQ(ReadRowsAt(session_, session_.Table(1), slot, 0, 0).count, n);
  }
}

TEST_P(RowsAtTest, PositionOfKeyIsTheFirstRowWithThatKeyOrAfterIt) {
  const std::vector<std::string> all = ByReadNext("Name");
  struct Case {
    const char* key;
    size_t position;
  };
  // anna (12 + the insert) and ANNA stand first, then the brunos, carla, dario.
  size_t brunos = 0, annas = 0;
  for (const std::string& r : all) {
    // The first 2000 bytes of a row are the Name field; trimming and upper-casing lets "anna" and
    // "ANNA" count together.
    const std::string name = UpperCase(TrimRight(r.substr(0, 2000)));
    annas += name == "ANNA";
    brunos += name == "BRUNO";
  }
  // The expected positions treat case as equal: "" and any spelling of anna give 0, "b" and
  // "bruno" give the first row after the annas, and "zz" gives one past the last row.
  const Case cases[] = {{"", 0},          {"ANNA", 0},           {"anna ", 0},      {"b", annas},
                        {"bruno", annas}, {"c", annas + brunos}, {"zz", all.size()}};
  for (const Case& c : cases) {
    const int64_t p = PositionOfKey(session_, session_.Table(1), 0, Value(PadRight(c.key, 2000)));
    EXPECT_EQ(p, static_cast<int64_t>(c.position)) << c.key;
  }
}

TEST_P(RowsAtTest, TheCommandAsksTheReadingPasswordAndNamesTheOrder) {
  const std::vector<std::string> all = ByReadNext("Born");
  // The index is named in lower case here and still resolves to Born; the rows must match
  // positions 10 and 11 of the Born walk.
  commands::RowsOutcome o = commands::RowsAt(session_, 1, "born", 10, 2);
  ASSERT_TRUE(o.Ran());
  EXPECT_EQ(o.count, static_cast<int64_t>(all.size()));
  ASSERT_EQ(o.rows.size(), 2u);
  EXPECT_EQ(o.rows[0].bytes, all[10]);
  o = commands::RowsAt(session_, 1, "Note", 0, 2);
  // Note carries no index, so the command reports kNoSuchIndex and reads nothing.
  EXPECT_EQ(o.status, RowStatus::kNoSuchIndex);
  EXPECT_TRUE(o.rows.empty());
  // A refused reading password reads nothing.
  session_.Table(1).Passwords = {123, 0, false, false};
  dialogs_.Queue("999");
  o = commands::RowsAt(session_, 1, "Name", 0, 2);
  EXPECT_EQ(o.stop, commands::Stop::kAccess);
  EXPECT_TRUE(o.rows.empty());
}

TEST_P(RowsAtTest, ScatteredPositionsAreTheRowsReadNextGivesThere) {
  const std::vector<std::string> all = ByReadNext("Age");
  const int64_t n = static_cast<int64_t>(all.size());
  // Neighbours, gaps wider than one walk, the last position, and one past the end.
  const std::vector<int64_t> positions = {0, 1, 5, 30, 31, 55, n - 1, n, n + 7};
  const PositionedRows got = ReadRowsAtPositions(session_, session_.Table(1), 1, positions);
  EXPECT_EQ(got.status, RowStatus::kOk);
  EXPECT_EQ(got.count, n);
  ASSERT_EQ(got.rows.size(), positions.size() - 2);
  for (size_t k = 0; k < got.rows.size(); ++k) {
    EXPECT_EQ(got.rows[k].position, positions[k]);
    EXPECT_EQ(got.rows[k].bytes, all[static_cast<size_t>(positions[k])]) << positions[k];
  }
}

TEST_P(RowsAtTest, RowsSortedByAnyColumnAreTheRowsOfSortedReadingThroughAFilter) {
  // Sorted reading's order of Note, whose values are all different.
  std::vector<std::string> sorted;
  {
    // The scope ends the sorted reading before any other access to the table begins.
    SortedReading reading(session_, session_.Table(1), "Note");
    std::string_view row;
    while (reading.Next(row)) sorted.emplace_back(row);
  }
  ASSERT_EQ(sorted.size(), 64u);
  FilterError error;
  for (const char* age : {"", "40"}) {
    SCOPED_TRACE(age);
    // An empty age means no filter; "40" keeps only rows whose Age is below 40, so the filtered
    // list must be shorter.
    const RowFilter filter =
        *age ? RowFilter::Make(session_.Table(1).Layout, {{"Age", FilterOp::kLess, age, ""}}, error)
             : RowFilter();
    ASSERT_FALSE(error);
    // Column 3 is Note; kEnd tells that every matching row number was gathered.
    const SortedRowNumbers numbers = RowNumbersSortedBy(session_, session_.Table(1), 3, filter);
    EXPECT_EQ(numbers.status, RowStatus::kEnd);
    // The positions handed back start at 100 and count up one per row returned, in the order of
    // the numbers.
    const PositionedRows rows = ReadNumberedRows(session_, session_.Table(1), numbers.rows, 100);
    std::vector<std::string> expected, got;
    for (const std::string& r : sorted)
      if (filter.Matches(r)) expected.push_back(r);
    for (const PositionedRow& r : rows.rows) {
      EXPECT_EQ(r.position, 100 + static_cast<int64_t>(got.size()));
      EXPECT_EQ(r.row, numbers.rows[got.size()]);
      got.push_back(r.bytes);
    }
    EXPECT_EQ(got, expected);
    if (*age) {
      EXPECT_LT(got.size(), sorted.size());
    }
  }
  // A row deleted after its number was taken is left out; a number of no row gives blanks
  // and is left out too when it carries no row.
  const SortedRowNumbers numbers = RowNumbersSortedBy(session_, session_.Table(1), 3, RowFilter());
  Shown(session_) = TableCursor(session_, "Notes", "Name").First();
  const int32_t gone = session_.Table(1).CurrentRow;
  Shown(session_) = DeleteRow(session_, "Notes");
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  const PositionedRows after = ReadNumberedRows(session_, session_.Table(1), numbers.rows, 0);
  ASSERT_EQ(after.rows.size(), numbers.rows.size() - 1);
  for (const PositionedRow& r : after.rows) EXPECT_NE(r.row, gone);
}

TEST_P(RowsAtTest, FindGoesForwardAndBackFromARowAmongTheFiltersRows) {
  const std::vector<std::string> all = ByReadNext("Born");
  FilterError error;
  const RowFilter filter =
      RowFilter::Make(session_.Table(1).Layout, {{"Age", FilterOp::kGreaterOrEqual, "30", ""}}, error);
  ASSERT_FALSE(error);
  // "LINE 1" in the Note of the rows 1, 10-19 and the insert does not count: "new\r\nrow".
  const RowFinder finder(session_.Table(1).Layout, "line 1");
  std::vector<int64_t> expected;
  for (size_t p = 0; p < all.size(); ++p)
    if (filter.Matches(all[p]) && UpperCase(all[p]).find("LINE 1") != std::string::npos)
      expected.push_back(static_cast<int64_t>(p));
  ASSERT_GE(expected.size(), 3u);
  // Slot 2 is Born, so the positions found index into the Born walk.
  auto find = [&](int64_t from, bool backward) {
    const FoundRow f = FindMatching(session_, session_.Table(1), 2, filter, finder, from, backward);
    EXPECT_EQ(f.status, RowStatus::kOk);
    return f.position;
  };
  // A start of -1 searches from before the first row, and INT64_MAX searching backward starts past
  // the last; running off either end yields -1.
  EXPECT_EQ(find(-1, false), expected.front());
  EXPECT_EQ(find(expected[0], false), expected[1]);
  EXPECT_EQ(find(expected[1], true), expected[0]);
  EXPECT_EQ(find(expected.back(), false), -1);
  EXPECT_EQ(find(expected.front(), true), -1);
  EXPECT_EQ(find(INT64_MAX, true), expected.back());
  // A text in no row, and an empty text, find nothing.
  EXPECT_EQ(FindMatching(session_, session_.Table(1), 2, filter,
                         RowFinder(session_.Table(1).Layout, "zzz"), -1, false).position, -1);
  EXPECT_EQ(FindMatching(session_, session_.Table(1), 2, RowFilter(),
                         RowFinder(session_.Table(1).Layout, ""), -1, false).position, -1);
  // Among numbered rows: the same rows in the same order find the same places.
  std::vector<int32_t> numbers;
  // Asking 1000 rows from position 0 gives all 64 in Born order, so the numbered list has the same
  // positions as the Born walk; the search here uses no filter.
  for (const PositionedRow& r : ReadRowsAt(session_, session_.Table(1), 2, 0, 1000).rows)
    numbers.push_back(r.row);
  std::vector<int64_t> among;
  for (size_t p = 0; p < all.size(); ++p)
    if (UpperCase(all[p]).find("LINE 1") != std::string::npos) among.push_back(static_cast<int64_t>(p));
  EXPECT_EQ(FindInNumberedRows(session_, session_.Table(1), numbers, finder, among[0], false), among[1]);
  EXPECT_EQ(FindInNumberedRows(session_, session_.Table(1), numbers, finder, among[1], true), among[0]);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, RowsAtTest, ::testing::Values(0, 345678));

// The rows are inserted as d, a, c, b, so key order differs from row order.
class RowsAtEdgeTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("P", "Code As String*4 UseAs Key Unique\r\nName As String*6 UseAs Index",
                 {{"d", "four"}, {"a", "one"}, {"c", "three"}, {"b", "two"}});
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "P"));
  }
};

TEST_F(RowsAtEdgeTest, EmptyAllDeletedDamagedAndLockedTables) {
  // Every row deleted: no live row to count.
  const std::string key = Read("P_Key.txt"), data = Read("P_Data.txt");
  // Two integers in the key file's header are overwritten so that ReadRowsAt finds no live row and
  // reports kAllDeleted with a count of 0.
  std::string k = key;
  k.replace(5, 4, testing::I32(4));
  k.replace(9, 4, testing::I32(0));
  Write("P_Key.txt", k);
  PositionedRows r = ReadRowsAt(session_, session_.Table(1), 0, 0, 10);
  EXPECT_EQ(r.status, RowStatus::kAllDeleted);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.rows.empty());
  // An entry with row number 0 in the range asked is damage, after the rows before it.
  k = key;
  // A zero row number is written into one key entry; reading from position 1 returns only the row
  // before it, "b   two   " (Code padded to 4, Name to 6), and then stops with kDamaged.
  k.replace(271 + 2 * 32 + 2 * 12 + 8, 4, testing::I32(0));
  Write("P_Key.txt", k);
  r = ReadRowsAt(session_, session_.Table(1), 0, 1, 3);
  EXPECT_EQ(r.status, RowStatus::kDamaged);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].bytes, "b   two   ");
  // A file another user holds is a RuntimeError (70), reported by the command once.
  Write("P_Key.txt", key);
  // Restoring the key file and holding it open read-write through the fixture's file system makes
  // the direct read throw, while the command catches the error, stops with kFileError and shows
  // exactly one dialog.
  auto other = fs_->Open(folder() + "P_Key.txt", platform::OpenMode::kReadWrite);
  EXPECT_THROW((void)ReadRowsAt(session_, session_.Table(1), 0, 0, 1), RuntimeError);
  const commands::RowsOutcome o = commands::RowsAt(session_, 1, "Code", 0, 1);
  EXPECT_EQ(o.stop, commands::Stop::kFileError);
  EXPECT_EQ(dialogs_.TakeCalls().size(), 1u);
}

}  // namespace
}  // namespace kelmora
