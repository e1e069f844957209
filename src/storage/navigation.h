#pragma once
// Reading a table in the order of its key or of one of its indexes: first, last, next,
// previous, or positioned by a key value. Each read leaves RowValues, the page's
// CurrentRow and slots, CurrentSlot, LastStatus and LastMessage; after a row is read
// the other slots move to it, so that switching index continues from the same row.
// File errors propagate as RuntimeError; the command reports them (code 1).
#include <cstdint>
#include <string>

#include "common/value.h"

namespace kelmora {

class Session;

namespace status {
inline constexpr int kOk = 0;
inline constexpr int kKeyExists = 2;
inline constexpr int kEmpty = 3;
inline constexpr int kStart = 4;
inline constexpr int kEnd = 5;
inline constexpr int kFoundNext = 6;
inline constexpr int kFoundFirst = 7;
inline constexpr int kImpossible = 8;
inline constexpr int kAllDeleted = 9;
inline constexpr int kDamaged = 10;
}  // namespace status

void ReadFirst(Session& s, const std::string& table, const std::string& column);
void ReadLast(Session& s, const std::string& table, const std::string& column);
// syncOthers false leaves the other slots where they are for this one call.
void ReadNext(Session& s, const std::string& table, const std::string& column,
              bool syncOthers = true);
void ReadPrevious(Session& s, const std::string& table, const std::string& column);
// keyValue in key form: padded text for a String column, a number, a date.
void ReadByKey(Session& s, const std::string& table, const std::string& column,
               const Value& keyValue);
// Reports a table whose key or index file cannot be right ("Fatal error." / "Reorganize
// the table.") and sets status 10.
void ReportDamagedTable(Session& s, const std::string& tableName);

// Positions slot of page on the entry of row (found through the slot's Value).
void SyncSlot(Session& s, const std::string& table, int page, int slot, int32_t row);

}  // namespace kelmora
