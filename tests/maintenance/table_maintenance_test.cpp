// Creating and reorganizing tables, their crypto key, and renaming, copying and deleting
// whole tables, on real files in a folder of their own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "catalog/catalog.h"
#include "maintenance/create_table.h"
#include "maintenance/crypto_key.h"
#include "maintenance/table_ops.h"
#include "platform/file_system.h"
#include "startup/discovery.h"
#include "storage/integrity_check.h"
#include "storage/row_codec.h"
#include "storage/table_cursor.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::I16;
using testing::I32;
using Kind = ScriptedDialogs::Kind;

// The three-byte code worked out by hand: base-100 digits, each XOR 205.
std::string Code(int v) {
  // Worked example: Code(345678) takes 345678 / 10000 = 34, 345678 / 100 % 100 = 56 and 345678 %
  // 100 = 78, and XORs each with 205; the first byte is one base-100 digit only while v is below
  // 1000000.
  return {static_cast<char>((v / 10000) ^ 205), static_cast<char>((v / 100 % 100) ^ 205),
          static_cast<char>((v % 100) ^ 205)};
}

// A 32-byte column record: the name space-padded to 20 bytes, the type byte, a zero byte, the
// 4-byte length, the role byte and five zero bytes (20 + 1 + 1 + 4 + 1 + 5); names longer than 20
// characters cannot be padded.
std::string ColumnBytes(const std::string& name, int type, int length, int role) {
  return name + std::string(20 - name.size(), ' ') + static_cast<char>(type) + '\0' + I32(length) +
         static_cast<char>(role) + std::string(5, '\0');
}

// Each test works on real files under folder() through session_, while dialogs_ replays queued
// answers and records every message and question shown.
class TableMaintenanceTest : public testing::SessionTest {
 protected:
  // Runs before every test body, so the maker is started before any Define or Create.
  void SetUp() override { maker_.Start(); }

  // Discovery as at start-up, then the recorded calls are forgotten.
  void Discover() {
    // Discovery starts from no open tables, as a fresh start would, so pages from an earlier
    // Discover are not kept.
    session_.OpenTables.clear();
    ASSERT_TRUE(DiscoverTables(session_, folder()));
    // Drops the dialogs shown by discovery, so that TextsOf afterwards sees only the calls of the
    // command under test.
    dialogs_.TakeCalls();
  }
  // Page 0 stands for a table without a page: the tests expect it for a table start-up could not
  // open.
  int Page(const std::string& name) { return session_.PageOf(name); }
  // The first column of every live row, in key order.
  std::vector<std::string> Keys(const std::string& table) {
    std::vector<std::string> out;
    // The key order used is that of the column at the table's first position, trimmed of its
    // padding.
    const std::string column = Trim(session_.Table(Page(table)).Positions[0].Column());
    // A new cursor is built for each step, so the loop relies on the position between First and
    // Next being held in session_ rather than in the cursor object.
    for (RowResult r = TableCursor(session_, table, column).First(); r.status == RowStatus::kOk;
         r = TableCursor(session_, table, column).Next())
      out.push_back(Trim(r.values[0].ToText()));
    return out;
  }
  void Answer(std::initializer_list<const char*> answers) {
    for (const char* a : answers) dialogs_.Queue(a);
  }
  // Names are appended straight to folder(), so it ends with a separator; names such as "temp/x"
  // reach into subfolders.
  bool Exists(const std::string& name) { return std::filesystem::exists(folder() + name); }
  // Every file of the folder (not its subfolders) with its bytes.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> out;
    // Only top-level regular files are taken, so the temp work folder and its copies never enter a
    // comparison of snapshots.
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      if (e.is_regular_file()) out[e.path().filename().string()] = Read(e.path().filename().string());
    return out;
  }
  // Joins "title: text" lines of every call of one kind recorded since the last TakeCalls; tests
  // search this text with find.
  std::string TextsOf(Kind kind) {
    std::string out;
    for (const auto& c : dialogs_.calls())
      if (c.kind == kind) out += c.title + ": " + c.text + "\n";
    return out;
  }

  // Built after the base class, so the session_ it is bound to already exists.
  testing::TableMaker maker_{session_};
};

// A row is 6 + 3 + 5 = 14 bytes, as in "zed   40 Rome "; the two UseAs Index columns give Index01
// and Index02.
const char kPeople[] = "Id As String*6 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nCity As String*5 UseAs Index";

TEST_F(TableMaintenanceTest, NewTableGetsFilesHoldingOnlyTheirHeaders) {
  maker_.Define("Ab", "Id As String*10 UseAs Key Unique\r\nNote As String*5");
  Discover();
  // Confirms the creation, then declines encryption.
  Answer({"yes", "no"});
  ASSERT_EQ(CreateTable(session_, "Ab", "Id As String*10 UseAs Key Unique\r\nNote As String*5"),
            Outcome::kDone);
  // The encryption question of a new table is asked in the window's language.
  EXPECT_NE(TextsOf(Kind::Question).find("Table: Ab: Do you want to encrypt the table?"),
            std::string::npos);
  EXPECT_NE(TextsOf(Kind::Message).find("Creation/Reorganization done."), std::string::npos);
  // A new table starts with an empty data file.
  EXPECT_EQ(Read("Ab_Data.txt"), "");
  // 18-byte entries (10 + 2 + 6), 32767 / 18 = 1820 to a block.
  const std::string header = std::string("A") + I32(335) + I32(0) + I32(0) + I32(1820 * 18) + I32(1820) +
                             I32(15) + I16(1) + '\0' + '.' + I16(2) + std::string(6, '\0') + Code(0) +
                             std::string(221, '\0') + I16(1) + I32(2) + I32(1) +
                             ColumnBytes("Id", 8, 10, 0) + ColumnBytes("Note", 8, 5, 99);
  EXPECT_EQ(Read("Ab_Key.txt"), header);
  ASSERT_NE(Page("Ab"), 0);
  EXPECT_EQ(session_.Table(Page("Ab")).LiveRows, 0);
}

