// The key order in its three forms: plain key values, entries of key and index files, and
// the sort forms that sorts and merges compare, under both rules (entries and fields).
#include "storage/key_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/row_codec.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

TEST(SortFormTest, FieldsOfDifferentWidthsCompareByValueAndText) {
  ColumnRecord narrow{"N", kTypeNum, 0, 3, kRolePlain}, wide{"W", kTypeNum, 0, 12, kRolePlain};
  const SortForm a = SortForm::Fields(narrow, 1), b = SortForm::Fields(wide, 1);
  EXPECT_EQ(CompareSortForms(a.Of("  7"), b.Of("       7.000")), 0);
  EXPECT_EQ(CompareSortForms(a.Of("7,5"), b.Of("         7.5")), 0);
  EXPECT_LT(CompareSortForms(a.Of(" -8"), b.Of("          -7")), 0);
  EXPECT_LT(CompareSortForms(b.Of("       1e300"), a.Of("abc")), 0);  // numbers before texts
  ColumnRecord s3{"S", kTypeString, 0, 3, kRolePlain}, s8{"T", kTypeString, 0, 8, kRolePlain};
  EXPECT_EQ(
      CompareSortForms(SortForm::Fields(s3, 1).Of("abc"), SortForm::Fields(s8, 1).Of("ABC     ")),
      0);
  EXPECT_LT(
      CompareSortForms(SortForm::Fields(s3, 1).Of("ab "), SortForm::Fields(s8, 1).Of("ABC     ")),
      0);
  // A field's blanks count: "a" and its blanks after "a" and a tab, before "a b"; the
  // narrower field goes on with blanks against the wider one.
  const SortForm f3 = SortForm::Fields(s3, 1), f8 = SortForm::Fields(s8, 1);
  EXPECT_GT(CompareSortForms(f3.Of("a  "), f3.Of("a\tq")), 0);
  EXPECT_GT(CompareSortForms(f3.Of("a  "), f8.Of("a\r\nz    ")), 0);
  EXPECT_LT(CompareSortForms(f8.Of("a\t      "), f3.Of("a  ")), 0);
  EXPECT_LT(CompareSortForms(f3.Of("a  "), f8.Of("a b     ")), 0);
  EXPECT_GT(CompareSortForms(f3.Of("a  "), f8.Of("a  \x01    ")), 0);
  EXPECT_LT(CompareSortForms(f8.Of("a  \x01    "), f3.Of("a  ")), 0);
}

// Entries of one key file: the sort form orders them as CompareKeys orders their plain keys,
// and the entries of deleted rows after every live one, whatever their keys.
TEST(SortFormTest, EntriesOrderAsTheirPlainKeysWithDeletedOnesLast) {
  struct Case {
    const char* name;
    uint8_t type;
    KeyEntry a, b;
    int expected;  // sign of a against b
  };
  const std::string mark(1, '\xFF');
  const std::vector<Case> cases = {
      {"letter case does not count", kTypeString, {Value("abc"), 1}, {Value("ABC"), 2}, 0},
      {"Windows-1252 lower case folds",
       kTypeString,
       {Value("\xE9t\xE9"), 1},
       {Value("\xC9T\xC9"), 2},
       0},
      {"bytes compare unsigned", kTypeString, {Value("a\x80"), 1}, {Value("a~"), 2}, 1},
      {"byte 255 is never folded and sorts last",
       kTypeString,
       {Value(mark + "zz"), 1},
       {Value("zzz"), 2},
       1},
      {"a blank counts in a stored key", kTypeString, {Value("a  "), 1}, {Value("a\x01 "), 2}, 1},
      {"a deleted entry after a live key of byte 255",
       kTypeString,
       {Value("aaa"), -3},
       {Value(mark + mark + mark), 1},
       1},
      {"deleted entries are equal", kTypeString, {Value("aaa"), -3}, {Value("zzz"), -1}, 0},
      {"numbers by value", kTypeNum, {Value(-2.5), 1}, {Value(0.5), 2}, -1},
      {"-0 equals 0", kTypeNum, {Value(-0.0), 1}, {Value(0.0), 2}, 0},
      {"a deleted number after the largest", kTypeNum, {Value(1e308), -1}, {Value(1e308), 2}, 1},
      {"dates by serial", kTypeDate, {Value::Date(2), 1}, {Value::Date(-657434), 2}, 1},
  };
  for (const Case& c : cases) {
    const int32_t length = c.type == kTypeString ? 3 : 8;
    const int32_t entry = KeyEntryLength(length, c.type, 1);
    const SortForm form = SortForm::Entries(c.type, length, 0, 1);
    const std::string fa = form.Of(EncodeKeyEntry(c.a, entry));
    const std::string fb = form.Of(EncodeKeyEntry(c.b, entry));
    ASSERT_EQ(fa.size(), form.length()) << c.name;
    EXPECT_EQ(Sign(CompareSortForms(fa, fb)), c.expected) << c.name;
    if (c.a.Row >= 1 && c.b.Row >= 1) {
      EXPECT_EQ(Sign(CompareKeys(c.a.Key, c.b.Key)), c.expected) << c.name;
    }
  }
}

