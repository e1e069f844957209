#include "storage/sorted_reading.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "common/dialogs.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/value.h"
#include "platform/file_system.h"
#include "storage/navigation.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"
#include "storage/table_iterator.h"

namespace kelmora {
namespace {

using platform::OpenMode;

constexpr size_t kChunkBytes = 4 << 20;  // one write of sorted rows
constexpr size_t kReadBatchBytes = 1 << 20;
constexpr char kNumberKey = 1, kTextKey = 2;

// A double as 8 bytes whose unsigned order is the numbers' order.
void PutOrderedNumber(double d, char* out) {
  if (d == 0) d = 0;  // -0 and 0 are one value
  uint64_t bits = std::bit_cast<uint64_t>(d);
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  for (int i = 7; i >= 0; --i, bits >>= 8) out[i] = static_cast<char>(bits & 0xFF);
}

// FoldByte of every byte, worked out once.
const std::array<char, 256>& FoldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c)
      t[static_cast<size_t>(c)] = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    return t;
  }();
  return table;
}

uint64_t Prefix(const char* key, size_t length) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i)
    p = (p << 8) | (i < length ? static_cast<unsigned char>(key[i]) : 0u);
  return p;
}

}  // namespace

ColumnOrder::ColumnOrder(const ColumnRecord& column, int32_t start)
    : number_(column.Type == kTypeNum),
      start_(static_cast<size_t>(std::max(start, 1) - 1)),
      length_(static_cast<size_t>(std::max(column.Length, 0))),
      keyLength_(1 + (number_ ? std::max<size_t>(8, length_) : length_)) {}

void ColumnOrder::KeyOf(std::string_view row, char* out) const {
  std::string_view field = start_ < row.size() ? row.substr(start_, length_) : std::string_view();
  if (number_) {
    if (auto v = ParseNumber(field)) {
      out[0] = kNumberKey;
      PutOrderedNumber(*v, out + 1);
      std::memset(out + 9, 0, keyLength_ - 9);
      return;
    }
  }
  out[0] = kTextKey;
  size_t n = field.size();
  while (n > 0 && field[n - 1] == ' ') --n;
  const std::array<char, 256>& fold = FoldTable();
  for (size_t i = 0; i < n; ++i) out[1 + i] = fold[static_cast<unsigned char>(field[i])];
  std::memset(out + 1 + n, 0, keyLength_ - 1 - n);
}

std::string ColumnOrder::KeyOf(std::string_view row) const {
  std::string key(keyLength_, '\0');
  KeyOf(row, key.data());
  return key;
}

int CompareSortKeys(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  auto anyByte = [n](std::string_view s) {
    return s.find_first_not_of('\0', n) != std::string_view::npos;
  };
  if (anyByte(a)) return 1;
  if (anyByte(b)) return -1;
  return 0;
}

std::string SortCopyPath(Session& s, const std::string& tableName) {
  return s.PathIn(s.PersDataFolder, tableName + "_DataSort.txt");
}

// A sorted run in the copy and the part of it being merged.
struct SortedReading::Run {
  uint64_t first = 0;  // its first row in the copy, 0-based
  uint64_t count = 0;
  uint64_t loaded = 0;  // rows read into buffer so far
  std::string buffer;   // plain rows
  size_t pos = 0;       // offset of the current row in buffer
  std::string key;
};

