/*
 * Checks when CheckPassword opens a password box and what it returns. SetUp builds Secret with
 * reading 123 and writing 4567 and Open without passwords. A right answer sets ReadGiven or
 * WriteGiven on that page of the session, so later checks there open no box, while a second
 * Session discovering the same folder starts without it. A wrong answer adds a "Wrong password!"
 * message. The catalogue page is guarded by its own writing password, asked only for rows naming
 * an existing table or a creation.
 */
#include "protection/passwords.h"

#include <gtest/gtest.h>

#include "startup/discovery.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

// One key field only; the tables still get passwords through TableMaker's options.
const char kDefinition[] = "Name As String*10 UseAs Key Unique\r\nAge As Num*3";
using Kind = ScriptedDialogs::Kind;

class PasswordsTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    testing::TableMaker::Options o;
    o.readPassword = 123;
    o.writePassword = 4567;
    maker_.Create("Secret", kDefinition, {{"Anna", "30"}}, o);
    maker_.Create("Open", kDefinition, {{"Bob", "40"}});
    ASSERT_TRUE(DiscoverTables(session_, folder()));
    dialogs_.TakeCalls();
  }
  // Pages: Open 1, Secret 2, TableDefinition 3.
  static constexpr int kOpen = 1, kSecret = 2, kCatalog = 3;

  testing::TableMaker maker_{session_};
};

// A page without passwords grants both kinds; with nothing queued, any box would have failed.
TEST_F(PasswordsTest, TableWithoutPasswordsAsksNothing) {
  EXPECT_EQ(CheckPassword(session_, 'R', kOpen), Access::kGranted);
  EXPECT_EQ(CheckPassword(session_, 'W', kOpen), Access::kGranted);
  EXPECT_TRUE(dialogs_.calls().empty());  // an unexpected box would have thrown
}

TEST_F(PasswordsTest, ReadingPassword) {
  dialogs_.Queue("cancel");
  // Cancelling refuses with the single box and no error message, and ReadGiven stays 0.
  EXPECT_EQ(CheckPassword(session_, 'R', kSecret), Access::kRefused);
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Kind::Password);
  EXPECT_EQ(calls[0].title, "Password");
  EXPECT_EQ(calls[0].text, "'Secret' is reading protected.");
  EXPECT_EQ(session_.Table(kSecret).Passwords.ReadGiven, 0);

  struct Case {
    std::string typed;
    Access result;
  };
  const Access no = Access::kRefused;
  // Refused: a wrong number, empty, 0, a decimal, 1230 whose value differs, and a twenty-digit
  // number. "  0123" is granted because blanks and the leading zero drop away, leaving 123.
  for (const Case& c : {Case{"124", no}, Case{"", no}, Case{"0", no}, Case{"123.5", no},
                        Case{"1230", no}, Case{"99999999999999999999", no},
                        Case{"  0123", Access::kGranted}}) {
    dialogs_.Queue(c.typed);
    EXPECT_EQ(CheckPassword(session_, 'R', kSecret), c.result) << c.typed;
    calls = dialogs_.TakeCalls();
    // A refusal records the box plus the message; a grant records the box only.
    ASSERT_EQ(calls.size(), c.result == no ? 2u : 1u) << c.typed;
    EXPECT_EQ(calls[0].text, "'Secret' is reading protected.");
    if (c.result == no) {
      EXPECT_EQ(calls[1].kind, Kind::Message);
      EXPECT_EQ(calls[1].text, "Wrong password!");
    }
  }
  // Only the last case granted access, so ReadGiven is 1 now and the next check opens no box.
  EXPECT_EQ(session_.Table(kSecret).Passwords.ReadGiven, 1);
  EXPECT_EQ(CheckPassword(session_, 'R', kSecret), Access::kGranted);
  EXPECT_TRUE(dialogs_.calls().empty());

  // Another user on the same folder has not typed it.
  Session other(*fs_, dialogs_);
  other.DataFolder = folder();
  ASSERT_TRUE(DiscoverTables(other, folder()));
  dialogs_.Queue("cancel");
  EXPECT_EQ(CheckPassword(other, 'R', kSecret), Access::kRefused);
  EXPECT_EQ(dialogs_.TakeCalls().size(), 1u);
}

// Each password opens only its own kind: 4567 fails for reading, 123 fails for writing, and a
// granted write leaves reading still guarded.
TEST_F(PasswordsTest, TheTwoPasswordsAreSeparate) {
  dialogs_.Queue("4567");
  EXPECT_EQ(CheckPassword(session_, 'R', kSecret), Access::kRefused);
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "Wrong password!");

  dialogs_.Queue("123");
  EXPECT_EQ(CheckPassword(session_, 'W', kSecret), Access::kRefused);
  calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].title, "Password");
  EXPECT_EQ(calls[0].text, "'Secret' is writing protected.");
  EXPECT_EQ(calls[1].text, "Wrong password!");

  dialogs_.Queue("4567");
  EXPECT_EQ(CheckPassword(session_, 'W', kSecret), Access::kGranted);
  EXPECT_EQ(CheckPassword(session_, 'W', kSecret), Access::kGranted);
  dialogs_.TakeCalls();
  // Writing access does not open reading.
  dialogs_.Queue("cancel");
  EXPECT_EQ(CheckPassword(session_, 'R', kSecret), Access::kRefused);
  EXPECT_EQ(dialogs_.TakeCalls()[0].text, "'Secret' is reading protected.");
}

TEST_F(PasswordsTest, CataloguePage) {
  ASSERT_EQ(session_.CatalogPage, kCatalog);
  session_.Table(kCatalog).Passwords.Write = 555;

  // A row naming a table that does not exist yet can be edited freely.
  EXPECT_EQ(CheckPassword(session_, 'W', kCatalog, "NewTable"), Access::kGranted);
  EXPECT_TRUE(dialogs_.calls().empty());
  // Reading the catalogue needs no password.
  EXPECT_EQ(CheckPassword(session_, 'R', kCatalog, "Secret"), Access::kGranted);

  struct Case {
    std::string row, operation;
  };
  for (const Case& c : {Case{"Secret", ""}, Case{" open ", ""}, Case{"NewTable", "CREA"}}) {
    dialogs_.Queue("cancel");
    // The fifth argument is true only for the "CREA" case, which asks even for a new name; " open
    // " matches Open despite its blanks and case.
    EXPECT_EQ(CheckPassword(session_, 'W', kCatalog, c.row, c.operation == "CREA"), Access::kRefused) << c.row;
    auto calls = dialogs_.TakeCalls();
    ASSERT_EQ(calls.size(), 1u) << c.row;
    EXPECT_EQ(calls[0].title, "Password");
    EXPECT_EQ(calls[0].text, "'TableDefinition' is protected.");
  }
  // The catalogue's password, not the table's.
  dialogs_.Queue("4567");
  EXPECT_EQ(CheckPassword(session_, 'W', kCatalog, "Secret"), Access::kRefused);
  dialogs_.Queue("555");
  EXPECT_EQ(CheckPassword(session_, 'W', kCatalog, "Secret"), Access::kGranted);
  // The grant is recorded on the catalogue's page only, not on Secret's.
  EXPECT_EQ(session_.Table(kCatalog).Passwords.WriteGiven, 1);
  EXPECT_EQ(session_.Table(kSecret).Passwords.WriteGiven, 0);
}

}  // namespace
}  // namespace kelmora
