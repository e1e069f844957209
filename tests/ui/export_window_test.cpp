// The export menu of a page: its entries and status text, the all-columns question, the
// column list with Enter, and the two text exports started from it.
#include <gtest/gtest.h>

#include <xlsxwriter.h>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "common/text.h"
#include "exchange/docx.h"
#include "storage/session.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

using Kind = ScriptedDialogs::Kind;

class ExportWindowTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    maker_.Start();
    maker_.Create(
        "Stock",
        "Code As String*6 UseAs Key Unique\r\nQty As Num*10\r\nNote As String*8\r\nSkipLine",
        {{"b", "1200000", "two", "\r\n"}, {"a", "42", "one", "\r\n"}});
    dialogs_.TakeCalls();
    window_ = std::make_unique<MainWindow>(session_, qt_);
    ASSERT_TRUE(window_->ok());
    window_->openFile = [this](const std::string& path) { opened_.push_back(path); };
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->multiPage()->setCurrentIndex(0);
    ASSERT_EQ(window_->CurTable, "Stock");
  }
  void TearDown() override { window_.reset(); }

  QListWidget* List() { return window_->listBox2(); }
  void ClickRow(int row) {
    QListWidget* list = List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(row)).center());
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < List()->count(); ++i) rows.push_back(FromQString(List()->item(i)->text()));
    return rows;
  }
  std::string Sheet(const std::string& path) { return folder_.Read(path.substr(folder().size())); }
  std::string Output(const std::string& name) {
    return folder_.Read(session_.PersDataFolder.substr(folder().size()) + name);
  }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> opened_;
};

TEST_F(ExportWindowTest, MenuOffersTheExportsAndExitHidesIt) {
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
  ASSERT_TRUE(List()->isVisible());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"<Exit>", "Excel", "Text with delimiters",
                                              "Print format", "Open Excel", "Open Word"}));
  EXPECT_EQ(FromQString(window_->findChild<QLabel*>("Label3")->text()),
            "Export data will be stored inside the folder: " + session_.PersDataFolder);
  ClickRow(0);
  EXPECT_FALSE(List()->isVisible());
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(ExportWindowTest, NoToAllColumnsThenEnterExportsTheSelectedColumnsInTableOrder) {
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
  dialogs_.Queue("no");
  ClickRow(2);  // Text with delimiters
  ASSERT_TRUE(List()->isVisible());
  // The SkipLine column is not offered.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"<Exit>", "Code", "Qty", "Note"}));
  EXPECT_EQ(FromQString(window_->findChild<QLabel*>("Label3")->text()),
            "Select the exporting columns and press 'Enter'");
  ClickRow(3);  // Note, then Code: the file keeps the table's order
  ClickRow(1);
  dialogs_.Queue("|");
  QTest::keyClick(List(), Qt::Key_Return);
  EXPECT_FALSE(List()->isVisible());

  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::Question);
  EXPECT_EQ(calls[0].text, "Do you want to export all the columns of table: Stock?");
  EXPECT_EQ(calls[1].kind, Kind::Input);
  EXPECT_EQ(calls[1].text, "Fill in with columns delimiter:");
  EXPECT_EQ(calls[2].text,
            "File: Stock_Dlm.txt\rwas created in the folder: " + session_.PersDataFolder);
  EXPECT_EQ(Output("Stock_Dlm.txt"), "\"a\"|\"one\"\r\n\"b\"|\"two\"\r\n");
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ExportWindowTest, PrintFormatOfAllColumnsIsOpenedInTheViewer) {
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
  dialogs_.Queue("yes");
  ClickRow(3);  // Print format
  EXPECT_FALSE(List()->isVisible());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], session_.PersDataFolder + "Stock_Prt.txt");
  // Code (6+2), Qty (10+2), Note (8+2): names from the cell's second character, numbers
  // right-aligned and grouped.
  EXPECT_EQ(Output("Stock_Prt.txt"),
            " Code            Qty Note     \r\n \r\n"
            " a                42 one      \r\n"
            " b         1,200,000 two      \r\n");
  // The export ends saying where its file is.
  ASSERT_FALSE(dialogs_.calls().empty());
  EXPECT_EQ(dialogs_.calls().back().kind, Kind::Message);
  EXPECT_EQ(dialogs_.calls().back().text,
            "File: Stock_Prt.txt\rwas created in the folder: " + session_.PersDataFolder);
  // Cancel at the question exports nothing.
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
  dialogs_.Queue("cancel");
  ClickRow(2);
  EXPECT_FALSE(List()->isVisible());
  EXPECT_FALSE(fs_->FileExists(session_.PersDataFolder + "Stock_Dlm.txt"));
}

