#pragma once
// Running kelmora-cli as a child process for the drivers that test it from outside: its
// outputs caught in files, a time limit, and a SIGKILL at a chosen moment; and reading back
// what it printed (lines, CSV rows).
#include <optional>
#include <string>
#include <vector>

namespace kelmora::testing {

struct ChildOutcome {
  int status = -1;      // exit status; -signal when ended by a signal; kTimedOut
  bool killed = false;  // ended by the SIGKILL asked for while it ran
  double seconds = 0;   // from the spawn to its end (or to the kill)
  std::string out, err;
};
inline constexpr int kTimedOut = -1000;

// Runs argv (argv[0] a path) with standard input empty and both outputs caught in the
// files outPath and errPath; kills it with SIGKILL after killAfter seconds when given, and
// in any case after timeoutSeconds (then status is kTimedOut).
ChildOutcome RunChild(const std::vector<std::string>& argv, const std::string& outPath,
                      const std::string& errPath, std::optional<double> killAfter,
                      int timeoutSeconds);

// The driver's own folder, ending with "/": keep (made when missing; it must be empty),
// or a new folder under the system's temporary folder whose name starts with prefix.
// nullopt, with the reason on standard error, when neither can be had.
std::optional<std::string> WorkFolder(const std::string& keep, const std::string& prefix);

// The whole content of a file; empty when it cannot be read.
std::string Slurp(const std::string& path);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// The records of a CSV text (RFC 4180), the header first; error is set when the text does
// not end with a whole record.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, std::string* error);
// Fields joined with "|" for a message; bytes outside printable ASCII as \xNN.
std::string JoinFields(const std::vector<std::string>& fields);

}  // namespace kelmora::testing
