/*
 * Tests how OpenTable turns a table's files into a page in session_.OpenTables. They cover the
 * descriptor fields read from the key file, and the warning and FileState that each missing or
 * damaged file or catalogue row yields. They also check when a failed open adds no page or keeps
 * the old one, and which dialog box it shows. The fixture starts a folder, saves the catalogue's
 * two files so a case can restore them, and offers helpers that remove a file or overwrite one
 * byte of it. FindTablePage is tested at the end for its need of a data file.
 */
#include "catalog/open_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "storage/table_cursor.h"
#include "support/session_fixture.h"
#include "support/shown_row.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::Shown;

// Four columns with lengths 10+3+5+8 = 26, the RowLength the tests expect; Name is the unique key,
// Age and City are the two index columns and Note has no index.
const char kTwoIndexes[] =
    "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*5\r\n"
    "City As String*8 UseAs Index";
// Rows out of every sort order, so cursor results show the order used: by Name Anna comes first,
// by Age Bob (20) then Anna (30), by City Bob (Milan).
const std::vector<std::vector<std::string>> kRows = {
    {"Carl", "40", "x", "Rome"}, {"Anna", "30", "y", "Turin"}, {"Bob", "20", "z", "Milan"}};

class OpenTableTest : public testing::SessionTest {
 protected:
  // Start-up may show boxes; taking them here lets tests that expect no dialog calls see only
  // their own, and the catalogue files are saved as start-up left them.
  void SetUp() override {
    maker_.Start();
    dialogs_.TakeCalls();
    catalogData_ = Read("TableDefinition_Data.txt");
    catalogKey_ = Read("TableDefinition_Key.txt");
  }
  // The catalogue as the start-up created it.
  void FreshCatalogue() {
    // Rewriting both catalogue files drops any row a previous loop case defined.
    Write("TableDefinition_Data.txt", catalogData_);
    Write("TableDefinition_Key.txt", catalogKey_);
  }
  void Remove(const std::string& name) { std::filesystem::remove(folder() + name); }
  // Overwrites one byte at offset at, used to damage the first byte of a key or index file.
  void Poke(const std::string& name, size_t at, char byte) {
    std::string bytes = Read(name);
    bytes[at] = byte;
    Write(name, bytes);
  }
  // Matches TableName exactly and throws when no page has it, so a missing page fails the test
  // instead of yielding a reference.
  TableDesc& Page(const std::string& name) {
    for (auto& t : session_.OpenTables)
      if (t.TableName == name) return t;
    throw std::runtime_error("no page " + name);
  }
  // The one box shown since the last call, as "title: text".
  std::string OnlyBox() {
    // TakeCalls empties the record, so each call sees only boxes shown after the previous one; a
    // count other than one is returned as text so the comparison fails showing the count.
    auto calls = dialogs_.TakeCalls();
    if (calls.size() != 1) return "boxes: " + std::to_string(calls.size());
    return calls[0].title + ": " + calls[0].text;
  }

  testing::TableMaker maker_{session_};
  std::string catalogData_, catalogKey_;
};

