/*
 * Builds what a page needs from a table's stored metadata: LayoutFromHeader turns a key or index
 * file's header into the row codec's layout, and the other functions answer questions about an
 * open descriptor, such as whether its rows show and which slot reads a column's order.
 */
#include "storage/table_desc.h"

#include "common/text.h"
#include "storage/table_files.h"

namespace kelmora {

TableLayout LayoutFromHeader(const FileHeader& h) {
  TableLayout layout;
  layout.RowLength = h.RowLength;
  layout.Columns = h.Columns;
  layout.UniqueKey = h.KeyUnique == 1;
  // Every role other than plain and key counts as an index, capped at kMaxIndexes.
  int16_t indexes = 0;
  for (const auto& c : h.Columns)
    if (c.Role != kRolePlain && c.Role != kRoleKey && indexes < kMaxIndexes) ++indexes;
  layout.IndexCount = indexes;
  layout.DecimalSeparator = h.DecimalSeparator;
  layout.CryptoKey = DecodeThreeByte(h.CryptoKeyBytes);
  return layout;
}

bool ShowsRows(const TableDesc& t) {
  return t.PageWarning.empty() || t.State == FileState::kCatalogWarning ||
         !t.ReorganizeFirst.empty();
}

int SlotOfColumn(const TableDesc& t, std::string_view column) {
  const std::string wanted = Trim(column);
  // Slots run from 0, the key, through IndexCount; a slot with a blank column never matches, so a
  // blank name gives -1.
  for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
    if (!Trim(t.Positions[k].Column()).empty() && EqualText(Trim(t.Positions[k].Column()), wanted))
      return k;
  return -1;
}

int32_t TableLayout::StartOf(std::string_view name) const {
  const RowGeometry geometry(Columns);
  const std::optional<size_t> c = geometry.Find(name);
  return c ? geometry.Start(*c) : RowLength + 1;
}

}  // namespace kelmora
