// The checks of a new catalogue row and the row rebuilt from a table's key file.
#include "catalog/definition_rows.h"

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "common/text.h"
#include "startup/discovery.h"
#include "storage/integrity_check.h"
#include "storage/table_cursor.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

// Persons gets both files and a catalogue row. Loose gets files only, with no row, so the checks
// can tell a table that exists on disk from a new one.
class DefinitionRowsTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("Persons", "Code As String*5 UseAs Key Unique\r\nBorn As Date",
                 {{"a1", "2001-02-03"}});
    // Files of a table without a catalogue row.
    maker.Create("Loose",
                 "Id As Num*4 UseAs Key NotUnique\r\nTown As String*12 UseAs Index\r\nSkipLine",
                 {{"7", "Rome"}}, {.define = false});
    dialogs_.TakeCalls();
    // Discovery over the folder must succeed before the checks run; its boxes are dropped next.
    ASSERT_TRUE(DiscoverTables(session_, folder()));
    dialogs_.TakeCalls();
  }
  std::string Definition(const std::string& name) {
    // Fetching only, so the stored text comes back raw and unparsed.
    return LoadDefinition(session_, name, true).definition;
  }
};

TEST_F(DefinitionRowsTest, InsertChecksRefuseWithTheirMessage) {
  struct Case {
    std::string name, definition;
    std::vector<std::string> messages;
  };
  // The cases cover a name or definition blank after trimming, a forbidden character, and names
  // that clash with Persons regardless of case and spaces. A definition for a table with no files
  // is parsed and shows one box per fault. Loose has files, so its text is not parsed, yet 2001
  // bytes exceed the 2000-byte column.
  const std::vector<Case> cases = {
      {"  ", "A As Date UseAs Key Unique", {"'Name' or 'Definition' fieldnames empty!"}},
      {"New", "   ", {"'Name' or 'Definition' fieldnames empty!"}},
      {"New-1", "A As Date UseAs Key Unique", {"Character: - wrong!"}},
      {"PERSONS", "A As Date UseAs Key Unique", {"The table definition or macro already exists!"}},
      {" persons ", "x", {"The table definition or macro already exists!"}},
      // A table still to be created must parse.
      {"New",
       "A As Date\r\nB As Num*",
       {"Wrong definition of column characters numbers.", "At least one column must be 'Key'."}},
      // Stored without parsing, but never cut to the Definition column.
      {"Loose",
       std::string(2001, 'x'),
       {"TableDefinition too long (2001 bytes). Shorten or reorganize TableDefinition table."}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CheckNewDefinitionRow(session_, c.name, c.definition)) << c.name;
    std::vector<std::string> shown;
    for (const auto& call : dialogs_.TakeCalls()) shown.push_back(call.text);
    // The number of boxes must match, and each expected message must appear within the box at the
    // same position.
    EXPECT_EQ(shown.size(), c.messages.size()) << c.name;
    for (size_t i = 0; i < shown.size() && i < c.messages.size(); ++i)
      EXPECT_NE(shown[i].find(c.messages[i]), std::string::npos) << shown[i];
  }
}

TEST_F(DefinitionRowsTest, InsertChecksLetRowsThrough) {
  // A new table that parses; a table whose key file exists with a text that does not
  // parse (opening it will warn); a macro of any text.
  for (const auto& [name, definition] : std::vector<std::pair<std::string, std::string>>{
           {"New", " Code As String*5 UseAs Key Unique "},
           {"loose", "this is no definition"},
           {"Persons!MXtotals", "Sub Main\r\nEnd Sub"},
           {"Persons!mwLetter", std::string(2000, 'x')}}) {
    // The lower-case loose matches Loose's files, so its unparsable text passes. Macro names take
    // any text, up to exactly 2000 bytes.
    EXPECT_TRUE(CheckNewDefinitionRow(session_, name, definition)) << name;
    EXPECT_TRUE(dialogs_.TakeCalls().empty()) << name;
  }
}

TEST_F(DefinitionRowsTest, WriteDefinitionShowsTheTextOrRefusesOneTooLong) {
  // Rebuilds the text from Loose's key file: names padded to 20, spaced types, UseAS, and every
  // line ending in CR LF, SkipLine included. One box shows the text that will be stored.
  const WrittenDefinition w = WriteDefinition(session_, "Loose", folder() + "Loose_Key.txt");
  EXPECT_EQ(w.error, 0);
  const std::string text =
      "Id                   As Num * 4        UseAS Key NotUnique\r\n"
      "Town                 As String * 12    UseAS Index\r\n"
      "SkipLine                              \r\n";
  EXPECT_EQ(w.text, text);
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text,
            "The following definition will be stored in the 'TableDefinition' table:\r\r" + text);

  std::string wide = "K As String*3 UseAs Key Unique";
  // Sixty Num columns push the rebuilt text past 2000 bytes. The text is still returned, and its
  // size appears in the refusal box.
  for (int i = 0; i < 60; ++i) wide += "\r\nC" + std::to_string(i) + " As Num*9";
  testing::TableMaker(session_).Create("Wide", wide, {}, {.define = false});
  const WrittenDefinition tooLong = WriteDefinition(session_, "Wide", folder() + "Wide_Key.txt");
  EXPECT_EQ(tooLong.error, 1);
  calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "TableDefinition too long (" + std::to_string(tooLong.text.size()) +
                               " bytes). Short or reorganize TableDefinition table.");
  EXPECT_GT(tooLong.text.size(), 2000u);
}

TEST_F(DefinitionRowsTest, CatalogRowFromKeyFileReplacesOrInsertsTheRow) {
  // No row and no create flag: nothing written.
  RebuiltRow r = CatalogRowFromKeyFile(session_, "Loose", folder() + "Loose_Key.txt", false);
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(dialogs_.TakeCalls().empty());
  EXPECT_EQ(LoadDefinition(session_, "Loose", true).notFound, 1);

  // With the flag set, the row is inserted; values holds the name and the rebuilt definition.
  r = CatalogRowFromKeyFile(session_, "Loose", folder() + "Loose_Key.txt", true);
  EXPECT_EQ(r.result, 0);
  const std::string loose =
      "Id                   As Num * 4        UseAS Key NotUnique\r\n"
      "Town                 As String * 12    UseAS Index\r\n"
      "SkipLine                              \r\n";
  EXPECT_EQ(Definition("Loose"), loose);
  ASSERT_EQ(r.values.size(), 2u);
  EXPECT_EQ(Trim(r.values[0].ToText()), "Loose");
  EXPECT_EQ(Trim(r.values[1].ToText()), loose);

  // A row that exists is replaced by the text of the key file (here another table's).
  r = CatalogRowFromKeyFile(session_, "Persons", folder() + "Loose_Key.txt", false);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(Definition("Persons"), loose);
  dialogs_.TakeCalls();
  EXPECT_TRUE(CheckTableFiles(session_, "TableDefinition").empty());
}

TEST_F(DefinitionRowsTest, CaricaFDWithoutCatalogueFiles) {
  fs_->RemoveFile(folder() + "TableDefinition_Key.txt");
  // Without the catalogue's key file, the result is 99 and no box is shown.
  EXPECT_EQ(CatalogRowFromKeyFile(session_, "Loose", folder() + "Loose_Key.txt", true).result, 99);
  EXPECT_TRUE(dialogs_.TakeCalls().empty());
}

}  // namespace
}  // namespace kelmora
