// The main window driven through its real widgets: pages built from the tables of a data
// folder, the record command buttons, the exit question. Every question goes to the
// session's scripted dialogs; the window's own Qt dialogs only parent them.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/page_layout.h"
#include "ui/qt_dialogs.h"
#include "ui/table_page.h"

// Readable failure output for Qt strings.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kelmora::ui {
namespace {

using Kind = ScriptedDialogs::Kind;

const char kPersons[] =
    "Name As String*10 UseAs Key Unique\r\n"
    "Age As Num*3 UseAs Index\r\n"
    "Born As Date";
const std::vector<std::vector<std::string>> kPersonRows = {
    {"Carla", "30", "1990-01-02"}, {"Anna", "25", "1998-03-04"}, {"Bruno", "40", "1983-05-06"}};

// n real columns, the first the key; the first four of the eleven-column table are of
// every type.
std::string WideDefinition(int n, bool skipLine = false) {
  std::string d = "K As String*4 UseAs Key Unique";
  for (int k = 2; k <= n; ++k) d += "\r\nC" + std::to_string(k) + " As String*3";
  if (skipLine) d += "\r\nSkipLine";
  return d;
}

class MainWindowTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    maker_.Start();
  }
  void TearDown() override { window_.reset(); }

  void Open() {
    dialogs_.TakeCalls();
    window_ = std::make_unique<MainWindow>(session_, qt_);
    ASSERT_TRUE(window_->ok());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  MainWindow& w() { return *window_; }

  template <typename W = QWidget>
  W* Find(const std::string& name) {
    return window_->findChild<W*>(ToQString(name));
  }
  QPushButton* Button(int n) {
    auto* b = Find<QPushButton>("CommandButton" + std::to_string(n));
    EXPECT_NE(b, nullptr) << n;
    return b;
  }
  void Click(int n) { QTest::mouseClick(Button(n), Qt::LeftButton); }
  void ShowPage(int p) {
    w().multiPage()->setCurrentIndex(p - 1);
    ASSERT_EQ(w().CurPage, p);
  }

  std::string Message(int p) { return FromQString(w().PageMessageLabel(p)->text()); }
  bool MessageRed(int p) {
    QLabel* l = w().PageMessageLabel(p);
    l->ensurePolished();
    return l->palette().color(l->foregroundRole()) == QColor(Qt::red);
  }
  QColor CaptionColor(const std::string& name) {
    auto* l = Find<QLabel>(name);
    if (!l) return {};
    l->ensurePolished();
    return l->palette().color(l->foregroundRole());
  }
  std::string Label1() { return FromQString(Find<QLabel>("Label1")->text()); }
  // Label1 ends with the page caption and the row counter.
  std::string Counter(const std::string& table, int n, int of) {
    return table + "     ( " + std::to_string(n) + " of " + std::to_string(of) + " )";
  }
  std::vector<std::string> Row(int p, int columns) {
    std::vector<std::string> row;
    for (int k = 1; k <= columns; ++k) row.push_back(w().Editor(p, k)->text());
    return row;
  }
  // Replaces the text of an editor by typing, as a user does.
  void Type(int p, int k, const std::string& text) {
    QWidget* e = w().Editor(p, k)->widget();
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, ToQString(text));
  }
  std::string DataFile(const std::string& table) { return Read(Cp1252ToUtf8(DataFileName(table))); }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
};

// ---- Page construction ----

struct Band {
  const char* table;
  int columns;
  bool skipLine;
  int labelWidth, editorWidth, labelHeight;  // pixels
  double labelFont, editorFont;
  int editorLeft;              // pixels, first grid column
  int label12Left, editor12Left;  // second grid column, 0 when none
  int label23Left, editor23Left;  // third grid column
  const char* counter;            // nullptr: one screen, no paging buttons
  int layoutMode;
};

// Pages in name order; the pixels are the points of the layout times 4/3, rounded.
const Band kBands[] = {
    {"A11", 11, false, 200, 467, 27, 10, 12, 207, 0, 0, 0, 0, nullptr, 1},
    {"B12", 12, false, 107, 253, 28, 9, 12, 113, 387, 493, 0, 0, nullptr, 2},
    {"C23", 23, false, 100, 151, 27, 8.5, 10, 107, 277, 377, 535, 635, nullptr, 3},
    {"D34", 34, false, 100, 151, 27, 8.5, 10, 107, 277, 377, 535, 635, "1/2", 3},
    {"E66", 66, false, 100, 151, 27, 8.5, 10, 107, 277, 377, 535, 635, "1/2", 3},
    {"F67", 67, false, 100, 151, 27, 8.5, 10, 107, 277, 377, 535, 635, "1/3", 3},
    {"G33", 33, true, 100, 151, 27, 8.5, 10, 107, 277, 377, 535, 635, nullptr, 3},
    {"H11", 11, true, 200, 467, 27, 10, 12, 207, 0, 0, 0, 0, nullptr, 1},  // SkipLine does not count
};

