#pragma once
// What the fuzz targets share: stopping on a broken set-up or a broken rule (abort, which
// libFuzzer reports with the input), the length-prefixed parts of an input, and files of
// a private temporary folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kelmora::fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

// A definition with a column of every kind: a String key, Num and Date indexes, a Text
// column and a formula column.
inline constexpr char kEveryKind[] =
    "Name As String*10 UseAs Key Unique\r\nAge As Num*5 UseAs Index\r\n"
    "Born As Date UseAs Index\r\nNote As Text*24\r\nTotal=Age+1 As Num*6\r\n";

// Stops the run when a rule the code promises does not hold.
inline void Expect(bool holds, const std::string& rule) {
  if (!holds) Fail("broken rule: " + rule);
}

// The next part of the input: a 2-byte little-endian length, then that many bytes (what
// is left when the input is shorter).
inline std::string_view Take(std::string_view& in) {
  if (in.size() < 2) {
    std::string_view all = in;
    in = {};
    return all;
  }
  const size_t n =
      static_cast<uint8_t>(in[0]) | (static_cast<size_t>(static_cast<uint8_t>(in[1])) << 8);
  in.remove_prefix(2);
  std::string_view part = in.substr(0, n);
  in.remove_prefix(part.size());
  return part;
}

// The same framing, for writing seeds.
inline std::string Framed(std::string_view part) {
  const size_t n = part.size();
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)} +
         std::string(part);
}

// A new empty folder under /tmp (its path ends with "/"), removed at exit.
inline std::string MakeTempFolder(const char* tag) {
  std::string pattern = std::string("/tmp/kelmora-fuzz-") + tag + "-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("temporary folder");
  static std::string made;
  made = pattern + "/";
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kelmora::fuzz
