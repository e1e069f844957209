#include <cstdio>

#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "ui/application.h"
#include "ui/browse_view.h"
#include "ui/folder_choice.h"
#include "ui/help_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace {

// Start-up, the window and its event loop. Every error that escapes a command is
// reported by the application (a message box); one that escapes the start-up ends the
// program after its report.
int RunWindowProgram(kelmora::ui::Application& app) {
  std::vector<std::string> args = app.Arguments();
  // "--browse TABLE" opens the window on that table's grid.
  const kelmora::ui::BrowseArgument browse = kelmora::ui::TakeBrowseSwitch(args);
  // Started from the desktop's menu: the folder is chosen in a dialog.
  if (args.size() == 1 && args[0] == kelmora::ui::kChooseFolderSwitch) {
    const std::optional<std::string> folder = kelmora::ui::ChooseDataFolder();
    if (!folder) return 0;
    args = {*folder};
  }
  kelmora::ui::QtDialogs dialogs;
  auto fs = kelmora::platform::NewPosixFileSystem();
  kelmora::Session session(*fs, dialogs);
  app.ReportThrough(&session);
  const int status = app.Guarded([&] {
    if (kelmora::RunStartUp(session, args) == kelmora::StartResult::kEnd) {
      // An empty command line: the usage message is followed by the help.
      std::string line;
      for (const auto& a : args) line += a;
      if (kelmora::Trim(line).empty())
        kelmora::ui::HelpDialog::RunHelp(dialogs, true, session.VersionTitle);
      return 1;
    }
    kelmora::ui::MainWindow window(session, dialogs);
    if (!window.ok()) return 1;
    window.show();
    if (browse.given) window.ShowBrowse(browse.table);
    return app.exec();
  });
  app.ReportThrough(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    kelmora::ui::Application app(argc, argv);
    return RunWindowProgram(app);
  } catch (...) {
    // Without the application no box can be shown.
    std::fprintf(stderr, "kelmora: %s\n",
                 kelmora::DescribeEscapedError(std::current_exception()).detail.c_str());
    return 1;
  }
}
