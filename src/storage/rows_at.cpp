/*
 * Reads the live rows of one table by position in a key or index order, by a list of positions, or
 * by data-file numbers, and sorts row numbers by a column. Each function opens its own
 * TableIterator for its read alone. The position reads take the live count first, then narrow the
 * walk with Limit before each run of Next calls. The numbered reads go through ReadRows on the
 * data file.
 */
#include "storage/rows_at.h"

#include <algorithm>

#include "definitions/row_geometry.h"
#include "storage/external_sort.h"
#include "storage/key_order.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"
#include "storage/table_iterator.h"

namespace kelmora {

PositionedRows ReadRowsAt(Session& s, const TableDesc& table, int slot, int64_t first, int64_t n) {
  PositionedRows result;
  // Negative arguments count as 0: first -5 reads from position 0, and n -2 asks only the count.
  first = std::max<int64_t>(first, 0);
  n = std::max<int64_t>(n, 0);
  // The batch holds the n rows asked at once (one batch, rows read in place order).
  const size_t batch = static_cast<size_t>(std::max<int64_t>(1, n)) *
                       static_cast<size_t>(std::max(1, table.Layout.RowLength));
  // The buffer fits the n rows at once: n 3 with 80-byte rows gives 240 bytes, and n 0 still sizes
  // one row.
  TableIterator walk(s, table, slot, batch);
  result.count = walk.LiveCount();
  if (walk.status() != RowStatus::kOk) {
    result.status = walk.status();
    return result;
  }
  // The count is returned even when no row is asked for or first lies at or past it; rows then
  // stays empty and status stays kOk.
  if (n == 0 || first >= result.count) return result;
  walk.Limit(first, first + n);
  // Reserves no more than the rows left: count 10, first 8 and n 5 reserve 2.
  result.rows.reserve(static_cast<size_t>(std::min(n, result.count - first)));
  int32_t row = 0;
  std::string_view bytes;
  for (int64_t p = first; walk.Next(row, bytes); ++p)
    result.rows.push_back(PositionedRow{p, row, std::string(bytes)});
  // A walk that stops on damage keeps the rows read before it; any other end of the walk leaves
  // kOk.
  if (walk.status() == RowStatus::kDamaged) result.status = RowStatus::kDamaged;
  return result;
}

PositionedRows ReadRowsAtPositions(Session& s, const TableDesc& table, int slot,
                                   const std::vector<int64_t>& positions) {
  // Positions at most kGap apart are read in one walk; the entries between are read too.
  constexpr int64_t kGap = 16;
  struct Run {
    int64_t first, end;
  };
  std::vector<Run> runs;
  // Close positions merge into runs [first, end): with 3, 10 and 40, position 10 lies 6 past [3,
  // 4) and widens it to [3, 11), while 40 lies 29 past and starts [40, 41).
  for (int64_t p : positions) {
    if (p < 0) continue;
    // A repeated position adds no run.
    if (!runs.empty() && p < runs.back().end) continue;  // not ascending: already read
    if (!runs.empty() && p - runs.back().end < kGap) runs.back().end = p + 1;
    else runs.push_back(Run{p, p + 1});
  }
  int64_t widest = 1;
  // The batch is sized for the longest run, so runs of 8 and 1 positions give a batch of 8 rows.
  for (const Run& r : runs) widest = std::max(widest, r.end - r.first);
  PositionedRows result;
  TableIterator walk(s, table, slot,
                     static_cast<size_t>(widest) * static_cast<size_t>(std::max(1, table.Layout.RowLength)));
  result.count = walk.LiveCount();
  if (walk.status() != RowStatus::kOk) {
    result.status = walk.status();
    return result;
  }
  result.rows.reserve(positions.size());
  size_t wanted = 0;  // the next position of positions to hand on
  for (const Run& r : runs) {
    // Runs ascend, so once one starts at or past the count, all the later ones do too.
    if (r.first >= result.count) break;
    walk.Limit(r.first, r.end);
    int32_t row = 0;
    std::string_view bytes;
    for (int64_t p = r.first; walk.Next(row, bytes); ++p) {
      while (wanted < positions.size() && positions[wanted] < p) ++wanted;
      if (wanted < positions.size() && positions[wanted] == p)
        result.rows.push_back(PositionedRow{p, row, std::string(bytes)});
    }
    if (walk.status() == RowStatus::kDamaged) {
      result.status = RowStatus::kDamaged;
      break;
    }
  }
  return result;
}

SortedRowNumbers RowNumbersSortedBy(Session& s, const TableDesc& table, size_t column,
                                    const RowFilter& filter) {
  SortedRowNumbers result;
  const RowGeometry geometry = table.Layout.Geometry();
  if (column >= table.Layout.Columns.size()) return result;
  const SortForm form = SortForm::Fields(table.Layout.Columns[column], geometry.Start(column));
  ExternalSort::Options o;
  // Each record is only the 4-byte row number, and the sort form comes with each Add, so no form
  // function is given.
  o.recordLength = sizeof(int32_t);
  o.formLength = form.length();
  o.memoryBytes = s.SortMemoryBytes;
  o.stable = true;  // equal values in the order of the data file
  ExternalSort sort(s.fs(), o, nullptr);
  std::string formBytes(form.length(), '\0');
  {
    TableIterator walk(s, table, kDataFileOrder);
    int32_t row = 0;
    std::string_view bytes;
    int64_t walked = 0;
    while (walk.Next(row, bytes)) {
      if (++walked % 65536 == 0) s.dialogs().Progress(walk.done(), walk.total());
      if (!filter.Matches(bytes)) continue;
      form.Of(bytes, formBytes.data());
      // The row number goes in as its raw bytes and is read back the same way at the end.
      sort.Add(std::string_view(reinterpret_cast<const char*>(&row), sizeof row), formBytes.data());
    }
    result.status = walk.status();
  }  // the table's files are free again
  // Runs after the walk's scope has closed, so the merge holds no lock on the table's files.
  sort.Finish();
  result.rows.reserve(static_cast<size_t>(sort.count()));
  std::string_view record, key;
  int64_t given = 0;
  while (sort.Next(record, key)) {
    int32_t row = 0;
    // Copied rather than cast, so record's bytes need not be aligned for an int32_t.
    std::copy_n(record.data(), sizeof row, reinterpret_cast<char*>(&row));
    result.rows.push_back(row);
    if (++given % 262144 == 0) s.dialogs().Progress(given, static_cast<long long>(sort.count()));
  }
  s.dialogs().Progress(0, 0);
  return result;
}

PositionedRows ReadNumberedRows(Session& s, const TableDesc& table, const std::vector<int32_t>& rows,
                                int64_t firstPosition) {
  PositionedRows result;
  TableIterator walk(s, table, kDataFileOrder, 1);
  // Only damage stops the read here; any other status goes on to ReadRows.
  if (walk.status() == RowStatus::kDamaged) {
    result.status = RowStatus::kDamaged;
    return result;
  }
  std::vector<bool> deleted;
  const std::string_view bytes = walk.ReadRows(rows, &deleted);
  const size_t length = static_cast<size_t>(table.Layout.RowLength);
  // count is the length of the list, with deleted rows included.
  result.count = static_cast<int64_t>(rows.size());
  // Stops where the bytes read run short of row k, so a short read gives fewer rows and never a
  // partial one.
  for (size_t k = 0; k < rows.size() && (k + 1) * length <= bytes.size(); ++k) {
    const std::string_view row = bytes.substr(k * length, length);
    // A deleted row leaves a gap: rows 7, 9 and 12 from firstPosition 100, with 9 deleted, give
    // positions 100 and 102.
    if (deleted[k]) continue;
    result.rows.push_back(PositionedRow{firstPosition + static_cast<int64_t>(k), rows[k], std::string(row)});
  }
  return result;
}

int64_t FindInNumberedRows(Session& s, const TableDesc& table, const std::vector<int32_t>& rows,
                           const RowFinder& finder, int64_t from, bool backward) {
  TableIterator walk(s, table, kDataFileOrder, 1);
  const size_t length = static_cast<size_t>(std::max(1, table.Layout.RowLength));
  // Each run [first, end) of indexes is read in one ReadRows call, and a match is returned as an
  // index into rows, not as a data-file number.
  return SearchOutwards(s, static_cast<int64_t>(rows.size()), from, backward, [&](int64_t first, int64_t end) {
    const std::vector<int32_t> run(rows.begin() + first, rows.begin() + end);
    std::vector<bool> deleted;
    const std::string_view bytes = walk.ReadRows(run, &deleted);
    int64_t at = -1;
    for (size_t k = 0; k < run.size() && (k + 1) * length <= bytes.size(); ++k) {
      if (deleted[k] || !finder.Matches(bytes.substr(k * length, length))) continue;
      at = first + static_cast<int64_t>(k);
      // Forward, the first match in the run is kept; backward, the loop runs on and keeps the last
      // one.
      if (!backward) break;
    }
    return at;
  });
}

int64_t PositionOfKey(Session& s, const TableDesc& table, int slot, const Value& key) {
  TableIterator walk(s, table, slot, 1);
  // The predicate holds for keys below key, so keys 3, 5, 5, 8 with key 5 give position 1.
  return walk.PartitionPoint([&](const Value& k) { return CompareKeys(k, key) < 0; });
}

}  // namespace kelmora
