// The office suite in the background, for real: a conversion round trip, a macro whose
// effect is stored in the document, a macro that does not compile, and a missing suite.
#include "exchange/office.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/process.h"
#include "platform/temp_folder.h"

namespace kelmora {
namespace {

using platform::ReadScratchFile;
using platform::WriteScratchFile;

// Fixture shared by every test here: options_ comes from the environment when the fixture is
// built, before SetUp runs, and folder_ gives each test its own scratch folder.
class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing suite makes every test fail here rather than be skipped.
    ASSERT_NE(platform::FindProgram(options_.program), "")
        << "LibreOffice (soffice) is needed: scripts/setup.sh installs it";
  }
  // A workbook made by the suite from a CSV text.
  std::string Workbook(const std::string& csv) {
    const std::string source = folder_.path() + "sheet.csv";
    EXPECT_TRUE(WriteScratchFile(source, csv));
    std::string made;
    const OfficeOutcome o = ConvertWithOffice(source, "xlsx", folder_.path(), made, options_);
    EXPECT_TRUE(o.ok()) << o.message;
    EXPECT_EQ(made, folder_.path() + "sheet.xlsx");
    return made;
  }
  std::string AsCsv(const std::string& workbook) {
    std::string made;
    // Output goes to the out/ subfolder so the CSV made from the workbook is kept apart from
    // sheet.csv in the folder's root.
    const OfficeOutcome o = ConvertWithOffice(workbook, "csv:Text - txt - csv (StarCalc):44,34,76",
                                              folder_.path() + "out/", made, options_);
    EXPECT_TRUE(o.ok()) << o.message;
    // If no file was made, the placeholder text makes the caller's equality check fail with a
    // readable value instead of throwing.
    return ReadScratchFile(made).value_or("(no file)");
  }

  // Tests copy this and change single fields, such as program or timeoutMs, leaving the fixture's
  // copy untouched.
  OfficeOptions options_ = OfficeOptionsFromEnvironment();
  platform::testing::TempFolder folder_;
};

TEST_F(OfficeTest, MacroChangesAreStoredAndFormulasRecalculated) {
  const std::string book = Workbook("Code,Qty\n1,10\n2,20\n");
  const OfficeOutcome run = RunOfficeMacro(book,
                                           "' writes a total beside the rows\r\n"
                                           "Sub Totals\r\n"
                                           "  Dim s As Object\r\n"
                                           "  s = ThisComponent.Sheets(0)\r\n"
                                           "  s.getCellByPosition(2, 0).setString(\"Twice\")\r\n"
                                           "  s.getCellByPosition(2, 1).setFormula(\"=B2*2\")\r\n"
                                           "  s.getCellByPosition(2, 2).setFormula(\"=B3*2\")\r\n"
                                           "End Sub\r\n",
                                           "Totals", options_);
  ASSERT_TRUE(run.ok()) << run.message;
  // AsCsv reads the same path the macro ran on, so the expected values prove the workbook was
  // recalculated and stored in place: B2=10 gives C2=20, and B3=20 gives C3=40.
  EXPECT_EQ(AsCsv(book), "Code,Qty,Twice\n1,10,20\n2,20,40\n");
}

// Covers three ways a macro run can fail (bad syntax, a run-time error, a procedure name the text
// lacks), then a program that is not there.
TEST_F(OfficeTest, FailuresSayWhy) {
  const std::string book = Workbook("A\n1\n");
  const OfficeOutcome broken =
      RunOfficeMacro(book, "Sub Broken\r\n  If Then Else\r\nEnd Sub\r\n", "Broken", options_);
  EXPECT_EQ(broken.kind, OfficeOutcome::Kind::kFailed);
  EXPECT_NE(broken.message.find("syntax"), std::string::npos) << broken.message;
  const OfficeOutcome failing =
      RunOfficeMacro(book,
                     "Sub Divide\r\n"
                     "  ThisComponent.Sheets(0).getCellByPosition(0, 1).setValue(7)\r\n"
                     "  Dim z As Integer\r\n"
                     "  z = 5 / z\r\n"
                     "End Sub\r\n",
                     "Divide", options_);
  EXPECT_EQ(failing.kind, OfficeOutcome::Kind::kFailed);
  EXPECT_NE(failing.message.find("zero"), std::string::npos) << failing.message;
  const OfficeOutcome unknown =
      RunOfficeMacro(book, "Sub Here\r\nEnd Sub\r\n", "Elsewhere", options_);
  EXPECT_EQ(unknown.kind, OfficeOutcome::Kind::kFailed);
  // The workbook is as it was: a failed macro's changes are not stored.
  EXPECT_EQ(AsCsv(book), "A\n1\n");

  OfficeOptions missing = options_;
  missing.program = "/nonexistent/soffice";
  std::string made = "stale";
  EXPECT_EQ(ConvertWithOffice(book, "xlsx", folder_.path(), made, missing).kind,
            OfficeOutcome::Kind::kNotStarted);
  EXPECT_EQ(made, "");
  // Even with an empty macro and name, a program that is not there is reported as kNotStarted.
  EXPECT_EQ(RunOfficeMacro(book, "", "", missing).kind, OfficeOutcome::Kind::kNotStarted);
}

