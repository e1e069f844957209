#include "ui/application.h"

#include <cstdio>

#include "common/errors.h"
#include "common/messages.h"
#include "storage/session.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

std::vector<std::string> Application::Arguments() const {
  std::vector<std::string> args;
  for (const QString& a : arguments().mid(1)) args.push_back(a.toStdString());
  return args;
}

int Application::Guarded(const std::function<int()>& work) {
  try {
    return work();
  } catch (...) {
    ReportEscapedError(session_, std::current_exception());
    return 1;
  }
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportEscapedError(session_, std::current_exception());
    return false;
  }
}

std::string EscapedErrorText(std::exception_ptr error, bool english) {
  const EscapedError e = DescribeEscapedError(error);
  std::string text = Text(Msg::StartErrorBang, english) + "\r";
  if (e.number != 0) return text + std::to_string(e.number) + "    " + ErrorDescription(e.number, english);
  return text + Text(Msg::ErrUnknown, english) + "\r" + e.detail;
}

void ReportEscapedError(Session* session, std::exception_ptr error) {
  // Work the user cancelled is no error: there is nothing to report.
  try {
    std::rethrow_exception(error);
  } catch (const WorkCancelled&) {
    return;
  } catch (...) {
  }
  try {
    std::fprintf(stderr, "kelmora: %s\n", DescribeEscapedError(error).detail.c_str());
    if (session) {
      session->dialogs().Message(EscapedErrorText(error, session->English()),
                                 session->ProgramTitle());
    } else {
      QtDialogs().Message(EscapedErrorText(error, true), "Kelmora");
    }
  } catch (...) {
    // Showing the box failed as well (no memory left, say): the line above is all.
  }
}

}  // namespace kelmora::ui
