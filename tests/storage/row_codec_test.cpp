/*
 * Checks the row codec. TransformBytes and TransformKey encipher bytes by their absolute position
 * in the row. ComposeRow turns values into a fixed-width row and its key forms, and PutRow and
 * GetRow write and read a row by number in the data file. SetSlotKeys copies a read row's keys
 * into the page's positions. The fixture Page installs a table as page 1 and opens its data file,
 * and Write and Get then chain compose with put, and get with setting the slots, as a read does.
 * ClearSlots fills the positions with a marker, so a test can tell which steps set them.
 */
#include "storage/row_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/scripted_dialogs.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "storage/session.h"
#include "storage/table_desc.h"

namespace kelmora {
namespace {

using platform::OpenMode;
using platform::testing::TempFolder;

// The name is padded or cut to 20 characters, so that StartOf later finds the column under the
// same padded name.
ColumnRecord Col(std::string name, uint8_t type, int32_t length, uint8_t role, uint8_t textMark = 0) {
  name.resize(20, ' ');
  return ColumnRecord{name, type, textMark, length, role};
}

// The row length is the sum of the column widths. IndexCount counts only key or index columns with
// a role above 0, so the key column, role 0, is not counted.
TableDesc MakeTable(std::vector<ColumnRecord> columns, int32_t cryptoKey = 0, uint8_t separator = '.') {
  TableDesc t;
  t.TableName = "T";
  t.Layout.Columns = std::move(columns);
  for (const auto& c : t.Layout.Columns) {
    t.Layout.RowLength += c.Length;
    if (c.IsKeyOrIndex() && c.Role > 0) ++t.Layout.IndexCount;
  }
  t.Layout.CryptoKey = cryptoKey;
  t.Layout.DecimalSeparator = separator;
  return t;
}

// Code String 6 (key), Note Text 10, Amount Num 8 (index 1), Born Date 8 (index 2): 32-byte rows.
std::vector<ColumnRecord> MixedColumns() {
  // Widths 6 + 10 + 8 + 8 give 32-byte rows; the columns start at 1, 7, 17 and 25.
  return {Col("Code", kTypeString, 6, kRoleKey), Col("Note", kTypeString, 10, kRolePlain, kTextMark),
          Col("Amount", kTypeNum, 8, 1), Col("Born", kTypeDate, 8, 2)};
}

const Value kEmpty;
// A row of MixedColumns, field by field.
const std::string kRow1 = std::string("AB12  ") + "hello     " + "     3.5" + "20230105";

class RowCodecTest : public ::testing::Test {
 protected:
  // Makes t the table of page 1 and opens (creating) its data file.
  TableDesc& Page(TableDesc t) {
    s.OpenTables.assign(1, std::move(t));
    file.reset();  // a second open of the same file would be refused by our own lock
    file = fs->Open(dir / "T_Data.txt", OpenMode::kCreateReadWrite);
    return s.Table(1);
  }
  // Composes and writes row n from values; the composed row.
  ComposedRow Write(int64_t n, std::vector<Value> values) {
    ComposedRow row = ComposeRow(s.Table(1).Layout, std::move(values));
    PutRow(s.Table(1).Layout, *file, n, row.bytes);
    return row;
  }
  // Reads row n back, setting the slots as a read does.
  StoredRow Get(int64_t n) {
    StoredRow row = GetRow(s.Table(1).Layout, *file, n);
    if (row.whole) SetSlotKeys(s.Table(1), row.bytes);
    return row;
  }
  std::string FileBytes() { return file->ReadString(0, static_cast<size_t>(file->Size())); }
  // The "untouched" marker in every slot shows later whether a step changed a position.
  void ClearSlots() {
    for (auto& at : s.Table(1).Positions) at.SetKey(Value("untouched"));
  }

