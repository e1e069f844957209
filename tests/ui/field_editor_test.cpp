// The field editors on real pages: the status of the typed value in the page's message
// line, automatic enlarging in the three-column layout, the gestures of Text fields and
// of the catalogue's Definition, the keyboard, Ctrl+f/s/q/e/i, tooltips and the value list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <memory>

#include "common/text.h"
#include "storage/session.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

// Pages in name order: Letters, Wide, then the catalogue.
constexpr int kLetters = 1, kWide = 2, kCatalog = 3;

// Wide: 24 columns, three columns of fields. Code, Age (N3), Born (Date), F04..F24.
std::string WideDefinition() {
  std::string d = "Code As String*30 UseAs Key Unique\r\nAge As Num*3\r\nBorn As Date\r\n";
  for (int k = 4; k <= 24; ++k)
    d += "F" + std::string(k < 10 ? "0" : "") + std::to_string(k) + " As String*30\r\n";
  return d + "SkipLine";
}

class FieldEditorTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    maker_.Start();
    maker_.Create("Letters",
                  "Name As String*10 UseAs Key Unique\r\nCity As String*10\r\nBody As Text*200",
                  {{"Verdi", "Roma", ""}, {"Bianchi", "Milano", ""}, {"Rossi", "Roma", ""}});
    std::vector<std::string> row(25, "");
    row[0] = "k1";
    row[24] = "\r\n";
    maker_.Create("Wide", WideDefinition(), {row});
    dialogs_.TakeCalls();
    window_ = std::make_unique<MainWindow>(session_, qt_);
    ASSERT_TRUE(window_->ok());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Focus changes reach the editors only in the active window.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void TearDown() override { window_.reset(); }

  void ShowPage(int p) {
    window_->multiPage()->setCurrentIndex(p - 1);
    ASSERT_EQ(window_->CurPage, p);
  }
  QWidget* Box(int p, int column) { return window_->Editor(p, column)->widget(); }
  // The editor's place in points, as the page's coordinates are given.
  QRect Place(int p, int column) { return window_->Editor(p, column)->place(); }
  std::string Message(int p) { return FromQString(window_->PageMessageLabel(p)->text()); }
  bool MessageRed(int p) { return window_->PageMessageLabel(p)->styleSheet().contains("red"); }
  std::string Status() { return FromQString(window_->findChild<QLabel*>("Label3")->text()); }
  void Type(int p, int column, const QString& text) {
    Box(p, column)->setFocus();
    QTest::keyClicks(Box(p, column), text);
  }
  void Click(int p, int column, Qt::MouseButton button,
             Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QWidget* w = Box(p, column);
    if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) w = multi->viewport();
    QTest::mouseClick(w, button, keys, QPoint(5, 5));
  }
  void CtrlKey(int p, int column, Qt::Key key) {
    QTest::keyClick(Box(p, column), key, Qt::ControlModifier);
  }
  // The tooltip the editor shows when the mouse rests on it.
  std::string ToolTip(int p, int column) {
    QWidget* under = Box(p, column);
    if (auto* multi = qobject_cast<QPlainTextEdit*>(under)) under = multi->viewport();
    QHelpEvent rest(QEvent::ToolTip, QPoint(5, 5), under->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(under, &rest);
    QToolTip::hideText();
    return FromQString(Box(p, column)->toolTip());
  }
  QListWidget* List() { return window_->listBox2(); }
  std::vector<std::string> ListRows() {
    std::vector<std::string> rows;
    for (int i = 0; i < List()->count(); ++i) rows.push_back(FromQString(List()->item(i)->text()));
    return rows;
  }
  void ClickListRow(int row) {
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      List()->visualItemRect(List()->item(row)).center());
  }

  testing::TableMaker maker_{session_};
  QtDialogs qt_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(FieldEditorTest, TypingTheEighteenthCharacterEnlargesTheFieldInThreeColumns) {
  ShowPage(kWide);
  ASSERT_EQ(window_->LayoutMode, 3);
  struct Case {
    int column;
    QRect before, enlarged;  // points: left, top, width, height
  } cases[] = {
      {1, {80, 22, 113, 20}, {80, 22, 300, 150}},     // high field: its top stays
      {8, {80, 169, 113, 20}, {80, 39, 300, 150}},    // low field: grows upwards
      {23, {476, 22, 113, 20}, {289, 22, 300, 150}},  // right-hand field: grows to the left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    ASSERT_EQ(Place(kWide, c.column), c.before);
    window_->Editor(kWide, c.column)->setText("");
    Type(kWide, c.column, "abcdefghijklmnopq");  // 17 characters still fit
    EXPECT_EQ(Place(kWide, c.column), c.before);
    Type(kWide, c.column, "r");
    EXPECT_EQ(Place(kWide, c.column), c.enlarged);
    EXPECT_EQ(Box(kWide, c.column)->geometry(),
              QRect(Px(c.enlarged.left()), Px(c.enlarged.top()), Px(c.enlarged.width()),
                    Px(c.enlarged.height())));
    // The cursor stays where the typing goes on, and the status label offers reducing.
    EXPECT_EQ(qobject_cast<QLineEdit*>(Box(kWide, c.column))->cursorPosition(), 18);
    EXPECT_EQ(Status(), "RightClick: reduce");
    // Typing on keeps the first place for the right click to restore.
    Type(kWide, c.column, "s");
    Click(kWide, c.column, Qt::RightButton);
    EXPECT_EQ(Place(kWide, c.column), c.before);
  }
  EXPECT_EQ(window_->RowChanged(kWide), 1);
}

