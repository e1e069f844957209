/*
 * Presents one table page as a Qt table model whose rows are read only when shown. Read fixes the
 * shown columns and one of three row sources before resetting the model: the plain count in
 * order_, the order positions of the filtered rows in matches_, or the data-file rows sorted by a
 * non-key column in sorted_. BlockOf then reads rows of kBlockRows from that same source on demand
 * and keeps the most recent kCachedBlocks in a list; data, FieldText and DataRow all go through
 * it. SetOrder, SortBySection and SetFilter change the state first and restore it when the read
 * throws WorkCancelled.
 */
#include "ui/browse_model.h"

#include <algorithm>
#include <utility>

#include "commands/record_commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

BrowseModel::BrowseModel(Session& s, int page, QObject* parent)
    : QAbstractTableModel(parent), s_(s), page_(page) {
  // The starting order is the column of slot 0 of Positions, trimmed as every order name is before
  // it is compared.
  order_ = Trim(s_.Table(page_).Positions[0].Column());
}

bool BrowseModel::SetOrder(const std::string& column) {
  // std::exchange stores the new values and keeps the old ones in one step. A key or index order
  // clears the column sort, because Read prefers sorted_ over order_ while sortSection_ is set.
  const std::string was = std::exchange(order_, Trim(column));
  const int wasSorted = std::exchange(sortSection_, -1);
  try {
    return Read();
  } catch (const WorkCancelled&) {
    order_ = was;
    sortSection_ = wasSorted;
    throw;
  }
}

bool BrowseModel::SortBySection(int section) {
  // A section whose column is a key or index is read in that order directly; only the other
  // columns get a full sort.
  if (section < 0 || section >= columnCount()) return false;
  if (!OrderOfSection(section).empty()) return SetOrder(OrderOfSection(section));
  const int was = std::exchange(sortSection_, section);
  try {
    return Read();
  } catch (const WorkCancelled&) {
    sortSection_ = was;
    throw;
  }
}

// With no column sort, the sorted section is the grid column of the current key or index, or -1
// when that column is not shown.
int BrowseModel::sortSection() const { return sortSection_ >= 0 ? sortSection_ : orderSection(); }

BrowseModel::Found BrowseModel::Find(const std::string& text, int fromRow, bool backward) const {
  Found found;
  // from is a grid row. With no start row, a forward search starts before row 0 (-1) and a
  // backward search starts at count_, just past the last row.
  const int64_t from = fromRow >= 0 ? fromRow : backward ? count_ : -1;
  if (sortSection_ >= 0) {
    // Sorted rows are searched in the order of sorted_, so the position returned is already a grid
    // row. It is kept only within 0..count_-1.
    const commands::FindOutcome o = commands::FindInRows(s_, page_, sorted_, text, from, backward);
    found.ran = o.Ran();
    found.message = o.message;
    found.row = o.position >= 0 && o.position < count_ ? static_cast<int>(o.position) : -1;
    return found;
  }
  // Otherwise the search runs over order positions. A start row maps to its position (through
  // matches_ when filtered), and a backward search from the edge starts at INT64_MAX.
  const int64_t fromPosition =
      fromRow >= 0 ? OrderPosition(fromRow) : backward ? INT64_MAX : int64_t{-1};
  const commands::FindOutcome o =
      commands::FindRow(s_, page_, order_, filtered_ ? filter_ : RowFilter(), text, fromPosition, backward);
  found.ran = o.Ran();
  found.message = o.message;
  if (o.position >= 0) {
    // The found position maps back to a grid row. A position past the last filtered match maps to
    // rowCount() and is dropped.
    const int row = RowOfPosition(o.position);
    if (row < rowCount()) found.row = row;
  }
  return found;
}

