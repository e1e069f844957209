// The spreadsheet export: formulas made from column letters, the macro's procedure name,
// the workbook's cells, styles and order as its sheet XML holds them, the sheet's limits
// (a value longer than a cell stops the export, rows beyond the last are cut and the
// command stops), the formulas' values computed without the office suite and checked
// against the suite's own, and the suite's part (a stored macro run on the file, its
// failures).
#include "exchange/xlsx_export.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <map>
#include <pugixml.hpp>

#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/value.h"
#include "exchange/macros.h"
#include "exchange/xlsx_reader.h"
#include "platform/process.h"
#include "storage/table_cursor.h"
#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

TEST(ConvertFormulaTest, LettersBecomeReferencesOfTheRow) {
  const struct {
    const char* formula;
    const char* converted;
  } cases[] = {
      {"=(c-d)/e*0,1", "=(C2-D2)/E2*0.1"},
      {"=b+d", "=B2+D2"},
      {"=b", "=B2"},                        // a run ending with the text
      {"=ab*2", "=AB2*2"},                  // two letters are a column too
      {"=sum(b:d)", "=SUM(B2:D2)"},         // three letters are a name, never suffixed
      {"=ln(b)", "=LN(B2)"},                // a short name before "(" stays a name
      {"=if(b>1,c,d)", "=IF(B2>1.C2.D2)"},  // every "," is a decimal point
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertFormula(c.formula), c.converted) << c.formula;
  EXPECT_EQ(ConvertFormulaForRow("=(c-d)/e*0,1", 17), "=(C17-D17)/E17*0.1");
  // Digits after the letters: row 2's reference moves down one row per row.
  const struct {
    const char* formula;
    int64_t row;
    const char* converted;
  } rows[] = {
      {"=b1*2", 2, "=B21*2"},     {"=b1*2", 3, "=B22*2"},
      {"=b1*2", 4, "=B23*2"},     {"=a12+c", 10, "=A220+C10"},
      {"=b1c", 3, "=B22C3"},  // letters right after the digits are a reference of their own
      {"=ln(b9)", 3, "=LN(B30)"}, {"=b99999999999999999999", 3, "=B300000000000000000000"},
  };
  for (const auto& c : rows)
    EXPECT_EQ(ConvertFormulaForRow(c.formula, c.row), c.converted) << c.formula << " " << c.row;
}

TEST(MacroNameTest, FindsTheFirstSubLine) {
  const struct {
    const char* macro;
    const char* name;  // nullptr: no procedure
  } cases[] = {
      {"Sub Bold()\r\n  x = 1\r\nEnd Sub", "Bold"},
      {"  ' Sub Commented\r\n\r\nOption Explicit\r\n  sUB   Colour (x)\r\nEnd Sub", "Colour"},
      {"Sub A_b(x As Integer)\r\nEnd Sub\r\nSub Second\r\nEnd Sub", "A_b"},
      {"' note\nSub Lf\nEnd Sub", "Lf"},  // lines ending in LF alone
      {"Function F()\r\nEnd Function", nullptr},
      {"Subroutine()\r\nEnd Sub", nullptr},
      {"Sub ()\r\nEnd Sub", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string name = "left over";
    EXPECT_EQ(MacroName(c.macro, name), c.name != nullptr) << c.macro;
    EXPECT_EQ(name, c.name ? c.name : "") << c.macro;
  }
  EXPECT_EQ(EnglishSource(Msg::SubMissing),
            "Error: the statement 'Sub' does not exist inside the macro!");
}

TEST(SheetNameTest, NamesTheSpreadsheetRefusesAreMended) {
  EXPECT_EQ(SheetNameFor("Persons"), "Persons");
  EXPECT_EQ(SheetNameFor("a[b]:c*?/\\"), "a_b__c____");
  EXPECT_EQ(SheetNameFor(std::string(40, 'x')), std::string(31, 'x'));
  EXPECT_EQ(SheetNameFor(std::string(30, 'x') + "\xC3\xA8\xC3\xA8"),
            std::string(30, 'x') + "\xC3\xA8");
  EXPECT_EQ(SheetNameFor("'Quoted'"), "Quoted");
  EXPECT_EQ(SheetNameFor("''"), "Sheet1");
  EXPECT_TRUE(FormulaAccepted("=SUM(B2:(C2))"));
  EXPECT_TRUE(FormulaAccepted("=\"(\"&B2"));
  EXPECT_FALSE(FormulaAccepted("=(B2+C2"));
  EXPECT_FALSE(FormulaAccepted("=B2)+(C2"));
  EXPECT_FALSE(FormulaAccepted("=\"B2"));
}

// One member of a workbook package.
std::string ZipEntry(const std::string& path, const char* name) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!zip) {
    ADD_FAILURE() << "not a zip: " << path;
    return "";
  }
  std::string bytes;
  zip_stat_t st;
  zip_file_t* f = zip_stat(zip, name, 0, &st) == 0 ? zip_fopen(zip, name, 0) : nullptr;
  if (f) {
    bytes.resize(st.size);
    EXPECT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
  } else {
    ADD_FAILURE() << name << " missing in " << path;
  }
  zip_close(zip);
  return bytes;
}

