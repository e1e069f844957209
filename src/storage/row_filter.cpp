/*
 * Filters and searches the rows of a table by their plain bytes. ParseCondition turns a typed
 * "column operator value" into a Condition. RowFilter::Make resolves each condition to a Test that
 * holds the field's byte range and a bound in key form, and Matches requires every test to hold.
 * RangeIn narrows a walk in key or index order to the entries that tests on that column can match,
 * and WalkMatching combines this narrowing with Matches. RowFinder looks for free text in any
 * field, and FindMatching uses SearchOutwards to look forward or backward from a position in runs
 * of kSearchRun, showing progress.
 */
#include "storage/row_filter.h"

#include <algorithm>
#include <optional>

#include "common/dates.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/key_order.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "storage/table_iterator.h"

namespace kelmora {
namespace {

// An empty field also counts as blank.
bool IsBlank(std::string_view field) {
  return field.find_first_not_of(' ') == std::string_view::npos;
}

// The names a condition may give a column: its whole name, and for a formula column the
// name the page and the grid show, before its "=".
std::vector<std::string> NamesOf(const ColumnRecord& column) {
  std::vector<std::string> names = {Trim(column.Name)};
  if (const size_t formula = column.Name.find('='); formula != std::string::npos)
    names.push_back(Trim(column.Name.substr(0, formula)));
  return names;
}

// The column of layout named name (trimmed, letter case ignored) that a filter may test:
// any but SkipLine.
std::optional<size_t> FilterColumn(const TableLayout& layout, std::string_view name) {
  // The first column in layout order that has a matching name is returned.
  const std::string wanted = Trim(name);
  for (size_t c = 0; c < layout.Columns.size(); ++c) {
    if (IsSkipLineColumn(layout.Columns[c])) continue;
    for (const std::string& n : NamesOf(layout.Columns[c]))
      if (EqualText(n, wanted)) return c;
  }
  return std::nullopt;
}

// Whether folded text (capitals) stands in field at place at, letter case ignored.
bool FoldedAt(std::string_view field, size_t at, std::string_view folded) {
  // FoldedAt does no bounds check: the caller must ensure at + folded.size() <= field.size().
  for (size_t i = 0; i < folded.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(field[at + i])) !=
        static_cast<unsigned char>(folded[i]))
      return false;
  return true;
}

bool StartsFolded(std::string_view field, std::string_view folded) {
  return field.size() >= folded.size() && FoldedAt(field, 0, folded);
}

bool ContainsFolded(std::string_view field, std::string_view folded) {
  // An empty needle matches any field, even an empty one.
  if (folded.empty()) return true;
  if (field.size() < folded.size()) return false;
  // Candidates are the places of the needle's first byte in either letter case.
  const unsigned char first = static_cast<unsigned char>(folded[0]);
  for (size_t at = 0; at + folded.size() <= field.size(); ++at)
    if (FoldByte(static_cast<unsigned char>(field[at])) == first && FoldedAt(field, at, folded))
      return true;
  return false;
}

// Whether a value in the order c (its order against low) and ch (against high) meets op.
bool Ordered(FilterOp op, int c, int ch) {
  // c and ch are CompareKeys results; only kBetween looks at ch.
  switch (op) {
    case FilterOp::kEquals:
      return c == 0;
    case FilterOp::kLess:
      return c < 0;
    case FilterOp::kLessOrEqual:
      return c <= 0;
    case FilterOp::kGreater:
      return c > 0;
    case FilterOp::kGreaterOrEqual:
      return c >= 0;
    case FilterOp::kBetween:
      return c >= 0 && ch <= 0;
    default:
      return false;
  }
}

// The ordered operators are the ones RangeIn can turn into a range of keys.
bool IsOrderedOp(FilterOp op) {
  return op != FilterOp::kStartsWith && op != FilterOp::kContains && op != FilterOp::kEmpty;
}

}  // namespace

