// The check command as scripts call it: the real program on a folder made by the core.
#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/text.h"  // table_maker.h uses it without including it
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

class CheckCliTest : public testing::SessionTest {
 protected:
  Outcome Run(const std::vector<std::string>& args) { return testing::RunCli(args, work_.path()); }
  // A started folder with a table whose name is not ASCII: "Café" (Windows-1252 E9).
  void MakeFolder() {
    testing::TableMaker maker(session_);
    maker.Start();
    testing::TableMaker::Options o;
    o.deleted = {2};
    maker.Create("Caf\xE9", "Name As String*6 UseAs Key NotUnique\r\nAmount As Num*4 UseAs Index",
                 {{"Bob", "7"}, {"Ann", "3"}, {"carl", "12"}}, o);
  }
  void Patch(const std::string& file, size_t offset, const std::string& bytes) {
    std::string content = Read(file);
    ASSERT_LE(offset + bytes.size(), content.size());
    content.replace(offset, bytes.size(), bytes);
    Write(file, content);
  }

  platform::testing::TempFolder work_;
};

TEST_F(CheckCliTest, FolderMadeByInitIsOk) {
  Outcome init = Run({folder(), "init"});
  ASSERT_EQ(init.status, 0) << init.err;
  Outcome r = Run({folder(), "check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CheckCliTest, PlantedFaultIsPrintedInUtf8AndExitsWithOne) {
  MakeFolder();
  ASSERT_EQ(Run({folder(), "check"}).out, "ok\n");
  // Index entry 1 (Amount 7 of row 1) now points at row 3.
  const size_t header = 271 + 2 * 32;
  Patch("Café_Index01.txt", header + 14 - 4, testing::I32(3));
  const std::string expected =
      "Café: Café_Index01.txt: row 1: no entry\n"
      "Café: Café_Index01.txt: row 3: 2 entries\n"
      "Café: Café_Index01.txt: row 3: entry key differs from the row's field\n";
  Outcome all = Run({folder(), "check"});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out, expected);
  // One table, named in any letter case; the catalogue alone is sound.
  Outcome one = Run({folder(), "check", "CAFÉ"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, expected);
  Outcome catalogue = Run({folder(), "check", "tabledefinition"});
  EXPECT_EQ(catalogue.status, 0);
  EXPECT_EQ(catalogue.out, "ok\n");
}

TEST_F(CheckCliTest, UnknownTableAndWrongUsage) {
  MakeFolder();
  Outcome unknown = Run({folder(), "check", "Nobody"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("Nobody"), std::string::npos) << unknown.err;
  EXPECT_EQ(Run({folder(), "check", "Café", "extra"}).status, 2);
}

TEST_F(CheckCliTest, FileHeldByAWriterIsReportedAndExitsWithOne) {
  MakeFolder();
  auto other = platform::NewPosixFileSystem();
  auto held = other->Open(folder() + "Café_Index01.txt", platform::OpenMode::kReadWrite);
  Outcome r = Run({folder(), "check", "Café"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Table: Café: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("70"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelmora

namespace kelmora {
namespace {

// Tables that discovery cannot open onto a page are examined all the same, or named with
// the reason: the check never says "ok" for a table it did not look at.
TEST_F(CheckCliTest, TablesThatCannotBeOpenedAreStillExaminedOrNamed) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string expectOut;  // a piece of standard output
  };
  const std::string key = "Café_Key.txt";
  const Case cases[] = {
      {"a key file whose first byte is not 65", [&] { Patch(key, 0, "B"); },
       "Café: Café_Key.txt:"},
      {"a data file missing while its key and index files remain",
       [&] { std::filesystem::remove(folder() + "Café_Data.txt"); },
       "Café: Café_Data.txt: missing"},
      {"the catalogue's key file damaged",
       [&] { Patch("TableDefinition_Key.txt", 0, "B"); },
       "TableDefinition: TableDefinition_Key.txt:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    MakeFolder();
    ASSERT_EQ(Run({folder(), "check"}).out, "ok\n");
    c.damage();
    Outcome r = Run({folder(), "check"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.expectOut), std::string::npos) << r.out;
  }
}

TEST_F(CheckCliTest, ATableBusyAtStartIsReportedNotSkipped) {
  MakeFolder();
  // Another user writes the key file: the table cannot be opened onto a page, and
  // neither the whole check nor the check of that table may pass over it.
  auto other = platform::NewPosixFileSystem();
  auto held = other->Open(folder() + "Café_Key.txt", platform::OpenMode::kReadWrite);
  for (const std::vector<std::string>& args : {std::vector<std::string>{folder(), "check"},
                                               std::vector<std::string>{folder(), "check", "Café"}}) {
    Outcome r = Run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("ok"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Table in use. Try later."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no table"), std::string::npos) << r.err;
  }
  // read and tables say the table could not be opened, not that there is none.
  Outcome read = Run({folder(), "read", "Café", "--all"});
  EXPECT_EQ(read.status, 1);
  EXPECT_NE(read.err.find("table Café could not be opened"), std::string::npos) << read.err;
  Outcome tables = Run({folder(), "tables"});
  EXPECT_EQ(tables.status, 1);
  EXPECT_EQ(tables.out.find("Café"), std::string::npos) << "no page, so no line of a page";
  EXPECT_NE(tables.err.find("table Café could not be opened"), std::string::npos) << tables.err;
}

}  // namespace
}  // namespace kelmora
