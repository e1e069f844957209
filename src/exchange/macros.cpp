#include "exchange/macros.h"

#include <algorithm>

#include "common/text.h"

namespace kelmora {
namespace {

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number digits moved on by add (not negative), digit by digit: a reference
// may carry more digits than a machine number holds.
std::string AddToDecimal(std::string digits, int64_t add) {
  uint64_t carry = static_cast<uint64_t>(add);
  for (size_t i = digits.size(); i-- > 0 && carry != 0;) {
    carry += static_cast<uint64_t>(digits[i] - '0');
    digits[i] = static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  return carry == 0 ? digits : std::to_string(carry) + digits;
}

}  // namespace

std::string ConvertFormulaForRow(std::string_view formula, int64_t row) {
  const std::string upper = UpperCase(formula);
  std::string out;
  out.reserve(upper.size() + 8);
  size_t run = 0;  // letters copied since the last other character
  for (size_t i = 0; i <= upper.size(); ++i) {
    const char c = i < upper.size() ? upper[i] : '\0';
    if (i < upper.size() && IsLetter(c)) {
      out += c;
      ++run;
      continue;
    }
    if ((run == 1 || run == 2) && c != '(') {
      // On row 2 the letters get "2" before whatever digits follow them (b1 is B21); each
      // later row moves that reference down by one, as a formula filled down a column does.
      size_t end = i;
      while (end < upper.size() && IsDigit(upper[end])) ++end;
      out += AddToDecimal("2" + upper.substr(i, end - i), std::max<int64_t>(row - 2, 0));
      i = end;
      if (i < upper.size() && IsLetter(upper[i])) {
        run = 0;
        --i;  // the letters after the digits begin a run of their own
        continue;
      }
    }
    run = 0;
    if (i < upper.size()) out += upper[i] == ',' ? '.' : upper[i];
  }
  return out;
}

std::string ConvertFormula(std::string_view formula) { return ConvertFormulaForRow(formula, 2); }

bool MacroName(std::string_view macro, std::string& name) {
  name.clear();
  const std::string text = Trim(macro);
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    from = end + 1;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '\'') continue;
    if (trimmed.size() < 4 || !EqualText(std::string_view(trimmed).substr(0, 4), "SUB ")) continue;
    const std::string rest = Trim(std::string_view(trimmed).substr(4));
    size_t stop = 0;
    while (stop < rest.size() && static_cast<unsigned char>(rest[stop]) >= 42) ++stop;
    name = rest.substr(0, stop);
    return !name.empty();
  }
  return false;
}

}  // namespace kelmora
