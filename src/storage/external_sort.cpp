#include "storage/external_sort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/errors.h"
#include "platform/file_system.h"
#include "storage/row_codec.h"

namespace kelmora {
namespace {

constexpr size_t kChunkBytes = 4 << 20;  // one write of sorted records

uint64_t Prefix(const char* form, size_t length) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i)
    p = (p << 8) | (i < length ? static_cast<unsigned char>(form[i]) : 0u);
  return p;
}

// What a run's sort orders for each record: the first 24 bytes of its form as three
// numbers, and its place in the run.
struct SortItem {
  uint64_t p0, p1, p2;
  uint32_t index;
};

}  // namespace

// A sorted run in the run file and the part of it being merged.
struct ExternalSort::Run {
  uint64_t first = 0;  // its first record in the run file, 0-based
  uint64_t count = 0;
  uint64_t loaded = 0;  // records read into buffer so far
  std::string buffer;   // plain records
  size_t pos = 0;       // offset of the current record in buffer
  std::string form;
};

ExternalSort::ExternalSort(platform::FileSystem& fs, const Options& options, FormOf formOf)
    : fs_(fs), o_(options), formOf_(std::move(formOf)) {
  // A record in memory: its bytes, its form, its place and the sort's item for it.
  const size_t perRecord = o_.recordLength + o_.formLength + sizeof(uint32_t) + sizeof(SortItem);
  runRecords_ = std::max<size_t>(2, o_.memoryBytes / perRecord);
}

ExternalSort::~ExternalSort() {
  if (!workFile_) return;
  workFile_.reset();
  try {
    fs_.RemoveFile(workPath_);
  } catch (const RuntimeError&) {
    // A work file left in the temporary folder does no harm.
  }
}

platform::File& ExternalSort::RunFile() {
  if (o_.runFile != nullptr) return *o_.runFile;
  if (!workFile_) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char name[64];
    std::snprintf(name, sizeof name, "kelmora-sort-%016llx.tmp",
                  static_cast<unsigned long long>(rng()));
    workPath_ = fs_.TempFolder() + name;
    workFile_ = fs_.Open(workPath_, platform::OpenMode::kCreateNew);
  }
  return *workFile_;
}

void ExternalSort::Reserve(size_t records) {
  records = std::min(records, runRecords_);
  records_.reserve(records * o_.recordLength);
  forms_.reserve(records * o_.formLength);
  sorted_.reserve(records);
}

char* ExternalSort::Append(std::string_view record) {
  if (!sorted_.empty() && sorted_.size() >= runRecords_) {
    SortRun();
    WriteRun();
  }
  const size_t length = o_.recordLength;
  // A run grows to runRecords_ records at most: its buffers never take more room than
  // that, where doubling them would.
  if (sorted_.size() == sorted_.capacity()) {
    const size_t room = std::min(runRecords_, std::max<size_t>(64, 2 * sorted_.size()));
    records_.reserve(room * length);
    forms_.reserve(room * o_.formLength);
    sorted_.reserve(room);
  }
  records_.append(record.substr(0, length));
  records_.resize(records_.size() + (length - std::min(record.size(), length)));
  forms_.resize(forms_.size() + o_.formLength);
  sorted_.push_back(static_cast<uint32_t>(sorted_.size()));
  ++total_;
  return forms_.data() + forms_.size() - o_.formLength;
}

// Notes whether the form just added is smaller than the one before it in the run.
void ExternalSort::CheckOrder(const char* form) {
  const size_t k = o_.formLength;
  if (sorted_.size() > 1 && std::memcmp(form - k, form, k) > 0) runInOrder_ = false;
}

void ExternalSort::Add(std::string_view record) {
  char* form = Append(record);
  formOf_(std::string_view(records_).substr(records_.size() - o_.recordLength), form);
  CheckOrder(form);
}

void ExternalSort::Add(std::string_view record, const char* form) {
  char* to = Append(record);
  std::memcpy(to, form, o_.formLength);
  CheckOrder(to);
}

// Orders the gathered records by their forms into sorted_.
void ExternalSort::SortRun() {
  const size_t n = sorted_.size();
  // A stable sort of records that came in order leaves them as they are.
  if (o_.stable && runInOrder_) return;
  const size_t k = o_.formLength;
  // The first 24 bytes of each form as three numbers, so that most comparisons need no
  // look at the forms themselves (texts often share their first words).
  std::vector<SortItem> items(n);
  for (size_t i = 0; i < n; ++i) {
    const char* form = forms_.data() + i * k;
    items[i] = {Prefix(form, k), k > 8 ? Prefix(form + 8, k - 8) : 0,
                k > 16 ? Prefix(form + 16, k - 16) : 0, static_cast<uint32_t>(i)};
  }
  const char* forms = forms_.data();
  if (o_.stable) {
    std::sort(items.begin(), items.end(), [forms, k](const SortItem& a, const SortItem& b) {
      if (a.p0 != b.p0) return a.p0 < b.p0;
      if (a.p1 != b.p1) return a.p1 < b.p1;
      if (a.p2 != b.p2) return a.p2 < b.p2;
      if (k > 24) {
        const int c = std::memcmp(forms + a.index * k + 24, forms + b.index * k + 24, k - 24);
        if (c != 0) return c < 0;
      }
      return a.index < b.index;
    });
  } else {
    std::sort(items.begin(), items.end(), [forms, k](const SortItem& a, const SortItem& b) {
      if (a.p0 != b.p0) return a.p0 < b.p0;
      if (a.p1 != b.p1) return a.p1 < b.p1;
      if (a.p2 != b.p2) return a.p2 < b.p2;
      return k > 24 && std::memcmp(forms + a.index * k + 24, forms + b.index * k + 24, k - 24) < 0;
    });
  }
  for (size_t i = 0; i < n; ++i) sorted_[i] = items[i].index;
}