TEST_F(MainWindowTest, PagesOfEveryColumnBand) {
  maker_.Create("A11",
                "K As String*10 UseAs Key Unique\r\nQty As Num*5\r\nBorn As Date\r\nNotes As Text*100\r\n"
                "C5 As String*3\r\nC6 As String*3\r\nC7 As String*3\r\nC8 As String*3\r\n"
                "C9 As String*3\r\nC10 As String*3\r\nC11 As String*3",
                {});
  for (const Band& b : kBands)
    if (b.table != std::string("A11")) maker_.Create(b.table, WideDefinition(b.columns, b.skipLine), {});
  Open();
  ASSERT_EQ(w().multiPage()->count(), 9);
  EXPECT_EQ(FromQString(w().multiPage()->tabText(8)), "TableDefinition");

  // Names of the editors by column type.
  EXPECT_NE(Find<QLineEdit>("A11_K|S.10"), nullptr);
  EXPECT_NE(Find<QLineEdit>("A11_Qty|N.5"), nullptr);
  EXPECT_NE(Find<QLineEdit>("A11_Born|Dt.10"), nullptr);
  auto* notes = Find<QPlainTextEdit>("A11_Notes|T.100");
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(notes->isReadOnly());

  for (size_t i = 0; i < std::size(kBands); ++i) {
    const Band& b = kBands[i];
    SCOPED_TRACE(b.table);
    ShowPage(static_cast<int>(i) + 1);
    EXPECT_EQ(w().LayoutMode, b.layoutMode);
    const std::string t = b.table;
    auto* label = Find<QLabel>("L_" + t + "_K");
    QWidget* editor = Find(t + (t == "A11" ? "_K|S.10" : "_K|S.4"));
    ASSERT_TRUE(label && editor);
    EXPECT_EQ(FromQString(label->text()), "K");
    EXPECT_EQ(label->geometry(), QRect(7, 29, b.labelWidth, b.labelHeight));
    EXPECT_EQ(editor->geometry(), QRect(b.editorLeft, 29, b.editorWidth, 27));
    EXPECT_EQ(label->font().pointSizeF(), b.labelFont);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(editor->font().pointSizeF(), b.editorFont);
    // "Tahoma" and "Courier" stand for a sans-serif and a monospace font.
    EXPECT_TRUE(QFontInfo(editor->font()).fixedPitch());
    EXPECT_FALSE(QFontInfo(label->font()).fixedPitch());
    EXPECT_TRUE(editor->isVisible());

    if (b.label12Left) {
      auto* l12 = Find<QLabel>("L_" + t + "_C12");
      QWidget* e12 = Find(t + "_C12|S.3");
      ASSERT_TRUE(l12 && e12);
      EXPECT_EQ(l12->geometry(), QRect(b.label12Left, 29, b.labelWidth, b.labelHeight));
      EXPECT_EQ(e12->geometry(), QRect(b.editor12Left, 29, b.editorWidth, 27));
    }
    if (b.label23Left) {
      auto* l23 = Find<QLabel>("L_" + t + "_C23");
      QWidget* e23 = Find(t + "_C23|S.3");
      ASSERT_TRUE(l23 && e23);
      EXPECT_EQ(l23->geometry(), QRect(b.label23Left, 29, b.labelWidth, b.labelHeight));
      EXPECT_EQ(e23->geometry(), QRect(b.editor23Left, 29, b.editorWidth, 27));
      EXPECT_TRUE(e23->isVisible());
    }

    auto* counter = Find<QLabel>("L_" + t + "_PAGE");
    auto* next = Find<QPushButton>("C_" + t + "_avanti");
    auto* previous = Find<QPushButton>("C_" + t + "_indietro");
    if (!b.counter) {
      EXPECT_EQ(counter, nullptr);
      EXPECT_EQ(next, nullptr);
      EXPECT_EQ(previous, nullptr);
    } else {
      ASSERT_TRUE(counter && next && previous);
      EXPECT_EQ(FromQString(counter->text()), b.counter);
      EXPECT_TRUE(next->isEnabled());
      EXPECT_FALSE(previous->isEnabled());
      EXPECT_TRUE(next->isVisible());
      EXPECT_EQ(next->geometry(), QRect(752, 344, 39, 27));
      // The page area holds the whole layout: the paging controls stand in its corner.
      const QRect area(QPoint(0, 0), next->parentWidget()->size());
      EXPECT_TRUE(area.contains(next->geometry())) << area.width() << "x" << area.height();
      // The counter's box reaches 283 points, past the 280 of the area; its centred text
      // stays inside.
      EXPECT_LE(counter->geometry().center().y() + counter->fontMetrics().height() / 2, area.bottom());
      // The 34th column belongs to the second screen.
      EXPECT_FALSE(Find(t + "_C34|S.3")->isVisible());
      EXPECT_TRUE(Find(t + "_C33|S.3")->isVisible());
    }
  }
  // SkipLine: built, hidden, holding the line end; 33 real columns use three grid columns.
  QWidget* skip = Find("G33_SkipLine|S.2");
  ASSERT_NE(skip, nullptr);
  EXPECT_FALSE(skip->isVisible());
  EXPECT_FALSE(Find("L_G33_SkipLine")->isVisible());
  EXPECT_EQ(w().Editor(7, 34)->text(), "\r\n");
  EXPECT_FALSE(Find("H11_SkipLine|S.2")->isVisible());
}

TEST_F(MainWindowTest, PagingButtonsWalkTheScreens) {
  std::vector<std::string> row{"k1"};
  for (int k = 2; k <= 67; ++k) row.push_back("v" + std::to_string(k % 100));
  maker_.Create("F67", WideDefinition(67), {row});
  Open();
  auto* counter = Find<QLabel>("L_F67_PAGE");
  auto* next = Find<QPushButton>("C_F67_avanti");
  auto* previous = Find<QPushButton>("C_F67_indietro");
  ASSERT_TRUE(counter && next && previous);
  auto visible = [&](int k) {
    return Find(k == 1 ? "F67_K|S.4" : "F67_C" + std::to_string(k) + "|S.3")->isVisible();
  };
  auto labelVisible = [&](int k) { return Find("L_F67_" + (k == 1 ? "K" : "C" + std::to_string(k)))->isVisible(); };

  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(FromQString(counter->text()), "2/3");
  EXPECT_FALSE(visible(1));
  EXPECT_FALSE(visible(33));
  EXPECT_FALSE(labelVisible(1));
  EXPECT_TRUE(visible(34));
  EXPECT_TRUE(labelVisible(34));
  EXPECT_TRUE(visible(66));
  EXPECT_FALSE(visible(67));
  EXPECT_TRUE(next->isEnabled());
  EXPECT_TRUE(previous->isEnabled());
  EXPECT_TRUE(Find("F67_C34|S.3")->hasFocus());
  // The second screen starts again at the top left.
  EXPECT_EQ(Find("F67_C34|S.3")->geometry().topLeft(), QPoint(107, 29));

  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(FromQString(counter->text()), "3/3");
  EXPECT_TRUE(visible(67));
  EXPECT_FALSE(visible(66));
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(previous->isEnabled());

  QTest::mouseClick(previous, Qt::LeftButton);
  QTest::mouseClick(previous, Qt::LeftButton);
  EXPECT_EQ(FromQString(counter->text()), "1/3");
  EXPECT_TRUE(visible(1));
  EXPECT_FALSE(visible(34));
  EXPECT_TRUE(next->isEnabled());
  EXPECT_FALSE(previous->isEnabled());
  // The row read at start-up is on the editors of every screen.
  EXPECT_EQ(w().Editor(1, 1)->text(), "k1");
  EXPECT_EQ(w().Editor(1, 34)->text(), "v34");
  EXPECT_EQ(w().Editor(1, 67)->text(), "v67");
}