SortedReading::SortedReading(Session& s, const TableDesc& table, std::string_view columnName,
                             size_t memoryBytes)
    : s_(s),
      order_(ColumnRecord{}, 1),
      rowLength_(table.Layout.RowLength),
      cipher_(table.Layout.CryptoKey, table.Layout.RowLength),
      status_(RowStatus::kOk) {
  const int32_t start = ColumnStart(table.Layout, columnName);
  int32_t at = 1;
  const ColumnRecord* column = nullptr;
  for (const ColumnRecord& c : table.Layout.Columns) {
    if (at == start && EqualText(Trim(c.Name), Trim(columnName))) column = &c;
    at += c.Length;
  }
  if (column == nullptr) throw std::invalid_argument("no such column");
  order_ = ColumnOrder(*column, start);
  const size_t perRow = static_cast<size_t>(rowLength_) + order_.keyLength() + 20;
  budgetRows_ = std::max<size_t>(2, (memoryBytes ? memoryBytes : s.SortMemoryBytes) / perRow);
  copyPath_ = SortCopyPath(s, table.TableName);

  try {
    {
      TableIterator rows(s, table, kDataFileOrder, kReadBatchBytes);
      if (rows.status() == RowStatus::kEmpty) {
        status_ = RowStatus::kEnd;
        return;
      }
      // An old copy goes (under a write lock: refused while another user works on it) before the
      // new one is written.
      if (s.fs().FileExists(copyPath_)) s.fs().RemoveFile(copyPath_);
      copy_ = s.fs().Open(copyPath_, OpenMode::kCreateReadWrite);
      copy_->Truncate(0);
      int32_t row;
      std::string_view bytes;
      while (rows.Next(row, bytes)) {
        AddRow(bytes);
        if (total_ % 65536 == 0) s.dialogs().Progress(rows.done(), rows.total());
      }
      s.dialogs().Progress(0, 0);
    }  // the table's files are free again
    if (total_ == 0) {
      status_ = RowStatus::kEnd;
      RemoveCopy();
      return;
    }
    if (runs_.empty()) {
      inMemory_ = true;  // the one run is written to the copy and handed out from memory
      FlushRun();
      return;
    }
    FlushRun();
    rows_.clear();
    rows_.shrink_to_fit();
    keys_.clear();
    keys_.shrink_to_fit();
    sorted_.clear();
    sorted_.shrink_to_fit();
    for (size_t r = 0; r < runs_.size(); ++r) {
      Refill(r);
      heap_.push_back(r);
    }
    std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) {
      return CompareSortKeys(runs_[a].key, runs_[b].key) > 0;
    });
  } catch (...) {
    try {
      RemoveCopy();
    } catch (...) {
    }
    throw;
  }
}

SortedReading::~SortedReading() {
  try {
    RemoveCopy();
  } catch (...) {
  }
}

void SortedReading::AddRow(std::string_view plain) {
  if (!rows_.empty() && sorted_.size() >= budgetRows_) FlushRun();
  const size_t k = order_.keyLength();
  rows_.append(plain);
  keys_.resize(keys_.size() + k);
  order_.KeyOf(plain, keys_.data() + keys_.size() - k);
  sorted_.push_back(static_cast<uint32_t>(sorted_.size()));
  ++total_;
}

// Sorts the gathered rows and writes them, enciphered, after the runs already in the copy.
void SortedReading::FlushRun() {
  const size_t n = sorted_.size();
  const size_t k = order_.keyLength();
  const size_t length = static_cast<size_t>(rowLength_);
  // The first 24 bytes of each key as three numbers, so that most comparisons need no
  // look at the keys themselves (texts often share their first words).
  struct Item {
    uint64_t p0, p1, p2;
    uint32_t index;
  };
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) {
    const char* key = keys_.data() + i * k;
    items[i] = {Prefix(key, k), k > 8 ? Prefix(key + 8, k - 8) : 0,
                k > 16 ? Prefix(key + 16, k - 16) : 0, static_cast<uint32_t>(i)};
  }
  const char* keys = keys_.data();
  std::sort(items.begin(), items.end(), [keys, k](const Item& a, const Item& b) {
    if (a.p0 != b.p0) return a.p0 < b.p0;
    if (a.p1 != b.p1) return a.p1 < b.p1;
    if (a.p2 != b.p2) return a.p2 < b.p2;
    return k > 24 && std::memcmp(keys + a.index * k + 24, keys + b.index * k + 24, k - 24) < 0;
  });
  for (size_t i = 0; i < n; ++i) sorted_[i] = items[i].index;

  Run run;
  run.first = runs_.empty() ? 0 : runs_.back().first + runs_.back().count;
  run.count = n;
  uint64_t offset = run.first * length;
  std::string out;
  out.reserve(std::min(kChunkBytes + length, n * length));
  for (size_t i = 0; i < n; ++i) {
    out.append(rows_, static_cast<size_t>(sorted_[i]) * length, length);
    if (cipher_.active()) cipher_.Apply(out.data() + out.size() - length, length);
    if (out.size() >= kChunkBytes || i + 1 == n) {
      copy_->WriteAt(offset, out.data(), out.size());
      offset += out.size();
      out.clear();
    }
  }
  if (inMemory_) return;  // rows_, keys_ and sorted_ serve the reading
  runs_.push_back(std::move(run));
  rows_.clear();
  keys_.clear();
  sorted_.clear();
}

