// libFuzzer target: a workbook (.xlsx) of arbitrary bytes read as the import reads it:
// the active sheet found through the package's relationships, its rows streamed, the
// first one through the header check and every later one's values converted for a table
// with a column of every kind and composed into rows. A file that is no workbook gives an
// error naming the file.
//
// Input: the file's bytes or its parts (package_input.h). The parts and the sheet are read
// with a cap of 16 MiB instead of the import's: no input of the run's length inflates
// beyond it, and a row that makes the reader hold the most it may (twice the cap) stays
// quick under the sanitizers.
//
// With KELMORA_FUZZ_SEED=DIR set, the target writes sound workbooks into DIR and ends:
// one written by libxlsxwriter with cells of every kind, and packages in the other forms
// the reader takes (inline strings, rich runs, prefixed names, gaps), built by the
// program's own zip writer.
#include <xlsxwriter.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "definitions/parser.h"
#include "exchange/import.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_reader.h"
#include "exchange/zip_package.h"
#include "fuzz_support.h"
#include "package_input.h"
#include "platform/file_system.h"
#include "storage/row_codec.h"
#include "storage/table_desc.h"

namespace {

using namespace kelmora;
using fuzz::Expect;

using fuzz::kEveryKind;

constexpr size_t kPartCap = size_t{16} << 20;

std::string& BookPath() {
  static std::string path;
  return path;
}

TableLayout Layout() {
  const ParseResult r = ParseDefinition({true, "", 1000000}, "T", kEveryKind);
  if (r.Error()) fuzz::Fail("the table of every kind: " + r.Messages[0].text);
  TableLayout layout;
  layout.RowLength = static_cast<int32_t>(r.RowLength);
  layout.Columns = r.Columns;
  return layout;
}

void WriteLibxlsxwriterSeed(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* first = workbook_add_worksheet(wb, "First");
  lxw_worksheet* sheet = workbook_add_worksheet(wb, "Second");
  lxw_format* iso = workbook_add_format(wb);
  format_set_num_format(iso, "yyyy-mm-dd");
  lxw_format* builtin = workbook_add_format(wb);
  format_set_num_format_index(builtin, 14);
  const char* header[] = {"Name", "Age", "Born", "Note", "Total"};
  for (int c = 0; c < 5; ++c) worksheet_write_string(sheet, 0, c, header[c], nullptr);
  worksheet_write_string(first, 0, 0, "not this sheet", nullptr);
  worksheet_write_string(sheet, 1, 0, "Anna", nullptr);
  worksheet_write_number(sheet, 1, 1, 31, nullptr);
  lxw_datetime day = {1990, 2, 28, 0, 0, 0};
  worksheet_write_datetime(sheet, 1, 2, &day, iso);
  worksheet_write_string(sheet, 1, 3, "two\nlines \xE2\x82\xAC", nullptr);
  worksheet_write_formula_str(sheet, 1, 4, "=B2+1", nullptr, "32");
  worksheet_write_boolean(sheet, 2, 0, 1, nullptr);
  worksheet_write_number(sheet, 2, 2, 36951, builtin);
  worksheet_activate(sheet);
  if (workbook_close(wb) != LXW_NO_ERROR) fuzz::Fail("libxlsxwriter seed");
}

std::vector<std::pair<std::string, std::string>> PackageSeed() {
  const char* rels =
      "<Relationships xmlns=\"urn:r\">"
      "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"sheets/one.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"/xl/strings.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>";
  return {{"_rels/.rels",
           "<Relationships><Relationship Id=\"r1\" Type=\"x/officeDocument\" "
           "Target=\"xl/book.xml\"/></Relationships>"},
          {"xl/book.xml",
           "<x:workbook xmlns:x=\"urn:m\" xmlns:r=\"urn:rel\"><x:bookViews><x:workbookView "
           "activeTab=\"0\"/></x:bookViews><x:sheets><x:sheet name=\"S\" r:id=\"rId1\"/>"
           "</x:sheets></x:workbook>"},
          {"xl/_rels/book.xml.rels", rels},
          {"xl/styles.xml",
           "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"d/m/yy;@\"/></numFmts>"
           "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"},
          {"xl/strings.xml",
           "<sst><si><r><t>Na</t></r><r><t xml:space=\"preserve\">me </t></r><rPh><t>p</t></rPh>"
           "</si><si><t>a_x000D_b</t></si></sst>"},
          {"xl/sheets/one.xml",
           "<x:worksheet xmlns:x=\"urn:m\"><x:sheetData>"
           "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
           "<x:c t=\"inlineStr\"><x:is><x:t>Age</x:t></x:is></x:c></x:row>"
           "<x:row r=\"3\"><x:c r=\"A3\" t=\"s\"><x:v>1</x:v></x:c><x:c r=\"C3\" s=\"1\">"
           "<x:v>36951.5</x:v></x:c><x:c r=\"D3\" t=\"e\"><x:v>#N/A</x:v></x:c>"
           "<x:c r=\"E3\" t=\"str\"><x:v>7</x:v></x:c></x:row>"
           "</x:sheetData></x:worksheet>"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const std::string folder = fuzz::MakeTempFolder("xlsx");
  BookPath() = folder + "book.xlsx";
  if (const char* seed = std::getenv("KELMORA_FUZZ_SEED")) {
    const std::string written = folder + "written.xlsx";
    WriteLibxlsxwriterSeed(written);
    fuzz::WriteFile(std::string(seed) + "/libxlsxwriter", fuzz::FileInput(fuzz::ReadFile(written)));
    fuzz::WriteFile(std::string(seed) + "/package", fuzz::FileInput(BuildZip(PackageSeed())));
    fuzz::WriteFile(std::string(seed) + "/parts", fuzz::PartsInput(PackageSeed()));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<platform::FileSystem> fs = platform::NewPosixFileSystem();
  static const TableLayout layout = Layout();
  fuzz::WriteFile(BookPath(), fuzz::PackageOfInput(
                                  std::string_view(reinterpret_cast<const char*>(data), size)));
  WorkbookLimits limits;
  limits.partBytes = kPartCap;
  limits.sheetBytes = kPartCap;
  limits.columns = ExportableColumns(layout);
  size_t previous = 0;
  bool first = true;
  const auto row = [&](const SheetRow& sheetRow) {
    Expect(first || sheetRow.index > previous, "the sheet's rows come in order");
    Expect(sheetRow.cells.size() <= limits.columns, "a row holds no cell beyond the columns");
    previous = sheetRow.index;
    if (first) {
      first = false;
      WrongHeaderLines(layout, sheetRow);
      return true;
    }
    SheetRowValues values = ConvertSheetRow(layout, sheetRow);
    if (values.empty || values.refusal != CellRefusal::kNone) return true;
    const ComposedRow composed = ComposeRow(layout, std::move(values.values));
    Expect(composed.bytes.size() == static_cast<size_t>(layout.RowLength),
           "a row from the sheet has the row length");
    return true;
  };
  try {
    ReadWorkbookRows(*fs, BookPath(), row, limits);
  } catch (const WorkbookError& e) {
    Expect(std::string_view(e.what()).substr(0, BookPath().size()) == BookPath(),
           "a workbook's error names the file");
  }
  return 0;
}
