#pragma once
// The workloads of the grid of rows: browse (screens of rows by their position in key
// order) and filter (read --all --where, a contains-condition on a column without index
// and a range on an indexed one), each beside SQLite doing the same.
#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace kelmora::bench {

struct WorkloadLine {
  std::string name;
  Measured kelmora, sqlite;
  std::vector<std::string> notes;
};

// The options' help lines of these workloads.
extern const char kBrowseUsage[];

// Big opened, then its first screen of 40 rows, a middle one and the last one, each read
// by position in key order; beside SQLite's ORDER BY code LIMIT 40 OFFSET p. The timed part
// is the three screens; the same codes are checked on both sides.
WorkloadLine Browse(const std::string& folder, const std::string& sqlite, uint64_t rows,
                    double timeLimit);

// Two filters over all of Big, as CSV: "Note contains WORD" in key order (no index on
// Note) against WHERE note LIKE '%WORD%' ORDER BY code, and a range of Amount in the
// order of its index against WHERE amount >= A AND amount < B ORDER BY amount, rowid.
// Two lines, each side's output compared byte for byte.
std::vector<WorkloadLine> Filter(const std::string& folder, const std::string& sqlite,
                                 uint64_t rows, double timeLimit);

}  // namespace kelmora::bench