TEST_F(FieldEditorTest, StatusShowsWrongDatesNumbersAndTooLongValues) {
  ShowPage(kWide);
  struct Case {
    int column;
    QString typed;
    std::string message;
    bool wrong;
  } cases[] = {
      {2, "12", "[Age (N3)       2]", false},
      {2, "1a", "Age (N3) - Wrong number!", true},
      {2, "1,5", "[Age (N3)       3]", false},
      {2, "1234", "Age (N3) - Too long.It will be cut off! [4]", true},
      {3, "12", "[Born (Dt)       2]", false},  // too short to be checked yet
      {3, "2024-02-30", "Born (Dt) - Wrong date!", true},
      {3, "123", "Born (Dt) - Wrong date!", true},  // a number is no date
      {3, "2024-02-29", "[Born (Dt)       10]", false},
      {3, "2024-02-", "[Born (Dt)       8]", false},  // not ending in a digit: not checked
      {1, "  ab", "[Code (S30)       2]", false},     // counted without leading blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    window_->Editor(kWide, c.column)->setText("");
    Type(kWide, c.column, c.typed);
    EXPECT_EQ(Message(kWide), c.message);
    EXPECT_EQ(MessageRed(kWide), c.wrong);
    EXPECT_EQ(window_->Editor(kWide, c.column)->backColor() == 0x000000FF, c.wrong);
  }
  // Emptying a wrong Num field: empty counts as 0, so no error and no red any more.
  Type(kWide, 2, "x");
  ASSERT_TRUE(MessageRed(kWide));
  window_->Editor(kWide, 2)->setText("x");
  QTest::keyClick(Box(kWide, 2), Qt::Key_End);
  QTest::keyClick(Box(kWide, 2), Qt::Key_Backspace);
  EXPECT_EQ(Message(kWide), "[Age (N3)       0]");
  EXPECT_FALSE(MessageRed(kWide));
  EXPECT_EQ(window_->Editor(kWide, 2)->backColor(), 0x80000005u);
}

TEST_F(FieldEditorTest, TheWindowFillingFieldsIsNoTyping) {
  ShowPage(kLetters);
  window_->ReadLastClicked();
  EXPECT_EQ(window_->Editor(kLetters, 1)->text(), "Verdi");
  EXPECT_EQ(window_->RowChanged(kLetters), 0);
  Type(kLetters, 2, "x");
  EXPECT_EQ(window_->RowChanged(kLetters), 1);
  EXPECT_EQ(Message(kLetters), "[City (S10)       5]");
}

