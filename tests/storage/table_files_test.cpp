/*
 * Checks the byte layouts of a table's header and key entries, the three-byte code, the block and
 * entry arithmetic of key files, the file names and the column start positions against values
 * written out by hand. A sample header of three columns is encoded and compared byte by byte, then
 * decoded back. It is also cut short or made inconsistent, to show that decoding marks damage with
 * FormatMark 0, and written through the POSIX file system and read again. Key entries are encoded
 * for each type and decoded again, and damaged entries must come back with row 0.
 */
#include "storage/table_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "storage/table_desc.h"

namespace kelmora {
namespace {

using platform::testing::TempFolder;

// Bytes written out one by one, so the expected layouts below read like the byte tables.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  // Each int is cast to char, so a value above 127 keeps its low byte: B({193}) gives the single
  // byte 0xC1.
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Little-endian integer of n bytes placed at offset of s.
void PutLE(std::string& s, size_t offset, int64_t v, int n) {
  // Shifting the value as uint64_t keeps negative numbers in two's complement, so PutLE(s, 0, -3,
  // 4) writes FD FF FF FF.
  for (int i = 0; i < n; ++i) s[offset + i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
}

ColumnRecord Col(std::string name, uint8_t type, int32_t length, uint8_t role, uint8_t textMark = 0) {
  // Names are padded with spaces to 20 bytes, the width of the name field in a column entry;
  // resize would also cut a longer name to 20.
  name.resize(20, ' ');
  // The braces follow ColumnRecord's field order: name, type, text mark, length, role.
  return ColumnRecord{name, type, textMark, length, role};
}

// Name String 20 (key), Amount Num 10 (index 1), Born Date 8 (plain): 38-byte rows.
std::vector<ColumnRecord> ThreeColumns() {
  return {Col("Name", kTypeString, 20, kRoleKey), Col("Amount", kTypeNum, 10, 1),
          Col("Born", kTypeDate, 8, kRolePlain)};
}

FileHeader SampleHeader() {
  FileHeader h;
  // SetColumns fills ColumnCount and HeaderLength (271 + 3 x 32 = 367) from the columns; the
  // fields set after it are left to the caller.
  h.SetColumns(ThreeColumns());
  h.DeletedRows = 2;
  h.LiveRows = 5;
  h.EntriesPerBlock = 1170;
  // 1170 entries of 28 bytes, the size of a String 20 key entry, make 32760 bytes, under the 32767
  // that KeysPerBlock divides by.
  h.BlockBytes = 1170 * 28;
  h.RowLength = 38;
  h.KeyUnique = 1;
  h.SkipLineFlag = 0;
  h.DecimalSeparator = '.';
  h.ReadPasswordBytes = EncodeThreeByte(123456);
  h.WritePasswordBytes = EncodeThreeByte(7);
  h.CryptoKeyBytes = EncodeThreeByte(234567);
  // Reserved bytes get non-zero values, so the encode test can show they are written back
  // unchanged at offsets 40 and 260.
  h.Reserved[0] = 7;
  h.Reserved[220] = 9;
  return h;
}

// ---- Header ----------------------------------------------------------------------------

TEST(FileHeaderTest, EncodesEveryFieldAtItsOffset) {
  // Starts all zero, so every byte not set below, such as each column's text mark and its five
  // reserved bytes, must encode as zero.
  std::string want(367, '\0');
  want[0] = 65;                       // FormatMark
  PutLE(want, 1, 367, 4);             // HeaderLength = 271 + 3 x 32
  PutLE(want, 5, 2, 4);               // DeletedRows
  PutLE(want, 9, 5, 4);               // LiveRows
  PutLE(want, 13, 32760, 4);          // BlockBytes
  PutLE(want, 17, 1170, 4);           // EntriesPerBlock
  PutLE(want, 21, 38, 4);             // RowLength
  PutLE(want, 25, 1, 2);              // KeyUnique
  want[27] = 0;                       // SkipLineFlag
  want[28] = 46;                      // DecimalSeparator "."
  PutLE(want, 29, 3, 2);              // ColumnCount
  want.replace(31, 3, B({193, 239, 245}));  // 12 34 56 XOR 205
  want.replace(34, 3, B({205, 205, 202}));  // 0 0 7 XOR 205
  want.replace(37, 3, B({218, 224, 142}));  // 23 45 67 XOR 205
  want[40] = 7;                       // reserved, kept as it stands
  want[260] = 9;
  // The fixed part ends at offset 261, and the column array's descriptor takes 2 + 4 + 4 bytes, so
  // the first 32-byte column entry begins at 271, the 271 in every header length.
  PutLE(want, 261, 1, 2);             // column array: dimensions
  PutLE(want, 263, 3, 4);             // elements
  PutLE(want, 267, 1, 4);             // lower bound
  // Column entries: name 20, type, text mark, length 4, role, 5 reserved.
  want.replace(271, 20, "Name                ");
  want[291] = 8;
  PutLE(want, 293, 20, 4);
  want[297] = 0;
  want.replace(303, 20, "Amount              ");
  want[323] = 5;
  PutLE(want, 325, 10, 4);
  want[329] = 1;
  want.replace(335, 20, "Born                ");
  want[355] = 7;
  PutLE(want, 357, 8, 4);
  want[361] = 99;

  EXPECT_EQ(EncodeHeader(SampleHeader()), want);
}

TEST(FileHeaderTest, TextColumnCarriesItsMarkAndCommaSeparatorIsStored) {
  FileHeader h;
  h.SetColumns({Col("Memo", kTypeString, 300, kRolePlain, kTextMark)});
  h.DecimalSeparator = ',';
  h.SkipLineFlag = 1;
  std::string bytes = EncodeHeader(h);
  // 303 = 271 + 1 x 32, and the length field below holds it as 47 + 1 x 256.
  ASSERT_EQ(bytes.size(), 303u);
  EXPECT_EQ(bytes.substr(1, 4), B({47, 1, 0, 0}));  // 303
  EXPECT_EQ(static_cast<uint8_t>(bytes[27]), 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 44);
  EXPECT_EQ(bytes.substr(31, 9), std::string(9, '\0'));  // no passwords, not encrypted
  // From offset 291 of the only entry: the type, the text mark where other columns have zero,
  // length 300 as 44 + 1 x 256, the role byte, then five zero reserved bytes.
  EXPECT_EQ(bytes.substr(291, 12), B({8, 84, 44, 1, 0, 0, 99, 0, 0, 0, 0, 0}));
}

TEST(FileHeaderTest, DecodeRestoresWhatEncodeWrote) {
  FileHeader h = SampleHeader();
  FileHeader back = DecodeHeader(EncodeHeader(h));
  // Equality covers every field, Reserved included, so nothing may be lost in the round trip; the
  // checks after it read the three-byte codes back as numbers.
  EXPECT_EQ(back, h);
  EXPECT_EQ(back.FormatMark, 65);
  EXPECT_EQ(DecodeThreeByte(back.ReadPasswordBytes), 123456);
  EXPECT_EQ(DecodeThreeByte(back.CryptoKeyBytes), 234567);
}

TEST(FileHeaderTest, DamagedHeadersDecodeWithFormatMarkZero) {
  const std::string good = EncodeHeader(SampleHeader());
  std::string countDisagrees = good;
  PutLE(countDisagrees, 29, 2, 2);  // ColumnCount 2, array of 3
  std::string arrayDisagrees = good;
  PutLE(arrayDisagrees, 263, 4, 4);  // array of 4, ColumnCount 3
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"fixed part cut", good.substr(0, 200)},
      {"fixed part only", good.substr(0, 271)},
      {"last column cut", good.substr(0, 366)},
      {"column count disagrees", countDisagrees},
      {"array count disagrees", arrayDisagrees + std::string(32, ' ')},
  };
  // Each case either ends before the length the header declares or has a ColumnCount unlike the
  // array's count. The last case gets 32 extra bytes, so its length would hold four entries and
  // only the disagreement is left.
  for (const auto& c : cases) EXPECT_EQ(DecodeHeader(c.bytes).FormatMark, 0) << c.what;
}

TEST(FileHeaderTest, HeaderLengthMustFitSixteenBits) {
  FileHeader h;
  h.SetColumns(std::vector<ColumnRecord>(1015, Col("C", kTypeString, 1, kRolePlain)));
  // 271 + 1015 x 32 = 32751 is the most columns whose header length stays within 32767; 1016
  // columns would need 32783.
  EXPECT_EQ(h.HeaderLength, 32751);
  EXPECT_EQ(h.ColumnCount, 1015);
  try {
    h.SetColumns(std::vector<ColumnRecord>(1016, Col("C", kTypeString, 1, kRolePlain)));
    FAIL() << "1016 columns accepted";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kOverflow);
  }
  EXPECT_EQ(h.ColumnCount, 1015);  // the failed call left the header as it was
}

