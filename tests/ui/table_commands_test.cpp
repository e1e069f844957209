// The catalogue page's table commands driven through the real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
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

// The names of the files that differ between two sets (missing, added or changed).
std::vector<std::string> Changed(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

// Every file under the data folder, by path, with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(folder)) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path(), std::ios::binary);
    files[f.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST_F(TableCommandsTest, CancelDuringAReorganizationLeavesEveryFileAsItWas) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({"k" + std::to_string(i), std::to_string(i % 7)});
  testing::TableMaker::Options o;
  o.deleted = {2, 10, 500};  // deleted rows: the reorganization rewrites the data file
  maker_.Create("Stock", "Item As String*6 UseAs Key Unique\r\nQty As Num*3 UseAs Index", rows, o);
  Open();
  MainWindow& w = *window_;
  const int catalog = session_.CatalogPage;
  w.multiPage()->setCurrentIndex(catalog - 1);
  auto reorganize = [&] {
    // The catalogue row of Stock on its page, then "Table creation/reorganization".
    w.Editor(catalog, 1)->setText("Stock");
    QTest::mouseClick(w.findChild<QPushButton*>("CommandButton1"), Qt::LeftButton);
    ASSERT_EQ(Trim(w.Editor(catalog, 1)->text()), "Stock");
    dialogs_.TakeCalls();
    dialogs_.Queue("yes");  // confirm
    dialogs_.Queue("no");   // not encrypted: stays so
    QTest::mouseClick(w.findChild<QPushButton*>("NomeCreaButt"), Qt::LeftButton);
  };
  const auto before = FolderFiles(folder());

  // Cancel at the first progress report: the data file is being rewritten.
  const int reportsBefore = dialogs_.progressReports();
  dialogs_.CancelAtProgress(1);
  reorganize();
  EXPECT_EQ(dialogs_.progressReports(), reportsBefore + 1);
  for (const auto& call : dialogs_.calls()) EXPECT_NE(call.text, "Creation/Reorganization done.");
  // Byte for byte, and nothing left beside them.
  EXPECT_EQ(Changed(before, FolderFiles(folder())), std::vector<std::string>{});

  // A Cancel after the new data file is in place is not offered: the key files must follow.
  const int reportsThen = dialogs_.progressReports();
  dialogs_.CancelAtProgress(2);
  reorganize();
  ASSERT_GE(dialogs_.progressReports(), reportsThen + 2);
  EXPECT_EQ(dialogs_.calls().back().text, "Creation/Reorganization done.");
  EXPECT_EQ(Read("Stock_Data.txt").size(), 2997u * session_.Table(1).Layout.RowLength);
}

}  // namespace
}  // namespace kelmora::ui
