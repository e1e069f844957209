#pragma once
// Filters of a table's rows: conditions on columns, all of which a row must meet, as the
// grid's filter bar and `read --all --where` give them, and the walk that hands on the
// rows meeting them in the order of the key or an index.
//
// A condition compares a field as its column's type does: a String or Text field as it is
// stored (blank-padded to its width), letter case ignored, in the key order of
// storage/key_order.h, against the typed text padded to the same width, so that "smith"
// equals a field "Smith" and a key's entries and its rows agree on every comparison; a Num
// field by its number; a Date field by its date (typed as a field editor takes it, such
// as yyyy-mm-dd). A Num or Date field that is blank or holds no number or date meets only
// the condition "empty". "starts" and "contains" look at the text a field editor shows,
// letter case ignored. On the walk's own key or index column, "=", "starts", "empty" of a
// text and the comparisons read only the entries that can match (found by binary search);
// every other condition is tested row by row.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "definitions/column.h"
#include "storage/row_status.h"

namespace kelmora {

class Session;
class TableIterator;
struct TableDesc;
struct TableLayout;

enum class FilterOp {
  kEquals,
  kStartsWith,
  kContains,
  kLess,
  kLessOrEqual,
  kGreater,
  kGreaterOrEqual,
  kBetween,  // value up to upTo, both included
  kEmpty,    // a blank field
};

// A condition as a user gives it; texts are Windows-1252, as typed.
struct Condition {
  std::string column;  // a column's name, letter case ignored
  FilterOp op = FilterOp::kEquals;
  std::string value;
  std::string upTo;  // the upper bound of kBetween
};

// What is wrong with a condition; subject is the column, the operator or the value at
// fault, as given.
enum class FilterProblem { kNone, kUnknownColumn, kUnknownOperator, kWrongValue };
struct FilterError {
  FilterProblem problem = FilterProblem::kNone;
  std::string subject;
  std::string column;  // kWrongValue: the column's name
  explicit operator bool() const { return problem != FilterProblem::kNone; }
  // The message for the user, in the session's language.
  std::string Text(const Session& s) const;
};

// The command line's condition "COLUMN OP VALUE": COLUMN the longest name of a column of
// layout that the text begins with (letter case ignored), OP one of = < <= > >= starts
// contains, VALUE the rest after the blanks that follow OP (empty: "=" asks for an empty
// field). error tells a text that names no column or no operator.
Condition ParseCondition(const TableLayout& layout, std::string_view text, FilterError& error);

// Conditions checked against a table's layout, ready to test rows. A filter with no
// condition lets every row through.
class RowFilter {
 public:
  RowFilter() = default;
  // The filter of every condition; a condition with an unknown column or a value its
  // column cannot hold sets error, and the filter is then empty.
  static RowFilter Make(const TableLayout& layout, const std::vector<Condition>& conditions,
                        FilterError& error);

  bool Empty() const { return tests_.empty(); }
  // True when the plain row meets every condition.
  bool Matches(std::string_view row) const;

  // The live entries [first, end) of walk's order, whose key column is keyColumn, outside
  // of which no row can meet the conditions on that column; the whole order when none of
  // them can use it. A few binary searches over single entries.
  struct Range {
    int64_t first = 0, end = 0;
  };
  Range RangeIn(TableIterator& walk, size_t keyColumn) const;

 private:
  enum class Kind { kText, kNumber, kDate };
  struct Test {
    size_t column = 0;
    size_t start = 0, length = 0;  // of the field, 0-based
    ColumnRecord record;
    Kind kind = Kind::kText;
    FilterOp op = FilterOp::kEquals;
    Value low, high;     // the bounds, in the column's key form
    std::string folded;  // starts, contains: the typed text, folded to capitals
  };
  bool Meets(const Test& t, std::string_view field) const;

  std::vector<Test> tests_;
};

// The end of a walk through a filter: how it ended (as TableIterator::status gives it) and
// the rows that met the filter, all handed on.
struct [[nodiscard]] FilterRun {
  RowStatus status = RowStatus::kOk;
  int64_t matched = 0;
};

// A row that met a filter: its position in the walk's order (0-based among the live
// entries; in the order of the data file, the count of rows handed on before it), its
// number in the data file and its plain bytes, valid during the call.
struct MatchedRow {
  int64_t position = 0;
  int32_t row = 0;
  std::string_view bytes;
};

// Hands every live row of table that meets filter, in the order of slot (0 the key, 1.. an
// index), to row, walking the files once under read locks (the order's
// range of the filter only), with progress through the session's Dialogs, whose Cancel
// stops the walk (WorkCancelled). File errors propagate as RuntimeError.
FilterRun WalkMatching(Session& s, const TableDesc& table, int slot, const RowFilter& filter,
                       const std::function<void(const MatchedRow& row)>& row);

// A text to find in a row: a row holds it when the text a field editor shows of any of its
// columns but SkipLine contains it, letter case ignored. An empty text is in no row.
class RowFinder {
 public:
  RowFinder(const TableLayout& layout, std::string_view text);
  bool Matches(std::string_view row) const;

 private:
  struct Field {
    size_t start = 0, length = 0;
    ColumnRecord record;
    bool text = true;  // String or Text: compared as stored
  };
  std::vector<Field> fields_;
  std::string folded_;
};

// A search through the places [0, count) from from outwards, after it (before it when
// backward), in runs of at most kSearchRun places: look(first, end) gives the place found in
// the run [first, end) (the first one forwards, the last one backwards), -1 when there is
// none, or kStopSearch to end the search. Progress between runs through the session's
// Dialogs, whose Cancel stops it (WorkCancelled). The place found, or -1.
inline constexpr int64_t kSearchRun = 4096;
inline constexpr int64_t kStopSearch = -2;
int64_t SearchOutwards(Session& s, int64_t count, int64_t from, bool backward,
                       const std::function<int64_t(int64_t first, int64_t end)>& look);

// The first position after from (before it when backward) in the order of slot of a live row
// that meets filter and holds what finder finds; -1 when there is none. Walks the entries from
// from outwards in runs under read locks, with progress through the session's Dialogs, whose
// Cancel stops it (WorkCancelled). A damaged order ends the search as kDamaged.
struct [[nodiscard]] FoundRow {
  RowStatus status = RowStatus::kOk;
  int64_t position = -1;
};
FoundRow FindMatching(Session& s, const TableDesc& table, int slot, const RowFilter& filter,
                      const RowFinder& finder, int64_t from, bool backward);

}  // namespace kelmora
