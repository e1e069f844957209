#include "ui/main_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "storage/session.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

MainWindow::MainWindow(Session& session, QtDialogs& dialogs) : session_(session) {
  setWindowTitle(ToQString(session.VersionTitle));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  label1_ = new QLabel(QString::fromStdString(session.DataFolder), central);
  label1_->setObjectName("Label1");
  label3_ = new QLabel(central);
  label3_->setObjectName("Label3");
  layout->addWidget(label1_);
  layout->addStretch();
  layout->addWidget(label3_);
  setCentralWidget(central);
  resize(800, 400);
  dialogs.SetParent(this);
  dialogs.SetStatusSink([this](const QString& text) { label3_->setText(text); });
}

}  // namespace kelmora::ui