TEST(FileHeaderTest, WrittenToAFileAndReadBack) {
  TempFolder dir;
  auto fs = platform::NewPosixFileSystem();
  FileHeader h = SampleHeader();
  {
    // An entry follows the header, so the file is longer than the header and ReadHeader must stop
    // at the header's own length.
    auto f = fs->Open(dir / "T_Key.txt", platform::OpenMode::kCreateReadWrite);
    WriteHeader(*f, h);
    f->WriteString(367, EncodeKeyEntry(KeyEntry{Value("x"), 1}, 28));
  }
  EXPECT_EQ(dir.Read("T_Key.txt").substr(0, 367), EncodeHeader(h));
  auto f = fs->Open(dir / "T_Key.txt", platform::OpenMode::kRead);
  EXPECT_EQ(ReadHeader(*f), h);

  // 300 bytes is less than the 367 the header declares, so reading it back must mark damage.
  dir.Write("Short_Key.txt", EncodeHeader(h).substr(0, 300));
  auto s = fs->Open(dir / "Short_Key.txt", platform::OpenMode::kRead);
  EXPECT_EQ(ReadHeader(*s).FormatMark, 0);
}

// ---- Three-byte code -------------------------------------------------------------------

TEST(ThreeByteCodeTest, EncodesBaseHundredDigitsXor205) {
  EXPECT_EQ(EncodeThreeByte(0), (std::array<uint8_t, 3>{205, 205, 205}));
  EXPECT_EQ(EncodeThreeByte(123456), (std::array<uint8_t, 3>{193, 239, 245}));
  // 999999 has the base-hundred digits 99 99 99, and 99 XOR 205 is 174.
  EXPECT_EQ(EncodeThreeByte(999999), (std::array<uint8_t, 3>{174, 174, 174}));
  EXPECT_EQ(EncodeThreeByte(7), (std::array<uint8_t, 3>{205, 205, 202}));
}

