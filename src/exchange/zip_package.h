#pragma once
// The zip packages of workbooks and documents, held in memory or read from an open file a
// few blocks at a time: parts read by name, whole or streamed in chunks, with a cap on
// their uncompressed size, and new packages built from their parts. The bytes go to and
// from files through the platform's file system.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmora {

namespace platform {
class File;
class FileSystem;
}  // namespace platform

// The whole of the file at path, read under a read lock.
std::string ReadWholeFile(platform::FileSystem& fs, const std::string& path);
// The first maxBytes bytes of the file at path (all of a shorter file), under a read lock.
std::string ReadFileStart(platform::FileSystem& fs, const std::string& path, size_t maxBytes);

class ZipPackage {
 public:
  // Opens the package in bytes; label names the file in error texts. A package libzip
  // cannot open throws WorkbookError.
  ZipPackage(std::string bytes, std::string label);
  // Opens the package of file, which stays open while the package is used: its bytes are
  // read where the parts lie, never held whole. A file error while reading is a
  // RuntimeError.
  ZipPackage(platform::File& file, std::string label);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // True when the package holds the part (letter case ignored, as part names are).
  bool Has(const std::string& name) const;
  // The part's uncompressed bytes; a missing part, one that fails to inflate or one
  // larger than maxBytes throws WorkbookError.
  std::string Read(const std::string& name, size_t maxBytes) const;
  // The part's uncompressed bytes handed to chunk a piece at a time, in order, until
  // chunk returns false or the part ends; the same errors as Read once more than
  // maxBytes came.
  void Stream(const std::string& name, uint64_t maxBytes,
              const std::function<bool(std::string_view chunk)>& chunk) const;

  struct Impl;  // the package's state, which libzip's callbacks see too

 private:
  std::unique_ptr<Impl> impl_;
};

// A new package of the parts (name, bytes), compressed, in that order.
std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace kelmora
