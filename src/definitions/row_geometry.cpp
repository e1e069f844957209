/*
 * Lays out a row once from its columns by a running sum of lengths and keeps starts, lengths,
 * trimmed names and roles in parallel vectors indexed by column, which every lookup below reads.
 */
#include "definitions/row_geometry.h"

#include "common/text.h"

namespace kelmora {

RowGeometry::RowGeometry(const std::vector<ColumnRecord>& columns) {
  starts_.reserve(columns.size() + 1);
  // Starts are 1-based; lengths 5, 3 and 8 give starts 1, 6 and 9, and the closing entry 17 makes
  // FieldsLength 16.
  int32_t start = 1;
  for (size_t c = 0; c < columns.size(); ++c) {
    const ColumnRecord& column = columns[c];
    starts_.push_back(start);
    lengths_.push_back(column.Length);
    names_.push_back(Trim(column.Name));
    roles_.push_back(column.Role);
    // key_ holds only the first column with the key role.
    if (column.Role == kRoleKey && !key_) key_ = c;
    start += column.Length;
  }
  starts_.push_back(start);
}

std::optional<size_t> RowGeometry::Find(std::string_view name) const {
  const std::string wanted = Trim(name);
  for (size_t c = 0; c < names_.size(); ++c)
    if (EqualText(names_[c], wanted)) return c;
  return std::nullopt;
}

std::vector<size_t> RowGeometry::KeyAndIndexColumns() const {
  std::vector<size_t> order;
  for (size_t c = 0; c < roles_.size(); ++c) {
    // A key-role column is put in front of all others found so far, so a single key leads whatever
    // its place in the row.
    if (roles_[c] == kRoleKey) order.insert(order.begin(), c);
    else if (roles_[c] != kRolePlain) order.push_back(c);
  }
  return order;
}

std::string_view RowGeometry::Field(std::string_view row, size_t c) const {
  const size_t at = static_cast<size_t>(starts_[c] - 1);
  // A field that starts at or past the row's end, or has no length, is empty; substr cuts one that
  // runs past the end.
  if (at >= row.size() || lengths_[c] <= 0) return {};
  return row.substr(at, static_cast<size_t>(lengths_[c]));
}

}  // namespace kelmora
