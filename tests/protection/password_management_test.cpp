/*
 * Drives the password form, the stored password bytes and the change offered after a check through
 * scripted dialog answers. SetUp builds a Secret table with reading 123 and writing 4567 and an
 * Open table without passwords, then discovers both into session_. Each case queues answers in the
 * order the boxes consume them, calls ProtectTable, StorePassword or CheckPassword, and reads the
 * recorded boxes back through Trace. Stored passwords are checked as six bytes at offset 31 of
 * every key and index file, compared with Code, while all other bytes must match a Snapshot taken
 * before.
 */
#include "protection/password_management.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "protection/passwords.h"
#include "startup/discovery.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

// One key field and two index fields, so each table has the three files Files lists, and SetUp can
// assert an IndexCount of 2.
const char kDefinition[] =
    "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nCity As String*8 UseAs Index";
// The English texts of the entry box and the confirmation box, compared inside whole trace lines.
const char kUpdate[] = "Update  (max 6 numeric characters).";
const char kRefill[] = "Refill for control.";
using Kind = ScriptedDialogs::Kind;

// The stored three-byte code, worked out by hand: base-100 digits, each XOR 205.
std::string Code(int v) {
  // Example: Code(12) takes the digits 0, 0 and 12 and gives bytes 205, 205 and 193; Code(555)
  // takes 0, 5 and 55 and gives 205, 200 and 250.
  return {static_cast<char>((v / 10000) ^ 205), static_cast<char>((v / 100 % 100) ^ 205),
          static_cast<char>((v % 100) ^ 205)};
}
// Differs from Code(0), the three bytes 205 that a removed password leaves, so the comparison
// tells a password never stored from one removed.
const std::string kNone(3, '\0');  // a new table's bytes

class PasswordManagementTest : public testing::SessionTest {
 protected:
  // TakeCalls at the end drops the boxes recorded during setup, so each case's first Trace starts
  // empty.
  void SetUp() override {
    maker_.Start();
    testing::TableMaker::Options o;
    o.readPassword = 123;
    o.writePassword = 4567;
    maker_.Create("Secret", kDefinition, {{"Anna", "30", "Rome"}}, o);
    maker_.Create("Open", kDefinition, {{"Bob", "40", "Milan"}});
    ASSERT_TRUE(DiscoverTables(session_, folder()));
    ASSERT_EQ(session_.Table(kSecret).Layout.IndexCount, 2);
    dialogs_.TakeCalls();
  }
  // Pages: Open 1, Secret 2, TableDefinition 3.
  static constexpr int kOpen = 1, kSecret = 2, kCatalog = 3;

  // The order key, index 1, index 2 is the order Snapshot stores and ExpectStored compares by
  // position, so both must use this list.
  std::vector<std::string> Files(const std::string& table) {
    return {table + "_Key.txt", table + "_Index01.txt", table + "_Index02.txt"};
  }
  // The six password bytes of a key or index file: reading, then writing.
  std::string PasswordBytes(const std::string& file) { return Read(file).substr(31, 6); }
  // Every file of table holds reading and writing as coded, and nothing else changed.
  void ExpectStored(const std::string& table, const std::string& reading, const std::string& writing,
                    const std::vector<std::string>& before) {
    // before must come from Snapshot of the same table, because files and snapshots are matched by
    // index.
    const auto files = Files(table);
    for (size_t i = 0; i < files.size(); ++i) {
      std::string now = Read(files[i]);
      EXPECT_EQ(now.substr(31, 6), reading + writing) << files[i];
      // Fatal on a size change, since the tail comparison after offset 37 would then compare
      // shifted bytes.
      ASSERT_EQ(now.size(), before[i].size()) << files[i];
      EXPECT_EQ(now.substr(0, 31), before[i].substr(0, 31)) << files[i];
      EXPECT_EQ(now.substr(37), before[i].substr(37)) << files[i];
    }
  }
  // Taken once before any change and reused over several ProtectTable rounds, because only the six
  // password bytes may ever differ from it.
  std::vector<std::string> Snapshot(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& f : Files(table)) out.push_back(Read(f));
    return out;
  }
  // Answers are consumed in queue order; the expected traces show "cancel" ending the box it
  // answers, after which the command stops.
  void QueueAll(std::initializer_list<const char*> answers) {
    for (const char* a : answers) dialogs_.Queue(a);
  }
  // The texts of the recorded calls, each "title: text -> answer" (messages without answer).
  std::vector<std::string> Trace() {
    std::vector<std::string> out;
    // As the expected traces show, a typed answer is recorded as one asterisk per character, so
    // "12" appears as "-> **" and an empty answer as "-> ".
    for (const auto& c : dialogs_.TakeCalls())
      out.push_back(c.title + ": " + c.text + (c.kind == Kind::Message ? "" : " -> " + c.answer));
    return out;
  }

  // Safe to bind to session_ here, because the base class, and so session_, is built before this
  // member.
  testing::TableMaker maker_{session_};
};

