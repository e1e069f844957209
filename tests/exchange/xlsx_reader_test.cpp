// The workbook reader: cells of every kind from a workbook libxlsxwriter writes, the
// forms other writers use (inline strings, rich runs, prefixed names, gaps, errors), the
// sheet streamed a row at a time, and files that are no workbook, which must give an
// error naming the file.
#include "exchange/xlsx_reader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "common/value.h"
#include "exchange/zip_package.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"

namespace kelmora {
namespace {

using Kind = SheetCell::Kind;

class XlsxReaderTest : public ::testing::Test {
 protected:
  // Writes the bytes to the same book.xlsx on every call, so each error message can be checked for
  // that one path; the cap is the limit on a part read whole.
  Sheet ReadBytes(const std::string& bytes, size_t cap = kMaxWorkbookPartBytes) {
    folder_.Write("book.xlsx", bytes);
    return ReadWorkbookSheet(*fs_, folder_ / "book.xlsx", cap);
  }
  // A package of the parts a workbook needs, with the sheet's XML given.
  static std::string Package(const std::string& sheetXml, const std::string& sharedXml = "") {
    // The sheet's target is relative to xl/ while the shared strings target is absolute, so a
    // package built here exercises both forms of target; the relationship types sit under a
    // made-up base, and the tests pass only if the reader accepts them.
    std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://x/relationships/worksheet\" "
        "Target=\"sheets/one.xml\"/>";
    // Without shared XML the package has no sharedStrings part, so a t="s" cell has nothing to
    // look up and must fail, as the "shared string missing" case expects.
    if (!sharedXml.empty())
      rels +=
          "<Relationship Id=\"rId2\" Type=\"http://x/relationships/sharedStrings\" "
          "Target=\"/xl/strings.xml\"/>";
    rels += "</Relationships>";
    // The root relationship leads to xl/book.xml, whose prefixed x:sheet names rId1 in
    // xl/_rels/book.xml.rels, which leads on to the sheet.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r1\" Type=\"http://x/relationships/officeDocument\" "
         "Target=\"xl/book.xml\"/>"
         "</Relationships>"},
        {"xl/book.xml",
         "<x:workbook xmlns:x=\"urn:main\" xmlns:r=\"urn:rel\"><x:sheets>"
         "<x:sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>"},
        {"xl/_rels/book.xml.rels", rels},
        {"xl/sheets/one.xml", sheetXml}};
    if (!sharedXml.empty()) parts.emplace_back("xl/strings.xml", sharedXml);
    return BuildZip(parts);
  }

  platform::testing::TempFolder folder_;
  std::unique_ptr<platform::FileSystem> fs_ = platform::NewPosixFileSystem();
};

