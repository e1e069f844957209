#include "storage/table_desc.h"

#include "common/text.h"

namespace kelmora {

int32_t ColumnStart(const TableDesc& table, std::string_view columnName) {
  int32_t start = 1;
  std::string wanted = Trim(columnName);
  for (const auto& c : table.Columns) {
    if (EqualText(Trim(c.Name), wanted)) return start;
    start += c.Length;
  }
  return table.RowLength + 1;
}

int32_t ColumnStartAt(const std::vector<ColumnRecord>& columns, size_t c) {
  int32_t start = 1;
  for (size_t i = 0; i < c && i < columns.size(); ++i) start += columns[i].Length;
  return start;
}

}  // namespace kelmora
