#pragma once
// Single-byte Windows-1252 text as the tables store it, the conversions at the edges
// (UTF-8 for the terminal, the window and file names), and the text collation.
#include <string>
#include <string_view>

namespace kelmora {

// Windows-1252 bytes to UTF-8. The five unassigned bytes map to the C1 controls.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1252; a character with no Windows-1252 form (or a malformed
// sequence) becomes "?".
std::string Utf8ToCp1252(std::string_view utf8);

// Upper-case fold of one byte: a-z and the Windows-1252 lower-case letters
// (0xE0-0xFE except 0xF7; 0x9A, 0x9C, 0x9E). 0xFF is never folded.
unsigned char FoldByte(unsigned char c);
std::string UpperCase(std::string_view s);

// Case-insensitive comparison of texts: both folded, then compared as unsigned bytes; a
// proper prefix sorts first. Returns <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);
bool EqualText(std::string_view a, std::string_view b);
// True when text contains needle, letter case ignored.
bool ContainsText(std::string_view text, std::string_view needle);

// Blanks (spaces only) removed at both ends, at the left, at the right.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// s left-justified in a field of n blanks, cut at n.
std::string PadRight(std::string_view s, size_t n);
// s right-justified in a field of n blanks; if longer, the leftmost n characters.
std::string PadLeft(std::string_view s, size_t n);

}  // namespace kelmora
