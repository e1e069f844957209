// Outside programs: their output and exit status, a missing program, and the time limit
// that kills the whole process group, children included.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kelmora::platform {
namespace {

// Gone or dead: a killed process whose parent died waits as a zombie until something
// reaps it, which need not happen in a container.
bool Dead(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::optional<std::string> stat = ReadScratchFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  const size_t paren = stat->rfind(')');
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'Z';
}

TEST(RunProcessTest, ReportsOutputAndExitStatus) {
  struct Case {
    std::vector<std::string> argv;
    int exitCode;
    std::string output;
  } cases[] = {
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\nerr\n"},
      {{"sh", "-c", "printf '%s' \"$KELMORA_PROBE\""}, 0, "given value"},
      {{"sh", "-c", "kill -9 $$"}, 128 + 9, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunProcess(c.argv, 10000, {"KELMORA_PROBE=given value"});
    EXPECT_TRUE(r.started) << c.argv.back();
    EXPECT_FALSE(r.timedOut) << c.argv.back();
    EXPECT_EQ(r.exitCode, c.exitCode) << c.argv.back();
    EXPECT_EQ(r.output, c.output) << c.argv.back();
  }
}

TEST(RunProcessTest, MissingProgramIsNotStarted) {
  EXPECT_FALSE(RunProcess({"kelmora-no-such-program"}, 1000).started);
  EXPECT_FALSE(RunProcess({"/nonexistent/folder/prog"}, 1000).started);
  EXPECT_EQ(FindProgram("kelmora-no-such-program"), "");
  EXPECT_NE(FindProgram("sh"), "");
}

TEST(RunProcessTest, TimeLimitKillsTheWholeGroup) {
  // The shell starts a child that ignores SIGTERM, tells its pid, and waits for ever.
  const std::string folder = MakePrivateFolder("kelmora-process-test-");
  ASSERT_NE(folder, "");
  const std::string pidFile = folder + "child.pid";
  const ProcessResult r =
      RunProcess({"sh", "-c", "trap '' TERM; sleep 1000 & echo $! > '" + pidFile + "'; wait"}, 500);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  const std::optional<std::string> pid = ReadScratchFile(pidFile);
  ASSERT_TRUE(pid.has_value());
  const pid_t child = static_cast<pid_t>(std::stol(*pid));
  // Killed by SIGKILL with its group (a moment may pass before the signal lands).
  bool dead = false;
  for (int i = 0; i < 200 && !dead; ++i) {
    dead = Dead(child);
    if (!dead) ::usleep(10000);
  }
  EXPECT_TRUE(dead);
  RemoveFolderTree(folder);
}

TEST(ScratchFolderTest, IsPrivateAndRemovedWhole) {
  const std::string folder = MakePrivateFolder("kelmora-process-test-");
  ASSERT_NE(folder, "");
  EXPECT_EQ(folder.back(), '/');
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(WriteScratchFile(folder + "a/b/c.txt", "bytes\r\n"));
  EXPECT_EQ(ReadScratchFile(folder + "a/b/c.txt"), "bytes\r\n");
  EXPECT_FALSE(ReadScratchFile(folder + "missing").has_value());
  RemoveFolderTree(folder);
  EXPECT_NE(::stat(folder.c_str(), &st), 0);
}

}  // namespace
}  // namespace kelmora::platform
