// The window's Browse views: a table page's rows as a grid, and a row chosen there shown on
// the page.
#include <QPointer>
#include <QTabWidget>

#include "commands/record_commands.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/session.h"
#include "ui/browse_view.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "ui/table_page.h"

namespace kelmora::ui {

BrowseWindow* MainWindow::Browser(int p) const {
  if (p < 1 || p > static_cast<int>(browsers_.size())) return nullptr;
  return browsers_[static_cast<size_t>(p - 1)];
}

BrowseWindow* MainWindow::ShowBrowse(int p) {
  if (p < 1 || p > static_cast<int>(pages_.size())) return nullptr;
  if (static_cast<int>(browsers_.size()) < p) browsers_.resize(static_cast<size_t>(p));
  QPointer<BrowseWindow>& browser = browsers_[static_cast<size_t>(p - 1)];
  if (browser.isNull()) {
    browser = new BrowseWindow(
        s_, p,
        [this](int page, const std::string& column, const std::string& keyText, int32_t row) {
          Guarded([&] { ShowBrowsedRow(page, column, keyText, row); });
        },
        [this](int page, const std::string& column, const std::string& keyText, int32_t row,
               size_t layoutColumn, const std::string& text) {
          bool written = false;
          Guarded([&] { written = UpdateBrowsedCell(page, column, keyText, row, layoutColumn, text); });
          return written;
        },
        this);
    browser->SetOrder(p <= static_cast<int>(ReadKeyName.size()) && !ReadKeyName[p - 1].empty()
                          ? ReadKeyName[p - 1]
                          : Trim(s_.Table(p).Positions[0].Column()));
  } else {
    // The table may have changed since: its columns and rows are read again.
    browser->Reload();
  }
  browser->show();
  browser->raise();
  browser->activateWindow();
  return browser;
}

BrowseWindow* MainWindow::ShowBrowse(const std::string& table) {
  for (int p = 1; p <= static_cast<int>(pages_.size()); ++p)
    if (EqualText(Trim(s_.Table(p).TableName), Trim(table))) {
      multiPage_->setCurrentIndex(p - 1);
      return ShowBrowse(p);
    }
  const bool italian = ItalianCaptions();
  s_.dialogs().Message(
      (italian ? "Tabella '" : "Table '") + table + (italian ? "' non trovata." : "' not found."),
      s_.ProgramTitle());
  return nullptr;
}

void MainWindow::ShowBrowsedRow(int p, const std::string& column, const std::string& keyText,
                                int32_t dataRow, bool raise) {
  if (p < 1 || p > static_cast<int>(pages_.size())) return;
  // The page shows and reads by the grid's order, its counter counting in it.
  ReadKeyName[p - 1] = column;
  if (multiPage_->currentIndex() != p - 1) multiPage_->setCurrentIndex(p - 1);
  else FillKeyList();
  const TableDesc& t = s_.Table(p);
  int field = 0;
  for (size_t k = 1; k <= t.Layout.Columns.size(); ++k)
    if (EqualText(Trim(t.Layout.Columns[k - 1].Name), Trim(column))) field = static_cast<int>(k);
  if (FieldEditor* e = Editor(p, field)) e->setText(keyText);
  // A read by key finds the first row of equal keys; the rows after it are read until the
  // one chosen, while they keep the key.
  commands::Move move = commands::Move::kByKey;
  commands::RecordOutcome r = commands::Read(s_, p, move, column, keyText);
  while (r.ShowsRow() && s_.Table(p).CurrentRow != dataRow && field > 0) {
    const std::string shown = static_cast<size_t>(field) <= r.values.size()
                                  ? DisplayText(t.Layout.Columns[static_cast<size_t>(field - 1)],
                                                r.values[static_cast<size_t>(field - 1)].ToText())
                                  : std::string();
    if (shown != keyText) break;
    commands::RecordOutcome next = commands::Read(s_, p, commands::Move::kNext, column);
    if (!next.Ran() || next.status != RowStatus::kOk) break;
    r = std::move(next);
    move = commands::Move::kNext;
  }
  ShowRead(p, move, r);
  if (!raise) return;
  this->raise();
  activateWindow();
}

bool MainWindow::UpdateBrowsedCell(int p, const std::string& column, const std::string& keyText,
                                   int32_t dataRow, size_t layoutColumn, const std::string& text) {
  // The page follows the grid without coming to the front: the grid keeps the focus.
  ShowBrowsedRow(p, column, keyText, dataRow, false);
  // The row must be the one edited: a row changed or removed meanwhile is not written.
  if (CurPage != p || s_.Table(p).CurrentRow != dataRow) return false;
  FieldEditor* e = Editor(p, static_cast<int>(layoutColumn) + 1);
  if (e == nullptr) return false;
  e->setTextAsTyped(text);
  return UpdatePage();
}

}  // namespace kelmora::ui
