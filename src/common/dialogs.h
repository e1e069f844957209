#pragma once
// Every question the system asks the user goes through Dialogs: the window answers with
// real dialogs, the command line with scripted answers, tests with a recording double.
// All texts are Windows-1252; a CR inside a text is a line break.
#include <optional>
#include <string>

namespace kelmora {

enum class Buttons { YesNo, YesNoCancel };
enum class Answer { Yes, No, Cancel };

// What a question does: only confirm the command the user already chose, choose between
// different courses (encrypt or not, normalize or not, delete data or not), or ask a
// preference that neither changes nor loses anything (export every column or pick some),
// where Yes is the default answer.
enum class QuestionKind { Confirm, Choice, Preference };

// The password box of a table (the password form): two masked entries, reading and
// writing, of which a box shows one or both, a message line and, when offered, a
// "change the password afterwards" tick box.
enum class PasswordEntry { Reading, Writing };

// The form showing one entry: the check of a password, a new password, its re-entry.
struct PasswordRequest {
  std::string title;          // the box's caption
  std::string label;          // caption of the entry
  std::string message;        // the message line ("'Persons' is reading protected.")
  bool offerChange = false;   // the tick box is shown
  std::string changeCaption;  // its caption
  PasswordEntry entry = PasswordEntry::Reading;  // which of the two entries is shown
  std::string text;           // the entry's text when shown (masked like typing); its text
                              // is selected and it has the focus
};
struct PasswordReply {
  std::string text;     // as typed
  bool change = false;  // the tick box was ticked
};

// The form of the password management: both entries filled with the current passwords
// (or only the writing one, for the catalogue), no tick box.
struct PasswordFormRequest {
  std::string title;
  std::string message;
  std::string readingLabel, writingLabel;
  bool showReading = true;
  std::string reading, writing;  // the entries' texts when shown (masked)
  PasswordEntry focus = PasswordEntry::Reading;  // gets the focus, its text selected
};
struct PasswordTexts {
  std::string reading, writing;  // as typed ("" for a hidden entry)
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // OK-only box without icon.
  virtual void Message(const std::string& text, const std::string& title) = 0;
  // Yes/No or Yes/No/Cancel; the second button ("No") is the default.
  virtual Answer Question(const std::string& text, const std::string& title, Buttons buttons,
                          QuestionKind kind) = 0;
  // Input box; nullopt when cancelled.
  virtual std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                           const std::string& defaultText) = 0;
  // Masked password entry; nullopt when cancelled.
  virtual std::optional<std::string> Password(const std::string& prompt,
                                              const std::string& title) = 0;
  // The password box of a protected table; nullopt when cancelled.
  virtual std::optional<PasswordReply> AskPassword(const PasswordRequest& request) = 0;
  // The password management form; nullopt when cancelled.
  virtual std::optional<PasswordTexts> ManagePasswords(const PasswordFormRequest& request) = 0;
  // File chooser (a path in the file system's encoding); nullopt when cancelled.
  virtual std::optional<std::string> ChooseFile(const std::string& title,
                                                const std::string& startFolder,
                                                const std::string& filter) = 0;
  // The status label; "" clears it.
  virtual void Status(const std::string& text) = 0;
  // Progress of long work: done out of total (total 0 hides it). Throws WorkCancelled
  // when the user asked to stop the work (Cancel) while stopping is still allowed.
  virtual void Progress(long long done, long long total) = 0;
  // Whether the work of the current command may still stop at the user's request. Work
  // that has just made a change that later steps must complete (a table's data file
  // replaced before its key files are rebuilt) says false; the next command starts
  // allowed again.
  virtual void AllowCancel(bool /*allowed*/) {}
  // Lets the window paint pending changes for at least the given time.
  virtual void ProcessEvents(int milliseconds) = 0;
};

}  // namespace kelmora
