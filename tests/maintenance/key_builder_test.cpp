/*
 * Tests the building of a table's key and index files from its data file and the checks and
 * questions that come first. Each test defines a table with AddTable, writes its data file, builds
 * through BuildAll or BuildKeyFile, and compares the built files byte for byte or entry by entry.
 * Encrypted rows, sorting through work files, decimal separator detection, row length errors and
 * the normalization dialogs are each covered. A second fixture wraps the file system so that the
 * nth call of an operation fails. It checks that a failed rewrite leaves the old or the new file.
 */
#include "maintenance/key_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "common/errors.h"
#include "common/text.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"

namespace kelmora {
namespace {

using testing::F64;
using testing::I16;
using testing::I32;

// Builds one column record of a header: the name padded with spaces to 20 bytes, type, text mark,
// length, role and five zero bytes; the name must be at most 20 characters. With the header test's
// numbers each record takes 32 bytes, so four columns add 128 to the 271 fixed bytes.
std::string Column(const std::string& name, int type, int textMark, int length, int role) {
  std::string s = name + std::string(20 - name.size(), ' ');
  s += static_cast<char>(type);
  s += static_cast<char>(textMark);
  s += I32(length);
  s += static_cast<char>(role);
  s += std::string(5, '\0');
  return s;
}

// A string entry is the type code 8 that Column gives string columns, the key length, the key as
// stored and the row number; a 7-character key takes 2 + 2 + 7 + 4 = 15 bytes, the length the
// encrypted test reads. Numbers use type code 5 and dates 7, each with an 8-byte value: 14 bytes.
std::string StringEntry(const std::string& key, int32_t row) {
  return I16(8) + I16(static_cast<int>(key.size())) + key + I32(row);
}
std::string NumEntry(double v, int32_t row) { return I16(5) + F64(v) + I32(row); }
std::string DateEntry(double serial, int32_t row) { return I16(7) + F64(serial) + I32(row); }

// The key file (number 0) of a column that starts the row.
KeyBuildOptions Options(uint8_t type, int32_t length, int32_t rowLength, int32_t perBlock,
                        const TableLayout* opened) {
  KeyBuildOptions o;
  o.columnType = type;
  o.columnLength = length;
  o.rowLength = rowLength;
  o.entriesPerBlock = perBlock;
  o.opened = opened;
  return o;
}

// Fixture over the session test, whose session, folder, scripted dialogs and shared header layout_
// every test here uses.
class KeyBuilderTest : public testing::SessionTest {
 protected:
  // Builds every key and index file of page's table as the callers do.
  Outcome BuildAll(int page) {
    const TableDesc& t = session_.Table(page);
    // The locks are taken on the table's files for the whole build and released when BuildAll
    // returns.
    TableLockSet locks(session_, folder(), t.TableName, true);
    TableKeyBuild build;
    build.opened = &t.Layout;
    // layout_ is refreshed from the table before each build, so a second BuildAll on another table
    // does not inherit the first one's row length or block size.
    layout_.RowLength = t.Layout.RowLength;
    layout_.EntriesPerBlock = KeysPerBlock(t.Layout.Columns);
    return BuildAllKeyFiles(session_, locks, layout_, build);
  }
  // The entries of a built file after its header.
  std::vector<KeyEntry> Entries(const std::string& file, int entryLength) {
    std::string bytes = Read(file);
    FileHeader h = DecodeHeader(bytes);
    std::vector<KeyEntry> out;
    // Steps from the end of the header in whole entries; a trailing partial entry is ignored
    // rather than decoded.
    for (size_t at = h.HeaderLength; at + entryLength <= bytes.size(); at += entryLength)
      out.push_back(DecodeKeyEntry(std::string_view(bytes).substr(at, entryLength)));
    return out;
  }
};

// Rows of this table are 4 + 6 + 8 + 3 = 21 bytes, the row length the expected header holds; Code
// is the key file, Amount and Born are index files 01 and 02, and Note has no file (role 99 in its
// column record).
const char kDefinition[] =
    "Code As String*4 UseAs Key NotUnique\r\n"
    "Amount As Num*6 UseAs Index\r\n"
    "Born As Date UseAs Index\r\n"
    "Note As String*3";

TEST_F(KeyBuilderTest, KeyAndIndexFilesOfStringNumAndDateColumnsAreExact) {
  int page = AddTable("T", kDefinition);
  // Two 0xFF bytes at the start of a row mark it deleted; the key keeps these bytes.
  const std::string deleted = std::string("\xFF\xFF", 2) + "CC" + "     7" + "20200101" + "n4 ";
  // Row 1 has a comma decimal, row 2 a number field that is no number and a blank date, and row 3
  // a blank number and month 13.
  Write("T_Data.txt", std::string("BBBB") + "  12,5" + "20230105" + "n1 " +  //
                          "aaaa" + "   abc" + "        " + "n2 " +              //
                          "AAAA" + "      " + "20231301" + "n3 " +            //
                          deleted);
  ASSERT_EQ(BuildAll(page), Outcome::kDone);
  EXPECT_TRUE(dialogs_.calls().empty());

  // Header: 4 columns, 271 + 128 bytes; a block is 32767 / (8 + 6) = 2340 entries.
  auto header = [](int blockBytes) {
    // 399 is the header length, 271 + 4 * 32; the ',' is the separator detected from "12,5"; 21 is
    // the row length; only the block bytes differ between files, as entry length times 2340.
    return std::string("A") + I32(399) + I32(1) + I32(3) + I32(blockBytes) + I32(2340) + I32(21) +
           I16(0) + '\0' + ',' + I16(4) + std::string(9, '\0') + std::string(221, '\0') + I16(1) +
           I32(4) + I32(1) + Column("Code", 8, 0, 4, 0) + Column("Amount", 5, 0, 6, 1) +
           Column("Born", 7, 0, 8, 2) + Column("Note", 8, 0, 3, 99);
  };
  // Key file: equal keys aaaa/AAAA (letter case ignored) in data order, then BBBB, then
  // the deleted row with its sentinel key and negative row number.
  EXPECT_EQ(Read("T_Key.txt"), header(2340 * 12) + StringEntry("aaaa", 2) + StringEntry("AAAA", 3) +
                                   StringEntry("BBBB", 1) +
                                   StringEntry(std::string("\xFF\xFF", 2) + "CC", -4));
  // Num index: blank is 0, "12,5" is 12.5, "abc" is 9999999999; no entry for the deleted row.
  EXPECT_EQ(Read("T_Index01.txt"), header(2340 * 14) + NumEntry(0, 3) + NumEntry(12.5, 1) +
                                       NumEntry(9999999999.0, 2));
  // Date index: blank and 2023-13-01 are no date (0100-01-01) and come first.
  EXPECT_EQ(Read("T_Index02.txt"), header(2340 * 14) + DateEntry(-657434, 2) +
                                       DateEntry(-657434, 3) + DateEntry(44931, 1));
}

// With no data file an empty one is created, and each built file is its header alone: 271 + 2 * 32
// bytes for two columns, no live or deleted rows, and '.' as separator since no number was seen.
TEST_F(KeyBuilderTest, MissingDataFileIsCreatedAndTheKeyFileHoldsOnlyItsHeader) {
  int page = AddTable("Empty", "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index");
  ASSERT_EQ(BuildAll(page), Outcome::kDone);
  EXPECT_TRUE(std::filesystem::exists(folder() + "Empty_Data.txt"));
  EXPECT_EQ(Read("Empty_Data.txt"), "");
  for (const char* f : {"Empty_Key.txt", "Empty_Index01.txt"}) {
    std::string bytes = Read(f);
    ASSERT_EQ(bytes.size(), 271u + 64u) << f;
    FileHeader h = DecodeHeader(bytes);
    EXPECT_EQ(h.LiveRows, 0);
    EXPECT_EQ(h.DeletedRows, 0);
    EXPECT_EQ(h.DecimalSeparator, '.');
  }
}

// Rows are 7 + 4 = 11 bytes, each enciphered whole with the table's key before being written.
TEST_F(KeyBuilderTest, EncryptedStringKeysSortByTheirPlainTextAndStayEnciphered) {
  const int32_t key = 345678;
  int page = AddTable("Secret", "Word As String*7 UseAs Key Unique\r\nN As Num*4 UseAs Index", key);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"delta  ", "  40"}, {"alpha  ", "   1"}, {"Charlie", "  30"}, {"bravo  ", "  -2"}};
  std::string data;
  for (const auto& [w, n] : rows)
    data += TransformBytes(w + n, session_.Table(page).Layout.CryptoKey, 1);
  // A byte more than whole rows: an encrypted file is never length-checked.
  Write("Secret_Data.txt", data + "x");
  ASSERT_EQ(BuildAll(page), Outcome::kDone);
  EXPECT_TRUE(dialogs_.calls().empty());