// Four rounds on one table: add reading only, change reading and add writing, remove both, then
// change nothing. A confirmation box appears only for each password whose value differs from the
// current one.
TEST_F(PasswordManagementTest, AddChangeAndRemoveBothPasswords) {
  const auto original = Snapshot("Open");
  // Reading added, writing left empty.
  QueueAll({"12", "", "12"});
  // Blanks after the table name are accepted; ReadGiven stays 0, so setting a password does not
  // count as having typed it.
  EXPECT_EQ(ProtectTable(session_, "Open  ", "Name As String*10"), Outcome::kDone);
  EXPECT_EQ(Trace(), (std::vector<std::string>{
                         "Password Table: Open: " + std::string(kUpdate) + "\rReading Password: -> **",
                         "Password Table: Open: " + std::string(kUpdate) + "\rWriting Password: -> ",
                         "Password Table: Open: " + std::string(kRefill) + " -> **",
                         "Password Table: Open: The reading password has been added."}));
  ExpectStored("Open", Code(12), kNone, original);
  EXPECT_EQ(session_.Table(kOpen).Passwords.Read, 12);
  EXPECT_EQ(session_.Table(kOpen).Passwords.ReadGiven, 0);

  // Reading changed (typed with blanks and a leading zero), writing added.
  QueueAll({" 099 ", "7", "099", "7"});
  // Any definition that is not blank lets the form open; an all-blank one stops without a box.
  EXPECT_EQ(ProtectTable(session_, "Open", "x"), Outcome::kDone);
  auto trace = Trace();
  // Two entry boxes, one confirmation per changed password, then a single message with both
  // outcomes joined by a newline.
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[4],
            "Password Table: Open: The reading password has been changed.\n"
            "The writing password has been added.");
  // The confirmation "099" matched the typed " 099 ", so entries are compared by value: blanks and
  // the leading zero drop away and 99 is stored.
  ExpectStored("Open", Code(99), Code(7), original);

  // Both removed: "0" and an empty box both mean none; three bytes 205 are stored.
  QueueAll({"", "0", "", "0"});
  // Removal is confirmed too: the queue gives reading "", writing "0", then the confirmations ""
  // and "0".
  EXPECT_EQ(ProtectTable(session_, "Open", "x"), Outcome::kDone);
  trace = Trace();
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[4],
            "Password Table: Open: The reading password has been removed.\n"
            "The writing password has been removed.");
  // 0xCD is 205, so each half is Code(0).
  ExpectStored("Open", "\xCD\xCD\xCD", "\xCD\xCD\xCD", original);
  EXPECT_EQ(session_.Table(kOpen).Passwords.Read, 0);
  EXPECT_EQ(session_.Table(kOpen).Passwords.Write, 0);

  // Nothing changed: no re-entry, no message.
  QueueAll({"", ""});
  // Both empty answers equal the current values 0 and 0, so only the two entry boxes are recorded.
  EXPECT_EQ(ProtectTable(session_, "Open", "x"), Outcome::kDone);
  EXPECT_EQ(Trace().size(), 2u);
}

