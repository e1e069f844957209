// Import from a spreadsheet through kelmora-cli: the merge in key order with a Unique and
// a NotUnique key, also when the rows sort in many runs, values converted as an insert
// converts them and refused when they would change, the sheet ending at an empty row, an
// encrypted table, a wrong header or a refused value that leaves every file as it was,
// and a workbook the office suite made from a CSV file.
#include "exchange/import.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <variant>

#include "catalog/open_table.h"
#include "common/errors.h"
#include "exchange/office.h"
#include "exchange/xlsx_reader.h"
#include "platform/process.h"
#include "storage/row_codec.h"
#include "support/cli_runner.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

struct Day {
  int year, month, day;
};
using Cell = std::variant<std::monostate, std::string, double, Day>;
using Rows = std::vector<std::vector<Cell>>;

void WriteWorkbook(const std::string& path, const Rows& rows) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "dd/mm/yyyy");
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      const Cell& cell = rows[r][c];
      if (auto* s = std::get_if<std::string>(&cell))
        worksheet_write_string(ws, row, col, s->c_str(), nullptr);
      else if (auto* d = std::get_if<double>(&cell))
        worksheet_write_number(ws, row, col, *d, nullptr);
      else if (auto* day = std::get_if<Day>(&cell)) {
        lxw_datetime dt = {day->year, day->month, day->day, 0, 0, 0};
        worksheet_write_datetime(ws, row, col, &dt, date);
      }
    }
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

const char kPeople[] =
    "Code As String*6 UseAs Key Unique\r\n"
    "Name As String*12 UseAs Index\r\n"
    "Qty As Num*8\r\n"
    "Born As Date\r\n"
    "SkipLine";
const char kLog[] =
    "Code As String*6 UseAs Key NotUnique\r\n"
    "Name As String*12\r\n"
    "Qty As Num*8\r\n"
    "Born As Date\r\n"
    "SkipLine";

class ImportTest : public testing::SessionTest {
 protected:
  void SetUp() override { maker_.Start(); }
  void Make(const std::string& name, const char* definition, testing::TableMaker::Options o = {}) {
    maker_.Create(name, definition,
                  {{"C", "old C", "3", "2000-01-01", "\r\n"},
                   {"A", "old A", "1", "", "\r\n"},
                   {"B", "old B", "2", "", "\r\n"}},
                  o);
  }
  testing::CliOutcome Cli(std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  }
  std::string All(const std::string& table) {
    const testing::CliOutcome o = Cli({"read", table, "--all"});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }
  void ExpectSound(const std::string& table) {
    const testing::CliOutcome o = Cli({"check", table});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
  }
  std::string Book(const Rows& rows) {
    const std::string path = work_ / "sheet.xlsx";
    WriteWorkbook(path, rows);
    return path;
  }
  // Every file of the table, by name.
  std::map<std::string, std::string> Files(const std::string& table) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(table + "_", 0) == 0) files[name] = Read(name);
    }
    return files;
  }

  const std::vector<Cell> header_ = {std::string("Code"), std::string("Name"), std::string("Qty"),
                                     std::string("Born")};
  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
};

TEST_F(ImportTest, UniqueKeyKeepsTheSheetRowOfAKey) {
  Make("People", kPeople);
  const std::string book =
      Book({header_,
            {std::string("B"), std::string("sheet B"), 20.5, Day{1999, 12, 31}},
            {std::string("D"), std::string("sheet D"), 4.0},
            {std::string("B"), std::string("second B"), 21.0},
            {std::string("0"), std::string("zero"), std::string("7")}});
  const testing::CliOutcome o = Cli({"import", "People", book});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("Kelmora: Import done."), std::string::npos) << o.err;
  EXPECT_EQ(All("People"),
            "Code,Name,Qty,Born\n"
            "0,zero,7,\n"
            "A,old A,1,\n"
            "B,sheet B,20.5,1999-12-31\n"
            "C,old C,3,2000-01-01\n"
            "D,sheet D,4,\n");
  // The index was built again from the new rows.
  EXPECT_EQ(Cli({"read", "People", "--by", "Name", "--first"}).out,
            "Code,Name,Qty,Born\nA,old A,1,\n");
  ExpectSound("People");
}

