// Pictures of the real window for people to look at: every page of a data folder (a page
// with a catalogue warning among them), an enlarged Text field, the value list of a
// column, the window at 800x500 and at 1600x1000, and the progress dialog while a large
// table is reorganized, then the box that reports it done; the grid of that table scrolled
// to its middle, and filtered with the count of its rows. Run under a display
// (scripts/screenshots.sh runs it under Xvfb, once at scale factor 1 and once at 2).
//
//   kelmora_screenshots OUTDIR FOLDER [BIGFOLDER]
//
// FOLDER is a demo folder (scripts/demo-folder.sh): its pages are photographed (a table
// named PersonsCopy, a copy without its catalogue row, as "page-with-catalogue-warning"),
// then the Notes field of Persons is clicked (enlarged) and the City field Ctrl+clicked
// (value list). BIGFOLDER holds a large table Big (kelmora_bench --generate-only),
// reorganized from its catalogue row while the progress dialog is photographed. Questions
// are answered as a user would: Yes to "Do you confirm", No to other questions, OK to
// messages; the box that ends the reorganization is photographed first.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "common/text.h"
#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "ui/browse_filter_bar.h"
#include "ui/browse_view.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace {

using kelmora::ui::MainWindow;

QString outDir;
int shots = 0;

bool shooting = false;  // boxes wait while a picture is taken

// The whole screen (the window and any dialog over it) as OUTDIR/NAME.png.
void Shoot(const QString& name) {
  shooting = true;
  QApplication::processEvents();
  QTest::qWait(150);
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  const QString path = QDir(outDir).filePath(name + ".png");
  if (!screen.save(path)) {
    std::fprintf(stderr, "kelmora_screenshots: cannot write %s\n", qPrintable(path));
    shooting = false;
    return;
  }
  ++shots;
  std::printf("%s\n", qPrintable(path));
  shooting = false;
}

// Answers whatever modal box is open, as a user going on with the work would.
void AnswerBoxes() {
  if (shooting) return;
  QWidget* modal = QApplication::activeModalWidget();
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) {
    if (modal != nullptr && qobject_cast<QProgressDialog*>(modal) == nullptr)
      std::fprintf(stderr, "kelmora_screenshots: an unexpected %s is open\n", modal->metaObject()->className());
    return;
  }
  std::fprintf(stderr, "kelmora_screenshots: answering \"%s\"\n", qPrintable(box->text().left(60)));
  const QString text = box->text();
  // The end of the reorganization: the result box, and nothing over it.
  static bool doneShot = false;
  if (!doneShot && text.contains("Creation/Reorganization done")) {
    doneShot = true;
    Shoot("reorganization-done");
  }
  const bool confirm =
      text.contains("confirm", Qt::CaseInsensitive) || text.contains("conferm", Qt::CaseInsensitive);
  QAbstractButton* answer = nullptr;
  for (QAbstractButton* b : box->buttons()) {
    const QMessageBox::ButtonRole role = box->buttonRole(b);
    if (confirm ? role == QMessageBox::YesRole : role == QMessageBox::NoRole) answer = b;
    if (answer == nullptr && role == QMessageBox::AcceptRole) answer = b;
  }
  if (answer != nullptr) answer->click();
}

int PageOf(MainWindow& window, const QString& table) {
  for (int i = 0; i < window.multiPage()->count(); ++i)
    if (window.multiPage()->tabText(i).compare(table, Qt::CaseInsensitive) == 0) return i + 1;
  return 0;
}

QWidget* Field(MainWindow& window, int page, int column) {
  kelmora::ui::FieldEditor* e = window.Editor(page, column);
  return e ? e->widget() : nullptr;
}

// One window on a folder, shown and settled; nullptr when the folder does not open.
struct OpenWindow {
  kelmora::ui::QtDialogs dialogs;
  std::unique_ptr<kelmora::platform::FileSystem> fs = kelmora::platform::NewPosixFileSystem();
  std::unique_ptr<kelmora::Session> session;
  std::unique_ptr<MainWindow> window;
  bool Open(const std::string& folder) {
    session = std::make_unique<kelmora::Session>(*fs, dialogs);
    if (kelmora::RunStartUp(*session, {folder}) == kelmora::StartResult::kEnd) return false;
    window = std::make_unique<MainWindow>(*session, dialogs);
    if (!window->ok()) return false;
    window->move(0, 0);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
  }
};

