// CSV files read as rows of text cells: the quoting rules, the three line ends, the
// encodings and the delimiter, and the files refused.
#include "exchange/csv_reader.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/temp_folder.h"

namespace kelmora {
namespace {

// The rows of a CSV text, each as its cells' texts joined by "|" ("-" for an empty cell).
std::vector<std::string> RowsOf(const std::string& bytes, const CsvLimits& limits = {}) {
  // Writes the bytes to a temporary file and reads them back through ReadCsvRows on the POSIX file
  // system.
  platform::testing::TempFolder folder;
  folder.Write("in.csv", bytes);
  auto fs = platform::NewPosixFileSystem();
  std::vector<std::string> rows;
  size_t expected = 0;
  ReadCsvRows(*fs, folder / "in.csv", [&](const SheetRow& row) {
    // Row indexes must count from 0 with no gap, empty lines included.
    EXPECT_EQ(row.index, expected++);
    std::string line;
    for (const SheetCell& cell : row.cells) {
      if (!line.empty()) line += "|";
      line += cell.kind == SheetCell::Kind::kEmpty ? "-" : cell.text;
    }
    rows.push_back(line);
    return true;
  }, limits);
  return rows;
}

TEST(CsvReaderTest, RecordsFieldsAndQuotes) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
  } cases[] = {
      {"plain, LF", "a,b\n1,2\n", {"a|b", "1|2"}},
      {"CR LF, no last line end", "a,b\r\n1,2", {"a|b", "1|2"}},
      {"CR alone", "a,b\r1,2\r", {"a|b", "1|2"}},
      {"quoted delimiter and quote", "\"x, y\",\"say \"\"hi\"\"\"\n", {"x, y|say \"hi\""}},
      {"line breaks inside quotes", "\"one\r\ntwo\",3\n\"a\nb\"\n", {"one\r\ntwo|3", "a\nb"}},
      {"empty fields", "a,,c\n,,\n,x\n", {"a|-|c", "", "-|x"}},
      {"empty line", "a\n\nb\n", {"a", "", "b"}},
      {"empty quoted field", "\"\",b\n", {"-|b"}},
      {"stray quotes kept", "ab\"c,\"d\"e\n", {"ab\"c|de"}},
      {"byte-order mark", "\xEF\xBB\xBFName,Qty\n", {"Name|Qty"}},
      {"UTF-8 kept", "Citt\xC3\xA0,\xE2\x82\xAC\n", {"Citt\xC3\xA0|\xE2\x82\xAC"}},
      {"Windows-1252 read", "Citt\xE0,\x80\n", {"Citt\xC3\xA0|\xE2\x82\xAC"}},
      {"overlong UTF-8 is Windows-1252", "\xC0\xAF\n", {"\xC3\x80\xC2\xAF"}},
      {"semicolons in the first line", "Name;Qty\nA;1,5\n", {"Name|Qty", "A|1,5"}},
      {"commas win a tie", "a,b;c\n", {"a|b;c"}},
      {"blanks kept", " a , b \n", {" a | b "}},
  };
  // As the cases show, empty cells at a row's end are dropped, so ",," gives no cells, while inner
  // empty cells and an empty quoted cell stay; bytes that are not valid UTF-8, overlong forms
  // included, are read as Windows-1252 and given back as UTF-8; the delimiter is the semicolon
  // only when the first line has more of them than commas.
  for (const auto& c : cases) EXPECT_EQ(RowsOf(c.bytes), c.rows) << c.name;
}

TEST(CsvReaderTest, FilesThatAreNoCsvAreRefusedWithTheirLine) {
  EXPECT_THROW(
      {
        try {
          RowsOf("a,b\n\"open\n");
        } catch (const CsvError& e) {
          EXPECT_STREQ(e.what(), "a quoted field that is never closed (line 3)");
          throw;
        }
      },
      CsvError);
  // Four bytes fit a field of fieldBytes 4 and two cells fit columns 2; a fifth byte, even in a
  // later row, or a third cell throws.
  CsvLimits small;
  small.fieldBytes = 4;
  small.columns = 2;
  EXPECT_EQ(RowsOf("abcd,x\n", small), std::vector<std::string>{"abcd|x"});
  EXPECT_THROW(RowsOf("ok\nabcde\n", small), CsvError);
  EXPECT_THROW(RowsOf("a,b,c\n", small), CsvError);
}

TEST(CsvReaderTest, TheSinkStopsTheReading) {
  platform::testing::TempFolder folder;
  folder.Write("in.csv", "a\nb\n\"never closed\n");
  auto fs = platform::NewPosixFileSystem();
  std::vector<std::string> seen;
  ReadCsvRows(*fs, folder / "in.csv", [&](const SheetRow& row) {
    seen.push_back(row.cells.at(0).text);
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  // The extension is matched with any letter case.
  EXPECT_TRUE(IsCsvFile("x/People.CSV"));
  EXPECT_FALSE(IsCsvFile("x/People.xlsx"));
}

}  // namespace
}  // namespace kelmora
