#pragma once
// The input of the package targets: one byte, then either the bytes of the file (the byte
// even) or the file's parts (odd), each a framed name and framed bytes, which are packed
// into a zip package first. Mutations of the parts reach the XML inside; mutations of the
// file reach the zip structure.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/zip_package.h"
#include "fuzz_support.h"

namespace kelmora::fuzz {

inline std::string PackageOfInput(std::string_view in) {
  if (in.empty()) return "";
  const bool parts = in[0] & 1;
  in.remove_prefix(1);
  if (!parts) return std::string(in);
  std::vector<std::pair<std::string, std::string>> list;
  while (!in.empty()) {
    std::string name(Take(in));
    list.emplace_back(std::move(name), std::string(Take(in)));
  }
  try {
    return BuildZip(list);
  } catch (const std::runtime_error&) {
    return "";  // names libzip refuses (two alike, empty): no package
  }
}

// The seed forms of a package: the file as it stands, and its parts.
inline std::string FileInput(std::string_view file) {
  return std::string(1, '\0') + std::string(file);
}
inline std::string PartsInput(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out(1, '\1');
  for (const auto& [name, bytes] : parts) out += Framed(name) + Framed(bytes);
  return out;
}

}  // namespace kelmora::fuzz