  std::vector<KeyEntry> keys = Entries("Secret_Key.txt", 15);
  std::vector<int32_t> order;
  for (const auto& e : keys) {
    order.push_back(e.Row);
    // The entry keeps the field as stored: enciphered.
    EXPECT_EQ(e.Key.text(), data.substr((e.Row - 1) * 11, 7));
  }
  // Deciphered and with case ignored the order is alpha (2), bravo (4), Charlie (3), delta (1).
  EXPECT_EQ(order, (std::vector<int32_t>{2, 4, 3, 1}));
  std::vector<KeyEntry> nums = Entries("Secret_Index01.txt", 14);
  ASSERT_EQ(nums.size(), 4u);
  // Number indexes decode the deciphered field: row 4 is -2, the least, and row 1 is 40, the
  // greatest.
  EXPECT_EQ(nums[0], (KeyEntry{Value(-2.0), 4}));
  EXPECT_EQ(nums[3], (KeyEntry{Value(40.0), 1}));
}

TEST_F(KeyBuilderTest, OnlyAnUnsortedFileIsSorted) {
  // A second session over a fault-counting file system, so that writes of one build can be
  // counted.
  platform::FaultyFileSystem faulty(*fs_);
  Session s(faulty, dialogs_);
  s.DataFolder = folder();
  s.OpenTables = {};
  // Fewer entries than the file has fit the sort's memory, so that a sort shows in the
  // writes of its work files (entries that fit are sorted in memory and written once).
  s.SortMemoryBytes = 64;
  int page = AddTable("N", "K As Num*3 UseAs Key Unique");
  // The table added through the fixture's session is handed to this session so that s.Table(page)
  // finds it.
  s.OpenTables = session_.OpenTables;
  auto build = [&](const std::string& data) {
    Write("N_Data.txt", data);
    // Each build starts from a fresh copy of the fixture's header, so the second build is not
    // affected by the first.
    FileHeader layout = layout_;
    faulty.ResetCalls();
    EXPECT_EQ(BuildKeyFile(s, layout, folder(), "N",
                           Options(kTypeNum, 3, 3, 2340, &s.Table(page).Layout)),
              Outcome::kDone);
    return faulty.Calls(platform::FaultyFileSystem::Op::Write);
  };
  int sortedWrites = build("  1  2  3  4  5  6");
  EXPECT_EQ(Entries("N_Key.txt", 14).front().Row, 1);
  // Rows 5 and 6 are swapped, so the sorted file puts row 6 (value 5) before row 5 (value 6) and
  // needs more writes.
  int unsortedWrites = build("  1  2  3  4  6  5");
  std::vector<KeyEntry> e = Entries("N_Key.txt", 14);
  EXPECT_EQ(e[4].Row, 6);
  EXPECT_EQ(e[5].Row, 5);
  EXPECT_GT(unsortedWrites, sortedWrites);
}