// The outcome of a creation is told under the program's title; its confirmation and its
// questions under the table's.
TEST_F(TableMaintenanceTest, CreationOutcomesAreTitledWithTheProgram) {
  maker_.Define("Ab", "Id As String*10 UseAs Key Unique");
  maker_.Define("Bad", "Id As Nothing UseAs Key Unique");
  Discover();
  // Each case gives the table, the definition as shown, the answers to queue and the message
  // expected: the first shows a length (12) other than the saved one (10), the second a type that
  // is not valid, the third succeeds.
  const struct {
    const char* name;
    const char* shown;
    std::initializer_list<const char*> answers;
    const char* message;
  } cases[] = {
      {"Ab",
       "Id As String*12 UseAs Key Unique",
       {"yes"},
       "Kelmora: New or updated TableDefinition. Save first!"},
      {"Bad", "Id As Nothing UseAs Key Unique", {"yes", "no"}, "Kelmora: Wrong TableDefinition."},
      {"Ab",
       "Id As String*10 UseAs Key Unique",
       {"yes", "no"},
       "Kelmora: Creation/Reorganization done."},
  };
  // The confirmation is asked in every case, even those stopped by the definition, and TakeCalls
  // at the end keeps each case's messages apart.
  for (const auto& c : cases) {
    Answer(c.answers);
    (void)CreateTable(session_, c.name, c.shown);
    const std::string messages = TextsOf(Kind::Message);
    EXPECT_NE(messages.find(std::string(c.message) + "\n"), std::string::npos) << messages;
    EXPECT_NE(TextsOf(Kind::Question).find(std::string("Table: ") + c.name + ": Do you confirm"),
              std::string::npos);
    dialogs_.TakeCalls();
  }
}

TEST_F(TableMaintenanceTest, ExternalFixedLengthFileIsIndexedInPlace) {
  maker_.Define("Ext", kPeople);
  // A data file already there before creation: three 14-byte rows in no key order.
  Write("Ext_Data.txt", "zed   40 Rome ann   31 Milanbob   22 Pisa ");
  Discover();
  // Confirms, then "0" for a plain table with no cipher key.
  Answer({"yes", "0"});
  ASSERT_EQ(CreateTable(session_, "Ext", kPeople), Outcome::kDone);
  EXPECT_EQ(Keys("Ext"), (std::vector<std::string>{"ann", "bob", "zed"}));
  // Indexing in place: the data file keeps its bytes and no copy of it is left in temp.
  EXPECT_EQ(Read("Ext_Data.txt"), "zed   40 Rome ann   31 Milanbob   22 Pisa ");
  // Offsets 31 to 36 of the header hold the passwords.
  EXPECT_EQ(Read("Ext_Index01.txt").substr(31, 6), std::string(6, '\0'));  // no passwords
  EXPECT_FALSE(Exists("temp/Ext_Data.txt"));
}

// A user who can write in a shared folder may plant links at the names of work files:
// creation and reorganization remove them and write nothing through them.
TEST_F(TableMaintenanceTest, LinksPlantedAtWorkFilesAreNeverWrittenThrough) {
  maker_.Define("Ext", kPeople);
  Write("Ext_Data.txt", "zed   40 Rome ann   31 Milanbob   22 Pisa ");
  Discover();
  // Targets live in a folder of their own, so any write through a link shows up there.
  platform::testing::TempFolder outside;
  // Every name a link is planted at, beside the table files and in temp.
  const std::vector<std::string> workNames = {"Ext_Data.txt.kelmora-new",
                                              "Ext_Key.txt.kelmora-new",
                                              "Ext_Index01.txt.kelmora-new",
                                              "Ext_Index02.txt.kelmora-new",
                                              "temp/Ext_Data.txt",
                                              "temp/Ext_Data.txt.kelmora-undo",
                                              "temp/Ext_Key.txt.kelmora-undo",
                                              "temp/Ext_Index01.txt.kelmora-undo"};
  // temp must exist before links can be planted inside it.
  std::filesystem::create_directories(folder() + "temp");
  // Each name gets a fresh target holding known text; the old entry is removed first because
  // create_symlink fails when the path already exists.
  auto plant = [&] {
    for (size_t k = 0; k < workNames.size(); ++k) {
      const std::string target = outside / ("target" + std::to_string(k));
      outside.Write("target" + std::to_string(k), "not the table's");
      std::filesystem::remove(folder() + workNames[k]);
      std::filesystem::create_symlink(target, folder() + workNames[k]);
    }
  };
  // Reads by full path, since the fixture's Read works only relative to folder().
  auto ReadOutside = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto untouched = [&] {
    for (size_t k = 0; k < workNames.size(); ++k)
      EXPECT_EQ(ReadOutside(outside / ("target" + std::to_string(k))), "not the table's")
          << workNames[k];
  };
  // Planted before the first creation, indexing the external file in place.
  plant();
  Answer({"yes", "0"});
  ASSERT_EQ(CreateTable(session_, "Ext", kPeople), Outcome::kDone);
  untouched();
  EXPECT_EQ(Keys("Ext"), (std::vector<std::string>{"ann", "bob", "zed"}));
  // Reorganized, enciphered: every file is rewritten and snapshotted on the way.
  plant();
  // Confirms, then accepts encryption.
  Answer({"yes", "yes"});
  ASSERT_EQ(CreateTable(session_, "Ext", kPeople), Outcome::kDone);
  untouched();
  EXPECT_NE(session_.Table(Page("Ext")).Layout.CryptoKey, 0);
  EXPECT_EQ(Keys("Ext"), (std::vector<std::string>{"ann", "bob", "zed"}));
}