struct Cell {
  std::string type, value, formula;
  bool bold = false, underlined = false, top = false, wrap = false;
  std::string font, numberFormat;
};

// The cells of the first sheet by reference ("B2"), with the look their style gives them.
std::map<std::string, Cell> ReadSheet(const std::string& path) {
  pugi::xml_document sheet, styles;
  const std::string sheetXml = ZipEntry(path, "xl/worksheets/sheet1.xml");
  const std::string stylesXml = ZipEntry(path, "xl/styles.xml");
  EXPECT_TRUE(sheet.load_string(sheetXml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  EXPECT_TRUE(styles.load_string(stylesXml.c_str()));
  std::vector<pugi::xml_node> fonts, xfs;
  for (auto f : styles.child("styleSheet").child("fonts").children("font")) fonts.push_back(f);
  for (auto x : styles.child("styleSheet").child("cellXfs").children("xf")) xfs.push_back(x);
  std::map<int, std::string> formats;
  for (auto n : styles.child("styleSheet").child("numFmts").children("numFmt"))
    formats[n.attribute("numFmtId").as_int()] = n.attribute("formatCode").value();
  std::map<std::string, Cell> cells;
  for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
    for (auto c : row.children("c")) {
      Cell cell;
      cell.type = c.attribute("t").value();
      cell.formula = c.child_value("f");
      cell.value = cell.type == "inlineStr" ? c.child("is").child_value("t") : c.child_value("v");
      const size_t s = c.attribute("s").as_uint();
      if (s < xfs.size()) {
        const size_t fontId = xfs[s].attribute("fontId").as_uint();
        if (fontId < fonts.size()) {
          cell.bold = fonts[fontId].child("b");
          cell.underlined = fonts[fontId].child("u");
          cell.font = fonts[fontId].child("name").attribute("val").value();
        }
        cell.top = std::string(xfs[s].child("alignment").attribute("vertical").value()) == "top";
        cell.wrap = xfs[s].child("alignment").attribute("wrapText").as_bool();
        cell.numberFormat = formats[xfs[s].attribute("numFmtId").as_int()];
      }
      cells[c.attribute("r").value()] = cell;
    }
  }
  return cells;
}

// Widths of the sheet's columns, by their 1-based number.
std::map<int, double> ColumnWidths(const std::string& path) {
  pugi::xml_document sheet;
  EXPECT_TRUE(sheet.load_string(ZipEntry(path, "xl/worksheets/sheet1.xml").c_str()));
  std::map<int, double> widths;
  for (auto c : sheet.child("worksheet").child("cols").children("col"))
    widths[c.attribute("min").as_int()] = c.attribute("width").as_double();
  return widths;
}

std::string SheetName(const std::string& path) {
  pugi::xml_document book;
  EXPECT_TRUE(book.load_string(ZipEntry(path, "xl/workbook.xml").c_str()));
  return book.child("workbook").child("sheets").child("sheet").attribute("name").value();
}

const char kStock[] =
    "Code As String*6 UseAs Key Unique\r\n"
    "Qty As Num*6 UseAs Index\r\n"
    "Vat As Num*6\r\n"
    "Price As Num*8\r\n"
    "Total=b+d As Num*10\r\n"
    "Born As Date\r\n"
    "Note As Text*40";

class XlsxExportTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    testing::TableMaker::Options o;
    o.deleted = {4};
    maker_.Create("Stock", kStock,
                  {{"P2", "3", "22", "10.5", "", "2001-02-03", "two\r\nlines, the first longest"},
                   {"P1", "1", "4", "100", "", "", "  Citt\xE0 \x80  "},
                   {"P3", "0", "7", "-2", "", "1899-05-06", ""},
                   {"Gone", "9", "9", "9", "", "", "deleted"}},
                  o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "Stock"));
    path_ = work_.path() + "Stock.xlsx";
  }
  const TableDesc& t() { return session_.Table(session_.PageOf("Stock")); }
  std::vector<bool> All() { return std::vector<bool>(t().Layout.Columns.size(), true); }
  // Fails the test when the office suite is not installed: these tests must run.
  static void RequireOffice() {
    ASSERT_FALSE(platform::FindProgram("soffice").empty())
        << "LibreOffice (soffice) is not installed: the spreadsheet tests need it "
           "(scripts/setup.sh installs it)";
  }
  // The workbook's first sheet as the office suite shows it, in CSV (UTF-8, LF line ends).
  std::string AsCsv(const std::string& workbook) {
    const std::string out = work_.path() + "csv/";
    session_.fs().CreateFolder(out);
    std::string made;
    const OfficeOutcome o = ConvertWithOffice(workbook, "csv:Text - txt - csv (StarCalc):44,34,76",
                                              out, made, OfficeOptionsFromEnvironment());
    EXPECT_TRUE(o.ok()) << o.message;
    std::string csv;
    for (char c : testing::SlurpFile(made))
      if (c != '\r') csv += c;
    return csv;
  }

  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
  std::string path_;
};

