#pragma once
// The rows of one table page as a grid: one row of the model per live row of the table, in
// the order of its key or of one of its indexes, one column per column of the table shown on
// the page (the SkipLine column left out). Rows are read by their position in the order
// (commands::RowsAt) in blocks of kBlockRows, and only the last kCachedBlocks blocks read are
// kept, so the model holds the same few rows however large the table is.
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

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
  // The same order read again, as after a change to the table.
  bool Reload() { return SetOrder(order_); }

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

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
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

  Session& s_;
  int page_;
  std::string order_;
  std::string message_;
  int64_t count_ = 0;
  bool counted_ = false;
  std::vector<size_t> columns_;      // the table's columns shown, by grid column
  std::vector<QString> headers_;     // their names, a formula column's without its formula
  std::vector<std::string> orders_;  // the key or index name each grid column gives, or ""
  mutable std::list<Block> cache_;
  mutable bool failed_ = false;
};

}  // namespace kelmora::ui
