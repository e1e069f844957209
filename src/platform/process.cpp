/*
 * Runs outside programs and gives them small scratch files. RunProcess resolves the program with
 * FindProgram and builds its environment with ChildEnvironmentOf. It then spawns the program in a
 * process group of its own, with standard input on /dev/null and both output streams on one pipe.
 * The pipe is read against a deadline, and the group is killed when the deadline passes.
 * OpenWithDefaultApplication hands a path to xdg-open through two forks and waits only for the
 * first. The scratch-file helpers create, read and remove files in a private temporary folder.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kelmora::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A variable of a Python environment, which an outside program must not inherit.
bool IsPythonVariable(const std::string& name) {
  // Prefix match, so "PYTHONPATH" and "CONDA_PREFIX" are caught; the two names below have no
  // shared prefix and must match exactly.
  for (const char* prefix : {"PYTHON", "PYENV", "CONDA", "__PYVENV"})
    if (name.starts_with(prefix)) return true;
  return name == "VIRTUAL_ENV" || name == "PIP_REQUIRE_VIRTUALENV";
}

// The environment of the child: ours (its own: see ChildEnvironment::kOwn), with the
// entries of extra replacing same names.
std::vector<std::string> ChildEnvironmentOf(const std::string& program,
                                            const std::vector<std::string>& extra,
                                            ChildEnvironment kind) {
  // own holds the entries that replace inherited ones of the same name. For kInherited it is only
  // extra.
  std::vector<std::string> own;
  if (kind == ChildEnvironment::kOwn) {
    // program comes from FindProgram and so always contains '/'. For "/opt/x/bin/tool" PATH
    // becomes "/opt/x/bin:/usr/local/bin:/usr/bin:/bin". For "/tool" the folder is empty and only
    // the system folders remain.
    const std::string folder = program.substr(0, program.rfind('/'));
    own.push_back("PATH=" + (folder.empty() ? std::string() : folder + ":") +
                  "/usr/local/bin:/usr/bin:/bin");
  }
  own.insert(own.end(), extra.begin(), extra.end());
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (kind == ChildEnvironment::kOwn && IsPythonVariable(name)) continue;
    bool replaced = false;
    // Names are compared exactly, letter case included. A replaced entry is dropped here and added
    // back from own at the end.
    for (const std::string& x : own)
      if (x.substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

// The pointers borrow each string's buffer, so strings must stay alive and unchanged until the
// spawn. The trailing null ends the list, as argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Directories are rejected even when they carry the execute bit.
bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Kills the whole group and collects the child.
int KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  // -pid reaches the group only because RunProcess spawns with setpgroup(0), which makes the group
  // id the child's pid. waitpid is retried on EINTR so that the child is always reaped.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

bool StandardErrorIsTerminal() { return ::isatty(2) == 1; }

// A name with a slash is taken as it is, relative to the working folder. An empty PATH part means
// the current folder. The loop runs while from <= size so that a trailing colon counts: for
// "/bin:", after "/bin" from is 5, the last part is empty and "./name" is tried.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(from, colon - from);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
    from = colon + 1;
  }
  return "";
}

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs,
                         const std::vector<std::string>& extraEnvironment,
                         ChildEnvironment environment) {
  ProcessResult result;
  // started stays false and exitCode -1.
  if (argv.empty()) return result;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) return result;

  int out[2];
  // O_CLOEXEC keeps both original ends out of the program. It still gets the write end on 1 and 2,
  // because dup2 clears that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty standard input makes a program that reads input see end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, killed as a whole
  // Ignored dispositions survive exec, so these three are reset to default. The empty mask keeps
  // our blocked signals from reaching the program.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = argv;
  args[0] = program;
  std::vector<std::string> env = ChildEnvironmentOf(program, extraEnvironment, environment);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = 0;
  // posix_spawn returns an error number rather than setting errno.
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), envp.data());
  // Right after this, the parent's write end is closed; while it stays open the read end never
  // sees end of file.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return result;
  }
  result.started = true;

  // Read its output until the pipe closes or the time is up. A program may leave
  // children holding the pipe after it exits, so its own end is also watched.
  auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  bool pipeOpen = true;
  int status = 0;
  bool exited = false;
  char buffer[4096];
  while (true) {
    if (!exited) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        exited = true;
        // Output still coming from what it left behind is read for two seconds at most.
        deadline = std::min(deadline, Clock::now() + std::chrono::seconds(2));
      }
    }
    // Done only when the program was reaped and its pipe reached end of file.
    if (exited && !pipeOpen) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A running program is killed with its group and its status becomes the signal. A program that
    // already exited, but whose pipe is still held by leftovers after the grace period, keeps its
    // real exit status and timedOut stays false.
    if (left <= 0) {
      result.timedOut = !exited;
      if (!exited) status = KillGroup(pid);
      else ::kill(-pid, SIGKILL);  // leftovers of the group that keep the pipe open
      exited = true;
      break;
    }
    // While the program runs, poll waits at most 50 ms so that waitpid is checked often; for
    // example, 3000 ms left gives 50. After it exits, poll waits the whole time left. With the
    // pipe closed, the other branch sleeps 20 ms between checks.
    if (pipeOpen) {
      pollfd p{out[0], POLLIN, 0};
      const int ready =
          ::poll(&p, 1, static_cast<int>(std::min<long long>(left, exited ? left : 50)));
      if (ready > 0) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
          // Output stops growing once it reaches 1 MiB (1u << 20). One chunk may carry it up to
          // 4096 bytes past that. Reading goes on anyway, so a program writing more does not block
          // on a full pipe.
          if (result.output.size() < (1u << 20))
            result.output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          pipeOpen = false;
        }
      }
    } else {
      ::usleep(20000);
    }
  }
  ::close(out[0]);
  // A kill after the timeout gives 128 + SIGKILL, which is 137 on Linux.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}

bool OpenWithDefaultApplication(const std::string& path) {
  const std::string opener = FindProgram("xdg-open");
  if (opener.empty()) return false;
  // Detached: the opener runs in its own group with no pipes to us, and is reaped by a
  // short-lived intermediate child so that no zombie is left.
  const pid_t first = ::fork();
  if (first < 0) return false;
  // The first child starts a new session and forks the opener, then exits at once. The opener is
  // reparented away from us, so no zombie stays behind.
  if (first == 0) {
    ::setsid();
    const pid_t second = ::fork();
    if (second == 0) {
      // If /dev/null cannot be opened, the opener keeps our standard streams.
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execl(opener.c_str(), "xdg-open", path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::_exit(second < 0 ? 1 : 0);
  }
  // Only the intermediate child is awaited. Success means the second fork worked, not that
  // xdg-open ran or succeeded.
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakePrivateFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";  // mkdtemp makes it mode 0700
  // The trailing slash lets callers append a file name directly.
  return pattern + "/";
}

void RemoveFolderTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool WriteScratchFile(const std::string& path, const std::string& bytes) {
  std::error_code ignored;
  // A failure to make the folders is ignored here and shows up as a failed write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream state after close is false when opening, writing or flushing failed.
  return static_cast<bool>(out);
}

bool ScratchFileExists(const std::string& path) {
  std::error_code ignored;
  // A link, even one to a regular file, gives false, and so does a missing path.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored));
}

// An empty file gives an empty string, not nullopt.
std::optional<std::string> ReadScratchFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kelmora::platform
