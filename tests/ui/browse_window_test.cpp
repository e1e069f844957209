// The Browse view of a table page: the grid's model over live rows in key and index order
// (deleted rows, equal keys, encrypted rows, Text values with line breaks), the same rows as
// "read --all" prints, the header's order, the copy of cells, a row shown on its page, and
// the "--browse" switch of the window program.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/browse_filter_bar.h"
#include "ui/browse_view.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "ui/window_test_support.h"

namespace kelmora::ui {
namespace {

using Kind = ScriptedDialogs::Kind;

// Equal keys in threes, an index, Text with line breaks and a formula column.
const char kNotes[] =
    "Code As String*4 UseAs Key NotUnique\r\n"
    "Qty As Num*3 UseAs Index\r\n"
    "Body As Text*20\r\n"
    "Total=b*2 As Num*6";
constexpr int kNoteRows = 200;  // more than the blocks the model keeps
const std::vector<int> kDeleted = {1, 5, 64, 65, 130, 200};

// Row i (0-based) of Notes as typed: Code, Qty, Body, Total.
std::vector<std::string> NoteRow(int i) {
  const std::string body = i % 10 == 0   ? "line" + std::to_string(i) + "\r\nnext"
                           : i % 10 == 5 ? std::string(16, 'W') + std::to_string(i)  // wide
                                         : "b" + std::to_string(i);
  return {"c" + std::to_string(100 + (kNoteRows - i) / 3), std::to_string((i * 37) % 101), body,
          std::to_string(i)};
}

// The records of CSV text (RFC 4180: quoted fields may hold commas, quotes and line breaks).
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') field += '"', ++k;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::exchange(field, {}));
    } else if (c == '\n') {
      if (!field.empty() && field.back() == '\r') field.pop_back();
      fields.push_back(std::exchange(field, {}));
      records.push_back(std::exchange(fields, {}));
    } else {
      field += c;
    }
  }
  return records;
}

// Counts the model tester's complaints while it lives.
class ModelWarnings {
 public:
  ModelWarnings() {
    count_ = 0;
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~ModelWarnings() { qInstallMessageHandler(previous_); }
  int count() const { return count_; }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && QString(context.category).startsWith("qt.modeltest")) {
      ++count_;
      ADD_FAILURE() << text.toStdString();
    }
  }
  static inline int count_ = 0;
  QtMessageHandler previous_ = nullptr;
};

class BrowseTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kNoteRows; ++i) rows.push_back(NoteRow(i));
    maker_.Create("Notes", kNotes, rows, {.deleted = kDeleted});
    maker_.Create(
        "Secret", "Name As String*6 UseAs Key Unique\r\nCity As String*8\r\nSkipLine",
        {{"anna", "Roma", "\r\n"}, {"bruno", "Milano", "\r\n"}, {"carla", "Pisa", "\r\n"}},
        {.cryptoKey = 777, .readPassword = 123, .deleted = {2}});
  }
  void TearDown() override { window_.reset(); }
  void Open() {
    window_ = ShownWindow(session_, qt_);
    ASSERT_NE(window_, nullptr);
    dialogs_.TakeCalls();
  }
  MainWindow& w() { return *window_; }
  int PageOf(const std::string& table) { return PageOfTable(w(), table); }
  // The grid's texts of a row, one per column shown.
  static std::vector<std::string> GridRow(const BrowseModel& m, int row) {
    std::vector<std::string> texts;
    for (int c = 0; c < m.columnCount(); ++c) texts.push_back(m.FieldText(row, c));
    return texts;
  }
  // The key and index texts a page shows for a fixture row of Notes.
  static std::vector<std::string> Shown(int dataRow) {
    const std::vector<std::string> typed = NoteRow(dataRow - 1);
    return {typed[0], typed[1]};
  }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
  platform::testing::TempFolder work_;
};