bool BrowseModel::SetFilter(const std::vector<Condition>& conditions, FilterError& error) {
  error = FilterError();
  // The filter is built before any state changes, so an invalid condition returns with error set
  // and leaves the grid as it was.
  RowFilter filter = RowFilter::Make(s_.Table(page_).Layout, conditions, error);
  if (error) return false;
  const bool wasFiltered = filtered_;
  // The previous conditions and filter are moved aside so that the catch below can put them back.
  std::vector<Condition> previous = std::move(conditions_);
  RowFilter previousFilter = std::move(filter_);
  filtered_ = true;
  conditions_ = conditions;
  filter_ = std::move(filter);
  try {
    return Read();
  } catch (const WorkCancelled&) {
    // The grid was left as it was: so is the filter it shows.
    filtered_ = wasFiltered;
    conditions_ = std::move(previous);
    filter_ = std::move(previousFilter);
    throw;
  }
}

bool BrowseModel::ClearFilter() {
  // The filter is dropped before reading, so Read takes the plain count branch unless a column
  // sort is set.
  filtered_ = false;
  conditions_.clear();
  filter_ = RowFilter();
  return Read();
}

bool BrowseModel::Read() {
  const TableDesc& t = s_.Table(page_);
  std::vector<size_t> columns;
  std::vector<QString> headers;
  std::vector<std::string> orders;
  std::vector<bool> formulas;
  // Builds the grid's columns and skips the SkipLine column. A name is cut at its first '=', so
  // "Total=Price*Qty" shows "Total" and is flagged as a formula. Each column takes the last key or
  // index slot in 0..IndexCount (below kSlotCount) whose column EqualText matches.
  for (size_t c = 0; c < t.Layout.Columns.size(); ++c) {
    const ColumnRecord& record = t.Layout.Columns[c];
    if (IsSkipLineColumn(record)) continue;
    const std::string name = Trim(record.Name.substr(0, record.Name.find('=')));
    std::string order;
    for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
      if (!Trim(t.Positions[k].Column()).empty() && EqualText(Trim(t.Positions[k].Column()), name))
        order = Trim(t.Positions[k].Column());
    columns.push_back(c);
    headers.push_back(ToQString(name));
    orders.push_back(order);
    formulas.push_back(record.Name.find('=') != std::string::npos);
  }
  // Read before the grid changes: the password is asked here, not while the grid is
  // painted, and a Cancel of the filter's walk leaves the grid as it was.
  bool ok = false;
  std::string message;
  int64_t count = 0;
  std::vector<int32_t> matches, sorted;
  // A sort section beyond the new column count falls back to the order's rows.
  if (sortSection_ >= static_cast<int>(columns.size())) sortSection_ = -1;
  if (sortSection_ >= 0) {
    // Every row (or the filter's) in the order of a column that is no key or index.
    commands::SortedOutcome o = commands::RowsSortedBy(
        s_, page_, columns[static_cast<size_t>(sortSection_)], filtered_ ? filter_ : RowFilter());
    // A sort that stopped with any other status is a failure, which leaves sorted_ empty and the
    // count at 0.
    ok = o.Ran() && (o.status == RowStatus::kEnd || o.status == RowStatus::kEmpty);
    message = o.message;
    if (ok) sorted = std::move(o.rows);
    count = static_cast<int64_t>(sorted.size());
  } else if (filtered_) {
    commands::MatchesOutcome found = commands::MatchingPositions(s_, page_, order_, filter_);
    // Only a walk that reached kEnd keeps its positions. Any other status leaves zero rows.
    ok = found.Ran() && found.status == RowStatus::kEnd;
    message = found.message;
    if (ok) matches = std::move(found.positions);
    count = static_cast<int64_t>(matches.size());
  } else {
    // Only the count; a block is read when it is shown.
    const commands::RowsOutcome counted = commands::RowsAt(s_, page_, order_, 0, 0);
    ok = counted.Ran() && (counted.status == RowStatus::kOk || counted.status == RowStatus::kEmpty ||
                           counted.status == RowStatus::kAllDeleted);
    message = counted.message;
    count = ok ? counted.count : 0;
  }
  // The new state is swapped in between the reset calls, after every read that can fail or be
  // cancelled, so views never see columns from one read and rows from another.
  beginResetModel();
  cache_.clear();
  columns_ = std::move(columns);
  headers_ = std::move(headers);
  orders_ = std::move(orders);
  formulas_ = std::move(formulas);
  matches_ = std::move(matches);
  sorted_ = std::move(sorted);
  message_ = std::move(message);
  count_ = count;
  // A failed read sets failed_, so BlockOf tries no reads until a later Read succeeds.
  failed_ = !ok;
  counted_ = ok;
  endResetModel();
  return ok;
}