TEST_F(XlsxExportTest, CellsStylesAndFormulasOfTheSheet) {
  const WorkbookResult r = WriteWorkbook(session_, t(), All(), 0, path_);
  EXPECT_EQ(r.status, RowStatus::kEnd);
  EXPECT_EQ(r.rows, 3);
  EXPECT_TRUE(r.formulas);
  EXPECT_EQ(SheetName(path_), "Stock");
  std::map<std::string, Cell> cells = ReadSheet(path_);
  // Header: the trimmed names, bold and underlined.
  const char* names[] = {"Code", "Qty", "Vat", "Price", "Total=b+d", "Born", "Note"};
  for (int k = 0; k < 7; ++k) {
    const Cell& h = cells[std::string(1, static_cast<char>('A' + k)) + "1"];
    EXPECT_EQ(h.value, names[k]);
    EXPECT_TRUE(h.bold && h.underlined) << names[k];
  }
  EXPECT_EQ(cells.count("H1"), 0u);
  // Rows in key order, the deleted one left out; numbers as numbers.
  EXPECT_EQ(cells["A2"].value, "P1");
  EXPECT_EQ(cells["A3"].value, "P2");
  EXPECT_EQ(cells["A4"].value, "P3");
  EXPECT_EQ(cells.count("A5"), 0u);
  EXPECT_EQ(cells["B3"].type, "");
  EXPECT_EQ(cells["B3"].value, "3");
  EXPECT_EQ(cells["D3"].value, "10.5");
  EXPECT_EQ(cells["D4"].value, "-2");
  // The formula, its row number following the row.
  EXPECT_EQ(cells["E2"].formula, "B2+D2");
  EXPECT_EQ(cells["E3"].formula, "B3+D3");
  EXPECT_EQ(cells["E4"].formula, "B4+D4");
  // A date is a date cell; one before the sheet's first date stays text; none is empty.
  EXPECT_EQ(cells["F3"].value, "36925");
  EXPECT_EQ(cells["F3"].numberFormat, "yyyy-mm-dd");
  EXPECT_EQ(cells["F4"].value, "1899-05-06");
  EXPECT_EQ(cells.count("F2"), 0u);
  // Texts trimmed and in UTF-8; a line break kept as LF in a wrapped cell.
  EXPECT_EQ(cells["G2"].value, "Citt\xC3\xA0 \xE2\x82\xAC");  // UTF-8 in the sheet
  EXPECT_EQ(cells["G3"].value, "two\nlines, the first longest");
  EXPECT_TRUE(cells["G3"].wrap);
  EXPECT_FALSE(cells["G2"].wrap);
  EXPECT_EQ(cells.count("G4"), 0u);
  // Every cell in the sheet's font, aligned to the top.
  for (const auto& [ref, cell] : cells) {
    EXPECT_EQ(cell.font, "SimSun") << ref;
    EXPECT_TRUE(cell.top) << ref;
  }
  // Widths from the longest line of each column.
  std::map<int, double> widths = ColumnWidths(path_);
  EXPECT_GE(widths[7], 26.0);  // "lines, the first longest"
  EXPECT_LT(widths[7], 40.0);
  EXPECT_LT(widths[1], widths[7]);
  EXPECT_GE(widths[5], 10.0);  // "Total=b+d" in bold
}

