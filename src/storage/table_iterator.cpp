#include "storage/table_iterator.h"

#include <algorithm>
#include <numeric>

#include "platform/file_system.h"
#include "storage/header_check.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

using platform::OpenMode;

constexpr uint64_t kWindowBytes = 1 << 20;  // one read of neighbouring rows
constexpr uint64_t kGapBytes = 8 << 10;     // a gap cheaper to read than to seek over

}  // namespace

TableIterator::TableIterator(Session& s, const TableDesc& t, int slot, size_t batchBytes)
    : slot_(slot), rowLength_(t.Layout.RowLength), cipher_(t.Layout.CryptoKey, t.Layout.RowLength) {
  ownData_ = s.OpenTableFile(DataFileName(t.TableName), OpenMode::kRead);
  data_ = ownData_.get();
  if (slot >= 0 && slot < kSlotCount && t.MissingFile[slot]) {
    status_ = RowStatus::kReorganizeFirst;  // the order's file was missing at the opening
    return;
  }
  if (slot != kDataFileOrder && rowLength_ > 0 && rowLength_ <= kMaxSoundRowLength) {
    ownKey_ = s.OpenTableFile(IndexFileName(t.TableName, slot), OpenMode::kRead);
    keyFile_ = ownKey_.get();
  }
  Start(t, batchBytes);
}

TableIterator::TableIterator(const TableDesc& t, int slot, platform::File& data,
                             platform::File* key, size_t batchBytes)
    : slot_(slot), rowLength_(t.Layout.RowLength), cipher_(t.Layout.CryptoKey, t.Layout.RowLength),
      data_(&data), keyFile_(key) {
  Start(t, batchBytes);
}

void TableIterator::Start(const TableDesc& t, size_t batchBytes) {
  const int slot = slot_;
  if (rowLength_ <= 0 || rowLength_ > kMaxSoundRowLength) {
    status_ = RowStatus::kDamaged;
    return;
  }
  dataRows_ = static_cast<int64_t>(data_->Size() / static_cast<uint64_t>(rowLength_));
  batchLimit_ = std::max<int64_t>(1, static_cast<int64_t>(batchBytes) / rowLength_);
  if (slot == kDataFileOrder) {
    count_ = dataRows_;
    if (count_ == 0) status_ = RowStatus::kEmpty;
    return;
  }
  if (keyFile_ == nullptr) {
    status_ = RowStatus::kDamaged;
    return;
  }
  HeaderReading reading = ReadCheckedHeader(*keyFile_, slot);
  entries_ = std::make_unique<EntryFile>(*keyFile_, reading.header, t.Layout.CryptoKey,
                                         t.Layout.StartOf(t.Positions[slot].Column()));
  const FileHeader& h = entries_->header();
  CheckAgainstFiles(reading, {keyFile_->Size(), data_->Size()});
  if (!entries_->Sound() || !reading.ReadableFor(t.Layout)) {
    status_ = RowStatus::kDamaged;
  } else if (static_cast<int64_t>(h.LiveRows) + h.DeletedRows == 0) {
    status_ = RowStatus::kEmpty;
  } else if (h.LiveRows == 0) {
    status_ = RowStatus::kAllDeleted;
  } else {
    count_ = readable_ = entries_->ReadableCount(slot == 0);
    cursor_ = std::make_unique<EntryCursor>(entries_->Cursor(0, count_));
  }
}

TableIterator::~TableIterator() = default;

int64_t TableIterator::LiveCount() const {
  return cursor_ ? std::min<int64_t>(entries_->header().LiveRows, readable_) : 0;
}

