#pragma once
// The outcome of one row operation (a read, insert, update or delete), as the page's
// message line and the command line's exit status tell it.
#include <string>
#include <vector>

#include "common/value.h"

namespace kelmora {

class Session;

// The status of a row operation.
enum class RowStatus : int {
  kOk = 0,
  kKeyExists = 2,
  kEmpty = 3,
  kStart = 4,
  kEnd = 5,
  kFoundNext = 6,
  kFoundFirst = 7,
  kImpossible = 8,
  kAllDeleted = 9,
  kDamaged = 10,
  // Not row statuses: the column is no key or index of the table (the command shows
  // "Index not found."), or no page holds the table.
  kNoSuchIndex = 11,
  kNoSuchTable = 12,
  // A write refused because the row's stored bytes would begin with the deleted-row mark;
  // the first field is the one to correct.
  kDeletedMarkRefused = 13,
  // A write, or a read by an index whose file is missing, refused on a table to be
  // reorganized first; the message is the page's warning.
  kReorganizeFirst = 14,
};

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
    return status == RowStatus::kOk || status == RowStatus::kFoundNext ||
           status == RowStatus::kFoundFirst;
  }
};

// The result of a table whose key or index file cannot be right (status 10), and the
// message box the command shows for it ("Fatal error." / "Reorganize the table.").
RowResult DamagedTableResult(const Session& s);
void ReportDamagedTable(Session& s, const std::string& tableName);
// Shows the message box of a result that needs one (status 10, "Index not found.").
void ReportRowResult(Session& s, const std::string& tableName, const RowResult& r);

}  // namespace kelmora