TEST_F(XlsxExportTest, FormulaLettersFollowTheExportedColumns) {
  maker_.Create("Pair",
                "Code As String*4 UseAs Key Unique\r\nQty As Num*4\r\nVat As Num*4\r\n"
                "Double=b*2 As Num*4\r\nBad=(b As Num*4",
                {{"a", "1", "20", "", ""}, {"b", "2", "30", "", ""}});
  ASSERT_TRUE(OpenTable(session_, "Pair"));
  const TableDesc& pair = session_.Table(session_.PageOf("Pair"));
  // Qty is not exported: B is Vat. A formula the spreadsheet refuses gives "err!".
  WriteWorkbook(session_, pair, {true, false, true, true, true}, 0, path_);
  std::map<std::string, Cell> cells = ReadSheet(path_);
  EXPECT_EQ(cells["B1"].value, "Vat");
  EXPECT_EQ(cells["C2"].formula, "B2*2");
  EXPECT_EQ(cells["C3"].formula, "B3*2");
  EXPECT_EQ(cells["C2"].value, "40");  // the value computed from Vat
  EXPECT_EQ(cells["C3"].value, "60");
  EXPECT_EQ(cells["D2"].value, "err!");
  EXPECT_EQ(cells["D3"].value, "err!");
  EXPECT_EQ(cells["D3"].formula, "");
}

TEST_F(XlsxExportTest, RowsFollowTheChosenIndex) {
  WriteWorkbook(session_, t(), {true, true}, 1, path_);
  std::map<std::string, Cell> cells = ReadSheet(path_);
  EXPECT_EQ(cells["A2"].value + cells["A3"].value + cells["A4"].value, "P3P1P2");
  EXPECT_EQ(cells["B2"].value + cells["B3"].value + cells["B4"].value, "013");
  EXPECT_EQ(cells.count("C1"), 0u);
}

TEST_F(XlsxExportTest, AFailedExportLeavesThePreviousFileAndNoWorkFiles) {
  work_.Write("Stock.xlsx", "previous");
  {
    auto held = session_.fs().Open(folder() + "Stock_Key.txt", platform::OpenMode::kReadWrite);
    ExcelExportRequest r;
    r.exported = All();
    try {
      ExportExcel(session_, t(), r, path_, OfficeOptions{});
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kPermissionDenied);
    }
  }
  EXPECT_EQ(testing::SlurpFile(path_), "previous");
  EXPECT_EQ(session_.fs().ListFiles(work_.path()).size(), 1u);
}

