#pragma once
// The password dialog (UserForm3): a reading and a writing entry, both masked, a "change
// password?" tick box, a message line, OK and Cancel. Which entries show and what they
// say is set by the caller; the dialog only collects what was typed. It ends only
// through OK or Cancel: its close box and Escape do nothing.
#include <QDialog>

#include "common/dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelmora::ui {

class PasswordDialog : public QDialog {
  Q_OBJECT
 public:
  // italian: the design captions in Italian.
  explicit PasswordDialog(bool italian = false, QWidget* parent = nullptr);

  void setReadingVisible(bool on);  // Label1 and TextBox1
  void setWritingVisible(bool on);  // Label2 and TextBox2
  void setChangeVisible(bool on);   // CheckBox1
  void setReadingCaption(const QString& text);
  void setWritingCaption(const QString& text);
  void setChangeCaption(const QString& text);
  void setMessage(const QString& text);  // Label3
  void setReadingText(const QString& text);
  void setWritingText(const QString& text);
  // The entry that gets the focus, with its text selected, when the dialog shows.
  void setFocusEntry(PasswordEntry entry);

  QString readingText() const;
  QString writingText() const;
  bool changeTicked() const;
  QString message() const;
  // Cancel was pressed (reset each time the dialog is shown).
  bool cancelled() const { return cancelled_; }

 public slots:
  // Only the Cancel button rejects the dialog; Escape and the close box do nothing.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void onOk();
  void onCancel();

  QLineEdit* textBox1_;
  QLineEdit* textBox2_;
  QCheckBox* checkBox1_;
  QLabel* label1_;
  QLabel* label2_;
  QLabel* label3_;
  QPushButton* ok_;
  QPushButton* cancel_;
  PasswordEntry focus_ = PasswordEntry::Reading;
  bool cancelled_ = false;
  bool ending_ = false;  // OK or Cancel is ending the dialog
};

}  // namespace kelmora::ui