// kNone gives an empty text.
std::string FilterError::Text(const Session& s) const {
  switch (problem) {
    case FilterProblem::kUnknownColumn:
      return s.T(Msg::FilterUnknownColumn) + subject;
    case FilterProblem::kUnknownOperator:
      return s.T(Msg::FilterUnknownOperator) + subject;
    case FilterProblem::kWrongValue:
      return s.T(Msg::FilterWrongValue) + column + ": " + subject;
    case FilterProblem::kNone:
      break;
  }
  return "";
}

Condition ParseCondition(const TableLayout& layout, std::string_view text, FilterError& error) {
  error = FilterError{};
  Condition c;
  const std::string all = TrimLeft(text);
  const std::string_view rest(all);
  auto endsName = [&](size_t at) {
    return at == rest.size() || rest[at] == ' ' || rest[at] == '<' || rest[at] == '>' ||
           rest[at] == '=';
  };
  size_t used = 0;
  // The longest column name that begins the text and ends at a space or an operator character
  // wins. With columns "Name" and "Name2", the text "Name2 = x" skips "Name" because it is
  // followed by '2', so "Name2" is chosen.
  for (const ColumnRecord& column : layout.Columns) {
    if (IsSkipLineColumn(column)) continue;
    for (const std::string& name : NamesOf(column)) {
      if (name.empty() || name.size() <= used || name.size() > rest.size()) continue;
      if (EqualText(rest.substr(0, name.size()), name) && endsName(name.size())) {
        c.column = name;
        used = name.size();
      }
    }
  }
  if (used == 0) {
    // The subject of the error is the leading word, up to the first space or operator character.
    const size_t end = rest.find_first_of(" <>=");
    error = {FilterProblem::kUnknownColumn, std::string(rest.substr(0, end)), ""};
    return c;
  }
  std::string_view op = rest.substr(used);
  // If only spaces remain, npos is clamped to the size and op becomes empty.
  op.remove_prefix(std::min(op.size(), op.find_first_not_of(' ')));
  size_t opLength = 0;
  // The two-character operators are tried first, so "<=" is not read as "<" followed by a value of
  // "=...".
  if (op.rfind("<=", 0) == 0) c.op = FilterOp::kLessOrEqual, opLength = 2;
  else if (op.rfind(">=", 0) == 0) c.op = FilterOp::kGreaterOrEqual, opLength = 2;
  else if (op.rfind("<", 0) == 0) c.op = FilterOp::kLess, opLength = 1;
  else if (op.rfind(">", 0) == 0) c.op = FilterOp::kGreater, opLength = 1;
  else if (op.rfind("=", 0) == 0) c.op = FilterOp::kEquals, opLength = 1;
  else {
    // A word operator ends at the first space and is matched without regard to letter case.
    const std::string_view word = op.substr(0, op.find(' '));
    if (EqualText(word, "starts")) c.op = FilterOp::kStartsWith, opLength = word.size();
    else if (EqualText(word, "contains")) c.op = FilterOp::kContains, opLength = word.size();
    else {
      error = {FilterProblem::kUnknownOperator, std::string(word), c.column};
      return c;
    }
  }
  // Only leading spaces are removed; trailing ones stay in the value.
  c.value = TrimLeft(op.substr(opLength));
  return c;
}

