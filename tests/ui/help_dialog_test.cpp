// The help text and the help/tutorial dialog HelpDialog, driven on its real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/scripted_dialogs.h"
#include "common/text.h"
#include "ui/help_dialog.h"
#include "ui/help_text.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

const std::string kTitle = "Kelmora 2.0";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

struct Language {
  bool english;
  const char* firstLine;
  std::vector<const char*> headings;
};

const Language kLanguages[] = {
    {true,
     "(Right click for printing.) ",
     {"USE", "INIZIALIZATION", "TABLE DEFINITION", "TABLES CREATION AND REORGANIZATION",
      "UPDATE OF A TABLE DEFINITION", "KEYBOARD USE", "EXCEL AND WORD MACRO"}},
    {false,
     "(Per stampare cliccare con il tasto destro.) ",
     {"UTILIZZO", "INIZIALIZZAZIONE", "DEFINIZIONE DELLE TABELLE",
      "CREAZIONE/RIORGANIZZAZIONE DELLE TABELLE", "MODIFICA DELLA DEFINIZIONE DI UNA TABELLA",
      "UTILIZZO DEI TASTI", "MACRO EXCEL E WORD"}},
};

// The text of the section headed by headings[i]: from its heading line to the next one.
std::string Section(const std::string& text, const Language& lang, size_t i) {
  std::vector<std::string> lines = Lines(text);
  std::string out;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line == lang.headings[i]) inside = true;
    else if (i + 1 < lang.headings.size() && line == lang.headings[i + 1]) break;
    else if (inside) out += line + "\n";
  }
  return out;
}

TEST(HelpText, FirstLineHeadingsInOrderAndCrLfLines) {
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.english ? "English" : "Italian");
    const std::string text = HelpText(lang.english);
    std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0], lang.firstLine);
    size_t at = 0;
    for (const char* heading : lang.headings) {
      size_t found = at;
      while (found < lines.size() && lines[found] != heading) ++found;
      ASSERT_LT(found, lines.size()) << "heading missing or out of order: " << heading;
      EXPECT_EQ(lines[found - 1], "") << heading;  // each section stands apart
      at = found + 1;
    }
    // Every line break is CR LF: no lone CR or LF is left.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        EXPECT_EQ(text[i + 1], '\n') << i;
      }
      if (text[i] == '\n') {
        EXPECT_EQ(text[i - 1], '\r') << i;
      }
    }
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  }
}