// The work folder linked to another folder: a change that would keep its copies there is
// refused, and nothing is written where the link leads.
TEST_F(TableMaintenanceTest, AWorkFolderThatIsALinkIsRefused) {
  maker_.Create("Ppl", kPeople, {{"zed", "40", "Rome"}, {"ann", "31", "Milan"}});
  Discover();
  platform::testing::TempFolder elsewhere;
  // The real temp folder is replaced by a link to a folder elsewhere.
  std::filesystem::remove_all(folder() + "temp");
  std::filesystem::create_directory_symlink(elsewhere.path(), folder() + "temp");
  const std::string data = Read("Ppl_Data.txt");
  Answer({"yes", "yes"});
  EXPECT_EQ(CreateTable(session_, "Ppl", kPeople), Outcome::kStopped);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_EQ(Read("Ppl_Data.txt"), data);
  // Only the number in the message is checked, not its wording.
  EXPECT_NE(TextsOf(Kind::Message).find("75"), std::string::npos) << TextsOf(Kind::Message);
}

TEST_F(TableMaintenanceTest, ExternalSkipLineFileIsNormalizedAfterTheQuestions) {
  // SkipLine: rows are lines ended by CR LF, of any length up to the key's 6.
  const char definition[] = "Id As String*6 UseAs Key Unique\r\nSkipLine";
  maker_.Define("Lines", definition);
  // Three lines of lengths 2, 5 and 2.
  Write("Lines_Data.txt", "b1\r\na2345\r\nc3\r\n");
  Discover();
  // Confirm, plain key, normalize, and take the definition's length.
  Answer({"yes", "0", "yes", "yes"});
  ASSERT_EQ(CreateTable(session_, "Lines", definition), Outcome::kDone);
  // Each line padded to the definition's 6 characters: "b1" gains four spaces, "a2345" one.
  EXPECT_EQ(Read("Lines_Data.txt"), "b1    \r\na2345 \r\nc3    \r\n");
  // The lines as they were are kept in temp.
  EXPECT_EQ(Read("temp/Lines_Data.txt"), "b1\r\na2345\r\nc3\r\n");
  EXPECT_EQ(Keys("Lines"), (std::vector<std::string>{"a2345", "b1", "c3"}));
}

TEST_F(TableMaintenanceTest, ExternalEncryptedFileIsIndexedWithItsKeyAfterTheSample) {
  maker_.Define("Enc", kPeople);
  const std::string plain = "zed   40 Rome ann   31 Milan";
  std::string stored;
  // Each 14-byte row is enciphered on its own with key 345678, the way the table stores its rows.
  for (size_t r = 0; r < plain.size(); r += 14) stored += TransformBytes(plain.substr(r, 14), 345678, 1);
  Write("Enc_Data.txt", stored);
  Discover();
  // Confirms, types the key, then accepts the deciphered sample.
  Answer({"yes", "345678", "yes"});
  ASSERT_EQ(CreateTable(session_, "Enc", kPeople), Outcome::kDone);
  // The sample shows the rows deciphered with the key typed.
  EXPECT_NE(TextsOf(Kind::Question).find("Check if the key has right decrypted the data.\nDo you want to continue?\n\n" + plain),
            std::string::npos);
  EXPECT_EQ(Read("Enc_Data.txt"), stored);
  // Code(345678) at bytes 37 to 39 of the key file header.
  EXPECT_EQ(Read("Enc_Key.txt").substr(37, 3), Code(345678));
  EXPECT_EQ(Keys("Enc"), (std::vector<std::string>{"ann", "zed"}));
  EXPECT_EQ(session_.Table(Page("Enc")).Layout.CryptoKey, 345678);
}

// A key typed with a sign or an exponent is the number it writes.
TEST_F(TableMaintenanceTest, ExternalKeyTypedWithASignOrAnExponentIsItsNumber) {
  const std::string plain = "zed   40 Rome ann   31 Milan";
  const struct {
    const char* table;
    const char* typed;
    int32_t key;
  } cases[] = {{"EncA", "+34567", 34567}, {"EncB", " +5 ", 5}, {"EncC", "3457E2", 345700}};
  // Every table is defined and written first, so one Discover finds them all.
  for (const auto& c : cases) {
    maker_.Define(c.table, kPeople);
    std::string stored;
    for (size_t r = 0; r < plain.size(); r += 14)
      stored += TransformBytes(plain.substr(r, 14), c.key, 1);
    Write(std::string(c.table) + "_Data.txt", stored);
  }
  Discover();
  for (const auto& c : cases) {
    Answer({"yes", c.typed, "yes"});
    ASSERT_EQ(CreateTable(session_, c.table, kPeople), Outcome::kDone) << c.typed;
    EXPECT_EQ(Read(std::string(c.table) + "_Key.txt").substr(37, 3), Code(c.key)) << c.typed;
    EXPECT_EQ(Keys(c.table), (std::vector<std::string>{"ann", "zed"})) << c.typed;
    EXPECT_EQ(session_.Table(Page(c.table)).Layout.CryptoKey, c.key) << c.typed;
  }
}

