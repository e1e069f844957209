/*
 * Computes, for one exported row, the values that formula columns would show in a spreadsheet, and
 * builds the cells a sheet export writes. Formula converts a column's formula text, parses it with
 * Parser into a tree of Node steps and records the sheet columns it reads. Evaluate walks that
 * tree, fetching each referenced cell through a callback. FormulaSheet maps exported table columns
 * onto sheet columns and keeps one Formula per column whose name holds '='. Compute evaluates them
 * all for a row, remembering each result so that a formula is computed once and a reference cycle
 * yields Err:522.
 */
#include "exchange/formula.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "common/dates.h"
#include "common/text.h"
#include "common/value.h"
#include "exchange/macros.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_export.h"
#include "storage/field_transfer.h"
#include "storage/table_desc.h"

namespace kelmora {

// One step of a parsed formula.
struct Formula::Node {
  // kNumber and kCell are leaves; kNegate, kPlus and kPercent use only left; the other operators
  // use both left and right.
  enum class Op { kNumber, kCell, kNegate, kPlus, kPercent, kAdd, kSub, kMul, kDiv, kPow };
  Op op = Op::kNumber;
  double number = 0;  // kNumber
  size_t column = 0;  // kCell: the sheet column, 0-based
  std::unique_ptr<Node> left, right;
};

namespace {

using Node = Formula::Node;

// The error texts a computed value carries; kCircularError marks a formula reached again while it
// is still being evaluated (see CellValue).
constexpr const char* kValueError = "#VALUE!";
constexpr const char* kDivisionError = "#DIV/0!";
constexpr const char* kNumberError = "#NUM!";
constexpr const char* kCircularError = "Err:522";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(char c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }

// The column number (1-based) of one or two letters.
size_t LettersColumn(std::string_view letters) {
  size_t n = 0;
  // Base 26 with no zero digit, case-insensitive through the 0x20 bit: "A" gives 1, "Z" 26, "AB"
  // gives 1 * 26 + 2 = 28.
  for (char c : letters) n = n * 26 + static_cast<size_t>((c | 0x20) - 'a' + 1);
  return n;
}

// A recursive-descent parser of the converted formula of the sheet's row 2, with the
// spreadsheet's precedence: + - below * / below ^ below a sign below a postfix %; every
// binary operator groups from the left. Anything else makes it fail (null).
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::unique_ptr<Node> Whole() {
    // Parsing starts after the '='. The tree is kept only when every character was consumed, so
    // "=1 2" fails: Sum stops before the "2".
    if (text_.empty() || text_[0] != '=') return nullptr;
    at_ = 1;
    std::unique_ptr<Node> root = Sum();
    Blanks();
    return root && at_ == text_.size() ? std::move(root) : nullptr;
  }
  // The distinct sheet columns referenced, in order of first appearance; Formula takes them only
  // when the whole parse succeeded.
  std::vector<size_t> columns;

 private:
  void Blanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  // Blanks are skipped before each operator or parenthesis, so spaces around them are allowed.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  static std::unique_ptr<Node> Join(Node::Op op, std::unique_ptr<Node> left,
                                    std::unique_ptr<Node> right) {
    // A failed operand nulls the join, so a failure anywhere deep in the tree nulls the whole
    // result.
    if (!left || !right) return nullptr;
    auto node = std::make_unique<Node>();
    node->op = op;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
  }

