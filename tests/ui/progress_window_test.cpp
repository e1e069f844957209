// Long commands of the real window with its real Qt dialogs: the progress dialog shows
// while the work runs, and none is left behind, or stands over a box, once it ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QEventLoop>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "storage/session.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "ui/window_test_support.h"

namespace kelmora::ui {
namespace {

// What the watcher saw of one box: its text and whether a progress dialog was visible
// beside it.
struct SeenBox {
  std::string text;
  bool underProgress = false;
};

bool ProgressVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) return true;
  return false;
}

// Answers the window's real boxes as a user would, from a queue of answers ("yes", "no",
// or the text of an input box), each after it has been up for a while, and notes each box,
// whether a progress dialog showed while it was up, and every sight of a progress dialog.
class BoxWatcher {
 public:
  static constexpr int kLinger = 600;  // milliseconds a box stays up before it is answered
  BoxWatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  void Queue(const std::string& answer) { answers_.push_back(answer); }
  std::vector<SeenBox> TakeBoxes() { return std::exchange(boxes_, {}); }
  bool progressSeen() const { return progressSeen_; }
  size_t pending() const { return answers_.size(); }

 private:
  void Tick() {
    if (ProgressVisible()) progressSeen_ = true;
    // The box or input box up, even under a progress dialog that stands over it.
    QWidget* modal = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((qobject_cast<QMessageBox*>(w) || qobject_cast<QInputDialog*>(w)) && w->isVisible())
        modal = w;
    if (modal != current_) {
      current_ = modal;
      upFor_.start();
      shownBeside_ = false;
    }
    if (!modal) return;
    // A progress dialog whose show timer outlived its work appears while the box is up.
    if (ProgressVisible()) shownBeside_ = true;
    if (upFor_.elapsed() < kLinger) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes_.push_back({FromQString(box->text()), shownBeside_});
      QAbstractButton* press = box->button(QMessageBox::Ok);
      if (!press) {
        const std::string answer = Next();
        for (QAbstractButton* b : box->buttons())
          if (EqualText(FromQString(b->text()), answer)) press = b;
      }
      if (press) press->click();
    } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
      boxes_.push_back({FromQString(input->labelText()), shownBeside_});
      input->setTextValue(ToQString(Next()));
      input->accept();
    }
  }
  std::string Next() {
    if (answers_.empty()) return "no";
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  }
  QTimer timer_;
  QPointer<QWidget> current_;
  QElapsedTimer upFor_;
  bool shownBeside_ = false;
  std::deque<std::string> answers_;
  std::vector<SeenBox> boxes_;
  bool progressSeen_ = false;
};

