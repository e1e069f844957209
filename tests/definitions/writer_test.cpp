// The definition text written back from a layout, the table-name check and the column
// statement built through input boxes.
#include "definitions/writer.h"

#include <gtest/gtest.h>

#include "common/scripted_dialogs.h"
#include "definitions/parser.h"

namespace kelmora {
namespace {

// Every test parses with the same settings and table name "T", so a written text and its source
// are read alike.
ParseResult Parse(const std::string& definition) {
  return ParseDefinition({true, "", 1 << 30}, "T", definition);
}

TEST(DefinitionText, LinesHaveTheirFixedWidths) {
  const ParseResult p = Parse("Code As String*5 UseAs Key Unique\r\nBorn As Date\r\n");
  ASSERT_FALSE(p.Error());
  // The name is padded to 21 columns and the type part, with blanks around "*", to 14; a role
  // follows after one more blank, and the Date line, having no role, ends at the padded type part.
  EXPECT_EQ(DefinitionText(p.Columns, p.KeyUnique),
            "Code                 As String * 5     UseAS Key Unique\r\n"
            "Born                 As Date          \r\n");

  const ParseResult r = Parse(
      "Id As Num*4 UseAs Key NotUnique\r\nTown As String*12 UseAs Index\r\n"
      "Total=a*b As Num*9\r\nSkipLine");
  ASSERT_FALSE(r.Error());
  // A formula stays in the name column, and SkipLine, having no type, is padded across the whole
  // 38-column width of name, "As " and type part.
  EXPECT_EQ(DefinitionText(r.Columns, r.KeyUnique),
            "Id                   As Num * 4        UseAS Key NotUnique\r\n"
            "Town                 As String * 12    UseAS Index\r\n"
            "Total=a*b            As Num * 9       \r\n"
            "SkipLine                              \r\n");
}

TEST(DefinitionText, AWideTypePartIsWrittenWholeWithOneBlank) {
  const ParseResult p = Parse(
      "Code As Num*1234567890 UseAs Key Unique\r\nName As String*123456\r\n"
      "Body As Text*123456789");
  ASSERT_FALSE(p.Error());
  // A type part over 14 characters, such as "Num * 1234567890" with 16, is written whole with one
  // blank after it, then the role after its usual blank.
  EXPECT_EQ(DefinitionText(p.Columns, p.KeyUnique),
            "Code                 As Num * 1234567890  UseAS Key Unique\r\n"
            "Name                 As String * 123456 \r\n"
            "Body                 As Text * 123456789 \r\n");
}

// Every layout parses back to itself: columns, key uniqueness, SkipLine, row length.
TEST(DefinitionText, ParsesBackToTheSameLayout) {
  // Lengths at the edges of what a line can state, keys that are not the first column and a
  // formula column, each written and parsed again.
  const char* const definitions[] = {
      "Code As String*5 UseAs Key Unique\r\nBorn As Date\r\nAge As Num*3 UseAs Index\r\nCv As "
      "Text*1000",
      "Code As String*5 UseAs Key NotUnique\r\nPrice As Num*12345678 UseAs Index\r\nSkipLine",
      "When As Date UseAs Key Unique\r\nBig As String*2000000000\r\nNote As Text*99999999",
      "A As Num*9 UseAs Index\r\nB As String*30 UseAs Key Unique\r\nC As String*4 UseAs Index\r\n"
      "Tax=(c-d)/e*0.1 As Num*10",
  };
  for (const char* d : definitions) {
    const ParseResult first = Parse(d);
    ASSERT_FALSE(first.Error()) << d;
    const std::string written = DefinitionText(first.Columns, first.KeyUnique);
    const ParseResult again = Parse(written);
    EXPECT_FALSE(again.Error()) << written;
    EXPECT_EQ(again.Columns, first.Columns) << written;
    EXPECT_EQ(again.KeyUnique, first.KeyUnique) << written;
    EXPECT_EQ(again.SkipLineFlag, first.SkipLineFlag) << written;
    EXPECT_EQ(again.RowLength, first.RowLength) << written;
  }
}

// Each box raised through context_ carries the title "Kelmora", as the name check cases verify.
class PromptTest : public ::testing::Test {
 protected:
  ScriptedDialogs dialogs_{ScriptedDialogs::WhenEmpty::Fail};
  PromptContext context_{dialogs_, true, "Kelmora"};
};

TEST_F(PromptTest, CtrNomeFDCases) {
  struct Case {
    std::string name;
    int result;
    bool macro;
    std::string message;  // "" when no box
  };
  // result is 0 for a name taken and 1 for one refused, with one box naming the cause; a "!MX" or
  // "!mw" suffix, in either letter case, marks a macro name, any other "!" part is refused at the
  // "!", and 30 characters is the longest name.
  const std::vector<Case> cases = {
      {"Persons", 0, false, ""},
      {"Persons!MXtotals", 0, true, ""},
      {"Persons!mwLetter2", 0, true, ""},
      {std::string(30, 'a'), 0, false, ""},
      {std::string(31, 'a'), 1, false, "Table name too long (max 30 charecters)!"},
      {"Persons!Xtotals", 1, false, "Character: ! wrong!"},
      {"Per sons", 1, false, "Character:   wrong!"},
      {"Persons!MX-1", 1, false, "Character: - wrong!"},
      {"Old.Data", 1, false, "Character: . wrong!"},
      // Control characters: a name is a file name and one line of a listing.
      {"Per\tsons", 1, false, "Character: \t wrong!"},
      {"Per\nsons", 1, false, "Character: \n wrong!"},
      {"Per\rsons", 1, false, "Character: \r wrong!"},
      {"Per\x01sons", 1, false, "Character: \x01 wrong!"},
      {"Per\x7fsons", 1, false, "Character: \x7f wrong!"},
      {"Persons!MX\ttotals", 1, false, "Character: \t wrong!"},
  };
  for (const Case& c : cases) {
    const NameCheck r = CheckTableOrMacroName(context_, c.name);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.macro, c.macro) << c.name;
    // TakeCalls empties the record, so each case sees only its own boxes.
    const auto calls = dialogs_.TakeCalls();
    if (c.message.empty()) {
      EXPECT_TRUE(calls.empty()) << c.name;
    } else {
      ASSERT_EQ(calls.size(), 1u) << c.name;
      EXPECT_EQ(calls[0].text, c.message);
      EXPECT_EQ(calls[0].title, "Kelmora");
    }
  }
}

// Menus copied character for character, since each prompt text is compared whole.
const char kTypeMenu[] =
    "Select the data type:\n1 - String : alphamuneric data;\n2 - Num    : numerical data;\n"
    "3 - Date   : calendar dates;\n4 - Text   : texts.\n\n(Fill in with 1,2,3 or 4).";
const char kRoleMenu[] =
    "Select the column type:\n1 - Normal;\n2 - Unique key:\n"
    "        data are read in growing order and two identical\n        values can't exist;\n"
    "3 - Not unique key:\n        data are read in growing order and two identical\n"
    "        values can exist;\n4 - Index:\n        as the 'Not unique key';\n\n"
    "(One and only one key must exist and can exist up to 10 indexes.)\n\n(Fill in with 1,2,3 or "
    "4).";

TEST_F(PromptTest, CreaLDefBuildsAStatementAfterRefusedAnswers) {
  // The answers go, in order, to the name (two refused, then " Code " trimmed), the type (two
  // refused, then 1 for String), the length (five refused, then " 8 " taken as 8) and the role (7
  // refused, then 2 for a unique key).
  for (const std::string& a :
       std::vector<std::string>{" Bad-Name ", std::string(21, 'x'), " Code ", "12", "5", "1", "3,5",
                                "0", "abc", "1.5", "+5", " 8 ", "7", "2"})
    dialogs_.Queue(a);
  // The field's text gets a CR LF before the new line.
  auto text = AskColumnDefinition(context_, "Old As Num*3");
  ASSERT_TRUE(text.has_value());
  const std::string line = "Code                 As String*8 UseAs Key Unique";
  EXPECT_EQ(*text, "Old As Num*3\r\n" + line);
  EXPECT_FALSE(Parse(*text + "\r\n").Error());

  const std::string typed = "Code                 As String";
  // Each prompt's text tells why the answer before was refused; the name shows padded to 20 in the
  // type menu and to 21 with its type in the length prompt.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Fill in with the table column name.\nMax 20 characters.", " Bad-Name "},
      {"Wrong character.", std::string(21, 'x')},
      {"Name > 20 characters.", " Code "},
      {kTypeMenu + std::string("\n\nCode                "), "12"},
      {"Wrong option.\n\n" + std::string(kTypeMenu) + "\n\nCode                ", "5"},
      {"Wrong option.\n\n" + std::string(kTypeMenu) + "\n\nCode                ", "1"},
      {"Fill in with the max length expected in characters:\n\n" + typed, "3,5"},
  };
  for (const char* wrong : {"0", "abc", "1.5", "+5", " 8 "})
    expected.push_back({"Wrong number.\n\n" + typed, wrong});
  expected.push_back({kRoleMenu, "7"});
  expected.push_back({"Wrong option.\n\n" + std::string(kRoleMenu), "2"});
  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].kind, ScriptedDialogs::Kind::Input) << i;
    EXPECT_EQ(calls[i].text, expected[i].first) << i;
    EXPECT_EQ(calls[i].title, "Table column definition interactive creation") << i;
    EXPECT_EQ(calls[i].answer, expected[i].second) << i;
  }
}

