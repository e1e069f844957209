#pragma once
// The window program's application object and the top of its one error path: an error
// that escapes a command of the window or the start-up is reported once, in a message
// box, instead of ending the program. The window runs its commands guarded
// (ReportEscapedError); the application catches what escapes any other event handler.
#include <QApplication>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kelmora {
class Session;
}

namespace kelmora::ui {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  // The program's arguments without its name, in the file system's encoding.
  std::vector<std::string> Arguments() const;

  // The session whose dialogs show the report, in its language; without one (nullptr),
  // a box of its own in English.
  void ReportThrough(Session* session) { session_ = session; }

  // Runs work; an error that escapes it is reported and makes the result 1.
  int Guarded(const std::function<int()>& work);

  // Delivers an event; an error that escapes its handler is reported and the event
  // counts as not handled. The program goes on.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  Session* session_ = nullptr;
};

// The one report of an error that escaped a command: a message box of the session's
// dialogs, titled with the program's name, in its language (a box of its own, in
// English, without a session), and the error's detail on standard error.
void ReportEscapedError(Session* session, std::exception_ptr error);

// The text of that box: "Error!!!!" CR "57    Device I/O error" for a run-time error,
// "Error!!!!" CR the description of an unknown error CR the error's own text for any other.
std::string EscapedErrorText(std::exception_ptr error, bool english);

}  // namespace kelmora::ui