TEST_F(KeyBuilderTest, LargeUnsortedFileIsSortedThroughWorkFilesInBoundedMemory) {
  // Rows are 7 + 5 = 12 bytes; K values in 0..1999 over 5000 rows give many equal keys.
  int page = AddTable("Big", "K As Num*7 UseAs Key NotUnique\r\nW As String*5 UseAs Index");
  session_.SortMemoryBytes = 16 * 1024;  // far fewer entries than the table has
  std::mt19937 rng(7);
  std::string data;
  const int kRows = 5000;
  std::vector<int> numbers;
  for (int i = 0; i < kRows; ++i) {
    int n = static_cast<int>(rng() % 2000);  // many equal keys
    numbers.push_back(n);
    std::string word(5, ' ');
    for (auto& c : word) c = static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
    std::string row = PadLeft(std::to_string(n), 7) + word;
    // Numbers have at most four digits padded to seven, so overwriting the first two bytes with
    // 0xFF leaves the number intact; rows 1, 98, 195 and so on up to 4948 are deleted, 52 in all.
    if (i % 97 == 0) row[0] = row[1] = '\xFF';  // some deleted rows
    data += row;
  }
  Write("Big_Data.txt", data);
  // Work files of sorts, which other tests running beside this one never leave.
  auto workFiles = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(session_.fs().TempFolder()))
      n += e.path().filename().string().rfind("kelmora-sort-", 0) == 0;
    return n;
  };
  const int before = workFiles();
  ASSERT_EQ(BuildAll(page), Outcome::kDone);

  std::vector<KeyEntry> keys = Entries("Big_Key.txt", 14);
  ASSERT_EQ(keys.size(), static_cast<size_t>(kRows));
  std::set<int32_t> rows;
  bool inDeleted = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    int32_t r = keys[i].Row;
    rows.insert(r < 0 ? -r : r);
    if (r < 0) {
      inDeleted = true;
      // Deleted row r comes from loop index r - 1, a multiple of 97.
      EXPECT_EQ((-r - 1) % 97, 0);
      continue;
    }
    // Deleted entries must all come after every live one, as in the first test's key file.
    ASSERT_FALSE(inDeleted) << "a live entry after a deleted one at " << i;
    EXPECT_EQ(keys[i].Key.number(), numbers[r - 1]);
    if (i > 0) {
      ASSERT_LE(keys[i - 1].Key.number(), keys[i].Key.number()) << i;
    }
  }
  // With 5000 entries and 5000 distinct rows, every row appears exactly once, live or deleted.
  EXPECT_EQ(rows.size(), static_cast<size_t>(kRows));

  std::vector<KeyEntry> words = Entries("Big_Index01.txt", 13);
  FileHeader h = DecodeHeader(Read("Big_Index01.txt"));
  // The string index holds only live rows, so its length equals the header's live count, not 5000.
  ASSERT_EQ(words.size(), static_cast<size_t>(h.LiveRows));
  for (size_t i = 1; i < words.size(); ++i)
    ASSERT_LE(CompareText(words[i - 1].Key.text(), words[i].Key.text()), 0) << i;
  EXPECT_LE(workFiles(), before) << "work files of the sort were left behind";
}

