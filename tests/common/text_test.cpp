#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelmora {
namespace {

struct Conversion {
  std::string cp1252;
  std::string utf8;
};

// Both directions of the edge conversion for characters that exist in Windows-1252.
TEST(TextConversion, KnownCharactersBothWays) {
  const Conversion cases[] = {
      {"Abc 1", "Abc 1"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x9A", "\xC5\xA1"},      // s with caron
      {"\x8A", "\xC5\xA0"},      // S with caron
      {"\x9C", "\xC5\x93"},      // oe
      {"\x9F", "\xC5\xB8"},      // Y with diaeresis
      {"\x85", "\xE2\x80\xA6"},  // ellipsis
      {"\x92", "\xE2\x80\x99"},  // right single quotation mark
      {"\xA0", "\xC2\xA0"},      // no-break space
      {"\xE0", "\xC3\xA0"},      // a grave
      {"\xC8", "\xC3\x88"},      // E grave
      {"\xFF", "\xC3\xBF"},      // y with diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned
      {"pi\xF9 \x80", "pi\xC3\xB9 \xE2\x82\xAC"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
}

TEST(TextConversion, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

// Characters without a Windows-1252 form and malformed sequences become "?"; what
// follows a bad sequence is kept.
TEST(TextConversion, UnrepresentableAndMalformedBecomeQuestionMarks) {
  const Conversion cases[] = {
      {"?", "\xE6\xBC\xA2"},            // CJK ideograph
      {"a?b", "a\xF0\x9F\x98\x80" "b"},  // emoji, four bytes, one "?"
      {"?", "\xC4\x80"},                // A with macron
      {"?", "\xC2\x80"},                // U+0080: the byte 0x80 is the euro sign
      {"?", "\x80"},                    // lone continuation byte
      {"?x", "\xE2\x82x"},              // truncated three-byte sequence
      {"x?", "x\xE2\x82"},              // truncated at the end
      {"?", "\xC3"},
      {"?A", "\xF8" "A"},
      {"??", "\xC0\xAF"},  // overlong "/" is not a slash
      {"??", "\xC1\x81"},  // overlong "A"
      {"???", "\xE0\x80\xAF"},
      {"???", "\xED\xA0\x80"},      // surrogate
      {"????", "\xF4\x90\x80\x80"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.cp1252;
}

TEST(TextCollation, FoldByte) {
  for (int c = 'a'; c <= 'z'; ++c) EXPECT_EQ(FoldByte(c), c - 32) << c;
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c == 0xF7) continue;
    EXPECT_EQ(FoldByte(c), c - 32) << c;
  }
  EXPECT_EQ(FoldByte(0x9A), 0x8A);
  EXPECT_EQ(FoldByte(0x9C), 0x8C);
  EXPECT_EQ(FoldByte(0x9E), 0x8E);
  // Everything else stays: upper case, digits, the division sign, y with diaeresis.
  const int unchanged[] = {'A', 'Z', '0', '@', '[', '`', '{', 0x8A, 0x9F, 0xC0, 0xDE, 0xD7, 0xF7, 0xFF, 0xB5};
  for (int c : unchanged) EXPECT_EQ(FoldByte(c), c) << c;
  EXPECT_EQ(UpperCase("abc\xE8\x9A\xFF"), "ABC\xC8\x8A\xFF");
}

TEST(TextCollation, CompareText) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"", "", 0},
      {"\xE8", "\xC8", 0},
      {"\x9E", "\x8E", 0},
      {"ab", "abc", -1},  // a proper prefix sorts first
      {"", "a", -1},
      {"abd", "ABC", 1},
      {"a", "B", -1},  // folded before comparing: 'a' is not after 'B'
      {"Z", "a", 1},
      {"\xDE", "\xFF", -1},  // 0xFF sorts after every letter
      {"\xFE", "\xFF", -1},
      {"zzz", "\xFF", -1},
      {"\x80", "\xE0", -1},  // bytes compare unsigned
      {"~", "\x80", -1},
      {"\xF7", "\xD7", 1},  // the division sign does not fold onto the multiplication sign
  };
  for (const auto& c : cases) {
    int r = CompareText(c.a, c.b);
    int s = (r > 0) - (r < 0);
    EXPECT_EQ(s, c.sign) << "\"" << c.a << "\" vs \"" << c.b << "\"";
    int back = CompareText(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << "\"" << c.b << "\" vs \"" << c.a << "\"";
    EXPECT_EQ(EqualText(c.a, c.b), c.sign == 0);
  }
  EXPECT_TRUE(ContainsText("Hello W\xD2rld", "lo w\xF2"));
  EXPECT_FALSE(ContainsText("abc", "abcd"));
}

TEST(TextTrim, SpacesOnly) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(Trim(" \r\n"), "\r\n");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  EXPECT_EQ(TrimRight("    "), "");
}

TEST(TextPad, CutAndPad) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadRight("abc", 3), "abc");
  EXPECT_EQ(PadRight("", 2), "  ");
  EXPECT_EQ(PadRight("abc", 0), "");
  EXPECT_EQ(PadLeft("ab", 5), "   ab");
  EXPECT_EQ(PadLeft("abcdef", 3), "abc");
  EXPECT_EQ(PadLeft("abc", 3), "abc");
  EXPECT_EQ(PadLeft("", 2), "  ");
}

}  // namespace
}  // namespace kelmora
