#include "common/dates.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace kelmora {
namespace {

constexpr double k20230105 = 44931;  // 2023-01-01 is 44927

TEST(DateSerialTest, KnownDays) {
  struct Case {
    int y, m, d;
    std::optional<double> serial;
  };
  const Case cases[] = {
      {1899, 12, 30, 0},
      {1899, 12, 31, 1},
      {1899, 12, 29, -1},
      {1900, 1, 1, 2},
      {1900, 2, 28, 60},
      {1900, 2, 29, std::nullopt},  // 1900 is not a leap year
      {1900, 3, 1, 61},
      {2000, 1, 1, 36526},
      {2000, 2, 29, 36585},  // 2000 is
      {2023, 1, 5, k20230105},
      {2023, 2, 29, std::nullopt},
      {2024, 2, 29, 45351},
      {2024, 12, 31, 45657},
      {100, 1, 1, -657434},
      {99, 12, 31, std::nullopt},
      {10000, 1, 1, std::nullopt},
      {9999, 1, 1, 2958101},
      {9999, 12, 31, 2958465},
      {2023, 4, 31, std::nullopt},
      {2023, 4, 30, 45046},
      {2023, 13, 1, std::nullopt},
      {2023, 0, 1, std::nullopt},
      {2023, 1, 0, std::nullopt},
      {2023, 1, 32, std::nullopt},
      {2023, -1, 5, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateSerial(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_EQ(DateSerial(1900, 1, 1), kSerial19000101);
  EXPECT_EQ(DateSerial(100, 1, 1), kSerialLowDate);
  EXPECT_EQ(DateSerial(9999, 1, 1), kSerialSentinelDate);
}

// Every day of the valid range maps back to itself, and the days follow one another.
TEST(DateSerialTest, RoundTripOverTheWholeRange) {
  Ymd prev = SerialToYmd(-657435);
  EXPECT_EQ(prev.year, 99);
  EXPECT_EQ(prev.month, 12);
  EXPECT_EQ(prev.day, 31);
  for (double s = -657434; s <= 2958465; ++s) {
    Ymd d = SerialToYmd(s);
    auto back = DateSerial(d.year, d.month, d.day);
    ASSERT_EQ(back, s) << s;
    bool nextDay = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
    bool nextMonth = d.year == prev.year && d.month == prev.month + 1 && d.day == 1;
    bool nextYear = d.year == prev.year + 1 && d.month == 1 && d.day == 1 && prev.month == 12;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << s;
    prev = d;
  }
}

// A serial no calendar holds (an imported cell may carry any number) still has a day,
// beyond the years 100..9999 on its own side, and its text.
TEST(DateSerialTest, AnyNumberHasADay) {
  const struct {
    double serial;
    bool late;
  } cases[] = {{1e300, true},
               {std::numeric_limits<double>::infinity(), true},
               {1e15, true},
               {-1e300, false},
               {-std::numeric_limits<double>::infinity(), false}};
  for (const auto& c : cases) {
    const Ymd d = SerialToYmd(c.serial);
    EXPECT_TRUE(c.late ? d.year > 9999 : d.year < 100) << c.serial << ": " << d.year;
    EXPECT_EQ(DateToIso(c.serial).substr(0, std::to_string(d.year).size()), std::to_string(d.year))
        << c.serial;
  }
  const Ymd nan = SerialToYmd(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(nan.year >= 1 && nan.month >= 1 && nan.month <= 12 && nan.day >= 1 && nan.day <= 31);
}

TEST(DateText, IsoAndField) {
  EXPECT_EQ(DateToIso(*DateSerial(150, 3, 4)), "0150-03-04");
  EXPECT_EQ(DateToField(*DateSerial(150, 3, 4)), "01500304");
  EXPECT_EQ(DateToIso(2), "1900-01-01");
  EXPECT_EQ(DateToIso(0), "1899-12-30");
  EXPECT_EQ(DateToIso(k20230105), "2023-01-05");
  EXPECT_EQ(DateToField(k20230105), "20230105");
  EXPECT_EQ(DateToIso(-657434), "0100-01-01");
  EXPECT_EQ(DateToField(2958465), "99991231");
}

TEST(DateParse, TypedForms) {
  struct Case {
    std::string text;
    std::optional<double> serial;
  };
  const Case cases[] = {
      {"2023-01-05", k20230105},
      {"2023/01/05", k20230105},
      {"2023/1/5", k20230105},
      {"5/1/2023", k20230105},
      {"05/01/2023", k20230105},
      {"5-1-2023", k20230105},
      {"5.1.2023", k20230105},
      {" 5.1.23 ", k20230105},
      {"5/1/00", DateSerial(2000, 1, 5)},
      {"5/1/29", DateSerial(2029, 1, 5)},
      {"5/1/30", DateSerial(1930, 1, 5)},
      {"5-1-99", DateSerial(1999, 1, 5)},
      {"0150-03-04", DateSerial(150, 3, 4)},
      {"29/2/2024", 45351},
      {"2000-02-29", 36585},
      {"29.2.1900", std::nullopt},
      {"29/2/2023", std::nullopt},
      {"31/4/2023", std::nullopt},
      {"32/1/2023", std::nullopt},
      {"0/1/2023", std::nullopt},
      {"5/13/2023", std::nullopt},
      {"2023-13-05", std::nullopt},
      {"1/1/0099", std::nullopt},
      {"1/1/10000", std::nullopt},
      {"20230105", std::nullopt},  // numeric texts are never dates
      {"12.5", std::nullopt},
      {"1e5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"2023-01", std::nullopt},
      {"2023-01-05x", std::nullopt},
      {"2023-01/05", std::nullopt},
      {"5//2023", std::nullopt},
      {"5/1/2023/1", std::nullopt},
      {"2023-01-05 10:00", std::nullopt},
      {"-5-1-2023", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTypedDate(c.text), c.serial) << "\"" << c.text << "\"";
}

TEST(DateParse, FromField) {
  struct Case {
    std::string field;
    std::optional<double> serial;
  };
  const Case cases[] = {
      {"20230105", k20230105},
      {"19000101", 2},
      {"01000101", -657434},
      {"99991231", 2958465},
      {"20231301", std::nullopt},
      {"20230230", std::nullopt},
      {"00000000", std::nullopt},
      {"        ", std::nullopt},
      {"", std::nullopt},
      {"2023-01-05", k20230105},
      {"05/01/2023", k20230105},
      {"abcdefgh", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DateFromField(c.field), c.serial) << "\"" << c.field << "\"";
}

}  // namespace
}  // namespace kelmora
