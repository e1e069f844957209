#pragma once
// Where each field of a table's row stands: the 1-based start of every column, a column
// found by its name, the key column, and the key and index columns in the order their
// files are built. Worked out once from a list of columns; every reader of a row's fields
// asks it instead of adding up lengths itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/column.h"

namespace kelmora {

class RowGeometry {
 public:
  explicit RowGeometry(const std::vector<ColumnRecord>& columns);

  size_t ColumnCount() const { return lengths_.size(); }
  // 1-based start of the field of column c (0-based); a c at or past the last column gives
  // the place just after the last field.
  int32_t Start(size_t c) const { return starts_[c < lengths_.size() ? c : lengths_.size()]; }
  int32_t Length(size_t c) const { return lengths_[c]; }
  // The sum of the columns' lengths.
  int32_t FieldsLength() const { return starts_.back() - 1; }
  // The column named name (trimmed, letter case ignored); the first such one.
  std::optional<size_t> Find(std::string_view name) const;
  // The column declared the key, if any.
  std::optional<size_t> KeyColumn() const { return key_; }
  // The key column first, then the index columns as they stand in the row: the order in
  // which a table's key and index files are built.
  std::vector<size_t> KeyAndIndexColumns() const;
  // The field of column c in row, cut short where the row ends.
  std::string_view Field(std::string_view row, size_t c) const;

 private:
  std::vector<int32_t> starts_;  // one per column, and one past the last field
  std::vector<int32_t> lengths_;
  std::vector<std::string> names_;  // trimmed
  std::vector<uint8_t> roles_;
  std::optional<size_t> key_;
};

}  // namespace kelmora
