/*
 * Builds the masked two-entry password dialog and lets it end only through its own buttons. The
 * constructor lays the widgets out in a grid and wires OK and Cancel to onOk and onCancel. These
 * set ending_ around accept or the base reject, and the overridden reject and closeEvent pass only
 * while ending_ is set. showEvent clears cancelled_ and moves the focus to the chosen entry, or to
 * the other one when the chosen one is hidden.
 */
#include "ui/password_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/messages.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

PasswordDialog::PasswordDialog(bool italian, QWidget* parent) : QDialog(parent) {
  setObjectName("UserForm3");
  setModal(true);
  setWindowTitle("Password");
  // Message texts follow the opposite flag, while the OK/Cancel captions follow italian directly.
  const bool english = !italian;

  textBox1_ = new QLineEdit(this);
  textBox1_->setObjectName("TextBox1");
  textBox1_->setEchoMode(QLineEdit::Password);
  textBox2_ = new QLineEdit(this);
  textBox2_->setObjectName("TextBox2");
  textBox2_->setEchoMode(QLineEdit::Password);
  checkBox1_ = new QCheckBox(ToQString(Text(Msg::ChangePasswordQuestion, english)), this);
  checkBox1_->setObjectName("CheckBox1");
  label1_ = new QLabel(ToQString(Text(Msg::ReadingPasswordLabel, english)), this);
  label1_->setObjectName("Label1");
  label1_->setBuddy(textBox1_);
  label2_ = new QLabel(ToQString(Text(Msg::WritingPasswordLabel, english)), this);
  label2_->setObjectName("Label2");
  label2_->setBuddy(textBox2_);
  label3_ = new QLabel(this);
  label3_->setObjectName("Label3");
  label3_->setWordWrap(true);
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("CommandButton1");
  ok_->setDefault(true);
  cancel_ = new QPushButton(italian ? "Annulla" : "Cancel", this);
  cancel_->setObjectName("CommandButton2");
  // With auto-default off, Enter pressed while Cancel has the focus is ignored by the button and
  // reaches the dialog, which presses OK, the default.
  cancel_->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label1_, 0, 0);
  grid->addWidget(textBox1_, 0, 1);
  grid->addWidget(label2_, 1, 0);
  grid->addWidget(textBox2_, 1, 1);
  grid->addWidget(checkBox1_, 2, 0, 1, 2);
  grid->addWidget(label3_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  // The button row spans both grid columns, and the stretch pushes OK and Cancel to the right.
  grid->addLayout(buttons, 4, 0, 1, 2);
  setMinimumWidth(320);

  connect(ok_, &QPushButton::clicked, this, &PasswordDialog::onOk);
  connect(cancel_, &QPushButton::clicked, this, &PasswordDialog::onCancel);
}

void PasswordDialog::setReadingVisible(bool on) {
  label1_->setVisible(on);
  textBox1_->setVisible(on);
}
void PasswordDialog::setWritingVisible(bool on) {
  label2_->setVisible(on);
  textBox2_->setVisible(on);
}
void PasswordDialog::setChangeVisible(bool on) { checkBox1_->setVisible(on); }
void PasswordDialog::setReadingCaption(const QString& text) { label1_->setText(text); }
void PasswordDialog::setWritingCaption(const QString& text) { label2_->setText(text); }
void PasswordDialog::setChangeCaption(const QString& text) { checkBox1_->setText(text); }
void PasswordDialog::setMessage(const QString& text) { label3_->setText(text); }
void PasswordDialog::setReadingText(const QString& text) { textBox1_->setText(text); }
void PasswordDialog::setWritingText(const QString& text) { textBox2_->setText(text); }
void PasswordDialog::setFocusEntry(PasswordEntry entry) { focus_ = entry; }

QString PasswordDialog::readingText() const { return textBox1_->text(); }
QString PasswordDialog::writingText() const { return textBox2_->text(); }
bool PasswordDialog::changeTicked() const { return checkBox1_->isChecked(); }
QString PasswordDialog::message() const { return label3_->text(); }

void PasswordDialog::onOk() {
  // ending_ is set only while accept runs, so a close raised meanwhile gets past closeEvent.
  ending_ = true;
  accept();
  ending_ = false;
}

void PasswordDialog::onCancel() {
  // cancelled_ is set before rejecting so the caller can tell Cancel from any other ending.
  cancelled_ = true;
  ending_ = true;
  QDialog::reject();
  ending_ = false;
}

void PasswordDialog::reject() {
  // Escape and any other reject call arrive here; outside OK and Cancel they are dropped and the
  // dialog stays open.
  if (ending_) QDialog::reject();
}

void PasswordDialog::closeEvent(QCloseEvent* event) {
  // The close box sends this event, which is ignored unless OK or Cancel is ending the dialog.
  if (ending_) QDialog::closeEvent(event);
  else event->ignore();
}

void PasswordDialog::showEvent(QShowEvent* event) {
  // Cleared on every show, so a reused dialog reports only the latest Cancel.
  cancelled_ = false;
  QDialog::showEvent(event);
  QLineEdit* box = focus_ == PasswordEntry::Writing ? textBox2_ : textBox1_;
  // isVisibleTo checks the entry's own visibility flag rather than the screen. Example: focus
  // Writing while TextBox2 is hidden for a reading request, so TextBox1 gets the focus.
  if (!box->isVisibleTo(this)) box = box == textBox1_ ? textBox2_ : textBox1_;
  box->setFocus();
  // Selecting the preset text lets typing replace it.
  box->selectAll();
}

}  // namespace kelmora::ui
