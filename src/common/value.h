#pragma once
// A column or key value: empty, text (Windows-1252 bytes), number or date (a serial
// day count since 1899-12-30). Values of different kinds still compare: numbers and
// dates by value, texts by the text collation, empty as "" or 0, numbers before texts.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelmora {

struct DateValue {
  double serial = 0;
  bool operator==(const DateValue&) const = default;
};

class Value {
 public:
  Value() = default;
  Value(std::string text) : v_(std::move(text)) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(double number) : v_(number) {}
  Value(DateValue date) : v_(date) {}
  static Value Date(double serial) { return Value(DateValue{serial}); }

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsNumber() const { return std::holds_alternative<double>(v_); }
  bool IsDate() const { return std::holds_alternative<DateValue>(v_); }

  const std::string& text() const { return std::get<std::string>(v_); }
  double number() const { return std::get<double>(v_); }
  double serial() const { return std::get<DateValue>(v_).serial; }

  // The value as text: a text as it stands, a number as NumberText, a date as
  // yyyy-mm-dd, empty as "".
  std::string ToText() const;

  bool operator==(const Value& o) const = default;

 private:
  std::variant<std::monostate, std::string, double, DateValue> v_;
};

// Total order of values described above. Returns <0, 0 or >0.
int CompareValues(const Value& a, const Value& b);

// The numeric test: after trimming, an optional sign, digits with at most one decimal
// separator ("." or ","), at least one digit, an optional exponent (E or e, optional
// sign, digits). Nothing else is numeric.
bool IsNumeric(std::string_view s);
// The number a numeric text stands for (either separator read as the decimal point);
// nullopt when the text is not numeric or overflows a double.
std::optional<double> ParseNumber(std::string_view s);
// A number written as text: 15 significant digits, no trailing zeros, exponent form
// below 1E-4 and from 1E+15 ("0.0001", "1E-05", "1E+20"), "." as the decimal point.
std::string NumberText(double v);

}  // namespace kelmora
