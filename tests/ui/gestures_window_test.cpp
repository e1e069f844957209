// Gestures on the page tabs and pages: double click clearing, Alt+Click reading a second
// table with the first table's key value, Ctrl+Alt+Click switching the tabs, and the
// right-click repairs of a lost catalogue row or a lost catalogue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "catalog/catalog.h"
#include "common/text.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

using Kind = ScriptedDialogs::Kind;

class GesturesWindowTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    maker_.Start();
    maker_.Create("Orders",
                  "Code As String*4 UseAs Key NotUnique\r\nQty As Num*3 UseAs Index\r\nSkipLine",
                  {{"b", "2", "\r\n"}, {"a", "1", "\r\n"}});
    maker_.Create("Parts",
                  "Code As String*4 UseAs Key Unique\r\nQty As String*3 UseAs Index\r\n"
                  "Name As String*6\r\nSkipLine",
                  {{"A", "x", "bolt", "\r\n"}, {"B", "y", "nut", "\r\n"}});
  }
  void Open() {
    dialogs_.TakeCalls();
    window_ = std::make_unique<MainWindow>(session_, qt_);
    ASSERT_TRUE(window_->ok());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override { window_.reset(); }

  QTabBar* Tabs() { return window_->multiPage()->tabBar(); }
  // A click on the tab of page p (1-based) with the given button and keys.
  void ClickTab(int p, Qt::KeyboardModifiers keys, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint at = Tabs()->tabRect(p - 1).center();
    QTest::mousePress(Tabs(), button, keys, at);
    QTest::mouseRelease(Tabs(), button, keys, at);
  }
  std::string Message(int p) { return FromQString(window_->PageMessageLabel(p)->text()); }
  std::string Shown(int p, int k) { return window_->Editor(p, k)->text(); }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(GesturesWindowTest, DoubleClickClearsThePageForInput) {
  Open();
  window_->multiPage()->setCurrentIndex(0);
  ASSERT_EQ(Shown(1, 1), "a");  // the first row in key order
  QTest::mouseDClick(Tabs(), Qt::LeftButton, Qt::NoModifier, Tabs()->tabRect(0).center());
  EXPECT_EQ(Shown(1, 1), "");
  EXPECT_EQ(Shown(1, 2), "");
  EXPECT_EQ(Message(1), "Ready for input!");
}

TEST_F(GesturesWindowTest, AltClickReadsTheSecondTableByTheFirstTablesValue) {
  Open();
  window_->multiPage()->setCurrentIndex(0);  // Orders shows a, read by Code
  ClickTab(2, Qt::AltModifier);
  EXPECT_TRUE(dialogs_.TakeCalls().empty());
  EXPECT_EQ(Shown(2, 1), "A");
  EXPECT_EQ(Shown(2, 3), "bolt");

  // Qty is a number on Orders and a text on Parts.
  window_->multiPage()->setCurrentIndex(0);
  window_->ReadKeyName[0] = "Qty";
  ClickTab(2, Qt::AltModifier);
  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Qty: not compatible field!");
  EXPECT_EQ(Shown(2, 1), "A");  // the page keeps its row
}

TEST_F(GesturesWindowTest, ShiftClickOnAnUnencryptedTableSaysSo) {
  Open();
  ClickTab(2, Qt::ShiftModifier);
  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Kind::Message);
  EXPECT_EQ(calls[0].title, "Parts");
  EXPECT_EQ(calls[0].text, "Not encrypted table.");
}

TEST_F(GesturesWindowTest, CtrlAltClickSwitchesTheTabArrangement) {
  Open();
  ASSERT_EQ(window_->multiPage()->tabPosition(), QTabWidget::North);
  ClickTab(1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(window_->multiPage()->tabPosition(), QTabWidget::West);
  ClickTab(1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(window_->multiPage()->tabPosition(), QTabWidget::North);
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(GesturesWindowTest, RepairMenuRebuildsALostCatalogueRow) {
  testing::TableMaker::Options lost;
  lost.define = false;
  maker_.Create("Stock", "Item As String*5 UseAs Key Unique\r\nQty As Num*4 UseAs Index",
                {{"nail", "9"}}, lost);
  Open();
  int p = 0;
  for (int q = 1; q <= window_->multiPage()->count(); ++q)
    if (FromQString(window_->multiPage()->tabText(q - 1)) == "Stock") p = q;
  ASSERT_NE(p, 0);
  ASSERT_EQ(session_.Table(p).State, FileState::kCatalogWarning);
  window_->multiPage()->setCurrentIndex(p - 1);

  // A wrong option first, then 3.
  dialogs_.Queue("7");
  ClickTab(p, Qt::NoModifier, Qt::RightButton);
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Kind::Input);
  EXPECT_EQ(calls[0].title, "Table: Stock");
  EXPECT_EQ(calls[0].text,
            "Select:\r1 - Delete table\r2 - Rename table\r3 - Create TableDefinition\r"
            "(Fill in with 1,2 o 3).");
  EXPECT_EQ(calls[1].text, "Wrong option.");

  dialogs_.Queue("3");
  dialogs_.Queue("yes");
  ClickTab(p, Qt::NoModifier, Qt::RightButton);
  calls = dialogs_.TakeCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1].text,
            "TableDefinition will be automatically created. Do you want to continue?");
  const CatalogRows row = ReadCatalogRows(session_, "Stock", "");
  ASSERT_EQ(row.status, 0);
  EXPECT_NE(row.definition.find("Item"), std::string::npos) << row.definition;
  EXPECT_EQ(session_.Table(p).State, FileState::kOrdinary);
  EXPECT_EQ(Shown(p, 1), "nail");
}

TEST_F(GesturesWindowTest, RightClickCreatesALostCatalogueAgain) {
  ASSERT_TRUE(fs_->FileExists(session_.TablePath(DataFileName(session_.CatalogName))));
  fs_->RemoveFile(session_.TablePath(DataFileName(session_.CatalogName)));
  fs_->RemoveFile(session_.TablePath(KeyFileName(session_.CatalogName)));
  Open();
  ASSERT_EQ(session_.Table(1).State, FileState::kCatalogWarning);
  ASSERT_EQ(session_.CatalogPage, 0);
  dialogs_.TakeCalls();
  dialogs_.Queue("yes");
  ClickTab(1, Qt::NoModifier, Qt::RightButton);
  const auto calls = dialogs_.TakeCalls();
  ASSERT_GE(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "TableDefinition table will be created. Do you want to continue?");
  EXPECT_TRUE(fs_->FileExists(session_.TablePath(DataFileName(session_.CatalogName))));
  EXPECT_TRUE(fs_->FileExists(session_.TablePath(KeyFileName(session_.CatalogName))));
  EXPECT_NE(session_.CatalogPage, 0);
  EXPECT_EQ(window_->multiPage()->count(), 3);  // the catalogue's page is back
  // The rows of the other tables went with the old catalogue: a right click on a page now
  // offers the repair menu, which writes the row again from the table's key file.
  ASSERT_EQ(session_.Table(1).State, FileState::kCatalogWarning);
  dialogs_.Queue("3");
  dialogs_.Queue("yes");
  ClickTab(1, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(dialogs_.TakeCalls()[0].title, "Table: Orders");
  EXPECT_EQ(ReadCatalogRows(session_, "Orders", "").status, 0);
  EXPECT_EQ(session_.Table(1).State, FileState::kOrdinary);
}

}  // namespace
}  // namespace kelmora::ui