// A formula field shows the value computed from the row shown, not the stored one, and its
// formula in its tooltip.
TEST_F(MainWindowTest, FormulaFieldsShowTheComputedValue) {
  maker_.Create("Calc",
                "a As Num*5 UseAs Key Unique\r\nb As Num*5\r\nTotal=a+b*2 As Num*9\r\n"
                "Ratio=b/(a-1) As Num*9",
                {{"1", "2,5", "99", ""}, {"3", "-1", "", "7"}});
  Open();
  Click(4);                                  // the first row
  EXPECT_EQ(w().Editor(1, 3)->text(), "6");  // 99 is stored
  EXPECT_EQ(w().Editor(1, 4)->text(), "#DIV/0!");
  Click(2);  // the next
  EXPECT_EQ(w().Editor(1, 3)->text(), "1");
  EXPECT_EQ(w().Editor(1, 4)->text(), "-0.5");
  auto* total = Find<QLineEdit>("Calc_Total=a+b*2|N.9");
  ASSERT_NE(total, nullptr);
  EXPECT_TRUE(total->isReadOnly());
  EXPECT_EQ(FromQString(total->toolTip()), "=a+b*2");
}

TEST_F(MainWindowTest, FormulaCaptionsAndCataloguePage) {
  maker_.Create("Calc", "a As Num*5 UseAs Key Unique\r\nb As Num*5\r\nTotal=a+b As Num*9", {{"1", "2", "3"}});
  Open();
  EXPECT_EQ(FromQString(Find<QLabel>("L_Calc_a")->text()), "a (a)");
  EXPECT_EQ(FromQString(Find<QLabel>("L_Calc_b")->text()), "b (b)");
  EXPECT_EQ(FromQString(Find<QLabel>("L_Calc_Total=a+b")->text()), "Total=a+b (c)");
  auto* total = Find<QLineEdit>("Calc_Total=a+b|N.9");
  ASSERT_NE(total, nullptr);
  EXPECT_TRUE(total->isReadOnly());
  EXPECT_EQ(w().Editor(1, 3)->backColor(), kColorButtonFace);

  // The catalogue page, last.
  ShowPage(2);
  EXPECT_EQ(FromQString(Find<QLabel>("L_TableDefinition_Name")->text()), "Name");
  EXPECT_EQ(CaptionColor("L_TableDefinition_Name"), QColor(Qt::blue));
  EXPECT_EQ(Find<QLabel>("L_TableDefinition_Name")->width(), 93);  // 70 points
  EXPECT_EQ(Find("TableDefinition_Name|S.30")->width(), 333);        // 250 points
  auto* definition = Find<QPlainTextEdit>("TableDefinition_Definition|S.2000");
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->size(), QSize(533, 213));  // 400 x 160 points
  auto* instructions = Find<QPlainTextEdit>("Instructions");
  ASSERT_NE(instructions, nullptr);
  EXPECT_TRUE(instructions->isReadOnly());
  EXPECT_EQ(instructions->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(instructions->geometry(), QRect(7, 273, 773, 93));
  const QRect area(QPoint(0, 0), instructions->parentWidget()->size());
  EXPECT_TRUE(area.contains(instructions->geometry())) << area.width() << "x" << area.height();
  EXPECT_TRUE(instructions->toPlainText().startsWith(
      "INSTRUCTION.\n- If you want to create a new table, you must follow these steps:\n 1) click 'Clear';"));
  EXPECT_TRUE(instructions->toPlainText().endsWith("(Tahoma, SimSun)."));
  const std::pair<const char*, const char*> buttons[] = {{"NomeCreaButt", "Table creation/reorganization"},
                                                         {"NomeCopyButt", "Rename/Copy table"},
                                                         {"NomeCancButt", "Delete table"},
                                                         {"NomeProtButt", "Password management"},
                                                         {"NomeFDefButt", "Column definition"}};
  int top = 0;
  for (auto [name, caption] : buttons) {
    auto* b = Find<QPushButton>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text().replace('\n', ' '), caption);  // word-wrapped
    EXPECT_EQ(b->x(), 640);
    EXPECT_EQ(b->size(), QSize(147, 40));
    EXPECT_GT(b->y(), top) << name;
    top = b->y();
    EXPECT_TRUE(b->isVisible());
  }
  // The catalogue's rows are shown from the first in key order.
  EXPECT_EQ(w().Editor(2, 1)->text(), "Calc");
  EXPECT_EQ(definition->toPlainText().left(5), "a As ");
  // The definition takes several lines; Tab moves on rather than typing a tab.
  const QString text = definition->toPlainText();
  EXPECT_TRUE(text.contains('\n'));
  definition->setFocus();
  ASSERT_TRUE(definition->hasFocus());
  QTest::keyClick(definition, Qt::Key_Tab);
  EXPECT_EQ(definition->toPlainText(), text);
  EXPECT_FALSE(definition->hasFocus());
  EXPECT_EQ(w().RowChanged(2), 0);
}

TEST_F(MainWindowTest, FirstRowShownUnlessReadingIsLocked) {
  maker_.Create("Persons", kPersons, kPersonRows);
  testing::TableOptions secret;
  secret.readPassword = 123;
  secret.writePassword = 456;
  secret.cryptoKey = 777;
  maker_.Create("Secret", kPersons, kPersonRows, secret);
  testing::TableOptions writeOnly;
  writeOnly.writePassword = 9;
  maker_.Create("Written", kPersons, kPersonRows, writeOnly);
  Open();
  // Pages: Persons, Secret, Written, TableDefinition.
  EXPECT_EQ(Row(1, 3), (std::vector<std::string>{"Anna", "25", "1998-03-04"}));
  EXPECT_EQ(Message(1), "");
  EXPECT_EQ(Row(2, 3), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(Message(2), ".Reading/writing protected table!.Encrypted table!");
  EXPECT_EQ(Row(3, 3), (std::vector<std::string>{"Anna", "25", "1998-03-04"}));
  EXPECT_EQ(Message(3), ".Writing protected table!");
  EXPECT_TRUE(dialogs_.calls().empty());
  EXPECT_TRUE(Label1().ends_with(Counter("Persons", 1, 3))) << Label1();

  // Reading the locked page asks its password through the session's dialogs.
  ShowPage(2);
  dialogs_.Queue("123");
  Click(4);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].kind, Kind::Password);
  EXPECT_EQ(Row(2, 3), (std::vector<std::string>{"Anna", "25", "1998-03-04"}));
  EXPECT_EQ(Message(2), "Start of table!");
}

