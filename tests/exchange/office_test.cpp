// The office suite in the background, for real: a conversion round trip, a macro whose
// effect is stored in the document, a macro that does not compile, and a missing suite.
#include "exchange/office.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/temp_folder.h"

namespace kelmora {
namespace {

using platform::ReadScratchFile;
using platform::WriteScratchFile;

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    const OfficeOutcome o = ConvertWithOffice(workbook, "csv:Text - txt - csv (StarCalc):44,34,76",
                                              folder_.path() + "out/", made, options_);
    EXPECT_TRUE(o.ok()) << o.message;
    return ReadScratchFile(made).value_or("(no file)");
  }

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
  EXPECT_EQ(AsCsv(book), "Code,Qty,Twice\n1,10,20\n2,20,40\n");
}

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
  EXPECT_EQ(RunOfficeMacro(book, "", "", missing).kind, OfficeOutcome::Kind::kNotStarted);
}

TEST_F(OfficeTest, EndlessMacroIsStoppedAtTheLimit) {
  const std::string book = Workbook("A\n1\n");
  OfficeOptions brief = options_;
  brief.timeoutMs = 15000;
  const OfficeOutcome o =
      RunOfficeMacro(book, "Sub Forever\r\n  Do\r\n  Loop\r\nEnd Sub\r\n", "Forever", brief);
  EXPECT_EQ(o.kind, OfficeOutcome::Kind::kTimedOut);
  EXPECT_NE(o.message.find("Forever"), std::string::npos) << o.message;
}

}  // namespace
}  // namespace kelmora