  std::unique_ptr<Node> Sum() {
    std::unique_ptr<Node> left = Product();
    // The loop builds to the left: "1-2-3" becomes Sub(Sub(1,2),3).
    while (left) {
      if (Take('+')) left = Join(Node::Op::kAdd, std::move(left), Product());
      else if (Take('-')) left = Join(Node::Op::kSub, std::move(left), Product());
      else break;
    }
    return left;
  }
  std::unique_ptr<Node> Product() {
    std::unique_ptr<Node> left = Power();
    while (left) {
      if (Take('*')) left = Join(Node::Op::kMul, std::move(left), Power());
      else if (Take('/')) left = Join(Node::Op::kDiv, std::move(left), Power());
      else break;
    }
    return left;
  }
  std::unique_ptr<Node> Power() {
    // A sign binds tighter than ^ here, so "-2^2" parses as Pow(Negate(2),2) and gives 4; 2^3^2
    // groups as (2^3)^2 = 64.
    std::unique_ptr<Node> left = Signed();
    while (left && Take('^')) left = Join(Node::Op::kPow, std::move(left), Signed());
    return left;
  }
  std::unique_ptr<Node> Signed() {
    // A sign's operand is itself Signed, so "--2" nests two negations, and "-5%" becomes
    // Negate(Percent(5)).
    for (const auto& [c, op] : {std::pair{'-', Node::Op::kNegate}, {'+', Node::Op::kPlus}}) {
      if (!Take(c)) continue;
      std::unique_ptr<Node> operand = Signed();
      if (!operand) return nullptr;
      auto node = std::make_unique<Node>();
      node->op = op;
      node->left = std::move(operand);
      return node;
    }
    std::unique_ptr<Node> operand = Operand();
    // Percent repeats: "50%%" is Percent(Percent(50)), 0.005.
    while (operand && Take('%')) {
      auto node = std::make_unique<Node>();
      node->op = Node::Op::kPercent;
      node->left = std::move(operand);
      operand = std::move(node);
    }
    return operand;
  }
  std::unique_ptr<Node> Operand() {
    Blanks();
    // Reaching the end where an operand is expected fails the parse.
    if (at_ >= text_.size()) return nullptr;
    if (Take('(')) {
      std::unique_ptr<Node> inner = Sum();
      return inner && Take(')') ? std::move(inner) : nullptr;
    }
    const char c = text_[at_];
    // A leading point is allowed, so ".5" reads as a number.
    if (IsDigit(c) || c == '.') return Number();
    if (c == '$' || IsUpper(c)) return Cell();
    return nullptr;
  }
  std::unique_ptr<Node> Number() {
    const size_t from = at_;
    while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    if (at_ < text_.size() && text_[at_] == '.') ++at_;
    while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    // Only an uppercase E starts an exponent, and only when digits follow it; otherwise the E
    // stays unread and the parse fails at Whole's end check.
    if (at_ < text_.size() && text_[at_] == 'E') {
      size_t e = at_ + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      if (e < text_.size() && IsDigit(text_[e])) {
        at_ = e;
        while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
      }
    }
    auto node = std::make_unique<Node>();
    const char* end = text_.data() + at_;
    const std::from_chars_result r = std::from_chars(text_.data() + from, end, node->number);
    // from_chars must take exactly the scanned span; a lone "." is rejected there, and so is an
    // overflowing value such as 1E999.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(node->number)) return nullptr;
    return node;
  }
  // A reference to a cell of the row: one or two letters (a "$" before them allowed) and
  // the row number 2. Longer names, functions and other rows are not computed here.
  std::unique_ptr<Node> Cell() {
    // After an optional '$' come the letters and then the row digits: "AB2" gives column 27, while
    // "A12" and "$A$2" fail because the digits read are not exactly "2".
    if (text_[at_] == '$') ++at_;
    const size_t from = at_;
    while (at_ < text_.size() && IsUpper(text_[at_])) ++at_;
    const size_t letters = at_ - from;
    const size_t digits = at_;
    while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    if (letters == 0 || letters > 2 || text_.substr(digits, at_ - digits) != "2") return nullptr;
    auto node = std::make_unique<Node>();
    node->op = Node::Op::kCell;
    // letters is at least 1 here, so the subtraction gives a 0-based column.
    node->column = LettersColumn(text_.substr(from, letters)) - 1;
    if (std::find(columns.begin(), columns.end(), node->column) == columns.end())
      columns.push_back(node->column);
    return node;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// rtl-style sums: a result within a relative 2^-44 of cancelling out is 0, as the
// spreadsheet makes it.
bool NearlyEqual(double a, double b) {
  if (a == b) return true;
  if (a == 0.0 || b == 0.0) return false;
  const double d = std::fabs(a - b);
  if (!std::isfinite(d)) return false;
  constexpr double kE44 = 1.0 / 17592186044416.0;  // 2^-44
  a = std::fabs(a);
  b = std::fabs(b);
  if (d > a * kE44 || d > b * kE44) return false;
  const auto whole = [](double x) { return x < 9007199254740992.0 && x == std::floor(x); };
  return !(whole(d) && whole(a) && whole(b));
}
double Add(double a, double b) {
  // Cancelling is tried only when the signs differ; Subtract below does the same for equal signs.
  if (((a < 0 && b > 0) || (b < 0 && a > 0)) && NearlyEqual(a, -b)) return 0.0;
  return a + b;
}
double Subtract(double a, double b) {
  if (((a < 0 && b < 0) || (a > 0 && b > 0)) && NearlyEqual(a, b)) return 0.0;
  return a - b;
}
// A power; a negative base takes an odd root (exponent 1/n, n odd) as a real number.
double Power(double base, double exponent) {
  if (base < 0 && exponent != 0.0) {
    // 1/exponent is rounded half away from zero to n. For (-8)^(1/3), n is 3, odd, and 1/3 equals
    // the exponent, so the result is -(8^(1/3)) = -2. Other negative bases with fractional
    // exponents get NaN from pow, which Result turns into #NUM!.
    const double f = 1.0 / exponent + (exponent < 0.0 ? -0.5 : 0.5);
    // The bound keeps the conversion to int64_t within its range.
    if (std::fabs(f) < 9.2e18) {
      const int64_t n = static_cast<int64_t>(f);
      if (n % 2 != 0 && std::fabs(1.0 / static_cast<double>(n) - exponent) == 0.0)
        return -std::pow(-base, exponent);
    }
  }
  return std::pow(base, exponent);
}

// The date of an ISO text yyyy-mm-dd (a year of up to nine digits, month and day of one
// or two).
std::optional<double> IsoDate(std::string_view t) {
  size_t at = 0;
  const auto part = [&](size_t most) -> int {
    const size_t from = at;
    int v = 0;
    while (at < t.size() && IsDigit(t[at]) && at - from < most) v = v * 10 + (t[at++] - '0');
    return at == from ? -1 : v;
  };
  const int year = part(9);
  if (year < 0 || at >= t.size() || t[at++] != '-') return std::nullopt;
  const int month = part(2);
  if (month < 0 || at >= t.size() || t[at++] != '-') return std::nullopt;
  const int day = part(2);
  if (day < 0 || at != t.size()) return std::nullopt;
  return DateSerial(year, month, day);
}

// The number a text cell stands for in arithmetic, read as the office suite reads it in
// its default (English) locale: blanks around it ignored, a sign, digits in groups of three
// after commas, a decimal point, an exponent and a trailing "%"; or an ISO date
// yyyy-mm-dd. Any other text is no number.
std::optional<double> TextNumber(std::string_view text) {
  // The date is tried first, so "2024-03-05" is read as a date and not as a subtraction.
  const std::string t = Trim(text);
  if (const std::optional<double> date = IsoDate(t)) return date;
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string number;  // the digits without their group commas
  size_t whole = 0, group = 0;
  bool grouped = false;
  for (; i < t.size() && (IsDigit(t[i]) || t[i] == ','); ++i) {
    if (t[i] == ',') {
      // A comma follows one to three digits first, then exactly three each time.
      if (grouped ? group != 3 : (whole == 0 || whole > 3)) return std::nullopt;
      grouped = true;
      group = 0;
      continue;
    }
    number += t[i];
    ++whole;
    ++group;
  }
  if (grouped && group != 3) return std::nullopt;
  size_t fraction = 0;
  if (i < t.size() && t[i] == '.') {
    number += t[i++];
    for (; i < t.size() && IsDigit(t[i]); ++i, ++fraction) number += t[i];
  }
  // A sign or point alone, such as "-" or ".", holds no digit and is no number.
  if (whole + fraction == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    number += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) number += t[i++];
    const size_t from = i;
    for (; i < t.size() && IsDigit(t[i]); ++i) number += t[i];
    if (i == from) return std::nullopt;
  }
  // "50%" gives 0.5; the sign is applied last, after the percent.
  const bool percent = i < t.size() && t[i] == '%';
  if (percent) ++i;
  if (i != t.size()) return std::nullopt;
  double v = 0;
  const std::from_chars_result r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(v))
    return std::nullopt;
  if (percent) v /= 100;
  return negative ? -v : v;
}

