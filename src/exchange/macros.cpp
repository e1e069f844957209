#include "exchange/macros.h"

#include "common/text.h"

namespace kelmora {
namespace {

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::string ConvertFormulaForRow(std::string_view formula, int64_t row) {
  const std::string upper = UpperCase(formula);
  const std::string suffix = std::to_string(row);
  std::string out;
  out.reserve(upper.size() + 8);
  size_t run = 0;  // letters copied since the last other character
  for (char c : upper) {
    if (IsLetter(c)) {
      out += c;
      ++run;
      continue;
    }
    if ((run == 1 || run == 2) && c != '(') out += suffix;
    run = 0;
    out += c == ',' ? '.' : c;
  }
  if (run == 1 || run == 2) out += suffix;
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