int64_t TableIterator::PartitionPoint(const std::function<bool(const Value& key)>& before) {
  int64_t lo = 0, hi = LiveCount();
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const KeyEntry e = entries_->Read(mid);
    // A deleted or damaged entry among the live ones stands after every key.
    if (e.Row >= 1 && before(entries_->PlainKey(e))) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void TableIterator::Limit(int64_t first, int64_t end) {
  if (!cursor_) return;
  const int64_t live = LiveCount();
  first = std::clamp<int64_t>(first, 0, live);
  end = std::clamp<int64_t>(end, first, live);
  cursor_ = std::make_unique<EntryCursor>(entries_->Cursor(first, end));
  next_ = first;
  count_ = end;
  // A walk that ended may go on with another range; damage found stays found.
  rows_.clear();
  given_ = 0;
  stopAfterBatch_ = false;
  if (status_ == RowStatus::kEnd && endStatus_ == RowStatus::kEnd) status_ = RowStatus::kOk;
}

std::string_view TableIterator::ReadRows(const std::vector<int32_t>& rows, std::vector<bool>* deleted) {
  if (rowLength_ <= 0 || rowLength_ > kMaxSoundRowLength) return std::string_view();
  rows_ = rows;
  for (int32_t& r : rows_)
    if (r < 1) r = INT32_MAX;  // no such row: blanks, as a row beyond the file
  given_ = rows_.size();  // a walk going on after this starts with a new batch
  FetchRows(deleted);
  return buffer_;
}

bool TableIterator::Next(int32_t& row, std::string_view& bytes) {
  if (status_ != RowStatus::kOk) return false;
  if (given_ >= rows_.size()) {
    rows_.clear();
    given_ = 0;
    const bool more = !stopAfterBatch_ && (slot_ == kDataFileOrder ? FillByData() : FillByEntries());
    if (!more || rows_.empty()) {
      status_ = endStatus_;
      return false;
    }
  }
  row = rows_[given_];
  bytes = std::string_view(buffer_).substr(given_ * static_cast<size_t>(rowLength_), static_cast<size_t>(rowLength_));
  ++given_;
  return true;
}

// The next run of live entries in file order. A deleted row's entry ends the walk (they
// all stand after the live ones); an entry with row number 0 ends it as damage, after
// the rows before it.
bool TableIterator::FillByEntries() {
  std::string_view entry;
  while (static_cast<int64_t>(rows_.size()) < batchLimit_ && cursor_->Next(entry)) {
    ++next_;
    const int32_t row = DecodeEntryRow(entry);
    if (row < 0) {
      stopAfterBatch_ = true;
      break;
    }
    if (row == 0) {
      stopAfterBatch_ = true;
      endStatus_ = RowStatus::kDamaged;
      break;
    }
    rows_.push_back(row);
  }
  if (rows_.empty()) return false;
  FetchRows();
  return true;
}

// Reads the rows of the batch in the order of their place in the data file, neighbours
// together in one read, and deciphers them.
void TableIterator::FetchRows(std::vector<bool>* deleted) {
  const size_t n = rows_.size();
  if (deleted) deleted->assign(n, false);
  const uint64_t length = static_cast<uint64_t>(rowLength_);
  buffer_.assign(n * length, ' ');
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return rows_[a] < rows_[b]; });
  std::string window;
  for (size_t i = 0; i < n;) {
    const int64_t first = rows_[order[i]];
    if (first > dataRows_) break;  // this row and the rest are beyond the file: blanks
    size_t j = i + 1;
    int64_t last = first;
    while (j < n) {
      const int64_t r = rows_[order[j]];
      if (r > dataRows_) break;
      if (static_cast<uint64_t>(r - last) * length > kGapBytes + length ||
          static_cast<uint64_t>(r - first + 1) * length > std::max(kWindowBytes, length))
        break;
      last = r;
      ++j;
    }
    window = data_->ReadString(static_cast<uint64_t>(first - 1) * length,
                               static_cast<size_t>(static_cast<uint64_t>(last - first + 1) * length));
    for (size_t k = i; k < j; ++k) {
      const uint32_t at = order[k];
      const uint64_t from = static_cast<uint64_t>(rows_[at] - first) * length;
      if (from + length > window.size()) continue;  // cut short: blanks
      char* to = buffer_.data() + static_cast<size_t>(at) * length;
      if (deleted && IsDeletedRow(std::string_view(window).substr(from, length))) (*deleted)[at] = true;
      std::copy_n(window.data() + from, length, to);
      if (cipher_.active()) cipher_.Apply(to, length);
    }
    i = j;
  }
}

// The next run of live rows of the data file, in its order.
bool TableIterator::FillByData() {
  const uint64_t length = static_cast<uint64_t>(rowLength_);
  while (rows_.empty() && next_ < count_) {
    const int64_t n = std::min(batchLimit_, count_ - next_);
    std::string chunk = data_->ReadString(static_cast<uint64_t>(next_) * length, static_cast<size_t>(n * length));
    buffer_.clear();
    for (int64_t i = 0; i < n && static_cast<uint64_t>(i + 1) * length <= chunk.size(); ++i) {
      std::string_view stored = std::string_view(chunk).substr(static_cast<size_t>(i * length), length);
      if (IsDeletedRow(stored)) continue;
      rows_.push_back(static_cast<int32_t>(next_ + i + 1));
      const size_t at = buffer_.size();
      buffer_.append(stored);
      if (cipher_.active()) cipher_.Apply(buffer_.data() + at, length);
    }
    next_ += n;
  }
  return !rows_.empty();
}

}  // namespace kelmora
