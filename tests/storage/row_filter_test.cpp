/*
 * Tests the row filter by checking that every walk with a filter returns exactly the live rows a
 * plain oracle finds, in the same order. SetUp builds a 90-row People table with four rows
 * deleted. Walk reads the live rows in the order of one column, with or without a filter, and Make
 * parses condition texts into a RowFilter. Other tests cover Between and Empty conditions given
 * whole, the index range RangeIn picks for a walk, parsing conditions from command-line text, and
 * the problem and message for each bad condition.
 */
#include "storage/row_filter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/open_table.h"
#include "commands/record_commands.h"
#include "storage/table_iterator.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

// Every column type: a NotUnique String key, Num and Date indexes, a plain String, a Text
// with line breaks and a Num whose name carries a formula.
const char kPeople[] =
    "Name As String*8 UseAs Key NotUnique\r\n"
    "Age As Num*5 UseAs Index\r\n"
    "Born As Date UseAs Index\r\n"
    "City As String*10\r\n"
    "Note As Text*30\r\n"
    "Tot=b*2 As Num*6";

// Where the test finds each field, worked out by hand: start and length.
struct Field {
  // Position of a field in the fixed-width row text, as Cut passes it to substr.
  size_t start, length;
};
// Each start is the previous start plus its length: Name 0+8 gives Age at 8, 8+5 gives Born at 13,
// the date's 8 characters (yyyymmdd) give City at 21, then 21+10 gives Note at 31 and 31+30 gives
// Tot at 61.
const Field kName{0, 8}, kAge{8, 5}, kBorn{13, 8}, kCity{21, 10}, kNote{31, 30}, kTot{61, 6};

std::string Cut(const std::string& row, Field f) { return row.substr(f.start, f.length); }
// Strips only spaces, so a Text's inner CR LF is kept.
std::string TrimBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}
// Capitals of ASCII and of the Windows-1252 small letters this test uses.
std::string Caps(std::string s) {
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A small letter moves down by 32 to its capital, for example 0xE9 becomes 0xC9, which lets
    // "Name starts \xC9" match "\xE9lise".
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
      c = static_cast<char>(u - 32);
  }
  return s;
}

// The oracle: one condition tested on a row the plain way.
enum class Kind { kText, kNumber, kDate };
// One condition for the oracle: where the field lies, how its text compares, the operator and the
// value.
struct Check {
  Field field;
  Kind kind;
  FilterOp op;
  std::string value;
  // Upper bound, read only for kBetween.
  std::string upTo = "";
};

// Tests the condition on the row's trimmed field text. Empty, contains and starts are decided
// first. The other operators map the sign of a three-way comparison to their result.
bool Holds(const Check& c, const std::string& row) {
  const std::string field = TrimBlanks(Cut(row, c.field));
  // kEmpty holds on a blank field of any kind.
  if (c.op == FilterOp::kEmpty) return field.empty();
  if (c.op == FilterOp::kContains || c.op == FilterOp::kStartsWith) {
    std::string shown = field;  // as a field editor shows it: a date as yyyy-mm-dd
    // A stored 19991231 is shown as 1999-12-31, so "contains -12-" finds December dates.
    if (c.kind == Kind::kDate && !shown.empty())
      shown = shown.substr(0, 4) + "-" + shown.substr(4, 2) + "-" + shown.substr(6, 2);
    const size_t at = Caps(shown).find(Caps(c.value));
    // Starts means the value is found at position 0, ignoring case.
    return c.op == FilterOp::kContains ? at != std::string::npos : at == 0;
  }
  int order = 0, orderHigh = 0;
  auto compare = [&](const std::string& value) {
    if (c.kind == Kind::kText) {
      const std::string a = Caps(field), b = Caps(value);
      return a < b ? -1 : a > b ? 1 : 0;
    }
    if (c.kind == Kind::kNumber) {
      std::string v = value;
      std::replace(v.begin(), v.end(), ',', '.');
      // The field is never empty here, because of the check below, so stod gets a number.
      const double a = std::stod(field), b = std::stod(v);
      return a < b ? -1 : a > b ? 1 : 0;
    }
    std::string v = value;  // yyyy-mm-dd against the field's yyyymmdd
    v.erase(std::remove(v.begin(), v.end(), '-'), v.end());
    return field < v ? -1 : field > v ? 1 : 0;
  };
  // A blank number or date fails every comparison. A blank text compares as the empty string and
  // sorts first, so "Name < c" takes rows with no name.
  if (c.kind != Kind::kText && field.empty()) return false;
  order = compare(c.value);
  // The second comparison is made only for Between, against upTo.
  if (c.op == FilterOp::kBetween) orderHigh = compare(c.upTo);
  switch (c.op) {
    case FilterOp::kEquals:
      return order == 0;
    case FilterOp::kLess:
      return order < 0;
    case FilterOp::kLessOrEqual:
      return order <= 0;
    case FilterOp::kGreater:
      return order > 0;
    case FilterOp::kGreaterOrEqual:
      return order >= 0;
    case FilterOp::kBetween:
      // Between includes both ends.
      return order >= 0 && orderHigh <= 0;
    default:
      return false;
  }
}