class ProgressWindowTest : public ::testing::Test {
 protected:
  ProgressWindowTest() : fs_(platform::NewPosixFileSystem()), session_(*fs_, qt_) {
    session_.DataFolder = folder_.path();
  }
  void SetUp() override {
    // Shorter than the work and than a box stays up: a dialog whose show timer outlives
    // its work would show while the next box is up.
    qt_.SetProgressDelay(400);
    maker_.Start();
    // Enough rows for the key builder and the value list to report progress.
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 70000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%06d", (i * 7919) % 70000);
      rows.push_back({name, std::to_string(i % 500)});
    }
    maker_.Create("Big", "Name As String*8 UseAs Key Unique\r\nAge As Num*3 UseAs Index", rows);
    maker_.Create("Small", "Name As String*8 UseAs Key Unique\r\nCity As String*6",
                  {{"N000001", "Rome"}, {"N000002", "Milan"}});
  }
  void TearDown() override { window_.reset(); }
  void Open() {
    window_ = ShownWindow(session_, qt_);
    ASSERT_NE(window_, nullptr);
  }
  MainWindow& w() { return *window_; }
  // Runs a gesture from inside an event loop, as the program's own loop runs every command
  // (objects deleted later are then deleted only once that loop takes over again).
  static void InLoop(const std::function<void()>& gesture) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
      gesture();
      loop.quit();
    });
    loop.exec();
  }
  int PageOf(const std::string& table) { return PageOfTable(w(), table); }
  // After a command: the boxes it showed end with want, none had a progress dialog beside
  // it, and no progress dialog shows up later either (a show timer left running would).
  void ExpectEndedWith(const std::string& want) {
    const std::vector<SeenBox> boxes = watcher_.TakeBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, want);
    for (const SeenBox& b : boxes) EXPECT_FALSE(b.underProgress) << b.text;
    QTest::qWait(700);
    EXPECT_FALSE(ProgressVisible());
    EXPECT_EQ(qt_.progressDialog(), nullptr);
    EXPECT_TRUE(watcher_.TakeBoxes().empty());
    EXPECT_EQ(watcher_.pending(), 0u);
  }

  platform::testing::TempFolder folder_;
  QtDialogs qt_;
  std::unique_ptr<platform::FileSystem> fs_;
  Session session_;
  testing::TableMaker maker_{session_};
  BoxWatcher watcher_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(ProgressWindowTest, ReorganizationAndRestructureEndWithOneBoxAndNoProgressLeft) {
  Open();
  const int catalog = PageOf("TableDefinition");
  w().multiPage()->setCurrentIndex(catalog - 1);
  ASSERT_EQ(Trim(w().Editor(catalog, 1)->text()), "Big");

  watcher_.Queue("yes");  // confirm the reorganization
  watcher_.Queue("no");   // not encrypted
  InLoop([&] { QTest::mouseClick(w().findChild<QPushButton*>("NomeCreaButt"), Qt::LeftButton); });
  ExpectEndedWith("Creation/Reorganization done.");

  // A new column: the table is restructured with its rows.
  FieldEditor* definition = w().Editor(catalog, 2);
  definition->setTextAsTyped(definition->text() + "\r\nCity As String*6");
  watcher_.Queue("yes");  // restructure
  InLoop([&] { QTest::mouseClick(w().findChild<QPushButton*>("CommandButton7"), Qt::LeftButton); });
  const std::vector<SeenBox> boxes = watcher_.TakeBoxes();
  ASSERT_FALSE(boxes.empty());
  for (const SeenBox& b : boxes) EXPECT_FALSE(b.underProgress) << b.text;
  QTest::qWait(700);
  EXPECT_FALSE(ProgressVisible());
  EXPECT_EQ(watcher_.pending(), 0u);
  EXPECT_EQ(Trim(FromQString(w().PageMessageLabel(catalog)->text())), "Update done!");
  EXPECT_EQ(w().Editor(PageOf("Big"), 3)->column().name, "City");
}

TEST_F(ProgressWindowTest, ValueListLeavesNoProgressAndTheWindowAnswers) {
  qt_.SetProgressDelay(0);  // the list's progress shows at once
  Open();
  const int big = PageOf("Big");
  w().multiPage()->setCurrentIndex(big - 1);
  QWidget* name = w().Editor(big, 1)->widget();
  InLoop([&] { QTest::mouseClick(name, Qt::LeftButton, Qt::ControlModifier); });
  EXPECT_TRUE(watcher_.progressSeen());
  QTest::qWait(700);
  EXPECT_FALSE(ProgressVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(w().listBox2()->count(), 70001);  // "<Exit>" and every name
  // The window answers at once: Read First shows the first row.
  QTest::mouseClick(w().findChild<QPushButton*>("CommandButton4"), Qt::LeftButton);
  EXPECT_EQ(FromQString(w().PageMessageLabel(big)->text()), "Start of table!");
  EXPECT_EQ(Trim(w().Editor(big, 1)->text()), "N000000");
}

TEST_F(ProgressWindowTest, JoinEndsWithOneBoxAndNoProgressLeft) {
  Open();
  const int big = PageOf("Big"), small = PageOf("Small");
  QTabBar* tabs = w().multiPage()->tabBar();
  w().multiPage()->setCurrentIndex(big - 1);
  const QPoint second = tabs->tabRect(small - 1).center();
  watcher_.Queue("1");  // the join's type
  InLoop([&] {
    QTest::mousePress(tabs, Qt::LeftButton, Qt::ControlModifier, second);
    QTest::mouseRelease(tabs, Qt::LeftButton, Qt::ControlModifier, second);
  });
  ExpectEndedWith("Join done!");
  EXPECT_NE(PageOf("J_Big_Small"), 0);
}

}  // namespace
}  // namespace kelmora::ui
