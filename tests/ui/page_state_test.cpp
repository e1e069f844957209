// What a page says about its table after each command and gesture: the catalogue page
// after a rename, a page's catalogue warning, the key/index choice, paging, Delete,
// Clear and restore, the gestures on the page area; and the window at other sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "ui/table_page.h"
#include "ui/window_test_support.h"

namespace kelmora::ui {
namespace {

using Kind = ScriptedDialogs::Kind;

const char kPersons[] =
    "Name As String*10 UseAs Key Unique\r\n"
    "Age As Num*3 UseAs Index\r\n"
    "Born As Date";

class PageStateTest : public testing::SessionTest {
 protected:
  void SetUp() override { maker_.Start(); }
  void TearDown() override { window_.reset(); }
  void Open() {
    window_ = ShownWindow(session_, qt_);
    ASSERT_NE(window_, nullptr);
    dialogs_.TakeCalls();
  }
  MainWindow& w() { return *window_; }
  int PageOf(const std::string& table) { return PageOfTable(w(), table); }
  void ShowPage(int p) {
    w().multiPage()->setCurrentIndex(p - 1);
    ASSERT_EQ(w().CurPage, p);
  }
  void Click(int n) {
    QTest::mouseClick(w().findChild<QPushButton*>(QString("CommandButton%1").arg(n)),
                      Qt::LeftButton);
  }
  std::string Message(int p) { return FromQString(w().PageMessageLabel(p)->text()); }
  std::string Label1() { return FromQString(w().findChild<QLabel*>("Label1")->text()); }
  std::string Field(int p, int k) { return Trim(w().Editor(p, k)->text()); }
  // The page itself, whatever holds it in the tab.
  QWidget* PageArea(int p) {
    return w().findChild<TablePage*>(w().multiPage()->tabText(p - 1));
  }
  // A spot of page p's area away from its controls.
  QPoint Blank(int p) {
    QWidget* page = PageArea(p);
    return QPoint(page->width() - 5, page->height() - 5);
  }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(PageStateTest, TheCataloguePageShowsTheNewNameAfterARenameAndUpdateKeepsIt) {
  maker_.Create("Persons", kPersons, {{"Anna", "25", "1998-03-04"}});
  Open();
  const int catalog = PageOf("TableDefinition");
  ShowPage(catalog);
  ASSERT_EQ(Field(catalog, 1), "Persons");
  dialogs_.Queue("1");       // rename
  dialogs_.Queue("People");  // the new name
  QTest::mouseClick(w().findChild<QPushButton*>("NomeCopyButt"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.calls().back().text, "Rename done!");
  EXPECT_EQ(Field(catalog, 1), "People");
  EXPECT_TRUE(w().Editor(catalog, 1)->locked());  // a table's name, changed by renaming
  EXPECT_NE(PageOf("People"), 0);

  // Update writes the row shown: the catalogue keeps the new name.
  dialogs_.TakeCalls();
  Click(7);
  EXPECT_EQ(Message(catalog), "Update done!");
  EXPECT_NE(Read("TableDefinition_Data.txt").find("People"), std::string::npos);
  EXPECT_EQ(Read("TableDefinition_Data.txt").find("Persons"), std::string::npos);
  EXPECT_EQ(FromQString(w().PageMessageLabel(PageOf("People"))->text()).find("Warning"),
            std::string::npos);
}

TEST_F(PageStateTest, APageShowsItsCatalogueWarningUntilItIsMended) {
  maker_.Create("Persons", kPersons, {{"Anna", "25", "1998-03-04"}});
  maker_.Create("Orphan", kPersons, {{"Bruno", "40", "1983-05-06"}}, {.define = false});
  Open();
  const int orphan = PageOf("Orphan");
  const std::string warning =
      "Warning!!! TableDefinition not found. Delete/rename the table or restore the "
      "TableDefinition by clicking right the page!";
  EXPECT_EQ(Message(orphan), warning);
  ShowPage(orphan);
  EXPECT_EQ(Message(orphan), warning);
  EXPECT_EQ(FromQString(w().multiPage()->tabToolTip(orphan - 1)), warning);
  // A command's message takes the line for a while; the page shown again says it again.
  Click(4);
  EXPECT_EQ(Message(orphan), "Start of table!");
  ShowPage(PageOf("Persons"));
  ShowPage(orphan);
  EXPECT_EQ(Message(orphan), warning);

  // Mended from the right-click menu: the catalogue row is made from the files.
  dialogs_.Queue("3");
  dialogs_.Queue("yes");
  QTest::mouseClick(PageArea(orphan), Qt::RightButton, Qt::NoModifier, Blank(orphan));
  EXPECT_EQ(FromQString(w().multiPage()->tabToolTip(PageOf("Orphan") - 1)), "");
  ShowPage(PageOf("Persons"));
  ShowPage(PageOf("Orphan"));
  EXPECT_EQ(Message(PageOf("Orphan")).find("Warning"), std::string::npos);
}

TEST_F(PageStateTest, ChoosingAnIndexSaysOkAndCountsInItsOrder) {
  maker_.Create("Persons", kPersons,
                {{"Carla", "30", "1990-01-02"}, {"Anna", "45", "1978-03-04"},
                 {"Bruno", "20", "1983-05-06"}});
  Open();
  ShowPage(PageOf("Persons"));
  const int p = PageOf("Persons");
  ASSERT_EQ(Field(p, 1), "Anna");
  QListWidget* list = w().findChild<QListWidget*>("ListBox1");
  ASSERT_EQ(list->count(), 2);
  // Anna is the first by name and the last by age.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(Message(p), "OK!");
  EXPECT_TRUE(Label1().ends_with("Persons     ( 3 of 3 )")) << Label1();
  EXPECT_EQ(w().ReadKeyName[p - 1], "Age");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list->visualItemRect(list->item(0)).center());
  EXPECT_TRUE(Label1().ends_with("Persons     ( 1 of 3 )")) << Label1();
}

TEST_F(PageStateTest, PagingShowsTheNewScreensFieldStatus) {
  maker_.Create("Wide", ColumnsDefinition(34), {});
  Open();
  const int p = PageOf("Wide");
  ShowPage(p);
  QWidget* first = w().Editor(p, 1)->widget();
  QTest::keyClicks(first, "ab");
  ASSERT_TRUE(Message(p).starts_with("[K (")) << Message(p);
  QTest::mouseClick(w().findChild<QPushButton*>("C_Wide_avanti"), Qt::LeftButton);
  EXPECT_TRUE(Message(p).starts_with("[C34 (")) << Message(p);
  EXPECT_TRUE(w().Editor(p, 34)->widget()->hasFocus());
}

TEST_F(PageStateTest, DeleteShowsTheNextRowClearFocusesTheFirstFieldRestoreSaysSo) {
  maker_.Create("Persons", kPersons,
                {{"Anna", "25", "1998-03-04"}, {"Bruno", "40", "1983-05-06"},
                 {"Carla", "30", "1990-01-02"}});
  Open();
  const int p = PageOf("Persons");
  ShowPage(p);
  Click(2);  // Read Next: Bruno
  ASSERT_EQ(Field(p, 1), "Bruno");
  dialogs_.Queue("yes");
  Click(8);
  EXPECT_EQ(Message(p), "Delete done!");
  EXPECT_EQ(Field(p, 1), "Carla");  // the row that follows
  EXPECT_TRUE(Label1().ends_with("Persons     ( 2 of 2 )")) << Label1();
  dialogs_.Queue("yes");
  Click(8);  // the last in key order: the page goes to the first
  EXPECT_EQ(Field(p, 1), "Anna");

  // Clear: the first field takes the focus, whichever had it.
  w().Editor(p, 3)->widget()->setFocus();
  Click(16);
  EXPECT_EQ(Message(p), "Ready for input!");
  EXPECT_TRUE(w().Editor(p, 1)->widget()->hasFocus());
  EXPECT_EQ(Field(p, 1), "");

  // A restore ends with its own message, not the last delete's.
  w().chooseDeletedRow = [](const std::vector<std::string>&) { return int32_t{2}; };
  QTest::mouseClick(w().findChild<QPushButton*>("CommandButton8"), Qt::LeftButton,
                    Qt::ControlModifier);
  EXPECT_EQ(Field(p, 1), "Bruno");
  EXPECT_EQ(Message(p), "Deleted row back on the page: Insert stores it again.");
}

TEST_F(PageStateTest, DoubleClickAndShiftClickOnThePageAreaAsOnTheTab) {
  maker_.Create("Persons", kPersons, {{"Anna", "25", "1998-03-04"}}, {.cryptoKey = 4321});
  Open();
  const int p = PageOf("Persons");
  ShowPage(p);
  ASSERT_EQ(Field(p, 1), "Anna");
  QTest::mouseDClick(PageArea(p), Qt::LeftButton, Qt::NoModifier, Blank(p));
  EXPECT_EQ(Field(p, 1), "");
  EXPECT_EQ(Message(p), "Ready for input!");

  dialogs_.TakeCalls();
  QTest::mouseClick(PageArea(p), Qt::LeftButton, Qt::ShiftModifier, Blank(p));
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].kind, Kind::Message);
  EXPECT_EQ(dialogs_.calls()[0].text, "4321");
  EXPECT_EQ(dialogs_.calls()[0].title, "Persons Crypto Key");
}

TEST_F(PageStateTest, TheWindowResizesThePageScrollsAndTheCommandsStayInSight) {
  maker_.Create("Wide", ColumnsDefinition(34), {});
  Open();
  const int p = PageOf("Wide");
  ShowPage(p);
  QWidget* page = PageArea(p);
  auto* area = qobject_cast<QScrollArea*>(w().multiPage()->currentWidget());
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->widget(), page);
  auto inWindow = [&](const char* name) {
    QWidget* c = w().findChild<QWidget*>(name);
    return w().rect().contains(QRect(c->mapTo(&w(), QPoint(0, 0)), c->size()));
  };
  auto settle = [&](int width, int height) {
    w().resize(width, height);
    QTest::qWait(50);
  };
  // At its first size the page fits: no scroll bar.
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  const int firstWidth = w().multiPage()->width();

  settle(800, 500);  // narrower than the page: it scrolls, the commands stay whole
  EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
  for (const char* c : {"Frame1", "Frame2", "ListBox1", "CommandButton9", "Label3"})
    EXPECT_TRUE(inWindow(c)) << c;

  settle(1600, 1000);  // larger: the page takes the room, nothing is left grey
  EXPECT_GT(w().multiPage()->width(), firstWidth);
  EXPECT_EQ(page->size(), area->viewport()->size());
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  QWidget* frame1 = w().findChild<QWidget*>("Frame1");
  EXPECT_GT(frame1->mapTo(&w(), QPoint(frame1->width(), 0)).x(), w().width() - 30);
  EXPECT_GT(w().findChild<QWidget*>("Label3")->mapTo(&w(), QPoint(0, 0)).y(), 900);

  settle(300, 200);  // as small as it goes: the commands and the list stay whole
  for (const char* c : {"Frame1", "Frame2", "ListBox1", "CommandButton9"})
    EXPECT_TRUE(inWindow(c)) << c;
}

}  // namespace
}  // namespace kelmora::ui
