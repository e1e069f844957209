#pragma once
// Run-time errors of the file layer: a number and the place it happened.
// They propagate to the command that started the work, which reports them once. An
// error that escapes the command all the same is reported once at the top of the
// program (kelmora-cli's Run, the window's application object).
#include <exception>
#include <stdexcept>
#include <string>

namespace kelmora {

// The error numbers the system reports to users.
namespace err {
inline constexpr int kOverflow = 6;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIO = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

// Long work stopped at the user's request, where stopping loses nothing: it unwinds like
// an error, leaving every file as it was, and is reported as nothing more than that.
class WorkCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the work was cancelled"; }
};

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int number, const std::string& detail)
      : std::runtime_error(detail), number_(number) {}
  int number() const { return number_; }
  // What went wrong and where (a path, a call); for logs, never shown as the description.
  std::string detail() const { return what(); }

 private:
  int number_;
};

// A file error of a file a command writes for the user beside the tables (an export, a
// sorted copy): the tables are sound, and the report names the write's own error.
class OutputError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

// Runs work, which writes an output file: a RuntimeError it raises becomes an OutputError.
template <typename Work>
decltype(auto) WritingOutput(Work&& work) {
  try {
    return work();
  } catch (const OutputError&) {
    throw;
  } catch (const RuntimeError& e) {
    throw OutputError(e.number(), e.detail());
  }
}

// An error that escaped a command, described for its one report at the top.
struct EscapedError {
  int number = 0;      // the RuntimeError's number; 0 for any other error
  std::string detail;  // RuntimeError::detail(), another exception's what(), "out of
                       // memory" or "unknown error"
};
// error: normally std::current_exception() in a catch (...) block.
EscapedError DescribeEscapedError(std::exception_ptr error);

}  // namespace kelmora