// A cell holds at most 32767 characters: a value that long is written, a longer one stops
// the export with a message naming its sheet row and column, and the previous workbook
// stays.
TEST_F(XlsxExportTest, AValueLongerThanACellStopsTheExport) {
  const char kNotes[] = "Code As String*2 UseAs Key Unique\r\nNote As Text*40000";
  maker_.Create("Fits", kNotes, {{"A", std::string(kSheetCellCharacters, 'y')}});
  maker_.Create("Long", kNotes,
                {{"A", "short"}, {"B", std::string(kSheetCellCharacters + 1, 'x')}});
  ASSERT_TRUE(OpenTable(session_, "Fits"));
  ASSERT_TRUE(OpenTable(session_, "Long"));
  ExcelExportRequest r;
  r.exported = {true, true};
  ASSERT_EQ(ExportExcel(session_, session_.Table(session_.PageOf("Fits")), r, path_, {}).result, 0);
  EXPECT_EQ(ReadSheet(path_)["B2"].value.size(), kSheetCellCharacters);

  work_.Write("Stock.xlsx", "previous");
  dialogs_.TakeCalls();
  EXPECT_EQ(ExportExcel(session_, session_.Table(session_.PageOf("Long")), r, path_, {}).result, 1);
  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text,
            "The Excel file was not written: a sheet cell holds at most 32767 characters. "
            "Sheet row: 3, column: Note");
  EXPECT_EQ(testing::SlurpFile(path_), "previous");
  EXPECT_EQ(session_.fs().ListFiles(work_.path()).size(), 1u);
}

// A table longer than the sheet is cut at its last row, with a message, and the command
// stops; a table that just fits is written whole. The limit is the exporter's parameter,
// here a small one.
TEST_F(XlsxExportTest, RowsBeyondTheSheetAreCutAndTheCommandStops) {
  const std::vector<bool> plain = {true, true, true, true, false, true, true};  // no formula
  const std::string book = session_.PersDataFolder + "Stock.xlsx";
  for (const int64_t limit : {int64_t{3}, int64_t{2}}) {
    dialogs_.TakeCalls();
    const ExcelCommandResult done = RunExcelExport(session_, t(), plain, 0, "", {}, limit);
    ASSERT_EQ(done.path, book) << limit;
    EXPECT_EQ(done.cut, limit == 2);
    std::map<std::string, Cell> cells = ReadSheet(book);
    EXPECT_EQ(cells["A2"].value + cells["A3"].value + cells["A4"].value,
              limit == 2 ? "P1P2" : "P1P2P3");
    const auto calls = dialogs_.TakeCalls();
    if (limit == 3) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text,
              "The sheet holds at most 2 data rows: the rows after them were not exported.");
  }
}

TEST_F(XlsxExportTest, WithoutTheOfficeSuiteFormulasHaveValuesAndAMacroStopsTheExport) {
  OfficeOptions missing;
  missing.program = work_.path() + "no-such-office";
  ExcelExportRequest r;
  r.exported = All();
  // Formulas: their values are computed here, without the suite and without a message.
  ExcelExportResult result = ExportExcel(session_, t(), r, path_, missing);
  EXPECT_EQ(result.result, 0);
  EXPECT_FALSE(result.officeRan);
  EXPECT_TRUE(dialogs_.TakeCalls().empty());
  EXPECT_EQ(ReadSheet(path_)["E3"].formula, "B3+D3");
  const Sheet sheet = ReadWorkbookSheet(session_.fs(), path_);
  const double totals[] = {101, 13.5, -2};  // Qty + Price of P1, P2, P3
  for (size_t row = 1; row <= 3; ++row) {
    EXPECT_EQ(sheet.At(row, 4).kind, SheetCell::Kind::kNumber) << row;
    EXPECT_EQ(sheet.At(row, 4).number, totals[row - 1]) << row;
  }
  std::vector<ScriptedDialogs::Call> calls;
  // A macro: nothing is written.
  session_.fs().RemoveFile(path_);
  r.macroText = "Sub Go\r\nEnd Sub";
  result = ExportExcel(session_, t(), r, path_, missing);
  EXPECT_EQ(result.result, 1);
  EXPECT_FALSE(session_.fs().FileExists(path_));
  calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Error opening Excel.");
  // A macro without a procedure is refused before anything else.
  r.macroText = "' nothing\r\nFunction F()\r\nEnd Function";
  result = ExportExcel(session_, t(), r, path_, missing);
  EXPECT_EQ(result.result, 1);
  calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Error: the statement 'Sub' does not exist inside the macro!");
}

