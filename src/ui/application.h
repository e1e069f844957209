#pragma once
// The window program's application object. It is the top of the program's one error
// path: an error that escapes a command of the window (the handler of any event) or the
// start-up is reported once, in a message box, instead of ending the program.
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

  // The one report of error: a message box titled with the program's name, and the
  // error's detail on standard error.
  void ReportEscaped(std::exception_ptr error);

 private:
  Session* session_ = nullptr;
};

// The text of that box: "Error!!!!" CR "57    Device I/O error" for a run-time error,
// "Error!!!!" CR the description of an unknown error CR the error's own text for any other.
std::string EscapedErrorText(std::exception_ptr error, bool english);

}  // namespace kelmora::ui
