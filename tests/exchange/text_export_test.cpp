// The text exports: delimited lines read back by a standard CSV reader, the print format's
// cells, the columns chosen, the rows' order, the file replaced only when complete, and a
// failed write of an output file (an export, a sorted copy) reported as the write's own.
#include "exchange/text_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "catalog/open_table.h"
#include "commands/table_commands.h"
#include "common/errors.h"
#include "exchange/xlsx_export.h"
#include "storage/row_write.h"
#include "storage/table_cursor.h"
#include "support/cli_runner.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

const char kStock[] =
    "Code As String*6 UseAs Key Unique\r\n"
    "Qty As Num*10 UseAs Index\r\n"
    "Born As Date\r\n"
    "Note As String*30\r\n"
    "SkipLine";

class TextExportTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    testing::TableMaker::Options o;
    o.deleted = {5};
    maker_.Create("Stock", kStock,
                  {{"Rossi", "42", "2001-02-03", "", "\r\n"},
                   {"Q\"x", "1200000", "", "two\r\nlines", "\r\n"},
                   {"Zeta", "0", "1999-12-31", "tab\there", "\r\n"},
                   {"Alfa", "-3.5", "", "say \"hi\"", "\r\n"},
                   {"Gone", "7", "", "deleted", "\r\n"}},
                  o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "Stock"));
  }
  const TableDesc& t() { return session_.Table(session_.PageOf("Stock")); }
  std::vector<bool> All() { return std::vector<bool>(t().Layout.Columns.size(), true); }
  // The row's plain bytes, as the iterator gives them.
  std::string RowOf(int n) {
    auto data = session_.fs().Open(folder() + "Stock_Data.txt", platform::OpenMode::kRead);
    const int32_t length = t().Layout.RowLength;
    return data->ReadString(static_cast<uint64_t>(n - 1) * length, static_cast<size_t>(length));
  }
  TextExportResult Export(const TextExportRequest& r, const std::string& path) {
    return ExportText(session_, t(), r, path);
  }

  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
};

// Fields of a delimited file as Python's csv module reads them with the delimiter,
// one line per record, fields joined by "|" and line breaks shown as "\n".
std::string ReadWithCsvModule(const std::string& path, const std::string& delimiter,
                              const std::string& work) {
  const std::string script = work + "read.py";
  std::ofstream(script) << "import csv, sys\n"
                           "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
                           "    for rec in csv.reader(f, delimiter=sys.argv[2]):\n"
                           "        print('|'.join(x.replace('\\r\\n', '\\\\n') for x in rec))\n";
  const std::string out = work + "csv.out";
  const std::string cmd = "python3 " + testing::ShellQuote(script) + " " +
                          testing::ShellQuote(path) + " " + testing::ShellQuote(delimiter) + " >" +
                          testing::ShellQuote(out);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return testing::SlurpFile(out);
}

TEST_F(TextExportTest, DelimitedLinesFollowTheQuotingRules) {
  const std::vector<bool> all = All();
  // Texts trimmed and quoted, numbers and dates as shown, the SkipLine column left out.
  EXPECT_EQ(DelimitedLine(t().Layout, RowOf(1), all, ";"), "\"Rossi\";42;2001-02-03;");
  // A double quote becomes a blank; an empty text has no quotes; the delimiter may be long.
  EXPECT_EQ(DelimitedLine(t().Layout, RowOf(2), all, "<>"), "\"Q x\"<>1200000<><>\"two\r\nlines\"");
  EXPECT_EQ(DelimitedLine(t().Layout, RowOf(4), all, ","), "\"Alfa\",-3.5,,\"say  hi \"");
  // Exactly the chosen columns, in the table's order.
  EXPECT_EQ(DelimitedLine(t().Layout, RowOf(1), {false, true, false, true, true}, ";"), "42;");
  EXPECT_EQ(DelimitedLine(t().Layout, RowOf(1), {true, false, true, false, false}, ";"),
            "\"Rossi\";2001-02-03");
}

