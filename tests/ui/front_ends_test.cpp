// The window and kelmora-cli are two front ends over one command layer: the same record
// command, given the same input in each, leaves the same files byte for byte, shows the
// same boxes and the same page message, and leaves every table sound.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/scripted_dialogs.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "support/cli_runner.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

namespace fs = std::filesystem;

const char kPersons[] =
    "Name As String*10 UseAs Key Unique\n"
    "Age As Num*3 UseAs Index\n"
    "Born As Date\n";

// Every file of a folder (temp/ and PersData/ included), by its path inside it.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[fs::relative(e.path(), folder).string()] = testing::SlurpFile(e.path().string());
  return files;
}

// One command as the window's user does it: on a page, read a row by its key (or clear
// the page), type into fields, press a button; and as the command line's words.
struct Case {
  const char* name;
  std::vector<std::string> cli;      // the words after FOLDER
  std::string table;                 // the page
  std::string readKey;               // "" clears the page first
  std::map<int, std::string> typed;  // column (1-based) -> text
  int button;                        // 6 Insert, 7 Update, 8 Delete
  std::vector<std::string> answers;  // to the questions asked, in order
  bool done;                         // the command went through
};

class FrontEndsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    for (const std::string& folder : {window_.path(), cli_.path()}) {
      ASSERT_EQ(Cli(folder, {"init"}).status, 0);
      ASSERT_EQ(Cli(folder, {"define", "Persons"}, kPersons).status, 0);
      ASSERT_EQ(Cli(folder, {"--yes", "create", "Persons"}).status, 0);
      ASSERT_EQ(
          Cli(folder, {"insert", "Persons", "Name=Carla", "Age=30", "Born=1990-01-02"}).status, 0);
      ASSERT_EQ(Cli(folder, {"insert", "Persons", "Name=Anna", "Age=25", "Born=1998-03-04"}).status,
                0);
      ASSERT_EQ(Cli(folder, {"insert", "Persons", "Name=Bruno", "Age=40"}).status, 0);
    }
  }

  testing::CliOutcome Cli(const std::string& folder, std::vector<std::string> words,
                          const std::string& input = "") {
    words.insert(words.begin(), folder);
    testing::CliOutcome r = testing::RunCli(words, work_.path(), input);
    EXPECT_NE(r.status, 2) << r.err;
    return r;
  }

  // Runs the case in the window on its folder: the boxes shown ("title: text") and the
  // page's message.
  std::pair<std::vector<std::string>, std::string> InWindow(const Case& c) {
    ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
    for (const auto& a : c.answers) dialogs.Queue(a);
    auto files = platform::NewPosixFileSystem();
    Session session(*files, dialogs);
    EXPECT_NE(RunStartUp(session, {window_.path()}), StartResult::kEnd);
    QtDialogs qt;
    MainWindow w(session, qt);
    EXPECT_TRUE(w.ok());
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int p = session.PageOf(Utf8ToCp1252(c.table));
    EXPECT_NE(p, 0);
    w.multiPage()->setCurrentIndex(p - 1);
    dialogs.TakeCalls();
    Click(w, 16);  // Clear
    if (!c.readKey.empty()) {
      Type(w, p, 1, c.readKey);
      Click(w, 1);  // Read by the key typed
    }
    for (const auto& [column, text] : c.typed) Type(w, p, column, text);
    Click(w, c.button);
    std::vector<std::string> shown;
    for (const auto& call : dialogs.TakeCalls()) shown.push_back(call.title + ": " + call.text);
    return {shown, FromQString(w.PageMessageLabel(p)->text())};
  }

  static void Click(MainWindow& w, int n) {
    auto* b = w.findChild<QPushButton*>(QString("CommandButton%1").arg(n));
    ASSERT_NE(b, nullptr) << n;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static void Type(MainWindow& w, int p, int k, const std::string& text) {
    FieldEditor* e = w.Editor(p, k);
    ASSERT_NE(e, nullptr) << k;
    if (qobject_cast<QPlainTextEdit*>(e->widget())) {
      // A long field takes its text (line breaks and all) as its enlarged editor hands it
      // over.
      e->setTextAsTyped(Utf8ToCp1252(text));
      return;
    }
    e->widget()->setFocus();
    QTest::keyClick(e->widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e->widget(), Qt::Key_Backspace);
    QTest::keyClicks(e->widget(), ToQString(text));
  }

  platform::testing::TempFolder window_, cli_, work_;
};

