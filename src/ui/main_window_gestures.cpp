// Gestures on the page tabs beyond a plain click: double click clearing a page, Alt+Click
// reading a second table with the first table's key value, Ctrl+Alt+Click switching the
// tab arrangement, and the right-click repairs of a damaged page or a lost catalogue.
#include <QLabel>
#include <QTabWidget>

#include "catalog/catalog.h"
#include "catalog/open_table.h"
#include "commands/record_commands.h"
#include "commands/repair_commands.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/field_transfer.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

void MainWindow::TabDoubleClicked(int p) {
  if (p < 1 || p > static_cast<int>(pages_.size())) return;
  SetRowChanged(p, false);
  ClearPage(p);
}

void MainWindow::SwitchTabArrangement() {
  // Tabs in one row along the top, or one under the other down the left side, where
  // every table's name stays in sight.
  multiPage_->setTabPosition(multiPage_->tabPosition() == QTabWidget::North ? QTabWidget::West
                                                                            : QTabWidget::North);
}

void MainWindow::ReadWithFirstKey(int firstPage, int secondPage) {
  const int n = static_cast<int>(pages_.size());
  if (firstPage < 1 || secondPage < 1 || firstPage > n || secondPage > n || firstPage == secondPage)
    return;
  if (commands::MayRead(s_, secondPage) == Access::kRefused) return RestoreFocus();
  const TableDesc& first = s_.Table(firstPage);
  TableDesc& second = s_.Table(secondPage);
  // The column the first page reads by, and the value its editor shows.
  const std::string column = Trim(ReadKeyName[firstPage - 1]);
  const ColumnRecord* firstColumn = nullptr;
  std::string shown;
  for (size_t k = 0; k < first.Layout.Columns.size(); ++k)
    if (EqualText(Trim(first.Layout.Columns[k].Name), column)) {
      firstColumn = &first.Layout.Columns[k];
      if (FieldEditor* e = Editor(firstPage, static_cast<int>(k) + 1)) shown = e->text();
    }
  const ColumnRecord* secondColumn = nullptr;
  for (const ColumnRecord& c : second.Layout.Columns)
    if (EqualText(Trim(c.Name), column)) secondColumn = &c;
  // On the catalogue page the first table's name is the key.
  if (IsCatalog(secondPage) && !second.Layout.Columns.empty()) {
    secondColumn = &second.Layout.Columns[0];
    shown = first.TableName;
  }
  if (firstColumn == nullptr || secondColumn == nullptr ||
      (!IsCatalog(secondPage) && (firstColumn->Type != secondColumn->Type))) {
    s_.dialogs().Message(column + s_.T(Msg::NotCompatibleField), s_.ProgramTitle());
    return RestoreFocus();
  }
  const std::optional<Value> value = TransferValue(*secondColumn, shown);
  if (!value) {
    s_.dialogs().Message(column + s_.T(Msg::NotCompatibleField), s_.ProgramTitle());
    return RestoreFocus();
  }
  const std::string secondKey = Trim(secondColumn->Name);
  const commands::RecordOutcome r =
      commands::Read(s_, secondPage, commands::Move::kByKey, secondKey, shown);
  if (!r.Ran()) return;
  if (r.status == RowStatus::kNoSuchIndex || r.status == RowStatus::kNoSuchTable) return;
  ReadKeyName[secondPage - 1] = secondKey;
  if (CurPage == secondPage) FillKeyList();
  SetMessage(secondPage, r.message);
  ShowCounter(secondPage, r.slot);
  const bool noRow =
      r.status == RowStatus::kEmpty || r.status == RowStatus::kAllDeleted || r.status == RowStatus::kDamaged;
  if (!noRow) {
    ClearFieldMarks(secondPage);
    ShowValues(secondPage, r.values);
    SetRowChanged(secondPage, false);
  }
  // A read that found no equal key says so in red.
  if (r.status != RowStatus::kOk) MarkMessageRed(secondPage);
}

void MainWindow::RightClicked(int p) {
  if (p < 1 || p > static_cast<int>(pages_.size())) return;
  auto show = [this](const std::string& table) { ShowTablePage(table); };
  if (CatalogFilesMissing(s_)) {
    (void)commands::RestoreCatalog(s_, p, show);
    return;
  }
  const commands::RepairOutcome repaired = commands::RepairTable(s_, p, show);
  if (!repaired.catalogRow.empty() && s_.CatalogPage != 0)
    ShowValues(s_.CatalogPage, repaired.catalogRow);
}

}  // namespace kelmora::ui
