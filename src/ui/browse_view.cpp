#include "ui/browse_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <map>

#include "common/text.h"
#include "storage/session.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

BrowseArgument TakeBrowseSwitch(std::vector<std::string>& args) {
  BrowseArgument found;
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k] != kBrowseSwitch) continue;
    found.given = true;
    const size_t end = std::min(k + 2, args.size());
    if (k + 1 < args.size()) found.table = args[k + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(k),
               args.begin() + static_cast<std::ptrdiff_t>(end));
    break;
  }
  return found;
}

BrowseWindow::BrowseWindow(Session& s, int page, ShowRow showRow, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(s), model_(s, page), showRow_(std::move(showRow)) {
  setObjectName(QString("Browse%1").arg(page));
  setWindowTitle(ToQString(s_.Table(page).TableName));
  view_ = new QTableView(this);
  view_->setObjectName("BrowseView");
  view_->setModel(&model_);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->horizontalHeader()->setSectionsClickable(true);
  view_->horizontalHeader()->setSortIndicatorShown(true);
  view_->installEventFilter(this);
  counter_ = new QLabel(this);
  counter_->setObjectName("BrowseCounter");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addWidget(counter_);
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int section) { HeaderClicked(section); });
  connect(view_, &QTableView::doubleClicked, this, [this] { ShowCurrentRow(); });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShowCounter(); });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    MarkOrder();
    ShowCounter();
  });
  resize(640, 360);
}

void BrowseWindow::Reload() {
  const QModelIndex current = view_->currentIndex();
  const int scrolled = view_->verticalScrollBar()->value();
  model_.Reload();
  if (current.isValid() && model_.rowCount() > 0)
    view_->setCurrentIndex(model_.index(std::min(current.row(), model_.rowCount() - 1),
                                        std::min(current.column(), model_.columnCount() - 1)));
  view_->verticalScrollBar()->setValue(scrolled);
}

bool BrowseWindow::event(QEvent* event) {
  // A grid whose rows were never read (a password refused) waits for a header click or the
  // Browse button, so that coming back to it does not ask again.
  if (event->type() == QEvent::WindowActivate && model_.counted()) Reload();
  return QWidget::event(event);
}

void BrowseWindow::SetOrder(const std::string& column) { model_.SetOrder(column); }

void BrowseWindow::MarkOrder() {
  const int section = model_.orderSection();
  QHeaderView* header = view_->horizontalHeader();
  header->blockSignals(true);
  header->setSortIndicator(section, Qt::AscendingOrder);
  header->blockSignals(false);
}

void BrowseWindow::HeaderClicked(int section) {
  const std::string order = model_.OrderOfSection(section);
  // Another column gives no order: the indicator stays where the rows' order is.
  if (order.empty() || EqualText(order, model_.order())) return MarkOrder();
  model_.SetOrder(order);
}

void BrowseWindow::ShowCounter() {
  const QModelIndex current = view_->currentIndex();
  const int n = current.isValid() ? current.row() + 1 : 0;
  const bool italian = !s_.English();
  counter_->setText((italian ? QStringLiteral("riga %1 di %2") : QStringLiteral("row %1 of %2"))
                        .arg(n)
                        .arg(model_.rowCount()));
}

void BrowseWindow::ShowCurrentRow() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid() || !showRow_) return;
  const int section = model_.orderSection();
  const int32_t dataRow = model_.DataRow(current.row());
  if (section < 0 || dataRow == 0) return;
  showRow_(model_.page(), model_.order(), model_.FieldText(current.row(), section), dataRow);
}

QString BrowseWindow::SelectedText() const {
  // The cells by row and column, whatever order they were selected in.
  std::map<int, std::map<int, QString>> cells;
  int left = INT32_MAX, right = -1;
  for (const QModelIndex& i : view_->selectionModel()->selectedIndexes()) {
    QString text = BrowseModel::OneLine(ToQString(model_.FieldText(i.row(), i.column())));
    text.replace(QChar('\t'), QChar(' '));
    cells[i.row()][i.column()] = text;
    left = std::min(left, i.column());
    right = std::max(right, i.column());
  }
  QString out;
  for (const auto& [row, columns] : cells) {
    for (int c = left; c <= right; ++c) {
      if (c > left) out += QChar('\t');
      if (auto it = columns.find(c); it != columns.end()) out += it->second;
    }
    out += QChar('\n');
  }
  return out;
}

bool BrowseWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
      QApplication::clipboard()->setText(SelectedText());
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ShowCurrentRow();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kelmora::ui