TEST_F(FieldEditorTest, AccentedLettersCountAsOneCharacterEach) {
  ShowPage(kLetters);
  window_->Editor(kLetters, 2)->setText("");
  Box(kLetters, 2)->setFocus();
  // Typed one by one as key events: QTest::keyClicks takes only ASCII.
  for (const QString& letter : {QString::fromUtf8("\xc3\xa8"), QString::fromUtf8("\xc3\xa0")}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, letter);
    QApplication::sendEvent(Box(kLetters, 2), &press);
  }
  EXPECT_EQ(window_->Editor(kLetters, 2)->text(), "\xE8\xE0");
  EXPECT_EQ(Message(kLetters), "[City (S10)       2]");
  EXPECT_EQ(window_->RowChanged(kLetters), 1);
}

TEST_F(FieldEditorTest, EnterDownAndUpInAOneLineFieldMoveBetweenFields) {
  ShowPage(kLetters);
  Box(kLetters, 1)->setFocus();
  QTest::keyClick(Box(kLetters, 1), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Box(kLetters, 2));
  QTest::keyClick(Box(kLetters, 2), Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), Box(kLetters, 1));
  QTest::keyClick(Box(kLetters, 1), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), Box(kLetters, 2));
  // In the read-only Text field Enter moves on too; typeable, it breaks the line.
  QTest::keyClick(Box(kLetters, 2), Qt::Key_Down);
  ASSERT_EQ(QApplication::focusWidget(), Box(kLetters, 3));
  QTest::keyClick(Box(kLetters, 3), Qt::Key_Return);
  EXPECT_NE(QApplication::focusWidget(), Box(kLetters, 3));
  Click(kLetters, 3, Qt::LeftButton);
  Box(kLetters, 3)->setFocus();
  QTest::keyClicks(Box(kLetters, 3), "a");
  QTest::keyClick(Box(kLetters, 3), Qt::Key_Return);
  QTest::keyClicks(Box(kLetters, 3), "b");
  EXPECT_EQ(QApplication::focusWidget(), Box(kLetters, 3));
  EXPECT_EQ(window_->Editor(kLetters, 3)->text(), "a\r\nb");
}

TEST_F(FieldEditorTest, TextFieldIsEnlargedMaximizedAndReducedByTheMouse) {
  ShowPage(kLetters);
  FieldEditor* body = window_->Editor(kLetters, 3);
  const QRect home = Place(kLetters, 3);
  ASSERT_TRUE(body->locked());

  Click(kLetters, 3, Qt::LeftButton);
  EXPECT_EQ(Place(kLetters, 3), QRect(home.left(), home.top(), 300, 150));
  EXPECT_FALSE(body->locked());  // typeable while enlarged
  EXPECT_TRUE(
      Status().starts_with("Click or F2: enlarge    -    Ctrl+Click or Ctrl+F2: maximize"
                           "    -    RightClick or Esc: reduce    -    Ctrl+f"));
  EXPECT_TRUE(Status().ends_with("Ctrl+q: replace symbolical variables"));

  Click(kLetters, 3, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(Place(kLetters, 3), QRect(0, 15, 594, 264));
  // A shifted click is no gesture.
  Click(kLetters, 3, Qt::RightButton, Qt::ShiftModifier);
  EXPECT_EQ(Place(kLetters, 3), QRect(0, 15, 594, 264));

  // Right click anywhere reduces the enlarged editor to its first place, read-only again.
  Click(kLetters, 1, Qt::RightButton);
  EXPECT_EQ(Place(kLetters, 3), home);
  EXPECT_TRUE(body->locked());
}

// A multi-line editor as drawn with lineCount lines of text, each marked red across the
// whole width: the line pitch (from the places of the first two lines), the pixel rows of
// the text area from the top that are red, whether any red row follows them, the height of
// the text area and of the room inside the frame. scrolled: the last lines shown.
struct Drawn {
  int pitch, red;
  bool redBelow;
  int area, inside;
};
Drawn DrawLines(FieldEditor& editor, int lineCount, bool scrolled) {
  auto* box = qobject_cast<QPlainTextEdit*>(editor.widget());
  std::string text;
  for (int i = 1; i <= lineCount; ++i) text += (i > 1 ? "\r\n" : "") + std::to_string(i);
  editor.setText(text);
  QList<QTextEdit::ExtraSelection> marks;
  for (QTextBlock b = box->document()->firstBlock(); b.isValid(); b = b.next()) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(b);
    mark.format.setBackground(Qt::red);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    marks << mark;
  }
  box->setExtraSelections(marks);
  QTextCursor line(box->document());
  const int first = box->cursorRect(line).top();
  line.movePosition(QTextCursor::NextBlock);
  const int pitch = box->cursorRect(line).top() - first;
  if (scrolled) box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());

  const QImage image = box->viewport()->grab().toImage();
  auto red = [&](int y) {
    const QColor c = image.pixelColor(image.width() - 2, y);  // right of the text
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
  };
  int rows = 0;
  while (rows < image.height() && red(rows)) ++rows;
  bool below = false;
  for (int y = rows; y < image.height(); ++y) below = below || red(y);
  box->setExtraSelections({});
  return {pitch, rows, below, image.height(), box->contentsRect().height()};
}

