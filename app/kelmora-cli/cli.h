#pragma once
// The companion command line: argument handling, scripted answers, output conventions,
// and the commands, each driving the same core as the window.
#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

namespace kelmora::platform {
class FileSystem;
}

namespace kelmora::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStopped = 1;
inline constexpr int kExitUsage = 2;

// Runs one call on the real file system. args excludes the program name. Data goes to
// out, messages to err. An error that escapes the command is reported once, as one line
// on err, and the call stops (exit 1).
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);
// The same on the given file system (a test may wrap the real one to inject faults).
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, platform::FileSystem& fs);

// The one report of an error that escaped a command: "kelmora-cli: run-time error 57
// (Device I/O error): DETAIL" or "kelmora-cli: unexpected error: DETAIL", one line.
void ReportEscapedError(std::ostream& err, std::exception_ptr error);

// A message text as one line: CR LF, CR and LF each become " | ". Windows-1252 in,
// UTF-8 out.
std::string OneLine(const std::string& cp1252);

}  // namespace kelmora::cli
