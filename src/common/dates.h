#pragma once
// Dates as serial day numbers (days since 1899-12-30, so 1900-01-01 is 2), valid for
// the years 100 to 9999, and the forms in which they are typed and stored.
#include <optional>
#include <string>
#include <string_view>

namespace kelmora {

inline constexpr double kSerial19000101 = 2;          // stored for a value that is no date
inline constexpr double kSerialLowDate = -657434;     // 0100-01-01: key of a field holding no date
inline constexpr double kSerialSentinelDate = 2958101;  // 9999-01-01

struct Ymd {
  int year = 0, month = 0, day = 0;
};

// Serial of a calendar date; nullopt when the date does not exist or the year is
// outside 100..9999.
std::optional<double> DateSerial(int year, int month, int day);
// The day of any serial (its fraction dropped); outside the years 100..9999 the day of a
// calendar extended both ways, a year of up to nine digits.
Ymd SerialToYmd(double serial);
// "yyyy-mm-dd", the year always with four digits.
std::string DateToIso(double serial);
// "yyyymmdd" as a Date field stores it.
std::string DateToField(double serial);

// A date as a user types it: yyyy-mm-dd, yyyy/mm/dd, or day first as d/m/yyyy, d-m-yyyy,
// d.m.yyyy (a two-digit year 00-29 is 20xx, 30-99 is 19xx). A numeric text is never a date.
std::optional<double> ParseTypedDate(std::string_view text);

// The date a stored Date field holds: a field of digits is read through the mask
// "####/##/##" (the last four digits are month and day, the rest the year); any other
// text is read as a typed date. Blank or no date: nullopt.
std::optional<double> DateFromField(std::string_view field);

}  // namespace kelmora