TEST_F(TableMaintenanceTest, AKeyThatIsNoNumberOrRefusedSampleStopsBeforeAnyFileIsBuilt) {
  maker_.Define("Enc", kPeople);
  Write("Enc_Data.txt", "zed   40 Rome ");
  Discover();
  struct Case {
    std::vector<const char*> answers;
    bool wrongKey;
  } cases[] = {{{"yes", ""}, false},
               {{"yes", "12.5"}, true},
               {{"yes", "-3"}, true},
               {{"yes", "1234567"}, true},
               {{"yes", "12a"}, true},
               {{"yes", "12", "no"}, false},
               {{"yes", "+12345", "no"}, false},  // a sign is a number's own: the sample is shown
               {{"yes", "+1234567"}, true},
               {{"yes", "9E9"}, true},
               {{"yes", "+"}, true}};
  // The loop body queues answers itself, since cases hold a vector rather than an
  // initializer_list.
  for (const Case& c : cases) {
    for (const char* a : c.answers) dialogs_.Queue(a);
    EXPECT_EQ(CreateTable(session_, "Enc", kPeople), Outcome::kStopped) << c.answers[1];
    EXPECT_EQ(TextsOf(Kind::Message).find("Wrong key!") != std::string::npos, c.wrongKey) << c.answers[1];
    EXPECT_FALSE(Exists("Enc_Key.txt")) << c.answers[1];
    // No answer is left over: each case was asked exactly as many questions as it queued, so a
    // wrong key stops before the sample is shown.
    EXPECT_EQ(dialogs_.pendingAnswers(), 0u);
    dialogs_.TakeCalls();
  }
}

TEST_F(TableMaintenanceTest, ReorganizingDropsDeletedRowsRenumbersAndKeepsPasswords) {
  // Read password 12, write password 3456, and row 2 marked deleted.
  testing::TableOptions o;
  o.readPassword = 12;
  o.writePassword = 3456;
  o.deleted = {2};
  maker_.Create("Ppl", kPeople, {{"zed", "40", "Rome"}, {"gone", "1", "X"}, {"ann", "31", "Milan"}}, o);
  Discover();
  const std::string before = Read("Ppl_Data.txt");
  const std::string passwords = Read("Ppl_Key.txt").substr(31, 6);
  // The passwords are stored as Code(12) followed by Code(3456).
  ASSERT_EQ(passwords, Code(12) + Code(3456));
  // Confirms, then declines encryption.
  Answer({"yes", "no"});
  ASSERT_EQ(CreateTable(session_, "Ppl", kPeople), Outcome::kDone);
  // Rows 1 and 3 remain: bytes 0 to 13 and 28 to 41, dropping the deleted row at 14 to 27.
  EXPECT_EQ(Read("Ppl_Data.txt"), before.substr(0, 14) + before.substr(28, 14));
  // Dropping rows rewrites the data file, so the old one is kept in temp.
  EXPECT_EQ(Read("temp/Ppl_Data.txt"), before);
  for (const char* f : {"Ppl_Key.txt", "Ppl_Index01.txt", "Ppl_Index02.txt"}) {
    const std::string h = Read(f);
    EXPECT_EQ(h.substr(31, 6), passwords) << f;
    EXPECT_EQ(h.substr(5, 8), I32(0) + I32(2)) << f;  // no deleted row, two live ones
  }
  // ann moved up from row 3 to row 2: its key entry says so (14-byte entries after the
  // 367-byte header).
  EXPECT_EQ(Read("Ppl_Key.txt").substr(367, 28), I16(8) + I16(6) + "ann   " + I32(2) + I16(8) + I16(6) + "zed   " + I32(1));
  EXPECT_EQ(Read("Ppl_Key.txt").size(), 367u + 28u);
  // Marks the read password as given before reading.
  session_.Table(Page("Ppl")).Passwords.ReadGiven = true;
  EXPECT_EQ(Keys("Ppl"), (std::vector<std::string>{"ann", "zed"}));
}

TEST_F(TableMaintenanceTest, NoDeletedRowsAndNoCipherChangeLeavesTheDataFileAlone) {
  maker_.Create("Ppl", kPeople, {{"zed", "40", "Rome"}, {"ann", "31", "Milan"}});
  Discover();
  // The inode tells whether the data file was replaced rather than left alone.
  struct stat before {};
  ASSERT_EQ(::stat((folder() + "Ppl_Data.txt").c_str(), &before), 0);
  std::filesystem::remove(folder() + "Ppl_Index02.txt");  // rebuilt by the reorganization
  Answer({"yes", "no"});
  ASSERT_EQ(CreateTable(session_, "Ppl", kPeople), Outcome::kDone);
  struct stat after {};
  ASSERT_EQ(::stat((folder() + "Ppl_Data.txt").c_str(), &after), 0);
  // The same inode: the data file was neither rewritten nor swapped for a copy.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(Exists("temp/Ppl_Data.txt"));
  EXPECT_TRUE(Exists("Ppl_Index02.txt"));
  EXPECT_EQ(Keys("Ppl"), (std::vector<std::string>{"ann", "zed"}));
}

