#include "storage/table_desc.h"

#include "common/text.h"
#include "storage/table_files.h"

namespace kelmora {

TableLayout LayoutFromHeader(const FileHeader& h) {
  TableLayout layout;
  layout.RowLength = h.RowLength;
  layout.Columns = h.Columns;
  layout.UniqueKey = h.KeyUnique == 1;
  int16_t indexes = 0;
  for (const auto& c : h.Columns)
    if (c.Role != kRolePlain && c.Role != kRoleKey && indexes < kMaxIndexes) ++indexes;
  layout.IndexCount = indexes;
  layout.DecimalSeparator = h.DecimalSeparator;
  layout.CryptoKey = DecodeThreeByte(h.CryptoKeyBytes);
  return layout;
}

int SlotOfColumn(const TableDesc& t, std::string_view column) {
  const std::string wanted = Trim(column);
  for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
    if (!Trim(t.Positions[k].Column()).empty() && EqualText(Trim(t.Positions[k].Column()), wanted))
      return k;
  return -1;
}

int32_t ColumnStart(const TableLayout& layout, std::string_view columnName) {
  int32_t start = 1;
  std::string wanted = Trim(columnName);
  for (const auto& c : layout.Columns) {
    if (EqualText(Trim(c.Name), wanted)) return start;
    start += c.Length;
  }
  return layout.RowLength + 1;
}

int32_t ColumnStartAt(const std::vector<ColumnRecord>& columns, size_t c) {
  int32_t start = 1;
  for (size_t i = 0; i < c && i < columns.size(); ++i) start += columns[i].Length;
  return start;
}

}  // namespace kelmora
