#include "startup/discovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/rewrite.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

const char kDefinition[] = "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index";

class DiscoveryTest : public testing::SessionTest {
 protected:
  void Start() {
    maker_.Start();
    dialogs_.TakeCalls();
  }
  void Remove(const std::string& name) { std::filesystem::remove(folder() + name); }
  std::vector<std::string> Pages() const {
    std::vector<std::string> names;
    for (const auto& t : session_.OpenTables) names.push_back(t.TableName);
    return names;
  }
  bool Discover() { return DiscoverTables(session_, session_.DataFolder); }

  testing::TableMaker maker_{session_};
};

TEST_F(DiscoveryTest, PagesByNameWithTheCatalogueLast) {
  Start();
  maker_.Create("Persons", kDefinition, {{"Anna", "30"}, {"Bob", "40"}});
  maker_.Create("Cars", kDefinition, {{"Fiat", "3"}});
  maker_.Create("bikes", kDefinition, {});
  Write("Zebras_Data.txt", "");
  session_.OpenTables.resize(2);  // whatever was there before is replaced
  session_.CatalogPage = 7;

  ASSERT_TRUE(Discover());
  EXPECT_EQ(Pages(), (std::vector<std::string>{"bikes", "Cars", "Persons", "Zebras", "TableDefinition"}));
  EXPECT_EQ(session_.CatalogPage, 5);
  // Each page is opened.
  EXPECT_EQ(session_.Table(2).LiveRows, 1);
  EXPECT_EQ(session_.Table(3).LiveRows, 2);
  EXPECT_EQ(session_.Table(3).Layout.RowLength, 13);
  EXPECT_EQ(session_.Table(3).PageWarning, "");
  EXPECT_EQ(session_.Table(4).PageWarning, "Zebras. Only 'Data' file exists. Reorganize the table.");
  EXPECT_EQ(session_.Table(5).Layout.RowLength, 2030);
  EXPECT_EQ(session_.Table(5).PageWarning, "");
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(DiscoveryTest, TableNamesFromDataFileNames) {
  Start();
  Write("My_Table_Data.txt", "");
  Write("persons_data.TXT", "");
  Write("Cars_Data.txt.bak", "");
  Write("Gone_Data.txt.kelmora-new", "");  // a rewrite's new file left by a crash
  Write("Notes_Key.txt", "");
  Write("Notes_Index01.txt", "");
  Write("Readme.txt", "");
  std::filesystem::create_directories(folder() + "Sub_Data.txt");
  ASSERT_TRUE(Discover());
  EXPECT_EQ(Pages(), (std::vector<std::string>{"Cars", "My_Table", "persons", "TableDefinition"}));
  EXPECT_EQ(session_.CatalogPage, 4);
  EXPECT_EQ(session_.Table(2).PageWarning, "My_Table. Only 'Data' file exists. Reorganize the table.");
}

TEST_F(DiscoveryTest, FolderWithoutDataFilesStops) {
  Write("Persons_Key.txt", "A");
  Write("Persons_Index01.txt", "A");
  EXPECT_FALSE(Discover());
  EXPECT_EQ(session_.OpenTableCount(), 0);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text,
            "Folder " + folder() + " does not contains tables.\nRunning is stopped.");
  EXPECT_EQ(dialogs_.calls()[0].title, "Kelmora");
}

TEST_F(DiscoveryTest, FolderThatCannotBeListed) {
  const std::string missing = folder() + "gone/";
  EXPECT_FALSE(DiscoverTables(session_, missing));
  EXPECT_EQ(session_.OpenTableCount(), 0);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "Error!!!!\r76    Path not found\r" + missing);
}

