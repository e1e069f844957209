#pragma once
// The companion command line: argument handling, scripted answers, output conventions,
// and the commands, each driving the same core as the window.
#include <iosfwd>
#include <string>
#include <vector>

namespace kelmora::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStopped = 1;
inline constexpr int kExitUsage = 2;

// Runs one call. args excludes the program name. Data goes to out, messages to err.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

// A message text as one line: CR LF, CR and LF each become " | ". Windows-1252 in,
// UTF-8 out.
std::string OneLine(const std::string& cp1252);

}  // namespace kelmora::cli