TEST_F(PromptTest, CreaLDefTypesAndRoles) {
  struct Case {
    std::vector<std::string> answers;
    std::string definition, result;
  };
  // Date asks no length and Text no role; Num and Text are padded to 6 before "*", a line with the
  // Normal role ends with a blank, a blank-only definition gets no line end before the new line,
  // and one already ending in CR LF gets none added.
  const std::vector<Case> cases = {
      {{"Born", "3", "4"}, "", "Born                 As Date                UseAS Index"},
      {{"Age", "2", "3", "1"}, "", "Age                  As Num   *3 "},
      {{"Cv", "4", "1000"}, "", "Cv                   As Text  *1000 "},
      {{"Id", "2", "6", "3"}, "   ", "Id                   As Num   *6 UseAs Key NotUnique"},
      {{"Town", "1", "20", "4"},
       "A As Date UseAs Key Unique\r\n",
       "A As Date UseAs Key Unique\r\nTown                 As String*20 UseAS Index"},
  };
  for (const Case& c : cases) {
    for (const auto& a : c.answers) dialogs_.Queue(a);
    EXPECT_EQ(AskColumnDefinition(context_, c.definition), c.result);
    dialogs_.TakeCalls();
  }
}

TEST_F(PromptTest, CreaLDefMakesASecondKeyAnIndex) {
  // Role 3 asked for while the definition already holds a key, found with any letter case and
  // spacing of "UseAs Key", is written as an Index, and a last message box says so with the line.
  for (const char* a : {"Town", "1", "20", "3"}) dialogs_.Queue(a);
  auto text = AskColumnDefinition(
      context_, "Code As String*5 useas   key Unique\r\nX As Date UseAs KEY Unique");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Code As String*5 useas   key Unique\r\nX As Date UseAs KEY Unique\r\n"
            "Town                 As String*20 UseAS Index");
  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.back().kind, ScriptedDialogs::Kind::Message);
  EXPECT_EQ(calls.back().text,
            "The 'Key' column already exist (must be unique).\nIt is defined as 'Index'.\n\n"
            "Town                 As String*20 UseAS Index");
}

TEST_F(PromptTest, CreaLDefAbandonsOnEmptyOrCancel) {
  // Cancel or an empty answer at the name, type or length question gives no text, as does a
  // blank-only name; a wrong type answer is asked again before the cancel.
  const std::vector<std::vector<std::string>> cases = {
      {"cancel"},
      {"   "},
      {"Code", "cancel"},
      {"Code", ""},
      {"Code", "1", "cancel"},
      {"Code", "1", ""},
      {"Code", "1", "5", "cancel"},
      {"Code", "1", "5", ""},
      {"Code", "9", "cancel"},
  };
  for (const auto& answers : cases) {
    for (const auto& a : answers) dialogs_.Queue(a);
    EXPECT_FALSE(AskColumnDefinition(context_, "A As Date UseAs Key Unique").has_value())
        << answers.size();
    // No answer is left over, so the prompting stops at the first cancel or empty answer and asks
    // nothing after it.
    EXPECT_EQ(dialogs_.pendingAnswers(), 0u);
    dialogs_.TakeCalls();
  }
}

}  // namespace
}  // namespace kelmora