void DemoPictures(const std::string& folder) {
  OpenWindow w;
  if (!w.Open(folder)) {
    std::fprintf(stderr, "kelmora_screenshots: %s does not open\n", folder.c_str());
    return;
  }
  MainWindow& window = *w.window;
  for (int i = 0; i < window.multiPage()->count(); ++i) {
    window.multiPage()->setCurrentIndex(i);
    const QString table = window.multiPage()->tabText(i);
    Shoot(table == "PersonsCopy" ? QString("page-with-catalogue-warning") : "page-" + table);
  }
  const int persons = PageOf(window, "Persons");
  if (persons == 0) return;
  window.multiPage()->setCurrentIndex(persons - 1);
  // Bruno's notes run over three lines: a click enlarges the Text field.
  window.ReadNextClicked();
  if (QWidget* notes = Field(window, persons, 5)) {
    QTest::mouseClick(notes, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    Shoot("enlarged-text-field");
    QTest::mouseClick(notes, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  }
  // Ctrl+Click on City: every city once, in order.
  if (QWidget* city = Field(window, persons, 4)) {
    QTest::mouseClick(city, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    Shoot("value-list");
    QTest::keyClick(window.listBox2(), Qt::Key_Escape);
  }
  // The window smaller than a page (it scrolls) and larger (the page takes the room).
  for (const QSize size : {QSize(800, 500), QSize(1600, 1000)}) {
    window.resize(size);
    QTest::qWait(200);
    Shoot(QString("window-%1x%2").arg(size.width()).arg(size.height()));
  }
}

// The grid of Big scrolled to its middle, then a filter on its Note column with the count
// of the rows that meet it.
void BrowsePictures(const std::string& folder) {
  OpenWindow w;
  if (!w.Open(folder)) {
    std::fprintf(stderr, "kelmora_screenshots: %s does not open\n", folder.c_str());
    return;
  }
  kelmora::ui::BrowseWindow* grid = w.window->ShowBrowse("Big");
  if (grid == nullptr || !QTest::qWaitForWindowExposed(grid)) {
    std::fprintf(stderr, "kelmora_screenshots: the grid of Big was not shown\n");
    return;
  }
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  grid->setGeometry(screen.x() + 40, screen.y() + 40, screen.width() * 3 / 4, screen.height() * 3 / 4);
  kelmora::ui::BrowseModel& model = grid->model();
  const QModelIndex middle = model.index(model.rowCount() / 2, 0);
  grid->view()->setCurrentIndex(middle);
  grid->view()->scrollTo(middle, QAbstractItemView::PositionAtCenter);
  Shoot("browse-middle");
  kelmora::ui::FilterBar* bar = grid->filterBar();
  QTest::mouseClick(bar->findChild<QPushButton*>("FilterAdd"), Qt::LeftButton);
  auto* column = bar->findChild<QComboBox*>("FilterColumn");
  auto* op = bar->findChild<QComboBox*>("FilterOperator");
  auto* value = bar->findChild<QLineEdit*>("FilterValue");
  if (column == nullptr || op == nullptr || value == nullptr) return;
  column->setCurrentIndex(column->findText("Note"));
  op->setCurrentIndex(op->findData(static_cast<int>(kelmora::FilterOp::kContains)));
  QTest::keyClicks(value, "saffron zephyr");
  QTest::mouseClick(bar->findChild<QPushButton*>("FilterApply"), Qt::LeftButton);
  Shoot("browse-filter");
  grid->close();
}

void ProgressPicture(const std::string& folder) {
  OpenWindow w;
  if (!w.Open(folder)) {
    std::fprintf(stderr, "kelmora_screenshots: %s does not open\n", folder.c_str());
    return;
  }
  MainWindow& window = *w.window;
  const int catalog = PageOf(window, "TableDefinition");
  if (catalog == 0) return;
  window.multiPage()->setCurrentIndex(catalog - 1);
  // The catalogue row of Big, read by its name.
  w.window->Editor(catalog, 1)->setText("Big");
  window.ReadRandomClicked();
  // While the reorganization runs, the progress dialog is photographed once it is a third
  // of the way; boxes before and after it are answered.
  bool taken = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (taken) return;
    auto* progress = window.findChild<QProgressDialog*>("ProgressDialog");
    if (progress && progress->isVisible() && progress->maximum() > 0 &&
        progress->value() * 3 >= progress->maximum()) {
      taken = true;
      Shoot("progress-reorganization");
    }
  });
  timer.start(50);
  window.CreateClicked();
  timer.stop();
  if (!taken) std::fprintf(stderr, "kelmora_screenshots: the progress dialog was not seen\n");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: kelmora_screenshots OUTDIR FOLDER [BIGFOLDER]\n");
    return 2;
  }
  // Boxes are answered whenever one is open, from the start-up on.
  QTimer answering;
  QObject::connect(&answering, &QTimer::timeout, &AnswerBoxes);
  answering.start(100);
  outDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(outDir);
  DemoPictures(argv[2]);
  if (argc > 3) {
    BrowsePictures(argv[3]);
    ProgressPicture(argv[3]);
  }
  return shots > 0 ? 0 : 1;
}