// A second Session discovering the same folder reads the passwords back from the files, not from
// session_, and then refuses the old reading password 123 and grants the new 321.
TEST_F(PasswordManagementTest, StoredPasswordsGuardTheTableWhenOpenedAgain) {
  QueueAll({"321", "654321", "321", "654321"});
  ASSERT_EQ(ProtectTable(session_, "Secret", "x"), Outcome::kDone);
  dialogs_.TakeCalls();
  Session other(*fs_, dialogs_);
  other.DataFolder = folder();
  ASSERT_TRUE(DiscoverTables(other, folder()));
  EXPECT_EQ(other.Table(kSecret).Passwords.Read, 321);
  EXPECT_EQ(other.Table(kSecret).Passwords.Write, 654321);
  dialogs_.Queue("123");
  EXPECT_EQ(CheckPassword(other, 'R', kSecret), Access::kRefused);
  dialogs_.Queue("321");
  EXPECT_EQ(CheckPassword(other, 'R', kSecret), Access::kGranted);
}

// Reading emptied and writing kept at 4567, so one confirmation is asked, for the removal; every
// text comes out in Italian.
TEST_F(PasswordManagementTest, ItalianOutcome) {
  session_.Language = "I";
  QueueAll({"", "4567", ""});
  EXPECT_EQ(ProtectTable(session_, "Secret", "x"), Outcome::kDone);
  auto trace = Trace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0], "Password Tabella: Secret: Modifica  (max 6 caratteri numerici).\rPassword lettura: -> ");
  EXPECT_EQ(trace[2], "Password Tabella: Secret: Reinserire per conferma. -> ");
  EXPECT_EQ(trace[3], "Password Tabella: Secret: La password di lettura e' stata tolta.");
}

// Reading 123 is unchanged; the writing entry 99 confirmed as 98 brings an error box, then only
// the writing entry again without its label, where 97 is typed and confirmed.
TEST_F(PasswordManagementTest, ConfirmationThatDiffersIsAskedAgain) {
  const auto original = Snapshot("Secret");
  QueueAll({"123", "99", "98", "97", "97"});
  EXPECT_EQ(ProtectTable(session_, "Secret", "x"), Outcome::kDone);
  EXPECT_EQ(Trace(), (std::vector<std::string>{
                         "Password Table: Secret: " + std::string(kUpdate) + "\rReading Password: -> ***",
                         "Password Table: Secret: " + std::string(kUpdate) + "\rWriting Password: -> **",
                         "Password Table: Secret: " + std::string(kRefill) + " -> **",
                         "Kelmora: Confirmation password is different!",
                         "Password Table: Secret: " + std::string(kUpdate) + " -> **",
                         "Password Table: Secret: " + std::string(kRefill) + " -> **",
                         "Password Table: Secret: The writing password has been changed."}));
  ExpectStored("Secret", Code(123), Code(97), original);

  // Cancelling the re-entry stores nothing.
  QueueAll({"5", "97", "cancel"});
  // Reading 5 differs, so a confirmation is asked; cancelling it stops the command with the files
  // still holding 123 and 97.
  EXPECT_EQ(ProtectTable(session_, "Secret", "x"), Outcome::kStopped);
  EXPECT_EQ(Trace().size(), 3u);
  ExpectStored("Secret", Code(123), Code(97), original);
}

// Each case queues reading, writing and cancel; the refused entry brings an error box, then the
// form again, which is cancelled. Refused: seven characters, a point, a sign, letters, a comma, an
// exponent, a plus, seven zeros although their value is 0, an inner blank, and a seven-digit
// value.
TEST_F(PasswordManagementTest, InvalidValuesAreRefusedAndAskedAgain) {
  const auto original = Snapshot("Secret");
  struct Case {
    const char* reading;
    const char* writing;
    const char* message;
  };
  const char kReading[] = "Kelmora: Error in reading password!\rMax 6 numeric characters.";
  const char kWriting[] = "Kelmora: Error in writing password!\rMax 6 numeric characters.";
  for (const Case& c : {Case{"1234567", "", kReading}, Case{"1.5", "", kReading},
                        Case{"-3", "", kReading}, Case{"abc", "", kReading},
                        Case{"1,5", "", kReading}, Case{"1E3", "", kReading},
                        Case{"+5", "", kReading}, Case{"0000000", "", kReading},
                        Case{"1", "12 34", kWriting}, Case{"1", "1000000", kWriting}}) {
    // trace[3] shows the form starting again from the reading entry, and cancelling it leaves the
    // files for the next case.
    QueueAll({c.reading, c.writing, "cancel"});
    EXPECT_EQ(ProtectTable(session_, "Secret", "x"), Outcome::kStopped) << c.reading << c.writing;
    auto trace = Trace();
    ASSERT_EQ(trace.size(), 4u) << c.reading << c.writing;
    EXPECT_EQ(trace[2], c.message) << c.reading << c.writing;
    EXPECT_EQ(trace[3], "Password Table: Secret: " + std::string(kUpdate) + "\rReading Password: -> cancel");
  }
  // None of the refused values reached any file.
  ExpectStored("Secret", Code(123), Code(4567), original);

  // Six digits with leading zeros are a valid password.
  QueueAll({"000042", "4567", "000042"});
  // "000042" is six characters, so the length rule passes and the value 42 is stored.
  EXPECT_EQ(ProtectTable(session_, "Secret", "x"), Outcome::kDone);
  EXPECT_EQ(session_.Table(kSecret).Passwords.Read, 42);
  ExpectStored("Secret", Code(42), Code(4567), original);
}

