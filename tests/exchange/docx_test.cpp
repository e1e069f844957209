// A Text field exchanged with a document: the package written and read back unchanged
// (tabs, line breaks, blanks, € and accented letters), a document the office suite reads
// as the same text, the command line's word-export and word-import through a table row,
// and other formats read as plain text.
#include "exchange/docx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/text.h"
#include "exchange/xlsx_reader.h"
#include "exchange/zip_package.h"
#include "platform/process.h"
#include "storage/field_transfer.h"
#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

// Windows-1252 text with what a Text field may hold.
const std::string kText =
    Utf8ToCp1252("Caro Müller,\r\n\tprezzo: 12 €  \r\n\r\n  città è più\tbella");

TEST(DocxTest, TextComesBackUnchanged) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {{"mixed", kText},
               {"empty", ""},
               {"blanks only", "   "},
               {"line breaks only", "\r\n\r\n"},
               {"markup characters", "<a & b> \"q\""}};
  for (const auto& c : cases) EXPECT_EQ(DocxText(DocxBytes(c.text), "d.docx"), c.text) << c.what;
}

TEST(DocxTest, ReadsBreaksTabsAndParagraphsOfOtherWriters) {
  const std::string xml =
      "<w:document xmlns:w=\"urn:w\"><w:body>"
      "<w:p><w:pPr><w:jc "
      "w:val=\"center\"/></w:pPr><w:r><w:t>one</w:t><w:br/><w:t>two</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:tab/><w:t xml:space=\"preserve\"> x "
      "</w:t></w:r><w:r><w:delText>gone</w:delText></w:r></w:p>"
      "</w:body></w:document>";
  EXPECT_EQ(DocxText(BuildZip({{"word/document.xml", xml}}), "d.docx"),
            "one\r\ntwo\r\ncell\r\n\t x ");
  EXPECT_THROW(DocxText("no zip", "d.docx"), WorkbookError);
  // Elements nested far deeper than a call stack goes.
  const int depth = 1000000;
  std::string deep = "<w:document xmlns:w=\"urn:w\"><w:body><w:p>";
  for (int i = 0; i < depth; ++i) deep += "<w:r>";
  deep += "<w:t>deep</w:t>";
  for (int i = 0; i < depth; ++i) deep += "</w:r>";
  deep += "</w:p><w:p><w:r><w:t>next</w:t></w:r></w:p></w:body></w:document>";
  EXPECT_EQ(DocxText(BuildZip({{"word/document.xml", deep}}), "d.docx"), "deep\r\nnext");
  EXPECT_THROW(DocxText(BuildZip({{"word/other.xml", "<a/>"}}), "d.docx"), WorkbookError);
}

// A line end inside a text element (a raw CR, LF or CR LF, or a CR or LF written as a
// character reference) is read as CR LF, and the text read is written and read back the same.
TEST(DocxTest, LineEndsInsideTextElementsReadAsCrLfAndComeBackUnchanged) {
  const struct {
    const char* what;
    std::string t;
    std::string text;
  } cases[] = {{"a lone CR", "a\rb", "a\r\nb"},
               {"a lone CR reference", "a&#13;b", "a\r\nb"},
               {"CR LF references", "a&#13;&#10;b", "a\r\nb"},
               {"an LF", "a\nb", "a\r\nb"},
               {"CR LF", "a\r\nb", "a\r\nb"},
               {"CR beside bytes that are no UTF-8", " b \xEC\xEC\r\xEC", " b ??\r\n?"}};
  for (const auto& c : cases) {
    const std::string xml = "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>" + c.t +
                            "</w:t></w:r></w:p></w:body></w:document>";
    const std::string read = DocxText(BuildZip({{"word/document.xml", xml}}), "d.docx");
    EXPECT_EQ(read, c.text) << c.what;
    EXPECT_EQ(DocxText(DocxBytes(read), "d.docx"), read) << c.what;
  }
}

class WordExchangeTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    maker_.Create("Letters", "Code As String*4 UseAs Key Unique\r\nBody As Text*200",
                  {{"L1", "first"}, {"L2", "second"}});
  }
  testing::CliOutcome Cli(std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  }
  std::string Body(const std::string& key) {
    const testing::CliOutcome o = Cli({"read", "Letters", "--key", key});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }
  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
};

TEST_F(WordExchangeTest, FieldExportedAndImportedBackUnchanged) {
  const std::string body = Cp1252ToUtf8(kText);
  ASSERT_EQ(Cli({"update", "Letters", "L1", "Body=" + body}).status, 0);
  const std::string shown = Body("L1");
  testing::CliOutcome o = Cli({"word-export", "Letters", "L1", "Body"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string path = folder() + "PersData/Letters.docx";
  EXPECT_EQ(o.out, path + "\n");
  EXPECT_EQ(DocxText(testing::SlurpFile(path), path), TrimRight(kText));
  // Exporting again replaces the same file.
  ASSERT_EQ(Cli({"word-export", "Letters", "L2", "Body"}).status, 0);
  EXPECT_EQ(DocxText(testing::SlurpFile(path), path), "second");
  ASSERT_EQ(Cli({"word-export", "Letters", "L1", "Body"}).status, 0);

  o = Cli({"word-import", "Letters", "L2", "Body", path});
  ASSERT_EQ(o.status, 0) << o.err;
  std::string expected = shown;
  expected.replace(shown.find("\nL1,") + 1, 2, "L2");
  EXPECT_EQ(Body("L2"), expected);
}

TEST_F(WordExchangeTest, WordImportOfTextAndMissingFiles) {
  work_.Write("note.txt", "\xEF\xBB\xBFriga uno\nriga due €\n");
  ASSERT_EQ(Cli({"word-import", "Letters", "L1", "Body", work_ / "note.txt"}).status, 0);
  EXPECT_EQ(Body("L1"), "Code,Body\nL1,\"riga uno\r\nriga due €\"\n");
  testing::CliOutcome o = Cli({"word-import", "Letters", "L1", "Body", work_ / "none.docx"});
  EXPECT_EQ(o.status, 1);
  o = Cli({"word-export", "Letters", "L1", "Code"});
  EXPECT_EQ(o.status, 2) << "Code is no Text column";
}

// A FIFO or a folder given for a document is refused as what it is, at once (a FIFO is
// never opened, so nothing waits for a writer), and the row keeps its text.
TEST_F(WordExchangeTest, WordImportRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo((work_ / "pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((work_ / "folder.docx").c_str(), 0700), 0);
  for (const char* name : {"pipe.txt", "folder.docx"}) {
    const testing::CliOutcome o = Cli({"word-import", "Letters", "L1", "Body", work_ / name});
    EXPECT_EQ(o.status, 1) << name;
    EXPECT_NE(o.err.find("Not a regular file (a folder, a pipe or a device)."), std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("File not found"), std::string::npos) << o.err;
  }
  EXPECT_EQ(Body("L1"), "Code,Body\nL1,first\n");
}

// A document longer than the field is read only as far as the field takes, and one
// character more, so that the field cuts it with its own warning.
TEST_F(WordExchangeTest, WordImportReadsNoMoreThanTheFieldTakes) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " \xC3\xA8\n";  // "è"
  work_.Write("long.txt", text);
  const std::string whole = LineBreaksAsCrLf(Utf8ToCp1252(text));
  work_.Write("long.docx", DocxBytes(whole.substr(0, whole.size() - 2)));
  for (const char* name : {"long.txt", "long.docx"}) {
    const WordImportSettled settled{true, work_ / name};
    EXPECT_EQ(ImportWord(session_, "Letters", settled, OfficeOptionsFromEnvironment(), 15),
              whole.substr(0, 16))
        << name;
    EXPECT_EQ(
        ImportWord(session_, "Letters", settled, OfficeOptionsFromEnvironment(), whole.size()),
        whole.substr(0, whole.size() - 2))  // the last line end dropped
        << name;
  }
  const testing::CliOutcome o = Cli({"word-import", "Letters", "L1", "Body", work_ / "long.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("warning: Body cut to 200 characters"), std::string::npos) << o.err;
  const std::string body = Body("L1");
  EXPECT_NE(body.find("line 0 \xC3\xA8\r\nline 1 "), std::string::npos) << body;
  EXPECT_EQ(body.find("line 30 "), std::string::npos) << body;
}

// The window's Ctrl+I: the confirmation, a missing document, and Cancel in the
// question or in the file chooser, each giving no text.
TEST_F(WordExchangeTest, QuestionsOfTheWindow) {
  const std::string question =
      "Do you confirm the Import from Word file: Letters.docx\rstored in the folder: " +
      session_.PersDataFolder +
      " or from an other text file?\r\r(Note that Word fomat information will be lost.)";
  const struct {
    std::vector<std::string> answers;
    size_t calls;
    std::string last;
  } cases[] = {
      {{"cancel"}, 1, question},
      {{"yes"}, 2, "Word file: Letters.docx\rnot found in the folder: " + session_.PersDataFolder},
      {{"no", "cancel"}, 2, "Choose the document to import"},
  };
  for (const auto& c : cases) {
    dialogs_.TakeCalls();
    for (const std::string& a : c.answers) dialogs_.Queue(a);
    EXPECT_FALSE(ImportWord(session_, "Letters", {}, OfficeOptionsFromEnvironment()));
    const auto calls = dialogs_.TakeCalls();
    ASSERT_EQ(calls.size(), c.calls) << c.answers[0];
    EXPECT_EQ(calls[0].text, question);
    EXPECT_EQ(calls[0].title, "Table: Letters");
    EXPECT_EQ(calls.back().text, c.last);
  }
  // Yes takes the table's document in the output folder.
  Write("PersData/Letters.docx", DocxBytes("from the folder"));
  dialogs_.Queue("yes");
  EXPECT_EQ(ImportWord(session_, "Letters", {}, OfficeOptionsFromEnvironment()), "from the folder");
}

// Needs the office suite, which the test machines have.
TEST_F(WordExchangeTest, OfficeSuiteReadsTheDocumentAndConvertsOtherFormats) {
  const OfficeOptions office = OfficeOptionsFromEnvironment();
  ASSERT_FALSE(platform::FindProgram(office.program).empty())
      << "LibreOffice (soffice) is not installed";
  work_.Write("letter.docx", DocxBytes(kText));
  std::string odt;
  const OfficeOutcome made =
      ConvertWithOffice(work_ / "letter.docx", "odt", work_.path(), odt, office);
  ASSERT_TRUE(made.ok()) << made.message;
  ASSERT_EQ(Cli({"word-import", "Letters", "L2", "Body", odt}).status, 0);
  EXPECT_EQ(Body("L2"), "Code,Body\nL2,\"" + Cp1252ToUtf8(TrimRight(kText)) + "\"\n");
}

TEST_F(WordExchangeTest, StoredMacroRunsOnTheExportedDocument) {
  ASSERT_FALSE(platform::FindProgram(OfficeOptionsFromEnvironment().program).empty())
      << "LibreOffice (soffice) is not installed";
  maker_.Define(
      "Letters!MWsign",
      "' signs the letter\r\nSub Sign\r\n"
      "  ThisComponent.Text.insertString(ThisComponent.Text.getEnd(), \" Signed\", False)\r\n"
      "End Sub");
  maker_.Define("Letters!MWnosub", "Function NotASub()\r\nEnd Function");
  testing::CliOutcome o = Cli({"word-export", "Letters", "L1", "Body", "--macro", "sign"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::string path = o.out;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  EXPECT_EQ(DocxText(folder_.Read(path.substr(folder().size())), "Letters.docx"), "first Signed");

  o = Cli({"word-export", "Letters", "L2", "Body", "--macro", "nosub"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Error: the statement 'Sub' does not exist inside the macro!"),
            std::string::npos)
      << o.err;
  // The document of before stays.
  EXPECT_EQ(DocxText(folder_.Read(path.substr(folder().size())), "Letters.docx"), "first Signed");
}

}  // namespace
}  // namespace kelmora
