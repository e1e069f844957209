// Ctrl+Click on another page's tab joins the table of the page shown before with the
// table of the clicked page and opens the result's page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "catalog/catalog.h"
#include "common/text.h"
#include "storage/session.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

using Kind = ScriptedDialogs::Kind;

class JoinWindowTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    maker_.Start();
    maker_.Create("Orders",
                  "Code As String*4 UseAs Key NotUnique\r\nQty As Num*3 UseAs Index\r\nSkipLine",
                  {{"b", "2", "\r\n"}, {"a", "1", "\r\n"}, {"c", "3", "\r\n"}});
    maker_.Create("Parts", "Code As String*4 UseAs Key Unique\r\nName As String*6\r\nSkipLine",
                  {{"A", "bolt", "\r\n"}, {"C", "nut", "\r\n"}});
    dialogs_.TakeCalls();
    window_ = std::make_unique<MainWindow>(session_, qt_);
    ASSERT_TRUE(window_->ok());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override { window_.reset(); }

  // A click on the tab of page p (1-based) with the given keys held.
  void ClickTab(int p, Qt::KeyboardModifiers keys) {
    QTabBar* bar = window_->multiPage()->tabBar();
    const QPoint at = bar->tabRect(p - 1).center();
    QTest::mousePress(bar, Qt::LeftButton, keys, at);
    QTest::mouseRelease(bar, Qt::LeftButton, keys, at);
  }
  std::string TabText(int p) { return FromQString(window_->multiPage()->tabText(p - 1)); }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(JoinWindowTest, CtrlClickOnSecondTabJoinsAndOpensTheResultPage) {
  // Pages in name order: Orders, Parts, the catalogue.
  ASSERT_EQ(TabText(1), "Orders");
  ASSERT_EQ(TabText(2), "Parts");
  window_->multiPage()->setCurrentIndex(0);
  ASSERT_EQ(window_->ReadKeyName[0], "Code");  // the key is the column selected
  const int pagesBefore = window_->multiPage()->count();

  dialogs_.Queue("1");
  ClickTab(2, Qt::ControlModifier);

  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::Input);
  EXPECT_EQ(calls[0].title, "Join");
  EXPECT_TRUE(calls[0].text.starts_with(
      "The join between the following tables will be execute: \r     Orders  and  Parts\r"))
      << calls[0].text;
  // The result's catalogue row is written from its key file, then the join is done.
  EXPECT_TRUE(calls[1].text.starts_with("The following definition will be stored")) << calls[1].text;
  EXPECT_EQ(calls[2].kind, Kind::Message);
  EXPECT_EQ(calls[2].text, "Join done!");
  EXPECT_EQ(ReadCatalogRows(session_, "J_Orders_Parts", "").status, 0);

  ASSERT_EQ(window_->multiPage()->count(), pagesBefore + 1);
  const int result = window_->multiPage()->currentIndex() + 1;
  EXPECT_EQ(TabText(result), "J_Orders_Parts");
  EXPECT_EQ(window_->CurPage, result);
  EXPECT_TRUE(session_.Table(result).PageWarning.empty()) << session_.Table(result).PageWarning;
  // The result's page shows its first row in key order: order a with part bolt.
  EXPECT_EQ(window_->Editor(result, 1)->text(), "a");
  EXPECT_EQ(window_->Editor(result, 3)->text(), "bolt");
  EXPECT_TRUE(fs_->FileExists(session_.TablePath("J_Orders_Parts_Key.txt")));
}

TEST_F(JoinWindowTest, CtrlClickOnTheTabShownOrWithoutCtrlDoesNothing) {
  window_->multiPage()->setCurrentIndex(0);
  ClickTab(1, Qt::ControlModifier);
  ClickTab(2, Qt::NoModifier);
  EXPECT_TRUE(dialogs_.calls().empty());
  EXPECT_FALSE(fs_->FileExists(session_.TablePath("J_Orders_Parts_Data.txt")));
}

}  // namespace
}  // namespace kelmora::ui