// A table whose formula columns try the arithmetic on blanks, zeros, negatives, decimals
// stored with either separator, texts, dates, long chains, parentheses, formulas reading
// formulas and divisions by zero.
const char kCalc[] =
    "Code As String*2 UseAs Key Unique\r\n"
    "X As Num*8\r\n"
    "Y As Num*8\r\n"
    "S As String*12\r\n"
    "D As Date\r\n"
    "F1=b+c*2 As Num*9\r\n"
    "F2=(b-c)/c As Num*9\r\n"
    "F3=-b^2+b/c/2 As Num*9\r\n"
    "F4=2^3^2-b% As Num*9\r\n"
    "F5=d+1 As Num*9\r\n"
    "F6=d As Num*9\r\n"
    "F7=e+0,5 As Num*9\r\n"
    "F8=b*0,1+c-0,3 As Num*9\r\n"
    "F9=b-c-b+c-0,1*3 As Num*9\r\n"
    "G1=0,1+0,2-0,3 As Num*9\r\n"
    "G2=f*2-g As Num*9\r\n"
    "G3=(-8)^(1/3)+b As Num*9\r\n"
    "G4=1/(b-b) As Num*9\r\n"
    "G5=d/c As Num*9\r\n"
    "G6=c/0+d As Num*9\r\n"
    "G7=((b+1)*(c-1))/4 As Num*9\r\n"
    "G8=-(b-c)*-1+c As Num*9";

// A formula cell as the sheet shows it: a number to 15 digits, a text, an error by name
// (the export stores an error as its name).
std::string Shown(const SheetCell& cell) {
  switch (cell.kind) {
    case SheetCell::Kind::kNumber:
    case SheetCell::Kind::kDate:  // the suite gives a date's sum a date's format
      return "number " + NumberText(cell.number);
    case SheetCell::Kind::kError:
      return "error " + cell.text;
    case SheetCell::Kind::kText:
      return (cell.text.rfind('#', 0) == 0 ? "error " : "text ") + cell.text;
    default:
      return "other " + cell.text;
  }
}

// The values computed here beside those the office suite computes for the same workbook:
// exported without the suite, then recalculated and stored by it, both read back from
// their files. One run of the suite for the whole table.
TEST_F(XlsxExportTest, FormulaValuesAreThoseTheOfficeSuiteComputes) {
  RequireOffice();
  maker_.Create("Calc", kCalc,
                {{"r1", "3", "-2", "abc", "2001-02-03"},
                 {"r2", "", "0", "12", ""},
                 {"r3", "1,5", "2.25", "1.5", "1899-05-06"},
                 {"r4", "-7", "4", "", "1900-01-01"},
                 {"r5", "0", "-0,5", "-5", ""},
                 {"r6", "100", "3", "2024-01-31", "2024-02-29"},
                 {"r7", "2", "1", "1e2", ""},
                 {"r8", "0,1", "0.2", " 7", "1900-03-01"},
                 {"r9", "1", "2", "1,000", ""},
                 {"s1", "1", "2", "5%", ""},
                 {"s2", "1", "2", "+3", ""},
                 {"s3", "1", "2", ".5", ""},
                 {"s4", "1", "2", "1.5e1", ""},
                 {"s5", "1", "2", "1,5", ""},
                 {"s6", "1", "2", "-2.5", ""}});
  ASSERT_TRUE(OpenTable(session_, "Calc"));
  const TableDesc& calc = session_.Table(session_.PageOf("Calc"));
  ExcelExportRequest r;
  r.exported = std::vector<bool>(calc.Layout.Columns.size(), true);
  const OfficeOptions office = OfficeOptionsFromEnvironment();
  const ExcelExportResult result = ExportExcel(session_, calc, r, path_, office);
  ASSERT_EQ(result.result, 0);
  EXPECT_FALSE(result.officeRan);
  const Sheet ours = ReadWorkbookSheet(session_.fs(), path_);

  const std::string recalculated = work_.path() + "Recalculated.xlsx";
  session_.fs().CopyFile(path_, recalculated);
  const OfficeOutcome o = RunOfficeMacro(recalculated, "", "", office);
  ASSERT_TRUE(o.ok()) << o.message;
  const Sheet theirs = ReadWorkbookSheet(session_.fs(), recalculated);

  ASSERT_EQ(ours.rows.size(), 16u);
  ASSERT_EQ(theirs.rows.size(), 16u);
  for (size_t row = 1; row < ours.rows.size(); ++row) {
    for (size_t column = 5; column < calc.Layout.Columns.size(); ++column) {
      EXPECT_EQ(Shown(ours.At(row, column)), Shown(theirs.At(row, column)))
          << ours.At(row, 0).text << " " << Trim(calc.Layout.Columns[column].Name);
    }
  }
}

