/*
 * Checks CheckTableFiles, which cross-checks a table's data file against its key file and index
 * files and returns one text line per problem found. Each test builds a small Persons table
 * through MakePersons, which writes the rows, builds the key files and saves a copy of every file.
 * It then damages bytes at offsets worked out from the fixed layout and compares the returned
 * lines with the expected ones. Restore puts the saved copies back, so every fault starts from a
 * sound table. The fixture's offset helpers depend on the row and entry lengths declared next to
 * the definition.
 */
#include "storage/integrity_check.h"
#include "storage/table_locks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "common/errors.h"
#include "common/text.h"
#include "maintenance/key_builder.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/table_files.h"
#include "support/session_fixture.h"

namespace kelmora {
namespace {

using testing::I32;
using Lines = std::vector<std::string>;

// Persons: a NotUnique String key, a Num index and a Date index; 22-byte rows.
const char kDefinition[] =
    "Name As String*6 UseAs Key NotUnique\r\n"
    "Amount As Num*5 UseAs Index\r\n"
    "Born As Date UseAs Index\r\n"
    "Note As String*3";
// Sum of the field widths in kDefinition: Name 6 + Amount 5 + Born 8 + Note 3 = 22.
constexpr int kRowLength = 22;
// A header is 271 bytes plus 32 per column, here four columns, giving 399; the Big table below,
// with one column, uses 271 + 32.
constexpr int kHeaderLength = 271 + 4 * 32;  // every entry of every file is 14 bytes
constexpr int kEntryLength = 14;

// Row 3 is deleted. Key order: anna (2), ANNA (5), Bob (4), Carl (1), then row -3.
// Amount order: 3.5 (2), 7 (4), 12 (1), 100 (5). Born order: blank (4), rows 1, 2, 5.
const std::vector<std::string> kRows = {
    std::string("Carl  ") + "   12" + "19800101" + "n1 ",
    std::string("anna  ") + "  3.5" + "19991231" + "n2 ",
    std::string("Dave  ") + "   44" + "19750505" + "n3 ",
    std::string("Bob   ") + "    7" + "        " + "n4 ",
    std::string("ANNA  ") + "  100" + "20010203" + "n5 ",
};

// The fixture keeps the bytes of every file as built in saved_, so that Restore can undo any
// planted fault.
class IntegrityCheckTest : public testing::SessionTest {
 protected:
  // Writes the rows (enciphered with cryptoKey) and builds every key and index file.
  void MakePersons(int32_t cryptoKey = 0) {
    int page = AddTable("Persons", kDefinition, cryptoKey);
    const TableDesc& t = session_.Table(page);
    std::string data;
    for (size_t i = 0; i < kRows.size(); ++i) {
      // Each row is enciphered from position 1 because every row starts its own stream; with key 0
      // the bytes stay as they are.
      std::string row = TransformBytes(kRows[i], t.Layout.CryptoKey, 1);
      // Overwriting the first two bytes after enciphering leaves the deletion marker unenciphered,
      // so the check sees row 3 as deleted even on an encrypted table.
      if (i == 2) row[0] = row[1] = '\xFF';  // the marker stands over the enciphered row
      data += row;
    }
    Write("Persons_Data.txt", data);
    {
      // The lock set lives only inside this block, so it is gone before the files are read back
      // and checked.
      TableLockSet locks(session_, folder(), "Persons", true);
      TableKeyBuild build;
      build.opened = &session_.Table(page).Layout;
      // layout_ gets the row length and the entries per block of this table before the key files
      // are built.
      layout_.RowLength = t.Layout.RowLength;
      layout_.EntriesPerBlock = KeysPerBlock(t.Layout.Columns);
      ASSERT_EQ(BuildAllKeyFiles(session_, locks, layout_, build), Outcome::kDone);
    }
    // A sound build must open no dialog; any call here means the build reported an error.
    ASSERT_TRUE(dialogs_.calls().empty());
    // These four files make up the table, and Restore writes back exactly this set.
    for (const char* f : {"Persons_Data.txt", "Persons_Key.txt", "Persons_Index01.txt", "Persons_Index02.txt"})
      saved_[f] = Read(f);
  }
  // Every file back as built.
  void Restore() {
    for (const auto& [name, bytes] : saved_) Write(name, bytes);
  }
  Lines Check() { return CheckTableFiles(session_, "Persons"); }

