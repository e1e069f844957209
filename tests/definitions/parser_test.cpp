#include "definitions/parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelmora {

void PrintTo(const ColumnRecord& c, std::ostream* os) {
  *os << "{\"" << c.Name << "\" type " << int(c.Type) << " mark " << int(c.TextMark)
      << " length " << c.Length << " role " << int(c.Role) << "}";
}

namespace {

using Shown = std::pair<std::string, std::string>;  // text, title

ColumnRecord Col(const std::string& name, uint8_t type, uint8_t mark, int32_t length,
                 uint8_t role) {
  ColumnRecord c;
  c.Name = name + std::string(20 - name.size(), ' ');
  c.Type = type;
  c.TextMark = mark;
  c.Length = length;
  c.Role = role;
  return c;
}

class ParserTest : public ::testing::Test {
 protected:
  ParseResult Parse(const std::string& definition, bool english = true) {
    ParseContext context{english, currentDefinition, capacity};
    ParseResult r = ParseDefinition(context, "T", definition);
    last_ = r.Messages;
    return r;
  }
  // The messages of the last parse, as their boxes would show them.
  std::vector<Shown> Messages() const {
    std::vector<Shown> out;
    for (const auto& m : last_) out.emplace_back(m.text, m.title);
    return out;
  }

  std::vector<ParseMessage> last_;
  std::string currentDefinition;
  int64_t capacity = 2000;
};

const std::string kKeyLine = "K As String*5 UseAs Key Unique\r\n";

TEST_F(ParserTest, ValidDefinitionBuildsColumnsInStatementOrder) {
  ParseResult r = Parse(
      "FirstName    As String*20  UseAs Key Unique\r\n"
      "BirthDay     As Date\r\n"
      "Age          As Num*3      UseAs Index\r\n"
      "Curriculum   As Text*1000\r\n"
      "Town As string * 12 useas INDEX\r\n");
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(r.Error());
  EXPECT_EQ(r.Columns, (std::vector<ColumnRecord>{
                           Col("FirstName", kTypeString, 0, 20, kRoleKey),
                           Col("BirthDay", kTypeDate, 0, 8, kRolePlain),
                           Col("Age", kTypeNum, 0, 3, 1),
                           Col("Curriculum", kTypeString, kTextMark, 1000, kRolePlain),
                           Col("Town", kTypeString, 0, 12, 2),
                       }));
  EXPECT_EQ(r.KeyUnique, 1);
  EXPECT_EQ(r.SkipLineFlag, 0);
  EXPECT_EQ(r.RowLength, 20 + 8 + 3 + 1000 + 12);
}

TEST_F(ParserTest, CatalogueDefinition) {
  ParseResult r = Parse(
      "Name          As String * 30    UseAs Key Unique\r\n"
      "Definition    As String * 2000");
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(r.Error());
  EXPECT_EQ(r.Columns, (std::vector<ColumnRecord>{
                           Col("Name", kTypeString, 0, 30, kRoleKey),
                           Col("Definition", kTypeString, 0, 2000, kRolePlain),
                       }));
  EXPECT_EQ(r.KeyUnique, 1);
  EXPECT_EQ(r.RowLength, 2030);
}

TEST_F(ParserTest, NotUniqueKeyFormulaNameAndTrailingComments) {
  ParseResult r = Parse(
      "Code As Num*4 UseAs Key NotUnique ' the key\r\n"
      "Born As Date 'birth day\r\n"
      "x As String*5 'a note\r\n"
      "Seen As Date UseAs Index 'it's indexed\r\n"
      "Total=a+b As Num*9\r\n"
      "Tax=(c-d)/e*0.1 As Num*9\r\n"
      "=b*2 As Num*9\r\n"  // nothing before the "=" to refuse
      "Citt\xE0 As String*3\r\n");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(r.Columns, (std::vector<ColumnRecord>{
                           Col("Code", kTypeNum, 0, 4, kRoleKey),
                           Col("Born", kTypeDate, 0, 8, kRolePlain),
                           Col("x", kTypeString, 0, 5, kRolePlain),
                           Col("Seen", kTypeDate, 0, 8, 1),
                           Col("Total=a+b", kTypeNum, 0, 9, kRolePlain),
                           Col("Tax=(c-d)/e*0.1", kTypeNum, 0, 9, kRolePlain),
                           Col("=b*2", kTypeNum, 0, 9, kRolePlain),
                           Col("Citt\xE0", kTypeString, 0, 3, kRolePlain),
                       }));
  EXPECT_EQ(r.KeyUnique, 0);
}

TEST_F(ParserTest, SkipLineLastStatementFollowedByBlankAndCommentLines) {
  ParseResult r = Parse(kKeyLine + "skipline\r\n\r\n  ' the end\r\n");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(r.SkipLineFlag, 1);
  ASSERT_EQ(r.Columns.size(), 2u);
  EXPECT_EQ(r.Columns[1], Col("skipline", kTypeString, 0, 2, kRolePlain));
  EXPECT_EQ(r.RowLength, 7);
}

struct StatementCase {
  const char* statement;  // the second line, after kKeyLine
  const char* shown;      // the text of the single message, titled "T. Riga N. 2"
};

class StatementErrorTest : public ParserTest,
                           public ::testing::WithParamInterface<StatementCase> {};

TEST_P(StatementErrorTest, RejectsTheStatementWithOneMessage) {
  ParseResult r = Parse(kKeyLine + GetParam().statement);
  EXPECT_EQ(Messages(), (std::vector<Shown>{{GetParam().shown, "T. Riga N. 2"}}));
  EXPECT_TRUE(r.Error());
  ASSERT_EQ(r.Columns.size(), 1u);  // the key line only
  EXPECT_EQ(r.RowLength, 5);
}

const char kWrongNumbers[] = "Wrong definition of column characters numbers.";

INSTANTIATE_TEST_SUITE_P(
    Statements, StatementErrorTest,
    ::testing::Values(
        // Lengths.
        StatementCase{"Name As String*", kWrongNumbers},
        StatementCase{"Name As Num*3x", kWrongNumbers},
        StatementCase{"Name As String 30", kWrongNumbers},
        StatementCase{"Name As String*30UseAs Index", kWrongNumbers},
        StatementCase{"Name As String*0", kWrongNumbers},
        StatementCase{"Name As String*2147483648", kWrongNumbers},
        StatementCase{"Name As Num*99999999999999999999999", kWrongNumbers},
        StatementCase{"Big As String*32760 UseAs Index", kWrongNumbers},
        // Statement ends.
        StatementCase{"Age As Num*3 UseAs Index Unique", "Unique\rBeyond the end of statement."},
        StatementCase{"SkipLine As Date", "As Date\rBeyond the end of statement."},
        StatementCase{"Birth As Date*8", "Unexpected end of the statement."},
        StatementCase{"Birth As Date UseAs", "Unexpected end of the statement."},
        StatementCase{"Birth", "Unexpected end of the statement."},
        // Keywords.
        StatementCase{"Birth As Dates", "Dates\rKeyword not found."},
        StatementCase{"Birth Date", "Date\rWrong keyword position. Use: \rAS"},
        StatementCase{"Birth As as",
                      "as\rWrong keyword position. Use: \rDATE,STRING,NUM,TEXT,"},
        StatementCase{"Birth As Date Index", "Index\rWrong keyword position. Use: \rUSEAS"},
        StatementCase{"Birth As Date UseAs Unique",
                      "Unique\rWrong keyword position. Use: \rKEY,INDEX"},
        // Names.
        StatementCase{"First-Name As Date", "First-Name\rWrong column name."},
        StatementCase{"Net.Sum=a+b As Num*9", "Net.Sum\rWrong column name."},
        StatementCase{"key As Date", "key\rWrong column name."},
        StatementCase{"NotUnique As Date", "NotUnique\rWrong column name."},
        StatementCase{"k As Date", "k\rColumn name already defined."},
        StatementCase{"ABCDEFGHIJKLMNOPQRSTU As Date",
                      "ABCDEFGHIJKLMNOPQRSTU\rColumn name too long."}));

TEST_F(ParserTest, UnexpectedEndAfterKeyWithoutUniqueness) {
  Parse("Code As String*5 UseAs Key");
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages()[0], Shown("Unexpected end of the statement.", "T. Riga N. 1"));
}

