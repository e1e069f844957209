/*
 * Hosts the Browse window: a grid over BrowseModel, with a filter bar above it and a find bar and
 * a row counter below. Each read of rows that can ask a password or be cancelled goes through
 * ReadRows, which takes the table's file stamps before the read; AfterRead stores them once the
 * model resets. A timer and window activation compare fresh stamps with those and reload the grid
 * when they differ. Double click and Enter hand the current row to showRow_, and a cell edited in
 * the grid goes through WriteCell to updateCell_. TakeBrowseSwitch takes the Browse switch and its
 * table name out of the arguments.
 */
#include "ui/browse_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <map>

#include "commands/record_commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "storage/session.h"
#include "ui/browse_filter_bar.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

// Removes the first kBrowseSwitch and the argument after it: {"a", switch, "T", "b"} leaves {"a",
// "b"} with table "T". A switch given last is removed alone and leaves table empty. Later switches
// stay in args.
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

BrowseWindow::BrowseWindow(Session& s, int page, ShowRow showRow, UpdateCell updateCell,
                           QWidget* parent)
    : QWidget(parent, Qt::Window),
      s_(s),
      model_(s, page),
      showRow_(std::move(showRow)),
      updateCell_(std::move(updateCell)) {
  const bool italian = !s_.English();
  setObjectName(QString("Browse%1").arg(page));
  setWindowTitle(ToQString(s_.Table(page).TableName));
  filterBar_ = new FilterBar(italian, this);
  view_ = new QTableView(this);
  view_->setObjectName("BrowseView");
  view_->setModel(&model_);
  // A double click or Enter shows the row on the page; F2 or typing edits the cell.
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  view_->setWordWrap(false);
  view_->horizontalHeader()->setSectionsClickable(true);
  view_->horizontalHeader()->setSortIndicatorShown(true);
  // The view's filter catches Copy and Enter before the table view handles them; the filter on
  // findText_ catches Escape.
  view_->installEventFilter(this);
  // The model offers no editable cell without an editor, so cells become editable only when an
  // updateCell_ callback was given.
  if (updateCell_)
    model_.SetCellEditor([this](int row, int section, const std::string& text) {
      return WriteCell(row, section, text);
    });

  findBar_ = new QWidget(this);
  findBar_->setObjectName("FindBar");
  auto* find = new QHBoxLayout(findBar_);
  find->setContentsMargins(0, 0, 0, 0);
  findText_ = new QLineEdit(findBar_);
  findText_->setObjectName("FindText");
  findText_->installEventFilter(this);
  findText_->setPlaceholderText(italian ? "Trova nelle righe" : "Find in the rows");
  auto* next = new QPushButton(italian ? "Successivo" : "Next", findBar_);
  next->setObjectName("FindNext");
  auto* previous = new QPushButton(italian ? "Precedente" : "Previous", findBar_);
  previous->setObjectName("FindPrevious");
  findStatus_ = new QLabel(findBar_);
  findStatus_->setObjectName("FindStatus");
  find->addWidget(findText_, 1);
  find->addWidget(next);
  find->addWidget(previous);
  find->addWidget(findStatus_);
  findBar_->hide();

  counter_ = new QLabel(this);
  counter_->setObjectName("BrowseCounter");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filterBar_);
  layout->addWidget(view_, 1);
  layout->addWidget(findBar_);
  layout->addWidget(counter_);

  // Actions added to the window carry the Find, Find Next and Find Previous shortcuts for the
  // whole window, the grid and the bars included.
  auto* findAction = new QAction(this);
  findAction->setShortcut(QKeySequence::Find);
  connect(findAction, &QAction::triggered, this, [this] {
    findBar_->show();
    findText_->setFocus();
    findText_->selectAll();
  });
  auto* nextAction = new QAction(this);
  nextAction->setShortcut(QKeySequence::FindNext);
  connect(nextAction, &QAction::triggered, this, [this] { FindNext(false); });
  auto* previousAction = new QAction(this);
  previousAction->setShortcut(QKeySequence::FindPrevious);
  connect(previousAction, &QAction::triggered, this, [this] { FindNext(true); });
  addActions({findAction, nextAction, previousAction});
  connect(findText_, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
  connect(next, &QPushButton::clicked, this, [this] { FindNext(false); });
  connect(previous, &QPushButton::clicked, this, [this] { FindNext(true); });

  connect(filterBar_, &FilterBar::applyRequested, this, [this] { ApplyFilter(); });
  connect(filterBar_, &FilterBar::clearRequested, this, [this] { ClearFilter(); });
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int section) { HeaderClicked(section); });
  connect(view_, &QTableView::doubleClicked, this, [this] { ShowCurrentRow(); });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShowCounter(); });
  // Every model reset, whether from a reload, a new order, a sort or a filter, refreshes the
  // header mark, the counter, the filter's columns and the stamps through AfterRead.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { AfterRead(); });

  // The watch of the table's files: what anybody changes shows within a second.
  watch_ = new QTimer(this);
  watch_->setInterval(500);
  connect(watch_, &QTimer::timeout, this, [this] {
    // The timer checks only while the window is shown, after a read that counted, and with no
    // modal dialog open, so a reload never starts under a password or progress dialog.
    if (isVisible() && model_.counted() && !QApplication::activeModalWidget()) RefreshIfChanged();
  });
  watch_->start();
  resize(720, 420);
}