TEST_F(FieldEditorTest, MultiLineFieldsShowOnlyWholeLinesAtEverySize) {
  struct Case {
    int page, column;
    Qt::KeyboardModifiers click;  // none: as placed on the page
    QSize points;
  } cases[] = {
      {kLetters, 3, {}, {}},                           // a Text field in its place
      {kLetters, 3, Qt::NoModifier, {300, 150}},       // enlarged
      {kLetters, 3, Qt::ControlModifier, {594, 264}},  // maximized
      {kCatalog, 2, {}, {}},                           // the catalogue's Definition
      {kCatalog, 2, Qt::ControlModifier, {583, 160}},  // widened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.column) + " " +
                 std::to_string(c.points.width()));
    ShowPage(c.page);
    Click(c.page, c.column, Qt::RightButton);
    if (c.points.isValid()) {
      Click(c.page, c.column, Qt::LeftButton, c.click);
      ASSERT_EQ(Place(c.page, c.column).size(), c.points);
    }
    FieldEditor& editor = *window_->Editor(c.page, c.column);
    int shown = 0;  // whole lines the editor shows
    for (bool scrolled : {false, true}) {
      SCOPED_TRACE(scrolled ? "scrolled to the end" : "at the start");
      const Drawn d = DrawLines(editor, 40, scrolled);
      ASSERT_GT(d.pitch, 0);
      // From the top of the text area whole lines, at least one, and nothing of a further one.
      EXPECT_EQ(d.red % d.pitch, 0) << d.red << " rows, pitch " << d.pitch;
      EXPECT_GE(d.red, d.pitch);
      EXPECT_FALSE(d.redBelow);
      EXPECT_LT(d.inside - d.red, d.pitch);  // the room left over holds no further line
      shown = d.red / d.pitch;
    }
    // Just as many lines as it shows need no scrolling; one more does.
    auto* box = qobject_cast<QPlainTextEdit*>(editor.widget());
    DrawLines(editor, shown, false);
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << shown << " lines";
    DrawLines(editor, shown + 1, false);
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 1) << shown + 1 << " lines";
  }
  // A click on the strip below the text area lands on the text: here past its end.
  FieldEditor* definition = window_->Editor(kCatalog, 2);
  definition->setText("one\r\ntwo");
  ASSERT_EQ(definition->cursorPosition(), 0);
  const QSize box = Box(kCatalog, 2)->size();
  QTest::mouseClick(Box(kCatalog, 2), Qt::LeftButton, Qt::NoModifier,
                    QPoint(box.width() - 1, box.height() - 1));
  EXPECT_EQ(definition->cursorPosition(), 7);
}