int BrowseModel::orderSection() const {
  // Returns the first grid column whose order name matches order_. Columns that give no order have
  // an empty name and are skipped.
  for (size_t k = 0; k < orders_.size(); ++k)
    if (!orders_[k].empty() && EqualText(orders_[k], order_)) return static_cast<int>(k);
  return -1;
}

std::string BrowseModel::OrderOfSection(int section) const {
  if (section < 0 || section >= static_cast<int>(orders_.size())) return std::string();
  return orders_[static_cast<size_t>(section)];
}

const BrowseModel::Block* BrowseModel::BlockOf(int64_t position) const {
  if (position < 0 || position >= count_) return nullptr;
  // Blocks start at multiples of kBlockRows: position 130 falls in the block that starts at 128.
  const int64_t first = position - position % kBlockRows;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first != first) continue;
    // A hit moves to the front, so the list stays most-recent-first and pop_back drops the block
    // used least recently.
    cache_.splice(cache_.begin(), cache_, it);
    return &cache_.front();
  }
  // After a failure no new block is read, so painting each cell does not retry a refused password
  // or a file error.
  if (failed_) return nullptr;
  // The last block is cut at count_: with 130 rows, the block at 128 holds only positions 128 and
  // 129.
  const int64_t end = std::min<int64_t>(first + kBlockRows, count_);
  commands::RowsOutcome read;
  try {
    if (sortSection_ >= 0) {
      // Only this block's slice of sorted_ or matches_ is passed, so a read covers at most
      // kBlockRows rows.
      const std::vector<int32_t> rows(sorted_.begin() + first, sorted_.begin() + end);
      read = commands::NumberedRows(s_, page_, rows, first);
    } else if (filtered_) {
      const std::vector<int64_t> positions(matches_.begin() + first, matches_.begin() + end);
      read = commands::RowsAtPositions(s_, page_, order_, positions);
    } else {
      read = commands::RowsAt(s_, page_, order_, first, end - first);
    }
  } catch (...) {
    // Painting goes on without the rows; the command has reported what it could.
    failed_ = true;
    return nullptr;
  }
  if (!read.Ran() || read.status != RowStatus::kOk) {
    failed_ = true;
    return nullptr;
  }
  const TableDesc& t = s_.Table(page_);
  Block b;
  b.first = first;
  // Each row in its place: a row changed or removed since the rows were counted, filtered
  // or sorted leaves an empty line until they are read again.
  b.rows.assign(static_cast<size_t>(end - first), 0);
  b.texts.assign(static_cast<size_t>(end - first), std::vector<std::string>(columns_.size()));
  for (const PositionedRow& r : read.rows) {
    int64_t at = r.position;
    // When filtered, r.position is an order position and not a grid row. A binary search in the
    // block's slice of matches_ finds its grid row: with matches_ {3, 9, 20}, position 9 lands on
    // row 1. Sorted and plain reads use r.position directly.
    if (sortSection_ < 0 && filtered_)
      at = std::lower_bound(matches_.begin() + first, matches_.begin() + end, r.position) -
           matches_.begin();
    // Rows that land outside this block are skipped.
    if (at < first || at >= end) continue;
    const std::vector<Value> values = DecodeRow(t.Layout, r.bytes);
    std::vector<std::string>& texts = b.texts[static_cast<size_t>(at - first)];
    for (size_t k = 0; k < columns_.size(); ++k) {
      const size_t c = columns_[k];
      // Only columns present in both the decoded row and the layout get text; the others stay "".
      if (c < values.size() && c < t.Layout.Columns.size())
        texts[k] = DisplayText(t.Layout.Columns[c], values[c].ToText());
    }
    b.rows[static_cast<size_t>(at - first)] = r.row;
  }
  cache_.push_front(std::move(b));
  // At most kCachedBlocks blocks are held; the oldest is dropped once the new one is at the front.
  if (cache_.size() > kCachedBlocks) cache_.pop_back();
  return &cache_.front();
}

