// The password dialog driven through its real widgets, alone and as the window's
// password boxes.
#include "ui/password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

template <typename W>
W* Child(QWidget& form, const char* name) {
  W* w = form.findChild<W*>(name);
  // A missing child is recorded as a non-fatal failure that names it, and the null is still
  // returned so the caller can stop on it, as the first test does with its two entries.
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Clicks a tick box on its indicator (its centre may lie past the caption).
void Tick(QCheckBox* box) {
  // The x of 6 pixels and half the height put the click on the indicator; the empty modifier set
  // makes it a plain click.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The password dialog now shown, if any.
PasswordDialog* ShownForm() {
  // Hidden dialogs, such as forms still alive from a finished test, are skipped, so only one that
  // is up now counts.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<PasswordDialog*>(w); f && f->isVisible()) return f;
  return nullptr;
}

// Runs act on the dialog once a modal call has shown it. Should act leave it open, it is
// cancelled after a while so that a failing test cannot hang.
class Driver {
 public:
  explicit Driver(std::function<void(PasswordDialog&)> act) {
    // The zero-delay shot fires only once an event loop runs, which is the modal call's own loop,
    // so the Driver must be built before that call; by then the form is shown and can be found.
    QTimer::singleShot(0, &guard_, [this, act] {
      PasswordDialog* form = ShownForm();
      // This assertion leaves only the lambda, so the modal call keeps waiting until the guard
      // below cancels the dialog.
      ASSERT_NE(form, nullptr) << "no password dialog shown";
      act(*form);
    });
    // After five seconds, a dialog still up is recorded as a failure and closed with
    // CommandButton2, so the modal call returns.
    QTimer::singleShot(5000, &guard_, [] {
      if (PasswordDialog* form = ShownForm()) {
        ADD_FAILURE() << "the dialog was left open";
        QTest::mouseClick(form->findChild<QPushButton*>("CommandButton2"), Qt::LeftButton);
      }
    });
  }

 private:
  // Both timers use guard_ as their context, so destroying the Driver with guard_ drops any shot
  // that has not fired yet.
  QObject guard_;
};

TEST(PasswordDialog, TypingIntoTheMaskedEntriesAndOk) {
  PasswordDialog form;
  form.setReadingText("99");
  // open() shows the form without blocking, so the test can drive its widgets directly. The preset
  // "99" is what the selection covers.
  form.open();
  ASSERT_TRUE(form.isVisible());
  auto* box1 = Child<QLineEdit>(form, "TextBox1");
  auto* box2 = Child<QLineEdit>(form, "TextBox2");
  ASSERT_TRUE(box1 && box2);
  EXPECT_EQ(box1->echoMode(), QLineEdit::Password);
  EXPECT_EQ(box2->echoMode(), QLineEdit::Password);
  // The reading entry has the focus with its text selected: typing replaces it.
  EXPECT_TRUE(box1->hasSelectedText());
  QTest::keyClicks(box1, "123");
  QTest::keyClicks(box2, "4567");
  EXPECT_EQ(form.readingText(), "123");
  EXPECT_EQ(form.writingText(), "4567");
  EXPECT_NE(box1->displayText(), "123");  // masked on screen
  EXPECT_FALSE(form.changeTicked());
  Tick(Child<QCheckBox>(form, "CheckBox1"));
  EXPECT_TRUE(form.changeTicked());
  QTest::mouseClick(Child<QPushButton>(form, "CommandButton1"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  // OK hides the form with the accepted result and leaves the cancelled flag unset.
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.cancelled());
}

TEST(PasswordDialog, CancelAndShownAgain) {
  PasswordDialog form;
  form.open();
  QTest::keyClicks(Child<QLineEdit>(form, "TextBox1"), "1");
  QTest::mouseClick(Child<QPushButton>(form, "CommandButton2"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.cancelled());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  // Showing it again forgets the cancel; Enter in an entry is OK.
  form.open();
  EXPECT_FALSE(form.cancelled());
  // Return in an entry accepts, just as OK does.
  QTest::keyClick(Child<QLineEdit>(form, "TextBox1"), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.cancelled());
}

TEST(PasswordDialog, CloseBoxAndEscapeDoNotCloseIt) {
  PasswordDialog form;
  form.open();
  // close() returns false because the close event is ignored, and the direct send below shows the
  // same. Neither Escape press nor reject() hides the form; only CommandButton2 does.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  QCloseEvent event;
  QApplication::sendEvent(&form, &event);
  EXPECT_FALSE(event.isAccepted());
  EXPECT_TRUE(form.isVisible());
  QTest::keyClick(Child<QLineEdit>(form, "TextBox1"), Qt::Key_Escape);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  form.reject();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.cancelled());
  QTest::mouseClick(Child<QPushButton>(form, "CommandButton2"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
}

TEST(PasswordDialog, Captions) {
  struct Case {
    bool italian;
    const char *change, *reading, *writing, *cancel;
  };
  // Each case builds a form in one language with the constructor's flag and checks every caption;
  // the title, OK and the empty Label3 are the same in both languages.
  for (const Case& c : {Case{false, "Change password?", "Reading Password:", "Writing Password:", "Cancel"},
                        Case{true, "Cambiare password?", "Password lettura:", "Password scrittura::", "Annulla"}}) {
    PasswordDialog form(c.italian);
    EXPECT_EQ(form.windowTitle(), "Password");
    EXPECT_EQ(Child<QCheckBox>(form, "CheckBox1")->text(), c.change);
    EXPECT_EQ(Child<QLabel>(form, "Label1")->text(), c.reading);
    EXPECT_EQ(Child<QLabel>(form, "Label2")->text(), c.writing);
    EXPECT_EQ(Child<QPushButton>(form, "CommandButton1")->text(), "OK");
    EXPECT_EQ(Child<QPushButton>(form, "CommandButton2")->text(), c.cancel);
    EXPECT_EQ(Child<QLabel>(form, "Label3")->text(), "");
  }
}

TEST(PasswordDialog, CheckBoxOfTheWindow) {
  QtDialogs dialogs;
  PasswordRequest request;
  request.title = "Password";
  request.label = "Password:";
  request.message = "'TableDefinition' is protected.";
  request.offerChange = true;
  request.changeCaption = "Change password?";
  request.entry = PasswordEntry::Writing;
  // With the Writing entry, the reading entry and its label are hidden, the request's label goes
  // on Label2 and its message on Label3.
  Driver driver([](PasswordDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Password");
    EXPECT_FALSE(Child<QLineEdit>(form, "TextBox1")->isVisible());
    EXPECT_FALSE(Child<QLabel>(form, "Label1")->isVisible());
    EXPECT_TRUE(Child<QLineEdit>(form, "TextBox2")->isVisible());
    EXPECT_EQ(Child<QLabel>(form, "Label2")->text(), "Password:");
    EXPECT_EQ(Child<QLabel>(form, "Label3")->text(), "'TableDefinition' is protected.");
    EXPECT_TRUE(Child<QCheckBox>(form, "CheckBox1")->isVisible());
    // The close box does nothing while the window waits for the answer.
    EXPECT_FALSE(form.close());
    QTest::keyClicks(Child<QLineEdit>(form, "TextBox2"), "555");
    Tick(Child<QCheckBox>(form, "CheckBox1"));
    QTest::mouseClick(Child<QPushButton>(form, "CommandButton1"), Qt::LeftButton);
  });
  // AskPassword runs the form modally, so the Driver's lambda runs inside this call. The reply
  // carries the typed text and the tick.
  auto reply = dialogs.AskPassword(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "555");
  EXPECT_TRUE(reply->change);

  // A change: the current password shown, no tick box; Cancel gives no answer.
  request.offerChange = false;
  request.entry = PasswordEntry::Reading;
  request.label = "Reading Password:";
  request.message = "Update  (max 6 numeric characters).";
  request.text = "123";
  // With the Reading entry, request.text is preset in the reading entry, and offerChange false
  // hides the tick box.
  Driver cancel([](PasswordDialog& form) {
    EXPECT_FALSE(Child<QCheckBox>(form, "CheckBox1")->isVisible());
    EXPECT_FALSE(Child<QLineEdit>(form, "TextBox2")->isVisible());
    EXPECT_EQ(form.readingText(), "123");
    QTest::mouseClick(Child<QPushButton>(form, "CommandButton2"), Qt::LeftButton);
  });
  // With Cancel, AskPassword gives no reply, which tests false.
  EXPECT_FALSE(dialogs.AskPassword(request));
}

TEST(PasswordDialog, ManagementFormOfTheWindow) {
  // The true flag gives the Italian captions that this form checks, for example Annulla on
  // CommandButton2.
  QtDialogs dialogs(true);
  PasswordFormRequest request;
  request.title = "Password Tabella: Persone";
  request.message = "Modifica  (max 6 caratteri numerici).";
  request.readingLabel = "Password lettura:";
  request.writingLabel = "Password scrittura::";
  request.reading = "123";
  request.writing = "4567";
  // With the focus on the Writing entry, TextBox2 takes the focus with "4567" selected, so typing
  // "89" replaces it and the writing result is "89".
  request.focus = PasswordEntry::Writing;
  Driver driver([](PasswordDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Password Tabella: Persone");
    EXPECT_EQ(form.message(), "Modifica  (max 6 caratteri numerici).");
    EXPECT_FALSE(Child<QCheckBox>(form, "CheckBox1")->isVisible());
    EXPECT_EQ(Child<QPushButton>(form, "CommandButton2")->text(), "Annulla");
    EXPECT_EQ(form.readingText(), "123");
    auto* box2 = Child<QLineEdit>(form, "TextBox2");
    EXPECT_EQ(box2->text(), "4567");
    EXPECT_TRUE(box2->hasSelectedText());
    QTest::keyClicks(box2, "89");  // replaces the selected text
    QTest::mouseClick(Child<QPushButton>(form, "CommandButton1"), Qt::LeftButton);
  });
  auto typed = dialogs.ManagePasswords(request);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->reading, "123");
  EXPECT_EQ(typed->writing, "89");

  // The catalogue's form shows only the writing entry.
  request.showReading = false;
  request.writingLabel = "Password:";
  Driver catalogue([](PasswordDialog& form) {
    EXPECT_FALSE(Child<QLineEdit>(form, "TextBox1")->isVisible());
    EXPECT_EQ(Child<QLabel>(form, "Label2")->text(), "Password:");
    // Once the writing entry is cleared and the reading entry is hidden, the form returns an empty
    // string for both.
    Child<QLineEdit>(form, "TextBox2")->clear();
    QTest::mouseClick(Child<QPushButton>(form, "CommandButton1"), Qt::LeftButton);
  });
  typed = dialogs.ManagePasswords(request);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->reading, "");
  EXPECT_EQ(typed->writing, "");
}

}  // namespace
}  // namespace kelmora::ui