// The catalogue form has one entry, labelled "Password:", for the writing password only; 555 is
// stored as 205, 200, 250 after the unchanged reading half.
TEST_F(PasswordManagementTest, CatalogueHasOnlyItsWritingPassword) {
  const std::string before = Read("TableDefinition_Key.txt");
  QueueAll({"555", "555"});
  EXPECT_EQ(ProtectTable(session_, "TableDefinition", "Name As String * 30"), Outcome::kDone);
  EXPECT_EQ(Trace(), (std::vector<std::string>{
                         "Password Table: TableDefinition: " + std::string(kUpdate) + "\rPassword: -> ***",
                         "Password Table: TableDefinition: " + std::string(kRefill) + " -> ***",
                         "Password Table: TableDefinition: The password has been added."}));
  std::string after = Read("TableDefinition_Key.txt");
  EXPECT_EQ(after.substr(31, 6), kNone + Code(555));
  EXPECT_EQ(after.substr(0, 31) + after.substr(37), before.substr(0, 31) + before.substr(37));
  EXPECT_EQ(session_.Table(kCatalog).Passwords.Write, 555);
  // From now on the catalogue's maintenance commands ask for it.
  dialogs_.Queue("555");
  // A catalogue row naming an existing table asks the catalogue's own password.
  EXPECT_EQ(CheckPassword(session_, 'W', kCatalog, "Secret"), Access::kGranted);
}

// A name with no page, or whose page carries a PageWarning, stops with one message built from the
// name as typed; "open" in lower case still finds Open's page.
TEST_F(PasswordManagementTest, TableWithoutPageOrWithAProblemIsRefused) {
  EXPECT_EQ(ProtectTable(session_, "Ghost", "Name As String*10"), Outcome::kStopped);
  EXPECT_EQ(Trace(), std::vector<std::string>{
                         "Table: Ghost: Ghost. Table does not exists. Impossible to protect!"});
  session_.Table(kOpen).PageWarning = "Open. Only 'Data' file exists.";
  EXPECT_EQ(ProtectTable(session_, "open", "x"), Outcome::kStopped);
  EXPECT_EQ(Trace(), std::vector<std::string>{
                         "Table: open: open. Table does not exists. Impossible to protect!"});
  // A row without a name or definition does nothing.
  EXPECT_EQ(ProtectTable(session_, "Secret", "  "), Outcome::kStopped);
  EXPECT_EQ(ProtectTable(session_, "", "x"), Outcome::kStopped);
  // calls() rather than TakeCalls: nothing has been recorded since the previous Trace.
  EXPECT_TRUE(dialogs_.calls().empty());
}

