#pragma once
// The zip packages of workbooks and documents, held in memory: parts read by name with a
// cap on their uncompressed size, and new packages built from their parts. The bytes go
// to and from files through the platform's file system.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelmora {

namespace platform {
class File;
class FileSystem;
}

// The whole of the file at path, read under a read lock.
std::string ReadWholeFile(platform::FileSystem& fs, const std::string& path);
// The first maxBytes bytes of the file at path (all of a shorter file), under a read lock.
std::string ReadFileStart(platform::FileSystem& fs, const std::string& path, size_t maxBytes);

class ZipPackage {
 public:
  // Opens the package in bytes; label names the file in error texts. A package libzip
  // cannot open throws WorkbookError.
  ZipPackage(std::string bytes, std::string label);
  // Opens the package in file, which is read where libzip asks (its directory and the
  // parts read), never held whole; file must stay open while the package is used. A read
  // error of the file propagates as its RuntimeError.
  ZipPackage(platform::File& file, std::string label);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // True when the package holds the part (letter case ignored, as part names are).
  bool Has(const std::string& name) const;
  // The part's uncompressed bytes; a missing part, one that fails to inflate or one
  // larger than maxBytes throws WorkbookError.
  std::string Read(const std::string& name, size_t maxBytes) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A new package of the parts (name, bytes), compressed, in that order.
std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace kelmora
