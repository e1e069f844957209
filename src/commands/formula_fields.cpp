/*
 * Computes the text each formula field shows for a row. The row's values become texts, and a
 * formula sheet over every column computes them; only exportable columns whose name holds '=' get
 * a shown value. Also turns a column number into its formula letters.
 */
#include "commands/formula_fields.h"

#include "exchange/formula.h"
#include "exchange/text_export.h"
#include "storage/table_desc.h"

namespace kelmora::commands {

std::vector<std::optional<std::string>> FormulaFieldTexts(const TableDesc& table,
                                                          const std::vector<Value>& values) {
  const TableLayout& layout = table.Layout;
  std::vector<std::optional<std::string>> shown(layout.Columns.size());
  FormulaSheet sheet(layout, std::vector<bool>(layout.Columns.size(), true));
  // With no formula in the layout, every entry stays nullopt.
  if (!sheet.any()) return shown;
  std::vector<std::string> fields(layout.Columns.size());
  for (size_t c = 0; c < fields.size() && c < values.size(); ++c) fields[c] = values[c].ToText();
  sheet.Compute([&](size_t c) { return std::string_view(fields[c]); });
  for (size_t c = 0; c < ExportableColumns(layout); ++c)
    if (layout.Columns[c].Name.find('=') != std::string::npos) shown[c] = sheet.Value(c).Shown();
  return shown;
}

std::string FormulaLetters(int n) {
  // An n of 0 or below gives empty text.
  return n < 1 ? std::string() : FormulaColumnLetters(static_cast<size_t>(n));
}

}  // namespace kelmora::commands