RowFilter RowFilter::Make(const TableLayout& layout, const std::vector<Condition>& conditions,
                          FilterError& error) {
  // Make stops at the first bad condition, sets error and returns an empty filter.
  error = FilterError{};
  RowFilter filter;
  const RowGeometry geometry = layout.Geometry();
  for (const Condition& c : conditions) {
    const std::optional<size_t> column = FilterColumn(layout, c.column);
    if (!column) {
      error = {FilterProblem::kUnknownColumn, c.column, ""};
      return RowFilter();
    }
    Test t;
    t.column = *column;
    t.record = layout.Columns[*column];
    // Geometry positions are 1-based; Test offsets are 0-based.
    t.start = static_cast<size_t>(geometry.Start(*column) - 1);
    t.length = static_cast<size_t>(geometry.Length(*column));
    t.kind = t.record.Type == kTypeNum    ? Kind::kNumber
             : t.record.Type == kTypeDate ? Kind::kDate
                                          : Kind::kText;
    t.op = c.op;
    auto wrong = [&](const std::string& value) {
      error = {FilterProblem::kWrongValue, value, Trim(t.record.Name)};
      return RowFilter();
    };
    // A bound in the column's key form; nullopt when the column cannot hold the text.
    auto bound = [&](const std::string& typed) -> std::optional<Value> {
      if (t.kind == Kind::kText) {
        // A text bound takes the column's kept form and is padded to the field length, so it
        // compares the way the stored field does.
        const std::string kept = KeptText(t.record, typed);
        return Value(kept.size() < t.length ? PadRight(kept, t.length) : kept);
      }
      if (t.kind == Kind::kNumber) {
        if (!IsNumeric(typed)) return std::nullopt;
        if (auto v = ParseNumber(typed)) return Value(*v);
        return std::nullopt;
      }
      std::optional<Value> v = TransferValue(t.record, typed);
      if (!v || !v->IsDate()) return std::nullopt;
      return v;
    };
    if (t.op == FilterOp::kStartsWith || t.op == FilterOp::kContains) {
      // The needle is folded to capitals once; text columns use their kept form.
      t.folded = UpperCase(t.kind == Kind::kText ? KeptText(t.record, c.value) : Trim(c.value));
    } else if (t.op == FilterOp::kEmpty || (t.op == FilterOp::kEquals && Trim(c.value).empty())) {
      // A blank field: of a text, the key of blanks, which its order can find.
      t.op = t.kind == Kind::kText ? FilterOp::kEquals : FilterOp::kEmpty;
      if (t.kind == Kind::kText) t.low = Value(std::string(t.length, ' '));
    } else {
      std::optional<Value> low = bound(c.value);
      if (!low) return wrong(c.value);
      t.low = std::move(*low);
      if (t.op == FilterOp::kBetween) {
        std::optional<Value> high = bound(c.upTo);
        if (!high) return wrong(c.upTo);
        t.high = std::move(*high);
      }
    }
    filter.tests_.push_back(std::move(t));
  }
  return filter;
}

bool RowFilter::Meets(const Test& t, std::string_view field) const {
  if (t.op == FilterOp::kEmpty) return IsBlank(field);
  if (t.op == FilterOp::kStartsWith || t.op == FilterOp::kContains) {
    if (t.kind == Kind::kText)
      return t.op == FilterOp::kStartsWith ? StartsFolded(field, t.folded)
                                           : ContainsFolded(field, t.folded);
    // Num and Date columns match starts and contains against their displayed text, not the stored
    // field.
    const std::string shown = DisplayText(t.record, field);
    return t.op == FilterOp::kStartsWith ? StartsFolded(shown, t.folded)
                                         : ContainsFolded(shown, t.folded);
  }
  Value v;
  if (t.kind == Kind::kText) {
    v = Value(std::string(field));
  } else if (IsBlank(field)) {
    return false;  // a blank Num or Date field meets only "empty"
  } else if (t.kind == Kind::kNumber) {
    std::optional<double> n = ParseNumber(field);
    if (!n) return false;
    v = Value(*n);
  } else {
    std::optional<double> d = DateFromField(field);
    if (!d) return false;
    v = Value::Date(*d);
  }
  // Fields are compared in key form against bounds built by Make, so the numeric and date orders
  // are kept.
  const int c = CompareKeys(v, t.low);
  return Ordered(t.op, c, t.op == FilterOp::kBetween ? CompareKeys(v, t.high) : 0);
}

bool RowFilter::Matches(std::string_view row) const {
  for (const Test& t : tests_) {
    // A field is clipped to the row; a test that starts past the end sees an empty field. An empty
    // filter matches every row.
    const std::string_view field =
        t.start < row.size() ? row.substr(t.start, std::min(t.length, row.size() - t.start))
                             : std::string_view();
    if (!Meets(t, field)) return false;
  }
  return true;
}

