/*
 * Converts between the text a user types into a field editor and a column's stored value, and back
 * from a stored field to the text shown. TransferValue chooses the path by column type: Date text
 * is parsed, Num text is parsed with a comma read as the decimal point and checked against the
 * field width, and String or Text goes through KeptText, CutText and padding. CutsValue runs the
 * same KeptText step to tell beforehand whether that cut will happen.
 */
#include "storage/field_transfer.h"

#include "common/dates.h"
#include "common/text.h"

namespace kelmora {

std::optional<Value> TransferValue(const ColumnRecord& column, std::string_view typed) {
  const size_t length = static_cast<size_t>(column.Length);
  if (column.Type == kTypeDate) {
    std::string t = Trim(typed);
    if (t.empty()) return Value();
    // Text of digits only is refused before ParseTypedDate sees it, so a bare number never becomes
    // a date.
    if (IsNumeric(t)) return std::nullopt;
    auto d = ParseTypedDate(t);
    if (!d) return std::nullopt;
    return Value::Date(*d);
  }
  if (column.Type == kTypeNum) {
    std::string t = Trim(typed);
    if (t.empty()) t.push_back('0');  // a blank Num field is 0
    size_t comma = t.find(',');
    if (comma != std::string::npos) t[comma] = '.';
    auto v = ParseNumber(t);
    // The width is checked on NumberText of the parsed value, not on the typed text, so only the
    // value's own text has to fit Length.
    if (!v || NumberText(*v).size() > length) return std::nullopt;
    return Value(*v);
  }
  // The kept text is cut and then blank-padded, so a String or Text value always has exactly the
  // field's length in bytes.
  return Value(PadRight(CutText(KeptText(column, typed), length), length));
}

std::string KeptText(const ColumnRecord& column, std::string_view typed) {
  return column.TextMark == kTextMark ? TrimRight(typed) : Trim(typed);
}

std::string CutText(std::string_view text, size_t length) {
  if (text.size() <= length) return std::string(text);
  // Example: "ab\r\n" cut at 3 gives keep 3, text[2] is CR and text[3] is LF, so keep drops to 2
  // and "ab" is returned. text[keep] is in range because the text is longer than length.
  size_t keep = length;
  // A line break is CR LF: a cut between the two drops the CR as well.
  if (keep > 0 && text[keep - 1] == '\r' && text[keep] == '\n') --keep;
  return std::string(text.substr(0, keep));
}

bool CutsValue(const ColumnRecord& column, std::string_view typed) {
  if (column.Type == kTypeDate || column.Type == kTypeNum) return false;
  return KeptText(column, typed).size() > static_cast<size_t>(column.Length);
}

std::string LineBreaksAsCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Example: "a\nb\r\nc" becomes "a\r\nb\r\nc": the CR of an existing pair is skipped, and every
  // LF then writes its own CR.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF adds it
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

Value KeyOfValue(const ColumnRecord& column, const Value& value) {
  // A Date column whose value holds no date is keyed as the kSerialLowDate date, the form the
  // entries hold.
  if (column.Type == kTypeDate && !value.IsDate()) return Value::Date(kSerialLowDate);
  return value;
}

std::string DisplayText(const ColumnRecord& column, std::string_view field) {
  if (column.Type == kTypeNum) return Trim(field);
  if (column.Type == kTypeDate) {
    std::string t = Trim(field);
    // Only an all-digit field of exactly 8 characters goes through DateFromField; any other field,
    // or one DateFromField refuses, is shown right-trimmed.
    if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) {
      if (auto d = DateFromField(t)) return DateToIso(*d);
    }
    return TrimRight(field);
  }
  return TrimRight(field);
}

bool IsSkipLineColumn(const ColumnRecord& column) {
  return column.Type == kTypeString && column.Length == 2 && EqualText(Trim(column.Name), "SKIPLINE");
}

}  // namespace kelmora