TEST_F(ParserTest, SecondKeyIsRefused) {
  ParseResult r = Parse(kKeyLine + "Code As String*5 UseAs Key Unique");
  EXPECT_EQ(Messages(), (std::vector<Shown>{{"'Key' column already exists.", "T. Riga N. 2"}}));
  EXPECT_EQ(r.Columns.size(), 1u);
}

TEST_F(ParserTest, TextColumnAsIndexIsStoredButReported) {
  ParseResult r = Parse(kKeyLine + "Notes As Text*10 UseAs Index");
  EXPECT_EQ(Messages(),
            (std::vector<Shown>{
                {"A 'Text' column can not be used as 'Key' or 'Index'.", "T. Riga N. 2"}}));
  EXPECT_TRUE(r.Error());
  ASSERT_EQ(r.Columns.size(), 2u);
  EXPECT_EQ(r.Columns[1], Col("Notes", kTypeString, kTextMark, 10, 1));
}

TEST_F(ParserTest, SkipLineMustBeLastAndWithoutTextColumns) {
  ParseResult r = Parse(kKeyLine + "SkipLine\r\nA As Date");
  EXPECT_EQ(Messages(), (std::vector<Shown>{{"SkipLine\rMust be the last statement.", "T. Riga N. 2"}}));
  EXPECT_EQ(r.SkipLineFlag, 0);
  EXPECT_EQ(r.Columns.size(), 2u);

  r = Parse(kKeyLine + "Memo As Text*50\r\nSkipLine");
  EXPECT_EQ(Messages(),
            (std::vector<Shown>{{"SkipLine\rIncompatible with 'Text' fields.", "T. Riga N. 3"}}));
  EXPECT_EQ(r.SkipLineFlag, 0);
  EXPECT_EQ(r.Columns.size(), 2u);
}