TEST_F(TextExportTest, DelimitedFileReadsBackWithACsvReader) {
  TextExportRequest r;
  r.exported = All();
  r.delimiter = ";";
  const std::string path = work_.path() + "Stock_Dlm.txt";
  const TextExportResult result = Export(r, path);
  EXPECT_EQ(result.status, RowStatus::kEnd);
  EXPECT_EQ(result.rows, 4);
  // Key order; the deleted row is left out.
  EXPECT_EQ(ReadWithCsvModule(path, ";", work_.path()),
            "Alfa|-3.5||say  hi \n"
            "Q x|1200000||two\\nlines\n"
            "Rossi|42|2001-02-03|\n"
            "Zeta|0|1999-12-31|tab\there\n");
}

TEST_F(TextExportTest, PrintFormatCellsHeaderAndGrouping) {
  const std::vector<bool> all = All();
  // Widths: Code 6+2; Qty 10+2; Born 8+2+2; Note 30+2.
  EXPECT_EQ(PrintWidth(t().Layout, 0), 8u);
  EXPECT_EQ(PrintWidth(t().Layout, 2), 12u);
  const std::string header = PrintHeader(t().Layout, all);
  EXPECT_EQ(header, " Code   " + std::string(9, ' ') + "Qty" + std::string(8, ' ') + "Born" +
                        " Note" + std::string(27, ' '));
  // A million grouped and right-aligned; CR LF shown as " |".
  EXPECT_EQ(PrintLine(t().Layout, RowOf(2), all, true), " Q\"x    " + std::string(3, ' ') +
                                                            "1,200,000" + std::string(12, ' ') +
                                                            " two |lines" + std::string(21, ' '));
  EXPECT_EQ(PrintLine(t().Layout, RowOf(2), {false, true, false, false, false}, false),
            "   1.200.000");
  // 0 is blank; a tab becomes a blank; a number with a fraction stays as stored.
  EXPECT_EQ(PrintLine(t().Layout, RowOf(3), {false, true, true, true, false}, true),
            std::string(12, ' ') + "  1999-12-31" + " tab here" + std::string(23, ' '));
  EXPECT_EQ(PrintLine(t().Layout, RowOf(4), {false, true, false, false, false}, true),
            "        -3.5");
  // A name longer than its field widens the cell: at least the name + 2.
  TableLayout narrow = t().Layout;
  narrow.Columns[1].Name = PadRight("QuantityOnHand", kColumnNameWidth);
  EXPECT_EQ(PrintWidth(narrow, 1), 16u);
}

TEST_F(TextExportTest, AGroupedNumberWiderThanItsCellIsNotCut) {
  std::string row = RowOf(1);
  row.replace(6, 10, "9999999999");
  EXPECT_EQ(PrintLine(t().Layout, row, {false, true, false, false, false}, true), "9,999,999,999");
}

TEST_F(TextExportTest, FileHasHeaderBlankLineAndRowsInIndexOrder) {
  TextExportRequest r;
  r.format = TextFormat::kPrint;
  r.exported = {true, true, false, false, false};
  r.slot = 1;  // the Qty index
  const std::string path = work_.path() + "Stock_Prt.txt";
  ASSERT_EQ(Export(r, path).rows, 4);
  EXPECT_EQ(testing::SlurpFile(path), " Code   " + std::string(9, ' ') + "Qty\r\n \r\n" +
                                          " Alfa   " + std::string(8, ' ') + "-3.5\r\n" +
                                          " Zeta   " + std::string(12, ' ') + "\r\n" + " Rossi  " +
                                          std::string(10, ' ') + "42\r\n" + " Q\"x    " +
                                          std::string(3, ' ') + "1,200,000\r\n");
}

TEST_F(TextExportTest, EncryptedTableIsExportedDeciphered) {
  testing::TableMaker::Options o;
  o.cryptoKey = 345678;
  maker_.Create("Safe", "K As String*4 UseAs Key Unique\r\nV As Num*5", {{"bb", "2"}, {"aa", "1"}},
                o);
  ASSERT_TRUE(OpenTable(session_, "Safe"));
  const TableDesc& safe = session_.Table(session_.PageOf("Safe"));
  TextExportRequest r;
  r.exported = {true, true};
  const std::string path = work_.path() + "Safe_Dlm.txt";
  ASSERT_EQ(ExportText(session_, safe, r, path).rows, 2);
  EXPECT_EQ(testing::SlurpFile(path), "\"aa\";1\r\n\"bb\";2\r\n");
}

