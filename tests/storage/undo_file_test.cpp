#include "storage/undo_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"

namespace kelmora {
namespace {

// A file in memory whose chosen write stores only the first half of its bytes, then fails,
// as a disk that fills up part-way through a write does.
class HalfWritingFile final : public platform::File {
 public:
  HalfWritingFile(std::string& bytes, int failingWrite) : bytes_(bytes), failAt_(failingWrite) {}
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset >= bytes_.size()) return 0;
    n = std::min<size_t>(n, bytes_.size() - offset);
    bytes_.copy(static_cast<char*>(buffer), n, offset);
    return n;
  }
  void WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    const bool fail = ++writes_ == failAt_;
    if (fail) n /= 2;
    if (bytes_.size() < offset + n) bytes_.resize(offset + n, '\0');
    bytes_.replace(offset, n, static_cast<const char*>(buffer), n);
    if (fail) throw RuntimeError(err::kDiskFull, path_);
  }
  uint64_t Size() override { return bytes_.size(); }
  void Truncate(uint64_t size) override { bytes_.resize(size, '\0'); }
  void Sync() override {}
  const std::string& path() const override { return path_; }
  int writes() const { return writes_; }
  void Disarm() { failAt_ = 0; }

 private:
  std::string& bytes_;
  int failAt_, writes_ = 0;
  std::string path_ = "memory";
};

// Moves n bytes from offset from to offset to, as a shift of entries does.
void Move(UndoFile& f, uint64_t from, uint64_t to, size_t n) {
  std::string bytes = f.ReadString(from, n);
  bytes.resize(n, '\0');
  f.WriteMoved(from, to, bytes);
}

// Writes, moves on and back (overlapping their source or not, within the file and beyond
// its end) and a truncation, in the order an insert or a delete might make them.
const std::vector<std::function<void(UndoFile&)>> kChanges = {
    [](UndoFile& f) { Move(f, 10, 12, 20); },    // on, overlapping
    [](UndoFile& f) { f.WriteString(10, "xy"); },
    [](UndoFile& f) { Move(f, 30, 35, 10); },    // on, past the end
    [](UndoFile& f) { f.WriteString(0, "HEADER"); },
    [](UndoFile& f) { Move(f, 20, 17, 15); },    // back, overlapping
    [](UndoFile& f) { Move(f, 0, 40, 4); },      // on, apart from its source
    [](UndoFile& f) { f.WriteString(44, "tail"); },
    [](UndoFile& f) { f.Truncate(25); },
    [](UndoFile& f) { f.WriteString(30, "grown"); },
    [](UndoFile& f) { Move(f, 5, 3, 20); },
};

const std::string kFirst = "0123456789abcdefghijABCDEFGHIJklmnopqrst";  // 40 bytes

TEST(UndoFileTest, UndoGivesBackTheFirstBytesAfterEveryChange) {
  std::string bytes = kFirst;
  {
    UndoFile f(std::make_unique<HalfWritingFile>(bytes, 0));
    for (const auto& change : kChanges) change(f);
    ASSERT_NE(bytes, kFirst);
    f.Undo();
  }
  EXPECT_EQ(bytes, kFirst);
}

TEST(UndoFileTest, UndoGivesBackTheFirstBytesWhereverAWriteStopsHalfWay) {
  for (int failing = 1;; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing) + " stops half-way");
    std::string bytes = kFirst;
    auto file = std::make_unique<HalfWritingFile>(bytes, failing);
    HalfWritingFile& inner = *file;
    UndoFile f(std::move(file));
    bool failed = false;
    try {
      for (const auto& change : kChanges) change(f);
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), err::kDiskFull);
      failed = true;
    }
    const int writes = inner.writes();
    inner.Disarm();
    f.Undo();
    EXPECT_EQ(bytes, kFirst);
    if (!failed) {
      EXPECT_GT(writes, 8);  // every change was made, each failing write in turn was tried
      break;
    }
  }
}

}  // namespace
}  // namespace kelmora