TEST_F(BrowseTest, ModelKeepsTheModelRulesOverEveryKindOfTable) {
  Open();
  for (const char* table : {"Notes", "Secret"}) {
    SCOPED_TRACE(table);
    if (std::string(table) == "Secret") dialogs_.Queue("123");
    BrowseWindow* b = w().ShowBrowse(PageOf(table));
    ASSERT_NE(b, nullptr);
    ModelWarnings warnings;
    QAbstractItemModelTester tester(&b->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // A change of order resets the model under the tester too.
    ASSERT_TRUE(b->model().SetOrder(b->model().order()));
    for (int r = 0; r < b->model().rowCount(); r += 17) (void)b->model().index(r, 0).data();
    EXPECT_EQ(warnings.count(), 0);
  }
}

TEST_F(BrowseTest, GridRowsAreTheRowsReadAllPrintsInEachOrder) {
  struct Case {
    std::string order;
    std::vector<std::string> by;  // the command line's words for that order
  };
  const Case cases[] = {{"Code", {}}, {"Qty", {"--by", "Qty"}}};
  std::vector<std::vector<std::vector<std::string>>> printed;
  for (const Case& c : cases) {
    std::vector<std::string> words = {folder(), "read", "Notes", "--all"};
    words.insert(words.end(), c.by.begin(), c.by.end());
    const testing::CliOutcome out = testing::RunCli(words, work_.path());
    ASSERT_EQ(out.status, 0) << out.err;
    printed.push_back(CsvRecords(out.out));
  }
  Open();
  BrowseWindow* b = w().ShowBrowse(PageOf("Notes"));
  ASSERT_NE(b, nullptr);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].order);
    BrowseModel& m = b->model();
    ASSERT_TRUE(m.SetOrder(cases[k].order));
    const auto& lines = printed[k];
    ASSERT_EQ(lines.front(), (std::vector<std::string>{"Code", "Qty", "Body", "Total=b*2"}));
    // Deleted rows are not there: the live rows only, as many as the command line prints.
    ASSERT_EQ(m.rowCount(), kNoteRows - static_cast<int>(kDeleted.size()));
    ASSERT_EQ(static_cast<int>(lines.size()) - 1, m.rowCount());
    // Every row, first to last and back to the first once its block has been dropped.
    for (int r = 0; r < m.rowCount(); ++r) {
      std::vector<std::string> utf8;
      for (const std::string& t : GridRow(m, r)) utf8.push_back(Cp1252ToUtf8(t));
      ASSERT_EQ(utf8, lines[static_cast<size_t>(r) + 1]) << "position " << r;
    }
    EXPECT_EQ(Cp1252ToUtf8(GridRow(m, 0)[0]), lines[1][0]);
  }
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(BrowseTest, HeadersAndCellsShowColumnsAsThePageNamesThem) {
  Open();
  BrowseModel& m = w().ShowBrowse(PageOf("Notes"))->model();
  std::vector<QString> headers;
  for (int c = 0; c < m.columnCount(); ++c)
    headers.push_back(m.headerData(c, Qt::Horizontal).toString());
  // The formula column by its name; SkipLine left out.
  EXPECT_EQ(headers, (std::vector<QString>{"Code", "Qty", "Body", "Total"}));
  dialogs_.Queue("123");
  BrowseModel& secret = w().ShowBrowse(PageOf("Secret"))->model();
  ASSERT_EQ(secret.columnCount(), 2);
  EXPECT_EQ(secret.headerData(1, Qt::Horizontal).toString(), "City");
  // Only the key and the index give an order; the others say so.
  EXPECT_EQ(m.OrderOfSection(0), "Code");
  EXPECT_EQ(m.OrderOfSection(1), "Qty");
  EXPECT_EQ(m.OrderOfSection(2), "");
  EXPECT_TRUE(m.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString().contains("sorted by"));
  // A Text value with a line break: one line in the cell, whole in the tooltip.
  int broken = -1;
  for (int r = 0; r < m.rowCount() && broken < 0; ++r)
    if (m.FieldText(r, 2).find("\r\n") != std::string::npos) broken = r;
  ASSERT_GE(broken, 0);
  const std::string body = NoteRow(m.DataRow(broken) - 1)[2];
  const QString first = QString::fromStdString(body.substr(0, body.find('\r')));
  EXPECT_EQ(m.index(broken, 2).data().toString(), first + QChar(0x21B5) + "next");
  EXPECT_EQ(m.index(broken, 2).data(Qt::ToolTipRole).toString(), first + "\nnext");
}

