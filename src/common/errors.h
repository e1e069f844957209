#pragma once
// Run-time errors of the file layer: a number and the place it happened.
// They propagate to the command that started the work, which reports them once.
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

}  // namespace kelmora