TEST_F(TableMaintenanceTest, EncryptingThenDecryptingReadsTheSameRows) {
  maker_.Create("Ppl", kPeople, {{"zed", "40", "Rome"}, {"ann", "31", "Milan"}, {"bob", "7", "Pisa"}});
  Discover();
  const std::string plain = Read("Ppl_Data.txt");
  Answer({"yes", "yes"});
  ASSERT_EQ(CreateTable(session_, "Ppl", kPeople), Outcome::kDone);
  const int32_t key = session_.Table(Page("Ppl")).Layout.CryptoKey;
  // A drawn key lies within the bounds DrawCryptoKey keeps.
  EXPECT_GE(key, kLowestDrawnKey);
  EXPECT_LE(key, kHighestDrawnKey);
  std::string expected;
  // Each 14-byte row enciphered on its own with the drawn key.
  for (size_t r = 0; r < plain.size(); r += 14) expected += TransformBytes(plain.substr(r, 14), key, 1);
  EXPECT_EQ(Read("Ppl_Data.txt"), expected);
  // All three header files carry the key's code at bytes 37 to 39.
  for (const char* f : {"Ppl_Key.txt", "Ppl_Index01.txt", "Ppl_Index02.txt"}) EXPECT_EQ(Read(f).substr(37, 3), Code(key)) << f;
  EXPECT_EQ(Keys("Ppl"), (std::vector<std::string>{"ann", "bob", "zed"}));
  // Ordered by age through the deciphered Num keys.
  std::vector<std::string> byAge;
  // Ages 7, 31 and 40 give bob, ann, zed, so the Age index was built from deciphered values.
  for (RowResult r = TableCursor(session_, "Ppl", "Age").First(); r.status == RowStatus::kOk;
       r = TableCursor(session_, "Ppl", "Age").Next())
    byAge.push_back(Trim(r.values[0].ToText()));
  EXPECT_EQ(byAge, (std::vector<std::string>{"bob", "ann", "zed"}));

  // ShowCryptoKey returns the key and shows it in a message.
  EXPECT_EQ(ShowCryptoKey(session_, Page("Ppl")), key);
  EXPECT_NE(TextsOf(Kind::Message).find("Ppl Crypto Key: " + std::to_string(key)), std::string::npos);

  // Confirms, then accepts decryption.
  Answer({"yes", "yes"});
  ASSERT_EQ(CreateTable(session_, "Ppl", kPeople), Outcome::kDone);
  EXPECT_NE(TextsOf(Kind::Question).find("The table is encrypted. Do you want to decrypt it?"), std::string::npos);
  EXPECT_EQ(Read("Ppl_Data.txt"), plain);
  // Decrypted, the header carries Code(0) where the key's code was.
  EXPECT_EQ(Read("Ppl_Key.txt").substr(37, 3), Code(0));
  EXPECT_EQ(Keys("Ppl"), (std::vector<std::string>{"ann", "bob", "zed"}));
}

// Start-up could not open a table (another user held it), so it has no page. Creating it
// then is no new table over its rows: the table is opened first, and the command stops
// while it is still held, or reorganizes it keeping its passwords and its crypto key.
TEST_F(TableMaintenanceTest, ATableStartUpCouldNotOpenIsReorganizedAsItIs) {
  testing::TableOptions o;
  o.cryptoKey = 345678;
  o.readPassword = 12;
  maker_.Create("Ppl", kPeople,
                {{"zed", "40", "Rome"}, {"ann", "31", "Milan"}, {"kim", "52", "Pisa"},
                 {"bob", "25", "Bari"}, {"lea", "19", "Como"}},
                o);
  // A second file system opening the key file read-write stands for another user holding the
  // table.
  auto other = platform::NewPosixFileSystem();
  auto held = other->Open(folder() + "Ppl_Key.txt", platform::OpenMode::kReadWrite);
  Discover();
  // Discovery could not open it, so it has no page.
  ASSERT_EQ(Page("Ppl"), 0);

  const auto before = Snapshot();
  Answer({"yes"});  // the confirmation only: no question about the cipher follows
  EXPECT_EQ(CreateTable(session_, "Ppl", kPeople), Outcome::kStopped);
  // The whole message text is checked: one refusal and nothing else.
  EXPECT_EQ(TextsOf(Kind::Message),
            "Table: Ppl: Table in use. Try later.\r\r (70  Permission denied)\n");
  EXPECT_EQ(TextsOf(Kind::Question).find("Do you want to encrypt the table?"), std::string::npos);
  EXPECT_TRUE(Snapshot() == before) << "the files changed";

  // Releases the key file so that the next attempt can open the table.
  held.reset();
  dialogs_.TakeCalls();
  // Confirms, then declines decryption, keeping the key.
  Answer({"yes", "no"});
  ASSERT_EQ(CreateTable(session_, "Ppl", kPeople), Outcome::kDone);
  EXPECT_NE(TextsOf(Kind::Question).find("The table is encrypted. Do you want to decrypt it?"),
            std::string::npos);
  for (const char* f : {"Ppl_Key.txt", "Ppl_Index01.txt", "Ppl_Index02.txt"}) {
    // Read password 12 is kept at bytes 31 to 33 of every header, and the key at 37 to 39.
    EXPECT_EQ(Read(f).substr(31, 3), Code(12)) << f;
    EXPECT_EQ(Read(f).substr(37, 3), Code(345678)) << f;
  }
  // The data stays enciphered, byte for byte as before.
  EXPECT_EQ(Read("Ppl_Data.txt"), before.at("Ppl_Data.txt"));
  session_.Table(Page("Ppl")).Passwords.ReadGiven = true;
  // Its keys and indexes were built from the deciphered rows.
  EXPECT_EQ(Keys("Ppl"), (std::vector<std::string>{"ann", "bob", "kim", "lea", "zed"}));
  // An empty list from the integrity check means no problem was found.
  EXPECT_EQ(CheckTableFiles(session_, "Ppl"), std::vector<std::string>{});
}

