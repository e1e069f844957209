// The data folder chosen from the desktop's menu: the folder dialog opens on the folder
// chosen last time, and its choice is remembered.
#include "ui/folder_choice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

#include "platform/temp_folder.h"

namespace kelmora::ui {
namespace {

TEST(FolderChoiceTest, OpensOnTheLastFolderAndRemembersTheChoice) {
  QStandardPaths::setTestModeEnabled(true);  // settings in a test location
  platform::testing::TempFolder folder;
  const QString first = QString::fromStdString(folder.path()) + "first";
  const QString second = QString::fromStdString(folder.path()) + "second";
  ASSERT_TRUE(QDir().mkpath(first));
  ASSERT_TRUE(QDir().mkpath(second));
  RememberDataFolder(first.toStdString());

  QString openedOn;
  auto answer = [&](bool accept) {
    QTimer::singleShot(0, [&, accept] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      openedOn = dialog->directory().absolutePath();
      if (accept) {
        dialog->selectFile(second);
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        dialog->reject();
      }
    });
  };
  answer(true);
  EXPECT_EQ(ChooseDataFolder(), second.toStdString());
  EXPECT_EQ(openedOn, first);
  EXPECT_EQ(LastDataFolder(), second.toStdString());

  answer(false);
  EXPECT_EQ(ChooseDataFolder(), std::nullopt);
  EXPECT_EQ(openedOn, second);
  EXPECT_EQ(LastDataFolder(), second.toStdString());  // a cancel changes nothing
  QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace kelmora::ui
