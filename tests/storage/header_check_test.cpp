/*
 * Tests how a file header is checked. Each case encodes a sound header, overwrites or cuts some of
 * its bytes, decodes it with DecodeCheckedHeader, then weighs it against file sizes with
 * CheckAgainstFiles. The problems found (rule, text, fatal) and the questions that still hold are
 * compared in order with what each case expects. Further tests read a header straight from a file,
 * with its whole entries counted, and tell stale disagreements, which readers survive, from
 * damage, which they do not.
 */
#include "storage/header_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/session_fixture.h"

namespace kelmora {
namespace {

using testing::I16;
using testing::I32;

ColumnRecord Col(std::string name, uint8_t type, int32_t length, uint8_t role) {
  // Names are padded with spaces to 20 characters. A poke at kColumn2 + 20 hits column 2's type,
  // which shows the name fills the first 20 bytes of a column record.
  name.resize(20, ' ');
  return ColumnRecord{name, type, 0, length, role};
}

// Name String*10 (the key, entries of 18 bytes), Age Num*3 (index 1, entries of 14 bytes),
// Note String*5: 18-byte rows; two live rows and one deleted, 100 entries a block. The
// key file holds three entries, the index file two.
FileHeader Sound(int k) {
  FileHeader h;
  h.SetColumns({Col("Name", kTypeString, 10, kRoleKey), Col("Age", kTypeNum, 3, 1),
                Col("Note", kTypeString, 5, kRolePlain)});
  // 10 + 3 + 5, the sum of the three column lengths, which the kLayout rule checks.
  h.RowLength = 18;
  h.LiveRows = 2;
  h.DeletedRows = 1;
  h.KeyUnique = 1;
  h.EntriesPerBlock = 100;
  // BlockBytes must equal EntriesPerBlock times the entry length: 100 × 18 = 1800 for the key
  // file, 100 × 14 = 1400 for the index file.
  h.BlockBytes = k == 0 ? 1800 : 1400;
  return h;
}

// Bytes put over the sound header's bytes at an offset.
struct Poke {
  size_t at;
  std::string bytes;
};

struct Expected {
  HeaderRule rule;
  std::string text;
  bool fatal;
};

// The questions the callers ask, those that hold, in this order.
std::string Answers(const HeaderReading& r) {
  // Joins the names of the questions that hold with single spaces, in a fixed order, so a whole
  // case is compared as one string. For example, only AgreesWithKeyFile holding gives
  // "AgreesWithKeyFile".
  std::string out;
  auto add = [&out](bool holds, const char* name) {
    if (holds) out += out.empty() ? name : std::string(" ") + name;
  };
  add(r.Trusted(), "Trusted");
  add(r.SoundAlone(), "SoundAlone");
  add(r.AgreesWithKeyFile(), "AgreesWithKeyFile");
  add(r.LayoutWhole(), "LayoutWhole");
  add(r.ColumnsReadable(), "ColumnsReadable");
  add(r.Decoded(), "Decoded");
  return out;
}

// The offset of the second column's record (Age) within the encoded header. Pokes add 20 for its
// type and 22 for its length.
constexpr size_t kColumn2 = 271 + 32;
// What a header with no problem at all answers.
const char kAll[] = "Trusted SoundAlone AgreesWithKeyFile LayoutWhole ColumnsReadable Decoded";

TEST(HeaderCheckTest, EachProblemIsNamedWithItsRuleAndWhetherItIsFatal) {
  const FileHeader keyHeader = Sound(0);
  struct Case {
    const char* name;
    int file;                 // 0 the key file, 1 the index file
    std::vector<Poke> pokes;  // over the sound header of that file
    int cut;                  // the header's bytes kept (-1: all)
    int64_t extraBytes;       // the file's size beyond header and entries
    uint64_t dataSize;
    std::vector<Expected> problems;
    std::string answers;
  };
  // The data file's size for the header's three rows (two live, one deleted) of 18 bytes each.
  const uint64_t sound = 3 * 18;
  const std::vector<Case> cases = {
      {"sound key file", 0, {}, -1, 0, sound, {}, kAll},
      {"sound index file", 1, {}, -1, 0, sound, {}, kAll},
      {"first byte",
       0,
       {{0, "B"}},
       -1,
       0,
       sound,
       {{HeaderRule::kMark, "header: first byte is 66, not 65", false}},
       "AgreesWithKeyFile"},
      {"a file shorter than a header",
       0,
       {},
       100,
       0,
       sound,
       {{HeaderRule::kLength, "header: the file is 100 bytes, shorter than a header", true}},
       "AgreesWithKeyFile"},
      {"an empty file",
       0,
       {},
       0,
       0,
       sound,
       {{HeaderRule::kMark, "header: first byte is 0, not 65", false},
        {HeaderRule::kLength, "header: the file is 0 bytes, shorter than a header", true}},
       "AgreesWithKeyFile"},
      {"column array of two dimensions: nothing reads by them",
       0,
       {{261, I16(2)}},
       -1,
       0,
       sound,
       {{HeaderRule::kArrayBounds,
         "header: the column array has 2 dimensions and lower bound 1, not 1 and 1", false}},
       kAll},
      {"column array of another count than ColumnCount",
       0,
       {{263, I32(4)}},
       -1,
       0,
       sound,
       {{HeaderRule::kLayout, "header: the column array does not fit the header", true}},
       "AgreesWithKeyFile"},
      {"EntriesPerBlock 0",
       0,
       {{17, I32(0)}},
       -1,
       0,
       sound,
       {{HeaderRule::kLayout, "header: EntriesPerBlock is 0", false}},
       "AgreesWithKeyFile ColumnsReadable Decoded"},
      {"RowLength not the sum of the lengths",
       0,
       {{21, I32(19)}},
       -1,
       0,
       sound,
       {{HeaderRule::kLayout, "header: RowLength is 19, not the sum of the column lengths 18",
         true},
        {HeaderRule::kSizes, "the data file holds 2 rows, the header counts 3", false}},
       "AgreesWithKeyFile Decoded"},
      {"an unknown column type",
       0,
       {{kColumn2 + 20, std::string(1, '\x09')}},
       -1,
       0,
       sound,
       {{HeaderRule::kLayout, "header: column 2 (Age): unknown type 9", true}},
       "AgreesWithKeyFile Decoded"},
      {"BlockBytes",
       0,
       {{13, I32(5)}},
       -1,
       0,
       sound,
       {{HeaderRule::kFile, "header: BlockBytes is 5, not EntriesPerBlock x entry length = 1800",
         false}},
       "AgreesWithKeyFile LayoutWhole ColumnsReadable Decoded"},
      {"key file longer than its entries, data file shorter",
       0,
       {},
       -1,
       5,
       2 * 18,
       {{HeaderRule::kSizes, "length 426 is not the header and whole entries of 18 bytes", false},
        {HeaderRule::kSizes, "the data file holds 2 rows, the header counts 3", false}},
       "AgreesWithKeyFile LayoutWhole ColumnsReadable Decoded"},
      {"index LiveRows other than the key file's",
       1,
       {{9, I32(1)}},
       -1,
       0,
       sound,
       {{HeaderRule::kKeyFile, "header: LiveRows is 1, the key file's is 2", false}},
       "SoundAlone LayoutWhole ColumnsReadable Decoded"},
      {"index LiveRows negative",
       1,
       {{9, I32(-1)}},
       -1,
       0,
       sound,
       {{HeaderRule::kLayout, "header: LiveRows is -1", false},
        {HeaderRule::kFile, "header: LiveRows is -1", true},
        {HeaderRule::kKeyFile, "header: LiveRows is -1, the key file's is 2", false}},
       "ColumnsReadable Decoded"},
      {"index column array other than the key file's",
       1,
       {{kColumn2 + 22, I32(4)}},
       -1,
       0,
       sound,
       {{HeaderRule::kLayout, "header: RowLength is 18, not the sum of the column lengths 19",
         true},
        {HeaderRule::kKeyFile, "header: the column array differs from the key file's", true}},
       "Decoded"},
  };
  // ASSERT_EQ on the problem count returns from the whole test, so a mismatch in one case also
  // skips every case after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = EncodeHeader(Sound(c.file));
    // Each poke replaces exactly its own length of bytes, so the header keeps its size unless cut.
    for (const Poke& p : c.pokes) bytes.replace(p.at, p.bytes.size(), p.bytes);
    // A cut of 0 leaves an empty file. That yields both a kMark problem (first byte 0) and a fatal
    // kLength problem.
    if (c.cut >= 0) bytes.resize(static_cast<size_t>(c.cut));
    HeaderReading r = DecodeCheckedHeader(bytes, c.file);
    // The key file holds three entries of 18 bytes, the index file two of 14. Here the key file's
    // header is 367 bytes, since 367 + 54 + 5 = 426 in the "longer" case.
    const int64_t entries = c.file == 0 ? 3 * 18 : 2 * 14;
    // Only the index file is compared with the key file's header; for the key file itself the key
    // header is null.
    CheckAgainstFiles(
        r, {bytes.size() + entries + c.extraBytes, c.dataSize, c.file == 0 ? nullptr : &keyHeader});
    std::vector<Expected> found;
    // Copies each problem's rule, text and fatal flag so the problems can be compared field by
    // field and in order.
    for (const HeaderProblem& p : r.problems) found.push_back({p.rule, p.text, p.fatal});
    ASSERT_EQ(found.size(), c.problems.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].rule, c.problems[i].rule) << i;
      EXPECT_EQ(found[i].text, c.problems[i].text) << i;
      EXPECT_EQ(found[i].fatal, c.problems[i].fatal) << i;
    }
    EXPECT_EQ(Answers(r), c.answers);
  }
}

