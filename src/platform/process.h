#pragma once
// Outside programs: run one to its end under a time limit, or hand a file to the
// desktop's default application. A program that outlives its limit is killed with its
// whole process group, so no outside program can make Kelmora hang.
#include <optional>
#include <string>
#include <vector>

namespace kelmora::platform {

struct ProcessResult {
  bool started = false;   // false: the program could not be started (missing, not executable)
  bool timedOut = false;  // the limit passed; the process group was killed
  int exitCode = -1;      // the exit status, or 128 + the signal that ended it
  std::string output;     // standard output and standard error, interleaved
};

// The environment an outside program gets: ours, or one of its own: ours without the
// variables of a Python environment (PYTHON*, PYENV*, VIRTUAL_ENV, CONDA*) and with the
// system's PATH after the program's own folder, so that a Python environment manager or a
// shim first in the user's PATH cannot change what the program runs.
enum class ChildEnvironment { kInherited, kOwn };

// Runs argv[0] (searched in PATH) with the given arguments, in a process group of its own,
// with standard input empty; extraEnvironment holds "NAME=value" entries added to the
// program's environment. Returns when it ends or after timeoutMs, whichever comes first.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs,
                         const std::vector<std::string>& extraEnvironment = {},
                         ChildEnvironment environment = ChildEnvironment::kInherited);

// True when the program's standard error is a terminal (progress lines go there then).
bool StandardErrorIsTerminal();

// Finds a program in PATH; "" when it is not there.
std::string FindProgram(const std::string& name);

// Opens path with the desktop's default application (xdg-open), without waiting for it.
// False when no opener could be started.
bool OpenWithDefaultApplication(const std::string& path);

}  // namespace kelmora::platform

namespace kelmora::platform {

// A new folder only this user can enter, under the system's temporary folder, for an
// outside program's scratch files (its profile, its output); "" when it cannot be made.
std::string MakePrivateFolder(const std::string& prefix);
// Removes a folder and everything under it; errors are ignored.
void RemoveFolderTree(const std::string& path);
// Whole small files of such a folder (an outside program's script, its job, its status),
// making the folders on the way. False / nullopt on any failure.
bool WriteScratchFile(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadScratchFile(const std::string& path);
// True when path names a regular file (a link is not followed).
bool ScratchFileExists(const std::string& path);

}  // namespace kelmora::platform