  // The ASSERT stops a patch that would run past the end, so a patch never makes a file longer; on
  // failure only Patch returns, and the test goes on.
  void Patch(const std::string& file, size_t offset, const std::string& bytes) {
    std::string content = Read(file);
    ASSERT_LE(offset + bytes.size(), content.size());
    content.replace(offset, bytes.size(), bytes);
    Write(file, content);
  }
  // Offset of entry n (1-based) and of its row number.
  static size_t EntryAt(int n) { return kHeaderLength + (n - 1) * kEntryLength; }
  // The row number is the last 4 bytes of a 14-byte entry; for example, entry 3 starts at 399 + 28
  // = 427, so its row number is at 437.
  static size_t RowNumberAt(int n) { return EntryAt(n) + kEntryLength - 4; }
  // Offset of a field of data row r (1-based); column start 1-based.
  static size_t FieldAt(int r, int start) { return (r - 1) * kRowLength + start - 1; }

  std::map<std::string, std::string> saved_;
};

// Shows that a table built by the normal path yields an empty list, so each line in later tests
// comes only from the planted fault.
TEST_F(IntegrityCheckTest, SoundTableGivesNoLine) {
  MakePersons();
  // The files are what the layout says, so that the faults below are planted where meant.
  ASSERT_EQ(Read("Persons_Key.txt").size(), static_cast<size_t>(kHeaderLength + 5 * kEntryLength));
  // In key order entry 3 is Bob, which is data row 4; this confirms RowNumberAt reads the right
  // bytes.
  ASSERT_EQ(Read("Persons_Key.txt").substr(RowNumberAt(3), 4), I32(4));
  EXPECT_EQ(Check(), Lines{});
  // The table name is found whatever its letter case and blanks.
  EXPECT_EQ(CheckTableFiles(session_, " persons "), Lines{});
}

// Each case plants one fault and lists every line it must cause, in order, with the file named and
// with the row or entry it concerns.
TEST_F(IntegrityCheckTest, EachPlantedFaultIsNamedWithItsFileAndRow) {
  MakePersons();
  const std::string key = "Persons_Key.txt", num = "Persons_Index01.txt", date = "Persons_Index02.txt";
  struct Fault {
    const char* name;
    std::function<void()> plant;
    Lines expected;
  };
  // In the cut-file case the data file keeps 4 × 22 + 11 = 99 bytes, which is four whole rows,
  // three of them live because row 3 is deleted. The bytes written at offset 9 of the key file
  // come back as its LiveRows.
  const std::vector<Fault> faults = {
      {"key entries 2 and 3 swapped",
       [&] {
         std::string bytes = Read(key);
         std::string second = bytes.substr(EntryAt(2), kEntryLength);
         Patch(key, EntryAt(2), bytes.substr(EntryAt(3), kEntryLength));
         Patch(key, EntryAt(3), second);
       },
       {"Persons: Persons_Key.txt: row 5: entry 3 is out of key order"}},
      {"index entry pointing at a wrong row",
       [&] { Patch(num, RowNumberAt(1), I32(1)); },
       {"Persons: Persons_Index01.txt: row 1: 2 entries",
        "Persons: Persons_Index01.txt: row 1: entry key differs from the row's field",
        "Persons: Persons_Index01.txt: row 2: no entry"}},
      {"row number 0",
       [&] { Patch(date, RowNumberAt(2), I32(0)); },
       {"Persons: Persons_Index02.txt: entry 2: row number 0",
        "Persons: Persons_Index02.txt: row 1: no entry"}},
      {"data file cut in the middle of row 5",
       [&] { Write("Persons_Data.txt", saved_["Persons_Data.txt"].substr(0, 4 * kRowLength + 11)); },
       {"Persons: Persons_Data.txt: length 99 is not a multiple of the row length 22",
        "Persons: Persons_Key.txt: header: LiveRows is 4, the data file holds 3 live rows",
        "Persons: Persons_Key.txt: entry 2: row 5 is beyond the data file's 4 rows",
        "Persons: Persons_Index01.txt: entry 4: row 5 is beyond the data file's 4 rows",
        "Persons: Persons_Index02.txt: entry 4: row 5 is beyond the data file's 4 rows"}},
      {"LiveRows one too many",
       [&] { Patch(key, 9, I32(5)); },
       {"Persons: Persons_Key.txt: header: LiveRows is 5, the data file holds 4 live rows",
        "Persons: Persons_Key.txt: holds 5 entries, not LiveRows + DeletedRows = 6",
        "Persons: Persons_Index01.txt: header: LiveRows is 4, the key file's is 5",
        "Persons: Persons_Index02.txt: header: LiveRows is 4, the key file's is 5"}},
      {"index file missing",
       [&] { std::filesystem::remove(folder() + date); },
       {"Persons: Persons_Index02.txt: missing"}},
      {"Num field changed under its index entry",
       [&] { Patch("Persons_Data.txt", FieldAt(4, 7), "    8"); },
       {"Persons: Persons_Index01.txt: row 4: entry key differs from the row's field"}},
      {"live entry pointing at the deleted row",
       [&] { Patch(num, RowNumberAt(1), I32(3)); },
       {"Persons: Persons_Index01.txt: row 3: entry 1 of a live row points at a deleted row",
        "Persons: Persons_Index01.txt: row 2: no entry"}},
      {"deleted row's entry pointing at a live row",
       [&] { Patch(key, RowNumberAt(5), I32(-1)); },
       {"Persons: Persons_Key.txt: row 1: entry 5 of a deleted row points at a row that is not deleted",
        "Persons: Persons_Key.txt: row 3: the deleted row has no entry"}},
      {"live entry after the deleted one",
       [&] {
         std::string bytes = Read(key);
         std::string fourth = bytes.substr(EntryAt(4), kEntryLength);
         Patch(key, EntryAt(4), bytes.substr(EntryAt(5), kEntryLength));
         Patch(key, EntryAt(5), fourth);
       },
       {"Persons: Persons_Key.txt: row 1: entry 5 of a live row stands after the entries of deleted rows"}},
      {"damaged header of the key file",
       [&] { Patch(key, 0, "B"); },
       {"Persons: Persons_Key.txt: header: first byte is 66, not 65"}},
      {"index header with another column array",
       [&] { Patch(num, 271 + 32 + 22, I32(6)); },
       {"Persons: Persons_Index01.txt: header: the column array differs from the key file's"}},
      {"unknown entry type",
       [&] { Patch(date, EntryAt(3), std::string("\x09\x00", 2)); },
       {"Persons: Persons_Index02.txt: entry 3: damaged (type tag 9)",
        "Persons: Persons_Index02.txt: row 2: no entry"}},
  };
  // Restoring and then asserting an empty check first keeps each case independent of the one
  // before, including the case that deletes a file.
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    Restore();
    ASSERT_EQ(Check(), Lines{});
    f.plant();
    EXPECT_EQ(Check(), f.expected);
  }
}

// Case and number form are changed in place in the data file, and the key and index files are left
// as built.
TEST_F(IntegrityCheckTest, LetterCaseAndTheFormOfAValueAreNoMismatch) {
  MakePersons();
  // An update that only changes letter case, or writes the same number or date another
  // way, leaves the entries alone.
  Patch("Persons_Data.txt", FieldAt(1, 1), "CARL  ");
  // "12.00" fills the five-byte Amount field and has the same value as "   12"; "  3,5" writes 3.5
  // with a comma separator.
  Patch("Persons_Data.txt", FieldAt(1, 7), "12.00");
  Patch("Persons_Data.txt", FieldAt(2, 7), "  3,5");
  EXPECT_EQ(Check(), Lines{});
  // A text that really differs does count.
  Patch("Persons_Data.txt", FieldAt(1, 1), "Karl  ");
  // Only the key file is named, because Name is the only field whose value changed.
  EXPECT_EQ(Check(), Lines{"Persons: Persons_Key.txt: row 1: entry key differs from the row's field"});
}

// Equal keys (letter case aside) are no fault under a NotUnique key; under a Unique key
// each repeat is named, on the key file only.
TEST_F(IntegrityCheckTest, EqualKeysUnderAUniqueKeyAreNamed) {
  // Each header is rewritten with KeyUnique set, while the entries stay as built. Only anna (row
  // 2) and ANNA (row 5) share a key, and only the key file holds Name, so exactly one line is
  // expected.
  MakePersons();
  EXPECT_EQ(Check(), Lines{});  // anna and ANNA under NotUnique
  for (const char* file : {"Persons_Key.txt", "Persons_Index01.txt", "Persons_Index02.txt"}) {
    auto f = session_.fs().Open(folder() + file, platform::OpenMode::kReadWrite);
    FileHeader h = ReadHeader(*f);
    h.KeyUnique = 1;
    WriteHeader(*f, h);
  }
  EXPECT_EQ(Check(), Lines{"Persons: Persons_Key.txt: row 5: entry 2 repeats the key ANNA of the "
                           "entry before it under a Unique key"});
}

// Here the rows are stored enciphered with key 345678, and every deciphered key must still match
// its entry.
TEST_F(IntegrityCheckTest, EncryptedTableIsCheckedOnItsPlainText) {
  MakePersons(345678);
  // Every key is compared and ordered deciphered; a check on the stored bytes would find
  // the Num and Date fields not numeric and the order wrong.
  EXPECT_EQ(Check(), Lines{});
  const TableDesc& t = session_.Table(1);
  // The Name field starts at column 1 of the row, so it is enciphered from position 1.
  auto setName = [&](int row, const std::string& plain) {
    Patch("Persons_Data.txt", FieldAt(row, 1), TransformBytes(plain, t.Layout.CryptoKey, 1));
  };
  // Changing only the letter case matches the stored key entry, so the check stays empty.
  setName(4, "BOB   ");
  EXPECT_EQ(Check(), Lines{});
  setName(4, "Rob   ");
  EXPECT_EQ(Check(), Lines{"Persons: Persons_Key.txt: row 4: entry key differs from the row's field"});
  setName(4, "Bob   ");
  // Amount starts at column 7 of the row, and the stream depends on that place, so the new field
  // is enciphered from position 7.
  Patch("Persons_Data.txt", FieldAt(5, 7), TransformBytes("    1", t.Layout.CryptoKey, 7));
  EXPECT_EQ(Check(), Lines{"Persons: Persons_Index01.txt: row 5: entry key differs from the row's field"});
}

TEST_F(IntegrityCheckTest, MissingFilesAreNamed) {
  // Each missing file gives a single line, and Restore brings the key file back before the data
  // file is removed.
  MakePersons();
  std::filesystem::remove(folder() + "Persons_Key.txt");
  EXPECT_EQ(Check(), Lines{"Persons: Persons_Key.txt: missing"});
  Restore();
  std::filesystem::remove(folder() + "Persons_Data.txt");
  EXPECT_EQ(Check(), Lines{"Persons: Persons_Data.txt: missing"});
}

// Builds a 120-row table with one Num key column and then sets every row number to 0. This gives
// 120 bad entries plus 120 rows with no entry, 240 problems in all. The output stops after 100
// lines and adds a line for the other 140.
TEST_F(IntegrityCheckTest, AWreckedFileListsAHundredProblemsAndCountsTheRest) {
  int page = AddTable("Big", "K As Num*4 UseAs Key Unique");
  std::string data;
  for (int i = 1; i <= 120; ++i) data += PadLeft(std::to_string(i), 4);
  Write("Big_Data.txt", data);
  KeyBuildOptions o;
  o.columnType = kTypeNum;
  o.columnLength = 4;
  o.rowLength = 4;
  o.entriesPerBlock = 2340;
  o.opened = &session_.Table(page).Layout;
  ASSERT_EQ(BuildKeyFile(session_, layout_, folder(), "Big", o), Outcome::kDone);
  std::string bytes = Read("Big_Key.txt");
  // The header length for a single column; each entry is 14 bytes, and its row number is at byte
  // 10 within the entry.
  const size_t header = 271 + 32;
  ASSERT_EQ(bytes.size(), header + 120 * 14);
  for (int n = 0; n < 120; ++n) bytes.replace(header + n * 14 + 10, 4, I32(0));
  Write("Big_Key.txt", bytes);
  // 120 entries with row 0, 120 rows with no entry.
  Lines lines = CheckTableFiles(session_, "Big");
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[0], "Big: Big_Key.txt: entry 1: row number 0");
  EXPECT_EQ(lines[99], "Big: Big_Key.txt: entry 100: row number 0");
  EXPECT_EQ(lines[100], "Big: Big_Key.txt: ... and 140 more");
}

// A second file system holding an index file open for writing keeps the check from reading it, and
// the check throws instead of returning lines.
TEST_F(IntegrityCheckTest, AFileHeldByAWriterStopsTheCheckWithError70) {
  MakePersons();
  auto other = platform::NewPosixFileSystem();
  auto held = other->Open(folder() + "Persons_Index02.txt", platform::OpenMode::kReadWrite);
  try {
    Check();
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kPermissionDenied);
  }
  // Releasing the other handle lets the same check pass, which shows that the lock alone caused
  // the error.
  held.reset();
  EXPECT_EQ(Check(), Lines{});
}

}  // namespace
}  // namespace kelmora