TEST(ThreeByteCodeTest, DecodesZeroFromBothFormsAndRoundTrips) {
  EXPECT_EQ(DecodeThreeByte({0, 0, 0}), 0);
  // Zero is read from two forms: an all-zero field, as a header with no password holds, and the
  // encoded form.
  EXPECT_EQ(DecodeThreeByte({205, 205, 205}), 0);
  EXPECT_EQ(DecodeThreeByte({193, 239, 245}), 123456);
  // The values sit at digit boundaries (99, 100, 10000) and at the ends of the six-digit range.
  for (int32_t v : {1, 99, 100, 10000, 234567, 500001, 999998, 999999})
    EXPECT_EQ(DecodeThreeByte(EncodeThreeByte(v)), v) << v;
}

// ---- Key entries -----------------------------------------------------------------------

TEST(KeyEntryTest, EncodesTaggedKeysAndRowNumbers) {
  // The entry length fixes the key field: a String entry has 2 bytes of tag, 2 of count, the
  // characters, then a 4-byte row. A length of 12 leaves 12 - 8 = 4 characters, so ABCDEFGH is cut
  // to ABCD and row 258 is written 2 1 0 0. Num and Date entries have a 2-byte tag and an 8-byte
  // key, 2 + 8 + 4 = 14; row 70000 is written 0x70 0x11 0x01 0.
  const struct {
    const char* what;
    KeyEntry entry;
    int32_t length;
    std::string bytes;
  } cases[] = {
      {"String 20", {Value("Smith"), 7}, 28,
       B({8, 0, 20, 0}) + "Smith               " + B({7, 0, 0, 0})},
      {"String cut to its count", {Value("ABCDEFGH"), 258}, 12, B({8, 0, 4, 0}) + "ABCD" + B({2, 1, 0, 0})},
      {"Num", {Value(3.5), 12}, 14,
       B({5, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x40, 12, 0, 0, 0})},
      {"Date 2023-01-05", {Value::Date(44931), 1}, 14,
       B({7, 0, 0, 0, 0, 0, 0x60, 0xF0, 0xE5, 0x40, 1, 0, 0, 0})},
      {"low date", {Value::Date(-657434), 70000}, 14,
       B({7, 0, 0, 0, 0, 0, 0x34, 0x10, 0x24, 0xC1, 0x70, 0x11, 0x01, 0})},
      {"deleted String", {Value("ab"), -3}, 28,
       B({8, 0, 20, 0}) + "ab                  " + B({0xFD, 0xFF, 0xFF, 0xFF})},
      {"deleted in a Num file", {Value("\xFF\xFF"), -5}, 14,
       B({8, 0, 6, 0, 0xFF, 0xFF}) + "    " + B({0xFB, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    std::string bytes = EncodeKeyEntry(c.entry, c.length);
    EXPECT_EQ(bytes, c.bytes) << c.what;
    EXPECT_EQ(bytes.size(), static_cast<size_t>(c.length)) << c.what;
    KeyEntry back = DecodeKeyEntry(bytes);
    // Negative row numbers, used here for deleted entries, must come back unchanged.
    EXPECT_EQ(back.Row, c.entry.Row) << c.what;
    // A text key decodes with the space padding it was written with, so it is compared with the
    // stored field, from byte 4 to four bytes before the end.
    if (!c.entry.Key.IsText()) EXPECT_EQ(back.Key, c.entry.Key) << c.what;
    else EXPECT_EQ(back.Key, Value(bytes.substr(4, bytes.size() - 8))) << c.what;
  }
}

TEST(KeyEntryTest, DamagedEntriesDecodeWithRowZero) {
  // A 14-byte Num entry and an 11-byte String entry of 3 characters are damaged five ways: an
  // unknown tag, one byte cut from each, a count of 50 that runs past the entry, and no bytes at
  // all.
  const std::string num = EncodeKeyEntry({Value(1.0), 9}, 14);
  const std::string text = EncodeKeyEntry({Value("abc"), 9}, 11);
  std::string unknownTag = num;
  unknownTag[0] = 3;
  std::string countTooLong = text;
  countTooLong[2] = 50;
  const std::string cases[] = {unknownTag, num.substr(0, 13), text.substr(0, 10), countTooLong, ""};
  for (const auto& c : cases) EXPECT_EQ(DecodeKeyEntry(c).Row, 0) << c.size();
}

// KeysPerBlock divides 32767 by the longest entry among key and index columns: 32767 / 38 = 862
// for the catalogue, 32767 / 14 = 2340 when only Num and Date keys count, and 32767 / 28 = 1170
// for a String 20 index.
TEST(KeyEntryTest, LengthsAndEntriesPerBlock) {
  // String entries take 8 bytes beyond the column length; Num and Date take 14 whatever their
  // length. The third argument multiplies, so 862 x (30 + 8) = 32756.
  EXPECT_EQ(KeyEntryLength(20, kTypeString, 1), 28);
  EXPECT_EQ(KeyEntryLength(10, kTypeNum, 1), 14);
  EXPECT_EQ(KeyEntryLength(8, kTypeDate, 1), 14);
  EXPECT_EQ(KeyEntryLength(30, kTypeString, 862), 32756);  // the catalogue's BlockBytes

  // The catalogue: Name String 30 key, Definition String 2000 plain.
  EXPECT_EQ(KeysPerBlock({Col("Name", kTypeString, 30, kRoleKey),
                          Col("Definition", kTypeString, 2000, kRolePlain)}),
            862);
  // Only Num and Date keys: a long plain String does not count.
  EXPECT_EQ(KeysPerBlock({Col("N", kTypeNum, 30, kRoleKey), Col("S", kTypeString, 900, kRolePlain),
                          Col("D", kTypeDate, 8, 1)}),
            32767 / 14);
  // The longest key among key and index columns decides.
  EXPECT_EQ(KeysPerBlock({Col("N", kTypeNum, 12, kRoleKey), Col("S", kTypeString, 20, 2)}), 32767 / 28);
}

TEST(KeyEntryTest, BlockArithmetic) {
  const int32_t header = 367, perBlock = 1000, blockBytes = 1000 * 28;
  // Blocks are numbered from 2. With 1000 entries per block, 2500 entries fill blocks 2 and 3,
  // leave 500 in block 4, and block 5 lies past the end.
  EXPECT_EQ(LastBlock(2500, perBlock), 4);
  EXPECT_EQ(EntriesInBlock(2, 2500, perBlock), 1000);
  EXPECT_EQ(EntriesInBlock(3, 2500, perBlock), 1000);
  EXPECT_EQ(EntriesInBlock(4, 2500, perBlock), 500);
  EXPECT_EQ(EntriesInBlock(5, 2500, perBlock), 0);
  // Positions count from 1: block b starts at (b - 2) x BlockBytes + header + 1 and entry n at (n
  // - 1) x entry length + header + 1, so entry 2001 opens block 4 at 56368.
  EXPECT_EQ(BlockPosition(4, blockBytes, header), 2 * blockBytes + header + 1);
  EXPECT_EQ(BlockPosition(2, blockBytes, header), 368);  // entries begin at offset 367
  EXPECT_EQ(EntryPosition(1, 28, header), 368);
  EXPECT_EQ(EntryPosition(2001, 28, header), BlockPosition(4, blockBytes, header));
  // Exactly 2000 entries end with block 3 full, and a single entry still needs block 2.
  EXPECT_EQ(LastBlock(2000, perBlock), 3);
  EXPECT_EQ(EntriesInBlock(3, 2000, perBlock), 1000);
  EXPECT_EQ(LastBlock(1, perBlock), 2);
  // A file of 3e9 bytes: positions do not wrap at 32 bits.
  EXPECT_EQ(BlockPosition(100002, 30000, header), 3000000000LL + header + 1);
}

TEST(TableFileNamesTest, DataKeyAndIndexNames) {
  // Table names are trimmed before the suffix is added, index numbers take two digits, and index 0
  // names the key file.
  EXPECT_EQ(DataFileName("Clients"), "Clients_Data.txt");
  EXPECT_EQ(KeyFileName("Clients"), "Clients_Key.txt");
  EXPECT_EQ(IndexFileName("t", 3), "t_Index03.txt");
  EXPECT_EQ(IndexFileName("t", 1), "t_Index01.txt");
  EXPECT_EQ(IndexFileName("t", 10), "t_Index10.txt");
  EXPECT_EQ(IndexFileName("t", 0), "t_Key.txt");
  EXPECT_EQ(DataFileName("  Clients "), "Clients_Data.txt");
}

// ---- Column positions ------------------------------------------------------------------

TEST(ColumnStartTest, StartsFollowTheLengthsBeforeEachColumn) {
  TableDesc t;
  t.Layout.Columns = ThreeColumns();
  t.Layout.RowLength = 38;
  // StartOf gives 1-based offsets by summing the lengths before the column: 1, 1 + 20, 1 + 20 +
  // 10. Names match after trimming and in any case, but only whole, and an unknown or empty name
  // gives RowLength + 1.
  EXPECT_EQ(t.Layout.StartOf("Name"), 1);
  EXPECT_EQ(t.Layout.StartOf("Amount"), 21);
  EXPECT_EQ(t.Layout.StartOf("Born"), 31);
  EXPECT_EQ(t.Layout.StartOf("  aMOUNT   "), 21);
  EXPECT_EQ(t.Layout.StartOf("born"), 31);
  EXPECT_EQ(t.Layout.StartOf("Bor"), 39);
  EXPECT_EQ(t.Layout.StartOf(""), 39);
  // RowGeometry takes a 0-based column index, so Start(2) is Born's 31.
  EXPECT_EQ(RowGeometry(t.Layout.Columns).Start(2), 31);
}

}  // namespace
}  // namespace kelmora
