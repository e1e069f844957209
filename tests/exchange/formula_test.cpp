// Formula columns computed as the spreadsheet computes them: the evaluator on one row of
// cells, the sheet of a table's exported columns (letters, chained formulas, the cells a
// stored field becomes), and the renaming of a formula's letters when its columns move.
#include "exchange/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "storage/table_desc.h"

namespace kelmora {
namespace {

using Kind = FormulaValue::Kind;

// One row: A 3, B -2, C empty, D "abc", E "12", F 0, G 1.5, H "1.5", I "2024-01-31",
// J " -4 ", K "1e2".
FormulaValue RowCell(size_t column) {
  switch (column) {
    case 0:
      return FormulaValue::Number(3);
    case 1:
      return FormulaValue::Number(-2);
    case 3:
      return FormulaValue::Text("abc");
    case 4:
      return FormulaValue::Text("12");
    case 6:
      return FormulaValue::Number(1.5);
    case 7:
      return FormulaValue::Text("1.5");
    case 8:
      return FormulaValue::Text("2024-01-31");
    case 9:
      return FormulaValue::Text(" -4 ");
    case 10:
      return FormulaValue::Text("1e2");
    default:
      return FormulaValue::Number(0);  // empty cells and F
  }
}

TEST(FormulaTest, ComputesAsTheSpreadsheet) {
  const FormulaValue notComputed;
  const struct {
    const char* formula;
    FormulaValue value;
  } cases[] = {
      // Precedence and grouping: * / before + -, a sign before ^, every operator from the left.
      {"=a+b*2", FormulaValue::Number(-1)},
      {"=(a+b)*2", FormulaValue::Number(2)},
      {"=a-b-1", FormulaValue::Number(4)},
      {"=a/b/2", FormulaValue::Number(-0.75)},
      {"=-a^2", FormulaValue::Number(9)},
      {"=0-a^2", FormulaValue::Number(-9)},
      {"=2^3^2", FormulaValue::Number(64)},
      {"=2^-1", FormulaValue::Number(0.5)},
      {"=--a", FormulaValue::Number(3)},
      {"= a * ( g + 1 ) ", FormulaValue::Number(7.5)},
      {"=a%", FormulaValue::Number(0.03)},
      {"=50%%", FormulaValue::Number(0.005)},
      // Decimals with a comma, as the conversion turns them into points; an exponent.
      {"=0,5*a", FormulaValue::Number(1.5)},
      {"=.5+1.", FormulaValue::Number(1.5)},
      {"=2E3", FormulaValue::Number(2e23)},  // the conversion reads E3 as a reference: 2E23
      // Sums that cancel out within the spreadsheet's precision are 0.
      {"=0,1+0,2-0,3", FormulaValue::Number(0)},
      // Empty cells count as 0; a reference alone gives the cell as it is.
      {"=c*5+1", FormulaValue::Number(1)},
      {"=c", FormulaValue::Number(0)},
      {"=d", FormulaValue::Text("abc")},
      {"=+d", FormulaValue::Text("abc")},
      {"=(d)", FormulaValue::Text("abc")},
      // A text counts as the number it writes in English or as an ISO date; any other
      // text is #VALUE!.
      {"=e+1", FormulaValue::Number(13)},
      {"=j*2", FormulaValue::Number(-8)},
      {"=k+0", FormulaValue::Number(100)},
      {"=i-0", FormulaValue::Number(45322)},
      {"=d+1", FormulaValue::Error("#VALUE!")},
      {"=h*2", FormulaValue::Number(3)},
      {"=-d", FormulaValue::Error("#VALUE!")},
      // Division by zero, odd roots of negatives, numbers beyond a double.
      {"=a/f", FormulaValue::Error("#DIV/0!")},
      {"=a/c", FormulaValue::Error("#DIV/0!")},
      {"=0^-1", FormulaValue::Error("#DIV/0!")},
      {"=(-8)^(1/3)", FormulaValue::Number(-2)},
      {"=(-8)^0,5", FormulaValue::Error("#NUM!")},
      {"=9E99*9E99", FormulaValue::Error("#NUM!")},  // 9E299 squared
      // An error goes through whatever follows.
      {"=(a/f)*0+1", FormulaValue::Error("#DIV/0!")},
      // Refused formulas become "err!"; what is not computed here is left to the spreadsheet.
      {"=(a+b", {Kind::kRefused, 0, {}}},
      {"=a+b)", {Kind::kRefused, 0, {}}},
      {"=err!", {Kind::kRefused, 0, {}}},
      {"=sum(a:b)", notComputed},
      {"=abs(b)", notComputed},
      {"=a1+1", notComputed},  // another row's cell
      {"=abc", notComputed},
      {"=\"x\"", notComputed},
      {"=a b", notComputed},
      {"=a>b", notComputed},
      {"=a&b", notComputed},
      {"=", notComputed},
      {"a+b", notComputed},
      {"=a/f+sum(b)", notComputed},
  };
  for (const auto& c : cases) {
    const FormulaValue v = Formula(c.formula).Evaluate(RowCell);
    EXPECT_EQ(v.kind, c.value.kind) << c.formula;
    EXPECT_EQ(v.text, c.value.text) << c.formula;
    if (c.value.kind == Kind::kNumber) {
      EXPECT_DOUBLE_EQ(v.number, c.value.number) << c.formula;
    }
  }
}

// A text cell in arithmetic, as the office suite reads it in English.
TEST(FormulaTest, TextCellsCountAsTheNumbersTheyWrite) {
  const struct {
    const char* text;
    std::optional<double> number;  // nullopt: #VALUE!
  } cases[] = {
      {"12", 12},
      {"-2.5", -2.5},
      {"+3", 3},
      {".5", 0.5},
      {"1.5e1", 15},
      {"1E-2", 0.01},
      {"5%", 0.05},
      {"1,000", 1000},
      {"12,345,678.5", 12345678.5},
      {"1,5", std::nullopt},
      {"1234,567", std::nullopt},
      {"1,0000", std::nullopt},
      {",100", std::nullopt},
      {"1e", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1 2", std::nullopt},
      {"1900-03-01", 61},
      {"2024-02-30", std::nullopt},
  };
  const Formula plus("=a+0");
  for (const auto& c : cases) {
    const FormulaValue v = plus.Evaluate([&](size_t) { return FormulaValue::Text(c.text); });
    if (c.number) {
      EXPECT_EQ(v.kind, Kind::kNumber) << c.text;
      EXPECT_DOUBLE_EQ(v.number, *c.number) << c.text;
    } else {
      EXPECT_EQ(v, FormulaValue::Error("#VALUE!")) << c.text;
    }
  }
}

TEST(FormulaTest, ReadsEachColumnOnceAndShowsItsValue) {
  EXPECT_EQ(Formula("=b*b+(a-b)").columns(), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(Formula("=aa+az").columns(), (std::vector<size_t>{26, 51}));
  EXPECT_TRUE(Formula("=(b").columns().empty());
  EXPECT_EQ(FormulaValue::Number(13.5).Shown(), "13.5");
  EXPECT_EQ(FormulaValue::Number(1.0 / 3).Shown(), "0.333333333333333");
  EXPECT_EQ(FormulaValue::Error("#DIV/0!").Shown(), "#DIV/0!");
  EXPECT_EQ(Formula("=(a").Evaluate(RowCell).Shown(), "err!");
  EXPECT_EQ(FormulaValue().Shown(), "");
}

ColumnRecord Column(const char* name, uint8_t type, int32_t length) {
  ColumnRecord c;
  c.Name = name;
  c.Type = type;
  c.Length = length;
  return c;
}

// The cells a stored field becomes, as the export writes them and a formula reads them.
TEST(FormulaTest, ExportedCellsOfStoredFields) {
  const ColumnRecord num = Column("N", kTypeNum, 8), date = Column("D", kTypeDate, 8),
                     text = Column("S", kTypeString, 12);
  const struct {
    const ColumnRecord& column;
    const char* field;
    ExportedCell::Kind kind;
    double number;
    const char* text;
  } cases[] = {
      {num, "   1,5  ", ExportedCell::Kind::kNumber, 1.5, ""},
      {num, "-2.25   ", ExportedCell::Kind::kNumber, -2.25, ""},
      {num, "        ", ExportedCell::Kind::kEmpty, 0, ""},
      {num, "12a     ", ExportedCell::Kind::kText, 0, "12a"},
      {date, "20010203", ExportedCell::Kind::kDate, 36925, ""},
      // The sheet's serials before March 1900 count its day 1900-02-29.
      {date, "19000101", ExportedCell::Kind::kDate, 1, ""},
      {date, "18990506", ExportedCell::Kind::kText, 0, "1899-05-06"},
      {date, "        ", ExportedCell::Kind::kEmpty, 0, ""},
      {text, "  two\r\nx  ", ExportedCell::Kind::kText, 0, "two\nx"},
  };
  for (const auto& c : cases) {
    const ExportedCell cell = ExportedCellOf(c.column, c.field);
    EXPECT_EQ(cell.kind, c.kind) << c.field;
    EXPECT_EQ(cell.number, c.number) << c.field;
    EXPECT_EQ(cell.text, c.text) << c.field;
  }
  EXPECT_TRUE(ExportedCellOf(text, "a\r\nb").wrap);
  EXPECT_EQ(FormulaCellOf(ExportedCellOf(date, "20010203")).number, 36925);
}

class FormulaSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_.Columns = {Column("Code", kTypeString, 2),    Column("Qty", kTypeNum, 4),
                       Column("Vat", kTypeNum, 4),        Column("Net=b*c", kTypeNum, 6),
                       Column("Gross=d+c", kTypeNum, 6),  Column("Loop=g+1", kTypeNum, 4),
                       Column("Back=f", kTypeNum, 4),     Column("Bad=(b", kTypeNum, 4),
                       Column("SKIPLINE", kTypeString, 2)};
  }
  std::vector<std::string> row_ = {"x", "3", "4", "", "", "", "", "", "\r\n"};
  std::function<std::string_view(size_t)> Field() {
    return [this](size_t c) { return std::string_view(row_[c]); };
  }
  TableLayout layout_;
};

TEST_F(FormulaSheetTest, FormulasReadEachOtherOnTheRow) {
  FormulaSheet sheet(layout_, std::vector<bool>(layout_.Columns.size(), true));
  ASSERT_TRUE(sheet.any());
  sheet.Compute(Field());
  EXPECT_EQ(sheet.Value(3), FormulaValue::Number(12));
  EXPECT_EQ(sheet.Value(4), FormulaValue::Number(16));        // reads Net's value
  EXPECT_EQ(sheet.Value(5), FormulaValue::Error("Err:522"));  // Loop and Back read each other
  EXPECT_EQ(sheet.Value(7).kind, Kind::kRefused);
  EXPECT_EQ(sheet.Value(0).kind, Kind::kNotComputed);  // no formula
  // Each row anew.
  row_[1] = "0,5";
  sheet.Compute(Field());
  EXPECT_EQ(sheet.Value(4), FormulaValue::Number(6));
}

TEST_F(FormulaSheetTest, LettersNameTheExportedColumns) {
  // Qty left out: b is Vat, c is Net, d is Gross.
  FormulaSheet sheet(layout_, {true, false, true, true, true});
  sheet.Compute(Field());
  EXPECT_EQ(sheet.Value(3).kind, Kind::kError);  // Net=b*c reads itself
  EXPECT_EQ(sheet.Value(3).text, "Err:522");
  EXPECT_EQ(sheet.Value(5).kind, Kind::kNotComputed);  // not exported
  // Without a formula column exported there is nothing to compute.
  EXPECT_FALSE(FormulaSheet(layout_, {true, true, true}).any());
}

TEST(FormulaLettersTest, LettersOfColumnsAndRenamedFormulas) {
  const struct {
    size_t n;
    const char* letters;
  } letters[] = {{1, "a"},   {26, "z"},   {27, "aa"}, {52, "az"},
                 {53, "ba"}, {702, "zz"}, {703, ""},  {0, ""}};
  for (const auto& c : letters) EXPECT_EQ(FormulaColumnLetters(c.n), c.letters) << c.n;

  // Columns 1..4 move to 5, 1, 0 (gone), 30.
  const std::vector<size_t> places = {5, 1, 0, 30};
  const struct {
    const char* formula;
    bool followed;
    const char* renamed;
  } cases[] = {
      {"=(b-a)/d*0,1", true, "=(a-e)/ad*0,1"},
      {"=SUM(A:B)+b1", true, "=SUM(e:a)+a1"},  // a function's name stays; digits follow
      {"=Ab(b)", true, "=Ab(a)"},
      {"=c+1", false, ""},  // its column is gone
      {"=e", false, ""},    // no such column before
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(RenameFormulaColumns(c.formula, places, out), c.followed) << c.formula;
    if (c.followed) {
      EXPECT_EQ(out, c.renamed) << c.formula;
    }
  }
  std::string out;
  EXPECT_FALSE(RenameFormulaColumns("=a", {703}, out));  // a place without letters
}

}  // namespace
}  // namespace kelmora