TEST_F(KeyBuilderTest, DecimalSeparatorOfAnExternalTableIsDetected) {
  // Rows are 6 bytes: a 1-byte key and a 5-byte number.
  struct Case {
    std::string data;
    uint8_t separator;
  };
  // A comma in any row gives ','; even with "2.5" in row 2 the comma of row 1 wins, and with no
  // separator at all the result is '.'.
  for (const Case& c : {Case{"a    1b  2,5", ','}, Case{"a  1,5b  2.5", ','},
                        Case{"a    1b  2.5", '.'}, Case{"a    1b    2", '.'}}) {
    // Clears the tables so each case adds Ext afresh on the same page rather than a second table.
    session_.OpenTables.clear();
    int page = AddTable("Ext", "K As String*1 UseAs Key Unique\r\nV As Num*5");
    Write("Ext_Data.txt", c.data);
    ASSERT_EQ(BuildAll(page), Outcome::kDone);
    EXPECT_EQ(DecodeHeader(Read("Ext_Key.txt")).DecimalSeparator, c.separator) << c.data;
  }
}

TEST_F(KeyBuilderTest, DataLengthNotAMultipleOfTheRowLengthStops) {
  int page = AddTable("Bad", "K As String*4 UseAs Key Unique");
  // Ten bytes are not a multiple of the 4-byte row, so the build stops with one error dialog and
  // writes no key file.
  Write("Bad_Data.txt", "abcdefghij");
  EXPECT_EQ(BuildAll(page), Outcome::kStopped);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text, "Error in record length from TableDefinition. Process aborted!");
  EXPECT_EQ(dialogs_.calls()[0].title, "Kelmora");
  EXPECT_FALSE(std::filesystem::exists(folder() + "Bad_Key.txt"));
}