// Reads a workbook written by libxlsxwriter, with a cell of each kind on the second sheet.
TEST_F(XlsxReaderTest, CellsOfAWorkbookWrittenByLibxlsxwriter) {
  const std::string path = folder_ / "w.xlsx";
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* first = workbook_add_worksheet(wb, "First");
  lxw_worksheet* second = workbook_add_worksheet(wb, "Second");
  lxw_format* iso = workbook_add_format(wb);
  format_set_num_format(iso, "yyyy-mm-dd");
  lxw_format* builtin = workbook_add_format(wb);
  // Built-in format 14 has no code in the file; the reader must know it as a date by its id alone
  // (cell E1).
  format_set_num_format_index(builtin, 14);
  lxw_format* money = workbook_add_format(wb);
  // The quoted "dd" is literal text, so this format must not make the cell a date (cell F1).
  format_set_num_format(money, "#,##0.00 \"dd\"");
  // The first sheet holds a decoy; only the second is activated below, and the expectations show
  // the reader takes the active sheet.
  worksheet_write_string(first, 0, 0, "not this sheet", nullptr);
  worksheet_write_string(second, 0, 0, "  two\nlines  ", nullptr);
  worksheet_write_string(second, 0, 1, "Città €", nullptr);
  worksheet_write_number(second, 0, 2, 42.5, nullptr);
  // 2001-01-01 is serial 36892; 31 days of January and 2 more give 36925, the number expected for
  // this cell. The 36951 written below is 26 days on, 2001-03-01.
  lxw_datetime day = {2001, 2, 3, 0, 0, 0};
  worksheet_write_datetime(second, 0, 3, &day, iso);
  worksheet_write_number(second, 0, 4, 36951, builtin);
  worksheet_write_number(second, 0, 5, 7, money);
  worksheet_write_boolean(second, 0, 6, 1, nullptr);
  // The formula's cached result "ab" is what the reader must give, as text.
  worksheet_write_formula_str(second, 0, 7, "=\"a\"&\"b\"", nullptr, "ab");
  worksheet_write_string(second, 2, 1, "third row", nullptr);  // row 2 stays empty
  worksheet_activate(second);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  const Sheet sheet = ReadWorkbookSheet(*fs_, path);
  // Three rows although row 1 has no cells: the gap before "third row" is kept as an empty row.
  ASSERT_EQ(sheet.rows.size(), 3u);
  EXPECT_EQ(sheet.At(0, 0).kind, Kind::kText);
  EXPECT_EQ(sheet.At(0, 0).text, "  two\nlines  ");
  EXPECT_EQ(sheet.At(0, 1).text, "Città €");
  EXPECT_EQ(sheet.At(0, 2).kind, Kind::kNumber);
  EXPECT_EQ(sheet.At(0, 2).number, 42.5);
  EXPECT_EQ(sheet.At(0, 3).kind, Kind::kDate);
  EXPECT_EQ(sheet.At(0, 3).number, 36925);  // 2001-02-03
  EXPECT_EQ(sheet.At(0, 4).kind, Kind::kDate);
  EXPECT_EQ(sheet.At(0, 5).kind, Kind::kNumber) << "quoted \"dd\" is no day";
  EXPECT_EQ(sheet.At(0, 6).kind, Kind::kBoolean);
  EXPECT_EQ(sheet.At(0, 6).number, 1);
  EXPECT_EQ(sheet.At(0, 7).kind, Kind::kText);
  EXPECT_EQ(sheet.At(0, 7).text, "ab");
  // At on an empty row, or past a row's end, gives a kEmpty cell.
  EXPECT_EQ(sheet.At(1, 0).kind, Kind::kEmpty);
  EXPECT_EQ(sheet.At(2, 0).kind, Kind::kEmpty);
  EXPECT_EQ(sheet.At(2, 1).text, "third row");
}

// Row r="2" leaves rows[0] empty; B2 is skipped and F2 has no value, so both read as empty. C2's
// shared string joins its two rich runs and drops the phonetic run. E2's _x000D_ escape must come
// back as a CR. The sst uses a default namespace while the sheet uses a prefix.
TEST_F(XlsxReaderTest, InlineStringsRichRunsErrorsAndGaps) {
  const Sheet sheet = ReadBytes(
      Package("<x:worksheet xmlns:x=\"urn:main\"><x:sheetData>"
              "<x:row r=\"2\">"
              "<x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\"> </x:t></x:is></x:c>"
              "<x:c r=\"C2\" t=\"s\"><x:v>0</x:v></x:c>"
              "<x:c r=\"D2\" t=\"e\"><x:v>#DIV/0!</x:v></x:c>"
              "<x:c r=\"E2\" t=\"s\"><x:v>1</x:v></x:c>"
              "<x:c r=\"F2\"/>"
              "</x:row></x:sheetData></x:worksheet>",
              "<sst xmlns=\"urn:main\"><si><r><t>Bold</t></r><r><t xml:space=\"preserve\"> and "
              "plain</t></r>"
              "<rPh><t>phonetic</t></rPh></si><si><t>a_x000D_b</t></si></sst>"));
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_TRUE(sheet.rows[0].empty());
  EXPECT_EQ(sheet.At(1, 0).kind, Kind::kText);
  EXPECT_EQ(sheet.At(1, 0).text, " ");
  EXPECT_EQ(sheet.At(1, 1).kind, Kind::kEmpty);
  EXPECT_EQ(sheet.At(1, 2).text, "Bold and plain");
  EXPECT_EQ(sheet.At(1, 3).kind, Kind::kError);
  EXPECT_EQ(sheet.At(1, 3).text, "#DIV/0!");
  EXPECT_EQ(sheet.At(1, 4).text, "a\rb");
  EXPECT_EQ(sheet.At(1, 5).kind, Kind::kEmpty);
}