TEST(HelpText, EachSectionStatesItsContents) {
  struct Case {
    bool english;
    size_t section;
    const char* needle;  // UTF-8
  };
  const Case cases[] = {
      // USE
      {true, 0, "xxxx_Data.txt"}, {true, 0, "Excel and Word"}, {true, 0, "external files"},
      {true, 0, "known record"}, {true, 0, "network share"}, {true, 0, "password"},
      {true, 0, "encryption"},
      {false, 0, "xxxx_Data.txt"}, {false, 0, "Excel e Word"}, {false, 0, "file esterni"},
      {false, 0, "tracciato record noto"}, {false, 0, "condivisione"},
      {false, 0, "password numerica"}, {false, 0, "crittografia"},
      // INIZIALIZATION
      {true, 1, "full path of the data folder"}, {true, 1, "must be\nempty"},
      {true, 1, "\"|E\""}, {true, 1, "kelmora '/home/anna/MyTables|E'"},
      {false, 1, "percorso completo"}, {false, 1, "deve\nessere vuota"}, {false, 1, "\"|E\""},
      // TABLE DEFINITION
      {true, 2, "FirstName    As String*20    UseAs Key Unique"}, {true, 2, "NotUnique"},
      {true, 2, "in blue"}, {true, 2, "in yellow"}, {true, 2, "At most 10 columns"},
      {true, 2, "double"}, {true, 2, "comma or a point"}, {true, 2, "yyyymmdd (8 characters)"},
      {true, 2, "SkipLine, only as the last column, ends every row with 2 characters"},
      {true, 2, "apostrophe"}, {true, 2, "at most 20 characters"},
      {true, 2, "no limit on the number of columns"}, {true, 2, "Total=(c-d)/e*0.1"},
      {true, 2, "after the Excel export"},
      {false, 2, "FirstName    As String*20    UseAs Key Unique"}, {false, 2, "in blu"},
      {false, 2, "in giallo"}, {false, 2, "Al massimo 10 colonne"},
      {false, 2, "la virgola o il punto"}, {false, 2, "aaaammgg (8 caratteri)"},
      {false, 2, "SkipLine, solo come ultima colonna"}, {false, 2, "apice"},
      {false, 2, "al massimo 20 caratteri"}, {false, 2, "non ha limiti"},
      {false, 2, "dopo l'esportazione in Excel"},
      // TABLES CREATION AND REORGANIZATION
      {true, 3, "'Table creation/reorganization'"}, {true, 3, "creates a new table"},
      {true, 3, "indexes an external table"}, {true, 3, "deleted rows are removed for good"},
      {false, 3, "'Creazione/Riorganizzazione tabella'"}, {false, 3, "tabella esterna"},
      {false, 3, "rimosse definitivamente"},
      // UPDATE OF A TABLE DEFINITION
      {true, 4, "physical reorganization"}, {true, 4, "whose name was changed\ncounts as a new column"},
      {false, 4, "riorganizzazione fisica"}, {false, 4, "il cui nome è stato\ncambiato conta come una colonna nuova"},
      // KEYBOARD USE
      {true, 5, "(on the pages)\n"}, {true, 5, "(on 'Delete' button)\n Ctrl+Click"},
      {true, 5, "(on 'Text' field)\n"}, {true, 5, "(on not 'Text' field)\n"},
      {true, 5, "Shift+Click"}, {true, 5, "Ctrl+Alt+Click"}, {true, 5, "Ctrl+f"},
      {true, 5, " Click or F2 ...."}, {true, 5, " Ctrl+Click or Ctrl+F2 ...."},
      {true, 5, " RightClick or Esc ...."}, {true, 5, " Typing ...."},
      {false, 5, " Click o F2 ...."}, {false, 5, " Ctrl+Click o Ctrl+F2 ...."},
      {false, 5, " ClickDestro o Esc ...."}, {false, 5, " Digitare ...."},
      {false, 5, "(sulle pagine)\n"}, {false, 5, "(sul pulsante 'Elimina')\n Ctrl+Click"},
      {false, 5, "(sui campi 'Text')\n"}, {false, 5, "(sui campi non 'Text')\n"},
      // EXCEL AND WORD MACRO
      {true, 6, "TableName!MXxxx"}, {true, 6, "TableName!MWxxx"}, {true, 6, "any number of\nmacros"},
      {true, 6, "LibreOffice Basic"}, {true, 6, "after an export"},
      {false, 6, "NomeTabella!MXxxx"}, {false, 6, "NomeTabella!MWxxx"},
      {false, 6, "numero qualunque di macro"},
  };
  for (const Case& c : cases) {
    const Language& lang = kLanguages[c.english ? 0 : 1];
    std::string section = Section(HelpText(c.english), lang, c.section);
    EXPECT_NE(section.find(Utf8ToCp1252(c.needle)), std::string::npos)
        << lang.headings[c.section] << ": " << c.needle;
  }
  // The four keyboard groups come in this order.
  std::string keys = Section(HelpText(true), kLanguages[0], 5);
  size_t pages = keys.find("(on the pages)"), del = keys.find("(on 'Delete' button)"),
         text = keys.find("(on 'Text' field)"), other = keys.find("(on not 'Text' field)");
  EXPECT_LT(pages, del);
  EXPECT_LT(del, text);
  EXPECT_LT(text, other);
  EXPECT_NE(other, std::string::npos);
}