// While a second file system holds Secret_Index02 open, the command stops after the confirmation,
// and no file is changed, not even the key and first index that come before it in the list.
TEST_F(PasswordManagementTest, FileInUseChangesNoFile) {
  const auto original = Snapshot("Secret");
  // Another user holds the last index file.
  auto otherFs = platform::NewPosixFileSystem();
  auto held = otherFs->Open(folder() + "Secret_Index02.txt", platform::OpenMode::kRead);
  QueueAll({"9", "4567", "9"});
  EXPECT_EQ(ProtectTable(session_, "Secret", "x"), Outcome::kStopped);
  auto trace = Trace();
  ASSERT_EQ(trace.size(), 4u);
  // The message ends with the system error in parentheses.
  EXPECT_EQ(trace[3], "Table: Secret: Table in use. Try later.\r\r (70  Permission denied)");
  ExpectStored("Secret", Code(123), Code(4567), original);
  // The session keeps the old reading password, matching the files.
  EXPECT_EQ(session_.Table(kSecret).Passwords.Read, 123);

  // A missing file is skipped; the others get the password.
  held.reset();
  fs_->RemoveFile(folder() + "Secret_Index01.txt");
  // With the handle released and Index01 removed, StorePassword writes the writing half of the two
  // files left, keeps their reading half, and does not make the missing file again.
  StorePassword(session_, 8, "Secret", kSecret, 'W');
  EXPECT_EQ(PasswordBytes("Secret_Key.txt"), Code(123) + Code(8));
  EXPECT_EQ(PasswordBytes("Secret_Index02.txt"), Code(123) + Code(8));
  EXPECT_FALSE(fs_->FileExists(folder() + "Secret_Index01.txt"));
}

// Values outside 0 to 999999 throw RuntimeError with err::kOverflow before the key file is
// touched; 999999, whose three digits are all 99, is the largest one stored.
TEST_F(PasswordManagementTest, StoreRefusesValuesBeyondSixDigits) {
  const std::string before = Read("Secret_Key.txt");
  for (int32_t v : {1000000, -1}) {
    try {
      StorePassword(session_, v, "Secret", kSecret, 'R');
      // Reached only when no exception was thrown.
      ADD_FAILURE() << v;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kOverflow);
    }
  }
  EXPECT_EQ(Read("Secret_Key.txt"), before);
  StorePassword(session_, 999999, "Secret", kSecret, 'R');
  EXPECT_EQ(PasswordBytes("Secret_Key.txt"), Code(999999) + Code(4567));
}

// With TickChange set, a right answer to the check leads into the change; the eight-character
// 12345678 is refused with its own error box and the entry asked again before 888 is confirmed.
TEST_F(PasswordManagementTest, ChangeAfterACheck) {
  const auto original = Snapshot("Secret");
  // The writing password, checked and then changed; a wrong value is asked again.
  dialogs_.TickChange();
  QueueAll({"4567", "12345678", "888", "888"});
  EXPECT_EQ(CheckPassword(session_, 'W', kSecret), Access::kGranted);
  EXPECT_EQ(Trace(), (std::vector<std::string>{
                         "Password: 'Secret' is writing protected. -> ****",
                         "Password: " + std::string(kUpdate) + " -> ********",
                         "Kelmora: Wrong password!\rMax 6 numeric characters.",
                         "Password: " + std::string(kUpdate) + " -> ***",
                         "Password: " + std::string(kRefill) + " -> ***",
                         "Password Table: Secret: The writing password has been changed."}));
  ExpectStored("Secret", Code(123), Code(888), original);
  EXPECT_EQ(session_.Table(kSecret).Passwords.WriteGiven, 1);
  // No answer is queued, so this passes only because WriteGiven is set and no box opens.
  EXPECT_EQ(CheckPassword(session_, 'W', kSecret), Access::kGranted);  // still open for writing

  // Cancelling the change stops the command although the password was right.
  dialogs_.TickChange();
  QueueAll({"123", "cancel"});
  // The right 123 sets ReadGiven, yet cancelling the change box still refuses access, and the
  // files keep 123 and 888.
  EXPECT_EQ(CheckPassword(session_, 'R', kSecret), Access::kRefused);
  EXPECT_EQ(Trace().size(), 2u);
  EXPECT_EQ(session_.Table(kSecret).Passwords.ReadGiven, 1);
  ExpectStored("Secret", Code(123), Code(888), original);
}