// A value as a number for arithmetic: an error when it is none.
bool AsNumber(const FormulaValue& v, double& number, FormulaValue& error) {
  // Numbers pass through and text is read by TextNumber. A refused value reads as "err!", which
  // TextNumber never accepts, so it gives #VALUE!. Any other kind is returned as the error itself.
  switch (v.kind) {
    case FormulaValue::Kind::kNumber:
      number = v.number;
      return true;
    case FormulaValue::Kind::kText:
    case FormulaValue::Kind::kRefused: {
      const std::optional<double> n =
          TextNumber(v.kind == FormulaValue::Kind::kText ? std::string_view(v.text) : "err!");
      if (n) {
        number = *n;
        return true;
      }
      error = FormulaValue::Error(kValueError);
      return false;
    }
    default:
      error = v;
      return false;
  }
}

// A non-finite result becomes #NUM!; v == 0.0 also holds for -0.0, so a negative zero is shown as
// 0.
FormulaValue Result(double v) {
  if (!std::isfinite(v)) return FormulaValue::Error(kNumberError);
  return FormulaValue::Number(v == 0.0 ? 0.0 : v);
}

FormulaValue Evaluate(const Node& n, const std::function<FormulaValue(size_t)>& cell) {
  switch (n.op) {
    case Node::Op::kNumber:
      return FormulaValue::Number(n.number);
    case Node::Op::kCell: {
      FormulaValue v = cell(n.column);
      // A reference to a refused formula yields the text "err!": shown as is, but #VALUE! in
      // arithmetic.
      if (v.kind == FormulaValue::Kind::kRefused) return FormulaValue::Text("err!");
      return v;
    }
    case Node::Op::kPlus:
      return Evaluate(*n.left, cell);
    case Node::Op::kNegate:
    case Node::Op::kPercent: {
      const FormulaValue v = Evaluate(*n.left, cell);
      double x = 0;
      FormulaValue error;
      if (!AsNumber(v, x, error)) return error;
      return Result(n.op == Node::Op::kNegate ? -x : x / 100);
    }
    default:
      break;
  }
  // Both sides are evaluated first. A not-computed side wins over any error; otherwise the left
  // side's error wins over the right's.
  const FormulaValue left = Evaluate(*n.left, cell);
  const FormulaValue right = Evaluate(*n.right, cell);
  // What is not computed here leaves the whole formula to the spreadsheet.
  for (const FormulaValue* v : {&left, &right})
    if (v->kind == FormulaValue::Kind::kNotComputed) return *v;
  double a = 0, b = 0;
  FormulaValue error;
  if (!AsNumber(left, a, error) || !AsNumber(right, b, error)) return error;
  switch (n.op) {
    case Node::Op::kAdd:
      return Result(Add(a, b));
    case Node::Op::kSub:
      return Result(Subtract(a, b));
    case Node::Op::kMul:
      return Result(a * b);
    case Node::Op::kDiv:
      if (b == 0.0) return FormulaValue::Error(kDivisionError);
      return Result(a / b);
    default:
      // Zero raised to a negative power is a division by zero.
      if (a == 0.0 && b < 0.0) return FormulaValue::Error(kDivisionError);
      return Result(Power(a, b));
  }
}