TEST_F(MainWindowTest, PageOfATableWithoutKeyFileShowsOnlyItsWarning) {
  maker_.Create("Broken", kPersons, kPersonRows);
  maker_.Create("Persons", kPersons, kPersonRows);
  std::filesystem::remove(folder() + Cp1252ToUtf8(KeyFileName("Broken")));
  Open();
  // Pages: Broken, Persons, TableDefinition; the first is shown.
  ASSERT_FALSE(session_.Table(1).PageWarning.empty());
  EXPECT_EQ(Message(1), session_.Table(1).PageWarning);
  EXPECT_NE(Find("Broken|DMY|X.1"), nullptr);
  EXPECT_EQ(Find("L_Broken_Name"), nullptr);
  EXPECT_EQ(w().Editor(1, 1), nullptr);
  EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), 0);
  EXPECT_EQ(Find<QLabel>("Label3")->text(), "");
  // The record commands have nothing to work on: no question, no change.
  for (int button : {4, 5, 2, 3, 1, 6, 7, 8, 16}) Click(button);
  EXPECT_TRUE(dialogs_.calls().empty());
  EXPECT_EQ(Message(1), session_.Table(1).PageWarning);
  // The next page works.
  ShowPage(2);
  EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), 2);
  EXPECT_EQ(w().Editor(2, 1)->text(), "Anna");
  Click(2);
  EXPECT_EQ(w().Editor(2, 1)->text(), "Bruno");
}

TEST_F(MainWindowTest, TableWithADamagedHeaderIsRefusedAndTheOthersShown) {
  maker_.Create("Broken", kPersons, kPersonRows);
  maker_.Create("Persons", kPersons, kPersonRows);
  // RowLength -40 in the key file, everything else sound.
  std::string key = Read(Cp1252ToUtf8(KeyFileName("Broken")));
  key.replace(21, 4, testing::I32(-40));
  Write(Cp1252ToUtf8(KeyFileName("Broken")), key);
  Open();
  // The damaged table is named once and gets no page; the others work.
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].title + ": " + calls[0].text,
            "Table: Broken: Fatal error! Delete 'Key' file.");
  EXPECT_EQ(session_.PageOf("Broken"), 0);
  ASSERT_EQ(w().multiPage()->count(), 2);
  EXPECT_EQ(FromQString(w().multiPage()->tabText(0)), "Persons");
  ShowPage(1);
  EXPECT_EQ(w().Editor(1, 1)->text(), "Anna");
  Click(2);
  EXPECT_EQ(w().Editor(1, 1)->text(), "Bruno");
  EXPECT_EQ(Read(Cp1252ToUtf8(KeyFileName("Broken"))), key);
}

// ---- Record commands ----

class RecordCommandsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    maker_.Create("Persons", kPersons, kPersonRows);
    Open();
  }
  const std::vector<std::string> kAnna{"Anna", "25", "1998-03-04"};
  const std::vector<std::string> kBruno{"Bruno", "40", "1983-05-06"};
  const std::vector<std::string> kCarla{"Carla", "30", "1990-01-02"};
};

TEST_F(RecordCommandsTest, ReadingInKeyOrder) {
  struct Step {
    int button;
    const char* message;
    std::vector<std::string> row;
    int ordinal;
  };
  const Step steps[] = {
      {2, "OK!", kBruno, 2},              // Read Next from the first row, shown at start
      {2, "OK!", kCarla, 3},              //
      {2, "End of table!", kCarla, 3},    // nothing further: the row stays
      {2, "End of table!", kCarla, 3},    //
      {3, "OK!", kCarla, 3},              // Read Previous from the end: the last row again
      {3, "OK!", kBruno, 2},              //
      {4, "Start of table!", kAnna, 1},   // Read First
      {3, "Start of table!", kAnna, 1},   // nothing before
      {5, "End of table!", kCarla, 3},    // Read Last
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.button) + " " + s.message);
    Click(s.button);
    EXPECT_EQ(Message(1), s.message);
    EXPECT_EQ(Row(1, 3), s.row);
    EXPECT_TRUE(Label1().ends_with(Counter("Persons", s.ordinal, 3))) << Label1();
    EXPECT_EQ(w().RowChanged(1), 0);
  }
  EXPECT_TRUE(dialogs_.calls().empty());
}

// The record commands answer Alt keys from a field, which goes on taking its own keys.
TEST_F(RecordCommandsTest, AltKeysRunTheRecordCommandsFromAField) {
  w().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
  QWidget* name = w().Editor(1, 1)->widget();
  name->setFocus();
  struct Step {
    Qt::Key key;
    const char* message;
    std::vector<std::string> row;
  };
  const Step steps[] = {
      {Qt::Key_PageDown, "OK!", kBruno}, {Qt::Key_End, "End of table!", kCarla},
      {Qt::Key_PageUp, "OK!", kBruno},   {Qt::Key_Home, "Start of table!", kAnna},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.message);
    QTest::keyClick(QApplication::focusWidget(), s.key, Qt::AltModifier);
    EXPECT_EQ(Message(1), s.message);
    EXPECT_EQ(Row(1, 3), s.row);
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(Message(1), "Ready for input!");
  EXPECT_EQ(Row(1, 3), (std::vector<std::string>{"", "", ""}));
  // Plain letters still go into the field.
  name->setFocus();
  QTest::keyClicks(name, "Dora");
  EXPECT_EQ(w().Editor(1, 1)->text(), "Dora");
  EXPECT_TRUE(dialogs_.calls().empty());
  EXPECT_FALSE(Button(2)->toolTip().isEmpty());
}

// Each record command is one action, found by its keys' name: its button shows its caption
// and keys, is enabled while the action is, and both the button and the keys run it.
TEST_F(RecordCommandsTest, EachCommandIsOneActionForItsButtonAndItsKeys) {
  w().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 16}) {
    auto* action = w().findChild<QAction*>(QString("CommandButton%1Key").arg(n));
    ASSERT_NE(action, nullptr) << n;
    EXPECT_EQ(action->text(), Button(n)->text()) << n;
    EXPECT_FALSE(action->shortcut().isEmpty()) << n;
    EXPECT_TRUE(
        Button(n)->toolTip().startsWith(action->shortcut().toString(QKeySequence::NativeText)))
        << n;
  }
  auto* next = w().findChild<QAction*>("CommandButton2Key");
  w().Editor(1, 1)->widget()->setFocus();
  next->setEnabled(false);
  EXPECT_FALSE(Button(2)->isEnabled());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::AltModifier);
  EXPECT_EQ(Row(1, 3), kAnna);
  next->setEnabled(true);
  EXPECT_TRUE(Button(2)->isEnabled());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::AltModifier);
  EXPECT_EQ(Row(1, 3), kBruno);
  Click(2);
  EXPECT_EQ(Row(1, 3), kCarla);
  // Alt+Shift+D: the restore list, as Ctrl+Click on Delete.
  ASSERT_NE(w().findChild<QAction*>("CommandButton8RestoreKey"), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier | Qt::ShiftModifier);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "There are no deleted rows!");
  EXPECT_EQ(Row(1, 3), kCarla);
}

