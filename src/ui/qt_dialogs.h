#pragma once
// Dialogs shown as real Qt dialogs: OK-only boxes without icon, questions with "No" as
// the default button (a preference: "Yes"), input and password boxes, a file chooser,
// the status label, and one progress dialog that never outlives the work it shows.
#include <QString>
#include <functional>

#include "common/dialogs.h"

class QProgressDialog;
class QWidget;

namespace kelmora::ui {

// Windows-1252 text to a QString, CR (and CR LF) shown as line breaks.
QString ToQString(const std::string& cp1252);
// A QString to Windows-1252; characters without a Windows-1252 form become "?".
std::string FromQString(const QString& text);

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(bool italianButtons = false) : italianButtons_(italianButtons) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void SetItalianButtons(bool on) { italianButtons_ = on; }
  // Where status-label texts go (the window's Label3).
  void SetStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }

  void Message(const std::string& text, const std::string& title) override;
  Answer Question(const std::string& text, const std::string& title, Buttons buttons,
                  QuestionKind kind) override;
  std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) override;
  std::optional<std::string> Password(const std::string& prompt, const std::string& title) override;
  // Both shown in the password dialog, PasswordDialog.
  std::optional<PasswordReply> AskPassword(const PasswordRequest& request) override;
  std::optional<PasswordTexts> ManagePasswords(const PasswordFormRequest& request) override;
  std::optional<std::string> ChooseFile(const std::string& title, const std::string& startFolder,
                                        const std::string& filter) override;
  void Status(const std::string& text) override;
  // A progress dialog with the status text and a Cancel button, shown once the work has
  // gone on for the delay (half a second); Cancel stops the work while stopping is
  // allowed. There is one at a time; it goes at once when the work ends (total 0) and
  // before any box or question is shown, so it never stands over the box that reports
  // the result.
  void Progress(long long done, long long total) override;
  // How long work runs before its progress dialog shows (tests set 0).
  void SetProgressDelay(int milliseconds) { progressDelay_ = milliseconds; }
  // The progress dialog of the work running now; null when none.
  QProgressDialog* progressDialog() const { return progress_; }
  void AllowCancel(bool allowed) override;
  void ProcessEvents(int milliseconds) override;

 private:
  QWidget* parent_ = nullptr;
  bool italianButtons_;
  std::function<void(const QString&)> statusSink_;
  QString lastStatus_;
  QProgressDialog* progress_ = nullptr;
  int progressDelay_ = 500;
  bool cancelAllowed_ = true;
  void CloseProgress();
};

}  // namespace kelmora::ui
