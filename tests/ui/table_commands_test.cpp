// The catalogue page's table commands driven through the real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "common/text.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

class TableCommandsTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    maker_.Start();
  }
  void TearDown() override { window_.reset(); }
  void Open() {
    window_ = std::make_unique<MainWindow>(session_, qt_);
    ASSERT_TRUE(window_->ok());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    dialogs_.TakeCalls();
  }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(TableCommandsTest, CreatingANewCatalogueRowsTableGivesItAPageWithAnEmptyRow) {
  maker_.Define("Pets", "Name As String*8 UseAs Key Unique\r\nAge As Num*2");
  Open();
  MainWindow& w = *window_;
  ASSERT_EQ(w.multiPage()->count(), 1);  // only the catalogue
  ASSERT_EQ(Trim(w.Editor(1, 1)->text()), "Pets");
  EXPECT_FALSE(w.Editor(1, 1)->locked());
  dialogs_.Queue("yes");  // confirm
  dialogs_.Queue("no");   // not encrypted
  QTest::mouseClick(w.findChild<QPushButton*>("NomeCreaButt"), Qt::LeftButton);
  ASSERT_EQ(w.multiPage()->count(), 2);
  EXPECT_EQ(w.multiPage()->tabText(1), "Pets");
  ASSERT_NE(w.Editor(2, 1), nullptr);
  ASSERT_NE(w.Editor(2, 2), nullptr);
  EXPECT_EQ(Trim(w.Editor(2, 1)->text()), "");
  EXPECT_EQ(Trim(w.Editor(2, 2)->text()), "");
  EXPECT_TRUE(w.Editor(1, 1)->locked());  // the name has files now
  EXPECT_EQ(dialogs_.calls().back().text, "Creation/Reorganization done.");
  EXPECT_EQ(dialogs_.pendingAnswers(), 0u);
  EXPECT_EQ(Read("Pets_Data.txt"), "");
}

}  // namespace
}  // namespace kelmora::ui
