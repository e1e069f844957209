/*
 * Runs a program as a child with posix_spawn, its standard input on /dev/null and both outputs
 * sent to files that are read back once it has been reaped. Waits use a pidfd, so they sleep until
 * the child ends or the time is up. A run may ask for a SIGKILL after a first wait, and has a hard
 * time limit otherwise. The other helpers split the caught text into lines or CSV records and
 * format fields for messages.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kelmora::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the child ends or the time is up; true when it ended (raw status filled).
// It waits on a descriptor of the child, so the time limit needs no polling loop.
bool WaitFor(pid_t pid, int pidfd, double seconds, int& raw) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // waitpid is tried on each pass, so a child that ended before the call, or while ppoll slept,
    // is reaped at once.
    if (::waitpid(pid, &raw, WNOHANG) == pid) return true;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    if (pidfd >= 0) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      // The time left is split into seconds and nanoseconds for ppoll; 1.5 s gives {1, 500000000}.
      timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      // The pidfd becomes readable when the child ends; ppoll returns then or at the deadline, and
      // the loop checks again.
      pollfd p{pidfd, POLLIN, 0};
      ::ppoll(&p, 1, &ts, nullptr);
    } else {
      // Without a pidfd the loop checks every 200 microseconds.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, const std::string& outPath,
                      const std::string& errPath, std::optional<double> killAfter,
                      int timeoutSeconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildOutcome o;
  const auto start = Clock::now();
  pid_t pid = 0;
  // args[0] is used as the path; posix_spawn, unlike posix_spawnp, does not search PATH.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // On a failed spawn status stays -1, out is empty, and err holds the reason.
  if (rc != 0) {
    o.err = std::string("spawn failed: ") + std::strerror(rc);
    return o;
  }
  // pidfd_open is called through syscall; on failure it gives -1, and WaitFor then falls back to
  // sleeping.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int raw = 0;
  bool ended = false;
  if (killAfter) {
    ended = WaitFor(pid, pidfd, *killAfter, raw);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      ended = true;
      // It may have ended on its own just before the signal came.
      o.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
    }
  }
  // When killAfter was given, ended is always true by now, so the time limit applies only to runs
  // without it.
  if (!ended && !WaitFor(pid, pidfd, timeoutSeconds, raw)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    o.status = kTimedOut;
  } else {
    // An exit with 3 gives 3; death by SIGKILL gives -9.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  }
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (pidfd >= 0) ::close(pidfd);
  // Read only after the child is reaped, so the files hold everything it wrote.
  o.out = Slurp(outPath);
  o.err = Slurp(errPath);
  return o;
}

std::optional<std::string> WorkFolder(const std::string& keep, const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!keep.empty()) {
    // create_directories accepts an existing folder; the emptiness check then refuses one that
    // already holds anything.
    fs::create_directories(keep, ec);
    if (ec || !fs::is_empty(keep, ec)) {
      std::cerr << keep << " is not an empty folder\n";
      return std::nullopt;
    }
    return fs::absolute(keep).string() + "/";
  }
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the new folder's name
  // afterwards.
  if (!::mkdtemp(pattern.data())) {
    std::cerr << "cannot make a folder " << pattern << "\n";
    return std::nullopt;
  }
  return pattern + "/";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened inserts nothing, and the result stays empty.
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text, std::string* error) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and a newline stays in the field: a,"x""y"
      // gives a and x"y.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      // A quote opens quoted mode even in the middle of a field.
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(field), field.clear();
      any = true;
    } else if (c == '\n') {
      row.push_back(field), field.clear();
      rows.push_back(row), row.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // any marks a record begun since the last newline. Text ending in one, or inside quotes, sets
  // error, which must then point somewhere, though the records before it are still returned; empty
  // text gives no records and no error.
  if (quoted || any) *error = "the output does not end with a whole CSV line";
  return rows;
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string s;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) s += "|";
    for (unsigned char c : fields[i]) {
      // Printable ASCII is kept; every other byte, such as a newline, becomes \x0A, which fits the
      // 8-byte buffer with its terminator.
      if (c >= 0x20 && c < 0x7f) {
        s += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        s += hex;
      }
    }
  }
  return s;
}

}  // namespace kelmora::testing