// The header of a file, read with its entries counted against the file's size.
TEST(HeaderCheckTest, AHeaderReadFromItsFileCountsTheWholeEntries) {
  platform::testing::TempFolder folder;
  auto fs = platform::NewPosixFileSystem();
  const std::string header = EncodeHeader(Sound(0));
  // Three whole entries of 18 bytes, with a data size of 3 × 18 passed below, agree with LiveRows
  // + DeletedRows = 3, so no problem is reported.
  folder.Write("T_Key.txt", header + std::string(3 * 18, 'e'));
  {
    auto file = fs->Open(folder.path() + "T_Key.txt", platform::OpenMode::kRead);
    const HeaderReading r = ReadHeaderAgainstFiles(*file, 0, 3 * 18);
    EXPECT_EQ(r.header, Sound(0));
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.entries, 3);
  }
  // 367 + 4 × 18 + 1 = 440 bytes. That counts 4 whole entries with one byte left over, which gives
  // the two problems below.
  folder.Write("T_Key.txt", header + std::string(4 * 18 + 1, 'e'));
  auto file = fs->Open(folder.path() + "T_Key.txt", platform::OpenMode::kRead);
  // Passing no data size leaves out the comparison with the data file, so only the key file's own
  // length is weighed.
  const HeaderReading r = ReadHeaderAgainstFiles(*file, 0, std::nullopt);
  EXPECT_EQ(r.entries, 4);
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].text, "length 440 is not the header and whole entries of 18 bytes");
  EXPECT_EQ(r.problems[1].text, "holds 4 entries, not LiveRows + DeletedRows = 3");
  EXPECT_FALSE(r.Trusted());
  // Decoded alone, without file sizes, the same header is trusted; the size problems come only
  // from ReadHeaderAgainstFiles.
  EXPECT_TRUE(ReadCheckedHeader(*file, 0).Trusted());  // on its own, without the sizes
}