TEST_F(OpenTableTest, SoundTableFillsTheDescriptorFromItsKeyFile) {
  testing::TableMaker::Options o;
  o.readPassword = 123;
  o.writePassword = 987654;
  o.cryptoKey = 345678;
  // Row 2 is marked deleted, so LiveRows is 2 of the 3 rows.
  o.deleted = {2};
  maker_.Create("X", kTwoIndexes, kRows, o);
  {
    // The decimal separator is the one the headers store (the same in every file).
    for (const char* name : {"X_Key.txt", "X_Index01.txt", "X_Index02.txt"}) {
      // Every header is given ',' so the expected separator can only come from the headers.
      auto file = fs_->Open(folder() + name, platform::OpenMode::kReadWrite);
      FileHeader h = ReadHeader(*file);
      h.DecimalSeparator = ',';
      WriteHeader(*file, h);
    }
  }

  ASSERT_TRUE(OpenTable(session_, "X"));
  ASSERT_EQ(session_.OpenTableCount(), 1);
  const TableDesc& t = session_.Table(1);
  EXPECT_EQ(t.TableName, "X");
  EXPECT_EQ(t.PageWarning, "");
  EXPECT_EQ(t.State, FileState::kOrdinary);
  EXPECT_FALSE(t.CatalogFlag);
  EXPECT_EQ(t.Layout.RowLength, 26);
  ASSERT_EQ(t.Layout.Columns.size(), 4u);
  EXPECT_EQ(t.Layout.Columns[3], (ColumnRecord{PadRight("City", 20), kTypeString, 0, 8, 2}));
  EXPECT_EQ(t.Passwords.Read, 123);
  EXPECT_EQ(t.Passwords.Write, 987654);
  EXPECT_EQ(t.Layout.CryptoKey, 345678);
  EXPECT_EQ(t.Layout.DecimalSeparator, ',');
  // UniqueKey 1 follows from "UseAs Key Unique" on Name.
  EXPECT_EQ(t.Layout.UniqueKey, 1);
  EXPECT_EQ(t.LiveRows, 2);
  EXPECT_EQ(t.Layout.IndexCount, 2);
  // Position 0 holds the key column and positions 1 and 2 the index columns in definition order;
  // positions 3 to 10 stay empty.
  EXPECT_EQ(Trim(t.Positions[0].Column()), "Name");
  EXPECT_EQ(Trim(t.Positions[1].Column()), "Age");
  EXPECT_EQ(Trim(t.Positions[2].Column()), "City");
  for (int k = 3; k <= 10; ++k) EXPECT_EQ(Trim(t.Positions[k].Column()), "") << k;
  EXPECT_TRUE(dialogs_.calls().empty());

  // The decoded crypto key reads the enciphered rows.
  Shown(session_) = TableCursor(session_, "X", "City").First();
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Trim(Shown(session_).values[0].ToText()), "Bob");
  ASSERT_NE(session_.Table(1).Positions[2].Block(), 0);

  // Opening again keeps the page, and forgets its reading positions.
  ASSERT_TRUE(OpenTable(session_, "x"));
  ASSERT_EQ(session_.OpenTableCount(), 1);
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(session_.Table(1).Positions[k].Block(), 0) << k;
    EXPECT_EQ(session_.Table(1).Positions[k].Place(), 0) << k;
  }
}

TEST_F(OpenTableTest, OnlyADataFile) {
  // An empty data file with no key or index files still gets a page, with a warning and no
  // columns.
  Write("X_Data.txt", "");
  ASSERT_TRUE(OpenTable(session_, "X"));
  EXPECT_EQ(Page("X").PageWarning, "X. Only 'Data' file exists. Reorganize the table.");
  EXPECT_EQ(Page("X").State, FileState::kOrdinary);
  EXPECT_TRUE(Page("X").Layout.Columns.empty());
}

TEST_F(OpenTableTest, MissingIndexFileLeavesTheOthersReadable) {
  maker_.Create("X", kTwoIndexes, kRows);
  // IndexCount still comes from the key file, and the Name and Age cursors keep working without
  // the second index file.
  Remove("X_Index02.txt");
  ASSERT_TRUE(OpenTable(session_, "X"));
  EXPECT_EQ(Page("X").PageWarning, "X. One or more 'Index' files not found. Reorganize the table!");
  EXPECT_EQ(Page("X").State, FileState::kOrdinary);
  EXPECT_EQ(Page("X").Layout.IndexCount, 2);

  Shown(session_) = TableCursor(session_, "X", "Name").First();
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Trim(Shown(session_).values[0].ToText()), "Anna");
  Shown(session_) = TableCursor(session_, "X", "Age").First();
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Trim(Shown(session_).values[0].ToText()), "Bob");
  Shown(session_) = TableCursor(session_, "X", "Age").Next();
  ASSERT_EQ(Shown(session_).status, RowStatus::kOk);
  EXPECT_EQ(Trim(Shown(session_).values[0].ToText()), "Anna");

  // With a catalogue problem as well, both are told.
  maker_.Create("Y", kTwoIndexes, kRows, {.define = false});
  Remove("Y_Index01.txt");
  ASSERT_TRUE(OpenTable(session_, "Y"));
  EXPECT_EQ(Page("Y").PageWarning,
            "Y. One or more 'Index' files not found. Reorganize the table! Problems also on the "
            "TableDefinition (correct or restore it by clicking right the page). ");
  EXPECT_EQ(Page("Y").State, FileState::kCatalogAndIndex);
  EXPECT_EQ(Page("Y").CatalogFlag, 1);
}