// The refusal a join writes for a formula whose columns it left out.
bool IsRefusalMark(std::string_view formula) { return EqualText(Trim(formula), "=err!"); }

// Every CR LF of a text as LF, the line break of a sheet cell.
std::string CellLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The longest line of a Windows-1252 text (one byte a character), lines split at LF.
size_t LongestLine(std::string_view text) {
  // Looping while from <= size also measures the last line, even an empty one after a final LF:
  // "ab\ncde" gives 3.
  size_t longest = 0, from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    longest = std::max(longest, end - from);
    from = end + 1;
  }
  return longest;
}

}  // namespace

// The text a computed value shows; a not-computed value shows nothing.
std::string FormulaValue::Shown() const {
  switch (kind) {
    case Kind::kNumber:
      return NumberText(number);
    case Kind::kText:
    case Kind::kError:
      return text;
    case Kind::kRefused:
      return "err!";
    case Kind::kNotComputed:
      break;
  }
  return "";
}

// The formula is refused when the converted text is not accepted, or when the column holds the
// "=err!" mark. A refused formula is not parsed, and a failed parse leaves root_ null.
Formula::Formula(std::string_view formula) {
  const std::string converted = ConvertFormula(formula);
  refused_ = !FormulaAccepted(converted) || IsRefusalMark(formula);
  if (refused_) return;
  Parser parser(converted);
  root_ = parser.Whole();
  if (root_) columns_ = std::move(parser.columns);
}
Formula::~Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;

