#pragma once
// The join of two tables into a new, ordinary table "J_" + first + "_" + second: both
// tables are read in the order of their join columns (sorted reading) and merged. Join
// type 1 ("old") writes every first-table row, matched or padded with blanks; 2
// ("old-and-new") only matched rows; 3 ("old-not-new") only the unmatched ones, padded. A
// second-table row whose join value is "$" matches every first-table row. The inputs are
// read-locked for the whole pass; the result's data and key files are written beside their
// final names and renamed into place, so a join that stops leaves any earlier result whole.
#include <functional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "definitions/column.h"

namespace kelmora {

class Session;

enum class JoinType { kOld = 1, kOldAndNew = 2, kOldNotNew = 3 };

// "J_" + the first 14 characters of first + "_" + the first 13 of second.
std::string JoinResultName(const std::string& first, const std::string& second);

// JoinTables: builds the data and key files of resultName from the tables first and
// second (Windows-1252 names) joined on firstColumn and secondColumn, and the result's
// catalogue row when the session has the catalogue open, as one change. kStopped when it
// stopped (its message has been shown; nothing changed). File errors propagate as
// RuntimeError.
Outcome JoinTables(Session& s, const std::string& first, const std::string& firstColumn,
                   const std::string& second, const std::string& secondColumn,
                   const std::string& resultName, JoinType type);

// The join as a Ctrl+Click on the second page's tab starts it: the reading passwords of
// both pages, the checks of their key files and selected columns, the join type (asked
// in an input box unless typeAnswer is given; previousAnswer is the box's default and
// keeps the answer), the question before an existing result is rewritten, JoinTables (with the
// result's catalogue row) and its opening onto a page. showPage builds the result's page
// before "Join done!" is shown. Returns the result's page, 0 when no result was made.
// File errors are reported here (ReportError).
int JoinPages(Session& s, int firstPage, const std::string& firstColumn, int secondPage,
              const std::string& secondColumn, std::string& previousAnswer,
              const std::string* typeAnswer,
              const std::function<void(const std::string& resultName)>& showPage);

}  // namespace kelmora