// Fixture holding the People table open as table 1 of the session.
class RowFilterTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    // The index expressions below step through each array in a fixed pattern. Since 7 and 9 share
    // no factor, (i*7)%9 visits every name, including the empty one, over nine rows.
    const char* names[] = {"anna",  "Anna",     "bruno",    "Carla", "carlo",
                           "dario", "\xE9lise", "\xC9LISE", ""};
    const char* ages[] = {"10", "9", "100", "-5", "2.5", "30", "0", "45", "9.5", "12"};
    const char* born[] = {"", "1999-12-31", "2000-01-01", "1985-06-12", "2010-12-01", "1970-02-28"};
    const char* cities[] = {"Roma", "roma", "Milano", "", "Bari", "ROMA"};
    const char* notes[] = {"line one\r\nline Two", "hello", "", "Two words"};
    std::vector<std::vector<std::string>> rows;
    // Tot holds the row's number i, so no two rows have the same text.
    for (int i = 0; i < 90; ++i)
      rows.push_back({names[(i * 7) % 9], ages[(i * 3) % 10], born[(i * 5) % 6], cities[i % 6],
                      notes[(i * 11) % 4], std::to_string(i)});
    testing::TableMaker::Options o;
    // Four rows are marked deleted, which leaves the 86 live rows the first test asserts.
    o.deleted = {2, 30, 31, 89};
    maker.Create("People", kPeople, rows, o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "People"));
  }

  // Every live row in the order of column, as read --all prints them, and those that
  // filter lets through on the same walk.
  std::vector<std::string> Walk(const std::string& column, const RowFilter& filter = RowFilter()) {
    std::vector<std::string> rows;
    const commands::RecordOutcome o = commands::ReadEvery(
        session_, 1, column, [&](std::string_view r) { rows.emplace_back(r); }, filter);
    EXPECT_EQ(o.status, RowStatus::kEnd);
    // The row count in the outcome must equal the rows the callback received.
    EXPECT_EQ(o.rows, static_cast<int64_t>(rows.size()));
    return rows;
  }

  // Parses each text against the table's layout, then joins the conditions into one filter. The
  // oracle requires every condition to hold.
  RowFilter Make(const std::vector<std::string>& texts) {
    std::vector<Condition> conditions;
    FilterError error;
    for (const std::string& t : texts) {
      conditions.push_back(ParseCondition(session_.Table(1).Layout, t, error));
      EXPECT_FALSE(error) << t;
    }
    RowFilter filter = RowFilter::Make(session_.Table(1).Layout, conditions, error);
    EXPECT_FALSE(error) << error.Text(session_);
    return filter;
  }
};