// A drawn key lies in its range and changes every byte of a row of up to 255 characters:
// a key that left bytes as they are (one in 256 would leave the whole row) is never drawn.
TEST(DrawCryptoKey, DrawsKeysThatChangeEveryByteOfARow) {
  const std::string row(255, 'A');
  // Each bound starts at the opposite end of the range, so the first key drawn moves both.
  int32_t lowest = kHighestDrawnKey, highest = kLowestDrawnKey;
  for (int i = 0; i < 3000; ++i) {
    const int32_t key = DrawCryptoKey();
    ASSERT_GE(key, kLowestDrawnKey);
    ASSERT_LE(key, kHighestDrawnKey);
    lowest = std::min(lowest, key);
    highest = std::max(highest, key);
    // A row of 255 identical bytes: any position left as 'A' fails the draw.
    const std::string enciphered = CryptWithKey(row, key, 1);
    for (size_t p = 0; p < row.size(); ++p)
      ASSERT_NE(enciphered[p], 'A') << "key " << key << ", position " << p + 1;
  }
  // Spread over the range, not stuck in a corner of it.
  EXPECT_LT(lowest, 260000);
  EXPECT_GT(highest, 970000);
  // Keys that are not drawn: one leaves every byte, an odd one the 128th.
  EXPECT_EQ(CryptWithKey(row, 199999 + 256 * 200, 1), row);
  // With key 234567 the byte at index 127, the 128th, stays 'A'.
  EXPECT_EQ(CryptWithKey(row, 234567, 1)[127], 'A');
}

TEST(CopySelection, PicksTheFilesOfATableByNameWhateverTheirCase) {
  struct Case {
    const char* file;
    const char* table;
    bool taken;
  } cases[] = {
      {"Ab_Data.txt", "Ab", true},
      {"ab_Index03.txt", "Ab", true},
      {"AB_KEY.TXT", "Ab", true},
      {"Abc_Data.txt", "Ab", false},
      {"Ab_DataSort.txt", "Ab", false},
      {"XAb_Data.txt", "Ab", false},
      {"Ab_Data.txt.kelmora-new", "Ab", false},
      {"Abc_Data.txt", "", true},
      {"Q_Index10.txt", "", true},
      {"Ab_DataSort.txt", "", false},
      {"notes.txt", "", false},
      {"Ab_Key.txt.kelmora-new", "", false},
      // Table "Ab_Index" is another table than "Ab".
      {"Ab_Index_Data.txt", "Ab", false},
      {"Ab_Index_Key.txt", "Ab", false},
      {"Ab_Index_Index01.txt", "Ab", false},
      {"Ab_Index10.txt", "Ab", true},
      {"Ab_Index_Data.txt", "", true},
      {"Ab_Indexes.txt", "", false},
      {"_Data.txt", "", false},
  };
  // An empty table name selects the files of every table; a named one only that table's own files.
  for (const Case& c : cases) EXPECT_EQ(SelectedForCopy(c.file, c.table), c.taken) << c.file << " / " << c.table;
}

TEST_F(TableMaintenanceTest, CopyIntoAnotherFolderTakesExactlyTheTablesFilesAndAsksBeforeReplacing) {
  // Three index columns give the files Index01 to Index03.
  maker_.Create("Ab", "Id As String*4 UseAs Key Unique\r\nN As Num*2 UseAs Index\r\nM As Num*2 UseAs Index\r\nK As Num*2 UseAs Index",
                {{"a", "1", "2", "3"}});
  maker_.Create("Abc", "Id As String*4 UseAs Key Unique", {{"x"}});
  // A lower-case name, to show the copy picks files whatever their case.
  std::filesystem::rename(folder() + "Ab_Index03.txt", folder() + "ab_Index03.txt");
  // A work file beside the table, which no copy takes.
  Write("Ab_DataSort.txt", "sort work");
  Discover();
  platform::testing::TempFolder dest;
  // In these tests "1" renames, "2" copies under a new name, "3" copies the table into a folder
  // and "4" copies every table.
  dialogs_.Queue("3");
  dialogs_.Queue(dest.path().substr(0, dest.path().size() - 1));  // without the trailing slash
  ASSERT_EQ(CopyTableCommand(session_, "Ab", "x"), Outcome::kDone);
  std::set<std::string> copied;
  for (const auto& e : std::filesystem::directory_iterator(dest.path())) copied.insert(e.path().filename().string());
  // Exactly the five files of Ab: neither Abc's nor the sort file.
  EXPECT_EQ(copied, (std::set<std::string>{"Ab_Data.txt", "Ab_Key.txt", "Ab_Index01.txt", "Ab_Index02.txt", "ab_Index03.txt"}));
  EXPECT_EQ(dest.Read("Ab_Key.txt"), Read("Ab_Key.txt"));
  // The message shows the folder with its trailing slash, although it was typed without one.
  EXPECT_NE(TextsOf(Kind::Message).find("The table: Ab has been copied into: " + dest.path()), std::string::npos);

  // Files already there are replaced only when the user agrees.
  dest.Write("Ab_Data.txt", "theirs");
  dialogs_.TakeCalls();
  // The last "no" refuses to replace the files already there.
  Answer({"3", dest.path().c_str(), "no"});
  EXPECT_EQ(CopyTableCommand(session_, "Ab", "x"), Outcome::kStopped);
  EXPECT_EQ(dest.Read("Ab_Data.txt"), "theirs");
  // The five files of the first copy are already in the folder.
  EXPECT_NE(TextsOf(Kind::Question).find("already holds files of the same name: 5"), std::string::npos);
  // Copies every table, replacing after the "yes".
  Answer({"4", dest.path().c_str(), "yes"});
  EXPECT_EQ(CopyTableCommand(session_, "Ab", "x"), Outcome::kDone);
  EXPECT_EQ(dest.Read("Ab_Data.txt"), Read("Ab_Data.txt"));
  EXPECT_TRUE(std::filesystem::exists(dest.path() + "Abc_Key.txt"));
  // Copying every table takes the catalogue's files too.
  EXPECT_TRUE(std::filesystem::exists(dest.path() + "TableDefinition_Data.txt"));
  EXPECT_FALSE(std::filesystem::exists(dest.path() + "Ab_DataSort.txt"));
}

