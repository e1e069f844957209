#pragma once
// The outcome of one row operation (a read, insert, update or delete), as the page's
// message line and the command line's exit status tell it.

namespace kelmora {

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
};

}  // namespace kelmora
