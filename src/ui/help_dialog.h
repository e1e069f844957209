#pragma once
// HelpDialog (UserForm2), the second window: the long help text (help mode) or the list of the deleted
// rows of a table to restore (tutorial mode). Both modes are modal.
//
// Help mode: TextBox1 shows the text from its first character; a right click on it asks
// "Do you confirm to print?" and on Yes prints the image of the dialog.
// Tutorial mode: ListBox1 lists one line per deleted row ("row text     |N"); a double
// click on a line closes the dialog and chosenRow() gives N.
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;

namespace kelmora {
class Dialogs;
}

namespace kelmora::ui {

class HelpDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Help, Tutorial };
  // Receives the image of the dialog to print.
  using Printer = std::function<void(const QPixmap&)>;

  // dialogs asks the print question; english picks the language of the dialog's texts;
  // versionTitle starts the caption. The dialog starts in help mode with no text.
  HelpDialog(Dialogs& dialogs, bool english, std::string versionTitle, QWidget* parent = nullptr);

  // Help mode: caption versionTitle + "  Help", text (Windows-1252, CR or CR LF line
  // breaks) in TextBox1 with the cursor at 0; the list is hidden.
  void ShowHelp(const std::string& text);
  // Tutorial mode: caption versionTitle + "  Tutorial", followed by " (N.: " deletedRows
  // ")" when deletedRows is 0 or more; the lines (Windows-1252) fill ListBox1; TextBox1
  // shows the instruction and Label2 the heading. Clears an earlier choice.
  void ShowTutorial(const std::vector<std::string>& lines, long long deletedRows = -1);

  // The printer used on a confirmed right click; the default opens the system's print
  // dialog and prints the image scaled to the page.
  void SetPrinter(Printer printer) { printer_ = std::move(printer); }

  // Shows the help text modally (the "Help" button).
  static void RunHelp(Dialogs& dialogs, bool english, const std::string& versionTitle,
                      QWidget* parent = nullptr);
  struct Choice {
    long long row = 0;  // 0 when no line was chosen
    std::string line;   // the chosen line as given (Windows-1252)
  };
  // Shows the list of deleted rows modally and returns the line the user chose.
  static Choice RunTutorial(Dialogs& dialogs, bool english, const std::string& versionTitle,
                            const std::vector<std::string>& lines, long long deletedRows,
                            QWidget* parent = nullptr);

  // The row number after the last "|" of a list line; 0 when there is none.
  static long long RowNumberOf(const std::string& line);

  Mode mode() const { return mode_; }
  // The HelpMode of the form: 1 in help mode, 2 in tutorial mode.
  int helpMode() const { return mode_ == Mode::Help ? 1 : 2; }
  QPlainTextEdit* textBox1() const { return textBox1_; }
  QListWidget* listBox1() const { return listBox1_; }
  QLabel* label1() const { return label1_; }
  QLabel* label2() const { return label2_; }
  // Text of TextBox1 (with "\n" line breaks).
  QString text() const;
  // Tutorial mode: the row chosen by a double click (0 when none), and its line.
  long long chosenRow() const { return chosenRow_; }
  const std::string& chosenLine() const { return chosenLine_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnTextRightClick();
  void OnItemDoubleClicked(QListWidgetItem* item);
  void PrintWithSystemDialog(const QPixmap& image);

  Dialogs& dialogs_;
  bool english_;
  std::string versionTitle_;
  Mode mode_ = Mode::Help;
  Printer printer_;
  QLabel* label1_;
  QLabel* label2_;
  QListWidget* listBox1_;
  QPlainTextEdit* textBox1_;
  long long chosenRow_ = 0;
  std::string chosenLine_;
};

}  // namespace kelmora::ui