// The caller's Python environment (a manager's shims first in PATH, its variables) does
// not reach the suite, whose own Python runs the macro.
TEST_F(OfficeTest, ACallersPythonEnvironmentDoesNotReachTheSuite) {
  const std::string book = Workbook("A\n1\n");
  const std::string shims = folder_.path() + "shims/";
  // Both traps fail loudly: the python3 shim exits 1 and the planted uno.py exits with 3, so a run
  // that picked up either one would not succeed.
  ASSERT_TRUE(WriteScratchFile(shims + "python3", "#!/bin/sh\necho shim >&2\nexit 1\n"));
  ASSERT_EQ(::chmod((shims + "python3").c_str(), 0755), 0);
  ASSERT_TRUE(WriteScratchFile(folder_.path() + "site/uno.py", "raise SystemExit(3)\n"));
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct Variable {
    const char* name;
    std::string value;
  };
  const Variable variables[] = {{"PATH", shims + ":" + path},
                                {"PYTHONHOME", folder_.path() + "nowhere"},
                                {"PYTHONPATH", folder_.path() + "site"},
                                {"VIRTUAL_ENV", folder_.path() + "venv"}};
  // setenv changes the whole test process. The values are put back at 117 and 118, before the
  // ASSERT at 119, so a failed assertion cannot leave them set for later tests.
  for (const Variable& v : variables) setenv(v.name, v.value.c_str(), 1);
  const OfficeOutcome run = RunOfficeMacro(
      book,
      "Sub Mark\r\n  ThisComponent.Sheets(0).getCellByPosition(1, 0).setString(\"B\")\r\nEnd Sub\r\n",
      "Mark", options_);
  setenv("PATH", path.c_str(), 1);
  for (const char* name : {"PYTHONHOME", "PYTHONPATH", "VIRTUAL_ENV"}) unsetenv(name);
  ASSERT_TRUE(run.ok()) << run.message;
  // The macro set B1 only, so row 2's B cell is empty.
  EXPECT_EQ(AsCsv(book), "A,B\n1,\n");
}

// A suite that starts and does not do the work is a failure with what it said, never a
// missing suite; only a program that is not there is "not found".
TEST_F(OfficeTest, ASuiteThatEndsWithoutRunningSaysWhatItSaid) {
  const std::string book = folder_.path() + "book.xlsx";
  ASSERT_TRUE(WriteScratchFile(book, "PK"));
  OfficeOptions broken = options_;
  broken.program = folder_.path() + "soffice";
  // The script prints to stdout and exits 1. The outcome must carry that text and must not be
  // reported as "not found".
  ASSERT_TRUE(WriteScratchFile(broken.program, "#!/bin/sh\necho 'Python failed to start'\nexit 1\n"));
  ASSERT_EQ(::chmod(broken.program.c_str(), 0755), 0);
  const OfficeOutcome macro = RunOfficeMacro(book, "", "", broken);
  EXPECT_EQ(macro.kind, OfficeOutcome::Kind::kFailed);
  EXPECT_NE(macro.message.find("Python failed to start"), std::string::npos) << macro.message;
  EXPECT_EQ(macro.message.find("not found"), std::string::npos) << macro.message;
  std::string made;
  const OfficeOutcome conversion =
      ConvertWithOffice(book, "csv", folder_.path() + "out/", made, broken);
  EXPECT_EQ(conversion.kind, OfficeOutcome::Kind::kFailed);
  EXPECT_NE(conversion.message.find("Python failed to start"), std::string::npos);

  OfficeOptions missing = options_;
  missing.program = folder_.path() + "absent/soffice";
  const OfficeOutcome absent = RunOfficeMacro(book, "", "", missing);
  EXPECT_EQ(absent.kind, OfficeOutcome::Kind::kNotStarted);
  // The not-found message is exactly the program path followed by " was not found".
  EXPECT_EQ(absent.message, missing.program + " was not found");
}

TEST_F(OfficeTest, EndlessMacroIsStoppedAtTheLimit) {
  const std::string book = Workbook("A\n1\n");
  OfficeOptions brief = options_;
  // A 15000 ms limit. The Do/Loop never ends, so only the limit stops it, and the message must
  // name the procedure.
  brief.timeoutMs = 15000;
  const OfficeOutcome o =
      RunOfficeMacro(book, "Sub Forever\r\n  Do\r\n  Loop\r\nEnd Sub\r\n", "Forever", brief);
  EXPECT_EQ(o.kind, OfficeOutcome::Kind::kTimedOut);
  EXPECT_NE(o.message.find("Forever"), std::string::npos) << o.message;
}

}  // namespace
}  // namespace kelmora
