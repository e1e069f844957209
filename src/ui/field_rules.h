#pragma once
// What a field editor works out from its column and its text alone: the column it is made
// with, whether its value is longer than the editor shows, the status line of the field,
// and the replacement of symbolic variables &&Column.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelmora::ui {

// Sizes of an editor in points: enlarged (150 x 300), maximized (Top 15, Left 0, 264 x 594),
// and the catalogue's Definition widened to Left 5, Width 583.
inline constexpr int kEnlargedHeight = 150, kEnlargedWidth = 300;
inline constexpr int kMaximizedTop = 15, kMaximizedLeft = 0, kMaximizedHeight = 264,
                     kMaximizedWidth = 594;
inline constexpr int kWideDefinitionLeft = 5, kWideDefinitionWidth = 583;

// The column a field editor edits, given to it when it is made: its place among the
// table's columns, its name (a formula column's with its "=" part), its type code ("S",
// "N", "Dt", "T") and its length (10 for a Date, 0 when it has none).
struct FieldColumn {
  int index = 0;  // 1-based; 0 for an editor of no column
  std::string name;
  std::string typeCode;
  int length = 0;
};
// The column of index k (1-based) with the name, type, text mark and length of its record.
FieldColumn MakeFieldColumn(int index, const std::string& name, uint8_t type, uint8_t textMark,
                            int32_t length);

// Characters an editor shows in a layout of 1, 2 or 3 columns of fields: 50, 26, 17.
int VisibleCharacters(int layoutMode);
// LongerThanShown: a String or Num value longer than the editor shows. Text and Date fields
// never count as long.
bool LongerThanShown(std::string_view value, std::string_view type, int layoutMode);

// The field status of the page's message line (MsgLbErr): "[Age (N3)       2]" when the
// value is fine; the column information followed by " - Wrong date!", " - Wrong number!"
// or " - Too long.It will be cut off! [n]" when it is not (wrong is then true).
struct FieldStatus {
  std::string text;
  bool wrong = false;
};
FieldStatus FieldStatusOf(std::string_view column, std::string_view type, int length,
                          std::string_view text, bool english);

// RepVar: every "&&" followed by the name of a field of the page becomes that field's
// value without trailing blanks; a pair naming no field, or whose value itself holds
// "&&", becomes "??". Fields are tried in page order, the first matching name wins.
struct PageField {
  std::string column;  // a formula column's name without its "=" part
  std::string value;
};
std::string ReplaceVariables(std::string text, const std::vector<PageField>& fields);

}  // namespace kelmora::ui