TEST_F(RowFilterTest, EveryOperatorOnEveryTypeMeetsTheRowsAPlainScanFinds) {
  struct Case {
    std::vector<std::string> where;
    std::vector<Check> checks;
  };
  using F = FilterOp;
  // Oracle values are written in another letter case than the condition texts, so a match shows
  // the comparisons ignore case. "Age > 2,5" and "Born = 1/1/2000" are checked against the values
  // they stand for, 2.5 and 2000-01-01.
  const Case cases[] = {
      {{"Name = anna"}, {{kName, Kind::kText, F::kEquals, "anna"}}},
      {{"Name=ANNA "}, {{kName, Kind::kText, F::kEquals, "anna"}}},
      {{"Name starts car"}, {{kName, Kind::kText, F::kStartsWith, "CAR"}}},
      {{"Name starts \xC9"}, {{kName, Kind::kText, F::kStartsWith, "\xE9"}}},
      {{"Name < c"}, {{kName, Kind::kText, F::kLess, "c"}}},
      {{"Name >= carla"}, {{kName, Kind::kText, F::kGreaterOrEqual, "carla"}}},
      {{"Name > carla"}, {{kName, Kind::kText, F::kGreater, "carla"}}},
      {{"Name <= Bruno"}, {{kName, Kind::kText, F::kLessOrEqual, "bruno"}}},
      {{"Name ="}, {{kName, Kind::kText, F::kEmpty, ""}}},
      {{"Name contains R"}, {{kName, Kind::kText, F::kContains, "r"}}},
      {{"Age = 10"}, {{kAge, Kind::kNumber, F::kEquals, "10"}}},
      {{"Age < 9.5"}, {{kAge, Kind::kNumber, F::kLess, "9.5"}}},
      {{"Age >= 10"}, {{kAge, Kind::kNumber, F::kGreaterOrEqual, "10"}}},
      {{"Age <= -5"}, {{kAge, Kind::kNumber, F::kLessOrEqual, "-5"}}},
      {{"Age > 2,5"}, {{kAge, Kind::kNumber, F::kGreater, "2.5"}}},
      {{"Age starts 1"}, {{kAge, Kind::kNumber, F::kStartsWith, "1"}}},
      {{"Born < 2000-01-01"}, {{kBorn, Kind::kDate, F::kLess, "2000-01-01"}}},
      {{"Born >= 1999-12-31"}, {{kBorn, Kind::kDate, F::kGreaterOrEqual, "1999-12-31"}}},
      {{"Born = 1/1/2000"}, {{kBorn, Kind::kDate, F::kEquals, "2000-01-01"}}},
      {{"Born ="}, {{kBorn, Kind::kDate, F::kEmpty, ""}}},
      {{"Born contains -12-"}, {{kBorn, Kind::kDate, F::kContains, "-12-"}}},
      {{"City = roma"}, {{kCity, Kind::kText, F::kEquals, "roma"}}},
      {{"City > m"}, {{kCity, Kind::kText, F::kGreater, "m"}}},
      {{"City contains AR"}, {{kCity, Kind::kText, F::kContains, "ar"}}},
      {{"Note contains two"}, {{kNote, Kind::kText, F::kContains, "TWO"}}},
      {{"Note contains e\r\nline"}, {{kNote, Kind::kText, F::kContains, "E\r\nLINE"}}},
      {{"Note starts LINE"}, {{kNote, Kind::kText, F::kStartsWith, "line"}}},
      {{"Tot=b*2 > 50"}, {{kTot, Kind::kNumber, F::kGreater, "50"}}},
      {{"Name starts a", "Age >= 10"},
       {{kName, Kind::kText, F::kStartsWith, "a"},
        {kAge, Kind::kNumber, F::kGreaterOrEqual, "10"}}},
      {{"Age >= 9", "Age < 45"},
       {{kAge, Kind::kNumber, F::kGreaterOrEqual, "9"}, {kAge, Kind::kNumber, F::kLess, "45"}}},
      {{"Born >= 1990-01-01", "City = ROMA", "Name > b"},
       {{kBorn, Kind::kDate, F::kGreaterOrEqual, "1990-01-01"},
        {kCity, Kind::kText, F::kEquals, "roma"},
        {kName, Kind::kText, F::kGreater, "b"}}},
      {{"Name = nobody"}, {{kName, Kind::kText, F::kEquals, "nobody"}}},
  };
  // Each case runs in the key order and in both index orders. The filter must keep the walk's
  // order, since whole vectors are compared.
  for (const char* column : {"Name", "Age", "Born"}) {
    const std::vector<std::string> all = Walk(column);
    ASSERT_EQ(all.size(), 86u);
    for (const Case& c : cases) {
      std::vector<std::string> expected;
      for (const std::string& row : all)
        if (std::all_of(c.checks.begin(), c.checks.end(),
                        [&](const Check& k) { return Holds(k, row); }))
          expected.push_back(row);
      EXPECT_EQ(Walk(column, Make(c.where)), expected) << c.where[0] << " by " << column;
    }
  }
}