TEST_F(OpenTableTest, CatalogueRowComparedWithTheKeyFile) {
  const std::string updated =
      "Warning!!! X. The TableDefinition has been updated. Correct or restore it by clicking "
      "right the page.";
  struct Case {
    std::string catalogue;  // the catalogue row's definition; the files have kTwoIndexes
    std::string warning;
  };
  // Renaming columns alone gives no warning; a changed length, a changed type, a lost index, an
  // extra column or a split column each gives the updated warning.
  const Case cases[] = {
      {kTwoIndexes, ""},
      // Column names are not compared.
      {"Nome As String*10 UseAs Key Unique\r\nEta As Num*3 UseAs Index\r\nNota As String*5\r\n"
       "Citta As String*8 UseAs Index",
       ""},
      {"Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*6\r\n"
       "City As String*8 UseAs Index",
       updated},
      {"Name As String*10 UseAs Key Unique\r\nAge As String*3 UseAs Index\r\nNote As String*5\r\n"
       "City As String*8 UseAs Index",
       updated},
      {"Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*5\r\n"
       "City As String*8",
       updated},
      {"Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*5\r\n"
       "City As String*8 UseAs Index\r\nMore As String*1",
       updated},
      {"Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*3\r\n"
       "Zip As String*2\r\nCity As String*8 UseAs Index",
       updated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalogue);
    // Clearing the pages and the catalogue makes each case a first open of X with only its own
    // catalogue row; TakeCalls drops boxes shown by Define.
    session_.OpenTables.clear();
    FreshCatalogue();
    maker_.Create("X", kTwoIndexes, kRows, {.define = false});
    maker_.Define("X", c.catalogue);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "X"));
    EXPECT_EQ(Page("X").PageWarning, c.warning);
    EXPECT_EQ(Page("X").State,
              c.warning.empty() ? FileState::kOrdinary : FileState::kCatalogWarning);
    // A catalogue row that exists leaves CatalogFlag 0 even when it differs; a missing row sets it
    // to 1, as the next test shows.
    EXPECT_EQ(Page("X").CatalogFlag, 0);
    // The layout always comes from the key file.
    EXPECT_EQ(Page("X").Layout.Columns[2].Length, 5);
    EXPECT_EQ(Page("X").Layout.IndexCount, 2);
    EXPECT_TRUE(dialogs_.calls().empty());
  }
}