// The command line, with macros stored in the catalogue.
class XlsxCliTest : public XlsxExportTest {
 protected:
  void SetUp() override {
    XlsxExportTest::SetUp();
    maker_.Create("Persons", "Name As String*10 UseAs Key Unique\r\nAge As Num*3",
                  {{"Rossi", "42"}, {"Bianchi", "7"}});
    maker_.Define(
        "Persons!MXbold",
        "Sub Bold\r\n"
        "  Dim sheet As Object\r\n"
        "  sheet = ThisComponent.Sheets(0)\r\n"
        "  sheet.getCellByPosition(2, 0).String = \"Done\"\r\n"
        "  sheet.getCellByPosition(2, 1).Value = sheet.getCellByPosition(1, 1).Value * 2\r\n"
        "End Sub");
    maker_.Define("Persons!MXnosub", "' only a comment\r\nFunction F()\r\nEnd Function");
    maker_.Define("Persons!MXbroken", "Sub Broken\r\n  x = (1 +\r\nEnd Sub");
    maker_.Define("Persons!MXspin", "Sub Spin\r\n  Do\r\n  Loop\r\nEnd Sub");
    out_ = folder() + "PersData/Persons.xlsx";
  }
  testing::CliOutcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  }
  std::string out_;
};

TEST_F(XlsxCliTest, ExportPrintsThePathAndRunsTheChosenMacro) {
  RequireOffice();
  testing::CliOutcome o = Run({"export", "Persons", "xlsx", "--macro", "BOLD"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, out_ + "\n");
  EXPECT_EQ(AsCsv(out_), "Name,Age,Done\nBianchi,7,14\nRossi,42,\n");
  // Chosen columns, no macro: the workbook is written again without the macro's work.
  o = Run({"export", "Persons", "xlsx", "--columns", "Name"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(AsCsv(out_), "Name\nBianchi\nRossi\n");
  // Wrong use: a macro the table does not have, a macro with a text export.
  EXPECT_EQ(Run({"export", "Persons", "xlsx", "--macro", "nope"}).status, 2);
  EXPECT_EQ(Run({"export", "Persons", "dlm", "--macro", "bold"}).status, 2);
}

TEST_F(XlsxCliTest, AMacroWithoutSubExportsNothing) {
  const testing::CliOutcome o = Run({"export", "Persons", "xlsx", "--macro", "Persons!MXnosub"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Error: the statement 'Sub' does not exist inside the macro!"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(session_.fs().FileExists(out_));
}

TEST_F(XlsxCliTest, FailingMacrosEndWithAClearMessage) {
  RequireOffice();
  // A syntax error: the suite's own text, under the macro's name; the workbook is kept.
  testing::CliOutcome o = Run({"export", "Persons", "xlsx", "--macro", "Persons!MXbroken"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Error in the macro: Persons!MXbroken | "), std::string::npos) << o.err;
  EXPECT_EQ(AsCsv(out_), "Name,Age\nBianchi,7\nRossi,42\n");
  // An endless loop is stopped at the limit.
  setenv("KELMORA_OFFICE_TIMEOUT", "20", 1);
  o = Run({"export", "Persons", "xlsx", "--macro", "spin"});
  unsetenv("KELMORA_OFFICE_TIMEOUT");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(
      o.err.find("The macro did not end within the time limit and was stopped: Persons!MXspin"),
      std::string::npos)
      << o.err;
  EXPECT_EQ(AsCsv(out_), "Name,Age\nBianchi,7\nRossi,42\n");
  // No work file of the suite is left beside the workbook.
  EXPECT_EQ(session_.fs().ListFiles(folder() + "PersData/"),
            std::vector<std::string>{"Persons.xlsx"});
}

}  // namespace
}  // namespace kelmora
