#pragma once
// Runs the real kelmora-cli program as scripts do: arguments, standard input, and what
// it printed on its two streams with its exit status.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelmora::testing {

struct CliOutcome {
  int status = -1;
  std::string out, err;
};

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string SlurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// workFolder (ending with "/") holds the streams of the call.
inline CliOutcome RunCli(const std::vector<std::string>& args, const std::string& workFolder,
                         const std::string& input = "") {
  std::string cmd = ShellQuote(KELMORA_CLI_PATH);
  for (const auto& a : args) cmd += " " + ShellQuote(a);
  const std::string in = workFolder + "stdin", out = workFolder + "stdout", err = workFolder + "stderr";
  std::ofstream(in, std::ios::binary) << input;
  int raw = std::system((cmd + " <" + ShellQuote(in) + " >" + ShellQuote(out) + " 2>" + ShellQuote(err)).c_str());
  return CliOutcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, SlurpFile(out), SlurpFile(err)};
}

}  // namespace kelmora::testing
