/*
 * Tests of catalogue lookups. LoadDefinition fetches a table's definition row and, unless asked
 * only to fetch, parses it into a key-file header. ReadCatalogRows finds a name's live row or
 * lists the macros under a prefix. Each test starts from a session whose TableMaker writes
 * catalogue rows through Define, or raw rows through AppendRow. To reach the missing-file cases,
 * tests remove or rewrite the catalogue's Data and Key files. Every box goes to the scripted
 * dialogs, which tests drain and compare.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "storage/row_codec.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

// Two definition lines joined by CR LF: Name, a 10-character unique key, and Age, a 3-digit index,
// which gives the row length of 13 checked below.
const char kPersons[] = "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index";

class CatalogTest : public testing::SessionTest {
 protected:
  // Start readies the session's tables before each test.
  void SetUp() override {
    maker_.Start();
    // Drops the boxes left over from setup, so each test's dialogs_.calls() checks see only its
    // own boxes.
    dialogs_.TakeCalls();
  }
  // The name is a file name inside the session folder.
  void Remove(const std::string& name) { std::filesystem::remove(folder() + name); }
  // Appends a raw row of the catalogue's layout (name 30, definition 2000).
  void AppendRow(const std::string& row) {
    // Rewrites the whole data file with the row at its end. Callers pad rows to 30 + 2000 bytes so
    // the new row takes the next row position.
    Write("TableDefinition_Data.txt", Read("TableDefinition_Data.txt") + row);
  }

  testing::TableMaker maker_{session_};
};

TEST_F(CatalogTest, FoundDefinitionIsTrimmedAndFillsTheDefinitionHeader) {
  // The definition is stored with two spaces on each side, while the lookup name differs in case
  // and has a trailing space. The row is still found and the text comes back trimmed.
  maker_.Define("Persons", std::string("  ") + kPersons + "  ");

  LoadResult r = LoadDefinition(session_, "persons ", false);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.notFound, 0);
  EXPECT_FALSE(r.catalogMissing);
  EXPECT_EQ(r.definition, kPersons);
  // The capacity equals the width of the Definition column.
  EXPECT_EQ(r.capacity, 2000);

  ASSERT_TRUE(r.header);
  const FileHeader& h = *r.header;
  EXPECT_EQ(h.FormatMark, 65);
  // A fixed part of 271 bytes plus one 32-byte entry per column: 271 + 2 * 32 = 335.
  EXPECT_EQ(h.HeaderLength, 271 + 2 * 32);
  EXPECT_EQ(h.ColumnCount, 2);
  // 10 bytes of Name plus 3 of Age.
  EXPECT_EQ(h.RowLength, 13);
  EXPECT_EQ(h.KeyUnique, 1);
  ASSERT_EQ(h.Columns.size(), 2u);
  EXPECT_EQ(h.Columns[0], (ColumnRecord{PadRight("Name", 20), kTypeString, 0, 10, kRoleKey}));
  EXPECT_EQ(h.Columns[1], (ColumnRecord{PadRight("Age", 20), kTypeNum, 0, 3, 1}));
  // A definition that loads and parses shows no box.
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(CatalogTest, MissingRowsAndFiles) {
  const std::string notFound =
      "TableDefinition not found. Delete/rename the table or restore the TableDefinition by "
      "clicking right the page!";
  const std::string keyMissing =
      "The file 'Key' of table TableDefinition not found. Restore it by clicking right the page "
      "of table TableDefinition!";
  const std::string dataMissing =
      "The file 'Data' of table TableDefinition not found. Restore it by clicking right the page!";
  const std::string bothMissing =
      "The files 'Data' and 'Key' of table TableDefinition not found. Restore them by clicking "
      "right the page!";
  maker_.Define("Persons", kPersons);

  // An unknown name sets notFound 1 and leaves catalogMissing false; the message tells how to
  // restore the row.
  LoadResult r = LoadDefinition(session_, "Cars", false);
  EXPECT_EQ(r.message, notFound);
  EXPECT_EQ(r.notFound, 1);
  EXPECT_FALSE(r.catalogMissing);
  EXPECT_EQ(r.definition, "");

  // The row of Persons exists, but without the key file nothing is read.
  const std::string key = Read("TableDefinition_Key.txt");
  // The key file is removed while the row of Persons still exists in the data file; notFound stays
  // 0 because the row is never searched.
  Remove("TableDefinition_Key.txt");
  r = LoadDefinition(session_, "Persons", false);
  EXPECT_EQ(r.message, keyMissing);
  EXPECT_EQ(r.notFound, 0);
  EXPECT_TRUE(r.catalogMissing);
  EXPECT_EQ(r.definition, "");

  Remove("TableDefinition_Data.txt");
  // Once both files are gone, both are named in the message, even when only fetching.
  r = LoadDefinition(session_, "Persons", true);
  EXPECT_EQ(r.message, bothMissing);
  EXPECT_EQ(r.notFound, 0);
  EXPECT_TRUE(r.catalogMissing);

  // With the key file written back, only the data file is reported missing.
  Write("TableDefinition_Key.txt", key);
  r = LoadDefinition(session_, "Persons", false);
  EXPECT_EQ(r.message, dataMissing);
  EXPECT_TRUE(r.catalogMissing);
  // None of the missing cases shows a box; each is reported through r.message alone.
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(CatalogTest, DeletedRowsAreNeverFound) {
  // A deleted row of Persons, then its live row with another definition.
  std::string dead = PadRight("Persons", 30) + PadRight("Name As String*99 UseAs Key", 2000);
  // The first two bytes set to the deletion mark turn this earlier Persons row into a deleted one.
  // The live row added next must be the one returned, so the search goes past a deleted match.
  dead[0] = dead[1] = '\xFF';
  AppendRow(dead);
  maker_.Define("Persons", kPersons);
  const CatalogRows found = ReadCatalogRows(session_, "Persons", "");
  ASSERT_EQ(found.status, 0);
  EXPECT_EQ(found.definition, kPersons);

  // A row whose name begins with the mark itself matches by name, and is still deleted.
  AppendRow(PadRight("\xFF\xFFx", 30) + PadRight(kPersons, 2000));
  // Status 1 means not found: the name matches, but the row counts as deleted.
  EXPECT_EQ(ReadCatalogRows(session_, "\xFF\xFFx", "").status, 1);
  EXPECT_EQ(LoadDefinition(session_, "\xFF\xFFx", true).notFound, 1);
}

TEST_F(CatalogTest, EncipheredCatalogueIsReadFromTheFieldPositions) {
  // The catalogue's crypto key goes into its key-file header; the rows are enciphered
  // from row position 1, so the Definition field starts at position 31 of the cipher.
  FileHeader h;
  {
    // The handle lives only in this block, so the key file is closed before the rows are read.
    auto key = fs_->Open(folder() + "TableDefinition_Key.txt", platform::OpenMode::kReadWrite);
    h = ReadHeader(*key);
    h.CryptoKeyBytes = EncodeThreeByte(345678);
    WriteHeader(*key, h);
  }
  const int32_t cryptoKey = 345678;
  // The row is enciphered as if it began at row position 1. The reader must decipher the
  // Definition field from its own position, 31, after the 30-byte name.
  AppendRow(TransformBytes(PadRight("Persons", 30) + PadRight(kPersons, 2000), cryptoKey, 1));
  // An upper-case name still finds the row.
  const CatalogRows found = ReadCatalogRows(session_, "PERSONS", "");
  ASSERT_EQ(found.status, 0);
  EXPECT_EQ(found.definition, kPersons);
}

TEST_F(CatalogTest, DefinitionThatDoesNotParse) {
  maker_.Define("Bad", "Name As String*10 UseAs Key Unique\r\nAge As Nmu*3");
  LoadResult r = LoadDefinition(session_, "Bad", true);
  EXPECT_EQ(r.message, "");  // fetching only: no parse, no box
  EXPECT_EQ(r.definition, "Name As String*10 UseAs Key Unique\r\nAge As Nmu*3");
  EXPECT_TRUE(dialogs_.calls().empty());

  r = LoadDefinition(session_, "Bad", false);
  EXPECT_EQ(r.message, "Wrong TableDefinition. Correct or restore it by clicking right the page!");
  EXPECT_EQ(r.notFound, 0);
  EXPECT_FALSE(r.header);
  // The parser's own box, titled with the table and the line.
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, ScriptedDialogs::Kind::Message);
  // The box gives the offending word, a CR, then the parser's reason; its title gives the table
  // and the line.
  EXPECT_EQ(calls[0].text, "Nmu\rKeyword not found.");
  EXPECT_EQ(calls[0].title, "Bad. Riga N. 2");
}

TEST_F(CatalogTest, MacroListings) {
  // Macro rows are named after their table, then a prefix, then the macro name.
  maker_.Define("Persons!MXtotals", "Sub Main\r\nEnd Sub");
  maker_.Define("Persons!MWletter", "Sub Main\r\nEnd Sub");
  maker_.Define("PersonsOld!MXsum", "Sub Main\r\nEnd Sub");
  struct Case {
    std::string table, prefix;
    int result;
    MacroListMode listMode;
    std::vector<std::string> list;
    std::string status;
  };
  const std::string excel = "Select the Excel macro. It will be executed automatically.";
  const std::string word = "Select the Word macro. It will be executed automatically.";
  // Table and prefix match regardless of case. Persons does not list PersonsOld!MXsum, so the
  // whole table name must match before the prefix. Result 2 means a list, headed by <Exit> and <No
  // Macro>, with a status prompt; result 1 means none and no prompt.
  for (const Case& c : {
           Case{"Persons",
                "!MX",
                2,
                MacroListMode::kExcelMacros,
                {"<Exit>", "<No Macro>", "Persons!MXtotals"},
                excel},
           Case{"persons",
                "!mw",
                2,
                MacroListMode::kWordMacros,
                {"<Exit>", "<No Macro>", "Persons!MWletter"},
                word},
           Case{"PersonsOld",
                "!MX",
                2,
                MacroListMode::kExcelMacros,
                {"<Exit>", "<No Macro>", "PersonsOld!MXsum"},
                excel},
           Case{"PersonsOld", "!MW", 1, MacroListMode::kNone, {}, ""},
           Case{"Cars", "!MX", 1, MacroListMode::kNone, {}, ""},
       }) {
    // Resets the status so each case sees only the text it sets.
    dialogs_.Status("");
    const CatalogRows rows = ReadCatalogRows(session_, c.table, c.prefix);
    EXPECT_EQ(rows.status, c.result) << c.table << c.prefix;
    EXPECT_EQ(rows.macros, c.list) << c.table << c.prefix;
    EXPECT_EQ(rows.listMode, c.listMode) << c.table << c.prefix;
    EXPECT_EQ(dialogs_.status(), c.status) << c.table << c.prefix;
  }
  // A macro row is no table row.
  EXPECT_EQ(ReadCatalogRows(session_, "Persons", "").status, 1);
}

}  // namespace
}  // namespace kelmora