TEST_F(FieldEditorTest, TypingInATextFieldReachedWithTabEnlargesItAndWritesAtTheCursor) {
  ShowPage(kLetters);
  FieldEditor* body = window_->Editor(kLetters, 3);
  const QRect home = Place(kLetters, 3);
  body->setText("Dear ");
  body->setCursorPosition(5);
  Box(kLetters, 2)->setFocus();
  QTest::keyClick(Box(kLetters, 2), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Box(kLetters, 3));
  ASSERT_TRUE(body->locked());
  QTest::keyClicks(Box(kLetters, 3), "Anna B");
  EXPECT_EQ(body->text(), "Dear Anna B");
  EXPECT_EQ(Place(kLetters, 3), QRect(home.left(), home.top(), 300, 150));
  EXPECT_FALSE(body->locked());
  EXPECT_EQ(window_->RowChanged(kLetters), 1);
  EXPECT_TRUE(Status().starts_with("Click or F2: enlarge")) << Status();
  // Enlarged, Enter breaks the line and Tab stays in the text.
  QTest::keyClick(Box(kLetters, 3), Qt::Key_Return);
  QTest::keyClicks(Box(kLetters, 3), "x");
  EXPECT_EQ(body->text(), "Dear Anna B\r\nx");
  EXPECT_EQ(QApplication::focusWidget(), Box(kLetters, 3));

  // Not enlarged, Tab and Shift+Tab move on and back as before, and nothing is typed.
  Click(kLetters, 3, Qt::RightButton);
  body->setText("");
  Box(kLetters, 3)->setFocus();
  QTest::keyClick(Box(kLetters, 3), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), Box(kLetters, 2));
  QTest::keyClick(Box(kLetters, 2), Qt::Key_Tab);
  QTest::keyClick(Box(kLetters, 3), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), Box(kLetters, 3));
  EXPECT_EQ(body->text(), "");
  EXPECT_EQ(Place(kLetters, 3), home);
  // Ctrl with a letter is a command, not typing: the field stays as it is.
  Box(kLetters, 3)->setFocus();
  CtrlKey(kLetters, 3, Qt::Key_S);
  EXPECT_EQ(Place(kLetters, 3), home);
}

TEST_F(FieldEditorTest, F2EnlargesCtrlF2MaximizesAndEscapeReducesATextField) {
  ShowPage(kLetters);
  FieldEditor* body = window_->Editor(kLetters, 3);
  const QRect home = Place(kLetters, 3);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers held;
    QRect place;
    bool typeable;
  } steps[] = {
      {Qt::Key_F2, Qt::NoModifier, {home.left(), home.top(), 300, 150}, true},
      {Qt::Key_F2, Qt::ControlModifier, {0, 15, 594, 264}, true},
      {Qt::Key_F2, Qt::NoModifier, {home.left(), home.top(), 300, 150}, true},
      {Qt::Key_Escape, Qt::NoModifier, home, false},
      {Qt::Key_F2, Qt::ShiftModifier, home, false},  // no gesture
      {Qt::Key_F2, Qt::ControlModifier, {0, 15, 594, 264}, true},
      {Qt::Key_Escape, Qt::NoModifier, home, false},
  };
  Box(kLetters, 3)->setFocus();
  int step = 0;
  for (const Case& c : steps) {
    SCOPED_TRACE(++step);
    QTest::keyClick(Box(kLetters, 3), c.key, c.held);
    EXPECT_EQ(Place(kLetters, 3), c.place);
    EXPECT_EQ(body->locked(), !c.typeable);
    EXPECT_EQ(QApplication::focusWidget(), Box(kLetters, 3));
  }
  // After Escape, Tab moves to the next field.
  QTest::keyClick(Box(kLetters, 3), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), Box(kLetters, 3));

  // Escape from another field reduces the enlarged one, as a right click does; F2 on a
  // field that is not Text does nothing.
  const QRect city = Place(kLetters, 2);
  Click(kLetters, 3, Qt::LeftButton);
  Box(kLetters, 2)->setFocus();
  QTest::keyClick(Box(kLetters, 2), Qt::Key_F2);
  EXPECT_EQ(Place(kLetters, 2), city);
  EXPECT_EQ(Place(kLetters, 3).size(), QSize(300, 150));
  QTest::keyClick(Box(kLetters, 2), Qt::Key_Escape);
  EXPECT_EQ(Place(kLetters, 3), home);

  // The tooltip of a Text field names the keys; other fields keep theirs.
  EXPECT_EQ(ToolTip(kLetters, 3),
            "Just type to write    -    F2: enlarge    -    Ctrl+F2: maximize    -    Esc: reduce");
  EXPECT_EQ(ToolTip(kLetters, 2), "");
}