// Tab walks from the page tabs through the fields in column order, then the commands.
TEST_F(RecordCommandsTest, TabGoesThroughTheFieldsThenTheCommands) {
  w().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
  w().multiPage()->tabBar()->setFocus();
  std::vector<QWidget*> expected = {w().Editor(1, 1)->widget(), w().Editor(1, 2)->widget(),
                                    w().Editor(1, 3)->widget()};
  for (int b : {4, 5, 2, 3, 1, 16}) expected.push_back(Button(b));
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next)
        << FromQString(QApplication::focusWidget()->objectName()) << " instead of "
        << FromQString(next->objectName());
  }
}

TEST_F(RecordCommandsTest, ReadRandomByKeyAndByIndex) {
  struct Step {
    const char* typed;
    const char* message;
    std::vector<std::string> row;
    int ordinal;
  };
  const Step byKey[] = {
      {"Bruno", "OK!", kBruno, 2},
      {"Bz", "Not found! (Found next)", kCarla, 3},
      {"Zed", "Not found! (Found first)", kAnna, 1},
  };
  for (const Step& s : byKey) {
    SCOPED_TRACE(s.typed);
    Type(1, 1, s.typed);
    Click(1);
    EXPECT_EQ(Message(1), s.message);
    EXPECT_EQ(Row(1, 3), s.row);
    EXPECT_TRUE(Label1().ends_with(Counter("Persons", s.ordinal, 3))) << Label1();
  }

  // Choose the Age index in the key/index list: its caption turns yellow, the unique key's
  // blue goes back to black.
  auto* list = Find<QListWidget>("ListBox1");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentItem()->text(), "Name");
  EXPECT_EQ(CaptionColor("L_Persons_Name"), QColor(Qt::blue));
  EXPECT_EQ(CaptionColor("L_Persons_Age"), QColor(Qt::black));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  ASSERT_EQ(list->currentItem()->text(), "Age");
  EXPECT_EQ(w().ReadKeyName[0], "Age");
  EXPECT_EQ(CaptionColor("L_Persons_Name"), QColor(Qt::black));
  EXPECT_EQ(CaptionColor("L_Persons_Age"), QColor(Qt::yellow));

  Type(1, 2, "30");
  Click(1);
  EXPECT_EQ(Message(1), "OK!");
  EXPECT_EQ(Row(1, 3), kCarla);
  EXPECT_TRUE(Label1().ends_with(Counter("Persons", 2, 3))) << Label1();  // 25, 30, 40
  Click(2);
  EXPECT_EQ(Row(1, 3), kBruno);

  // A wrong number turns its field red; nothing is read and no message is given.
  Type(1, 2, "abc");
  Click(1);
  EXPECT_EQ(w().Editor(1, 2)->backColor(), kColorRed);
  EXPECT_EQ(Message(1), "");
  EXPECT_EQ(w().Editor(1, 1)->text(), "Bruno");
  // The next read puts the colour back.
  Click(4);
  EXPECT_EQ(w().Editor(1, 2)->backColor(), kColorWindow);
  EXPECT_EQ(Row(1, 3), kAnna);
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(RecordCommandsTest, InsertChecksTheFieldsFirst) {
  const std::string before = DataFile("Persons");
  Click(16);  // Clear
  EXPECT_EQ(Message(1), "Ready for input!");
  EXPECT_EQ(Row(1, 3), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(Label1().ends_with(Counter("Persons", 0, 3))) << Label1();

  struct Wrong {
    const char* age;
    const char* born;
    bool ageRed, bornRed;
  } wrong[] = {{"abc", "12", true, true}, {"22", "2023-13-45", false, true}, {"1,2,3", "", true, false}};
  for (const Wrong& c : wrong) {
    SCOPED_TRACE(std::string(c.age) + " / " + c.born);
    Type(1, 1, "Dario");
    Type(1, 2, c.age);
    Type(1, 3, c.born);
    Click(6);
    EXPECT_EQ(Message(1), "Correct errors!");
    EXPECT_EQ(w().Editor(1, 1)->backColor(), kColorWindow);
    EXPECT_EQ(w().Editor(1, 2)->backColor(), c.ageRed ? kColorRed : kColorWindow);
    EXPECT_EQ(w().Editor(1, 3)->backColor(), c.bornRed ? kColorRed : kColorWindow);
    EXPECT_EQ(DataFile("Persons"), before);
    EXPECT_EQ(session_.Table(1).LiveRows, 3);
  }
  // The red field is shown red on screen.
  QWidget* age = w().Editor(1, 2)->widget();
  age->ensurePolished();
  EXPECT_EQ(age->palette().color(QPalette::Base), QColor(Qt::red));
  QWidget* born = w().Editor(1, 3)->widget();
  EXPECT_NE(born->palette().color(QPalette::Base), QColor(Qt::red));

  Type(1, 2, "22");
  Type(1, 3, "2001-02-03");
  Click(6);
  EXPECT_EQ(Message(1), "Insert done!");
  EXPECT_FALSE(MessageRed(1));
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(w().Editor(1, k)->backColor(), kColorWindow) << k;
  EXPECT_TRUE(Label1().ends_with(Counter("Persons", 4, 4))) << Label1();
  EXPECT_EQ(w().RowChanged(1), 0);
  EXPECT_NE(DataFile("Persons"), before);
  Click(4);
  Click(5);
  EXPECT_EQ(Row(1, 3), (std::vector<std::string>{"Dario", "22", "2001-02-03"}));

  // A key that exists: the message names it and stays red until the next command.
  Click(16);
  Type(1, 1, "Anna");
  Type(1, 2, "1");
  const std::string four = DataFile("Persons");
  Click(6);
  EXPECT_EQ(Message(1), "Anna  -  Already exists!");
  EXPECT_TRUE(MessageRed(1));
  EXPECT_EQ(DataFile("Persons"), four);
  Click(4);
  EXPECT_FALSE(MessageRed(1));
  EXPECT_EQ(Message(1), "Start of table!");
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(RecordCommandsTest, UpdateChecksTheFieldsFirst) {
  const std::string before = DataFile("Persons");
  Type(1, 2, "abc");
  Type(1, 3, "12");
  EXPECT_EQ(w().RowChanged(1), 1);
  Click(7);
  EXPECT_EQ(Message(1), "Correct errors!");
  EXPECT_EQ(w().Editor(1, 2)->backColor(), kColorRed);
  EXPECT_EQ(w().Editor(1, 3)->backColor(), kColorRed);
  EXPECT_EQ(DataFile("Persons"), before);

  // Corrected fields lose their colour on the next try.
  Type(1, 2, "26");
  Click(7);
  EXPECT_EQ(w().Editor(1, 2)->backColor(), kColorWindow);
  EXPECT_EQ(w().Editor(1, 3)->backColor(), kColorRed);
  EXPECT_EQ(DataFile("Persons"), before);

  Type(1, 3, "5/3/1998");
  Click(7);
  EXPECT_EQ(Message(1), "Update done!");
  EXPECT_EQ(w().RowChanged(1), 0);
  EXPECT_EQ(w().Editor(1, 3)->backColor(), kColorWindow);
  Click(5);
  Click(4);
  EXPECT_EQ(Row(1, 3), (std::vector<std::string>{"Anna", "26", "1998-03-05"}));

  // Changing the key to one that exists is refused in red.
  const std::string updated = DataFile("Persons");
  Type(1, 1, "Bruno");
  Click(7);
  EXPECT_EQ(Message(1), "Bruno  -  Already exists!");
  EXPECT_TRUE(MessageRed(1));
  EXPECT_EQ(DataFile("Persons"), updated);
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(RecordCommandsTest, ARowBeginningWithTheDeletedMarkIsRefusedInItsFirstField) {
  const std::string before = DataFile("Persons");
  const char kRefused[] =
      "The row would be stored beginning with the deleted-row mark (two bytes 255): change its first two "
      "characters!";
  Click(16);
  Type(1, 1, "\xFF\xFFx");
  Type(1, 2, "1");
  Click(6);
  EXPECT_EQ(Message(1), kRefused);
  EXPECT_EQ(w().Editor(1, 1)->backColor(), kColorRed);
  EXPECT_EQ(w().Editor(1, 2)->backColor(), kColorWindow);
  EXPECT_EQ(DataFile("Persons"), before);

  Click(4);  // Anna
  Type(1, 1, "\xFF\xFFz");
  Click(7);
  EXPECT_EQ(Message(1), kRefused);
  EXPECT_EQ(w().Editor(1, 1)->backColor(), kColorRed);
  EXPECT_EQ(DataFile("Persons"), before);
  // One byte 255 is an ordinary character.
  Type(1, 1, "\xFFz");
  Click(7);
  EXPECT_EQ(Message(1), "Update done!");
  EXPECT_EQ(w().Editor(1, 1)->backColor(), kColorWindow);
}

TEST_F(RecordCommandsTest, TheCataloguesOwnRowKeepsItsName) {
  ShowPage(2);
  ASSERT_TRUE(session_.Table(2).TableName == session_.CatalogName);
  const std::string before = DataFile("TableDefinition");
  // The Name editor is locked for a row naming an existing table; with its text changed all
  // the same, Update still refuses to rename the catalogue's own row.
  w().Editor(2, 1)->setText("TableDefinition");
  Click(1);
  ASSERT_EQ(Message(2), "OK!");
  ASSERT_EQ(w().Editor(2, 1)->text(), "TableDefinition");
  w().Editor(2, 1)->setText("Other");
  Click(7);
  EXPECT_EQ(Message(2), "TableDefinition: impossible to rename!");
  EXPECT_EQ(w().Editor(2, 1)->backColor(), kColorRed);
  EXPECT_EQ(DataFile("TableDefinition"), before);
}

TEST_F(RecordCommandsTest, DeleteAsksAndCtrlClickRestores) {
  const std::string before = DataFile("Persons");
  const std::string question =
      "Do you confirm to delete? (Name= Anna)\n(Will be possible to restore the row with Ctrl+Click the "
      "'Delete' button)";
  dialogs_.Queue("no");
  Click(8);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].kind, Kind::Question);
  EXPECT_EQ(dialogs_.calls()[0].text, question);
  EXPECT_EQ(Row(1, 3), kAnna);
  EXPECT_EQ(DataFile("Persons"), before);
  EXPECT_EQ(session_.Table(1).LiveRows, 3);

  dialogs_.TakeCalls();
  dialogs_.Queue("yes");
  Click(8);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, question);
  EXPECT_EQ(Message(1), "Delete done!");
  EXPECT_EQ(Row(1, 3), kBruno);  // the next row in key order
  EXPECT_TRUE(Label1().ends_with(Counter("Persons", 1, 2))) << Label1();
  EXPECT_NE(DataFile("Persons"), before);

  // Ctrl+Click lists the deleted rows; the chosen one comes back to the page.
  std::vector<std::string> listed;
  w().chooseDeletedRow = [&](const std::vector<std::string>& lines) {
    listed = lines;
    return int32_t{2};  // Anna's row in the data file
  };
  dialogs_.TakeCalls();
  Click(16);
  QTest::mouseClick(Button(8), Qt::LeftButton, Qt::ControlModifier);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].starts_with("Anna      ")) << listed[0];
  EXPECT_TRUE(listed[0].ends_with("     |2")) << listed[0];
  EXPECT_EQ(Row(1, 3), kAnna);
  EXPECT_TRUE(dialogs_.calls().empty());
  // Insert stores it again.
  Click(6);
  EXPECT_EQ(Message(1), "Insert done!");
  EXPECT_EQ(session_.Table(1).LiveRows, 3);

  // Clear empties the editors and forgets the row: Delete has nothing to delete.
  Click(16);
  EXPECT_EQ(Message(1), "Ready for input!");
  EXPECT_EQ(Row(1, 3), (std::vector<std::string>{"", "", ""}));
  Click(8);
  EXPECT_TRUE(dialogs_.calls().empty());
  EXPECT_EQ(Message(1), "Impossible to delete!");
  // Read Next after Clear starts from the beginning.
  Click(2);
  EXPECT_EQ(Row(1, 3), kAnna);
}

