#include <QApplication>

#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<std::string> args;
  for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());

  kelmora::ui::QtDialogs dialogs;
  auto fs = kelmora::platform::NewPosixFileSystem();
  kelmora::Session session(*fs, dialogs);
  if (kelmora::Main(session, args) == kelmora::StartResult::kEnd) return 1;
  dialogs.SetItalianButtons(session.Language == "I");

  kelmora::ui::MainWindow window(session, dialogs);
  window.show();
  return app.exec();
}