TEST_F(FrontEndsTest, RecordCommandsLeaveTheSameFilesAndSayTheSame) {
  const Case cases[] = {
      {"insert",
       {"insert", "Persons", "Name=Dora", "Age=22", "Born=2001-02-03"},
       "Persons",
       "",
       {{1, "Dora"}, {2, "22"}, {3, "2001-02-03"}},
       6,
       {},
       true},
      {"insert of a key that exists",
       {"insert", "Persons", "Name=anna", "Age=1"},
       "Persons",
       "",
       {{1, "anna"}, {2, "1"}},
       6,
       {},
       false},
      {"insert of a wrong number",
       {"insert", "Persons", "Name=Elio", "Age=x1"},
       "Persons",
       "",
       {{1, "Elio"}, {2, "x1"}},
       6,
       {},
       false},
      {"update",
       {"update", "Persons", "Anna", "Age=26"},
       "Persons",
       "Anna",
       {{2, "26"}},
       7,
       {},
       true},
      {"update of the key",
       {"update", "Persons", "Bruno", "Name=Bruna"},
       "Persons",
       "Bruno",
       {{1, "Bruna"}},
       7,
       {},
       true},
      {"delete",
       {"--answer", "yes", "delete", "Persons", "Carla"},
       "Persons",
       "Carla",
       {},
       8,
       {"yes"},
       true},
      {"delete refused",
       {"--answer", "no", "delete", "Persons", "Anna"},
       "Persons",
       "Anna",
       {},
       8,
       {"no"},
       false},
      {"a definition that does not parse",
       {"define", "Bad", "-"},
       "TableDefinition",
       "",
       {{1, "Bad"}, {2, "garbage here"}},
       6,
       {},
       false},
      {"a definition row",
       {"define", "Notes", "-"},
       "TableDefinition",
       "",
       {{1, "Notes"}, {2, "Id As Num*4 UseAs Key Unique"}},
       6,
       {},
       true},
      {"a widened column restructures its table",
       {"--yes", "redefine", "Persons", "-"},
       "TableDefinition",
       "Persons",
       {{2, "Name As String*12 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nBorn As Date"}},
       7,
       {"yes", "yes", "yes"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The definition commands read their text from standard input.
    std::string input;
    if (c.cli.back() == "-") {
      input = c.typed.at(2);
    }
    std::vector<std::string> words = c.cli;
    if (words.back() == "-") words.pop_back();
    const auto before = Files(cli_.path());
    const testing::CliOutcome cli = Cli(cli_.path(), words, input);
    // A command that stops changes nothing.
    if (!c.done) {
      EXPECT_EQ(Files(cli_.path()), before);
    }
    const auto [shown, message] = InWindow(c);

    EXPECT_EQ(cli.status, c.done ? 0 : 1) << cli.err;
    EXPECT_EQ(Files(window_.path()), Files(cli_.path()));
    // The command line writes each box as a line, then the page's message after the
    // table's name; questions carry the answer taken.
    std::string expected;
    for (const std::string& line : shown) expected += line;
    std::string boxes;
    std::string lastStatus;
    for (size_t at = 0; at < cli.err.size();) {
      const size_t end = cli.err.find('\n', at);
      const std::string line = cli.err.substr(at, end - at);
      at = end == std::string::npos ? cli.err.size() : end + 1;
      if (line.rfind("kelmora-cli:", 0) == 0) continue;
      if (line.rfind(c.table + ": ", 0) == 0 && line.find(" -> ") == std::string::npos) {
        lastStatus = line.substr(c.table.size() + 2);
        continue;
      }
      const size_t arrow = line.find(" -> ");
      boxes += arrow == std::string::npos ? line : line.substr(0, arrow);
    }
    // The two folders' paths differ; the rest of every text is the same.
    const auto unfolded = [](std::string text, const std::string& folder) {
      for (size_t at; (at = text.find(folder)) != std::string::npos;)
        text.replace(at, folder.size(), "FOLDER/");
      return text;
    };
    expected = unfolded(expected, window_.path());
    boxes = unfolded(boxes, cli_.path());
    std::string flat;
    for (char ch : expected) flat += ch == '\r' || ch == '\n' ? '|' : ch;
    std::string cliFlat;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes.compare(i, 3, " | ") == 0) {
        cliFlat += '|';
        i += 2;
      } else {
        cliFlat += boxes[i];
      }
    }
    EXPECT_EQ(cliFlat, flat);
    // A command refused before its row operation leaves the page's message as the read
    // before it set it, and the command line writes none.
    if (!lastStatus.empty()) {
      EXPECT_EQ(lastStatus, message);
    }
    for (const std::string& folder : {window_.path(), cli_.path()})
      EXPECT_EQ(Cli(folder, {"check"}).out, "ok\n") << folder;
  }
  // The restructured table opens without a warning, its rows in the new layout.
  const std::string tables = Cli(cli_.path(), {"tables"}).out;
  EXPECT_EQ(tables, Cli(window_.path(), {"tables"}).out);
  EXPECT_NE(tables.find("Persons\t3\t1\t0\t\n"), std::string::npos) << tables;
  EXPECT_EQ(Cli(cli_.path(), {"read", "Persons", "--key", "Dora"}).out,
            "Name,Age,Born\nDora,22,2001-02-03\n");
  EXPECT_EQ(testing::SlurpFile(cli_.path() + "Persons_Data.txt").size(),
            4u * (12 + 3 + 8));  // four rows, one deleted
}

}  // namespace
}  // namespace kelmora::ui