TEST_F(KeyBuilderTest, SkipLineFileOfFixedLinesOfAnotherLengthStops) {
  // With SkipLine a row is the column plus CR LF, 18 + 2 = 20 bytes.
  int page = AddTable("Fix", "L As String*18 UseAs Key Unique\r\nSkipLine");
  // The lines are all 5 bytes, equal to each other but not to 20, so the build stops without
  // offering normalization.
  Write("Fix_Data.txt", "abc\r\ndef\r\n");
  EXPECT_EQ(BuildAll(page), Outcome::kStopped);
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].text,
            "20 :error in record length from TableDefinition.\r5 :right length.\r2 :N.Records\r"
            "Process aborted!");
}

TEST_F(KeyBuilderTest, SkipLineFileWithLinesOfTheDefinitionIsIndexedWithoutQuestion) {
  int page = AddTable("Ok", "L As String*5 UseAs Key Unique\r\nSkipLine");
  // Lines of 5 + 2 = 7 bytes match the definition, so no question is asked; aaaaa (row 2) sorts
  // first.
  Write("Ok_Data.txt", "bbbbb\r\naaaaa\r\n");
  ASSERT_EQ(BuildAll(page), Outcome::kDone);
  EXPECT_TRUE(dialogs_.calls().empty());
  EXPECT_EQ(Entries("Ok_Key.txt", 13).front(), (KeyEntry{Value("aaaaa"), 2}));
}

// One answer script for the normalization dialog; secondQuestion says whether the question on
// using the definition's length is expected after "yes".
struct NormalizeCase {
  const char* name;
  int length;                     // of the L column; the row is this + 2
  std::vector<std::string> answers;
  Outcome result;
  std::string dataAfter;          // "" = unchanged
  bool secondQuestion;
};

class NormalizeTest : public KeyBuilderTest, public ::testing::WithParamInterface<NormalizeCase> {};