TEST_F(ParserTest, KeyStringLimitAndLargestLengths) {
  ParseResult r = Parse(
      "K As String*32759 UseAs Key Unique\r\n"
      "I As String*00032759 UseAs Index\r\n"
      "Plain As String*40000\r\n"
      "N As Num*40000 UseAs Index");
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(r.Columns.size(), 4u);
  EXPECT_EQ(r.Columns[0].Length, 32759);
  EXPECT_EQ(r.Columns[1].Length, 32759);
  EXPECT_EQ(r.Columns[2].Length, 40000);
  EXPECT_EQ(r.Columns[3].Length, 40000);

  r = Parse(kKeyLine + "Huge As String*2147483647");
  EXPECT_EQ(Messages(), (std::vector<Shown>{
                          {"Row length > 2,147,483,647 characters. (2147483652)", "T"}}));
  EXPECT_EQ(r.RowLength, 2147483652LL);
  EXPECT_TRUE(r.Error());
}

TEST_F(ParserTest, AllCommentDefinitionOnlyLacksTheKey) {
  ParseResult r = Parse("' first\r\n\r\n   ' second\r\n");
  EXPECT_EQ(Messages(), (std::vector<Shown>{{"At least one column must be 'Key'.", "T"}}));
  EXPECT_TRUE(r.Error());
  EXPECT_TRUE(r.Columns.empty());
  EXPECT_EQ(r.RowLength, 0);
}

TEST_F(ParserTest, ElevenIndexesAreReportedAfterAllStatements) {
  std::string definition = kKeyLine;
  for (int i = 1; i <= 11; ++i)
    definition += "I" + std::to_string(i) + " As Num*2 UseAs Index\r\n";
  ParseResult r = Parse(definition);
  EXPECT_EQ(Messages(), (std::vector<Shown>{{"The indexes are >10.", "T"}}));
  ASSERT_EQ(r.Columns.size(), 12u);
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(r.Columns[i].Role, i);
}