RowFilter::Range RowFilter::RangeIn(TableIterator& walk, size_t keyColumn) const {
  const int64_t live = walk.LiveCount();
  // The range holds positions [first, end) among the live entries in the walk's order, narrowed by
  // each test on keyColumn. For example, ">= 10" might give first 3 and "<= 20" end 7, for a range
  // of [3, 7).
  Range r{0, live};
  // The first entry whose key is not below bound (lower), or not up to it (upper).
  auto lower = [&](const Value& bound) {
    return walk.PartitionPoint([&](const Value& k) { return CompareKeys(k, bound) < 0; });
  };
  auto upper = [&](const Value& bound) {
    return walk.PartitionPoint([&](const Value& k) { return CompareKeys(k, bound) <= 0; });
  };
  for (const Test& t : tests_) {
    if (t.column != keyColumn) continue;
    Range here{0, live};
    if (IsOrderedOp(t.op)) {
      switch (t.op) {
        case FilterOp::kEquals:
          here = {lower(t.low), upper(t.low)};
          break;
        case FilterOp::kLess:
          here.end = lower(t.low);
          break;
        case FilterOp::kLessOrEqual:
          here.end = upper(t.low);
          break;
        case FilterOp::kGreater:
          here.first = upper(t.low);
          break;
        case FilterOp::kGreaterOrEqual:
          here.first = lower(t.low);
          break;
        case FilterOp::kBetween:
          here = {lower(t.low), upper(t.high)};
          break;
        default:
          break;
      }
    } else if (t.op == FilterOp::kStartsWith && t.kind == Kind::kText) {
      // The keys that begin with the text stand together, from the first not below it.
      const Value prefix(t.folded);
      here.first = lower(prefix);
      // The predicate holds for keys below the prefix and for keys beginning with it, so its
      // partition point lies just past the run of keys that start with the text.
      here.end = walk.PartitionPoint([&](const Value& k) {
        return CompareKeys(k, prefix) < 0 || (k.IsText() && StartsFolded(k.text(), t.folded));
      });
    }
    r.first = std::max(r.first, here.first);
    r.end = std::min(r.end, here.end);
  }
  // Conflicting tests such as "< 5" and "> 9" give end below first, which is clamped to an empty
  // range.
  r.end = std::max(r.end, r.first);
  return r;
}

FilterRun WalkMatching(Session& s, const TableDesc& table, int slot, const RowFilter& filter,
                       const std::function<void(const MatchedRow& row)>& row) {
  TableIterator walk(s, table, slot);
  int64_t first = 0;
  // Narrowing applies only to a walk by a key or index slot, and only by the first column whose
  // Role is that slot.
  if (walk.status() == RowStatus::kOk && slot != kDataFileOrder && !filter.Empty()) {
    for (size_t c = 0; c < table.Layout.Columns.size(); ++c) {
      if (table.Layout.Columns[c].Role != slot) continue;
      const RowFilter::Range range = filter.RangeIn(walk, c);
      walk.Limit(range.first, range.end);
      first = range.first;
      break;
    }
  }
  FilterRun run;
  int32_t number = 0;
  std::string_view bytes;
  int64_t walked = 0;
  // Each row a walk by entries gives is the next live entry: its position is counted.
  const bool byData = slot == kDataFileOrder;
  while (walk.Next(number, bytes)) {
    // A walk in data order counts matches; a walk by entries counts each live entry from the
    // range's start, taken before walked is increased.
    const int64_t position = byData ? run.matched : first + walked;
    // Progress is shown every 65536 rows walked and cleared at the end only if it was shown.
    if (++walked % 65536 == 0) s.dialogs().Progress(walk.done() - first, walk.total() - first);
    if (filter.Matches(bytes)) {
      ++run.matched;
      row(MatchedRow{position, number, bytes});
    }
  }
  if (walked >= 65536) s.dialogs().Progress(0, 0);
  run.status = walk.status();
  return run;
}