void BrowseWindow::AfterRead() {
  MarkOrder();
  ShowCounter();
  filterBar_->SetColumns(model_.headers());
  // A filtered grid whose read failed leaves the bar's text as it was.
  if (!model_.filtered()) filterBar_->ShowCount(0, false);
  else if (model_.counted()) filterBar_->ShowCount(model_.rowCount(), true);
  // The stamps taken before the read: a change made while it ran is read at the next look.
  stamps_ = pending_ ? std::move(*pending_) : commands::TableStamps(s_, model_.page());
  // Cleared so that a later reset outside ReadRows takes fresh stamps.
  pending_.reset();
  // The widths fit the first rows shown, once: the user's widths are kept afterwards.
  if (!fitted_ && model_.counted() && model_.rowCount() > 0) {
    fitted_ = true;
    view_->resizeColumnsToContents();
    // Each fitted column is capped at 320 pixels, so one long text does not push the other columns
    // out of view.
    for (int c = 0; c < model_.columnCount(); ++c)
      view_->setColumnWidth(c, std::min(view_->columnWidth(c), 320));
  }
}

bool BrowseWindow::ReadRows(const std::function<void()>& work) {
  // The stamps are taken before work, so a change that lands during the read differs from them and
  // brings another reload.
  pending_ = commands::TableStamps(s_, model_.page());
  const bool done = Cancellable(work);
  pending_.reset();  // used by the read, or no read was made
  return done;
}

bool BrowseWindow::Cancellable(const std::function<void()>& work) {
  // Cancel is allowed only while work runs. The progress is reset and Cancel turned off again
  // whether work finished or was cancelled.
  s_.dialogs().AllowCancel(true);
  bool done = true;
  try {
    work();
  } catch (const WorkCancelled&) {
    done = false;  // the grid stays as it was
  }
  s_.dialogs().Progress(0, 0);
  s_.dialogs().AllowCancel(false);
  return done;
}

void BrowseWindow::Reload() {
  // The current cell and both scroll positions are saved before the reset and restored after,
  // clamped to the new size: current row 50 with 40 rows left becomes row 39.
  const QModelIndex current = view_->currentIndex();
  const int scrolled = view_->verticalScrollBar()->value();
  const int across = view_->horizontalScrollBar()->value();
  ReadRows([&] { model_.Reload(); });
  if (current.isValid() && model_.rowCount() > 0)
    view_->setCurrentIndex(model_.index(std::min(current.row(), model_.rowCount() - 1),
                                        std::min(current.column(), model_.columnCount() - 1)));
  view_->verticalScrollBar()->setValue(scrolled);
  view_->horizontalScrollBar()->setValue(across);
}

bool BrowseWindow::RefreshIfChanged() {
  // Unchanged stamps mean nothing is read.
  if (commands::TableStamps(s_, model_.page()) == stamps_) return false;
  // A cell being edited keeps its editor: the rows are read once it is closed.
  if (QWidget* focus = QApplication::focusWidget(); focus && view_->viewport()->isAncestorOf(focus))
    return false;
  Reload();
  return true;
}

bool BrowseWindow::event(QEvent* event) {
  // Coming back to the grid reads its rows again if anybody changed them meanwhile. A grid
  // whose rows were never read (a password refused) waits for a header click or the Browse
  // button, so that coming back to it does not ask again.
  if (event->type() == QEvent::WindowActivate && model_.counted()) RefreshIfChanged();
  return QWidget::event(event);
}

void BrowseWindow::SetOrder(const std::string& column) {
  ReadRows([&] { model_.SetOrder(column); });
}

void BrowseWindow::ApplyFilter() {
  const std::vector<Condition> conditions = filterBar_->Conditions();
  // No conditions means the same as All rows.
  if (conditions.empty()) return ClearFilter();
  FilterError error;
  // ReadRows returns false only on Cancel. An invalid condition sets error without any read, so
  // error is checked first and takes the count label.
  bool cancelled = !ReadRows([&] { model_.SetFilter(conditions, error); });
  if (error) filterBar_->ShowError(ToQString(error.Text(s_)), error.subject);
  else if (cancelled) filterBar_->ShowCount(0, false);
  else view_->scrollToTop();  // other rows: from their first
}