TEST_F(RecordCommandsTest, DeleteFromTheKeyboard) {
  QPushButton* del = Button(8);
  del->setFocus();
  ASSERT_TRUE(del->hasFocus());
  dialogs_.Queue("yes");
  QTest::keyClick(del, Qt::Key_Space);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].kind, Kind::Question);
  EXPECT_EQ(Message(1), "Delete done!");
  EXPECT_EQ(Row(1, 3), kBruno);
}

TEST_F(RecordCommandsTest, CtrlClickWithoutDeletedRowsSaysSo) {
  bool asked = false;
  w().chooseDeletedRow = [&](const std::vector<std::string>&) {
    asked = true;
    return int32_t{0};
  };
  QTest::mouseClick(Button(8), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_FALSE(asked);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].kind, Kind::Message);
  EXPECT_EQ(dialogs_.calls()[0].text, "There are no deleted rows!");
  EXPECT_EQ(Row(1, 3), kAnna);
}

TEST_F(RecordCommandsTest, RebuildingAPageReplacesItsControls) {
  const auto editors = w().findChildren<FieldEditor*>().size();
  const auto widgets = w().findChildren<QWidget*>().size();
  Type(1, 2, "99");
  Click(5);
  w().ShowTablePage("Persons");
  // The old controls are gone at once: names find only the new ones.
  EXPECT_EQ(w().findChildren<QWidget*>("Persons_Name|S.10").size(), 1);
  EXPECT_EQ(w().findChildren<QLabel*>("L_Persons_Age").size(), 1);
  EXPECT_EQ(w().findChildren<FieldEditor*>().size(), editors);
  EXPECT_EQ(w().findChildren<QWidget*>().size(), widgets);
  EXPECT_EQ(Find("Persons_Name|S.10"), w().Editor(1, 1)->widget());
  EXPECT_TRUE(w().Editor(1, 1)->widget()->isVisible());
  // The rebuilt page shows the first row and works like the first one.
  EXPECT_EQ(Row(1, 3), kAnna);
  Click(2);
  EXPECT_EQ(Row(1, 3), kBruno);
  Type(1, 2, "41");
  EXPECT_EQ(w().RowChanged(1), 1);
  Click(7);
  EXPECT_EQ(Message(1), "Update done!");
}

