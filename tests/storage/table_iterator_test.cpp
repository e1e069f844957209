/*
 * Builds a table with a long NotUnique key, a Num and a Date index, and Text values that hold line
 * breaks, then deletes and inserts rows in it. For each key or index slot, TableIterator must give
 * the same row numbers and bytes, in the same order, as repeated TableCursor calls, at any batch
 * size, whether stored plain or encrypted. A walk in data-file order must give the same live rows
 * in row order. A second fixture edits the key file of a small table to show how the walk treats a
 * row number of zero, a row past the data file, and empty or all-deleted counts.
 */
#include "storage/table_iterator.h"

#include <gtest/gtest.h>

#include <map>

#include "catalog/open_table.h"
#include "common/text.h"
#include "storage/row_write.h"
#include "storage/table_cursor.h"
#include "support/session_fixture.h"
#include "support/shown_row.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::Shown;

// A long key, so that the key file has several blocks of 16 entries; a NotUnique key
// with runs of equal keys; Text values with line breaks.
const char kNotes[] =
    "Name As String*2000 UseAs Key NotUnique\r\n"
    "Age As Num*3 UseAs Index\r\n"
    "Born As Date UseAs Index\r\n"
    "Note As Text*40";

struct Walked {
  std::vector<int32_t> rows;
  std::vector<std::string> bytes;
  RowStatus status = static_cast<RowStatus>(-1);  // not walked yet
};

class TableIteratorTest : public testing::SessionTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void MakeNotes(int32_t cryptoKey) {
    testing::TableMaker maker(session_);
    maker.Start();
    std::vector<std::vector<std::string>> rows;
    const char* names[] = {"anna", "Bruno", "ANNA", "carla", "Dario", "bruno"};
    // (i * 7) % 6 equals i % 6, so the six names repeat in turn and each recurs about 12 times.
    // Every fifth Born is empty, and i = 1 gives 1951-02-11.
    for (int i = 0; i < 70; ++i)
      rows.push_back({names[(i * 7) % 6], std::to_string((i * 37) % 90),
                      i % 5 == 0 ? "" : "19" + std::to_string(50 + i % 40) + "-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10),
                      "line " + std::to_string(i) + "\r\nsecond, \"quoted\""});
    testing::TableMaker::Options o;
    o.cryptoKey = cryptoKey;
    // Rows 3, 17, 18, 40 and 70 are deleted as the table is built; the two deletions below make 7,
    // and the insert takes a deleted row's place, leaving 64 live rows.
    o.deleted = {3, 17, 18, 40, 70};
    maker.Create("Notes", kNotes, rows, o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "Notes"));
    ASSERT_EQ(session_.Table(1).PageWarning, "");
    // Deletions after the build too, and an insert that takes a deleted row's place.
    for (const char* key : {"Dario", "carla"}) {
      // The key column is String*2000, so the sought value is padded to 2000 characters to match
      // the stored key; DeleteRow follows on the table the seek has positioned.
      Shown(session_) = TableCursor(session_, "Notes", "Name").Seek(Value(PadRight(key, 2000)));
      ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
      Shown(session_) = DeleteRow(session_, "Notes");
      ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << Shown(session_).message;
    }
    Shown(session_).values = {Value("anna"), Value("7"), Value("2001-02-03"), Value("new\r\nrow")};
    Shown(session_) = InsertRow(session_, "Notes", Shown(session_).values);
    ASSERT_EQ(Shown(session_).status, RowStatus::kOk) << Shown(session_).message;
  }

  Walked ByReadNext(const std::string& column) {
    Walked w;
    // Each step builds a new TableCursor, so the position Next moves on from is kept in the
    // session's table, whose CurrentRow gives the row number.
    Shown(session_) = TableCursor(session_, "Notes", column).First();
    while (Shown(session_).status == RowStatus::kOk) {
      w.rows.push_back(session_.Table(1).CurrentRow);
      w.bytes.push_back(Shown(session_).bytes);
      Shown(session_) = TableCursor(session_, "Notes", column).Next();
    }
    w.status = Shown(session_).status;
    return w;
  }

  Walked ByIterator(int slot, size_t batchBytes = 8 << 20) {
    Walked w;
    // Slot 0 is the key, and slots 1 and 2 are the indexes in declaration order, matching the
    // columns ByReadNext is given.
    TableIterator it(session_, session_.Table(1), slot, batchBytes);
    int32_t row;
    std::string_view bytes;
    while (it.Next(row, bytes)) {
      w.rows.push_back(row);
      // Each view is copied into an owned string, since the iterator is destroyed when this
      // returns.
      w.bytes.emplace_back(bytes);
    }
    // The status after the last Next tells an ordinary end from damage.
    w.status = it.status();
    return w;
  }
};

TEST_P(TableIteratorTest, GivesTheRowsOfRepeatedReadNextInKeyAndIndexOrder) {
  MakeNotes(GetParam());
  const char* columns[] = {"Name", "Age", "Born"};
  for (int slot = 0; slot < 3; ++slot) {
    const Walked expected = ByReadNext(columns[slot]);
    ASSERT_EQ(expected.status, RowStatus::kEnd);
    ASSERT_EQ(expected.rows.size(), 64u) << "70 rows, 7 deleted, 1 inserted into a deleted row's place";
    // Small batches make every batch and read-window boundary show.
    for (size_t batch : {size_t{8} << 20, size_t{2070}, size_t{1}}) {
      const Walked got = ByIterator(slot, batch);
      EXPECT_EQ(got.status, RowStatus::kEnd);
      EXPECT_EQ(got.rows, expected.rows) << columns[slot] << " batch " << batch;
      EXPECT_EQ(got.bytes, expected.bytes) << columns[slot] << " batch " << batch;
    }
  }
}