TEST_F(ExportWindowTest, OpenWordMakesTheDocumentOnceAndOpensIt) {
  const std::string path = session_.PersDataFolder + "Stock.docx";
  for (int time = 1; time <= 2; ++time) {
    QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
    ClickRow(5);  // Open Word
    EXPECT_FALSE(List()->isVisible());
    ASSERT_EQ(opened_.size(), static_cast<size_t>(time));
    EXPECT_EQ(opened_.back(), path);
    ASSERT_TRUE(fs_->FileExists(path));
    // Made empty the first time; the document the user wrote in is opened as it is.
    EXPECT_EQ(DocxText(Output("Stock.docx"), "Stock.docx"), time == 1 ? "" : "kept\r\ntext");
    if (time == 1) folder_.Write(path.substr(folder().size()), DocxBytes("kept\r\ntext"));
  }
}

TEST_F(ExportWindowTest, WorkbookExportOffersTheTablesMacrosFirst) {
  const std::string book = session_.PersDataFolder + "Stock.xlsx";
  // Without macros the workbook is written at once and handed to the spreadsheet.
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
  dialogs_.Queue("yes");
  ClickRow(1);  // Excel
  ASSERT_EQ(opened_, std::vector<std::string>{book});
  EXPECT_EQ(Sheet(book).rfind("PK", 0), 0u);  // a zip package
  EXPECT_EQ(dialogs_.calls().back().text,
            "File: Stock.xlsx\rwas created in the folder: " + session_.PersDataFolder);
  fs_->RemoveFile(book);

  // With macros the list offers them; "<Exit>" exports nothing, "<No Macro>" exports.
  maker_.Define("Stock!MXbold", "Sub Bold\r\nEnd Sub");
  for (int choice : {0, 1}) {
    QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
    dialogs_.Queue("yes");
    ClickRow(1);
    ASSERT_TRUE(List()->isVisible());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"<Exit>", "<No Macro>", "Stock!MXbold"}));
    ClickRow(choice);
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(fs_->FileExists(book), choice == 1);
  }
  EXPECT_EQ(opened_.size(), 2u);

  // "Open Excel" opens the workbook there is, or an empty one made first, and says which.
  fs_->RemoveFile(book);
  for (const char* said : {"was created in the folder: ", "was opened from the folder: "}) {
    QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
    ClickRow(4);
    EXPECT_TRUE(fs_->FileExists(book));
    EXPECT_EQ(opened_.back(), book);
    EXPECT_EQ(dialogs_.calls().back().text,
              std::string("File: Stock.xlsx\r") + said + session_.PersDataFolder);
  }
}

// The shared list: inside the page area and never over the commands, with OK (Enter) and
// Cancel (Escape) under it.
TEST_F(ExportWindowTest, ListsHaveOkAndCancelAndStayOffTheCommands) {
  QWidget* central = window_->centralWidget();
  auto inCentral = [&](QWidget* w) { return QRect(w->mapTo(central, QPoint(0, 0)), w->size()); };
  auto* ok = window_->findChild<QPushButton*>("ListBox2OK");
  auto* cancel = window_->findChild<QPushButton*>("ListBox2Cancel");
  ASSERT_TRUE(ok && cancel);
  auto expectPlaced = [&] {
    ASSERT_TRUE(List()->isVisible());
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    const QRect list = inCentral(List());
    for (const char* frame : {"Frame1", "Frame2"})
      EXPECT_FALSE(list.intersects(inCentral(window_->findChild<QWidget*>(frame)))) << frame;
    EXPECT_TRUE(inCentral(window_->multiPage()).contains(list));
    EXPECT_GT(ok->y(), List()->geometry().bottom());
    EXPECT_FALSE(inCentral(ok).intersects(inCentral(window_->findChild<QWidget*>("Frame1"))));
  };

  // The export menu: Escape leaves it, Enter takes the row selected.
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
  expectPlaced();
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_FALSE(List()->isVisible());
  EXPECT_FALSE(ok->isVisible());
  EXPECT_TRUE(dialogs_.calls().empty());
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton12"), Qt::LeftButton);
  List()->setCurrentRow(2);  // Text with delimiters
  dialogs_.Queue("no");
  QTest::keyClick(List(), Qt::Key_Return);
  // The column list: OK exports the columns picked.
  expectPlaced();
  ClickRow(1);  // Code
  dialogs_.Queue(";");
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(List()->isVisible());
  EXPECT_EQ(Output("Stock_Dlm.txt"), "\"a\"\r\n\"b\"\r\n");

  // The value list of a field on the right half of the page stands on the left, and
  // Cancel leaves it.
  FieldEditor* note = window_->Editor(1, 3);
  note->setPlace(QRect(400, 40, 150, 18));
  QTest::mouseClick(note->widget(), Qt::LeftButton, Qt::ControlModifier);
  expectPlaced();
  EXPECT_LT(inCentral(List()).right(), inCentral(note->widget()).left());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(List()->isVisible());
}

