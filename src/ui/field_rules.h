#pragma once
// What a field editor works out from its name and its text alone: the column, type code
// and length its name carries, whether its value is longer than the editor shows, the
// status line of the field, and the replacement of symbolic variables &&Column.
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

// The parts of an editor name "table_column|type.length" (EditorColumn, EditorTypeCode,
// EditorLength): the column after the table's name and "_" up to the last "|"; the type code ("S",
// "N", "Dt", "T") between the last "|" and the last "."; the length after the last ".".
std::string EditorColumn(std::string_view editorName, std::string_view table);
std::string EditorTypeCode(std::string_view editorName);
int EditorLength(std::string_view editorName);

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
