#pragma once
// Dialogs answered from a queue of scripted answers, recording every call. The command
// line uses it with its --answer queue; tests use it to check every text and title.
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "common/dialogs.h"

namespace kelmora {

class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind { Message, Question, Input, Password, ChooseFile };
  struct Call {
    Kind kind;
    std::string text;   // text or prompt
    std::string title;
    std::string answer;  // "yes", "no", "cancel" or the text given; "" for messages
    // A question that only confirms the command, left to its default No for want of an
    // answer.
    bool unansweredConfirm = false;
  };
  // What happens when a question or box finds the queue empty.
  enum class WhenEmpty {
    Default,  // questions take "No" (or Yes when yesToConfirm and the question only confirms),
              // boxes are cancelled
    Fail,     // the call throws UnexpectedDialog: a test did not expect it
  };
  struct UnexpectedDialog : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // A question was answered with something other than yes, no or cancel.
  struct BadAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  explicit ScriptedDialogs(WhenEmpty whenEmpty = WhenEmpty::Fail) : whenEmpty_(whenEmpty) {}

  void Queue(std::string answer) { answers_.push_back(std::move(answer)); }
  // The next queued answer taken as a secret a command needs (a new password given
  // through --answers-file rather than on the command line): neither recorded nor shown.
  std::optional<std::string> TakeSecret() {
    if (answers_.empty()) return std::nullopt;
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  void SetYesToConfirm(bool on) { yesToConfirm_ = on; }
  // The next password box that offers the change tick box comes back with it ticked.
  void TickChange() { tickChange_ = true; }
  // Password answers settled by a command's own arguments, not taken from the queue nor
  // recorded: the next password management form is answered with reading and writing,
  // and after it the next box of each entry (its re-entry) with the same text, once each.
  void SettlePasswords(std::string reading, std::string writing);
  // Called with every call as it is recorded (the command line prints them).
  void SetSink(std::function<void(const Call&)> sink) { sink_ = std::move(sink); }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> TakeCalls() { return std::exchange(calls_, {}); }
  size_t pendingAnswers() const { return answers_.size(); }
  const std::string& status() const { return status_; }
  const std::vector<std::string>& statusHistory() const { return statusHistory_; }

  void Message(const std::string& text, const std::string& title) override;
  Answer Question(const std::string& text, const std::string& title, Buttons buttons,
                  QuestionKind kind) override;
  std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) override;
  std::optional<std::string> Password(const std::string& prompt, const std::string& title) override;
  // One answer from the queue; recorded with the message line as its text.
  std::optional<PasswordReply> AskPassword(const PasswordRequest& request) override;
  // One answer per entry shown, reading first; each recorded with the message line, CR
  // and the entry's caption as its text. Passwords are recorded masked, "*" a character.
  std::optional<PasswordTexts> ManagePasswords(const PasswordFormRequest& request) override;
  std::optional<std::string> ChooseFile(const std::string& title, const std::string& startFolder,
                                        const std::string& filter) override;
  void Status(const std::string& text) override;
  // Progress reports (total above 0) are counted; the n-th report after CancelAtProgress(n)
  // acts as a click on Cancel, and the sink (the command line's progress line) sees them.
  void Progress(long long done, long long total) override;
  void AllowCancel(bool allowed) override { cancelAllowed_ = allowed; }
  void CancelAtProgress(int n) { cancelAt_ = progressReports_ + n; }
  void SetProgressSink(std::function<void(long long, long long)> sink) { progressSink_ = std::move(sink); }
  int progressReports() const { return progressReports_; }
  void ProcessEvents(int /*milliseconds*/) override {}

 private:
  std::optional<std::string> Next(Kind kind, const std::string& text, const std::string& title);
  void Record(Call call);

  WhenEmpty whenEmpty_;
  bool cancelAllowed_ = true;
  int cancelAt_ = 0;
  int progressReports_ = 0;
  std::function<void(long long, long long)> progressSink_;
  bool yesToConfirm_ = false;
  bool tickChange_ = false;
  std::optional<PasswordTexts> settledForm_;
  std::optional<std::string> settledReading_, settledWriting_;
  std::deque<std::string> answers_;
  std::vector<Call> calls_;
  std::function<void(const Call&)> sink_;
  std::string status_;
  std::vector<std::string> statusHistory_;
};

}  // namespace kelmora
