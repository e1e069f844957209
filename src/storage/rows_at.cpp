#include "storage/rows_at.h"

#include <algorithm>

#include "storage/key_order.h"
#include "storage/table_iterator.h"

namespace kelmora {

PositionedRows ReadRowsAt(Session& s, const TableDesc& table, int slot, int64_t first, int64_t n) {
  PositionedRows result;
  first = std::max<int64_t>(first, 0);
  n = std::max<int64_t>(n, 0);
  // The batch holds the n rows asked at once (one batch, rows read in place order).
  const size_t batch = static_cast<size_t>(std::max<int64_t>(1, n)) *
                       static_cast<size_t>(std::max(1, table.Layout.RowLength));
  TableIterator walk(s, table, slot, batch);
  result.count = walk.LiveCount();
  if (walk.status() != RowStatus::kOk) {
    result.status = walk.status();
    return result;
  }
  if (n == 0 || first >= result.count) return result;
  walk.Limit(first, first + n);
  result.rows.reserve(static_cast<size_t>(std::min(n, result.count - first)));
  int32_t row = 0;
  std::string_view bytes;
  for (int64_t p = first; walk.Next(row, bytes); ++p)
    result.rows.push_back(PositionedRow{p, row, std::string(bytes)});
  if (walk.status() == RowStatus::kDamaged) result.status = RowStatus::kDamaged;
  return result;
}

int64_t PositionOfKey(Session& s, const TableDesc& table, int slot, const Value& key) {
  TableIterator walk(s, table, slot, 1);
  return walk.PartitionPoint([&](const Value& k) { return CompareKeys(k, key) < 0; });
}

}  // namespace kelmora
