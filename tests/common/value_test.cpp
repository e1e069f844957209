#include "common/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace kelmora {
namespace {

TEST(ValueNumeric, IsNumericAndParseNumber) {
  struct Case {
    std::string text;
    std::optional<double> number;  // nullopt: not numeric
  };
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"-12", -12},
      {"+7", 7},
      {"3.5", 3.5},
      {" 3,5 ", 3.5},
      {"+.5", 0.5},
      {"-,25", -0.25},
      {"5.", 5},
      {"1e3", 1000},
      {"1E3", 1000},
      {"2.5e-2", 0.025},
      {"1,5E+2", 150},
      {"007", 7},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"-.", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1,2.3", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {".e5", std::nullopt},
      {"12a", std::nullopt},
      {"1 000", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"1e5.0", std::nullopt},
      {"\t5", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseNumber(c.text), c.number) << "\"" << c.text << "\"";
    EXPECT_EQ(IsNumeric(c.text), c.number.has_value()) << "\"" << c.text << "\"";
  }
}

// Out of a double's range: too large is no number, too small reads as zero (not as an
// invalid number).
TEST(ValueNumeric, BeyondTheRangeOfADouble) {
  EXPECT_TRUE(IsNumeric("1e400"));
  EXPECT_EQ(ParseNumber("1e400"), std::nullopt);
  auto tiny = ParseNumber("1e-400");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(*tiny, 0.0);
  auto negative = ParseNumber("-0,0000000001E-399");
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(*negative, 0.0);
  auto subnormal = ParseNumber("1e-310");
  ASSERT_TRUE(subnormal.has_value());
  EXPECT_GT(*subnormal, 0.0);
  EXPECT_LT(*subnormal, 1e-300);
  EXPECT_EQ(ParseNumber("1000000000e300"), std::nullopt);
  EXPECT_EQ(ParseNumber("-1e99999999999999999999"), std::nullopt);
  EXPECT_EQ(ParseNumber("1e-99999999999999999999"), 0.0);
}

TEST(ValueNumberText, LikePercent15G) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {-0.00001234, "-1.234E-05"},
      {1e20, "1E+20"},
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {999999999999999, "999999999999999"},
      {1234567890123456, "1.23456789012346E+15"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {100, "100"},
      {1e100, "1E+100"},
      {2.5e-300, "2.5E-300"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.v), c.text) << c.text;
}

// The C library's own "%.15G" (in the C locale the tests run in) is the reference.
TEST(ValueNumberText, AgreesWithPrintfOverManyValues) {
  double v = 1.2345678901234567e-12;
  for (int i = 0; i < 400; ++i, v *= -3.7) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    ASSERT_EQ(NumberText(v), buf);
  }
}

TEST(ValueNumberText, ReadsBackToTheSameText) {
  for (double v : {0.1, -7.125, 1e-5, 3e18, 123456.789}) {
    auto back = ParseNumber(NumberText(v));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(NumberText(*back), NumberText(v));
  }
}

TEST(ValueCompare, Order) {
  struct Case {
    Value a, b;
    int sign;
  };
  const Case cases[] = {
      {Value(1.0), Value(2.0), -1},
      {Value(-3.0), Value(2.0), -1},
      {Value(2.0), Value(2.0), 0},
      {Value::Date(10), Value::Date(9), 1},
      {Value::Date(5), Value(5.0), 0},  // dates and numbers by value
      {Value(4.5), Value::Date(5), -1},
      {Value("abc"), Value("ABC"), 0},
      {Value("ab"), Value("abc"), -1},
      {Value("a"), Value("B"), -1},
      {Value("\xFF"), Value("\xFE"), 1},
      {Value(), Value(), 0},
      {Value(), Value(""), 0},
      {Value(), Value(0.0), 0},
      {Value(), Value::Date(0), 0},
      {Value(), Value("a"), -1},
      {Value(), Value(1.0), -1},
      {Value(), Value(-1.0), 1},
      {Value(1e300), Value(""), -1},  // a number or date is less than any text
      {Value(1e300), Value("0"), -1},
      {Value::Date(2958101), Value(" "), -1},
      {Value(-5.0), Value("-9"), -1},
  };
  for (const auto& c : cases) {
    int r = CompareValues(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.ToText() << " vs " << c.b.ToText();
    int back = CompareValues(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b.ToText() << " vs " << c.a.ToText();
  }
}

TEST(ValueToText, EachKind) {
  EXPECT_EQ(Value().ToText(), "");
  EXPECT_EQ(Value("x y").ToText(), "x y");
  EXPECT_EQ(Value(0.00001).ToText(), "1E-05");
  EXPECT_EQ(Value::Date(2).ToText(), "1900-01-01");
}

}  // namespace
}  // namespace kelmora
