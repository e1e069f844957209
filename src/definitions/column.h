#pragma once
// A column of a table as a definition declares it and as key-file headers store it.
#include <cstdint>
#include <string>

namespace kelmora {

inline constexpr uint8_t kTypeString = 8;  // String, Text and SkipLine
inline constexpr uint8_t kTypeNum = 5;
inline constexpr uint8_t kTypeDate = 7;
inline constexpr uint8_t kTextMark = 84;   // "T": a Text column
inline constexpr uint8_t kRoleKey = 0;     // 1..10: index number
inline constexpr uint8_t kRolePlain = 99;  // "c"
inline constexpr int kMaxIndexes = 10;
inline constexpr size_t kColumnNameWidth = 20;

struct ColumnRecord {
  std::string Name;  // 20 characters, blank-padded, as written (a formula part included)
  uint8_t Type = kTypeString;
  uint8_t TextMark = 0;
  int32_t Length = 0;
  uint8_t Role = kRolePlain;

  bool IsKeyOrIndex() const { return Role != kRolePlain; }
  bool operator==(const ColumnRecord&) const = default;
};

}  // namespace kelmora