// Disagreements every read survives are stale: readers go on, writers do not; damage next
// to them still refuses the reader.
TEST(HeaderCheckTest, StaleDisagreementsLeaveTheFilesReadableButNotWritable) {
  const FileHeader keyHeader = Sound(0);
  FileHeader comma = Sound(1);
  // The decimal separator is the only field in which the index header differs from the key file's
  // header.
  comma.DecimalSeparator = ',';
  const std::string keyBytes = EncodeHeader(keyHeader), indexBytes = EncodeHeader(comma);
  struct Case {
    const char* name;
    HeaderReading reading;
    uint64_t fileSize, dataSize;
    const FileHeader* key;
    bool readable, stale;
  };
  // A data file with more rows than counted is stale and readable. Adding an extra entry to the
  // key file keeps it stale but makes it unreadable. A data file with fewer rows than counted is
  // neither stale nor readable.
  Case cases[] = {
      {"a row added behind the counted ones", DecodeCheckedHeader(keyBytes, 0),
       keyBytes.size() + 3 * 18, 4 * 18, nullptr, true, true},
      {"an index file with another decimal separator", DecodeCheckedHeader(indexBytes, 1),
       indexBytes.size() + 2 * 14, 3 * 18, &keyHeader, true, true},
      {"rows added and an entry too many", DecodeCheckedHeader(keyBytes, 0),
       keyBytes.size() + 4 * 18, 5 * 18, nullptr, false, true},
      {"a row fewer than counted", DecodeCheckedHeader(keyBytes, 0), keyBytes.size() + 3 * 18,
       2 * 18, nullptr, false, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckAgainstFiles(c.reading, {c.fileSize, c.dataSize, c.key});
    // None of these readings is trusted, so writers refuse every case, whether it is readable or
    // not.
    EXPECT_FALSE(c.reading.Trusted());
    EXPECT_EQ(c.reading.Readable(), c.readable);
    EXPECT_EQ(c.reading.Stale(), c.stale);
  }
  // The separator difference counts neither against agreeing with the key file nor against the
  // header standing alone; it shows only as staleness.
  EXPECT_TRUE(cases[1].reading.AgreesWithKeyFile());
  EXPECT_TRUE(cases[1].reading.SoundAlone());
}

}  // namespace
}  // namespace kelmora