TEST_F(DiscoveryTest, FolderWithoutTheCatalogue) {
  Start();
  maker_.Create("Persons", kDefinition, {{"Anna", "30"}});
  maker_.Create("OldTableDefinitions", kDefinition, {{"Bob", "40"}});
  Remove("TableDefinition_Data.txt");
  Remove("TableDefinition_Key.txt");

  ASSERT_TRUE(Discover());
  // The last page names the catalogue only within its name: it is an ordinary table.
  EXPECT_EQ(Pages(), (std::vector<std::string>{"OldTableDefinitions", "Persons"}));
  EXPECT_EQ(session_.CatalogPage, 0);
  for (const auto& t : session_.OpenTables) {
    EXPECT_EQ(t.PageWarning,
              "Warning!!! The files 'Data' and 'Key' of table TableDefinition not found. Restore "
              "them by clicking right the page!");
    EXPECT_EQ(t.State, FileState::kCatalogWarning);
    EXPECT_EQ(t.LiveRows, 1);
  }
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(DiscoveryTest, OldTableDefinitionsIsAnOrdinaryPage) {
  Start();
  maker_.Create("Zoo", kDefinition, {});
  maker_.Create("OldTableDefinitions", kDefinition, {});
  maker_.Create("Alpha", kDefinition, {});
  ASSERT_TRUE(Discover());
  EXPECT_EQ(Pages(), (std::vector<std::string>{"Alpha", "OldTableDefinitions", "Zoo", "TableDefinition"}));
  EXPECT_EQ(session_.CatalogPage, 4);
  EXPECT_EQ(session_.Table(2).PageWarning, "");
}

TEST_F(DiscoveryTest, ATableThatCannotBeOpenedDoesNotStopTheScan) {
  Start();
  maker_.Create("Cars", kDefinition, {{"Fiat", "3"}});
  maker_.Create("Persons", kDefinition, {{"Anna", "30"}});
  std::string key = Read("Cars_Key.txt");
  key[0] = 'Z';
  Write("Cars_Key.txt", key);

  ASSERT_TRUE(Discover());
  EXPECT_EQ(Pages(), (std::vector<std::string>{"Persons", "TableDefinition"}));
  EXPECT_EQ(session_.CatalogPage, 2);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].title, "Table: Cars");
  EXPECT_EQ(dialogs_.calls()[0].text, "Fatal error! Delete 'Key' file.");
}

// Another user reorganizes a table: its files are held and its new data file stands
// beside the old one. The table is opened once, and reported in use once.
TEST_F(DiscoveryTest, ATableBeingRewrittenIsOpenedOnce) {
  Start();
  maker_.Create("Cars", kDefinition, {{"Fiat", "3"}});
  auto other = platform::NewPosixFileSystem();
  auto key = other->Open(folder() + "Cars_Key.txt", platform::OpenMode::kReadWrite);
  FileRewrite rewrite(*other, folder() + "Cars_Data.txt");

  ASSERT_TRUE(Discover());
  EXPECT_EQ(Pages(), (std::vector<std::string>{"TableDefinition"}));
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].title, "Table: Cars");
  EXPECT_EQ(dialogs_.calls()[0].text, "Table in use. Try later.\r\r (70  Permission denied)");
}

// The listings of the folder that a start-up with discovery makes, through a session of
// its own on a folder that has stood still for a while.
int ListingsOfAStartUp(const std::string& folder, platform::FileSystem& fs) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 10;
  times[1] = times[0];
  EXPECT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  platform::FaultyFileSystem counted(fs);
  ScriptedDialogs dialogs;
  Session s(counted, dialogs);
  EXPECT_EQ(RunStartUp(s, {folder}), StartResult::kShowWindow);
  EXPECT_TRUE(DiscoverTables(s, s.DataFolder));
  for (const TableDesc& t : s.OpenTables) EXPECT_EQ(t.PageWarning, "") << t.TableName;
  return counted.Calls(platform::FaultyFileSystem::Op::List);
}

// Each table's files are found in one listing of the folder, whatever their letter case:
// looking up the index files a table does not have lists nothing more, so a start-up
// lists the folder as often on forty tables as on one.
TEST_F(DiscoveryTest, StartUpListsTheFolderAsOftenOnManyTablesAsOnOne) {
  Start();
  maker_.Create("T00", kDefinition, {{"Anna", "30"}});
  std::filesystem::rename(folder() + "T00_Index01.txt", folder() + "t00_index01.TXT");
  const int one = ListingsOfAStartUp(folder(), *fs_);
  for (int i = 1; i < 40; ++i)
    maker_.Create("T" + std::string(i < 10 ? "0" : "") + std::to_string(i), kDefinition,
                  {{"Bob", "40"}});
  std::filesystem::rename(folder() + "T07_Index01.txt", folder() + "t07_INDEX01.TXT");
  std::filesystem::rename(folder() + "T08_Key.txt", folder() + "T08_KEY.txt");
  EXPECT_EQ(ListingsOfAStartUp(folder(), *fs_), one);
  EXPECT_LE(one, 4);
}

}  // namespace
}  // namespace kelmora