// An enciphered String key orders by its deciphered characters, which depend on the
// column's place in the row.
TEST(SortFormTest, EncipheredEntriesOrderByTheirPlainKeys) {
  const int32_t key = 345678, start = 7, entry = KeyEntryLength(4, kTypeString, 1);
  const SortForm form = SortForm::Entries(kTypeString, 4, key, start);
  const std::vector<std::string> plain = {"ALFA", "bravo", "Char", "delt"};
  for (size_t i = 0; i + 1 < plain.size(); ++i) {
    const std::string a = form.Of(
        EncodeKeyEntry({Value(TransformBytes(plain[i].substr(0, 4), key, start)), 1}, entry));
    const std::string b = form.Of(
        EncodeKeyEntry({Value(TransformBytes(plain[i + 1].substr(0, 4), key, start)), 2}, entry));
    EXPECT_LT(CompareSortForms(a, b), 0) << plain[i];
  }
}

// Trailing blanks count under both rules: a stored key keeps them (all keys of a file have
// one width), and so does a whole field. The rules differ on a blank Num field.
TEST(SortFormTest, TrailingBlanksCountInEntriesAndInFields) {
  const int32_t entry = KeyEntryLength(3, kTypeString, 1);
  const SortForm entries = SortForm::Entries(kTypeString, 3, 0, 1);
  EXPECT_GT(CompareSortForms(entries.Of(EncodeKeyEntry({Value("a  "), 1}, entry)),
                             entries.Of(EncodeKeyEntry({Value("a\x01 "), 2}, entry))),
            0);
  ColumnRecord s3{"S", kTypeString, 0, 3, kRolePlain};
  const SortForm fields = SortForm::Fields(s3, 1);
  EXPECT_GT(CompareSortForms(fields.Of("a  "), fields.Of("a\x01 ")), 0);
  // A blank Num field is text to the field rule (after every number), 0 as a key.
  ColumnRecord n3{"N", kTypeNum, 0, 3, kRolePlain};
  EXPECT_GT(CompareSortForms(SortForm::Fields(n3, 1).Of("   "), SortForm::Fields(n3, 1).Of("999")),
            0);
}

TEST(CompareKeysTest, ValuesAndEntriesAgainstKeys) {
  EXPECT_EQ(CompareKeys(Value(), Value("")), 0);
  EXPECT_EQ(CompareKeys(Value(), Value(0.0)), 0);
  EXPECT_LT(CompareKeys(Value(1e300), Value("0")), 0);   // numbers before texts
  EXPECT_LT(CompareKeys(Value("ab"), Value("AB ")), 0);  // a proper prefix first
  EXPECT_EQ(CompareKeys(Value::Date(5), Value(5.0)), 0);
  // A deleted or damaged entry stands after every key; a live one as its key.
  EXPECT_GT(CompareEntryToKey(-1, Value("a"), Value("z")), 0);
  EXPECT_GT(CompareEntryToKey(0, Value("a"), Value("z")), 0);
  EXPECT_LT(CompareEntryToKey(4, Value("a"), Value("z")), 0);
  EXPECT_EQ(CompareEntryToKey(4, Value("Z"), Value("z")), 0);
}

}  // namespace
}  // namespace kelmora
