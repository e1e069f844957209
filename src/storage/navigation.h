#pragma once
// Reading a table in the order of its key or of one of its indexes: first, last, next,
// previous, or positioned by a key value. Each read returns its status, message and the
// row it shows, and moves the page's CurrentRow and reading positions; after a row is
// read the other positions move to it, so that switching index continues from the same
// row. File errors propagate as RuntimeError; the command reports them (code 1).
#include <cstdint>
#include <string>
#include <vector>

#include "common/value.h"
#include "storage/row_status.h"

namespace kelmora {

class Session;

// What a row operation gives back.
struct RowResult {
  RowStatus status = RowStatus::kOk;
  std::string message;
  // The row the page shows after the operation, one value per column (the stored
  // fields), and its plain bytes; all values empty when the page shows no row.
  std::vector<Value> values;
  std::string bytes;
  // The key (0) or index the operation read by, for the page's counter.
  int slot = 0;

  // Statuses after which the page shows a row.
  bool ShowsRow() const {
    return status == RowStatus::kOk || status == RowStatus::kFoundNext || status == RowStatus::kFoundFirst;
  }
};

RowResult ReadFirst(Session& s, const std::string& table, const std::string& column);
RowResult ReadLast(Session& s, const std::string& table, const std::string& column);
// syncOthers false leaves the other slots where they are for this one call.
RowResult ReadNext(Session& s, const std::string& table, const std::string& column,
                   bool syncOthers = true);
RowResult ReadPrevious(Session& s, const std::string& table, const std::string& column);
// keyValue in key form: padded text for a String column, a number, a date.
RowResult ReadByKey(Session& s, const std::string& table, const std::string& column,
                    const Value& keyValue);

// The result of a table whose key or index file cannot be right (status 10), and the
// message box the command shows for it ("Fatal error." / "Reorganize the table.").
RowResult DamagedTableResult(const Session& s);
void ReportDamagedTable(Session& s, const std::string& tableName);
// Shows the message box of a result that needs one (status 10, "Index not found.").
void ReportRowResult(Session& s, const std::string& tableName, const RowResult& r);

// After a read the page's other slots are to stand on the row read; each finds its entry
// when a read next uses it. SettleSlot finds it now (for a counter that shows it).
void SettleSlot(Session& s, const std::string& table, int slot);

}  // namespace kelmora