FormulaValue Formula::Evaluate(const std::function<FormulaValue(size_t column)>& cell) const {
  // A refused formula evaluates to kRefused; an unparsed one to a default-constructed value.
  if (refused_) return {FormulaValue::Kind::kRefused, 0, {}};
  if (!root_) return {};
  return kelmora::Evaluate(*root_, cell);
}

// Number columns give their trimmed display text, stored as a number when ParseNumber reads it and
// as text otherwise. Dates from 1900 on get the serial of libxlsxwriter's
// lxw_datetime_to_excel_datetime, earlier ones their ISO text, both with width 10. A date field
// that does not parse is kept as trimmed text. Other columns keep their lines with LF breaks, wrap
// when there are several, and take the longest line as width. A field that is empty after trimming
// leaves the cell default-constructed.
ExportedCell ExportedCellOf(const ColumnRecord& column, std::string_view field) {
  ExportedCell cell;
  if (column.Type == kTypeNum) {
    std::string shown = Trim(DisplayText(column, field));
    if (shown.empty()) return cell;
    cell.width = shown.size();
    if (const std::optional<double> v = ParseNumber(shown)) {
      cell.kind = ExportedCell::Kind::kNumber;
      cell.number = *v;
    } else {
      cell.kind = ExportedCell::Kind::kText;
      cell.text = std::move(shown);
    }
  } else if (column.Type == kTypeDate) {
    if (const std::optional<double> serial = DateFromField(field)) {
      const Ymd d = SerialToYmd(*serial);
      cell.width = 10;
      if (d.year >= 1900) {
        cell.kind = ExportedCell::Kind::kDate;
        cell.year = d.year;
        cell.month = d.month;
        cell.day = d.day;
        lxw_datetime when = {
            d.year, static_cast<uint8_t>(d.month), static_cast<uint8_t>(d.day), 0, 0, 0};
        cell.number = lxw_datetime_to_excel_datetime(&when);
      } else {  // before the sheet's first date: the date as text
        cell.kind = ExportedCell::Kind::kText;
        cell.text = DateToIso(*serial);
      }
    } else {
      std::string shown = Trim(field);
      if (shown.empty()) return cell;
      cell.kind = ExportedCell::Kind::kText;
      cell.width = shown.size();
      cell.text = std::move(shown);
    }
  } else {
    std::string value = CellLines(Trim(field));
    if (value.empty()) return cell;
    cell.kind = ExportedCell::Kind::kText;
    cell.wrap = value.find('\n') != std::string::npos;
    cell.width = LongestLine(value);
    cell.text = std::move(value);
  }
  return cell;
}

// Dates reach formulas as their serial number, so arithmetic on them works as on numbers.
FormulaCell FormulaCellOf(const ExportedCell& cell) {
  switch (cell.kind) {
    case ExportedCell::Kind::kEmpty:
      return {};
    case ExportedCell::Kind::kNumber:
    case ExportedCell::Kind::kDate:
      return {FormulaCell::Kind::kNumber, cell.number, {}};
    case ExportedCell::Kind::kText:
      break;
  }
  return {FormulaCell::Kind::kText, 0, cell.text};
}

// sheet_[i] is the table column shown in sheet column i; formulaOf_[i] is the formula index of
// sheet column i, or -1; formulaColumn_[f] is the sheet column of formula f. Example: "Price"
// exported, "Qty" not, and "Total=A2*2" exported give sheet_ {0,2}, formulaOf_ {-1,0} and
// formulaColumn_ {1}.
FormulaSheet::FormulaSheet(const TableLayout& layout, const std::vector<bool>& exported)
    : layout_(layout) {
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    // Columns past the end of exported count as not exported.
    if (c >= exported.size() || !exported[c]) continue;
    const std::string name = Trim(layout.Columns[c].Name);
    const size_t equal = name.find('=');
    formulaOf_.push_back(-1);
    if (equal != std::string::npos) {
      formulaOf_.back() = static_cast<int>(formulas_.size());
      // The formula is the trimmed name from its first '=' onwards.
      formulas_.emplace_back(std::string_view(name).substr(equal));
      formulaColumn_.push_back(sheet_.size());
    }
    sheet_.push_back(c);
  }
  values_.resize(formulas_.size());
  state_.resize(formulas_.size());
}

