#include "ui/folder_choice.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>

namespace kelmora::ui {
namespace {

QSettings Settings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kelmora", "Kelmora"); }

}  // namespace

std::string LastDataFolder() {
  return Settings().value("lastDataFolder").toString().toStdString();
}

void RememberDataFolder(const std::string& folder) {
  QSettings settings = Settings();
  settings.setValue("lastDataFolder", QString::fromStdString(folder));
}

std::optional<std::string> ChooseDataFolder(QWidget* parent) {
  QString start = QString::fromStdString(LastDataFolder());
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  const QString chosen = QFileDialog::getExistingDirectory(
      parent, QStringLiteral("Kelmora - choose the data folder"), start, QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  const std::string folder = QDir::toNativeSeparators(chosen).toStdString();
  RememberDataFolder(folder);
  return folder;
}

}  // namespace kelmora::ui