  TempFolder dir;
  std::unique_ptr<platform::FileSystem> fs = platform::NewPosixFileSystem();
  ScriptedDialogs dialogs;
  Session s{*fs, dialogs};
  std::unique_ptr<platform::File> file;
};

// ---- TransformBytes --------------------------------------------------------------------

TEST(TransformBytesTest, WithoutKeyOrTableTheTextIsUnchanged) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  TableDesc plain = MakeTable(MixedColumns(), 0);
  EXPECT_EQ(TransformBytes(all, plain.Layout.CryptoKey, 1), all);
  TableDesc keyed = MakeTable(MixedColumns(), 234567);
  EXPECT_EQ(TransformBytes(all, 0, 5), all);
  EXPECT_EQ(TransformKey(Value(all), 0, 1), Value(all));
  EXPECT_NE(TransformBytes(all, keyed.Layout.CryptoKey, 1), all);
}

TEST(TransformBytesTest, KeyOneAboveTheOffsetXorsWithThePositionModulo256) {
  TableDesc t = MakeTable(MixedColumns(), 200000);
  // By the formula in the comment on the encrypted-row test, key 200000 gives a multiplier of 1,
  // so byte i is XORed with i mod 256.
  std::string out = TransformBytes(std::string(300, 'A'), t.Layout.CryptoKey, 1);  // 'A' = 65
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 65 ^ 1);     // position 1
  EXPECT_EQ(static_cast<uint8_t>(out[1]), 65 ^ 2);     // position 2
  EXPECT_EQ(static_cast<uint8_t>(out[255]), 65);       // position 256: k = 0
  EXPECT_EQ(static_cast<uint8_t>(out[256]), 65 ^ 1);   // position 257
  // The stream depends on the absolute position, not on where the value begins.
  EXPECT_EQ(TransformBytes(std::string("AA"), t.Layout.CryptoKey, 256),
            std::string("A") + static_cast<char>(65 ^ 1));
}

TEST(TransformBytesTest, KeyBelowTheOffsetStillGivesByteKeys) {
  // Key 100000: x = -99999 x i; floor modulo 256.
  // i = 1: -99999 = -391 x 256 + 97; i = 3: -299997 = -1172 x 256 + 35.
  TableDesc t = MakeTable(MixedColumns(), 100000);
  std::string out = TransformBytes(std::string(3, '\0'), t.Layout.CryptoKey, 1);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 97);
  EXPECT_EQ(static_cast<uint8_t>(out[2]), 35);
  // i = 3 alone gives the same byte.
  EXPECT_EQ(static_cast<uint8_t>(TransformBytes(std::string(1, '\0'), t.Layout.CryptoKey, 3)[0]),
            35);
}

// Enciphering one field from its column start must give the same bytes as the matching slice of
// the whole enciphered row. Enciphering twice from the same start must give the plain bytes back,
// for every tested key and start.
TEST(TransformBytesTest, FieldAtItsColumnMatchesTheWholeRowAndTwiceRestores) {
  TableDesc t = MakeTable(MixedColumns(), 234567);
  const std::string row = kRow1;
  const std::string whole = TransformBytes(row, t.Layout.CryptoKey, 1);
  for (const auto& col : t.Layout.Columns) {
    int32_t start = t.Layout.StartOf(col.Name);
    size_t len = static_cast<size_t>(col.Length);
    EXPECT_EQ(TransformBytes(row.substr(start - 1, len), t.Layout.CryptoKey, start),
              whole.substr(start - 1, len))
        << col.Name;
  }
  EXPECT_EQ(TransformBytes(whole, t.Layout.CryptoKey, 1), row);

  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (int32_t key : {100000, 199998, 234567, 999998})
    for (int64_t start : {1, 77, 70000}) {
      TableDesc k = MakeTable(MixedColumns(), key);
      EXPECT_EQ(
          TransformBytes(TransformBytes(all, k.Layout.CryptoKey, start), k.Layout.CryptoKey, start),
          all)
          << key << " " << start;
    }
}

// TransformKey changes only text keys; numbers, dates and the empty value come back as they were.
TEST(TransformBytesTest, NumbersAndDatesPassUnchanged) {
  TableDesc t = MakeTable(MixedColumns(), 234567);
  EXPECT_EQ(TransformKey(Value(3.5), t.Layout.CryptoKey, 1), Value(3.5));
  EXPECT_EQ(TransformKey(Value::Date(44931), t.Layout.CryptoKey, 1), Value::Date(44931));
  EXPECT_EQ(TransformKey(kEmpty, t.Layout.CryptoKey, 1), kEmpty);
  EXPECT_EQ(TransformKey(Value("abc"), t.Layout.CryptoKey, 4),
            Value(TransformBytes(std::string("abc"), t.Layout.CryptoKey, 4)));
}

// ---- Composition, writing and reading --------------------------------------------------