// The box of a check and of the change that follows shows the entry of its password, the
// change prefilled with the current one; the management form shows both.
class RequestSpy : public ScriptedDialogs {
 public:
  // Records each request before passing it to the scripted answers, so a case can inspect fields
  // such as label, text and focus that Trace does not show.
  RequestSpy() : ScriptedDialogs(WhenEmpty::Fail) {}
  std::optional<PasswordReply> AskPassword(const PasswordRequest& r) override {
    asked.push_back(r);
    return ScriptedDialogs::AskPassword(r);
  }
  std::optional<PasswordTexts> ManagePasswords(const PasswordFormRequest& r) override {
    forms.push_back(r);
    return ScriptedDialogs::ManagePasswords(r);
  }
  std::vector<PasswordRequest> asked;
  std::vector<PasswordFormRequest> forms;
};

// A separate Session on the spy, since session_ answers through dialogs_.
TEST_F(PasswordManagementTest, WhatTheBoxesShow) {
  RequestSpy spy;
  Session s(*fs_, spy);
  s.DataFolder = folder();
  ASSERT_TRUE(DiscoverTables(s, folder()));

  // The check box is empty and offers a change; the change box that follows is prefilled with
  // "123", and the refill box is empty again.
  for (const char* a : {"123", "456", "cancel"}) spy.Queue(a);
  spy.TickChange();
  EXPECT_EQ(CheckPassword(s, 'R', kSecret), Access::kRefused);
  ASSERT_EQ(spy.asked.size(), 3u);
  EXPECT_EQ(spy.asked[0].entry, PasswordEntry::Reading);
  EXPECT_TRUE(spy.asked[0].offerChange);
  EXPECT_EQ(spy.asked[0].text, "");
  EXPECT_EQ(spy.asked[1].entry, PasswordEntry::Reading);
  EXPECT_EQ(spy.asked[1].label, "Reading Password:");
  EXPECT_FALSE(spy.asked[1].offerChange);
  EXPECT_EQ(spy.asked[1].text, "123");  // the current password
  EXPECT_EQ(spy.asked[2].message, kRefill);
  EXPECT_EQ(spy.asked[2].text, "");

  // The catalogue's change names its entry "Password:".
  s.Table(kCatalog).Passwords.Write = 7;
  spy.asked.clear();
  for (const char* a : {"7", "cancel"}) spy.Queue(a);
  spy.TickChange();
  EXPECT_EQ(CheckPassword(s, 'W', kCatalog, "Secret"), Access::kRefused);
  ASSERT_EQ(spy.asked.size(), 2u);
  EXPECT_EQ(spy.asked[1].entry, PasswordEntry::Writing);
  EXPECT_EQ(spy.asked[1].label, "Password:");
  EXPECT_EQ(spy.asked[1].text, "7");

  // The management form: the current passwords; after a refused value, the texts as
  // typed with the offending entry focused.
  for (const char* a : {"1", "x", "cancel"}) spy.Queue(a);
  // The first form shows 123 and 4567 with focus on reading; the writing entry "x" is refused, so
  // the second form shows the typed "1" and "x" with focus on writing.
  EXPECT_EQ(ProtectTable(s, "Secret", "x"), Outcome::kStopped);
  ASSERT_EQ(spy.forms.size(), 2u);
  EXPECT_TRUE(spy.forms[0].showReading);
  EXPECT_EQ(spy.forms[0].reading, "123");
  EXPECT_EQ(spy.forms[0].writing, "4567");
  EXPECT_EQ(spy.forms[0].focus, PasswordEntry::Reading);
  EXPECT_EQ(spy.forms[1].reading, "1");
  EXPECT_EQ(spy.forms[1].writing, "x");
  EXPECT_EQ(spy.forms[1].focus, PasswordEntry::Writing);

  spy.forms.clear();
  spy.Queue("cancel");
  // The catalogue form hides the reading entry and shows the in-memory writing 7 under
  // "Password:".
  EXPECT_EQ(ProtectTable(s, "TableDefinition", "x"), Outcome::kStopped);
  ASSERT_EQ(spy.forms.size(), 1u);
  EXPECT_FALSE(spy.forms[0].showReading);
  EXPECT_EQ(spy.forms[0].writing, "7");
  EXPECT_EQ(spy.forms[0].writingLabel, "Password:");
  EXPECT_EQ(spy.forms[0].focus, PasswordEntry::Writing);
}

}  // namespace
}  // namespace kelmora