TEST_F(ParserTest, SeveralMessagesInOrderWithLineNumbersCountingEveryLine) {
  ParseResult r = Parse(
      "' header\r\n"
      "A As Date UseAs Index\r\n"
      "\r\n"
      "B As Numb*3\r\n"
      "   ' note\r\n"
      "a As Date\r\n"
      "C As String*5\r\n"
      "D As Text*4 UseAs Key Unique\r\n");
  EXPECT_EQ(Messages(), (std::vector<Shown>{
                          {"Numb\rKeyword not found.", "T. Riga N. 4"},
                          {"a\rColumn name already defined.", "T. Riga N. 6"},
                          {"A 'Text' column can not be used as 'Key' or 'Index'.", "T. Riga N. 8"},
                      }));
  EXPECT_TRUE(r.Error());
  ASSERT_EQ(r.Columns.size(), 3u);
  EXPECT_EQ(r.Columns[0].Name, "A                   ");
  EXPECT_EQ(r.Columns[1].Name, "C                   ");
  EXPECT_EQ(r.Columns[2].Name, "D                   ");

  Parse("A As Date\r\nB As Numb*3\r\nC As Date UseAs Index Unique\r\n");
  EXPECT_EQ(Messages(), (std::vector<Shown>{
                          {"Numb\rKeyword not found.", "T. Riga N. 2"},
                          {"Unique\rBeyond the end of statement.", "T. Riga N. 3"},
                          {"At least one column must be 'Key'.", "T"},
                      }));
}

TEST_F(ParserTest, DefinitionLongerThanTheCatalogueCapacity) {
  currentDefinition = std::string(2000, 'x');
  Parse(kKeyLine);
  EXPECT_TRUE(Messages().empty());

  currentDefinition = std::string(2001, 'x');
  ParseResult r = Parse(kKeyLine);
  EXPECT_EQ(Messages(),
            (std::vector<Shown>{
                {"TableDefinition too long (2001 bytes). Shorten or reorganize TableDefinition "
                 "table.",
                 "T"}}));
  EXPECT_TRUE(r.Error());
}

TEST_F(ParserTest, ItalianTexts) {
  Parse("First-Name As Date\r\nA As Date\r\na As Date", /*english=*/false);
  EXPECT_EQ(Messages(), (std::vector<Shown>{
                          {"First-Name\rNome colonna errato.", "T. Riga N. 1"},
                          {"a\rNome colonna gi\xE0 definito.", "T. Riga N. 3"},
                          {"Almeno una colonna deve essere 'Key'.", "T"},
                      }));
}

TEST(ParserScannerTest, NameCharactersAndKeywords) {
  for (char c : std::string(" .,!@&$#^/\\:*?<>|+-()\""))
    EXPECT_FALSE(IsNameChar(c)) << c;
  for (char c : std::string("aZ09_='%;[]{}~\xE9"))
    EXPECT_TRUE(IsNameChar(c)) << c;

  EXPECT_EQ(FindKeyword("skipline"), 1);
  EXPECT_EQ(FindKeyword("Num"), 6);
  EXPECT_EQ(FindKeyword("TEXT"), 6);
  EXPECT_EQ(FindKeyword("notunique"), 11);
  EXPECT_EQ(FindKeyword("@START"), 0);
  EXPECT_EQ(FindKeyword(""), 0);
  EXPECT_EQ(FindKeyword("Strin"), 0);
  EXPECT_EQ(FindKeyword("STRING,NUM"), 0);
}

TEST(ParserScannerTest, WordsNamesAndAllowedLists) {
  std::string line = "Tax=(c-d)/e*0.1   As\r String*5 ";
  size_t position = 1;
  ScannedName name = ReadColumnName(line, position);
  EXPECT_EQ(name.name, "Tax=(c-d)/e*0.1");
  EXPECT_FALSE(name.error);
  EXPECT_EQ(position, 16u);
  ScannedWord word = GetWord(line, position);
  EXPECT_EQ(word.text, "As");
  EXPECT_EQ(word.row, 4);
  EXPECT_EQ(position, 21u);  // on the CR
  word = GetWord(line, position);
  EXPECT_EQ(word.text, "");
  EXPECT_EQ(word.row, 0);
  EXPECT_EQ(position, 21u);

  KeywordTable table = BuildKeywordTable();
  EXPECT_EQ(AllowedKeywords(table, 1), "SKIPLINE");
  EXPECT_EQ(AllowedKeywords(table, 4), "DATE,STRING,NUM,TEXT,");
  EXPECT_EQ(AllowedKeywords(table, 8), "KEY,INDEX");
  EXPECT_EQ(AllowedKeywords(table, 10), "UNIQUE,NOTUNIQUE,");
}

}  // namespace
}  // namespace kelmora