TEST_F(OpenTableTest, CatalogueProblemsBecomeTheWarning) {
  maker_.Create("X", kTwoIndexes, kRows, {.define = false});
  ASSERT_TRUE(OpenTable(session_, "X"));
  EXPECT_EQ(Page("X").PageWarning,
            "Warning!!! TableDefinition not found. Delete/rename the table or restore the "
            "TableDefinition by clicking right the page!");
  EXPECT_EQ(Page("X").State, FileState::kCatalogWarning);
  EXPECT_EQ(Page("X").CatalogFlag, 1);
  EXPECT_EQ(Page("X").Layout.RowLength, 26);

  // The misspelt type makes the catalogue row unparsable: the parser shows its own box, the
  // warning says "Wrong" and CatalogFlag stays 0.
  maker_.Define("Y", "Name As Strng*10 UseAs Key");
  maker_.Create("Y", kTwoIndexes, kRows, {.define = false});
  dialogs_.TakeCalls();
  ASSERT_TRUE(OpenTable(session_, "Y"));
  EXPECT_EQ(Page("Y").PageWarning,
            "Warning!!! Wrong TableDefinition. Correct or restore it by clicking right the page!");
  EXPECT_EQ(Page("Y").State, FileState::kCatalogWarning);
  EXPECT_EQ(Page("Y").CatalogFlag, 0);
  EXPECT_FALSE(dialogs_.TakeCalls().empty());  // the parser's box

  // With the catalogue's key file gone, X gets a warning naming that file, while the catalogue's
  // own page gets the same text without "Warning!!! ", an ordinary state and no columns.
  Remove("TableDefinition_Key.txt");
  ASSERT_TRUE(OpenTable(session_, "X"));
  EXPECT_EQ(Page("X").PageWarning,
            "Warning!!! The file 'Key' of table TableDefinition not found. Restore it by clicking "
            "right the page of table TableDefinition!");
  EXPECT_EQ(Page("X").State, FileState::kCatalogWarning);

  // The catalogue's own page shows the problem and nothing more.
  ASSERT_TRUE(OpenTable(session_, "TableDefinition"));
  EXPECT_EQ(Page("TableDefinition").PageWarning,
            "The file 'Key' of table TableDefinition not found. Restore it by clicking right the "
            "page of table TableDefinition!");
  EXPECT_EQ(Page("TableDefinition").State, FileState::kOrdinary);
  EXPECT_TRUE(Page("TableDefinition").Layout.Columns.empty());
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(OpenTableTest, CatalogueOpensOntoItsPage) {
  ASSERT_TRUE(OpenTable(session_, "TableDefinition"));
  const TableDesc& t = Page("TableDefinition");
  EXPECT_EQ(t.PageWarning, "");
  EXPECT_EQ(t.Layout.RowLength, 2030);
  EXPECT_EQ(t.LiveRows, 1);
  EXPECT_EQ(Trim(t.Positions[0].Column()), "Name");
  EXPECT_EQ(t.Layout.IndexCount, 0);
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(OpenTableTest, DamagedKeyFileLeavesNoPage) {
  maker_.Create("Y", kTwoIndexes, kRows);
  ASSERT_TRUE(OpenTable(session_, "Y"));
  maker_.Create("X", kTwoIndexes, kRows);
  // A key file whose first byte is 'B' is rejected with a fatal box; no page is added and Y stays
  // the only page, at position 1.
  Poke("X_Key.txt", 0, 'B');
  EXPECT_FALSE(OpenTable(session_, "X"));
  EXPECT_EQ(OnlyBox(), "Table: X: Fatal error! Delete 'Key' file.");
  ASSERT_EQ(session_.OpenTableCount(), 1);
  EXPECT_EQ(session_.Table(1).TableName, "Y");
}

TEST_F(OpenTableTest, DataAndIndexFilesWithoutKeyFile) {
  testing::TableMaker::Options o;
  o.readPassword = 11;
  o.writePassword = 22;
  o.cryptoKey = 333333;
  maker_.Create("X", kTwoIndexes, kRows, o);
  // Without a key file the passwords and crypto key are still recovered from Index02, but the
  // layout is not loaded, so RowLength stays 0.
  Remove("X_Key.txt");
  Remove("X_Index01.txt");  // the first index file that exists is read
  ASSERT_TRUE(OpenTable(session_, "X"));
  const TableDesc& t = Page("X");
  EXPECT_EQ(t.PageWarning,
            "X. 'Data' file and at least one file 'Index' exist. Reorganize the table. (Click right "
            "the page if you want to restore the TableDefinition).");
  EXPECT_EQ(t.State, FileState::kNoKeyFile);
  EXPECT_EQ(t.Passwords.Read, 11);
  EXPECT_EQ(t.Passwords.Write, 22);
  EXPECT_EQ(t.Layout.CryptoKey, 333333);
  EXPECT_TRUE(t.Layout.Columns.empty());  // the layout is not loaded
  EXPECT_EQ(t.Layout.RowLength, 0);
  EXPECT_TRUE(dialogs_.calls().empty());

  // Zeroing the first byte of the only remaining index file makes the open fail; the pages are
  // cleared first so this is a first open.
  Poke("X_Index02.txt", 0, '\0');
  session_.OpenTables.clear();
  EXPECT_FALSE(OpenTable(session_, "X"));
  EXPECT_EQ(OnlyBox(), "Table: X: Fatal error! Delete the file 'Index01' and try (then 'Index02', ...).");
  EXPECT_EQ(session_.OpenTableCount(), 0);
}

TEST_F(OpenTableTest, TableInUseKeepsThePageAsItWas) {
  maker_.Create("X", kTwoIndexes, kRows, {.define = false});
  maker_.Create("Y", kTwoIndexes, kRows);
  ASSERT_TRUE(OpenTable(session_, "Y"));
  ASSERT_TRUE(OpenTable(session_, "X"));
  const TableDesc before = Page("X");
  ASSERT_EQ(before.State, FileState::kCatalogWarning);
  ASSERT_FALSE(before.PageWarning.empty());
  // After Define restores the catalogue row, a successful reopen would clear the warning, so
  // finding the old warning proves that the failed open changed nothing.
  maker_.Define("X", kTwoIndexes);  // reopening would clear the warning

  // A second file system holding X_Key.txt open read-write makes OpenTable see the table in use;
  // the box carries error 70's text.
  auto other = platform::NewPosixFileSystem();
  auto held = other->Open(folder() + "X_Key.txt", platform::OpenMode::kReadWrite);
  EXPECT_FALSE(OpenTable(session_, "X"));
  EXPECT_EQ(OnlyBox(), "Table: X: Table in use. Try later.\r\r (70  Permission denied)");
  ASSERT_EQ(session_.OpenTableCount(), 2);
  EXPECT_EQ(session_.Table(1).TableName, "Y");
  EXPECT_EQ(Page("X").PageWarning, before.PageWarning);
  EXPECT_EQ(Page("X").State, FileState::kCatalogWarning);
  EXPECT_EQ(Page("X").CatalogFlag, 1);
  EXPECT_EQ(Page("X").Layout.Columns, before.Layout.Columns);
  EXPECT_EQ(Page("Y").PageWarning, "");

  // A table opened for the first time leaves no page.
  maker_.Create("W", kTwoIndexes, kRows);
  auto heldW = other->Open(folder() + "W_Key.txt", platform::OpenMode::kReadWrite);
  EXPECT_FALSE(OpenTable(session_, "W"));
  EXPECT_EQ(OnlyBox(), "Table: W: Table in use. Try later.\r\r (70  Permission denied)");
  EXPECT_EQ(session_.OpenTableCount(), 2);

  // Once the file is free and the catalogue row restored, the page is sound again.
  held.reset();
  ASSERT_TRUE(OpenTable(session_, "X"));
  EXPECT_EQ(Page("X").PageWarning, "");
  EXPECT_EQ(Page("X").State, FileState::kOrdinary);
  EXPECT_EQ(Page("X").CatalogFlag, 0);
}

TEST_F(OpenTableTest, RebuiltTableLosesItsDamagedState) {
  maker_.Create("X", kTwoIndexes, kRows);
  const std::string key = Read("X_Key.txt");
  Remove("X_Key.txt");
  ASSERT_TRUE(OpenTable(session_, "X"));
  ASSERT_EQ(Page("X").State, FileState::kNoKeyFile);
  // Once the key file is back, the next open clears kNoKeyFile and loads the 26-byte layout.
  Write("X_Key.txt", key);  // as a reorganization leaves it
  ASSERT_TRUE(OpenTable(session_, "X"));
  EXPECT_EQ(Page("X").PageWarning, "");
  EXPECT_EQ(Page("X").State, FileState::kOrdinary);
  EXPECT_EQ(Page("X").Layout.RowLength, 26);
}

using FindTablePageTest = testing::SessionTest;

TEST_F(FindTablePageTest, NeedsTheDataFile) {
  // Two pages are made by hand and only Persons gets a data file; the name is matched after
  // trimming and regardless of case, the result is a 1-based page number, and 0 means no page or
  // no data file.
  session_.OpenTables.resize(2);
  session_.OpenTables[0].TableName = "Cars";
  session_.OpenTables[1].TableName = "Persons";
  Write("Persons_Data.txt", "");
  EXPECT_EQ(FindTablePage(session_, " persons "), 2);
  EXPECT_EQ(FindTablePage(session_, "Cars"), 0);  // its data file is gone
  EXPECT_EQ(FindTablePage(session_, "Trucks"), 0);
}

}  // namespace
}  // namespace kelmora