TEST_F(BrowseTest, EncryptedRowsAreReadAfterThePasswordAndNotWithoutIt) {
  Open();
  const int p = PageOf("Secret");
  // Refused: an empty grid, and painting asks nothing more.
  dialogs_.Queue("999");
  BrowseWindow* b = w().ShowBrowse(p);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->model().rowCount(), 0);
  QTest::qWait(20);
  std::vector<ScriptedDialogs::Call> calls = dialogs_.TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().kind, Kind::Password);
  // Given: the rows deciphered, the deleted one left out; asked once.
  dialogs_.Queue("123");
  ASSERT_TRUE(b->model().Reload());
  ASSERT_EQ(b->model().rowCount(), 2);
  EXPECT_EQ(GridRow(b->model(), 0), (std::vector<std::string>{"anna", "Roma"}));
  EXPECT_EQ(GridRow(b->model(), 1), (std::vector<std::string>{"carla", "Pisa"}));
  calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Kind::Password);
}

TEST_F(BrowseTest, ACancelledFilterOrSortLeavesTheGridAsItWas) {
  // Enough rows for the walks to show progress, whose Cancel stops them.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 70000; ++i) rows.push_back({"k" + std::to_string(100000 + i), std::to_string(i % 997)});
  maker_.Create("Many", "Code As String*7 UseAs Key Unique\r\nQty As Num*3", rows);
  Open();
  BrowseWindow* b = w().ShowBrowse(PageOf("Many"));
  ASSERT_NE(b, nullptr);
  BrowseModel& m = b->model();
  ASSERT_EQ(m.rowCount(), 70000);
  const std::string tenth = m.FieldText(10, 0);
  struct Case {
    const char* name;
    std::function<void()> start;
  };
  FilterError error;
  const Case cases[] = {
      {"filter", [&] { m.SetFilter({{"Qty", FilterOp::kLess, "10", ""}}, error); }},
      {"sort", [&] { m.SortBySection(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.AllowCancel(true);
    dialogs_.CancelAtProgress(1);
    EXPECT_THROW(c.start(), WorkCancelled);
    dialogs_.AllowCancel(false);
    EXPECT_FALSE(m.filtered());
    EXPECT_EQ(m.sortSection(), 0);
    EXPECT_EQ(m.rowCount(), 70000);
    EXPECT_EQ(m.FieldText(10, 0), tenth);
  }
  // Not cancelled: the filter's rows, sorted by Qty.
  ASSERT_TRUE(m.SetFilter({{"Qty", FilterOp::kLess, "10", ""}}, error));
  ASSERT_TRUE(m.SortBySection(1));
  EXPECT_EQ(m.rowCount(), 710);  // 0..9 in each of the 70 whole runs of 997, and in the last
  EXPECT_EQ(m.FieldText(0, 1), "0");
  EXPECT_EQ(m.FieldText(m.rowCount() - 1, 1), "9");
}

class BrowseViewTest : public BrowseTest {
 protected:
  // The grid of Notes, opened by the Browse button of its page.
  BrowseWindow* OpenNotes() {
    Open();
    w().multiPage()->setCurrentIndex(PageOf("Notes") - 1);
    QTest::mouseClick(w().findChild<QPushButton*>("BrowseButton"), Qt::LeftButton);
    auto* b = w().findChild<BrowseWindow*>("Browse" + QString::number(PageOf("Notes")));
    if (b == nullptr || !QTest::qWaitForWindowExposed(b)) ADD_FAILURE() << "no grid shown";
    return b;
  }
  QTableView* View(BrowseWindow* b) { return b->findChild<QTableView*>("BrowseView"); }
  void ClickHeader(BrowseWindow* b, int section) {
    QHeaderView* h = View(b)->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2,
                    h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
};

TEST_F(BrowseViewTest, HeaderSortsByTheKeyAnIndexOrAnyOtherColumn) {
  // Body in the order sorted reading gives it, as the command line prints it.
  const testing::CliOutcome sorted = testing::RunCli({folder(), "sorted", "Notes", "Body"}, work_.path());
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  std::vector<std::vector<std::string>> printed = CsvRecords(sorted.out);
  ASSERT_FALSE(printed.empty());
  printed.erase(printed.begin());
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  QHeaderView* h = View(b)->horizontalHeader();
  EXPECT_EQ(b->model().order(), "Code");
  EXPECT_EQ(h->sortIndicatorSection(), 0);
  ClickHeader(b, 1);
  EXPECT_EQ(b->model().order(), "Qty");
  EXPECT_EQ(h->sortIndicatorSection(), 1);
  // In index order the quantities never go down.
  int previous = -1;
  for (int r = 0; r < b->model().rowCount(); ++r) {
    const int qty = std::stoi(b->model().FieldText(r, 1));
    ASSERT_LE(previous, qty) << "position " << r;
    previous = qty;
  }
  // Body is no key or index: its rows are sorted once, every one there in sorted order.
  ClickHeader(b, 2);
  EXPECT_EQ(h->sortIndicatorSection(), 2);
  BrowseModel& m = b->model();
  ASSERT_EQ(m.rowCount(), static_cast<int>(printed.size()));
  for (int r = 0; r < m.rowCount(); ++r) {
    std::vector<std::string> utf8;
    for (int c = 0; c < m.columnCount(); ++c) utf8.push_back(Cp1252ToUtf8(m.FieldText(r, c)));
    ASSERT_EQ(utf8, printed[static_cast<size_t>(r)]) << "position " << r;
  }
  // A row shown on the page from there is the row clicked.
  const int32_t dataRow = m.DataRow(70);
  View(b)->setCurrentIndex(m.index(70, 0));
  QTest::keyClick(View(b), Qt::Key_Return);
  EXPECT_EQ(session_.Table(PageOf("Notes")).CurrentRow, dataRow);
  // Among the rows of a filter, and back to the key's order.
  FilterError error;
  ASSERT_TRUE(m.SetFilter({{"Qty", FilterOp::kLess, "40", ""}}, error));
  EXPECT_EQ(h->sortIndicatorSection(), 2);
  std::vector<std::vector<std::string>> kept, shown;
  for (const auto& line : printed)
    if (std::stoi(line[1]) < 40) kept.push_back(line);
  for (int r = 0; r < m.rowCount(); ++r) {
    std::vector<std::string> utf8;
    for (int c = 0; c < m.columnCount(); ++c) utf8.push_back(Cp1252ToUtf8(m.FieldText(r, c)));
    shown.push_back(utf8);
  }
  EXPECT_EQ(shown, kept);
  ClickHeader(b, 0);
  EXPECT_EQ(m.order(), "Code");
  EXPECT_EQ(h->sortIndicatorSection(), 0);
  EXPECT_TRUE(m.filtered());
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(BrowseViewTest, CounterFollowsTheCurrentRowAndCtrlCCopiesTheSelectedCells) {
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  QTableView* v = View(b);
  // The columns are as wide as the texts of the first screen: none is cut.
  const QFontMetrics metrics(v->font());
  for (int c = 0; c < b->model().columnCount(); ++c)
    for (int r = 0; r < 10; ++r)
      EXPECT_LT(metrics.horizontalAdvance(b->model().index(r, c).data().toString()), v->columnWidth(c))
          << "row " << r << " column " << c;
  const int rows = b->model().rowCount();
  v->setFocus();
  v->setCurrentIndex(b->model().index(3, 0));
  EXPECT_EQ(b->counter()->text(), QString("row 4 of %1").arg(rows));
  QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(b->counter()->text(), QString("row %1 of %1").arg(rows));

  // Rows 2 and 3, columns Code and Qty, and row 5's Body: a line per row, cells by tabs.
  QItemSelection picked(b->model().index(2, 0), b->model().index(3, 1));
  picked.select(b->model().index(5, 2), b->model().index(5, 2));
  v->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect);
  QApplication::clipboard()->clear();
  QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
  auto cell = [&](int r, int c) {
    return BrowseModel::OneLine(QString::fromStdString(NoteRow(b->model().DataRow(r) - 1)[c]));
  };
  const QString expected = cell(2, 0) + "\t" + cell(2, 1) + "\t\n" + cell(3, 0) + "\t" +
                           cell(3, 1) + "\t\n\t\t" + cell(5, 2) + "\n";
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(BrowseViewTest, DoubleClickOrEnterShowsTheRowOnItsPageAmongEqualKeys) {
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  const int p = PageOf("Notes");
  QTableView* v = View(b);
  BrowseModel& m = b->model();
  // The last of three equal keys, then a row in index order.
  int third = -1;
  for (int r = 2; r < m.rowCount() && third < 0; ++r)
    if (m.FieldText(r, 0) == m.FieldText(r - 2, 0)) third = r;
  ASSERT_GE(third, 0);
  struct Case {
    std::string order;
    int row;
    bool enter;
  };
  for (const Case& c : {Case{"Code", third, false}, Case{"Qty", 40, true}}) {
    SCOPED_TRACE(c.order);
    ASSERT_TRUE(m.SetOrder(c.order));
    const QModelIndex at = m.index(c.row, 1);
    v->scrollTo(at);
    v->setCurrentIndex(at);
    if (c.enter) {
      QTest::keyClick(v, Qt::Key_Return);
    } else {
      // A double click as the mouse gives it: a click, then the second press.
      const QPoint spot = v->visualRect(at).center();
      QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, spot);
      QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, spot);
    }
    const int32_t dataRow = m.DataRow(c.row);
    EXPECT_EQ(w().CurPage, p);
    EXPECT_EQ(session_.Table(p).CurrentRow, dataRow);
    std::vector<std::string> page;
    for (int k = 1; k <= 2; ++k) page.push_back(w().Editor(p, k)->text());
    EXPECT_EQ(page, Shown(dataRow));
    // The page reads on from there in the grid's order.
    EXPECT_EQ(w().ReadKeyName[p - 1], c.order);
  }
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(BrowseViewTest, GridReadsItsRowsAgainWhenComingBackAfterThePageChangedThem) {
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  const int p = PageOf("Notes");
  const int rows = b->model().rowCount();
  QTableView* v = View(b);
  v->setCurrentIndex(b->model().index(10, 1));
  // A row inserted on the page: the grid still shows what it read.
  auto click = [&](int n) {
    QTest::mouseClick(w().findChild<QPushButton*>(QString("CommandButton%1").arg(n)),
                      Qt::LeftButton);
  };
  click(16);
  w().Editor(p, 1)->setText("c000");
  w().Editor(p, 2)->setText("7");
  w().Editor(p, 3)->setText("new");
  click(6);
  ASSERT_EQ(FromQString(w().PageMessageLabel(p)->text()), "Insert done!");
  EXPECT_EQ(b->model().rowCount(), rows);
  // Back to the grid: the new row is there, first in the key's order; the current cell
  // stays where it was.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(b, &activate);
  EXPECT_EQ(b->model().rowCount(), rows + 1);
  EXPECT_EQ(b->model().FieldText(0, 0), "c000");
  EXPECT_EQ(b->model().FieldText(0, 2), "new");
  EXPECT_EQ(v->currentIndex(), b->model().index(10, 1));
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(BrowseTest, BrowseSwitchOpensTheGridOfItsTable) {
  struct Case {
    std::vector<std::string> args, left;
    bool given;
    std::string table;
  };
  const Case cases[] = {
      {{"/data|E", "--browse", "Notes"}, {"/data|E"}, true, "Notes"},
      {{"--browse", "Notes", "/data"}, {"/data"}, true, "Notes"},
      {{"/data", "--browse"}, {"/data"}, true, ""},
      {{"/data|I"}, {"/data|I"}, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const BrowseArgument got = TakeBrowseSwitch(args);
    EXPECT_EQ(args, c.left);
    EXPECT_EQ(got.given, c.given);
    EXPECT_EQ(got.table, c.table);
  }
  Open();
  BrowseWindow* b = w().ShowBrowse("notes");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(w().CurPage, PageOf("Notes"));
  EXPECT_EQ(b->model().rowCount(), kNoteRows - static_cast<int>(kDeleted.size()));
  // An unknown table: a clear message, and the window goes on.
  EXPECT_EQ(w().ShowBrowse("Missing"), nullptr);
  const std::vector<ScriptedDialogs::Call> calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Kind::Message);
  EXPECT_EQ(calls[0].text, "Table 'Missing' not found.");
  EXPECT_TRUE(w().isVisible());
}

// A condition line of the filter bar as a user fills it in.
struct BarCondition {
  QString column;
  FilterOp op;
  QString value, upTo;
};

class BrowseBarsTest : public BrowseViewTest {
 protected:
  // The conditions typed into new lines of the bar (after All rows, unless adding), then
  // Filter pressed.
  void Fill(BrowseWindow* b, const std::vector<BarCondition>& conditions, bool adding = false) {
    FilterBar* bar = b->filterBar();
    if (!adding) QTest::mouseClick(bar->findChild<QPushButton*>("FilterClear"), Qt::LeftButton);
    QApplication::processEvents();
    for (const BarCondition& c : conditions) {
      QTest::mouseClick(bar->findChild<QPushButton*>("FilterAdd"), Qt::LeftButton);
      QApplication::processEvents();
      // The newest line is the last of each kind.
      auto last = [&](const char* name) {
        QList<QWidget*> all = bar->findChildren<QWidget*>(name);
        QWidget* newest = nullptr;
        for (QWidget* w : all)
          if (!w->parentWidget()->isHidden()) newest = w;  // a removed line is hidden at once
        return newest;
      };
      auto* column = static_cast<QComboBox*>(last("FilterColumn"));
      column->setCurrentIndex(column->findText(c.column));
      auto* op = static_cast<QComboBox*>(last("FilterOperator"));
      op->setCurrentIndex(op->findData(static_cast<int>(c.op)));
      auto* value = static_cast<QLineEdit*>(last("FilterValue"));
      if (value->isEnabled()) QTest::keyClicks(value, c.value);
      auto* upTo = static_cast<QLineEdit*>(last("FilterUpTo"));
      if (!upTo->isHidden()) QTest::keyClicks(upTo, c.upTo);
    }
    QTest::mouseClick(bar->findChild<QPushButton*>("FilterApply"), Qt::LeftButton);
  }
  // The rows "read --all" prints for where (and --by order), without the header line.
  std::vector<std::vector<std::string>> ReadWhere(const std::vector<std::string>& where,
                                                   const std::string& by) {
    std::vector<std::string> words = {folder(), "read", "Notes", "--all"};
    if (!by.empty()) words.insert(words.end(), {"--by", by});
    for (const std::string& w : where) words.insert(words.end(), {"--where", w});
    const testing::CliOutcome out = testing::RunCli(words, work_.path());
    EXPECT_EQ(out.status, 0) << out.err;
    std::vector<std::vector<std::string>> lines = CsvRecords(out.out);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  static std::vector<std::vector<std::string>> GridRows(const BrowseModel& m) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < m.rowCount(); ++r) {
      std::vector<std::string> utf8;
      for (const std::string& t : GridRow(m, r)) utf8.push_back(Cp1252ToUtf8(t));
      rows.push_back(utf8);
    }
    return rows;
  }
};

TEST_F(BrowseBarsTest, FilterBarShowsTheRowsReadWherePrintsWithTheirCount) {
  struct Case {
    std::string order;
    std::vector<BarCondition> bar;
    std::vector<std::string> where;  // the same conditions on the command line
  };
  const Case cases[] = {
      {"Code", {{"Code", FilterOp::kStartsWith, "C11", ""}}, {"Code starts C11"}},
      // An index's range in its own order and in the key's.
      {"Qty", {{"Qty", FilterOp::kBetween, "10", "30"}}, {"Qty >= 10", "Qty <= 30"}},
      {"Code", {{"Qty", FilterOp::kBetween, "10", "30"}}, {"Qty >= 10", "Qty <= 30"}},
      {"Code", {{"Body", FilterOp::kContains, "NE", ""}}, {"Body contains NE"}},
      // A formula column's stored numbers and an index, together.
      {"Qty", {{"Total", FilterOp::kGreater, "150", ""}, {"Qty", FilterOp::kLess, "50", ""}},
       {"Total > 150", "Qty < 50"}},
      {"Code", {{"Code", FilterOp::kEquals, "c150", ""}}, {"Code = c150"}},
      {"Code", {{"Body", FilterOp::kEmpty, "", ""}}, {"Body ="}},
  };
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  BrowseModel& m = b->model();
  const int all = m.rowCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where.front() + " by " + c.order);
    const auto printed = ReadWhere(c.where, c.order);
    ASSERT_TRUE(m.SetOrder(c.order));
    Fill(b, c.bar);
    ASSERT_TRUE(m.filtered());
    EXPECT_EQ(GridRows(m), printed);
    EXPECT_EQ(b->filterBar()->countLabel()->text(),
              QString("Rows meeting the filter: %1").arg(printed.size()));
    EXPECT_EQ(b->counter()->text(), QString("row 0 of %1").arg(printed.size()));
  }
  // A value its column cannot hold: said in the bar, the grid as it was.
  Fill(b, {{"Code", FilterOp::kStartsWith, "c12", ""}});
  const int shown = m.rowCount();
  ASSERT_GT(shown, 0);
  Fill(b, {{"Qty", FilterOp::kLess, "abc", ""}}, true);
  EXPECT_EQ(m.rowCount(), shown);
  EXPECT_EQ(m.conditions().size(), 1u);
  EXPECT_FALSE(b->filterBar()->countLabel()->text().startsWith("Rows meeting"));
  EXPECT_TRUE(b->filterBar()->countLabel()->text().contains("abc"));
  // All rows again.
  QTest::mouseClick(b->filterBar()->findChild<QPushButton*>("FilterClear"), Qt::LeftButton);
  EXPECT_FALSE(m.filtered());
  EXPECT_EQ(m.rowCount(), all);
  EXPECT_TRUE(b->filterBar()->countLabel()->text().isEmpty());
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(BrowseBarsTest, FindGoesToTheNextAndPreviousRowsShowingTheText) {
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  b->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(b));
  BrowseModel& m = b->model();
  QTableView* v = View(b);
  // The rows that show "next" in some column (letter case ignored), as the grid shows them.
  auto matching = [&] {
    std::vector<int> rows;
    for (int r = 0; r < m.rowCount(); ++r)
      for (int c = 0; c < m.columnCount(); ++c)
        if (UpperCase(m.FieldText(r, c)).find("NEXT") != std::string::npos) {
          rows.push_back(r);
          break;
        }
    return rows;
  };
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "among the rows of a filter" : "among every row");
    if (filtered) Fill(b, {{"Qty", FilterOp::kLess, "60", ""}});
    const std::vector<int> expected = matching();
    ASSERT_GE(expected.size(), 3u);
    v->setFocus();
    v->setCurrentIndex(m.index(expected[0], 2));
    QTest::keyClick(v, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(b->findBar()->isVisible());
    b->findText()->clear();
    QTest::keyClicks(b->findText(), "nExT");
    QTest::keyClick(b->findText(), Qt::Key_Return);
    EXPECT_EQ(v->currentIndex(), m.index(expected[1], 2));
    QTest::keyClick(v, Qt::Key_F3);
    EXPECT_EQ(v->currentIndex().row(), expected[2]);
    QTest::keyClick(v, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(v->currentIndex().row(), expected[1]);
    // From the last one on: not found, and the grid stays.
    v->setCurrentIndex(m.index(expected.back(), 0));
    EXPECT_FALSE(b->FindNext());
    EXPECT_EQ(b->findStatus()->text(), "Not found");
    EXPECT_EQ(v->currentIndex().row(), expected.back());
    EXPECT_TRUE(b->FindNext(true));
    EXPECT_EQ(v->currentIndex().row(), expected[expected.size() - 2]);
  }
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(BrowseBarsTest, ACellChangedInTheGridIsWrittenByThePagesUpdate) {
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  const int p = PageOf("Notes");
  BrowseModel& m = b->model();
  QTableView* v = View(b);
  const int row = 20;
  const int32_t dataRow = m.DataRow(row);
  auto edit = [&](int section, const QString& text) {
    b->activateWindow();
    if (!QTest::qWaitForWindowActive(b)) return false;
    v->setFocus();
    v->setCurrentIndex(m.index(row, section));
    QTest::keyClick(v, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (editor == nullptr) return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(20);  // the grid reads its rows again once the editor is closed
    return true;
  };
  ASSERT_TRUE(edit(1, "99"));
  EXPECT_EQ(FromQString(w().PageMessageLabel(p)->text()), "Update done!");
  EXPECT_EQ(session_.Table(p).CurrentRow, dataRow);
  // In the key's order the row stays where it was, with its new quantity.
  EXPECT_EQ(m.DataRow(row), dataRow);
  EXPECT_EQ(m.FieldText(row, 1), "99");
  // A quantity that is no number: the page's check refuses it and the row keeps 99.
  ASSERT_TRUE(edit(1, "abc"));
  EXPECT_EQ(FromQString(w().PageMessageLabel(p)->text()), "Correct errors!");
  EXPECT_EQ(m.FieldText(row, 1), "99");
  // The command line reads what the grid wrote.
  const testing::CliOutcome out =
      testing::RunCli({folder(), "read", "Notes", "--all", "--where", "Qty = 99"}, work_.path());
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find(Cp1252ToUtf8(m.FieldText(row, 2))), std::string::npos);
  // A formula's values and a Text of several lines are not edited in the grid.
  EXPECT_FALSE(m.flags(m.index(row, 3)) & Qt::ItemIsEditable);
  int broken = -1;
  for (int r = 0; r < m.rowCount() && broken < 0; ++r)
    if (m.FieldText(r, 2).find("\r\n") != std::string::npos) broken = r;
  ASSERT_GE(broken, 0);
  EXPECT_FALSE(m.flags(m.index(broken, 2)) & Qt::ItemIsEditable);
  EXPECT_TRUE(m.flags(m.index(broken, 1)) & Qt::ItemIsEditable);
}

TEST_F(BrowseBarsTest, ARowChangedByAnotherProgramShowsWithinASecondInPlace) {
  BrowseWindow* b = OpenNotes();
  ASSERT_NE(b, nullptr);
  BrowseModel& m = b->model();
  QTableView* v = View(b);
  // The first of a run of equal keys: the row the command line's update reads by that key.
  int row = -1;
  for (int r = 31; r < m.rowCount() && row < 0; ++r)
    if (m.FieldText(r, 0) != m.FieldText(r - 1, 0)) row = r;
  ASSERT_GE(row, 0);
  v->setCurrentIndex(m.index(row + 5, 1));
  v->scrollTo(m.index(row + 5, 1), QAbstractItemView::PositionAtTop);
  const int scrolled = v->verticalScrollBar()->value();
  const testing::CliOutcome out = testing::RunCli(
      {folder(), "update", "Notes", Trim(m.FieldText(row, 0)), "Body=from outside"}, work_.path());
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(QTest::qWaitFor([&] { return m.FieldText(row, 2) == "from outside"; }, 1500));
  EXPECT_EQ(v->currentIndex(), m.index(row + 5, 1));
  EXPECT_EQ(v->verticalScrollBar()->value(), scrolled);
  // Nothing changed: nothing is read again.
  EXPECT_FALSE(b->RefreshIfChanged());
}

}  // namespace
}  // namespace kelmora::ui
