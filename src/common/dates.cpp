#include "common/dates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/text.h"
#include "common/value.h"

namespace kelmora {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

const long long kEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::vector<std::string_view> SplitOn(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t b = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(b, i - b));
      b = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::optional<double> DateSerial(int year, int month, int day) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > DaysInMonth(year, month)) return std::nullopt;
  return static_cast<double>(DaysFromCivil(year, month, day) - kEpoch);
}

Ymd SerialToYmd(double serial) {
  // Any number has a day: one no calendar holds (not a number, or beyond some hundred
  // million years) is taken at the nearest end, so that the arithmetic stays exact.
  constexpr double kFarthest = 1e11;
  const double day = std::isnan(serial) ? 0 : std::clamp(std::floor(serial), -kFarthest, kFarthest);
  long long z = static_cast<long long>(day) + kEpoch + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Ymd{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

std::string DateToIso(double serial) {
  Ymd d = SerialToYmd(serial);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string DateToField(double serial) {
  Ymd d = SerialToYmd(serial);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

std::optional<double> ParseTypedDate(std::string_view text) {
  std::string t = Trim(text);
  if (t.empty() || IsNumeric(t)) return std::nullopt;
  for (char sep : {'-', '/', '.'}) {
    auto parts = SplitOn(t, sep);
    if (parts.size() != 3) continue;
    bool digits = true;
    for (auto p : parts) digits = digits && AllDigits(p) && p.size() <= 4;
    if (!digits) return std::nullopt;
    if (sep != '.' && parts[0].size() == 4)  // year first
      return DateSerial(ToInt(parts[0]), ToInt(parts[1]), ToInt(parts[2]));
    if (parts[0].size() > 2 || parts[1].size() > 2) return std::nullopt;
    int year = ToInt(parts[2]);
    if (parts[2].size() <= 2) year += year < 30 ? 2000 : 1900;
    else if (parts[2].size() == 3) return std::nullopt;
    return DateSerial(year, ToInt(parts[1]), ToInt(parts[0]));
  }
  return std::nullopt;
}

std::optional<double> DateFromField(std::string_view field) {
  std::string t = Trim(field);
  if (t.empty()) return std::nullopt;
  if (AllDigits(t)) {
    size_t first = t.find_first_not_of('0');
    if (first == std::string::npos) return std::nullopt;
    std::string_view digits = std::string_view(t).substr(first);
    if (digits.size() < 5 || digits.size() > 8) return std::nullopt;
    size_t y = digits.size() - 4;
    return DateSerial(ToInt(digits.substr(0, y)), ToInt(digits.substr(y, 2)),
                      ToInt(digits.substr(y + 2, 2)));
  }
  return ParseTypedDate(t);
}

}  // namespace kelmora
