#pragma once
// The rows of one table page as a grid: one row of the model per live row of the table, in
// the order of its key or of one of its indexes, one column per column of the table shown on
// the page (the SkipLine column left out). Rows are read by their position in the order
// (commands::RowsAt) in blocks of kBlockRows, and only the last kCachedBlocks blocks read are
// kept, so the model holds the same few rows however large the table is.
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "storage/row_filter.h"

namespace kelmora {
class Session;
}

namespace kelmora::ui {

class BrowseModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kBlockRows = 64;
  static constexpr size_t kCachedBlocks = 4;

  // The grid of page's table (1-based page of the session), in the key's order until
  // SetOrder chooses another; nothing is read before Reload or SetOrder.
  BrowseModel(Session& s, int page, QObject* parent = nullptr);

  // Reads the rows in the order of column (the key's or an index's name) from the first:
  // the columns and the count again, the cache emptied. The reading password is asked here,
  // not while the grid is painted. False when the count could not be read (the password
  // refused, a file error reported, no such key or index): the grid is then empty and
  // message() says why where the command gave a text.
  bool SetOrder(const std::string& column);
  // The rows in the order of grid column section: the key's or an index's read directly
  // (SetOrder); any other column's sorted in one pass (progress and Cancel; WorkCancelled
  // goes to the caller and leaves the grid as it was). False as SetOrder.
  bool SortBySection(int section);
  // The grid column whose order the rows have (-1: none shown).
  int sortSection() const;

  // The grid row after fromRow (before it when backward; -1: from the edge) whose row shows
  // text in one of its columns, among the rows the grid has (filter and order); row -1 when
  // none does. Progress and Cancel as SortBySection.
  struct Found {
    bool ran = false;  // the password was given and the files read
    int row = -1;
    std::string message;
  };
  Found Find(const std::string& text, int fromRow, bool backward) const;

  // The same order read again, as after a change to the table (the filter run again).
  bool Reload() { return Read(); }

  // From now on only the rows meeting every condition, in the same order: the table is
  // walked once (progress and Cancel through the session's Dialogs; WorkCancelled goes to
  // the caller and leaves the grid as it was). A condition that names no column or holds a
  // value its column cannot take sets error and changes nothing. False when the rows could
  // not be read, as SetOrder.
  bool SetFilter(const std::vector<Condition>& conditions, FilterError& error);
  // Every row again.
  bool ClearFilter();
  bool filtered() const { return filtered_; }
  const std::vector<Condition>& conditions() const { return conditions_; }

  const std::string& order() const { return order_; }
  // The last SetOrder read the count.
  bool counted() const { return counted_; }
  const std::string& message() const { return message_; }
  int page() const { return page_; }
  // The grid column of the order's column; -1 when it is not shown.
  int orderSection() const;
  // The key or index name of grid column section, "" when it gives no order.
  std::string OrderOfSection(int section) const;
  // The table's column (0-based in its layout) shown in grid column section.
  size_t LayoutColumn(int section) const { return columns_.at(static_cast<size_t>(section)); }

  // The text of a cell as the page's field editor shows the field (Windows-1252), and the
  // row number in the data file of a grid row; "" and 0 when the row cannot be read.
  std::string FieldText(int row, int section) const;
  int32_t DataRow(int row) const;
  // A text on one line: each line break (CR LF, LF or CR) shown as kLineMark.
  static QString OneLine(QString text);
  static constexpr char16_t kLineMark = u'\u21B5';

  // The grid's column names, as its header shows them.
  const std::vector<QString>& headers() const { return headers_; }
  // The position in the order of grid row row (filtered: of the row it shows), and the grid
  // row of the first row at or after position (rowCount() when none).
  int64_t OrderPosition(int row) const;
  int RowOfPosition(int64_t position) const;

  // A cell changed in the grid goes to edit (grid row, grid column, the new text in
  // Windows-1252), which writes it as the page's Update does and says whether it was
  // written; the grid is then read again by its owner. Without it no cell is editable.
  using CellEditor = std::function<bool(int row, int section, const std::string& text)>;
  void SetCellEditor(CellEditor edit) { edit_ = std::move(edit); }
  // A cell can be edited in the grid: an editor is set, the column is no formula column and
  // the text has no line break (a Text with several lines is edited on the page).
  bool Editable(int row, int section) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  struct Block {
    int64_t first = 0;
    std::vector<int32_t> rows;                    // data-file row numbers, by position
    std::vector<std::vector<std::string>> texts;  // shown texts, by position and column
  };
  // The block holding position (read when it is not cached; most recent first). Null when
  // it cannot be read: then no further read is tried until the next SetOrder.
  const Block* BlockOf(int64_t position) const;
  // Reads the columns and either the count or the filter's positions, in order_.
  bool Read();

  Session& s_;
  int page_;
  std::string order_;
  std::string message_;
  int64_t count_ = 0;
  bool counted_ = false;
  std::vector<size_t> columns_;      // the table's columns shown, by grid column
  std::vector<QString> headers_;     // their names, a formula column's without its formula
  std::vector<std::string> orders_;  // the key or index name each grid column gives, or ""
  std::vector<bool> formulas_;       // the grid columns that hold a formula's values
  CellEditor edit_;
  bool filtered_ = false;
  std::vector<Condition> conditions_;
  RowFilter filter_;
  std::vector<int32_t> matches_;     // filtered: the positions in the order of the rows shown
  int sortSection_ = -1;             // sorted by a grid column that is no key or index
  std::vector<int32_t> sorted_;      // then: the data-file numbers of the rows shown
  mutable std::list<Block> cache_;
  mutable bool failed_ = false;
};

}  // namespace kelmora::ui