std::string BrowseModel::FieldText(int row, int section) const {
  const Block* b = BlockOf(row);
  if (b == nullptr || section < 0 || section >= static_cast<int>(columns_.size()))
    return std::string();
  // row - first is below kBlockRows; the size check covers a block cut short at count_.
  const size_t at = static_cast<size_t>(row - b->first);
  return at < b->texts.size() ? b->texts[at][static_cast<size_t>(section)] : std::string();
}

int32_t BrowseModel::DataRow(int row) const {
  const Block* b = BlockOf(row);
  if (b == nullptr) return 0;
  const size_t at = static_cast<size_t>(row - b->first);
  return at < b->rows.size() ? b->rows[at] : 0;
}

QString BrowseModel::OneLine(QString text) {
  // CR LF is replaced first, so it becomes one mark and not two.
  text.replace(QStringLiteral("\r\n"), QString(QChar(kLineMark)));
  text.replace(QChar('\n'), QChar(kLineMark));
  text.replace(QChar('\r'), QChar(kLineMark));
  return text;
}

int64_t BrowseModel::OrderPosition(int row) const {
  // Unfiltered, a grid row is its own order position. Filtered, it is the row's entry in matches_,
  // or -1 when out of range.
  if (!filtered_) return row;
  if (row < 0 || row >= static_cast<int>(matches_.size())) return -1;
  return matches_[static_cast<size_t>(row)];
}

int BrowseModel::RowOfPosition(int64_t position) const {
  // Unfiltered positions are clamped to 0..rowCount(). When filtered, lower_bound gives the first
  // match at or after position: with {3, 9, 20}, position 10 gives row 2 and position 21 gives 3,
  // which is rowCount().
  if (!filtered_) return static_cast<int>(std::clamp<int64_t>(position, 0, rowCount()));
  return static_cast<int>(std::lower_bound(matches_.begin(), matches_.end(), position) - matches_.begin());
}

bool BrowseModel::Editable(int row, int section) const {
  if (!edit_ || section < 0 || section >= static_cast<int>(formulas_.size()) ||
      formulas_[static_cast<size_t>(section)])
    return false;
  // Texts with several lines are left to the page's editor. The check reads the cell's block when
  // it is not cached.
  return FieldText(row, section).find_first_of("\r\n") == std::string::npos;
}

Qt::ItemFlags BrowseModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && Editable(index.row(), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool BrowseModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !Editable(index.row(), index.column()))
    return false;
  const std::string text = FromQString(value.toString());
  // An unchanged text returns false without calling the editor, so closing an edit with no change
  // writes nothing.
  if (text == FieldText(index.row(), index.column())) return false;  // nothing changed
  return edit_(index.row(), index.column(), text);
}

int BrowseModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Counts above INT32_MAX are reported as INT32_MAX rows, the largest an int row count holds.
  return static_cast<int>(std::min<int64_t>(count_, INT32_MAX));
}

int BrowseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return QVariant();
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::EditRole) return QVariant();
  // The whole text in the tooltip and the editor, its line breaks on one line in the cell.
  const QString text = ToQString(FieldText(index.row(), index.column()));
  return role == Qt::DisplayRole ? OneLine(text) : text;
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // Row headers number the grid rows from 1, not the data-file rows.
    if (role == Qt::DisplayRole) return section + 1;
    return QVariant();
  }
  if (section < 0 || section >= columnCount()) return QVariant();
  if (role == Qt::DisplayRole) return headers_[static_cast<size_t>(section)];
  if (role == Qt::ToolTipRole) {
    // The tooltip tells whether a click reads a key or index order directly or sorts the whole
    // table.
    const bool italian = !s_.English();
    if (!orders_[static_cast<size_t>(section)].empty())
      return italian ? QStringLiteral("Clic: righe nell'ordine di questa colonna")
                     : QStringLiteral("Click: rows in this column's order");
    return italian ? QStringLiteral("Clic: righe ordinate per questa colonna (una lettura di tutta la tabella)")
                   : QStringLiteral("Click: rows sorted by this column (the whole table is read once)");
  }
  return QVariant();
}

}  // namespace kelmora::ui