// Copying every table holds the files of one table at a time, so that a folder of more
// files than a process may have open is copied all the same, each file whole.
TEST_F(TableMaintenanceTest, CopyOfEveryTableHoldsOneTableAtATime) {
  for (int i = 0; i < 30; ++i)
    maker_.Create("T" + std::to_string(i), kPeople, {{"a" + std::to_string(i), "1", "x"}});
  Discover();
  platform::testing::TempFolder dest;
  int open = 0;
  // Counts the descriptors already open, so the limit below leaves a fixed margin above them.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit low = before;
  // 30 tables of 4 files each make 120 of the folder's 122 files, far more than the 24 spare
  // descriptors.
  low.rlim_cur = static_cast<rlim_t>(open + 24);  // far fewer than the folder's 122 files
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Answer({"4", dest.path().c_str()});
  const Outcome copied = CopyTableCommand(session_, "T0", "x");
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_EQ(copied, Outcome::kDone) << TextsOf(Kind::Message);
  std::map<std::string, std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(dest.path()))
    copies[e.path().filename().string()] = dest.Read(e.path().filename().string());
  std::map<std::string, std::string> sources = Snapshot();
  EXPECT_EQ(copies.size(), 122u);
  // Every file copied whole: names and bytes match the folder's.
  EXPECT_EQ(copies, sources);
}

TEST_F(TableMaintenanceTest, RenamingMovesEveryFileAndTheCatalogueRowFollows) {
  const char definition[] = "Id As String*4 UseAs Key Unique\r\nN As Num*2 UseAs Index\r\nM As Num*2 UseAs Index\r\nK As Num*2 UseAs Index";
  maker_.Create("Ab", definition, {{"a", "1", "2", "3"}, {"b", "4", "5", "6"}});
  Discover();
  const auto before = Snapshot();
  const int page = Page("Ab");
  // Renames Ab to Zq.
  Answer({"1", "Zq"});
  ASSERT_EQ(CopyTableCommand(session_, "Ab", definition), Outcome::kDone);
  const auto after = Snapshot();
  for (const char* suffix : {"_Data.txt", "_Key.txt", "_Index01.txt", "_Index02.txt", "_Index03.txt"}) {
    EXPECT_FALSE(after.count(std::string("Ab") + suffix)) << suffix;
    ASSERT_TRUE(after.count(std::string("Zq") + suffix)) << suffix;
    // Each file moved under the new name with its bytes unchanged.
    EXPECT_EQ(after.at(std::string("Zq") + suffix), before.at(std::string("Ab") + suffix)) << suffix;
  }
  // Status 0 finds the catalogue row under the new name, 1 finds none under the old.
  EXPECT_EQ(ReadCatalogRows(session_, "Zq", "").status, 0);
  EXPECT_EQ(ReadCatalogRows(session_, "Ab", "").status, 1);
  EXPECT_EQ(Page("Zq"), page);  // the same page follows the table
  EXPECT_EQ(session_.Table(page).PageWarning, "");
  EXPECT_EQ(Keys("Zq"), (std::vector<std::string>{"a", "b"}));

  // A name in use, or not a name, changes nothing.
  maker_.Define("Taken", "Id As String*4 UseAs Key Unique");
  const auto defined = Snapshot();
  Answer({"1", "taken"});
  EXPECT_EQ(CopyTableCommand(session_, "Zq", definition), Outcome::kStopped);
  Answer({"1", "a/b", ""});
  EXPECT_EQ(CopyTableCommand(session_, "Zq", definition), Outcome::kStopped);
  EXPECT_NE(TextsOf(Kind::Message).find("taken: table or definition already exists!"), std::string::npos);
  EXPECT_NE(TextsOf(Kind::Message).find("Character: / wrong!"), std::string::npos);
  // Neither refused rename changed any file.
  EXPECT_EQ(Snapshot(), defined);
}