TEST(HelpText, ItalianForEveryFlagButEAndInWindows1252) {
  EXPECT_EQ(HelpText(IsEnglish("E")), HelpText(true));
  for (const char* flag : {"I", "", "X", "EN"}) EXPECT_EQ(HelpText(IsEnglish(flag)), HelpText(false)) << flag;
  const std::string italian = HelpText(false);
  EXPECT_NE(italian.find("pi\xF9 utenti"), std::string::npos);       // più
  EXPECT_NE(italian.find("la chiave \xE8 in"), std::string::npos);   // è
  EXPECT_EQ(italian.find('\xC3'), std::string::npos);                // no UTF-8 left
  for (bool english : {true, false}) {
    // The help describes this system as it runs here: no drive letters, no other products.
    std::string upper = UpperCase(HelpText(english));
    for (const char* banned : {":\\", "WINDOWS", "MICROSOFT", ".XLS\r", ".DOC\r", ".XLS ", ".DOC "})
      EXPECT_EQ(upper.find(banned), std::string::npos) << banned;
    EXPECT_NE(upper.find("LIBREOFFICE"), std::string::npos);
  }
}

TEST(UserForm2Rows, RowNumberAfterTheLastBar) {
  struct Case {
    const char* line;
    long long row;
  };
  const Case cases[] = {{"Rossi     Mario     |12", 12}, {"a|b|c     |3", 3}, {"x     | 7 ", 7},
                        {"no bar", 0},  {"empty|", 0}, {"text|12a", 0}, {"|-4", 0}};
  for (const Case& c : cases) EXPECT_EQ(HelpDialog::RowNumberOf(c.line), c.row) << c.line;
}