TEST_F(RowCodecTest, ComposedRowsAreWrittenByteForByte) {
  // Row 3 is skipped, so the file has a gap between rows 2 and 4, and that gap reads as 32 zero
  // bytes.
  Page(MakeTable(MixedColumns()));
  EXPECT_EQ(Write(1, {Value("AB12"), Value("hello"), Value("3,5"), Value("2023-01-05")}).bytes, kRow1);
  // An empty Num is stored as a right-justified 0, and an empty Date as eight blanks.
  Write(2, {Value("LongerThanSix"), Value("x"), Value(-12.25), kEmpty});
  Write(4, {Value("Z"), kEmpty, kEmpty, Value("5/1/2023")});
  EXPECT_EQ(FileBytes(), kRow1 +                                                      // row 1
                             "Longer" + "x         " + "  -12.25" + "        " +      // row 2
                             std::string(32, '\0') +                                 // row 3, never written
                             "Z     " + "          " + "       0" + "20230105");     // row 4
  // String values are padded and cut in the composed values; the others stay as given.
  const ComposedRow again = Write(2, {Value("LongerThanSix"), Value("x"), Value(-12.25), kEmpty});
  EXPECT_EQ(again.values[0], Value("Longer"));
  EXPECT_EQ(again.values[1], Value("x         "));
  EXPECT_EQ(again.values[2], Value(-12.25));
}

// One column of the given kind as the table's key: what composing stores, the value it
// keeps, and the key form that composing and a later read both give the slot.
struct FieldCase {
  const char* what;
  ColumnRecord column;
  uint8_t separator;
  Value input;
  std::string field;
  Value afterCompose;
  Value key;
};