// Conditions are built directly rather than parsed, with a lower-case column name and Between,
// which the parser's operator list lacks.
TEST_F(RowFilterTest, BetweenAndEmptyAsTheGridGivesThem) {
  struct Case {
    Condition condition;
    Check check;
  };
  const Case cases[] = {
      {{"age", FilterOp::kBetween, "9", "30"},
       {kAge, Kind::kNumber, FilterOp::kBetween, "9", "30"}},
      {{"Name", FilterOp::kBetween, "B", "carla"},
       {kName, Kind::kText, FilterOp::kBetween, "b", "carla"}},
      {{"Born", FilterOp::kBetween, "1985-06-12", "2000-01-01"},
       {kBorn, Kind::kDate, FilterOp::kBetween, "1985-06-12", "2000-01-01"}},
      {{"City", FilterOp::kEmpty, "", ""}, {kCity, Kind::kText, FilterOp::kEmpty, ""}},
      {{"Born", FilterOp::kEmpty, "", ""}, {kBorn, Kind::kDate, FilterOp::kEmpty, ""}},
  };
  for (const char* column : {"Name", "Age", "Born"}) {
    const std::vector<std::string> all = Walk(column);
    for (const Case& c : cases) {
      FilterError error;
      const RowFilter filter = RowFilter::Make(session_.Table(1).Layout, {c.condition}, error);
      ASSERT_FALSE(error);
      std::vector<std::string> expected;
      for (const std::string& row : all)
        if (Holds(c.check, row)) expected.push_back(row);
      // Each case must match some row, so an empty result cannot pass by chance.
      EXPECT_FALSE(expected.empty()) << c.condition.column;
      EXPECT_EQ(Walk(column, filter), expected) << c.condition.column << " by " << column;
    }
  }
}

TEST_F(RowFilterTest, TheOrderReadsOnlyTheEntriesOfTheRange) {
  struct Case {
    int slot;
    std::vector<std::string> where;
    // False when the range also holds rows the filter drops: blank dates, or rows of a column
    // other than the walk's.
    bool exact;  // the range holds only matching rows
  };
  const Case cases[] = {
      {0, {"Name = ANNA"}, true},
      {0, {"Name starts car"}, true},
      {0, {"Name < c"}, true},
      {1, {"Age >= 10"}, true},
      {1, {"Age >= 9", "Age < 45"}, true},
      {2, {"Born < 2000-01-01"}, false},  // and the blanks
      {0, {"City = roma"}, false},
      {1, {"Name = anna"}, false},
  };
  const std::string columns[] = {"Name", "Age", "Born"};
  for (const Case& c : cases) {
    const RowFilter filter = Make(c.where);
    const size_t matching = Walk(columns[c.slot], filter).size();
    TableIterator walk(session_, session_.Table(1), c.slot);
    // The slot number is also the column index, because the key and both indexes are the first
    // three columns in slot order.
    size_t keyColumn = static_cast<size_t>(c.slot);  // Name, Age and Born stand first
    const RowFilter::Range r = filter.RangeIn(walk, keyColumn);
    // The range runs from first up to end, not including end, so end - first counts its entries.
    const size_t inRange = static_cast<size_t>(r.end - r.first);
    if (c.exact) EXPECT_EQ(inRange, matching) << c.where[0];
    else EXPECT_GT(inRange, matching) << c.where[0];
    // A range is never smaller than the set of rows that match.
    EXPECT_GE(inRange, matching) << c.where[0];
  }
}