TEST_F(MainWindowTest, LineEndsSurviveTheEditors) {
  // The SkipLine pseudo-column holds each row's CR LF; a Text value may hold its own.
  maker_.Create("Lines", "Name As String*5 UseAs Key Unique\r\nNote As String*3\r\nSkipLine",
                {{"Anna", "x", "\r\n"}});
  maker_.Create("Memos", "Name As String*5 UseAs Key Unique\r\nMemo As Text*8", {{"Anna", "a\r\nb"}});
  Open();
  // Pages: Lines, Memos, TableDefinition.
  ASSERT_EQ(DataFile("Lines"), "Anna x  \r\n");
  EXPECT_EQ(w().Editor(1, 3)->text(), "\r\n");
  Click(16);
  EXPECT_EQ(w().Editor(1, 3)->text(), "\r\n");  // Clear leaves the line end alone
  Type(1, 1, "Bo");
  Type(1, 2, "yz");
  Click(6);
  EXPECT_EQ(Message(1), "Insert done!");
  EXPECT_EQ(DataFile("Lines"), "Anna x  \r\nBo   yz \r\n");
  Type(1, 2, "q");
  Click(7);
  EXPECT_EQ(Message(1), "Update done!");
  EXPECT_EQ(DataFile("Lines"), "Anna x  \r\nBo   q  \r\n");

  ShowPage(2);
  ASSERT_EQ(DataFile("Memos"), "Anna a\r\nb    ");
  EXPECT_EQ(w().Editor(2, 2)->text(), "a\r\nb");
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(w().Editor(2, 2)->widget())->toPlainText(), "a\nb");
  Type(2, 1, "Ann");
  Click(7);
  EXPECT_EQ(Message(2), "Update done!");
  EXPECT_EQ(DataFile("Memos"), "Ann  a\r\nb    ");
}

// ---- Exit ----

TEST_F(MainWindowTest, ExitListsTheTablesWithChangedRows) {
  maker_.Create("Others", "Code As String*4 UseAs Key Unique\r\nLabel As String*10", {{"X1", "one"}});
  maker_.Create("Persons", kPersons, kPersonRows);
  Open();
  // Pages: Others, Persons, TableDefinition. Rows shown by the system are no change.
  EXPECT_EQ(w().RowChanged(1), 0);
  EXPECT_EQ(w().RowChanged(2), 0);
  Type(1, 2, "two");
  ShowPage(2);
  Type(2, 2, "7");
  EXPECT_EQ(w().RowChanged(1), 1);
  EXPECT_EQ(w().RowChanged(2), 1);

  const std::string both =
      "Are you sure you want to exit?\n\nThe current row of the following tables has been changed and not "
      "saved:\nOthers\nPersons\n";
  dialogs_.Queue("no");
  Click(9);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].kind, Kind::Question);
  EXPECT_EQ(dialogs_.calls()[0].text, both);
  EXPECT_TRUE(w().isVisible());

  // The close box asks the same.
  dialogs_.TakeCalls();
  dialogs_.Queue("no");
  EXPECT_FALSE(w().close());
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, both);
  EXPECT_TRUE(w().isVisible());

  // One table left changed: the singular text.
  ShowPage(1);
  Click(16);
  dialogs_.TakeCalls();
  dialogs_.Queue("no");
  Click(9);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text,
            "Are you sure you want to exit?\n\nThe current row of the following table has been changed and not "
            "saved:\nPersons\n");

  dialogs_.TakeCalls();
  dialogs_.Queue("yes");
  Click(9);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_FALSE(w().isVisible());
}

TEST_F(MainWindowTest, ExitWithoutChangesAsksThePlainQuestion) {
  maker_.Create("Persons", kPersons, kPersonRows);
  Open();
  Click(2);  // reading is no change
  dialogs_.Queue("yes");
  EXPECT_TRUE(w().close());
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "Are you sure you want to exit?");
  EXPECT_FALSE(w().isVisible());
}

// ---- Errors that escape a command ----