TEST_P(TableIteratorTest, DataFileOrderLeavesDeletedRowsOut) {
  MakeNotes(GetParam());
  // 1000 bytes is less than one row, whose Name alone takes 2000, yet the bytes must still match
  // whole rows.
  const Walked got = ByIterator(kDataFileOrder, 1000);
  EXPECT_EQ(got.status, RowStatus::kEnd);
  // The same rows as in key order, each with the same bytes, in the order of their place.
  const Walked byKey = ByReadNext("Name");
  // Keyed by row number, the map sorts the key-order walk into data-file order.
  std::map<int32_t, std::string> expected;
  for (size_t i = 0; i < byKey.rows.size(); ++i) expected[byKey.rows[i]] = byKey.bytes[i];
  std::vector<int32_t> rows;
  std::vector<std::string> bytes;
  for (const auto& [row, b] : expected) rows.push_back(row), bytes.push_back(b);
  EXPECT_EQ(got.rows, rows);
  EXPECT_EQ(got.bytes, bytes);
  EXPECT_EQ(got.bytes[0].substr(0, 5), "anna ") << "row 1 as stored, deciphered";
}

// 0 builds the table without a crypto key, 345678 with one; both runs expect the same deciphered
// bytes.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, TableIteratorTest, ::testing::Values(0, 345678));

class TableIteratorDamageTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("P", "Code As String*4 UseAs Key Unique\r\nName As String*6",
                 {{"d", "four"}, {"a", "one"}, {"c", "three"}, {"b", "two"}});
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "P"));
  }
  // Sets the row number of entry n (0-based) of the key file.
  void SetEntryRow(int n, int32_t row) {
    std::string key = Read("P_Key.txt");
    // The header is 271 fixed bytes plus 32 for each of the two columns; the row number sits 8
    // bytes into each 12-byte entry.
    const size_t header = 271 + 32 * 2, entry = 4 + 4 + 4;  // tag, count, 4 characters, row
    key.replace(header + n * entry + 8, 4, testing::I32(row));
    Write("P_Key.txt", key);
  }
  std::vector<std::string> Rows(RowStatus& status) {
    TableIterator it(session_, session_.Table(1), 0);
    std::vector<std::string> out;
    int32_t row;
    std::string_view bytes;
    while (it.Next(row, bytes)) out.emplace_back(bytes);
    status = it.status();
    return out;
  }
};

TEST_F(TableIteratorDamageTest, RowNumberZeroEndsTheWalkAsDamageAfterTheRowsBeforeIt) {
  // Keys sort a, b, c, d, so entry 2 is c's. The walk gives a and b and then stops as damaged, at
  // the same entry where Read Next stops two steps after First.
  SetEntryRow(2, 0);
  RowStatus status = RowStatus::kOk;
  EXPECT_EQ(Rows(status), (std::vector<std::string>{"a   one   ", "b   two   "}));
  EXPECT_EQ(status, RowStatus::kDamaged);
  Shown(session_) = TableCursor(session_, "P", "Code").First();
  Shown(session_) = TableCursor(session_, "P", "Code").Next();
  Shown(session_) = TableCursor(session_, "P", "Code").Next();
  EXPECT_EQ(Shown(session_).status, RowStatus::kDamaged) << "Read Next stops at the same entry";
}

TEST_F(TableIteratorDamageTest, AnEntryBeyondTheDataFileReadsAsBlanksAsReadNextShowsIt) {
  // Entry 1, b's, now points at row 9 of a four-row file. That row reads as 10 blanks (4 + 6, the
  // row length), and the walk still goes on to its end.
  SetEntryRow(1, 9);
  RowStatus status = RowStatus::kOk;
  const std::vector<std::string> rows = Rows(status);
  EXPECT_EQ(status, RowStatus::kEnd);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], std::string(10, ' '));
  Shown(session_) = TableCursor(session_, "P", "Code").First();
  Shown(session_) = TableCursor(session_, "P", "Code").Next();
  EXPECT_EQ(Shown(session_).bytes, rows[1]);
}

TEST_F(TableIteratorDamageTest, EmptyAndAllDeletedTablesSaySoAtOnce) {
  const std::string key = Read("P_Key.txt"), data = Read("P_Data.txt");
  struct Case {
    int32_t deleted, live;
    RowStatus status;
  } cases[] = {{0, 0, RowStatus::kEmpty}, {4, 0, RowStatus::kAllDeleted}};
  for (const Case& c : cases) {
    std::string k = key;
    // Offsets 5 and 9 hold DeletedRows and LiveRows.
    k.replace(5, 4, testing::I32(c.deleted));
    k.replace(9, 4, testing::I32(c.live));
    // An empty table holds no entry and no row: counts the files do not bear out are
    // damage.
    Write("P_Data.txt", c.deleted + c.live == 0 ? "" : data);
    // In the empty case the key file keeps only its 335-byte header.
    if (c.deleted + c.live == 0) k.resize(271 + 2 * 32);
    Write("P_Key.txt", k);
    RowStatus status = RowStatus::kOk;
    EXPECT_TRUE(Rows(status).empty());
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace
}  // namespace kelmora
