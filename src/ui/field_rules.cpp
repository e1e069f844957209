#include "ui/field_rules.h"

#include <cctype>

#include "common/dates.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/value.h"
#include "definitions/column.h"

namespace kelmora::ui {

FieldColumn MakeFieldColumn(int index, const std::string& name, uint8_t type, uint8_t textMark,
                            int32_t length) {
  FieldColumn c{index, Trim(name), "S", length > 0 ? length : 0};
  if (type == kTypeNum) c.typeCode = "N";
  if (type == kTypeDate) {
    c.typeCode = "Dt";
    c.length = 10;
  }
  if (textMark == kTextMark) c.typeCode = "T";
  return c;
}

int VisibleCharacters(int layoutMode) { return layoutMode == 3 ? 17 : layoutMode == 2 ? 26 : 50; }

bool LongerThanShown(std::string_view value, std::string_view type, int layoutMode) {
  if (type == "T" || type == "Dt") return false;
  return static_cast<int>(value.size()) > VisibleCharacters(layoutMode);
}

FieldStatus FieldStatusOf(std::string_view column, std::string_view type, int length,
                          std::string_view text, bool english) {
  const bool date = type == "Dt";
  const std::string info = std::string(column) + " (" + std::string(type) +
                           (date || length == 0 ? "" : std::to_string(length)) + ")";
  const std::string trimmed = Trim(text);
  const size_t typed = type == "T" ? TrimRight(text).size() : TrimLeft(text).size();
  FieldStatus status{"[" + info + "       " + std::to_string(typed) + "]", false};
  if (date) {
    // Checked once it looks complete, or is longer than a date (the name's length, 10).
    const bool complete =
        (trimmed.size() >= 3 && std::isdigit(static_cast<unsigned char>(trimmed.back()))) ||
        static_cast<int>(trimmed.size()) > length;
    // A numeric text is never a date.
    if (complete && !trimmed.empty() && !ParseTypedDate(trimmed))
      status = {info + Text(Msg::FieldWrongDate, english), true};
  } else if (type == "N") {
    std::string number = trimmed.empty() ? "0" : trimmed;
    if (const size_t comma = number.find(','); comma != std::string::npos) number[comma] = '.';
    if (!IsNumeric(number)) status = {info + Text(Msg::FieldWrongNumber, english), true};
  }
  if (!date && static_cast<int>(trimmed.size()) > length)
    status = {info + Text(Msg::FieldTooLong, english) + " [" + std::to_string(typed) + "]", true};
  return status;
}

std::string ReplaceVariables(std::string text, const std::vector<PageField>& fields) {
  for (size_t p = text.find("&&"); p != std::string::npos; p = text.find("&&")) {
    const PageField* found = nullptr;
    for (const PageField& f : fields) {
      if (!f.column.empty() &&
          EqualText(std::string_view(text).substr(p + 2, f.column.size()), f.column)) {
        found = &f;
        break;
      }
    }
    const std::string value = found ? TrimRight(found->value) : std::string();
    if (found && value.find("&&") == std::string::npos) {
      text = text.substr(0, p) + value + text.substr(p + 2 + found->column.size());
    } else {
      text.replace(p, 2, "??");
    }
  }
  return text;
}

}  // namespace kelmora::ui