TEST_P(NormalizeTest, VariableLengthLinesAreNormalizedAfterTheQuestions) {
  const NormalizeCase& c = GetParam();
  // Lines of 12 and 14 bytes with CR LF; 14 is the maximum length the question reports.
  const std::string original = "0123456789\r\n012345678901\r\n";
  int page = AddTable("Var", "L As String*" + std::to_string(c.length) + " UseAs Key Unique\r\nSkipLine");
  Write("Var_Data.txt", original);
  for (const auto& a : c.answers) dialogs_.Queue(a);
  EXPECT_EQ(BuildAll(page), c.result);

  const auto& calls = dialogs_.calls();
  ASSERT_GE(calls.size(), 1u);
  const std::string path = folder() + "Var_Data.txt";
  EXPECT_EQ(calls[0].kind, ScriptedDialogs::Kind::Question);
  EXPECT_EQ(calls[0].text, std::to_string(c.length + 2) +
                               " :error in record length from TableDefinition.\r"
                               "Variable length records file.\r14 :max length.\r2 :N.Records\r"
                               "Do you want to normalize the records of file: " + path + "?");
  size_t next = 1;
  // After "yes", the data file is first copied into temp/ with a notice, and the copy holds the
  // original bytes.
  if (c.answers[0] == "yes") {
    if (c.secondQuestion) {
      ASSERT_GT(calls.size(), next);
      EXPECT_EQ(calls[next++].text, "It is possible to use record length from TableDefinition. OK?");
    }
    ASSERT_GT(calls.size(), next);
    EXPECT_EQ(calls[next].text, path + "\n is copied in \n" + folder() + "temp/");
    EXPECT_EQ(Read("temp/Var_Data.txt"), original);
    ++next;
  }
  // No dialog beyond those counted may appear.
  EXPECT_EQ(calls.size(), next);
  EXPECT_EQ(Read("Var_Data.txt"), c.dataAfter.empty() ? original : c.dataAfter);
  // The key file exists only when the build went on after normalization.
  EXPECT_EQ(std::filesystem::exists(folder() + "Var_Key.txt"), c.result == Outcome::kDone);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NormalizeTest,
    ::testing::Values(NormalizeCase{"No", 18, {"no"}, Outcome::kStopped, "", false},
                      NormalizeCase{"YesUseDefinition",
                                    18,
                                    {"yes", "yes"},
                                    Outcome::kDone,
                                    "0123456789        \r\n012345678901      \r\n",
                                    true},
                      NormalizeCase{"YesKeepOwnLength",
                                    18,
                                    {"yes", "no"},
                                    Outcome::kStopped,
                                    "0123456789  \r\n012345678901\r\n",
                                    true},
                      NormalizeCase{"DefinitionShorterThanLongestLine",
                                    8,
                                    {"yes"},
                                    Outcome::kStopped,
                                    "0123456789  \r\n012345678901\r\n",
                                    false},
                      NormalizeCase{"DefinitionOfTheLongestLine",
                                    12,
                                    {"yes"},
                                    Outcome::kDone,
                                    "0123456789  \r\n012345678901\r\n",
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyBuilderTest, FileErrorsReachTheCaller) {
  int page = AddTable("F", "K As String*2 UseAs Key Unique");
  Write("F_Data.txt", "bbaa");
  {
    platform::FaultyFileSystem faulty(*fs_);
    Session s(faulty, dialogs_);
    s.OpenTables = session_.OpenTables;
    FileHeader layout = layout_;
    // The second write fails with disk full, and the error must come out of BuildKeyFile as a
    // RuntimeError, not as an outcome.
    faulty.FailAt(platform::FaultyFileSystem::Op::Write, 2, err::kDiskFull);
    try {
      static_cast<void>(BuildKeyFile(s, layout, folder(), "F",
                                     Options(kTypeString, 2, 2, 100, &s.Table(page).Layout)));
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kDiskFull);
    }
  }
  // Another user writing the data file: refused at once with 70.
  auto other = platform::NewPosixFileSystem();
  // Another open read-write handle on the data file makes the build fail at once with permission
  // denied.
  auto held = other->Open(folder() + "F_Data.txt", platform::OpenMode::kReadWrite);
  try {
    static_cast<void>(BuildAll(page));
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kPermissionDenied);
  }
}

}  // namespace
}  // namespace kelmora

namespace kelmora {
namespace {

// A build or a normalization failed at any write, flush, truncation or rename (as a crash
// there would stop it) leaves the file it rewrites either as it was or complete: never
// missing, never half written.
class RewriteFaultTest : public KeyBuilderTest {
 protected:
  using Op = platform::FaultyFileSystem::Op;

  // Runs work on a session over a fault-injecting file system, failing the nth call of op;
  // false when the call was reached and failed.
  template <typename Work>
  bool RunFailingAt(Op op, int nth, Work work) {
    platform::FaultyFileSystem faulty(*fs_);
    // Dialogs here fail when no answer is queued, so an unexpected question ends the run.
    ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Fail);
    Session s(faulty, dialogs);
    s.DataFolder = folder();
    s.OpenTables = session_.OpenTables;
    FileHeader layout = layout_;
    // Only a device I/O error is accepted, so any other error raised on the way fails the check.
    faulty.FailAt(op, nth, err::kDeviceIO);
    try {
      work(s, dialogs, layout);
      return true;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kDeviceIO);
      return false;
    }
  }
};

