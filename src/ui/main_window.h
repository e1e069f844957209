#pragma once
// The main window. For now it shows the data folder and the status label; the table
// pages come with the page layout.
#include <QMainWindow>

class QLabel;

namespace kelmora {
class Session;
}

namespace kelmora::ui {

class QtDialogs;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(Session& session, QtDialogs& dialogs);

 private:
  Session& session_;
  QLabel* label1_;  // the data folder
  QLabel* label3_;  // the status label
};

}  // namespace kelmora::ui
