/*
 * Converts between Windows-1252 bytes and UTF-8, and supplies the byte-level case fold, collation,
 * trimming and padding the tables use. Both conversions pass through a code point: bytes 0x80-0x9F
 * are looked up in kHigh, and every other byte is its own code point. UpperCase, CompareText,
 * EqualText and ContainsText all rest on FoldByte, so they agree on which letters match. Trimming
 * and padding deal in spaces only.
 */
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelmora {
namespace {

// Unicode code points of bytes 0x80-0x9F in Windows-1252; 0 where the byte is unassigned.
constexpr std::array<uint16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One to three bytes suffice, since every code point here comes from a single Windows-1252 byte
// and stays below 0x10000. Example: 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int ByteForCodePoint(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp && cp != 0) return static_cast<int>(0x80 + i);
  if (cp >= 0x80 && cp < 0xA0) {  // the unassigned bytes round-trip as C1 controls
    size_t i = cp - 0x80;
    if (kHigh[i] == 0) return static_cast<int>(cp);
  }
  return -1;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // A byte at or above 0x80 grows to two or three UTF-8 bytes, hence the extra room reserved.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char c : bytes) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0) cp = kHigh[c - 0x80];
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length of the sequence and the range its second byte must fall in, which rules
    // out overlong forms, surrogates and code points beyond U+10FFFF.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // A malformed sequence (the lead byte and the continuation bytes read before the
    // fault) becomes one "?".
    size_t k = 1;
    // The i + k bound stops at the end of the input, so a sequence cut short leaves k below len
    // and counts as malformed.
    for (; len != 0 && k < len && i + k < s.size(); ++k) {
      unsigned char cc = s[i + k];
      if (k == 1 ? (cc < lo || cc > hi) : (cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (len == 0 || k < len) {
      out += '?';
      i += k;
      continue;
    }
    // A well-formed character with no Windows-1252 byte still consumes all len bytes and yields
    // one "?".
    int b = ByteForCodePoint(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += len;
  }
  return out;
}

unsigned char FoldByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // 0xF7 lies inside the lower-case block but is not folded. 0x9A, 0x9C and 0x9E move down 16, to
  // 0x8A, 0x8C and 0x8E.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
  return c;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = static_cast<char>(FoldByte(static_cast<unsigned char>(ch)));
  return out;
}

// Example: "abc" against "ABD" folds to ABC and ABD and returns -1 at the third byte.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = FoldByte(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldByte(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool ContainsText(std::string_view text, std::string_view needle) {
  return UpperCase(text).find(UpperCase(needle)) != std::string::npos;
}

std::string TrimLeft(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  // An empty or all-blank text yields "".
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

// Example: PadRight("abc", 5) gives "abc  " and PadRight("abcdef", 3) gives "abc".
std::string PadRight(std::string_view s, size_t n) {
  std::string out(s.substr(0, std::min(n, s.size())));
  out.resize(n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, size_t n) {
  if (s.size() >= n) return std::string(s.substr(0, n));
  return std::string(n - s.size(), ' ') + std::string(s);
}

}  // namespace kelmora