TEST_F(TableMaintenanceTest, CopyUnderANewNameLeavesTheOriginalAndOpensTheCopy) {
  maker_.Create("Ab", kPeople, {{"zed", "40", "Rome"}});
  Discover();
  // Copies Ab under the new name Ac.
  Answer({"2", "Ac"});
  ASSERT_EQ(CopyTableCommand(session_, "Ab", kPeople), Outcome::kDone);
  for (const char* suffix : {"_Data.txt", "_Key.txt", "_Index01.txt", "_Index02.txt"})
    EXPECT_EQ(Read(std::string("Ac") + suffix), Read(std::string("Ab") + suffix)) << suffix;
  ASSERT_NE(Page("Ac"), 0);
  EXPECT_TRUE(session_.Table(Page("Ac")).CatalogFlag);  // no catalogue row for the copy
  // The original's catalogue row stays.
  EXPECT_EQ(ReadCatalogRows(session_, "Ab", "").status, 0);
}

TEST_F(TableMaintenanceTest, DeletingATableRemovesItsFilesAndRetiresItsPage) {
  maker_.Create("Ab", kPeople, {{"zed", "40", "Rome"}});
  // A stray index file, removed with the others.
  Write("Ab_Index05.txt", "left over");
  Discover();
  // Confirms the deletion.
  Answer({"yes"});
  ASSERT_EQ(DeleteTableCommand(session_, "Ab", kPeople), Outcome::kDone);
  for (const char* f : {"Ab_Data.txt", "Ab_Key.txt", "Ab_Index01.txt", "Ab_Index02.txt", "Ab_Index05.txt"}) EXPECT_FALSE(Exists(f)) << f;
  // The page stays, marked with a warning.
  EXPECT_EQ(session_.Table(Page("Ab")).PageWarning, "Table deleted.");
  EXPECT_EQ(ReadCatalogRows(session_, "Ab", "").status, 0);  // the definition stays
  // Neither the catalogue nor a table without files can be deleted.
  EXPECT_EQ(DeleteTableCommand(session_, "TableDefinition", "x"), Outcome::kStopped);
  // Ab has no files left, so a second deletion is refused.
  EXPECT_EQ(DeleteTableCommand(session_, "Ab", kPeople), Outcome::kStopped);
  EXPECT_NE(TextsOf(Kind::Message).find("Table 'TableDefinition': impossible to delete!"), std::string::npos);
  EXPECT_NE(TextsOf(Kind::Message).find("The table does not exist. Use 'Delete'!"), std::string::npos);
}

// Another process holding one file of the table for reading.
class Holder {
 public:
  // Forks a child that takes a read lock on the file, reports through one pipe whether it got it,
  // and holds it until the other pipe is closed.
  explicit Holder(const std::string& path) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    // In the child: its copies of the unused pipe ends are closed.
    if (pid_ == 0) {
      ::close(release[1]);  // the read below ends when the test closes its end
      ::close(ready[0]);
      int fd = ::open(path.c_str(), O_RDONLY);
      // Zero-filled, so l_start and l_len are 0 and the lock covers the whole file.
      struct flock l {};
      l.l_type = F_RDLCK;
      l.l_whence = SEEK_SET;
      // F_OFD_SETLK does not wait: '0' is sent when the open or the lock fails.
      char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &l) == 0 ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      // read returns at end of file, once the parent closes its write end.
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // The write end kept open is what keeps the child holding the lock.
    release_ = release[1];
    char ok = '0';
    // Waits until the child has tried the lock, so the test never runs before it is held.
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, '1');
  }
  // Closing the write end lets the child exit; waitpid then reaps it.
  ~Holder() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST_F(TableMaintenanceTest, RenameAndDropAreRefusedWhileAnotherProcessReadsAFile) {
  maker_.Create("Ab", kPeople, {{"zed", "40", "Rome"}, {"ann", "31", "Milan"}});
  Discover();
  // Data, key and one index file held in turn: holding any one of them must block every command.
  for (const char* held : {"Ab_Data.txt", "Ab_Key.txt", "Ab_Index02.txt"}) {
    const auto before = Snapshot();
    {
      // The scope ends the holder before the snapshot is compared.
      Holder other(folder() + held);
      Answer({"1", "Zq"});
      EXPECT_EQ(CopyTableCommand(session_, "Ab", kPeople), Outcome::kStopped) << held;
      Answer({"yes"});
      EXPECT_EQ(DeleteTableCommand(session_, "Ab", kPeople), Outcome::kStopped) << held;
      // Confirms, then accepts encryption, so reorganizing would rewrite every file.
      Answer({"yes", "yes"});
      EXPECT_EQ(CreateTable(session_, "Ab", kPeople), Outcome::kStopped) << held;
    }
    EXPECT_EQ(Snapshot(), before) << held;
    const std::string messages = TextsOf(Kind::Message);
    size_t refusals = 0;
    for (size_t at = messages.find("Table in use. Try later."); at != std::string::npos;
         at = messages.find("Table in use. Try later.", at + 1))
      ++refusals;
    // One refusal each for rename, delete and reorganize.
    EXPECT_EQ(refusals, 3u) << held << "\n" << messages;
    // The catalogue row and the page keep the old name.
    EXPECT_EQ(ReadCatalogRows(session_, "Ab", "").status, 0);
    EXPECT_EQ(session_.Table(Page("Ab")).TableName, "Ab");
    dialogs_.TakeCalls();
  }
}

}  // namespace
}  // namespace kelmora
