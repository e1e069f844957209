#include "common/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/dates.h"
#include "common/text.h"

namespace kelmora {

std::string Value::ToText() const {
  if (IsText()) return text();
  if (IsNumber()) return NumberText(number());
  if (IsDate()) return DateToIso(serial());
  return std::string();
}

namespace {
// 0 empty, 1 number or date, 2 text
int Rank(const Value& v) {
  if (v.IsEmpty()) return 0;
  if (v.IsText()) return 2;
  return 1;
}
double NumberOf(const Value& v) { return v.IsNumber() ? v.number() : v.serial(); }
int Cmp(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }
}  // namespace

int CompareValues(const Value& a, const Value& b) {
  int ra = Rank(a), rb = Rank(b);
  if (ra == 0 && rb == 0) return 0;
  if (ra == 0) return rb == 2 ? CompareText("", b.text()) : Cmp(0, NumberOf(b));
  if (rb == 0) return ra == 2 ? CompareText(a.text(), "") : Cmp(NumberOf(a), 0);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 2) return CompareText(a.text(), b.text());
  return Cmp(NumberOf(a), NumberOf(b));
}

bool IsNumeric(std::string_view s) {
  std::string t = Trim(s);
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  int digits = 0, seps = 0;
  for (; i < n; ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.' || c == ',') {
      if (++seps > 1) return false;
    } else break;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    int expDigits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == n;
}

namespace {
// For a numeric text (separator already "."), whether its magnitude is below 1: the
// power of ten of its first significant digit is negative. Used to tell an underflow
// from an overflow when the text is out of a double's range.
bool Underflows(const std::string& t) {
  bool seenPoint = false, seenDigit = false;
  long long intDigits = 0, zerosAfterPoint = 0;
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      seenPoint = true;
    } else if (!seenDigit && t[i] == '0') {
      if (seenPoint) ++zerosAfterPoint;
    } else {
      seenDigit = true;
      if (!seenPoint) ++intDigits;
    }
  }
  if (!seenDigit) return false;  // zero never leaves the range
  // power of ten of the first significant digit, before the exponent
  long long lead = intDigits > 0 ? intDigits - 1 : -(zerosAfterPoint + 1);
  long long exp = 0;
  bool negative = false;
  if (i < t.size()) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    for (; i < t.size(); ++i) exp = std::min<long long>(exp * 10 + (t[i] - '0'), 1000000000LL);
  }
  return lead + (negative ? -exp : exp) < 0;
}
}  // namespace

std::optional<double> ParseNumber(std::string_view s) {
  if (!IsNumeric(s)) return std::nullopt;
  std::string t = Trim(s);
  for (auto& c : t)
    if (c == ',') c = '.';
  size_t start = (t[0] == '+') ? 1 : 0;
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data() + start, t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range && Underflows(t))
    return t[0] == '-' ? -0.0 : 0.0;  // too small for a double: it reads as zero
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string NumberText(double v) {
  if (v == 0) return "0";
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string out(buf, ec == std::errc() ? ptr : buf);
  for (auto& c : out)  // "E+20", "INF", "NAN" as %G writes them
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace kelmora
