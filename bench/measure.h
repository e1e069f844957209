#pragma once
// Running one side of one workload in a child process of its own, so that its peak
// memory (the kernel's account of the finished child) mixes with nothing else, with an
// optional time limit after which the child is stopped and its progress so far counted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace kelmora::bench {

// Shared with the parent: when the timed part began and how many rows are done.
struct Progress {
  std::atomic<int64_t> startNs{0};
  std::atomic<uint64_t> rows{0};
};

// What a child hands back.
struct Report {
  bool failed = false;
  double seconds = 0;   // the timed part only
  uint64_t rows = 0;    // rows (or operations) done in it
  uint64_t bytes = 0;   // bytes written, for workloads that print
  uint64_t checksum = 0;
  double extra[4] = {};
  char message[240] = {};
};

// The timed part of a child: started once set-up is done, read when the work is.
class Stopwatch {
 public:
  explicit Stopwatch(Progress& p);
  double Seconds() const;

 private:
  int64_t start_;
};

int64_t NowNs();

struct Measured {
  Report report;
  bool timedOut = false;  // stopped at the limit: seconds and rows are those reached
  double peakMiB = 0;     // the child's peak resident memory
};

using ChildWork = std::function<void(Report&, Progress&)>;

// Runs work in a forked child and waits for it (at most limitSeconds when that is above
// 0). An exception in the child, or its death, comes back as a failed report.
Measured RunInChild(const ChildWork& work, double limitSeconds);

// An output stream target that keeps nothing: it counts bytes and lines (the lines into
// Progress::rows) and folds the bytes into a checksum that depends only on the byte
// sequence, however it is cut into writes.
class CountingBuf : public std::streambuf {
 public:
  // headerLines: the first lines, which Progress::rows leaves out.
  explicit CountingBuf(Progress* progress = nullptr, uint64_t headerLines = 0);
  uint64_t bytes() const { return bytes_ + static_cast<uint64_t>(pptr() - pbase()); }
  uint64_t lines() const { return lines_; }
  uint64_t Checksum();

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void Consume(const char* s, size_t n);
  void Drain();
  char buffer_[1 << 16];
  Progress* progress_;
  uint64_t headerLines_;
  uint64_t bytes_ = 0, lines_ = 0, hash_ = 0x9E3779B97F4A7C15ULL, word_ = 0;
  int wordBytes_ = 0;
};

// Resident memory of this process now, in MiB: what a child starts with.
double SelfResidentMiB();

}  // namespace kelmora::bench
