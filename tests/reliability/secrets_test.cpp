// Passwords given to kelmora-cli through standard input or an answers file never show:
// not on the process's command line (which other users can list), not in what it
// prints, and not in the clear in any file it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "support/cli_runner.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

struct Seen {
  int status = -1;
  std::string commandLine;  // as /proc lists it to every user, NULs as blanks
  std::string out, err;
};

// Runs kelmora-cli with args; while it waits for its standard input, its command line is
// read from /proc; then input is written and the pipe closed.
Seen RunWithInput(const std::vector<std::string>& args, const std::string& input,
                  const std::string& work) {
  int in[2];
  if (pipe(in) != 0) return {};
  const std::string out = work + "out", err = work + "err";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv;
    static std::string program = KELMORA_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  Seen seen;
  // Once the child has become the program, its command line is read while the program
  // waits for its input.
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << cmdline.rdbuf();
    seen.commandLine = ss.str();
    if (seen.commandLine.starts_with(KELMORA_CLI_PATH)) break;
    usleep(10000);
  }
  for (char& ch : seen.commandLine)
    if (ch == '\0') ch = ' ';
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
  close(in[1]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  seen.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  seen.out = testing::SlurpFile(out);
  seen.err = testing::SlurpFile(err);
  return seen;
}

// Every file under folder that holds text in the clear.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && testing::SlurpFile(e.path().string()).find(text) != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

TEST(Secrets, PasswordsGivenThroughInputNeverShow) {
  platform::testing::TempFolder temp;
  const std::string folder = temp.path() + "data";
  fs::create_directories(folder);
  const std::string work = temp.path();
  temp.Write("s.def", "Name As String*10 UseAs Key Unique\nPay As Num*6\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {folder, "init"},
           {folder, "define", "Salaries", temp.path() + "s.def"},
           {folder, "--yes", "create", "Salaries"},
           {folder, "insert", "Salaries", "Name=Anna", "Pay=2400"}}) {
    const auto r = testing::RunCli(args, work);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string reading = "918273", writing = "564738";

  // The new passwords come from standard input.
  const Seen set = RunWithInput({folder, "--answers-file", "-", "passwords", "Salaries", "-", "-"},
                                reading + "\n" + writing + "\n", work);
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.commandLine.find("passwords Salaries - -"), std::string::npos) << set.commandLine;
  // Reading now asks for the password: given through an answers file it opens the table.
  temp.Write("answers", reading + "\n");
  const Seen read = RunWithInput({folder, "--answers-file", temp.path() + "answers", "read", "Salaries", "--all"}, "", work);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("Anna,2400"), std::string::npos) << read.out;
  // A wrong one is refused, and not repeated either.
  const Seen wrong = RunWithInput({folder, "--answers-file", "-", "read", "Salaries", "--all"}, "111222\n", work);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("Wrong password!"), std::string::npos) << wrong.err;

  for (const Seen* s : {&set, &read, &wrong}) {
    for (const std::string& secret : {reading, writing, std::string("111222")}) {
      EXPECT_EQ(s->commandLine.find(secret), std::string::npos) << s->commandLine;
      EXPECT_EQ(s->out.find(secret), std::string::npos) << s->out;
      EXPECT_EQ(s->err.find(secret), std::string::npos) << s->err;
    }
  }
  for (const std::string& secret : {reading, writing})
    EXPECT_TRUE(FilesHolding(folder, secret).empty()) << FilesHolding(folder, secret)[0];
}

TEST(Secrets, APasswordPlaceholderWithoutAnAnswerStops) {
  platform::testing::TempFolder temp;
  const std::string folder = temp.path() + "data";
  fs::create_directories(folder);
  temp.Write("s.def", "Name As String*10 UseAs Key Unique\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {folder, "init"}, {folder, "define", "T", temp.path() + "s.def"}, {folder, "--yes", "create", "T"}}) {
    const auto r = testing::RunCli(args, temp.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const auto r = testing::RunCli({folder, "passwords", "T", "-", "0"}, temp.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no answer left for the reading password"), std::string::npos) << r.err;
  // Nothing was set: the table reads without a password.
  EXPECT_EQ(testing::RunCli({folder, "read", "T", "--all"}, temp.path()).status, 0);
}

}  // namespace
}  // namespace kelmora
