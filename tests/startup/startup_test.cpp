#include "startup/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/text.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"

namespace kelmora {
namespace {

using testing::I16;
using testing::I32;

namespace fs = std::filesystem;

std::string Column(const std::string& name, int type, int length, int role) {
  return name + std::string(20 - name.size(), ' ') + static_cast<char>(type) + '\0' + I32(length) +
         static_cast<char>(role) + std::string(5, '\0');
}

class StartupTest : public testing::SessionTest {
 protected:
  StartResult Start(const std::string& arg) { return RunStartUp(session_, {arg}); }
};

TEST_F(StartupTest, EmptyFolderReceivesTheCatalogueAndTheWorkFolders) {
  ASSERT_EQ(Start(folder()), StartResult::kShowWindow);

  const std::string definition =
      "Name          As String * 30    UseAs Key Unique\r\nDefinition    As String * 2000";
  std::string row = "TableDefinition" + std::string(15, ' ') + definition;
  row.resize(2030, ' ');
  EXPECT_EQ(Read("TableDefinition_Data.txt"), row);

  // 271 + 2 x 32 bytes of header, one entry of 30 + 8 bytes; 32767 / 38 = 862 per block.
  std::string key = std::string("A") + I32(335) + I32(0) + I32(1) + I32(862 * 38) + I32(862) +
                    I32(2030) + I16(1) + '\0' + '.' + I16(2) + std::string(9, '\0') +
                    std::string(221, '\0') + I16(1) + I32(2) + I32(1) +
                    Column("Name", 8, 30, 0) + Column("Definition", 8, 2000, 99) + I16(8) + I16(30) +
                    "TableDefinition" + std::string(15, ' ') + I32(1);
  ASSERT_EQ(key.size(), 335u + 38u);
  EXPECT_EQ(Read("TableDefinition_Key.txt"), key);

  EXPECT_TRUE(fs::is_directory(folder() + "temp"));
  EXPECT_TRUE(fs::is_directory(folder() + "PersData"));
  EXPECT_EQ(session_.DataFolder, folder());
  EXPECT_EQ(session_.PersDataFolder, folder() + "PersData/");
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "Kelmora was started in the folder: \r" + folder());
  EXPECT_EQ(dialogs_.calls()[0].title, "Kelmora");
}

TEST_F(StartupTest, ItalianStartAndTheLanguageSuffix) {
  struct Case {
    std::string suffix, language;
  };
  for (const Case& c : {Case{"", "E"}, Case{"|e", "E"}, Case{"| E ", "E"}, Case{"|", ""},
                        Case{"|I", "I"}, Case{"|x", "X"}}) {
    Session s(*fs_, dialogs_);
    fs::create_directories(folder() + "empty");
    EXPECT_EQ(RunStartUp(s, {folder() + "empty" + c.suffix}), StartResult::kShowWindow) << c.suffix;
    EXPECT_EQ(s.Language, c.language) << c.suffix;
    EXPECT_EQ(s.DataFolder, folder() + "empty/");
    fs::remove_all(folder() + "empty");
  }
  auto calls = dialogs_.TakeCalls();
  EXPECT_EQ(calls[0].text, "Kelmora was started in the folder: \r" + folder() + "empty/");
  EXPECT_EQ(calls[3].text, Utf8ToCp1252("Kelmora è stato avviato nella cartella: \r") + folder() + "empty/");
}

TEST_F(StartupTest, OnlyTheLastBarStartsTheSuffix) {
  fs::create_directories(folder() + "a|I");
  ASSERT_EQ(Start(folder() + "a|I|E"), StartResult::kShowWindow);
  EXPECT_EQ(session_.Language, "E");
  EXPECT_EQ(session_.DataFolder, folder() + "a|I/");
}

TEST_F(StartupTest, FolderWithOrWithoutItsSlashAndRelativeFolders) {
  fs::create_directories(folder() + "d");
  ASSERT_EQ(Start(folder() + "d/"), StartResult::kShowWindow);
  EXPECT_EQ(session_.DataFolder, folder() + "d/");
  dialogs_.TakeCalls();

  Session s(*fs_, dialogs_);
  auto cwd = fs::current_path();
  fs::current_path(folder());
  StartResult r = RunStartUp(s, {"d"});
  fs::current_path(cwd);
  ASSERT_EQ(r, StartResult::kShowWindow);
  EXPECT_EQ(s.DataFolder, folder() + "d/");
}

TEST_F(StartupTest, OnlyAFolderWithoutFilesIsBootstrapped) {
  fs::create_directories(folder() + "sub/inner");
  ASSERT_EQ(Start(folder()), StartResult::kShowWindow);
  EXPECT_TRUE(fs::exists(folder() + "TableDefinition_Data.txt"));

  fs::create_directories(folder() + "other");
  Write("other/Persons_Data.txt", "");
  Session s(*fs_, dialogs_);
  dialogs_.TakeCalls();
  ASSERT_EQ(RunStartUp(s, {folder() + "other"}), StartResult::kShowWindow);
  EXPECT_FALSE(fs::exists(folder() + "other/TableDefinition_Data.txt"));
  EXPECT_TRUE(fs::is_directory(folder() + "other/temp"));
  EXPECT_TRUE(dialogs_.calls().empty());
}

TEST_F(StartupTest, MissingFolderEndsTheProgram) {
  const std::string missing = folder() + "nowhere";
  EXPECT_EQ(Start(missing + "|I"), StartResult::kEnd);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, Utf8ToCp1252("Errore!!!!\r76    Impossibile trovare il percorso\r") + missing);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(StartupTest, EmptyCommandLineShowsTheUsage) {
  EXPECT_EQ(RunStartUp(session_, {}), StartResult::kEnd);
  EXPECT_EQ(RunStartUp(session_, {"  ", ""}), StartResult::kEnd);
  ASSERT_EQ(dialogs_.calls().size(), 2u);
  EXPECT_EQ(dialogs_.calls()[0].title, "Kelmora 2.0");
  EXPECT_EQ(dialogs_.calls()[0].text,
            "Run the program supplying as a parameter the full path of the folder which will "
            "contain the tables.\rEx.: c:\\Programs\\Kelmora.exe  c:\\MyFolder\r\r"
            "It is suggested to do as it follows:\r1. Create a link on Desktop at the program "
            "Kelmora.exe.\r2. Click right the icon and select Property.\r3. In 'Destination' box, "
            "fill in with the folder full path on the right side of the program full path.\r\r"
            "First time the folder must be empty.");
}

// Past the folder's checks a file error is the common report of a table with no name.
TEST_F(StartupTest, FileErrorDuringStartUpIsReportedAndEndsTheProgram) {
  platform::FaultyFileSystem faulty(*fs_);
  Session s(faulty, dialogs_);
  faulty.FailAt(platform::FaultyFileSystem::Op::Write, 1, err::kDiskFull);
  EXPECT_EQ(RunStartUp(s, {folder()}), StartResult::kEnd);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].title, "Table: ");
  EXPECT_EQ(dialogs_.calls()[0].text, " (61  Disk full)");
  dialogs_.TakeCalls();

  // A file where a work folder must be; in Italian, and a file held by another user.
  struct Case {
    const char* file;
    const char* suffix;
    const char* title;
    const char* text;
  };
  for (const Case& c :
       {Case{"temp", "", "Table: ", " (75  Path/File access error)"},
        Case{"PersData", "|I", "Tabella: ", " (75  Errore di accesso al percorso/file)"}}) {
    fs::create_directories(folder() + "w");
    Write(std::string("w/") + c.file, "");
    Session other(*fs_, dialogs_);
    EXPECT_EQ(RunStartUp(other, {folder() + "w" + c.suffix}), StartResult::kEnd) << c.file;
    const auto calls = dialogs_.TakeCalls();
    ASSERT_EQ(calls.size(), 1u) << c.file;
    EXPECT_EQ(calls[0].title, Utf8ToCp1252(c.title)) << c.file;
    EXPECT_EQ(calls[0].text, Utf8ToCp1252(c.text)) << c.file;
    fs::remove_all(folder() + "w");
  }
}

// Only a language suffix names no folder: the current folder is not taken for it.
TEST_F(StartupTest, ALanguageSuffixAloneNamesNoFolder) {
  fs::create_directories(folder() + "cwd");
  const auto cwd = fs::current_path();
  fs::current_path(folder() + "cwd");
  const StartResult r = Start("|E");
  const StartResult italian = RunStartUp(session_, {" | I "});
  fs::current_path(cwd);
  EXPECT_EQ(r, StartResult::kEnd);
  EXPECT_EQ(italian, StartResult::kEnd);
  const auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].title, "Kelmora");
  EXPECT_EQ(calls[0].text, "Error!!!!\r76    Path not found\r");
  EXPECT_EQ(calls[1].text, Utf8ToCp1252("Errore!!!!\r76    Impossibile trovare il percorso\r"));
  EXPECT_TRUE(fs::is_empty(folder() + "cwd"));
}

TEST_F(StartupTest, ShowWaitPutsTheWaitText) {
  ShowWait(session_);
  EXPECT_EQ(dialogs_.status(), "Wait ................");
}

}  // namespace
}  // namespace kelmora