// The parser gives the column its name from the layout whatever case was typed and drops blanks
// around the operator. The value after starts or contains keeps its inner and trailing blanks.
// "Born =" parses as kEquals with an empty value, not kEmpty. A formula column is found by its
// full name even when the operator follows with no blank.
TEST_F(RowFilterTest, ConditionsAreParsedFromTheCommandLinesText) {
  struct Case {
    const char* text;
    const char* column;
    FilterOp op;
    const char* value;
  };
  const Case cases[] = {
      {"  Age>=10", "Age", FilterOp::kGreaterOrEqual, "10"},
      {"age <= 3", "Age", FilterOp::kLessOrEqual, "3"},
      {"Name starts  an", "Name", FilterOp::kStartsWith, "an"},
      {"NAME CONTAINS a b ", "Name", FilterOp::kContains, "a b "},
      {"Born =", "Born", FilterOp::kEquals, ""},
      {"Tot=b*2 > 5", "Tot=b*2", FilterOp::kGreater, "5"},
      {"Tot=b*2=5", "Tot=b*2", FilterOp::kEquals, "5"},
      // A formula column also by the name its page and grid show.
      {"tot > 5", "Tot", FilterOp::kGreater, "5"},
      {"Tot=5", "Tot", FilterOp::kEquals, "5"},
      {"City<m", "City", FilterOp::kLess, "m"},
  };
  for (const Case& c : cases) {
    FilterError error;
    const Condition got = ParseCondition(session_.Table(1).Layout, c.text, error);
    EXPECT_FALSE(error) << c.text;
    EXPECT_EQ(got.column, c.column) << c.text;
    EXPECT_EQ(got.op, c.op) << c.text;
    EXPECT_EQ(got.value, c.value) << c.text;
  }
}

// A problem may come from parsing or, when parsing passes, from building the filter, so both steps
// are run before the problem and text are compared.
TEST_F(RowFilterTest, BadConditionsSayWhatIsWrong) {
  struct Case {
    const char* text;
    FilterProblem problem;
    const char* message;
  };
  const Case cases[] = {
      {"Colour = red", FilterProblem::kUnknownColumn, "Unknown column in the filter: Colour"},
      {"Agex = 1", FilterProblem::kUnknownColumn, "Unknown column in the filter: Agex"},
      {"Age ~ 3", FilterProblem::kUnknownOperator,
       "Unknown operator in the filter (=, <, <=, >, >=, starts, contains): ~"},
      {"Name begins a", FilterProblem::kUnknownOperator,
       "Unknown operator in the filter (=, <, <=, >, >=, starts, contains): begins"},
      {"Age", FilterProblem::kUnknownOperator,
       "Unknown operator in the filter (=, <, <=, >, >=, starts, contains): "},
      {"Age = abc", FilterProblem::kWrongValue, "Wrong value in the filter for column Age: abc"},
      {"Age < ", FilterProblem::kWrongValue, "Wrong value in the filter for column Age: "},
      {"Born < 2001-02-30", FilterProblem::kWrongValue,
       "Wrong value in the filter for column Born: 2001-02-30"},
      {"Born > 20010203", FilterProblem::kWrongValue,
       "Wrong value in the filter for column Born: 20010203"},
  };
  for (const Case& c : cases) {
    FilterError error;
    const Condition parsed = ParseCondition(session_.Table(1).Layout, c.text, error);
    // Make runs only after a clean parse, so the first problem found is the one kept.
    if (!error) (void)RowFilter::Make(session_.Table(1).Layout, {parsed}, error);
    EXPECT_EQ(error.problem, c.problem) << c.text;
    EXPECT_EQ(error.Text(session_), c.message) << c.text;
  }
  // A condition given whole with an unknown column.
  FilterError error;
  // A condition given whole with an unknown column is refused by Make and leaves the filter empty.
  const RowFilter none =
      RowFilter::Make(session_.Table(1).Layout, {{"Nope", FilterOp::kEquals, "1", ""}}, error);
  EXPECT_EQ(error.problem, FilterProblem::kUnknownColumn);
  EXPECT_TRUE(none.Empty());
}

}  // namespace
}  // namespace kelmora