TEST_F(TextExportTest, AFailedExportLeavesThePreviousFile) {
  const std::string path = work_.path() + "Stock_Dlm.txt";
  std::ofstream(path, std::ios::binary) << "previous";
  // Another user holds the table's key file for writing: the export cannot start.
  {
    auto held = session_.fs().Open(folder() + "Stock_Key.txt", platform::OpenMode::kReadWrite);
    TextExportRequest r;
    r.exported = All();
    try {
      Export(r, path);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kPermissionDenied);
    }
  }
  EXPECT_EQ(testing::SlurpFile(path), "previous");
  // A complete export replaces it.
  TextExportRequest r;
  r.exported = {true, false, false, false, false};
  Export(r, path);
  EXPECT_EQ(testing::SlurpFile(path), "\"Alfa\"\r\n\"Q x\"\r\n\"Rossi\"\r\n\"Zeta\"\r\n");
}

// A full disk while an output file is written (the text export, the workbook put in
// place, sorted reading's copy) is reported as the write's error, never as a table that
// needs reorganizing; nothing is left at the output's place.
TEST_F(TextExportTest, AFullOutputDiskIsReportedAsTheWritesError) {
  using Op = platform::FaultyFileSystem::Op;
  const struct {
    const char* what;
    Op op;
    std::function<bool(Session&)> run;  // true when the command did its work
  } cases[] = {
      {"text export", Op::Write,
       [&](Session& s) {
         TextExportRequest r;
         r.exported = All();
         return !RunTextExport(s, t(), r, std::string(";")).empty();
       }},
      {"workbook export", Op::Rename,
       [&](Session& s) {
         return !RunExcelExport(s, t(), All(), 0, "", OfficeOptions{}).path.empty();
       }},
      {"sorted reading", Op::Write,
       [&](Session& s) {
         return commands::ReadSorted(s, s.PageOf("Stock"), "Qty", [](std::string_view) {}) ==
                commands::Outcome::kDone;
       }},
  };
  for (const auto& c : cases) {
    platform::FaultyFileSystem faulty(*fs_);
    ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
    Session s(faulty, dialogs);
    ShareWorkspace(s);
    faulty.FailAt(c.op, 1, err::kDiskFull);
    EXPECT_FALSE(c.run(s)) << c.what;
    EXPECT_EQ(faulty.Calls(c.op), 1) << c.what;
    ASSERT_FALSE(dialogs.calls().empty()) << c.what;
    EXPECT_EQ(dialogs.calls().back().title, "Table: Stock") << c.what;
    EXPECT_EQ(dialogs.calls().back().text, " (61  Disk full)") << c.what;
    EXPECT_EQ(session_.fs().ListFiles(session_.PersDataFolder), std::vector<std::string>())
        << c.what;
  }
}

TEST_F(TextExportTest, CommandLineExport) {
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  };
  testing::CliOutcome o =
      run({"export", "Stock", "dlm", "--delimiter", "|", "--columns", "Qty,code", "--by", "Qty"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, folder() + "PersData/Stock_Dlm.txt\n");
  EXPECT_EQ(testing::SlurpFile(folder() + "PersData/Stock_Dlm.txt"),
            "\"Alfa\"|-3.5\r\n\"Zeta\"|0\r\n\"Rossi\"|42\r\n\"Q x\"|1200000\r\n");
  EXPECT_NE(
      o.err.find("File: Stock_Dlm.txt | was created in the folder: " + folder() + "PersData/"),
      std::string::npos)
      << o.err;
  // Without --delimiter the delimiter the window offers, ";", is taken; nothing is asked.
  o = run({"export", "Stock", "dlm", "--columns", "Qty,code"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("Fill in with columns delimiter"), std::string::npos) << o.err;
  EXPECT_EQ(testing::SlurpFile(folder() + "PersData/Stock_Dlm.txt"),
            "\"Alfa\";-3.5\r\n\"Q x\";1200000\r\n\"Rossi\";42\r\n\"Zeta\";0\r\n");
  o = run({"export", "Stock", "prt", "--columns", "Nope"});
  EXPECT_EQ(o.status, 2);
  o = run({"export", "Stock", "dlm", "--by", "Note", "--delimiter", ";"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Index not found."), std::string::npos) << o.err;
}

}  // namespace
}  // namespace kelmora