// Enter in a question means No where Yes changes something, and Yes for a preference.
TEST(QuestionDefaults, EnterAnswersTheDefaultButton) {
  const struct {
    QuestionKind kind;
    Answer enter;
  } cases[] = {{QuestionKind::Confirm, Answer::No},
               {QuestionKind::Choice, Answer::No},
               {QuestionKind::Preference, Answer::Yes}};
  QtDialogs dialogs;
  for (const auto& c : cases) {
    QTimer::singleShot(0, [] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.Question("Go?", "Kelmora", Buttons::YesNoCancel, c.kind), c.enter);
  }
}

TEST_F(ExportWindowTest, CtrlEAndCtrlIExchangeATextFieldWithTheDocument) {
  maker_.Create("Letters", "Code As String*4 UseAs Key Unique\r\nBody As Text*100",
                {{"L1", "Dear Ann,\r\n\tsee you."}});
  window_.reset();
  window_ = std::make_unique<MainWindow>(session_, qt_);
  window_->openFile = [this](const std::string& path) { opened_.push_back(path); };
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->multiPage()->setCurrentIndex(0);  // Letters
  ASSERT_EQ(window_->CurTable, "Letters");
  FieldEditor* body = window_->Editor(1, 2);
  ASSERT_TRUE(body->multiLine());
  dialogs_.TakeCalls();

  QTest::keyClick(body->widget(), Qt::Key_E, Qt::ControlModifier);
  const std::string document = session_.PersDataFolder + "Letters.docx";
  ASSERT_EQ(opened_, std::vector<std::string>{document});
  EXPECT_EQ(DocxText(Output("Letters.docx"), "Letters.docx"), "Dear Ann,\r\n\tsee you.");

  folder_.Write(document.substr(folder().size()), DocxBytes("Changed\r\nletter"));
  dialogs_.Queue("yes");  // the table's document
  QTest::keyClick(body->widget(), Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(body->text(), "Changed\r\nletter");
  EXPECT_EQ(window_->RowChanged(1), 1);  // taken over as if typed
}

TEST_F(ExportWindowTest, ImportButtonMergesTheTablesWorkbookAndShowsTheTable) {
  // The table's workbook in the output folder: a new row and a changed one.
  const std::string book = session_.PersDataFolder + "Stock.xlsx";
  lxw_workbook* workbook = workbook_new(book.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Stock");
  const char* header[] = {"Code", "Qty", "Note"};
  for (int c = 0; c < 3; ++c) worksheet_write_string(sheet, 0, c, header[c], nullptr);
  worksheet_write_string(sheet, 1, 0, "a", nullptr);
  worksheet_write_number(sheet, 1, 1, 7, nullptr);
  worksheet_write_string(sheet, 1, 2, "new one", nullptr);
  worksheet_write_string(sheet, 2, 0, "c", nullptr);
  worksheet_write_number(sheet, 2, 1, 3, nullptr);
  ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

  dialogs_.Queue("yes");  // the table's own workbook
  dialogs_.Queue("no");   // keep the existing rows
  QTest::mouseClick(window_->findChild<QPushButton*>("CommandButton14"), Qt::LeftButton);
  const auto calls = dialogs_.TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().text, "Import done.");
  // The sheet's row a wins over the stored one (Unique key); b stays; c is new.
  EXPECT_EQ(window_->Editor(1, 1)->text(), "a");
  EXPECT_EQ(window_->Editor(1, 2)->text(), "7");
  EXPECT_EQ(window_->Editor(1, 3)->text(), "new one");
  EXPECT_EQ(session_.Table(1).LiveRows, 3);
}

}  // namespace
}  // namespace kelmora::ui
