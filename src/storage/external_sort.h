#pragma once
// An external merge sort of fixed-length records in bounded memory: the records are
// gathered in runs of at most runRecords() records, each run is sorted by the records'
// sort forms (storage/key_order.h: bytes that compare with memcmp) and written after the
// previous ones into a run file, and the runs are then read back a part at a time and
// merged. A sort that fits one run never touches a file. The key builder and sorted
// reading sort through it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelmora {

namespace platform {
class File;
class FileSystem;
}  // namespace platform
class RowCipher;

class ExternalSort {
 public:
  // Writes the sort form (formLength bytes) of a record.
  using FormOf = std::function<void(std::string_view record, char* form)>;

  struct Options {
    size_t recordLength = 0;
    size_t formLength = 0;
    // Bounds the records, forms and merge buffers held at once.
    size_t memoryBytes = 0;
    // Records of equal forms come out in the order they were added; otherwise in no
    // defined order.
    bool stable = false;
    // Where the runs go, one after another from offset 0; null: a work file of the
    // sorter's own in the temporary folder, made when a second run begins and removed
    // with the sorter.
    platform::File* runFile = nullptr;
    // The records are enciphered with it on their way into the run file and deciphered
    // on their way back.
    const RowCipher* cipher = nullptr;
    // A sort that fits one run writes it to runFile all the same.
    bool writeSingleRun = false;
  };

  ExternalSort(platform::FileSystem& fs, const Options& options, FormOf formOf);
  ~ExternalSort();
  ExternalSort(const ExternalSort&) = delete;
  ExternalSort& operator=(const ExternalSort&) = delete;

  // The records one run holds.
  size_t runRecords() const { return runRecords_; }

  // Room for that many records of the first run, when the caller knows how many come.
  void Reserve(size_t records);
  // A record, whose form is worked out, or given (formLength bytes).
  void Add(std::string_view record);
  void Add(std::string_view record, const char* form);
  // Ends the adding: the last run is sorted and the merge readied.
  void Finish();
  // The next record in order and its form, valid until the next call; false at the end.
  bool Next(std::string_view& record, std::string_view& form);

  uint64_t count() const { return total_; }
  // The sort spilled runs to the run file.
  bool spilled() const { return !runs_.empty(); }

 private:
  struct Run;
  char* Append(std::string_view record);
  void CheckOrder(const char* form);
  void SortRun();
  void WriteRun();
  void Refill(size_t run);
  bool Later(size_t a, size_t b) const;
  platform::File& RunFile();

  platform::FileSystem& fs_;
  Options o_;
  FormOf formOf_;
  size_t runRecords_;
  uint64_t total_ = 0;
  bool finished_ = false;
  // The run being gathered: records, their forms, and their order once sorted.
  std::string records_, forms_;
  std::vector<uint32_t> sorted_;
  bool runInOrder_ = true;
  bool inMemory_ = false;
  size_t inMemoryNext_ = 0;
  std::vector<Run> runs_;
  std::vector<size_t> heap_;  // runs by their current form, smallest first
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t current_ = kNone;  // the run whose record was handed out last
  std::string workPath_;
  std::unique_ptr<platform::File> workFile_;
};

}  // namespace kelmora
