#include "measure.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

namespace kelmora::bench {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Stopwatch::Stopwatch(Progress& p) : start_(NowNs()) { p.startNs = start_; }
double Stopwatch::Seconds() const { return static_cast<double>(NowNs() - start_) / 1e9; }

double SelfResidentMiB() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

namespace {

void CopyMessage(Report& r, const std::string& text) {
  std::strncpy(r.message, text.c_str(), sizeof r.message - 1);
  r.message[sizeof r.message - 1] = '\0';
}

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

Measured RunInChild(const ChildWork& work, double limitSeconds) {
  Measured m;
  void* shared = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    m.report.failed = true;
    CopyMessage(m.report, "mmap failed");
    return m;
  }
  Progress* progress = new (shared) Progress;
  int fds[2];
  if (::pipe(fds) != 0) {
    ::munmap(shared, sizeof(Progress));
    m.report.failed = true;
    CopyMessage(m.report, "pipe failed");
    return m;
  }
  std::fflush(nullptr);
  const int64_t forkedAt = NowNs();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Report r;
    try {
      work(r, *progress);
    } catch (const std::exception& e) {
      r.failed = true;
      CopyMessage(r, e.what());
    } catch (...) {
      r.failed = true;
      CopyMessage(r, "unknown exception");
    }
    WriteAll(fds[1], &r, sizeof r);
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    ::munmap(shared, sizeof(Progress));
    m.report.failed = true;
    CopyMessage(m.report, "fork failed");
    return m;
  }

  // Read the report, watching the clock.
  size_t got = 0;
  char* into = reinterpret_cast<char*>(&m.report);
  bool killed = false;
  while (got < sizeof(Report)) {
    int timeout = -1;
    if (limitSeconds > 0) {
      const double left = limitSeconds - static_cast<double>(NowNs() - forkedAt) / 1e9;
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        killed = true;
        break;
      }
      timeout = static_cast<int>(std::min(left * 1000.0 + 1, 60000.0));
    }
    pollfd pfd{fds[0], POLLIN, 0};
    int ready = ::poll(&pfd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(fds[0], into + got, sizeof(Report) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child ended without a whole report
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (killed) {
    m.report = Report{};
    m.timedOut = true;
    const int64_t start = progress->startNs.load();
    m.report.rows = progress->rows.load();
    m.report.seconds = start > 0 ? static_cast<double>(NowNs() - start) / 1e9 : 0;
    if (start == 0) {
      m.report.failed = true;
      CopyMessage(m.report, "stopped at the time limit before its timed part began");
    }
  } else if (got < sizeof(Report)) {
    m.report = Report{};
    m.report.failed = true;
    CopyMessage(m.report, WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                              : "ended without a report");
  }
  progress->~Progress();
  ::munmap(shared, sizeof(Progress));
  return m;
}

CountingBuf::CountingBuf(Progress* progress, uint64_t headerLines)
    : progress_(progress), headerLines_(headerLines) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

void CountingBuf::Consume(const char* s, size_t n) {
  bytes_ += n;
  for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(s + n - p)))) != nullptr; ++p)
    ++lines_;
  if (progress_ && lines_ >= headerLines_) progress_->rows.store(lines_ - headerLines_, std::memory_order_relaxed);
  size_t i = 0;
  // Eight bytes at a time once a word is complete.
  while (i < n && wordBytes_ != 0) {
    word_ |= static_cast<uint64_t>(static_cast<unsigned char>(s[i++])) << (8 * wordBytes_);
    if (++wordBytes_ == 8) {
      hash_ = (hash_ ^ word_) * 0x100000001B3ULL;
      hash_ ^= hash_ >> 29;
      word_ = 0;
      wordBytes_ = 0;
    }
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    hash_ = (hash_ ^ w) * 0x100000001B3ULL;
    hash_ ^= hash_ >> 29;
  }
  for (; i < n; ++i) word_ |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * wordBytes_++);
}

void CountingBuf::Drain() {
  Consume(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buffer_, buffer_ + sizeof buffer_);
}

CountingBuf::int_type CountingBuf::overflow(int_type ch) {
  Drain();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int CountingBuf::sync() {
  Drain();
  return 0;
}

std::streamsize CountingBuf::xsputn(const char* s, std::streamsize n) {
  if (n > epptr() - pptr()) {
    Drain();
    if (n > epptr() - pptr()) {
      Consume(s, static_cast<size_t>(n));
      return n;
    }
  }
  std::memcpy(pptr(), s, static_cast<size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

uint64_t CountingBuf::Checksum() {
  Drain();
  uint64_t h = hash_;
  if (wordBytes_) h = (h ^ word_ ^ (static_cast<uint64_t>(wordBytes_) << 56)) * 0x100000001B3ULL;
  return h ^ bytes_;
}

}  // namespace kelmora::bench