TEST_F(FieldEditorTest, LockedTextFieldTakesNoTyping) {
  // Memo's Note carries a formula; Letters' Body is locked as a page that may not be
  // written locks its fields.
  window_.reset();
  maker_.Create("Memo", "Code As String*4 UseAs Key Unique\r\nNote=a As Text*40",
                {{"m1", "fixed"}});
  window_ = std::make_unique<MainWindow>(session_, qt_);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  constexpr int kMemo = 2;
  window_->Editor(kLetters, 3)->setLocked(true);
  for (int p : {kLetters, kMemo}) {
    SCOPED_TRACE(p);
    ShowPage(p);
    FieldEditor* text = nullptr;
    int column = 0;
    for (int k = 1; !text; ++k)
      if (window_->Editor(p, k)->isText()) text = window_->Editor(p, column = k);
    const std::string before = text->text();
    Box(p, column - 1)->setFocus();
    QTest::keyClick(Box(p, column - 1), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Box(p, column));
    QTest::keyClicks(Box(p, column), "typed");
    EXPECT_EQ(text->text(), before);
    EXPECT_TRUE(text->locked());
    // Enlarged to be read, it stays locked.
    QTest::keyClick(Box(p, column), Qt::Key_F2);
    EXPECT_EQ(Place(p, column).size(), QSize(300, 150));
    QTest::keyClicks(Box(p, column), "typed");
    EXPECT_EQ(text->text(), before);
    EXPECT_TRUE(text->locked());
    EXPECT_EQ(window_->RowChanged(p), 0);
    QTest::keyClick(Box(p, column), Qt::Key_Escape);
  }
}

TEST_F(FieldEditorTest, KeyboardMovingToAnotherFieldReducesTheEnlargedOne) {
  ShowPage(kLetters);
  const QRect home = Place(kLetters, 3);
  Click(kLetters, 3, Qt::LeftButton);
  ASSERT_NE(Place(kLetters, 3), home);
  // Enter in Name: the key goes up in City, where the focus went.
  Box(kLetters, 1)->setFocus();
  QTest::keyPress(Box(kLetters, 1), Qt::Key_Return);
  ASSERT_EQ(QApplication::focusWidget(), Box(kLetters, 2));
  QTest::keyRelease(Box(kLetters, 2), Qt::Key_Return);
  EXPECT_EQ(Place(kLetters, 3), home);
  EXPECT_TRUE(window_->Editor(kLetters, 3)->locked());
  EXPECT_EQ(Status(), "Ctrl+Click: list the values");
  EXPECT_EQ(Message(kLetters), "[City (S10)       6]");  // Milano, the first row by Name
  // The focus given back after a command shows the field's help text again.
  Box(kLetters, 3)->setFocus();
  window_->findChild<QLabel*>("Label3")->clear();
  window_->RestoreFocus();
  EXPECT_TRUE(Status().starts_with("Click or F2: enlarge")) << Status();
}