void BrowseWindow::ClearFilter() {
  // The label is cleared even when no filter was active, so an error left by a rejected filter
  // goes away.
  filterBar_->ShowCount(0, false);
  if (!model_.filtered()) return;
  if (ReadRows([&] { model_.ClearFilter(); })) view_->scrollToTop();
}

bool BrowseWindow::FindNext(bool backward) {
  const bool italian = !s_.English();
  const std::string text = FromQString(findText_->text());
  findBar_->show();
  findStatus_->clear();
  // An empty search text, or a grid whose rows were never read, does nothing beyond showing the
  // bar.
  if (text.empty() || !model_.counted()) return false;
  const QModelIndex current = view_->currentIndex();
  // From the current row; with none, from the edge.
  BrowseModel::Found found;
  // A Cancel returns with the status left cleared.
  if (!Cancellable([&] { found = model_.Find(text, current.isValid() ? current.row() : -1, backward); }))
    return false;
  // A search that did not run shows the command's message. One that found nothing shows that
  // message when there is one, else "Not found".
  if (!found.ran || found.row < 0) {
    findStatus_->setText(found.ran && found.message.empty()
                             ? (italian ? QStringLiteral("Non trovato") : QStringLiteral("Not found"))
                             : ToQString(found.message));
    return false;
  }
  // The found row keeps the current column, or takes the first when no cell is current.
  const QModelIndex at = model_.index(found.row, current.isValid() ? current.column() : 0);
  view_->setCurrentIndex(at);
  view_->scrollTo(at, QAbstractItemView::PositionAtCenter);
  return true;
}

bool BrowseWindow::WriteCell(int row, int section, const std::string& text) {
  // The page finds the row by the text shown in the order's column plus the data-file row. An edit
  // therefore needs that column shown and the row read; otherwise nothing is written.
  const int keySection = model_.orderSection();
  const int32_t dataRow = model_.DataRow(row);
  if (keySection < 0 || dataRow == 0 || !updateCell_) return false;
  const std::string keyText = model_.FieldText(row, keySection);
  const bool written = updateCell_(model_.page(), model_.order(), keyText, dataRow,
                                   model_.LayoutColumn(section), text);
  // The page has shown the row and its message behind; the user goes on in the grid.
  activateWindow();
  view_->setFocus();
  // The grid shows what the table holds now, whatever the Update said; it is read once
  // the editor has closed.
  QTimer::singleShot(0, this, [this] { RefreshIfChanged(); });
  return written;
}

void BrowseWindow::MarkOrder() {
  const int section = model_.sortSection();
  QHeaderView* header = view_->horizontalHeader();
  // Signals are blocked so that setting the indicator does not emit sortIndicatorChanged from
  // inside these handlers. A section of -1 shows no indicator.
  header->blockSignals(true);
  header->setSortIndicator(section, Qt::AscendingOrder);
  header->blockSignals(false);
}

void BrowseWindow::HeaderClicked(int section) {
  // The indicator stays where the rows' order is until the rows come in another.
  MarkOrder();
  // A click on the column that already gives the order reads nothing.
  if (section == model_.sortSection()) return;
  if (ReadRows([&] { model_.SortBySection(section); })) view_->scrollToTop();
}

void BrowseWindow::ShowCounter() {
  // The counter shows the current row counted from 1, or 0 with none current, as in "row 0 of
  // 120".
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
  // The page is told the key or index text and the data-file row. Nothing is sent when the order's
  // column is not shown or the row cannot be read.
  const int section = model_.orderSection();
  const int32_t dataRow = model_.DataRow(current.row());
  if (section < 0 || dataRow == 0) return;
  showRow_(model_.page(), model_.order(), model_.FieldText(current.row(), section), dataRow);
}

QString BrowseWindow::SelectedText() const {
  // The cells by row and column, whatever order they were selected in.
  std::map<int, std::map<int, QString>> cells;
  // left and right span every selected column, and a missing cell leaves an empty field between
  // tabs, so the text pastes as a rectangle. Cells (0,1), (0,3) and (2,2) give two lines of three
  // fields each. An empty selection gives "".
  int left = INT32_MAX, right = -1;
  for (const QModelIndex& i : view_->selectionModel()->selectedIndexes()) {
    QString text = BrowseModel::OneLine(ToQString(model_.FieldText(i.row(), i.column())));
    // Tabs in a cell become spaces and its line breaks become the line mark, so each cell stays
    // one field on one line.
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
    // Copy puts the selection on the clipboard as tab-separated lines and is consumed, so the
    // view's own copy does not run.
    if (key->matches(QKeySequence::Copy)) {
      QApplication::clipboard()->setText(SelectedText());
      return true;
    }
    // Return and Enter are consumed here and show the current row on the page.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ShowCurrentRow();
      return true;
    }
  }
  // Escape in the find text hides the find bar and gives focus back to the grid.
  if (watched == findText_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    findBar_->hide();
    view_->setFocus();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kelmora::ui