TEST_F(RewriteFaultTest, KeyBuildLeavesTheOldOrTheNewKeyFile) {
  const int page = AddTable("K", "Code As String*3 UseAs Key Unique\r\nName As String*5");
  // Rows are 3 + 5 = 8 bytes; the first build gives the old key file with two entries and the
  // second the new one with three.
  Write("K_Data.txt", "ccc333  bbb222  ");
  ASSERT_EQ(BuildAll(page), Outcome::kDone);
  const std::string before = Read("K_Key.txt");
  Write("K_Data.txt", "ccc333  bbb222  aaa111  ");
  ASSERT_EQ(BuildAll(page), Outcome::kDone);
  const std::string after = Read("K_Key.txt");
  ASSERT_NE(before, after);

  for (Op op : {Op::Write, Op::Sync, Op::Truncate, Op::Rename, Op::Open}) {
    // nth rises until a run completes without reaching the failing call, so every call of each op
    // is failed once; each run starts from the old key file.
    for (int nth = 1;; ++nth) {
      Write("K_Key.txt", before);
      const bool done =
          RunFailingAt(op, nth, [&](Session& s, ScriptedDialogs&, FileHeader& layout) {
            static_cast<void>(
                BuildKeyFile(s, layout, folder(), "K",
                             Options(kTypeString, 3, 8, KeysPerBlock(s.Table(page).Layout.Columns),
                                     &s.Table(page).Layout)));
          });
      const std::string now = Read("K_Key.txt");
      // A completed run must leave the new file; a failed one the old or the new, never something
      // else.
      EXPECT_TRUE(done ? now == after : (now == before || now == after))
          << "call " << nth << " of op " << static_cast<int>(op);
      // The new file's work copy must not be left behind, whether the run failed or not.
      EXPECT_FALSE(std::filesystem::exists(folder() + "K_Key.txt.kelmora-new")) << "call " << nth << " of op " << static_cast<int>(op);
      if (done) break;
      // Guards against endless loops if an op kept failing on every run.
      ASSERT_LT(nth, 100);
    }
  }
}

TEST_F(RewriteFaultTest, NormalizationLeavesTheOldOrTheNewDataFile) {
  const std::string original = "0123456789\r\n012345678901\r\n";
  const std::string normalized = "0123456789  \r\n012345678901\r\n";
  const int page = AddTable("Var", "L As String*12 UseAs Key Unique\r\nSkipLine");
  // Copy is included because normalization first copies the data file into temp/.
  for (Op op : {Op::Write, Op::Sync, Op::Truncate, Op::Rename, Op::Open, Op::Copy}) {
    for (int nth = 1;; ++nth) {
      Write("Var_Data.txt", original);
      // Removing the key file makes each run start as the first build did.
      std::filesystem::remove(folder() + "Var_Key.txt");
      const bool done = RunFailingAt(op, nth, [&](Session& s, ScriptedDialogs& dialogs, FileHeader& layout) {
        dialogs.Queue("yes");
        // The empty answer is for the copy notice, since these dialogs fail when nothing is
        // queued.
        dialogs.Queue("");
        static_cast<void>(
            BuildKeyFile(s, layout, folder(), "Var",
                         Options(kTypeString, 12, 14, KeysPerBlock(s.Table(page).Layout.Columns),
                                 &s.Table(page).Layout)));
      });
      const std::string now = Read("Var_Data.txt");
      // A completed run must leave the normalized file, padded to 12; only a failed run may leave
      // the original.
      EXPECT_TRUE(now == normalized || (!done && now == original)) << "call " << nth << " of op " << static_cast<int>(op);
      if (done) break;
      ASSERT_LT(nth, 100);
    }
  }
}

}  // namespace
}  // namespace kelmora