// A CSV file merges as a workbook does, read directly: its header names the columns, its
// values convert as typed ones, and a value refused on its last line changes nothing.
TEST_F(ImportTest, CsvFileMergesAsAWorkbookDoes) {
  Make("People", kPeople);
  // Windows-1252 ("Citt\xE0"), a quoted comma, a Unique key replaced, CR LF line ends.
  work_.Write("people.csv",
              "Code,Name,Qty,Born\r\nB,\"csv, B\",12.5,2010-05-06\r\nF,Citt\xE0,3,\r\n");
  const testing::CliOutcome o = Cli({"import", "People", work_ / "people.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("Kelmora: Import done."), std::string::npos) << o.err;
  EXPECT_EQ(All("People"),
            "Code,Name,Qty,Born\n"
            "A,old A,1,\n"
            "B,\"csv, B\",12.5,2010-05-06\n"
            "C,old C,3,2000-01-01\n"
            "F,Città,3,\n");
  ExpectSound("People");

  const auto before = Files("People");
  work_.Write("bad.csv", "Code;Name;Qty;Born\nG;fits;1;\nH;h;1,234;\n");
  const testing::CliOutcome bad = Cli({"import", "People", work_ / "bad.csv"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Import stopped, no data has been changed. Sheet row: 3, column: Qty"),
            std::string::npos)
      << bad.err;
  work_.Write("open.csv", "Code,Name,Qty,Born\nG,\"never closed\n");
  const testing::CliOutcome open = Cli({"import", "People", work_ / "open.csv"});
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.err.find("The file is not a readable CSV file: " + work_ / "open.csv" +
                          " | a quoted field that is never closed (line 3)"),
            std::string::npos)
      << open.err;
  EXPECT_EQ(Files("People"), before);
}

TEST_F(ImportTest, NotUniqueKeyKeepsEveryRowSheetRowsFirst) {
  Make("Log", kLog);
  const std::string book = Book({header_,
                                 {std::string("B"), std::string("sheet B"), 5.0},
                                 {std::string("A"), std::string("sheet A"), 6.0},
                                 {std::string("B"), std::string("sheet B2"), 7.0}});
  ASSERT_EQ(Cli({"import", "Log", book}).status, 0);
  EXPECT_EQ(All("Log"),
            "Code,Name,Qty,Born\n"
            "A,sheet A,6,\n"
            "A,old A,1,\n"
            "B,sheet B,5,\n"
            "B,sheet B2,7,\n"
            "B,old B,2,\n"
            "C,old C,3,2000-01-01\n");
  ExpectSound("Log");
}

TEST_F(ImportTest, ReplaceEmptyRowAndEncryptedTable) {
  testing::TableMaker::Options o;
  o.cryptoKey = 345678;
  Make("Secret", kPeople, o);
  const std::string book = Book({header_,
                                 {std::string("K"), std::string("Città"), 1.0},
                                 {std::string("E"), std::string("name of E 12")},
                                 {},
                                 {std::string("Z"), std::string("after the gap"), 2.0}});
  ASSERT_EQ(Cli({"import", "Secret", book, "--replace"}).status, 0);
  EXPECT_EQ(All("Secret"),
            "Code,Name,Qty,Born\n"
            "E,name of E 12,0,\n"
            "K,Città,1,\n");
  ExpectSound("Secret");
  // Stored enciphered: the plain name is not in the data file.
  EXPECT_EQ(Read("Secret_Data.txt").find("name of E"), std::string::npos);
}

TEST_F(ImportTest, WrongHeaderStopsWithEveryFileUnchanged) {
  Make("People", kPeople);
  const auto before = Files("People");
  const std::string book = Book({{std::string("code"), std::string("Surname"), std::string("Qty")},
                                 {std::string("X"), std::string("x"), 1.0}});
  const testing::CliOutcome o = Cli({"import", "People", book});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Kelmora: The following column names of Excel file are wrong: | "
                       "Surname  ==>  Name |   ==>  Born\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(Files("People"), before);
}

// A value the table cannot keep as the sheet has it stops the import before any file is
// touched; the message names its sheet row and column and says why.
TEST_F(ImportTest, AValueThatWouldChangeStopsWithEveryFileUnchanged) {
  Make("People", kPeople);
  const auto before = Files("People");
  const struct {
    std::vector<Cell> refused;
    const char* message;
  } cases[] = {
      {{std::string("N"), std::string("a name longer than 12")},
       "Sheet row: 3, column: Name | The text is longer than the column."},
      {{std::string("N"), std::string("n"), 123456789.0},
       "Sheet row: 3, column: Qty | The value is not a number the column can hold."},
      {{std::string("N"), std::string("n"), std::string("1,234")},
       "Sheet row: 3, column: Qty | The number is ambiguous: the comma may separate the "
       "decimals or the thousands."},
      {{std::string("N"), std::string("n"), 1.0, std::string("31/02/2020")},
       "Sheet row: 3, column: Born | The value is not a date."},
  };
  for (const auto& c : cases) {
    const std::string book =
        Book({header_, {std::string("M"), std::string("fits"), 1.5}, c.refused});
    const testing::CliOutcome o = Cli({"import", "People", book, "--replace"});
    EXPECT_EQ(o.status, 1) << c.message;
    EXPECT_NE(o.err.find(std::string("Table: People: Import stopped, no data has been changed. ") +
                         c.message + "\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(Files("People"), before) << c.message;
  }
  ExpectSound("People");
}

// A row whose stored bytes would begin with the deleted-row mark would be read as a
// deleted one: it stops the import, whether the existing rows stay or go.
TEST_F(ImportTest, ARowStoredAsADeletedOneStopsTheImport) {
  Make("People", kPeople);
  const auto before = Files("People");
  work_.Write("marked.csv", "Code,Name,Qty,Born\nM,fits,1,\n\xFF\xFFx,lost,2,\n");
  for (const char* replace : {"", "--replace"}) {
    std::vector<std::string> args = {"import", "People", work_ / "marked.csv"};
    if (*replace) args.push_back(replace);
    const testing::CliOutcome o = Cli(args);
    EXPECT_EQ(o.status, 1) << replace;
    EXPECT_NE(o.err.find("Table: People: Import stopped, no data has been changed. Sheet row: 3, "
                         "column: Code | The row would be stored beginning with the deleted-row "
                         "mark"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(Files("People"), before) << replace;
  }
}

// More rows than one run of the external sort holds: the runs merge in key order, rows of
// equal keys keep their order in the sheet, a Unique key keeps the sheet's first row.
TEST_F(ImportTest, ManyRowsSortInRunsAndMergeInKeyOrder) {
  Make("Log", kLog);
  Make("People", kPeople);
  Rows rows = {header_};
  for (int i = 149; i >= 0; --i)
    for (const char* name : {"first", "second"}) {
      char code[8];
      std::snprintf(code, sizeof code, "K%03d", i);
      rows.push_back({std::string(code), std::string(name), static_cast<double>(i)});
    }
  const std::string book = Book(rows);
  std::string log = "Code,Name,Qty,Born\nA,old A,1,\nB,old B,2,\nC,old C,3,2000-01-01\n";
  std::string people = log;
  for (int i = 0; i < 150; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "K%03d", i);
    const std::string qty = std::to_string(i);
    log += std::string(code) + ",first," + qty + ",\n" + code + ",second," + qty + ",\n";
    people += std::string(code) + ",first," + qty + ",\n";
  }
  for (const char* table : {"Log", "People"}) {
    ASSERT_TRUE(OpenTable(session_, table));
    session_.SortMemoryBytes = 2048;  // a few dozen rows a run
    ImportSettled settled;
    settled.source = true;
    settled.file = book;
    settled.replaceSettled = true;
    EXPECT_EQ(
        ImportFromSheet(session_, session_.PageOf(table), settled, OfficeOptionsFromEnvironment()),
        Outcome::kDone)
        << table;
    EXPECT_EQ(All(table), std::string(table) == "Log" ? log : people);
    ExpectSound(table);
  }
}

TEST_F(ImportTest, RefusalsAndMissingFiles) {
  Make("People", kPeople);
  testing::CliOutcome o = Cli({"import", "TableDefinition", Book({header_})});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Table 'TableDefinition': impossible to import!"), std::string::npos)
      << o.err;
  o = Cli({"import", "People"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Excel file: People.xlsx | not found inside the folder: " + folder() +
                       "PersData/"),
            std::string::npos)
      << o.err;
  // The default file is the table's workbook in the output folder.
  WriteWorkbook(folder() + "PersData/People.xlsx",
                {header_, {std::string("N"), std::string("new"), 9.0}});
  ASSERT_EQ(Cli({"import", "People", "--replace"}).status, 0);
  EXPECT_EQ(All("People"), "Code,Name,Qty,Born\nN,new,9,\n");
  Write("junk.xlsx", "no zip at all");
  o = Cli({"import", "People", folder() + "junk.xlsx"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("The file is not a readable workbook: " + folder() + "junk.xlsx"),
            std::string::npos)
      << o.err;
}

TEST_F(ImportTest, WriteProtectedTableNeedsItsPassword) {
  testing::TableMaker::Options o;
  o.writePassword = 4321;
  Make("People", kPeople, o);
  const std::string book = Book({header_, {std::string("N"), std::string("new"), 9.0}});
  const auto before = Files("People");
  EXPECT_EQ(Cli({"import", "People", book}).status, 1);
  EXPECT_EQ(Files("People"), before);
  EXPECT_EQ(Cli({"--answer", "4321", "import", "People", book}).status, 0);
}

// The window's questions: the confirmation, "delete existing data", and the file chooser
// after "No"; Cancel stops at once.
TEST_F(ImportTest, QuestionsOfTheWindow) {
  Make("People", kPeople);
  ASSERT_TRUE(OpenTable(session_, "People"));
  const int page = session_.PageOf("People");
  const std::string book = Book({header_, {std::string("N"), std::string("new"), 9.0}});
  dialogs_.TakeCalls();
  dialogs_.Queue("cancel");
  EXPECT_EQ(ImportFromSheet(session_, page, {}, OfficeOptionsFromEnvironment()), Outcome::kStopped);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].title, "Table: People");
  EXPECT_EQ(
      dialogs_.calls()[0].text,
      "Do you confirm the Import from Excel file: People.xlsx\rstored in the folder: " +
          session_.PersDataFolder +
          " or from an other file?\r - First row of Excel sheet must contains the column names.\r"
          " - Columns format must be the same of TableDefinition.\r"
          " - In case of table with 'Unique' key, the rows with duplicate key are rejected.");

  dialogs_.TakeCalls();
  dialogs_.Queue("no");
  dialogs_.Queue("yes");
  dialogs_.Queue(book);
  EXPECT_EQ(ImportFromSheet(session_, page, {}, OfficeOptionsFromEnvironment()), Outcome::kDone);
  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].text, "Do you want delete existing data?");
  EXPECT_EQ(calls[1].answer, "yes");
  EXPECT_EQ(calls[2].kind, ScriptedDialogs::Kind::ChooseFile);
  EXPECT_EQ(calls[3].text, "Import done.");
  EXPECT_EQ(All("People"), "Code,Name,Qty,Born\nN,new,9,\n");
}

// A failure while the new data file is written, flushed or renamed leaves every file of
// the table as it was, and no work file behind.
TEST_F(ImportTest, FailureBeforeTheRenameChangesNothing) {
  using Op = platform::FaultyFileSystem::Op;
  Make("People", kPeople);
  ASSERT_TRUE(OpenTable(session_, "People"));
  const std::string book = Book({header_, {std::string("N"), std::string("new"), 9.0}});
  const auto before = Files("People");
  const struct {
    Op op;
    int error;
  } cases[] = {{Op::Write, err::kDiskFull},
               {Op::Sync, err::kDeviceIO},
               {Op::Rename, err::kPermissionDenied}};
  for (const auto& c : cases) {
    platform::FaultyFileSystem faulty(*fs_);
    ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
    Session s(faulty, dialogs);
    ShareWorkspace(s);
    faulty.FailAt(c.op, 1, c.error);
    ImportSettled settled;
    settled.source = true;
    settled.file = book;
    settled.replaceSettled = true;
    EXPECT_EQ(ImportFromSheet(s, s.PageOf("People"), settled, OfficeOptionsFromEnvironment()),
              Outcome::kStopped);
    EXPECT_EQ(faulty.Calls(c.op), 1) << static_cast<int>(c.op);
    EXPECT_EQ(Files("People"), before) << static_cast<int>(c.op);
  }
  ExpectSound("People");
}

// Needs the office suite, which the test machines have.
TEST_F(ImportTest, WorkbookMadeByTheOfficeSuiteFromCsv) {
  ASSERT_FALSE(platform::FindProgram(OfficeOptionsFromEnvironment().program).empty())
      << "LibreOffice (soffice) is not installed";
  Make("People", kPeople);
  work_.Write("people.csv", "Code,Name,Qty,Born\nB,csv B,12.5,2010-05-06\nF,csv F,3,\n");
  std::string converted;
  const OfficeOutcome made = ConvertWithOffice(work_ / "people.csv", "xlsx", work_.path(),
                                               converted, OfficeOptionsFromEnvironment());
  ASSERT_TRUE(made.ok()) << made.message;
  ASSERT_EQ(Cli({"import", "People", converted}).status, 0);
  EXPECT_EQ(All("People"),
            "Code,Name,Qty,Born\n"
            "A,old A,1,\n"
            "B,csv B,12.5,2010-05-06\n"
            "C,old C,3,2000-01-01\n"
            "F,csv F,3,\n");
  // A CSV file given to the import is read as it is, without the suite.
  const testing::CliOutcome o = Cli({"import", "People", work_ / "people.csv", "--replace"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(All("People"), "Code,Name,Qty,Born\nB,csv B,12.5,2010-05-06\nF,csv F,3,\n");
  ExpectSound("People");
}

// Conversions happen in a private folder: files of the shared temporary folder that bear
// the converted file's name are neither overwritten, nor deleted, nor taken for the output.
TEST_F(ImportTest, ConversionsLeaveTheSharedTemporaryFolderAlone) {
  ASSERT_FALSE(platform::FindProgram(OfficeOptionsFromEnvironment().program).empty())
      << "LibreOffice (soffice) is not installed";
  Make("People", kPeople);
  platform::testing::TempFolder shared;
  // A user's own workbook named as the conversion of people.ods would be.
  work_.Write("people.csv", "Code,Name,Qty,Born\nB,csv B,12.5,2010-05-06\n");
  std::string ods;
  ASSERT_TRUE(ConvertWithOffice(work_ / "people.csv", "ods", work_.path(), ods,
                                OfficeOptionsFromEnvironment())
                  .ok());
  shared.Write("people.xlsx", "a user's own file");
  // A stale workbook with rows of its own, named as the conversion of junk.ods would be.
  work_.Write("junk.csv", "Code,Name,Qty,Born\nZ,stale Z,1,\n");
  std::string stale;
  ASSERT_TRUE(ConvertWithOffice(work_ / "junk.csv", "xlsx", shared.path(), stale,
                                OfficeOptionsFromEnvironment())
                  .ok());
  const std::string staleBytes = testing::SlurpFile(stale);
  work_.Write("junk.ods", std::string("PK\x03\x04") + " not a spreadsheet");

  ASSERT_EQ(setenv("TMPDIR", shared.path().c_str(), 1), 0);
  const testing::CliOutcome csv = Cli({"import", "People", ods, "--replace"});
  const testing::CliOutcome junk = Cli({"import", "People", work_ / "junk.ods", "--replace"});
  unsetenv("TMPDIR");

  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(testing::SlurpFile(shared / "people.xlsx"), "a user's own file");
  EXPECT_NE(junk.status, 0) << junk.out;
  EXPECT_EQ(All("People"), "Code,Name,Qty,Born\nB,csv B,12.5,2010-05-06\n")
      << "the stale workbook's rows were taken";
  EXPECT_EQ(testing::SlurpFile(stale), staleBytes);
  ExpectSound("People");
}

// Each cell gives its column the text a user would type for it, converted as an insert
// converts it; a value the column would not keep as it is refused, and says why.
TEST(ImportValuesTest, CellsConvertAsAnInsertOrAreRefused) {
  TableLayout layout;
  layout.Columns = {{"Name", kTypeString, 0, 6, kRoleKey},
                    {"Qty", kTypeNum, 0, 6, kRolePlain},
                    {"Day", kTypeDate, 0, 8, kRolePlain}};
  layout.RowLength = 20;
  using K = SheetCell::Kind;
  const struct {
    size_t column;
    SheetCell cell;
    CellRefusal refusal;
    const char* field;  // the column's field in the composed row, when taken
  } cases[] = {
      {0, {K::kText, "  abcdef ", 0}, CellRefusal::kNone, "abcdef"},
      {0, {K::kText, "abcdefg", 0}, CellRefusal::kTooLong, ""},
      {0, {K::kNumber, "", 1234567}, CellRefusal::kTooLong, ""},
      {0, {K::kDate, "", 1e15}, CellRefusal::kNone, "1E+15 "},
      {0, {K::kBoolean, "", 1}, CellRefusal::kNone, "TRUE  "},
      {1, {K::kNumber, "", 123456}, CellRefusal::kNone, "123456"},
      {1, {K::kNumber, "", 1234567}, CellRefusal::kNotNumber, ""},
      {1, {K::kNumber, "", 1.25}, CellRefusal::kNone, "  1.25"},
      {1, {K::kNumber, "", 1.234567}, CellRefusal::kNotNumber, ""},
      {1, {K::kText, "1,5", 0}, CellRefusal::kNone, "   1.5"},
      {1, {K::kText, "-1,234", 0}, CellRefusal::kAmbiguousNumber, ""},
      {1, {K::kText, "1,2345", 0}, CellRefusal::kNone, "1.2345"},
      {1, {K::kText, "1.234,5", 0}, CellRefusal::kNotNumber, ""},
      {1, {K::kText, "1 234", 0}, CellRefusal::kNotNumber, ""},
      {1, {K::kError, "", 0}, CellRefusal::kNotNumber, ""},
      {1, {K::kBoolean, "", 1}, CellRefusal::kNone, "     1"},
      {2, {K::kText, "29/02/2020", 0}, CellRefusal::kNone, "20200229"},
      {2, {K::kText, "31/02/2020", 0}, CellRefusal::kNotDate, ""},
      {2, {K::kText, "20200229", 0}, CellRefusal::kNotDate, ""},
      {2, {K::kNumber, "", 36925.75}, CellRefusal::kNone, "20010203"},
      {2, {K::kDate, "", 1e300}, CellRefusal::kNotDate, ""},
      {2, {K::kDate, "", -1e300}, CellRefusal::kNotDate, ""},
      {2, {K::kBoolean, "", 0}, CellRefusal::kNotDate, ""},
  };
  const size_t starts[] = {0, 6, 12};
  for (const auto& c : cases) {
    SheetRow row;
    row.cells.resize(c.column + 1);
    row.cells[c.column] = c.cell;
    const SheetRowValues values = ConvertSheetRow(layout, row);
    const std::string what =
        std::to_string(c.column) + " " + c.cell.text + " " + NumberText(c.cell.number);
    EXPECT_FALSE(values.empty) << what;
    EXPECT_EQ(values.refusal, c.refusal) << what;
    if (c.refusal != CellRefusal::kNone) {
      EXPECT_EQ(values.column, c.column) << what;
      continue;
    }
    const std::string bytes = ComposeRow(layout, values.values).bytes;
    EXPECT_EQ(bytes.substr(starts[c.column], std::string(c.field).size()), c.field) << what;
  }
  EXPECT_TRUE(ConvertSheetRow(layout, SheetRow()).empty);
}

}  // namespace
}  // namespace kelmora