// The key goes into the slot given by the column's role, which is 0 for the key, or here 3 for the
// Text index. The one other slot that is checked must stay empty. Composing must not touch the
// page's positions, while a read of the written row must set the same key form.
TEST_F(RowCodecTest, FieldsComposeAndReadBackToTheSameKey) {
  const ColumnRecord num8 = Col("N", kTypeNum, 8, kRoleKey);
  const ColumnRecord num6 = Col("N", kTypeNum, 6, kRoleKey);
  const ColumnRecord date = Col("D", kTypeDate, 8, kRoleKey);
  const ColumnRecord str6 = Col("S", kTypeString, 6, kRoleKey);
  const ColumnRecord text6 = Col("S", kTypeString, 6, 3, kTextMark);
  const FieldCase cases[] = {
      {"3,5 on a point table", num8, '.', Value("3,5"), "     3.5", Value("3,5"), Value(3.5)},
      {"3,5 on a comma table", num8, ',', Value("3,5"), "     3,5", Value("3,5"), Value(3.5)},
      {"3.5 on a comma table", num8, ',', Value("3.5"), "     3,5", Value("3.5"), Value(3.5)},
      {"number 3.5 on a comma table", num8, ',', Value(3.5), "     3,5", Value(3.5), Value(3.5)},
      {"number on a point table", num8, '.', Value(-0.5), "    -0.5", Value(-0.5), Value(-0.5)},
      {"padded numeric text", num6, '.', Value("  42 "), "    42", Value("  42 "), Value(42.0)},
      {"exponent", num6, '.', Value(1e20), " 1E+20", Value(1e20), Value(1e20)},
      {"blank Num", num8, '.', Value("   "), "       0", Value("0"), Value(0.0)},
      {"empty Num", num8, '.', kEmpty, "       0", Value("0"), Value(0.0)},
      {"not numeric", num6, '.', Value("abc"), "999999", Value("abc"), Value(999999.0)},
      {"two separators", num6, '.', Value("1.2.3"), "999999", Value("1.2.3"), Value(999999.0)},
      {"number too long", num6, '.', Value(1234567.0), "999999", Value(1234567.0), Value(999999.0)},
      {"text too long", num6, ',', Value("-12,345"), "999999", Value("-12,345"), Value(999999.0)},
      {"ISO date", date, '.', Value("2023-01-05"), "20230105", Value("2023-01-05"), Value::Date(44931)},
      {"day first", date, '.', Value("5/1/2023"), "20230105", Value("5/1/2023"), Value::Date(44931)},
      {"date value", date, '.', Value::Date(44931), "20230105", Value::Date(44931), Value::Date(44931)},
      {"stored form", date, '.', Value("20230105"), "20230105", Value("20230105"), Value::Date(44931)},
      {"year 150", date, '.', Value("0150-03-01"), "01500301", Value("0150-03-01"),
       Value::Date(-639113)},
      {"no such day", date, '.', Value("31/02/2023"), "19000101", Value("31/02/2023"), Value::Date(2)},
      {"not a date", date, '.', Value("hello"), "19000101", Value("hello"), Value::Date(2)},
      {"a number is no date", date, '.', Value("12345"), "19000101", Value("12345"), Value::Date(2)},
      {"date value past 9999", date, '.', Value::Date(3000000), "19000101", Value::Date(3000000),
       Value::Date(2)},
      {"date value before 100", date, '.', Value::Date(-700000), "19000101", Value::Date(-700000),
       Value::Date(2)},
      {"blank date", date, '.', Value("  "), "        ", Value("  "), Value::Date(-657434)},
      {"empty date", date, '.', kEmpty, "        ", kEmpty, Value::Date(-657434)},
      {"String cut", str6, '.', Value("ABCDEFGH"), "ABCDEF", Value("ABCDEF"), Value("ABCDEF")},
      {"String padded", str6, '.', Value("ab"), "ab    ", Value("ab    "), Value("ab    ")},
      {"Text index", text6, '.', Value("x y"), "x y   ", Value("x y   "), Value("x y   ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reopens a fresh file, and the file is removed at the end of the loop so the next
    // case starts empty.
    TableDesc& t = Page(MakeTable({c.column}, 0, c.separator));
    const int slot = c.column.Role;
    ClearSlots();
    const ComposedRow composed = ComposeRow(t.Layout, {c.input});
    EXPECT_EQ(composed.bytes, c.field);
    EXPECT_EQ(composed.values.at(0), c.afterCompose);
    EXPECT_EQ(composed.keys[slot], c.key);
    EXPECT_EQ(composed.keys[slot == 0 ? 1 : 0], kEmpty);
    EXPECT_EQ(t.Positions[slot].Key(), Value("untouched"))
        << "composing leaves the page's positions";

    PutRow(t.Layout, *file, 1, composed.bytes);
    EXPECT_EQ(FileBytes(), c.field);

    ClearSlots();
    EXPECT_EQ(Get(1).values.at(0), Value(c.field));
    EXPECT_EQ(t.Positions[slot].Key(), c.key);
    file.reset();
    std::remove((dir / "T_Data.txt").c_str());
  }
}

// The stored bytes go into the file before Page opens it, and the test reads the key from the read
// and from KeyFromField. Note that "abc   " read back as a key gives 9999999999, while composing a
// non-numeric input stores nines in the field's own width.
TEST_F(RowCodecTest, KeyFormsOfStoredFields) {
  const struct {
    const char* what;
    ColumnRecord column;
    std::string stored;
    Value key;
  } cases[] = {
      {"right-justified", Col("N", kTypeNum, 6, kRoleKey), "   3.5", Value(3.5)},
      {"comma", Col("N", kTypeNum, 6, kRoleKey), "  -3,5", Value(-3.5)},
      {"blank", Col("N", kTypeNum, 6, kRoleKey), "      ", Value(0.0)},
      {"nines", Col("N", kTypeNum, 6, kRoleKey), "999999", Value(999999.0)},
      {"not numeric", Col("N", kTypeNum, 6, kRoleKey), "abc   ", Value(9999999999.0)},
      {"date", Col("D", kTypeDate, 8, kRoleKey), "20230105", Value::Date(44931)},
      {"1900-01-01", Col("D", kTypeDate, 8, kRoleKey), "19000101", Value::Date(2)},
      {"blank date", Col("D", kTypeDate, 8, kRoleKey), "        ", Value::Date(-657434)},
      {"no date", Col("D", kTypeDate, 8, kRoleKey), "20231301", Value::Date(-657434)},
      {"text in a date", Col("D", kTypeDate, 8, kRoleKey), "abcdefgh", Value::Date(-657434)},
      {"String keeps blanks", Col("S", kTypeString, 6, kRoleKey), " a b  ", Value(" a b  ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("T_Data.txt", c.stored);
    TableDesc& t = Page(MakeTable({c.column}));
    EXPECT_EQ(Get(1).values.at(0), Value(c.stored));
    EXPECT_EQ(t.Positions[0].Key(), c.key);
    EXPECT_EQ(KeyFromField(c.column, c.stored), c.key);
    file.reset();
  }
}

// Row 3 begins at byte 64 = 2 × 32; writing 9 bytes there leaves a partial row, which still reads
// as all empty values.
TEST_F(RowCodecTest, ReadingPastTheEndOrAtEofLeavesEveryValueEmpty) {
  Page(MakeTable(MixedColumns()));
  Write(1, {Value("A"), Value("one"), Value(1.0), Value("2023-01-05")});
  Write(2, {Value("B"), Value("two"), Value(2.0), Value("2023-01-06")});
  const std::vector<Value> empty(4);

  ASSERT_EQ(Get(2).values[0], Value("B     "));
  EXPECT_EQ(Get(3).values, empty);
  EXPECT_FALSE(Get(3).whole);

  // The end-of-file row has no values, but its bytes are a full row of blanks.
  const StoredRow eof = Get(kEofRow);
  EXPECT_EQ(eof.values, empty);
  EXPECT_EQ(eof.bytes, std::string(32, ' '));
  EXPECT_FALSE(eof.whole);

  // A cut last row (a damaged file) reads as empty, not as a short row.
  file->WriteString(64, "C     thr");
  EXPECT_EQ(Get(3).values, empty);
}

// GetRow alone leaves the slots alone, and only SetSlotKeys fills them: slot 0 gets the key, and
// slots 1 and 2 get the two index columns in key form.
TEST_F(RowCodecTest, ReadingLeavesTheSlotsUntilTheyAreSetFromTheRow) {
  TableDesc& t = Page(MakeTable(MixedColumns()));
  Write(1, {Value("A"), Value("one"), Value(1.0), Value("2023-01-05")});
  ClearSlots();
  const StoredRow row = GetRow(t.Layout, *file, 1);
  EXPECT_EQ(row.values, (std::vector<Value>{Value("A     "), Value("one       "), Value("       1"),
                                            Value("20230105")}));
  for (const auto& at : t.Positions) EXPECT_EQ(at.Key(), Value("untouched"));

  SetSlotKeys(t, row.bytes);
  EXPECT_EQ(t.Positions[0].Key(), Value("A     "));
  EXPECT_EQ(t.Positions[1].Key(), Value(1.0));
  EXPECT_EQ(t.Positions[2].Key(), Value::Date(44931));
  EXPECT_EQ(t.Positions[3].Key(), Value("untouched"));  // no third index
}

// DecodeRow splits the given bytes into fields without deciphering, even though the table has a
// key, and it does not set the slots.
TEST_F(RowCodecTest, DecodingSplitsPlainBytesAsTheyStand) {
  TableDesc& t = Page(MakeTable(MixedColumns(), 234567));
  ClearSlots();
  EXPECT_EQ(DecodeRow(t.Layout, kRow1), (std::vector<Value>{Value("AB12  "), Value("hello     "),
                                                            Value("     3.5"), Value("20230105")}));
  EXPECT_EQ(t.Positions[0].Key(), Value("untouched"));
}

// Row 2 is written, so the file first holds row 1 as 32 zero bytes, then the enciphered row. The
// composed bytes and the bytes read back are both plain.
TEST_F(RowCodecTest, EncryptedRowsAreStoredEncipheredAndReadBackPlain) {
  // Key 234567: (234567 - 199999) = 34568 = 135 x 256 + 8, so byte i is XORed with 8 i mod 256.
  TableDesc& t = Page(MakeTable(MixedColumns(), 234567));
  const std::string plain = kRow1;
  std::string enciphered = plain;
  for (size_t i = 1; i <= plain.size(); ++i)
    enciphered[i - 1] = static_cast<char>(static_cast<uint8_t>(plain[i - 1]) ^ ((8 * i) % 256));

  const ComposedRow composed = Write(2, {Value("AB12"), Value("hello"), Value(3.5), Value("2023-01-05")});
  EXPECT_EQ(composed.keys[0], Value("AB12  "));
  EXPECT_EQ(composed.bytes, plain);
  EXPECT_EQ(FileBytes(), std::string(32, '\0') + enciphered);

  ClearSlots();
  const StoredRow back = Get(2);
  EXPECT_EQ(back.bytes, plain);
  EXPECT_EQ(back.values, (std::vector<Value>{Value("AB12  "), Value("hello     "), Value("     3.5"),
                                             Value("20230105")}));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t.Positions[k].Key(), composed.keys[k]) << k;
}

}  // namespace
}  // namespace kelmora
