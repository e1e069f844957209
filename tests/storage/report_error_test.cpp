/*
 * Checks ReportError, which shows one dialog for a table error: a message chosen by report code
 * and error number in the session's language, followed by the number and its system text, and a
 * title naming the table. It also checks that a report clears the status line and closes the files
 * opened through the session's own file system. Files held by another file system stay open and
 * locked.
 */
#include "storage/report_error.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/text.h"
#include "support/session_fixture.h"

namespace kelmora {
namespace {

class ReportErrorTest : public testing::SessionTest {};

// Each case sets the session's language before the report, and expects exactly one dialog with the
// whole text, the localized title and an empty status.
TEST_F(ReportErrorTest, TextsByCodeAndErrorNumber) {
  struct Case {
    std::string language;
    ReportCode code;
    int number;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"E", ReportCode::kRead, 70, "Table in use. Try later.\r\r (70  Permission denied)"},
      {"E", ReportCode::kMaintenance, 70, "Table in use. Try later.\r\r (70  Permission denied)"},
      {"E", ReportCode::kRead, 0, "Error in reading! May need the table reorganization.\r\r (0  )"},
      {"E", ReportCode::kRead, 57, "Error in reading! May need the table reorganization.\r\r (57  Device I/O error)"},
      // A file gone during a read (another user's rename or drop) is no damage.
      {"E", ReportCode::kRead, 53, "The table's files are gone: another user may have renamed or deleted it. Open the table again.\r\r (53  File not found)"},
      {"E", ReportCode::kMaintenance, 53, " (53  File not found)"},
      {"E", ReportCode::kStartUp, 61, " (61  Disk full)"},
      {"E", ReportCode::kDamagedKey, 0, "Fatal error! Delete 'Key' file."},
      {"E", ReportCode::kDamagedIndex, 70, "Fatal error! Delete the file 'Index01' and try (then 'Index02', ...)."},
      {"I", ReportCode::kMaintenance, 70, Utf8ToCp1252("Tabella in uso. Riprovare più tardi.\r\r (70  Autorizzazione negata)")},
  };
  // TakeCalls empties the dialog log, so each case counts only its own call.
  for (const Case& c : cases) {
    session_.Language = c.language;
    ReportError(session_, "Persons", c.code, c.number);
    auto calls = dialogs_.TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, c.text) << static_cast<int>(c.code) << " " << c.number;
    EXPECT_EQ(calls[0].title, c.language == "E" ? "Table: Persons" : "Tabella: Persons");
    EXPECT_EQ(dialogs_.status(), "");
  }
}

// The status line is set before the report so that its clearing can be seen.
TEST_F(ReportErrorTest, ClosesEveryFileOfTheSessionOnly) {
  Write("A_Data.txt", "x");
  Write("B_Data.txt", "y");
  auto mine = session_.fs().Open(folder() + "A_Data.txt", platform::OpenMode::kReadWrite);
  auto otherFs = platform::NewPosixFileSystem();
  auto theirs = otherFs->Open(folder() + "B_Data.txt", platform::OpenMode::kReadWrite);
  dialogs_.Status("Wait ................");

  ReportError(session_, "A", ReportCode::kMaintenance, 61);

  // The session's file is closed: its lock is gone and the handle is dead.
  EXPECT_NO_THROW(otherFs->Open(folder() + "A_Data.txt", platform::OpenMode::kReadWrite));
  // After the report, any use of the handle opened through the session must fail with a bad-file
  // error.
  try {
    mine->Size();
    ADD_FAILURE() << "a closed file still answers";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kBadFileNameOrNumber);
  }
  // Another session's file stays open and locked.
  EXPECT_EQ(theirs->Size(), 1u);
  // Opening B through the session still fails, because the other file system still holds B.
  EXPECT_THROW(session_.fs().Open(folder() + "B_Data.txt", platform::OpenMode::kRead), RuntimeError);
  EXPECT_EQ(dialogs_.status(), "");
}

}  // namespace
}  // namespace kelmora
