#include <QApplication>

#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "common/text.h"
#include "ui/help_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<std::string> args;
  for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());

  kelmora::ui::QtDialogs dialogs;
  auto fs = kelmora::platform::NewPosixFileSystem();
  kelmora::Session session(*fs, dialogs);
  if (kelmora::Main(session, args) == kelmora::StartResult::kEnd) {
    // An empty command line: the usage message is followed by the help.
    std::string line;
    for (const auto& a : args) line += a;
    if (kelmora::Trim(line).empty()) kelmora::ui::UserForm2::RunHelp(dialogs, true, session.VersionTitle);
    return 1;
  }

  kelmora::ui::UserForm1 window(session, dialogs);
  if (!window.ok()) return 1;
  window.show();
  return app.exec();
}
