#pragma once
// Reads the rows of a data file front to back a chunk at a time, or, for very long rows,
// only the bytes asked for, so that memory stays bounded whatever the table's size.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kelmora {

class RowScanner {
 public:
  RowScanner(platform::File& file, int32_t rowLength, int64_t rowCount, size_t chunkBytes = 4 << 20)
      : file_(file), rowLength_(rowLength), rowCount_(rowCount), chunkBytes_(chunkBytes) {}

  // Bytes [offset, offset + n) of row (1-based), within the row; fewer at the file's end.
  std::string_view Bytes(int64_t row, int64_t offset, int64_t n) {
    if (offset >= rowLength_) return {};
    n = std::min<int64_t>(n, rowLength_ - offset);
    const uint64_t at = static_cast<uint64_t>(row - 1) * rowLength_ + offset;
    if (rowLength_ > kLargeRow) {
      single_ = file_.ReadString(at, static_cast<size_t>(n));
      return single_;
    }
    if (row < first_ || row >= first_ + rows_) Load(row);
    const size_t base = static_cast<size_t>((row - first_) * rowLength_ + offset);
    if (base >= chunk_.size()) return {};
    return std::string_view(chunk_).substr(base, static_cast<size_t>(n));
  }

 private:
  static constexpr int64_t kLargeRow = 64 << 10;  // longer rows are read field by field

  void Load(int64_t row) {
    const int64_t per = std::max<int64_t>(1, static_cast<int64_t>(chunkBytes_) / rowLength_);
    rows_ = std::min(per, rowCount_ - row + 1);
    first_ = row;
    chunk_ = file_.ReadString(static_cast<uint64_t>(row - 1) * rowLength_, static_cast<size_t>(rows_ * rowLength_));
  }

  platform::File& file_;
  int64_t rowLength_, rowCount_;
  size_t chunkBytes_;
  int64_t first_ = 0, rows_ = 0;
  std::string chunk_, single_;
};

}  // namespace kelmora