// Loads the next part of run r (its share of the memory) and the key of its first row.
void SortedReading::Refill(size_t r) {
  Run& run = runs_[r];
  const size_t length = static_cast<size_t>(rowLength_);
  const uint64_t share = std::max<uint64_t>(1, budgetRows_ / runs_.size());
  const uint64_t take = std::min<uint64_t>(share, run.count - run.loaded);
  run.buffer =
      copy_->ReadString((run.first + run.loaded) * length, static_cast<size_t>(take * length));
  if (run.buffer.size() != take * length)
    throw RuntimeError(err::kInputPastEnd, copyPath_ + ": the sorted copy is cut short");
  if (cipher_.active())
    for (size_t at = 0; at < run.buffer.size(); at += length)
      cipher_.Apply(run.buffer.data() + at, length);
  run.loaded += take;
  run.pos = 0;
  run.key.resize(order_.keyLength());
  order_.KeyOf(std::string_view(run.buffer).substr(0, length), run.key.data());
}

bool SortedReading::Next(std::string_view& row) {
  if (status_ != RowStatus::kOk) return false;
  const size_t length = static_cast<size_t>(rowLength_);
  if (inMemory_) {
    if (inMemoryNext_ >= sorted_.size()) {
      status_ = RowStatus::kEnd;
      RemoveCopy();
      return false;
    }
    const size_t i = sorted_[inMemoryNext_++];
    row = std::string_view(rows_).substr(i * length, length);
    key_ = std::string_view(keys_).substr(i * order_.keyLength(), order_.keyLength());
    return true;
  }
  auto later = [this](size_t a, size_t b) {
    return CompareSortKeys(runs_[a].key, runs_[b].key) > 0;
  };
  if (current_ != kNone) {
    // The run whose row was handed out last moves on.
    Run& run = runs_[current_];
    run.pos += length;
    bool more = true;
    if (run.pos >= run.buffer.size()) {
      if (run.loaded < run.count) Refill(current_);
      else more = false;
    } else {
      order_.KeyOf(std::string_view(run.buffer).substr(run.pos, length), run.key.data());
    }
    if (more) {
      heap_.push_back(current_);
      std::push_heap(heap_.begin(), heap_.end(), later);
    } else {
      run.buffer.clear();
      run.buffer.shrink_to_fit();
    }
    current_ = kNone;
  }
  if (heap_.empty()) {
    status_ = RowStatus::kEnd;
    RemoveCopy();
    return false;
  }
  std::pop_heap(heap_.begin(), heap_.end(), later);
  current_ = heap_.back();
  heap_.pop_back();
  const Run& run = runs_[current_];
  row = std::string_view(run.buffer).substr(run.pos, length);
  key_ = run.key;
  return true;
}

void SortedReading::RemoveCopy() {
  if (!copy_) return;
  copy_.reset();
  s_.fs().RemoveFile(copyPath_);  // under a write lock of its own
}

}  // namespace kelmora