// Writes the sorted run after the runs already in the run file; unless it is the only run
// and stays in memory, it is then dropped from memory.
void ExternalSort::WriteRun() {
  const size_t n = sorted_.size();
  const size_t length = o_.recordLength;
  Run run;
  run.first = runs_.empty() ? 0 : runs_.back().first + runs_.back().count;
  run.count = n;
  platform::File& file = RunFile();
  uint64_t offset = run.first * length;
  std::string out;
  out.reserve(std::min(kChunkBytes + length, n * length));
  const bool cipher = o_.cipher != nullptr && o_.cipher->active();
  for (size_t i = 0; i < n; ++i) {
    out.append(records_, static_cast<size_t>(sorted_[i]) * length, length);
    if (cipher) o_.cipher->Apply(out.data() + out.size() - length, length);
    if (out.size() >= kChunkBytes || i + 1 == n) {
      file.WriteAt(offset, out.data(), out.size());
      offset += out.size();
      out.clear();
    }
  }
  if (inMemory_) return;  // records_, forms_ and sorted_ serve the reading
  runs_.push_back(std::move(run));
  records_.clear();
  forms_.clear();
  sorted_.clear();
  runInOrder_ = true;
}

void ExternalSort::Finish() {
  if (finished_) return;
  finished_ = true;
  if (runs_.empty()) {
    inMemory_ = true;
    SortRun();
    if (o_.writeSingleRun && total_ > 0) WriteRun();
    return;
  }
  if (!sorted_.empty()) {
    SortRun();
    WriteRun();
  }
  records_.clear();
  records_.shrink_to_fit();
  forms_.clear();
  forms_.shrink_to_fit();
  sorted_.clear();
  sorted_.shrink_to_fit();
  for (size_t r = 0; r < runs_.size(); ++r) {
    Refill(r);
    heap_.push_back(r);
  }
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return Later(a, b); });
}

// Whether run a's current record comes after run b's: by form, then, in a stable sort, the
// later run after the earlier one.
bool ExternalSort::Later(size_t a, size_t b) const {
  const int c = std::memcmp(runs_[a].form.data(), runs_[b].form.data(), o_.formLength);
  return c != 0 ? c > 0 : (o_.stable && a > b);
}

// Loads the next part of run r (its share of the memory) and the form of its first record.
void ExternalSort::Refill(size_t r) {
  Run& run = runs_[r];
  const size_t length = o_.recordLength;
  const uint64_t share = std::max<uint64_t>(1, runRecords_ / runs_.size());
  const uint64_t take = std::min<uint64_t>(share, run.count - run.loaded);
  run.buffer =
      RunFile().ReadString((run.first + run.loaded) * length, static_cast<size_t>(take * length));
  if (run.buffer.size() != take * length)
    throw RuntimeError(err::kInputPastEnd, "a sort's run file is cut short");
  if (o_.cipher != nullptr && o_.cipher->active())
    for (size_t at = 0; at < run.buffer.size(); at += length)
      o_.cipher->Apply(run.buffer.data() + at, length);
  run.loaded += take;
  run.pos = 0;
  run.form.resize(o_.formLength);
  formOf_(std::string_view(run.buffer).substr(0, length), run.form.data());
}

bool ExternalSort::Next(std::string_view& record, std::string_view& form) {
  if (!finished_) Finish();
  const size_t length = o_.recordLength;
  if (inMemory_) {
    if (inMemoryNext_ >= sorted_.size()) return false;
    const size_t i = sorted_[inMemoryNext_++];
    record = std::string_view(records_).substr(i * length, length);
    form = std::string_view(forms_).substr(i * o_.formLength, o_.formLength);
    return true;
  }
  auto later = [this](size_t a, size_t b) { return Later(a, b); };
  if (current_ != kNone) {
    // The run whose record was handed out last moves on.
    Run& run = runs_[current_];
    run.pos += length;
    bool more = true;
    if (run.pos >= run.buffer.size()) {
      if (run.loaded < run.count) Refill(current_);
      else more = false;
    } else {
      formOf_(std::string_view(run.buffer).substr(run.pos, length), run.form.data());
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
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), later);
  current_ = heap_.back();
  heap_.pop_back();
  const Run& run = runs_[current_];
  record = std::string_view(run.buffer).substr(run.pos, length);
  form = run.form;
  return true;
}

}  // namespace kelmora