// An error that no command catches is shown once in a box and the window goes on.
TEST_F(MainWindowTest, ErrorThatEscapesACommandIsShownOnceAndTheWindowGoesOn) {
  maker_.Create("Persons", kPersons, kPersonRows);
  platform::FaultyFileSystem faulty(*fs_);
  Session s(faulty, dialogs_);
  ASSERT_EQ(RunStartUp(s, {folder()}), StartResult::kShowWindow);
  MainWindow window(s, qt_);
  ASSERT_TRUE(window.ok());
  window.show();
  dialogs_.TakeCalls();
  auto* readLast = window.findChild<QPushButton*>("CommandButton5");
  ASSERT_NE(readLast, nullptr);

  faulty.FailAt(platform::FaultyFileSystem::Op::Read, 1,
                std::make_exception_ptr(std::length_error("basic_string::_M_create")));
  QTest::mouseClick(readLast, Qt::LeftButton);
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Kind::Message);
  EXPECT_EQ(calls[0].title, "Kelmora");
  EXPECT_EQ(calls[0].text,
            "Error!!!!\rApplication-defined or object-defined error\rbasic_string::_M_create");
  EXPECT_TRUE(window.isVisible());

  // The same command runs as ever afterwards.
  QTest::mouseClick(readLast, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.calls().empty());
  EXPECT_EQ(window.Editor(1, 1)->text(), "Carla");
}

// ---- Language ----

TEST_F(MainWindowTest, CaptionsFollowTheLanguageFlag) {
  struct Case {
    const char* language;
    std::vector<const char*> captions;  // buttons 4 5 2 3 1 6 7 8 9 11 16 14 12
    const char* label2;
    const char* cleared;
    const char* counter;
  } cases[] = {
      {"I",
       {"Leggi Primo", "Leggi Ultimo", "Leggi Success.", "Leggi Preceden.", "Leggi con Chiave/Ind.", "Inserisci",
        "Modifica", "Elimina", "Esci", "Help", "Azzera", "Importa Dati da Excel", "Esporta Dati"},
       "Selezionare la Chiave  o l'Indice con cui effettuare  Letture e Join ========>",
       "Pronto per l'inserimento!", "Persons     ( 0 di 3 )"},
      {"E",
       {"Read First", "Read Last", "Read Next", "Read Previous", "Read Random", "Insert", "Update", "Delete",
        "Exit", "Help", "Clear", "Import from Excel", "Export"},
       "      Select Key or Index to Read or to Join  ====>",
       "Ready for input!", "Persons     ( 0 of 3 )"},
      // Another flag: English captions, Italian messages.
      {"X",
       {"Read First", "Read Last", "Read Next", "Read Previous", "Read Random", "Insert", "Update", "Delete",
        "Exit", "Help", "Clear", "Import from Excel", "Export"},
       "      Select Key or Index to Read or to Join  ====>",
       "Pronto per l'inserimento!", "Persons     ( 0 di 3 )"},
  };
  maker_.Create("Persons", kPersons, kPersonRows);
  const int numbers[] = {4, 5, 2, 3, 1, 6, 7, 8, 9, 11, 16, 14, 12};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    session_.Language = c.language;
    Open();
    for (size_t i = 0; i < std::size(numbers); ++i)
      EXPECT_EQ(FromQString(Button(numbers[i])->text()), c.captions[i]) << numbers[i];
    EXPECT_EQ(FromQString(Find<QLabel>("Label2")->text()), c.label2);
    EXPECT_EQ(w().windowTitle(), ToQString(session_.VersionTitle));
    const std::string creation = c.language == std::string("I") ? "Creazione/Riorganizza-zione tabella"
                                                                : "Table creation/reorganization";
    EXPECT_EQ(FromQString(Find<QPushButton>("NomeCreaButt")->text().replace('\n', ' ')), creation);
    Click(16);
    EXPECT_EQ(Message(1), c.cleared);
    EXPECT_TRUE(Label1().ends_with(c.counter)) << Label1();
    window_.reset();
  }
}

}  // namespace
}  // namespace kelmora::ui

namespace kelmora::ui {
namespace {

// Whatever the band, a page's controls keep to two rules: no two visible ones overlap, and
// Tab walks the visible field editors in column order.
TEST_F(MainWindowTest, EveryBandKeepsItsControlsApartInsideThePageAndInColumnOrder) {
  for (const Band& b : kBands) maker_.Create(b.table, WideDefinition(b.columns, b.skipLine), {});
  Open();
  for (size_t i = 0; i < std::size(kBands); ++i) {
    const Band& b = kBands[i];
    SCOPED_TRACE(b.table);
    const int p = static_cast<int>(i) + 1;
    ShowPage(p);
    QWidget* pageWidget = w().findChild<TablePage*>(b.table);
    ASSERT_NE(pageWidget, nullptr);
    // At the window's first size the page fits in its tab: it does not scroll.
    auto* area = qobject_cast<QScrollArea*>(w().multiPage()->currentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    std::vector<QWidget*> shown;
    for (QWidget* c : pageWidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (c->isVisible()) shown.push_back(c);
    ASSERT_GE(shown.size(), 2u);
    for (QWidget* c : shown)
      EXPECT_TRUE(pageWidget->rect().contains(c->geometry()))
          << FromQString(c->objectName()) << " leaves the page: "
          << c->geometry().bottom() << " below " << pageWidget->rect().bottom();
    for (size_t a = 0; a < shown.size(); ++a) {
      // Positions are points turned into pixels, so two controls that touch in points may
      // share the one pixel of that rounding; more is an overlap.
      for (size_t c = a + 1; c < shown.size(); ++c)
        EXPECT_FALSE(shown[a]
                         ->geometry()
                         .adjusted(0, 0, -1, -1)
                         .intersects(shown[c]->geometry().adjusted(0, 0, -1, -1)))
            << FromQString(shown[a]->objectName()) << " overlaps "
            << FromQString(shown[c]->objectName());
    }
    // Tab from the first visible editor reaches the others in column order.
    std::vector<QWidget*> editors;
    for (int k = 1; w().Editor(p, k); ++k)
      if (w().Editor(p, k)->widget()->isVisible()) editors.push_back(w().Editor(p, k)->widget());
    ASSERT_FALSE(editors.empty());
    QWidget* at = editors.front();
    for (size_t k = 1; k < editors.size(); ++k) {
      QWidget* next = at->nextInFocusChain();
      while (next != editors[k] && next != editors.front() &&
             std::find(editors.begin(), editors.end(), next) == editors.end())
        next = next->nextInFocusChain();
      EXPECT_EQ(next, editors[k]) << "after " << FromQString(at->objectName());
      at = editors[k];
    }
  }
}

}  // namespace
}  // namespace kelmora::ui
