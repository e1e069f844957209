/*
 * Implements the Dialogs interface with Qt boxes, turning every text from Windows-1252 into a
 * QString on the way in and back on the way out. Each box calls CloseProgress first, so the single
 * progress dialog is gone before the box shows. Progress creates that dialog lazily, reuses it,
 * scales done/total to 0..1000 and pumps events. It throws WorkCancelled when the user has
 * cancelled and AllowCancel permits it. Status keeps the last text for the progress label and also
 * forwards it to the sink.
 */
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>

#include "common/errors.h"
#include "common/text.h"
#include "ui/password_dialog.h"

namespace kelmora::ui {

QString ToQString(const std::string& cp1252) {
  QString s = QString::fromStdString(Cp1252ToUtf8(cp1252));
  // CR LF is replaced before lone CR; otherwise "\r\n" would become two breaks. Example: "a\r\nb"
  // and "a\rb" both give "a\nb".
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

std::string FromQString(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

void QtDialogs::Message(const std::string& text, const std::string& title) {
  CloseProgress();
  QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::Ok, parent_);
  box.exec();
}

Answer QtDialogs::Question(const std::string& text, const std::string& title, Buttons buttons,
                           QuestionKind kind) {
  CloseProgress();
  QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::NoButton,
                  parent_);
  // The buttons are added by hand so their captions can be Italian; NoButton above leaves the box
  // with none of its own.
  QPushButton* yes = box.addButton(italianButtons_ ? "Sì" : "Yes", QMessageBox::YesRole);
  QPushButton* no = box.addButton("No", QMessageBox::NoRole);
  QPushButton* cancel = nullptr;
  if (buttons == Buttons::YesNoCancel)
    cancel = box.addButton(italianButtons_ ? "Annulla" : "Cancel", QMessageBox::RejectRole);
  // Enter means No where saying yes changes or loses something; a preference defaults to
  // Yes, the answer a user pressing Enter means there.
  box.setDefaultButton(kind == QuestionKind::Preference ? yes : no);
  // Escape means Cancel when there is one, otherwise No.
  box.setEscapeButton(cancel ? cancel : no);
  box.exec();
  if (box.clickedButton() == yes) return Answer::Yes;
  if (cancel && box.clickedButton() == cancel) return Answer::Cancel;
  // Any ending other than Yes or Cancel counts as No.
  return Answer::No;
}

std::optional<std::string> QtDialogs::Input(const std::string& prompt, const std::string& title,
                                            const std::string& defaultText) {
  CloseProgress();
  bool ok = false;
  QString s = QInputDialog::getText(parent_, ToQString(title), ToQString(prompt), QLineEdit::Normal,
                                    ToQString(defaultText), &ok);
  // ok is false when the user cancels; an accepted empty text comes back as "".
  if (!ok) return std::nullopt;
  return FromQString(s);
}

std::optional<std::string> QtDialogs::Password(const std::string& prompt,
                                               const std::string& title) {
  CloseProgress();
  bool ok = false;
  QString s = QInputDialog::getText(parent_, ToQString(title), ToQString(prompt),
                                    QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return FromQString(s);
}

std::optional<PasswordReply> QtDialogs::AskPassword(const PasswordRequest& request) {
  CloseProgress();
  PasswordDialog form(italianButtons_, parent_);
  // The request names one entry; only that one is shown, captioned and read back.
  const bool reading = request.entry == PasswordEntry::Reading;
  form.setWindowTitle(ToQString(request.title));
  form.setReadingVisible(reading);
  form.setWritingVisible(!reading);
  if (reading) {
    form.setReadingCaption(ToQString(request.label));
    form.setReadingText(ToQString(request.text));
  } else {
    form.setWritingCaption(ToQString(request.label));
    form.setWritingText(ToQString(request.text));
  }
  form.setChangeVisible(request.offerChange);
  if (request.offerChange) form.setChangeCaption(ToQString(request.changeCaption));
  form.setMessage(ToQString(request.message));
  form.setFocusEntry(request.entry);
  // The reply is dropped unless OK ended the dialog.
  if (form.exec() != QDialog::Accepted || form.cancelled()) return std::nullopt;
  return PasswordReply{FromQString(reading ? form.readingText() : form.writingText()),
                       request.offerChange && form.changeTicked()};
}

std::optional<PasswordTexts> QtDialogs::ManagePasswords(const PasswordFormRequest& request) {
  CloseProgress();
  PasswordDialog form(italianButtons_, parent_);
  form.setWindowTitle(ToQString(request.title));
  form.setReadingVisible(request.showReading);
  form.setReadingCaption(ToQString(request.readingLabel));
  form.setWritingCaption(ToQString(request.writingLabel));
  // A hidden reading entry starts empty, and the reply's reading text is then "".
  form.setReadingText(request.showReading ? ToQString(request.reading) : QString());
  form.setWritingText(ToQString(request.writing));
  form.setChangeVisible(false);
  form.setMessage(ToQString(request.message));
  form.setFocusEntry(request.focus);
  if (form.exec() != QDialog::Accepted || form.cancelled()) return std::nullopt;
  return PasswordTexts{request.showReading ? FromQString(form.readingText()) : std::string(),
                       FromQString(form.writingText())};
}

std::optional<std::string> QtDialogs::ChooseFile(const std::string& title,
                                                 const std::string& startFolder,
                                                 const std::string& filter) {
  CloseProgress();
  QString path = QFileDialog::getOpenFileName(
      parent_, ToQString(title), QString::fromStdString(startFolder), ToQString(filter));
  // An empty path means the chooser was cancelled.
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

void QtDialogs::Status(const std::string& text) {
  lastStatus_ = ToQString(text);
  // An empty status leaves the progress label's previous text in place; the sink still receives
  // it.
  if (progress_ && !lastStatus_.isEmpty()) progress_->setLabelText(lastStatus_);
  if (statusSink_) statusSink_(lastStatus_);
}

void QtDialogs::CloseProgress() {
  if (!progress_) return;
  // Deleted at once, with its show timer: a dialog only hidden and deleted later would
  // still show itself when that timer fires inside the next box's event loop.
  QProgressDialog* ended = progress_;
  // progress_ is cleared first, so the member never points at a deleted dialog.
  progress_ = nullptr;
  delete ended;
}

void QtDialogs::Progress(long long done, long long total) {
  // A total of zero or less marks the end of the work.
  if (total <= 0) {
    CloseProgress();
    return;
  }
  if (!progress_) {
    progress_ = new QProgressDialog(parent_);
    progress_->setObjectName("ProgressDialog");
    progress_->setWindowTitle(QStringLiteral("Kelmora"));
    progress_->setLabelText(lastStatus_.isEmpty() ? QStringLiteral("...") : lastStatus_);
    progress_->setCancelButtonText(italianButtons_ ? QStringLiteral("Annulla")
                                                   : QStringLiteral("Cancel"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setAutoReset(false);
    progress_->setAutoClose(false);
    // The dialog waits progressDelay_ milliseconds (500 unless set) before showing.
    progress_->setMinimumDuration(progressDelay_);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    // Without permission to cancel, the Cancel button is removed.
    if (!cancelAllowed_) progress_->setCancelButton(nullptr);
  }
  // done is clamped to total and scaled to 0..1000. Example: done 3, total 8 gives 3*1000/8 = 375;
  // done 9, total 8 gives 1000.
  progress_->setValue(static_cast<int>(std::min<long long>(done, total) * 1000 / total));
  QApplication::processEvents();
  // progress_ is checked again because the events just handled can have closed the dialog.
  if (progress_ && progress_->wasCanceled() && cancelAllowed_) {
    CloseProgress();
    // The exception unwinds out of the work that called Progress, after the dialog is gone.
    throw WorkCancelled();
  }
}

void QtDialogs::AllowCancel(bool allowed) {
  cancelAllowed_ = allowed;
  // Past the point of no return the button goes; a new command starts a new dialog.
  if (progress_ && !allowed) progress_->setCancelButton(nullptr);
  // When cancelling is allowed again, the current dialog is closed, so the next Progress call
  // builds one with a Cancel button.
  if (allowed) CloseProgress();
}

void QtDialogs::ProcessEvents(int milliseconds) {
  QElapsedTimer t;
  t.start();
  // The loop runs at least once, so 0 ms still handles pending events once; otherwise it repeats
  // until the time has passed.
  do {
    QApplication::processEvents(QEventLoop::AllEvents, milliseconds);
  } while (t.elapsed() < milliseconds);
}

}  // namespace kelmora::ui