// The sheet streams: each row is handed on as it comes, with its index, without the cells
// right of the columns asked for; the reading stops where the taker says, so damage
// further on is never reached.
TEST_F(XlsxReaderTest, RowsStreamOneAtATimeAndStopWhereTheTakerSays) {
  // With limits.columns = 2, C1 is dropped, so row 0 gives just "1". Row 2 never appears, and
  // self-closing row 3 comes with no cells. Row 4 gives "-x" because A4 is empty. Row 5 holds a
  // value that is no number.
  folder_.Write("book.xlsx",
                Package("<worksheet><sheetData>"
                        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c></row>"
                        "<row r=\"3\"/>"
                        "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
                        "<row r=\"5\"><c><v>no number</v></c></row>"
                        "</sheetData></worksheet>"));
  WorkbookLimits limits;
  limits.columns = 2;
  std::vector<std::string> seen;
  // Returns false once index 3 is handed on, so row 5's bad value is never parsed. The second call
  // takes every row, reaches row 5 and must throw.
  const auto take = [&](const SheetRow& row) {
    std::string cells;
    for (const SheetCell& c : row.cells)
      cells += c.kind == Kind::kEmpty ? "-" : c.kind == Kind::kText ? c.text : NumberText(c.number);
    seen.push_back(std::to_string(row.index) + ":" + cells);
    return row.index < 3;
  };
  ReadWorkbookRows(*fs_, folder_ / "book.xlsx", take, limits);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:1", "2:", "3:-x"}));
  EXPECT_THROW(ReadWorkbookRows(
                   *fs_, folder_ / "book.xlsx", [](const SheetRow&) { return true; }, limits),
               WorkbookError);
}

// The streamed sheet has a cap of its own: a sheet larger than a part read whole is read
// while it keeps within it, and refused beyond it.
TEST_F(XlsxReaderTest, TheStreamedSheetHasACapOfItsOwn) {
  // The sheet is over 4000 bytes: too big for a 2000-byte part read whole, yet within the
  // 8000-byte sheet cap, so streaming reads its one row.
  folder_.Write("book.xlsx", Package("<worksheet><sheetData><row><c><v>7</v></c></row>" +
                                     std::string(4000, ' ') + "</sheetData></worksheet>"));
  WorkbookLimits limits;
  limits.partBytes = 2000;
  limits.sheetBytes = 8000;
  size_t rows = 0;
  // ++rows > 0 is always true, so the taker never stops the reading.
  const auto count = [&](const SheetRow&) { return ++rows > 0; };
  ReadWorkbookRows(*fs_, folder_ / "book.xlsx", count, limits);
  EXPECT_EQ(rows, 1u);
  // 3000 is below the sheet's size, so the streamed read is refused.
  limits.sheetBytes = 3000;
  EXPECT_THROW(ReadWorkbookRows(*fs_, folder_ / "book.xlsx", count, limits), WorkbookError);
}

