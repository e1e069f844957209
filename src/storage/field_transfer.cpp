#include "storage/field_transfer.h"

#include "common/dates.h"
#include "common/text.h"

namespace kelmora {

std::optional<Value> TransferValue(const ColumnRecord& column, std::string_view typed) {
  const size_t length = static_cast<size_t>(column.Length);
  if (column.Type == kTypeDate) {
    std::string t = Trim(typed);
    if (t.empty()) return Value();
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
    if (!v || NumberText(*v).size() > length) return std::nullopt;
    return Value(*v);
  }
  if (column.TextMark == kTextMark) return Value(PadRight(TrimRight(typed), length));
  return Value(PadRight(Trim(typed), length));
}

Value KeyOfValue(const ColumnRecord& column, const Value& value) {
  if (column.Type == kTypeDate && !value.IsDate()) return Value::Date(kSerialLowDate);
  return value;
}

std::string DisplayText(const ColumnRecord& column, std::string_view field) {
  if (column.Type == kTypeNum) return Trim(field);
  if (column.Type == kTypeDate) {
    std::string t = Trim(field);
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