class UserForm2Test : public ::testing::Test {
 protected:
  void Make(bool english) {
    form = std::make_unique<HelpDialog>(dialogs, english, kTitle);
    form->SetPrinter([this](const QPixmap& image) { printed.push_back(image); });
  }
  template <class W>
  W* Child(const char* name) {
    W* w = form->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void OpenHelp(bool english) {
    Make(english);
    form->ShowHelp(HelpText(english));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  QWidget* TextArea() { return Child<QPlainTextEdit>("TextBox1")->viewport(); }

  ScriptedDialogs dialogs{ScriptedDialogs::WhenEmpty::Default};
  std::vector<QPixmap> printed;
  std::unique_ptr<HelpDialog> form;
};

TEST_F(UserForm2Test, HelpShowsTheTextFromItsStart) {
  for (bool english : {true, false}) {
    OpenHelp(english);
    auto* box = Child<QPlainTextEdit>("TextBox1");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(form->isModal());
    EXPECT_EQ(form->helpMode(), 1);
    EXPECT_EQ(box->toPlainText(), ToQString(HelpText(english)));
    EXPECT_TRUE(box->toPlainText().startsWith(english ? "(Right click for printing.) \n\nUSE\n"
                                                      : "(Per stampare cliccare con il tasto destro.) \n\nUTILIZZO\n"));
    EXPECT_EQ(box->textCursor().position(), 0);
    EXPECT_EQ(box->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_TRUE(QFontInfo(box->font()).fixedPitch());
    EXPECT_FALSE(Child<QListWidget>("ListBox1")->isVisible());
    EXPECT_EQ(form->windowTitle(), "Kelmora 2.0  Help");
  }
}

TEST_F(UserForm2Test, RightClickYesPrintsTheDialogImage) {
  struct Case {
    bool english;
    const char* question;
  };
  for (const Case c : {Case{true, "Do you confirm to print?"}, Case{false, "Confermi la stampa?"}}) {
    printed.clear();
    OpenHelp(c.english);
    dialogs.TakeCalls();
    dialogs.Queue("yes");
    QTest::mouseClick(TextArea(), Qt::RightButton, {}, QPoint(40, 40));
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, ScriptedDialogs::Kind::Question);
    EXPECT_EQ(dialogs.calls()[0].text, c.question);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_FALSE(printed[0].isNull());
    EXPECT_EQ(printed[0].deviceIndependentSize().toSize(), form->size());
  }
}

TEST_F(UserForm2Test, RightClickNoAndLeftClickPrintNothing) {
  OpenHelp(true);
  dialogs.Queue("no");
  QTest::mouseClick(TextArea(), Qt::RightButton, {}, QPoint(40, 40));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.calls()[0].answer, "no");
  EXPECT_TRUE(printed.empty());

  dialogs.TakeCalls();
  QTest::mouseClick(TextArea(), Qt::LeftButton, {}, QPoint(40, 40));
  QTest::mouseClick(TextArea(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 40));
  EXPECT_TRUE(dialogs.calls().empty());
  EXPECT_TRUE(printed.empty());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(UserForm2Test, TutorialShowsHeadingInstructionAndRows) {
  struct Case {
    bool english;
    const char* heading;
    const char* instruction;
  };
  const std::vector<std::string> rows = {"Rossi     Mario     |4",
                                         "Verd\xEC     Anna\r\n     |7"};  // ì and a SkipLine end
  for (const Case c : {Case{true, "RESTORE DELETED ROWS", "Double click the restoring row + 'Insert' on table page."},
                       Case{false, "RECUPERO RIGHE CANCELLATE",
                            "Doppio click sulla riga da recuperare + 'Inserisci' sulla pagina della tabella."}}) {
    Make(c.english);
    form->ShowTutorial(rows, 2);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->helpMode(), 2);
    EXPECT_EQ(form->windowTitle(), "Kelmora 2.0  Tutorial (N.: 2)");
    auto* heading = Child<QLabel>("Label2");
    EXPECT_TRUE(heading->isVisible());
    EXPECT_EQ(heading->text(), c.heading);
    EXPECT_TRUE(heading->font().bold());
    EXPECT_EQ(heading->font().pointSize(), 14);
    EXPECT_EQ(Child<QPlainTextEdit>("TextBox1")->toPlainText(), QString::fromUtf8(c.instruction));
    auto* list = Child<QListWidget>("ListBox1");
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Rossi     Mario     |4");
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("Verdì     Anna       |7"));
    // Printing belongs to the help: a right click here asks nothing.
    QTest::mouseClick(TextArea(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(dialogs.calls().empty());
  }
  Make(true);
  form->ShowTutorial(rows);
  EXPECT_EQ(form->windowTitle(), "Kelmora 2.0  Tutorial");
}

// Finds the open tutorial window among the top-level widgets.
HelpDialog* OpenForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<HelpDialog*>(w); f && f->isVisible()) return f;
  return nullptr;
}

TEST_F(UserForm2Test, DoubleClickOnARowChoosesItAndCloses) {
  const std::vector<std::string> rows = {"Bianchi   Luca      |9", "Verd\xEC     Anna       |27",
                                         "Neri      Ugo       |3"};
  // Should the window not close, the guard closes it so that the test fails instead of hanging.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (HelpDialog* f = OpenForm()) f->reject();
  });
  guard.start(5000);
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    HelpDialog* f = OpenForm();
    if (!f) return;
    auto* list = f->findChild<QListWidget*>("ListBox1");
    if (!QTest::qWaitForWindowExposed(f)) return;
    list->doItemsLayout();
    QPoint at = list->visualItemRect(list->item(1)).center();
    // A real double click: press and release, then the double-click press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    clicked = true;
  });
  HelpDialog::Choice choice = HelpDialog::RunTutorial(dialogs, true, kTitle, rows, 3);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(choice.row, 27);
  EXPECT_EQ(choice.line, rows[1]);  // the line's own bytes, for its first two characters

  // Closed without a choice: no row.
  QTimer::singleShot(0, [] {
    if (HelpDialog* f = OpenForm()) f->reject();
  });
  choice = HelpDialog::RunTutorial(dialogs, false, kTitle, rows, 3);
  EXPECT_EQ(choice.row, 0);
  EXPECT_EQ(choice.line, "");
}

}  // namespace
}  // namespace kelmora::ui