TEST_F(FieldEditorTest, CtrlFFindsTheNextOccurrenceAndWraps) {
  ShowPage(kLetters);
  FieldEditor* body = window_->Editor(kLetters, 3);
  body->setText("cat and cat");
  body->select(0, 3);
  CtrlKey(kLetters, 3, Qt::Key_F);
  EXPECT_EQ(body->selectionStart(), 8);
  EXPECT_EQ(body->selectedText(), "cat");
  CtrlKey(kLetters, 3, Qt::Key_F);
  EXPECT_EQ(body->selectionStart(), 0);
  EXPECT_EQ(body->selectedText(), "cat");

  // A line break counts as one character: the second "Cat" (letter case ignored) is at
  // 6 in the editor, one less than its place 7 in the CR LF text.
  body->setText("ab cat\r\nCat");
  body->select(3, 3);
  CtrlKey(kLetters, 3, Qt::Key_F);
  EXPECT_EQ(body->selectionStart(), 7);
  EXPECT_EQ(body->selectedText(), "Cat");

  // Without a selection nothing moves; Ctrl+s selects everything.
  body->select(2, 0);
  CtrlKey(kLetters, 3, Qt::Key_F);
  EXPECT_EQ(body->selectionStart(), 2);
  CtrlKey(kLetters, 3, Qt::Key_S);
  EXPECT_EQ(body->selectedText(), "ab cat\r\nCat");
}

TEST(TextPosition, CountsLineBreaksAsOneAndStartsAtTheGivenPosition) {
  EXPECT_EQ(TextPosition("xx\r\nab", "ab", 1), 4);  // raw place 5
  EXPECT_EQ(TextPosition("ab ab", "AB", 2), 4);
  EXPECT_EQ(TextPosition("ab ab", "ab", 5), 0);
  EXPECT_EQ(TextPosition("", "ab", 1), 0);
  EXPECT_EQ(TextPosition("ab", "", 1), 0);
}

TEST_F(FieldEditorTest, CtrlQReplacesSymbolicVariablesWithThePageValues) {
  ShowPage(kLetters);
  FieldEditor* body = window_->Editor(kLetters, 3);
  struct Case {
    std::string city, text, result;
  } cases[] = {
      {"Roma  ", "Dear &&Name of &&City", "Dear Rossi of Roma"},
      {"Roma", "&&Colour and &&name", "??Colour and Rossi"},
      {"Roma", "&&&&Name", "??Rossi"},
      {"R&&ma", "From &&City", "From ??City"},  // a value holding && is not put in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    window_->Editor(kLetters, 1)->setText("Rossi   ");
    window_->Editor(kLetters, 2)->setText(c.city);
    body->setText(c.text);
    CtrlKey(kLetters, 3, Qt::Key_Q);
    EXPECT_EQ(body->text(), c.result);
  }
  EXPECT_EQ(window_->RowChanged(kLetters), 1);
  // Only with Ctrl alone.
  body->setText("&&Name");
  QTest::keyClick(Box(kLetters, 3), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(body->text(), "&&Name");
}

TEST_F(FieldEditorTest, CtrlEAndCtrlIOnATextFieldAskForTheWordExchange) {
  ShowPage(kLetters);
  QSignalSpy exports(window_->Editor(kLetters, 3), &FieldEditor::wordExportRequested);
  QSignalSpy imports(window_->Editor(kLetters, 3), &FieldEditor::wordImportRequested);
  CtrlKey(kLetters, 3, Qt::Key_E);
  CtrlKey(kLetters, 3, Qt::Key_I);
  CtrlKey(kLetters, 3, Qt::Key_I);
  CtrlKey(kLetters, 2, Qt::Key_E);  // not a Text field
  EXPECT_EQ(exports.count(), 1);
  EXPECT_EQ(imports.count(), 2);
}

TEST_F(FieldEditorTest, CtrlClickListsEachValueOnceInOrderAndCopiesTheChosenOne) {
  ShowPage(kLetters);
  Click(kLetters, 2, Qt::LeftButton, Qt::ControlModifier);
  ASSERT_TRUE(List()->isVisible());
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"<Exit>", "Milano", "Roma"}));
  EXPECT_EQ(Status(), "Click: select.");
  // The wait text was shown before the table was sorted.
  const auto& shown = dialogs_.statusHistory();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Wait ................"), shown.end());

  ClickListRow(2);
  EXPECT_EQ(window_->Editor(kLetters, 2)->text(), "Roma");
  EXPECT_EQ(window_->RowChanged(kLetters), 1);
  EXPECT_EQ(Message(kLetters), "[City (S10)       4]");
  EXPECT_TRUE(List()->isVisible());
  ClickListRow(0);  // <Exit>
  EXPECT_FALSE(List()->isVisible());
  EXPECT_EQ(window_->Editor(kLetters, 2)->text(), "Roma");
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(FieldEditorTest, ValueListOfAReadProtectedTableNeedsThePassword) {
  window_.reset();
  maker_.Create("Locked", "Code As String*4 UseAs Key Unique\r\nSkipLine", {{"a", "\r\n"}},
                {.readPassword = 123});
  window_ = std::make_unique<MainWindow>(session_, qt_);
  window_->show();
  ShowPage(1);  // Letters, then Locked
  ShowPage(2);
  ASSERT_EQ(window_->CurTable, "Locked");
  dialogs_.TakeCalls();
  dialogs_.Queue("999");
  Click(2, 1, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_FALSE(List()->isVisible());
  dialogs_.Queue("123");
  Click(2, 1, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(List()->isVisible());
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"<Exit>", "a"}));
}