void FormulaSheet::Compute(const std::function<std::string_view(size_t column)>& field) {
  // The callback is held only during Compute, and CellValue reads it, so CellValue must not run
  // outside Compute. state_ is reset for each row: 0 means not yet computed, 1 being computed, 2
  // done.
  field_ = &field;
  std::fill(state_.begin(), state_.end(), 0);
  for (size_t f = 0; f < formulas_.size(); ++f) CellValue(formulaColumn_[f]);
  field_ = nullptr;
}

FormulaValue FormulaSheet::CellValue(size_t sheetColumn) {
  // A reference past the exported columns reads as an empty cell, the number 0.
  if (sheetColumn >= sheet_.size()) return FormulaValue::Number(0);  // an empty cell
  const int f = formulaOf_[sheetColumn];
  if (f < 0) {
    const FormulaCell cell = FormulaCellOf(
        ExportedCellOf(layout_.Columns[sheet_[sheetColumn]], (*field_)(sheet_[sheetColumn])));
    if (cell.kind == FormulaCell::Kind::kText) return FormulaValue::Text(cell.text);
    return FormulaValue::Number(cell.number);
  }
  const size_t k = static_cast<size_t>(f);
  // A cycle is cut here: with A2 "=B2" and B2 "=A2", evaluating A2 reaches B2, which reaches A2
  // while it is still marked 1 and gets Err:522; B2 stores that, and A2 returns it too.
  if (state_[k] == 1) return FormulaValue::Error(kCircularError);
  if (state_[k] == 0) {
    state_[k] = 1;
    values_[k] = formulas_[k].Evaluate([this](size_t column) { return CellValue(column); });
    state_[k] = 2;
  }
  return values_[k];
}

// c is a table column index, searched linearly; a column without a formula gets the shared default
// value. The reference stays valid until the next Compute overwrites values_.
const FormulaValue& FormulaSheet::Value(size_t c) const {
  static const FormulaValue none;
  for (size_t f = 0; f < formulas_.size(); ++f)
    if (sheet_[formulaColumn_[f]] == c) return values_[f];
  return none;
}

// Turns a 1-based column number into lowercase letters, only for 1 to 702 (a to zz). Example: 26
// gives q 0, r 26, "z"; 27 gives "aa"; 702 gives q 26, r 26, "zz".
std::string FormulaColumnLetters(size_t n) {
  if (n == 0 || n > 702) return "";
  size_t q = n / 26;
  if (n % 26 == 0) --q;
  const size_t r = n - 26 * q;
  std::string letters;
  if (q > 0) letters += static_cast<char>('a' + q - 1);
  letters += static_cast<char>('a' + r - 1);
  return letters;
}

// Copies the formula, replacing each run of one or two letters not followed by '(' with the
// letters of renumbered[n-1], the run's new 1-based column number. Longer runs and function names
// are kept as written, and the letters written are lowercase. It returns false when a run maps
// past renumbered's end or to a number outside 1 to 702; out then holds only the text copied so
// far.
bool RenameFormulaColumns(std::string_view formula, const std::vector<size_t>& renumbered,
                          std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < formula.size()) {
    if (!IsLetter(formula[i])) {
      out += formula[i++];
      continue;
    }
    const size_t from = i;
    while (i < formula.size() && IsLetter(formula[i])) ++i;
    const std::string_view run = formula.substr(from, i - from);
    if (run.size() > 2 || (i < formula.size() && formula[i] == '(')) {
      out += run;
      continue;
    }
    const size_t n = LettersColumn(run);
    const size_t to = n <= renumbered.size() ? renumbered[n - 1] : 0;
    const std::string letters = FormulaColumnLetters(to);
    if (letters.empty()) return false;
    out += letters;
  }
  return true;
}

}  // namespace kelmora