// The text is folded once; Num and Date fields are searched in their displayed form.
RowFinder::RowFinder(const TableLayout& layout, std::string_view text)
    : folded_(UpperCase(text)) {
  const RowGeometry geometry = layout.Geometry();
  for (size_t c = 0; c < layout.Columns.size(); ++c) {
    const ColumnRecord& record = layout.Columns[c];
    if (IsSkipLineColumn(record)) continue;
    fields_.push_back(Field{static_cast<size_t>(geometry.Start(c) - 1),
                            static_cast<size_t>(geometry.Length(c)), record,
                            record.Type != kTypeNum && record.Type != kTypeDate});
  }
}

bool RowFinder::Matches(std::string_view row) const {
  // Empty search text finds nothing, unlike ContainsFolded, which matches anything.
  if (folded_.empty()) return false;
  for (const Field& f : fields_) {
    // The search stops at the first field that starts past the end of a short row; later fields
    // are not tried.
    if (f.start >= row.size()) break;
    const std::string_view field = row.substr(f.start, std::min(f.length, row.size() - f.start));
    if (f.text ? ContainsFolded(field, folded_) : ContainsFolded(DisplayText(f.record, field), folded_))
      return true;
  }
  return false;
}

// Runs are taken nearest to from first. For example, searching backward with from 4 and runs of 3
// looks at [1, 4) and then [0, 1). look returns a position, -1, or kStopSearch to end the search.
int64_t SearchOutwards(Session& s, int64_t count, int64_t from, bool backward,
                       const std::function<int64_t(int64_t first, int64_t end)>& look) {
  // The places still to look at: (from, count) forwards, [0, from) backwards.
  int64_t first = backward ? 0 : std::max<int64_t>(from + 1, 0);
  int64_t end = backward ? std::min(from, count) : count;
  const int64_t total = std::max<int64_t>(end - first, 0);
  int64_t found = -1;
  for (int64_t looked = 0; first < end && found == -1;) {
    const int64_t runFirst = backward ? std::max(first, end - kSearchRun) : first;
    const int64_t runEnd = backward ? end : std::min(end, first + kSearchRun);
    found = look(runFirst, runEnd);
    if (backward) end = runFirst;
    else first = runEnd;
    looked += runEnd - runFirst;
    if (found == -1 && total > kSearchRun) s.dialogs().Progress(looked, total);
  }
  if (total > kSearchRun) s.dialogs().Progress(0, 0);
  // kStopSearch is reported to the caller as -1; the caller's status tells why.
  return found == kStopSearch ? -1 : found;
}

FoundRow FindMatching(Session& s, const TableDesc& table, int slot, const RowFilter& filter,
                      const RowFinder& finder, int64_t from, bool backward) {
  FoundRow found;
  // The walk's buffer is sized to hold one run of rows.
  TableIterator walk(s, table, slot,
                     static_cast<size_t>(kSearchRun) * static_cast<size_t>(std::max(1, table.Layout.RowLength)));
  if (walk.status() != RowStatus::kOk) {
    found.status = walk.status();
    return found;
  }
  // Each run limits the walk to its own span. Forward searching keeps the first match, and
  // backward searching keeps the last one, which is the nearest to from.
  found.position = SearchOutwards(s, walk.LiveCount(), from, backward, [&](int64_t first, int64_t end) {
    walk.Limit(first, end);
    int64_t at = -1;
    int32_t row = 0;
    std::string_view bytes;
    for (int64_t p = first; walk.Next(row, bytes); ++p) {
      if (!filter.Matches(bytes) || !finder.Matches(bytes)) continue;
      at = p;
      if (!backward) break;  // the first after from; the last of a run before it
    }
    // A damaged key or index ends the whole search, not just this run.
    if (walk.status() == RowStatus::kDamaged) {
      found.status = RowStatus::kDamaged;
      return kStopSearch;
    }
    return at;
  });
  return found;
}

}  // namespace kelmora
