#include "ui/browse_model.h"

#include <algorithm>

#include "commands/record_commands.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

BrowseModel::BrowseModel(Session& s, int page, QObject* parent)
    : QAbstractTableModel(parent), s_(s), page_(page) {
  order_ = Trim(s_.Table(page_).Positions[0].Column());
}

bool BrowseModel::SetOrder(const std::string& column) {
  beginResetModel();
  cache_.clear();
  failed_ = false;
  count_ = 0;
  message_.clear();
  order_ = Trim(column);
  columns_.clear();
  headers_.clear();
  orders_.clear();
  const TableDesc& t = s_.Table(page_);
  for (size_t c = 0; c < t.Layout.Columns.size(); ++c) {
    const ColumnRecord& record = t.Layout.Columns[c];
    if (IsSkipLineColumn(record)) continue;
    const std::string name = Trim(record.Name.substr(0, record.Name.find('=')));
    std::string order;
    for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
      if (!Trim(t.Positions[k].Column()).empty() && EqualText(Trim(t.Positions[k].Column()), name))
        order = Trim(t.Positions[k].Column());
    columns_.push_back(c);
    headers_.push_back(ToQString(name));
    orders_.push_back(order);
  }
  // Only the count: the password is asked now, and a block is read when it is shown.
  const commands::RowsOutcome counted = commands::RowsAt(s_, page_, order_, 0, 0);
  const bool ok =
      counted.Ran() && (counted.status == RowStatus::kOk || counted.status == RowStatus::kEmpty ||
                        counted.status == RowStatus::kAllDeleted);
  message_ = counted.message;
  count_ = ok ? counted.count : 0;
  failed_ = !ok;
  counted_ = ok;
  endResetModel();
  return ok;
}

int BrowseModel::orderSection() const {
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
  const int64_t first = position - position % kBlockRows;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first != first) continue;
    cache_.splice(cache_.begin(), cache_, it);
    return &cache_.front();
  }
  if (failed_) return nullptr;
  commands::RowsOutcome read;
  try {
    read = commands::RowsAt(s_, page_, order_, first, kBlockRows);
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
  for (const PositionedRow& r : read.rows) {
    const std::vector<Value> values = DecodeRow(t.Layout, r.bytes);
    std::vector<std::string> texts;
    texts.reserve(columns_.size());
    for (size_t c : columns_)
      texts.push_back(c < values.size() && c < t.Layout.Columns.size()
                          ? DisplayText(t.Layout.Columns[c], values[c].ToText())
                          : std::string());
    b.rows.push_back(r.row);
    b.texts.push_back(std::move(texts));
  }
  cache_.push_front(std::move(b));
  if (cache_.size() > kCachedBlocks) cache_.pop_back();
  return &cache_.front();
}

std::string BrowseModel::FieldText(int row, int section) const {
  const Block* b = BlockOf(row);
  if (b == nullptr || section < 0 || section >= static_cast<int>(columns_.size()))
    return std::string();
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
  text.replace(QStringLiteral("\r\n"), QString(QChar(kLineMark)));
  text.replace(QChar('\n'), QChar(kLineMark));
  text.replace(QChar('\r'), QChar(kLineMark));
  return text;
}

int BrowseModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<int64_t>(count_, INT32_MAX));
}

int BrowseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return QVariant();
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
  // The whole text in the tooltip, its line breaks on one line in the cell.
  const QString text = ToQString(FieldText(index.row(), index.column()));
  return role == Qt::DisplayRole ? OneLine(text) : text;
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role == Qt::DisplayRole) return section + 1;
    return QVariant();
  }
  if (section < 0 || section >= columnCount()) return QVariant();
  if (role == Qt::DisplayRole) return headers_[static_cast<size_t>(section)];
  if (role == Qt::ToolTipRole) {
    const bool italian = !s_.English();
    if (!orders_[static_cast<size_t>(section)].empty())
      return italian ? QStringLiteral("Clic: righe nell'ordine di questa colonna")
                     : QStringLiteral("Click: rows in this column's order");
    return italian ? QStringLiteral("Non ordinabile: solo la chiave e gli indici danno un ordine")
                   : QStringLiteral("Not sortable: only the key and the indexes give an order");
  }
  return QVariant();
}

}  // namespace kelmora::ui