TEST_F(FieldEditorTest, LongValueShowsWholeInItsTooltip) {
  ShowPage(kWide);
  auto hover = [&](int column) {
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3),
                     Box(kWide, column)->mapToGlobal(QPointF(3, 3)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Box(kWide, column), &move);
    return FromQString(Box(kWide, column)->toolTip());
  };
  window_->Editor(kWide, 4)->setText("eighteen letters!!");
  window_->Editor(kWide, 5)->setText("seventeen letters");
  EXPECT_EQ(hover(4), "eighteen letters!!");
  EXPECT_EQ(hover(5), "");
  // The mouse on the page, off the fields, takes the tooltip away.
  ASSERT_EQ(hover(4), "eighteen letters!!");
  QWidget* pageWidget = Box(kWide, 4)->parentWidget();
  QMouseEvent off(QEvent::MouseMove, QPointF(1, 1), pageWidget->mapToGlobal(QPointF(1, 1)),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(pageWidget, &off);
  EXPECT_EQ(FromQString(Box(kWide, 4)->toolTip()), "");
  window_->Editor(kWide, 4)->setText("short");
  EXPECT_EQ(hover(4), "");
}

TEST_F(FieldEditorTest, CatalogPageNeverEnlargesByTypingAndCtrlClickWidensTheDefinition) {
  ShowPage(kCatalog);
  FieldEditor* definition = window_->Editor(kCatalog, 2);
  const QRect home = Place(kCatalog, 2);
  ASSERT_EQ(home.width(), 400);
  Type(kCatalog, 2, QString(60, 'x'));
  EXPECT_EQ(Place(kCatalog, 2), home);
  EXPECT_EQ(FromQString(definition->widget()->toolTip()), "");

  Click(kCatalog, 2, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(Place(kCatalog, 2), QRect(5, home.top(), 583, home.height()));
  EXPECT_EQ(Status(), "Ctrl+Click: enlarge    -    RightClick: reduce");
  EXPECT_FALSE(List()->isVisible());
  Click(kCatalog, 2, Qt::RightButton);
  EXPECT_EQ(Place(kCatalog, 2), home);
}

TEST_F(FieldEditorTest, ItalianTextsFollowTheLanguageFlag) {
  session_.Language = "I";
  ShowPage(kWide);
  Type(kWide, 2, "z");
  EXPECT_EQ(Message(kWide), "Age (N3) - Numero errato!");
  Type(kWide, 1, "abcdefghijklmnopqr");
  EXPECT_EQ(Status(), "ClickDestro: riduce");
  // Another non-English flag keeps the default text for an enlarged field.
  session_.Language = "X";
  Type(kWide, 1, "s");
  EXPECT_EQ(Status(), "Ctrl+Click: lista i valori");
  ShowPage(kLetters);
  EXPECT_EQ(ToolTip(kLetters, 3),
            "Per scrivere basta digitare    -    F2: ingrandisce    -    "
            "Ctrl+F2: massimizza    -    Esc: riduce");
}

}  // namespace
}  // namespace kelmora::ui