// Ids 14 and 22 are built-in dates and 2 is not. In codes, d, m and y make a date. The m of h:mm
// and mm:ss counts as minutes. A colour in brackets, an escaped \d and General make no date. The
// bracketed prefix before d mmmm yyyy does not hide its date.
TEST_F(XlsxReaderTest, DateFormats) {
  const struct {
    int id;
    const char* code;
    bool date;
  } cases[] = {
      {14, "", true},
      {22, "", true},
      {2, "", false},
      {164, "dd/mm/yyyy", true},
      {165, "mmm-yy", true},
      {166, "h:mm", false},
      {167, "mm:ss", false},
      {168, "[Red]0.00", false},
      {169, "0\\d", false},
      {170, "General", false},
      {171, "[$-410]d mmmm yyyy", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDateFormat(c.id, c.code), c.date) << c.id << " " << c.code;
}

// Every case must throw WorkbookError with the file's path in its text; a case that returns
// normally is a failure.
TEST_F(XlsxReaderTest, FilesThatAreNoWorkbookGiveAnErrorNamingTheFile) {
  const std::string sheet =
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
  const struct {
    const char* what;
    std::string bytes;
    size_t cap;
  } cases[] = {
      {"not a zip", "just some text", kMaxWorkbookPartBytes},
      {"no workbook", BuildZip({{"a.txt", "x"}}), kMaxWorkbookPartBytes},
      {"broken XML", Package("<worksheet><sheetData><row>"), kMaxWorkbookPartBytes},
      {"shared string missing",
       Package("<worksheet><sheetData><row><c t=\"s\"><v>3</v></c></row></sheetData></worksheet>"),
       kMaxWorkbookPartBytes},
      {"number that is none",
       Package("<worksheet><sheetData><row><c><v>abc</v></c></row></sheetData></worksheet>"),
       kMaxWorkbookPartBytes},
      {"part over the cap", Package(sheet + std::string(4000, ' ')), 2000},
  };
  for (const auto& c : cases) {
    try {
      ReadBytes(c.bytes, c.cap);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const WorkbookError& e) {
      EXPECT_NE(std::string(e.what()).find(folder_ / "book.xlsx"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

// A few bytes of a sheet can stand for far more cells: a cell in the last column holds
// the empty cells before it, and a long shared string is held once for every cell that
// names it. Such a sheet is read while it fits twice the part cap and refused beyond it.
TEST_F(XlsxReaderTest, CellsHeldInMemoryStayWithinTheCap) {
  // XFD is the last column, 16384, so each of these eight tiny rows holds 16384 cells once it is
  // read.
  std::string farRight = "<worksheet><sheetData>";
  for (int r = 1; r <= 8; ++r)
    farRight += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
  farRight += "</sheetData></worksheet>";
  std::string named = "<worksheet><sheetData>";
  for (int r = 1; r <= 8; ++r) named += "<row><c t=\"s\"><v>0</v></c></row>";
  named += "</sheetData></worksheet>";
  // Eight cells name this 200000-character string, so reading them holds 1600000 characters of
  // text.
  const std::string shared = "<sst><si><t>" + std::string(200000, 'x') + "</t></si></sst>";
  // A cap of 4 MiB leaves room for both sheets, which read in full.
  const Sheet cells = ReadBytes(Package(farRight), 4 << 20);
  ASSERT_EQ(cells.rows.size(), 8u);
  EXPECT_EQ(cells.rows[7].size(), 16384u);
  const Sheet texts = ReadBytes(Package(named, shared), 4 << 20);
  ASSERT_EQ(texts.rows.size(), 8u);
  EXPECT_EQ(texts.At(7, 0).text.size(), 200000u);
  // With a 300000-byte cap, twice the cap is 600000 bytes, less than the 1600000 characters of
  // text above. Both sheets must be refused with an error that names the file and says "memory".
  for (const std::string& bytes : {Package(farRight), Package(named, shared)}) {
    try {
      ReadBytes(bytes, 300000);
      ADD_FAILURE() << "no error";
    } catch (const WorkbookError& e) {
      EXPECT_NE(std::string(e.what()).find(folder_ / "book.xlsx"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kelmora
