// The catalogue page's definition flows through the real widgets: "Column definition"
// builds statements through the dialogs, Insert stores the row after its checks, and
// Update of a widened column restructures the table and rebuilds its page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "catalog/catalog.h"
#include "common/text.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

class DefinitionWindowTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    // Keeps the application running when a test closes its last window.
    QApplication::setQuitOnLastWindowClosed(false);
    maker_.Start();
    maker_.Create("Persons",
                  "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nBorn As Date",
                  {{"Carla", "30", "1990-01-02"}, {"Anna", "25", "1998-03-04"}});
    // Drains the dialog calls made while creating Persons, so later checks see only the window's
    // own calls.
    dialogs_.TakeCalls();
    window_ = std::make_unique<MainWindow>(session_, qt_);
    ASSERT_TRUE(window_->ok());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Tab index 1 is page 2 for the window: page numbers in `Editor` and `PageMessageLabel` are
    // one more than the tab index.
    window_->multiPage()->setCurrentIndex(1);  // the catalogue, last
    ASSERT_EQ(window_->CurPage, 2);
    // Drains again, since building the window may itself record dialog calls.
    dialogs_.TakeCalls();
  }
  void TearDown() override { window_.reset(); }
  template <typename W = QWidget>
  W* Find(const std::string& name) {
    return window_->findChild<W*>(ToQString(name));
  }
  void Click(const std::string& name) {
    QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
  }
  // Replaces a field's text through key events: focus, Ctrl+A, Backspace, then the text typed
  // character by character, as a user would. `p` is the page number and `k` the field number.
  void Type(int p, int k, const std::string& text) {
    QWidget* e = window_->Editor(p, k)->widget();
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, ToQString(text));
  }
  std::string Message(int p) { return FromQString(window_->PageMessageLabel(p)->text()); }
  // Takes every recorded call, including those of other kinds, so each later call sees only newer
  // dialogs.
  std::vector<std::string> Shown(ScriptedDialogs::Kind kind) {
    std::vector<std::string> texts;
    for (const auto& c : dialogs_.TakeCalls())
      if (c.kind == kind) texts.push_back(c.text);
    return texts;
  }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(DefinitionWindowTest, ColumnDefinitionBuildsTheTextAndInsertStoresIt) {
  Click("CommandButton16");  // Clear
  Type(2, 1, "Towns");
  // The queued answers feed, in order, the dialogs that the definition button opens. The built
  // line pads the name to 21 characters (Town plus 17 spaces) and the type name to 6, as "Num
  // *9" shows.
  for (const char* a : {"Town", "1", "20", "2"}) dialogs_.Queue(a);
  Click("NomeFDefButt");
  EXPECT_EQ(window_->Editor(2, 2)->text(), "Town                 As String*20 UseAs Key Unique");
  // A second key becomes an index, with the message.
  for (const char* a : {"Pop", "2", "9", "3"}) dialogs_.Queue(a);
  Click("NomeFDefButt");
  const std::string text =
      "Town                 As String*20 UseAs Key Unique\r\n"
      "Pop                  As Num   *9 UseAS Index";
  EXPECT_EQ(window_->Editor(2, 2)->text(), text);
  // Exactly one message came from the second click, the one about the repeated key.
  EXPECT_EQ(Shown(ScriptedDialogs::Kind::Message).size(), 1u);
  // Cancelled: the field stays as it was.
  dialogs_.Queue("cancel");
  Click("NomeFDefButt");
  EXPECT_EQ(window_->Editor(2, 2)->text(), text);

  QTest::mouseClick(Find<QPushButton>("CommandButton6"), Qt::LeftButton);  // Insert
  EXPECT_EQ(Message(2), "Insert done!");
  // The stored definition is the editor text exactly, `\r\n` separators included.
  EXPECT_EQ(LoadDefinition(session_, "Towns", true).definition, text);

  // The same name in another letter case is refused before anything is stored.
  Click("CommandButton16");
  // Differs from Towns only in letter case, so Insert must refuse it.
  Type(2, 1, "TOWNS");
  window_->Editor(2, 2)->setText("X As Date UseAs Key Unique");
  QTest::mouseClick(Find<QPushButton>("CommandButton6"), Qt::LeftButton);
  EXPECT_EQ(Shown(ScriptedDialogs::Kind::Message),
            std::vector<std::string>{"The table definition or macro already exists!"});
  EXPECT_EQ(LoadDefinition(session_, "Towns", true).definition, text);
}

TEST_F(DefinitionWindowTest, UpdateOfAWiderColumnRestructuresAndRebuildsThePage) {
  // Field editors are named table_field|type.length, here String*10 as S.10.
  ASSERT_NE(Find<QLineEdit>("Persons_Name|S.10"), nullptr);
  Type(2, 1, "Persons");
  // Read Random loads the Persons definition into the catalogue page, ready for editing.
  QTest::mouseClick(Find<QPushButton>("CommandButton1"), Qt::LeftButton);  // Read Random
  ASSERT_EQ(Message(2), "OK!");
  window_->Editor(2, 2)->setText(
      "Name As String*15 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nBorn As Date");
  // Drains so that `calls[0]` is the first dialog opened by Update.
  dialogs_.TakeCalls();
  dialogs_.Queue("yes");
  QTest::mouseClick(Find<QPushButton>("CommandButton7"), Qt::LeftButton);  // Update
  EXPECT_EQ(Message(2), "Update done!");
  const auto calls = dialogs_.TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].title, "Table: Persons");
  EXPECT_EQ(calls[0].answer, "yes");
  EXPECT_EQ(calls.back().text, "Reorganization done!");

  // The table's page has the wider field, and the rows read back.
  EXPECT_EQ(Find<QLineEdit>("Persons_Name|S.10"), nullptr);
  ASSERT_NE(Find<QLineEdit>("Persons_Name|S.15"), nullptr);
  window_->multiPage()->setCurrentIndex(0);
  QTest::mouseClick(Find<QPushButton>("CommandButton4"), Qt::LeftButton);  // Read First
  // Read First gives Anna, which comes first in key order, while the data file below still starts
  // with Carla, the first row stored.
  EXPECT_EQ(window_->Editor(1, 1)->text(), "Anna");
  EXPECT_EQ(window_->Editor(1, 2)->text(), "25");
  // The first 26 bytes hold Carla in the widened name field, then the age and the birth date
  // without dashes.
  EXPECT_EQ(Read("Persons_Data.txt").substr(0, 26), "Carla           3019900102");
}

}  // namespace
}  // namespace kelmora::ui
