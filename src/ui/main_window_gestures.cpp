// Gestures on the page tabs beyond a plain click: double click clearing a page, Alt+Click
// reading a second table with the first table's key value, Ctrl+Alt+Click switching the
// tab arrangement, and the right-click repairs of a damaged page or a lost catalogue.
#include <QLabel>
#include <QTabWidget>

#include "catalog/catalog.h"
#include "catalog/definition_rows.h"
#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "maintenance/table_ops.h"
#include "platform/file_system.h"
#include "protection/passwords.h"
#include "startup/startup.h"
#include "storage/field_transfer.h"
#include "storage/navigation.h"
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
  int flag = 0;
  if (CheckPassword(s_, 'R', secondPage) == Access::kRefused) return RestoreFocus(flag);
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
    return RestoreFocus(flag);
  }
  const std::optional<Value> value = TransferValue(*secondColumn, shown);
  if (!value) {
    s_.dialogs().Message(column + s_.T(Msg::NotCompatibleField), s_.ProgramTitle());
    return RestoreFocus(flag);
  }
  const std::string secondKey = Trim(secondColumn->Name);
  RowResult r;
  try {
    r = ReadByKey(s_, second.TableName, secondKey, KeyOfValue(*secondColumn, *value));
  } catch (const RuntimeError& e) {
    return ReportFileError(secondPage, ReportCode::kRead, e.number());
  }
  ReportRowResult(s_, second.TableName, r);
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
  if (CatalogFilesMissing(s_)) return RestoreCatalog(p);
  const TableDesc& t = s_.Table(p);
  if (t.State == FileState::kOrdinary) return;
  const std::string name = t.TableName;
  const std::optional<std::string> answer = s_.dialogs().Input(
      s_.T(Msg::RepairSelect) + "\r" + s_.T(Msg::RepairDelete) + "\r" + s_.T(Msg::RepairRename) +
          "\r" + s_.T(Msg::RepairCatalogRow) + "\r" + s_.T(Msg::RepairFillIn),
      s_.T(Msg::TableTitle) + name, "");
  if (!answer || Trim(*answer).empty()) return;
  const std::string choice = Trim(*answer);
  auto show = [this](const std::string& table) { ShowTablePage(table); };
  if (choice == "1") {
    CancTable(s_, name, p, show);
  } else if (choice == "2") {
    RenCopyTable(s_, name, p, 1, false, "", std::nullopt, show);
  } else if (choice == "3") {
    // The row is rebuilt from the layout in the key file's header, or in an index file's
    // when the key file is lost.
    std::string layoutFile = s_.TablePath(KeyFileName(name));
    if (!s_.fs().FileExists(layoutFile)) {
      layoutFile.clear();
      for (int k = 1; k <= kMaxIndexes && layoutFile.empty(); ++k)
        if (s_.fs().FileExists(s_.TablePath(IndexFileName(name, k))))
          layoutFile = s_.TablePath(IndexFileName(name, k));
      if (layoutFile.empty()) {
        s_.dialogs().Message(s_.T(Msg::IndexFilesNotFound), s_.ProgramTitle());
        return;
      }
    }
    if (s_.dialogs().Question(s_.T(Msg::CatalogRowWillBeCreated), s_.ProgramTitle(), Buttons::YesNo,
                              QuestionKind::Confirm) != Answer::Yes)
      return;
    const RebuiltRow rebuilt = CaricaFD(s_, name, layoutFile, true);
    if (rebuilt.result != 0) return;
    // The page opens again against its new row; the catalogue's page shows the row.
    if (OpenTable(s_, name)) ShowTablePage(name);
    if (s_.CatalogPage != 0) {
      ShowTablePage(s_.CatalogName);
      ShowValues(s_.CatalogPage, rebuilt.values);
    }
  } else {
    s_.dialogs().Message(s_.T(Msg::WrongOption), s_.ProgramTitle());
  }
}

void MainWindow::RestoreCatalog(int p) {
  const std::string data = s_.TablePath(DataFileName(s_.CatalogName));
  const std::string key = s_.TablePath(KeyFileName(s_.CatalogName));
  if (!s_.fs().FileExists(data)) {
    if (s_.dialogs().Question(s_.T(Msg::CatalogWillBeCreated), s_.ProgramTitle(), Buttons::YesNo,
                              QuestionKind::Confirm) != Answer::Yes)
      return;
    if (!BootstrapCatalog(s_)) return;
  } else {
    if (!IsCatalog(p)) return;
    if (s_.dialogs().Question(s_.T(Msg::CatalogKeyWillBeCreated), s_.ProgramTitle(), Buttons::YesNo,
                              QuestionKind::Confirm) != Answer::Yes)
      return;
    const uint64_t size = s_.fs().Open(data, platform::OpenMode::kRead)->Size();
    int32_t length = 2000;
    if (size % 2030 != 0) {
      const std::optional<std::string> typed = s_.dialogs().Input(
          s_.T(Msg::AskDefinitionLength), s_.T(Msg::TableTitle) + s_.CatalogName, "");
      if (!typed) return;
      const std::string text = Trim(*typed);
      const bool numeric = !text.empty() && text.size() <= 9 &&
                           text.find_first_not_of("0123456789") == std::string::npos;
      if (!numeric) {
        s_.dialogs().Message(text + s_.T(Msg::NotNumericLength), s_.ProgramTitle());
        return;
      }
      length = static_cast<int32_t>(std::stol(text));
      if (length < 1 || size % static_cast<uint64_t>(30 + length) != 0) {
        s_.dialogs().Message(
            s_.T(Msg::SuppliedLengthPrefix) + text + s_.T(Msg::SuppliedLengthWrong),
            s_.ProgramTitle());
        return;
      }
    }
    if (!RebuildCatalogKeyFile(s_, length)) return;
  }
  if (!OpenTable(s_, s_.CatalogName)) return;
  s_.CatalogPage = FindTablePage(s_, s_.CatalogName);
  ShowTablePage(s_.CatalogName);
  // Every page opens again against the catalogue that is back.
  for (int q = 1; q <= s_.OpenTableCount(); ++q) {
    const std::string table = s_.Table(q).TableName;
    if (q == s_.CatalogPage || s_.Table(q).State == FileState::kOrdinary) continue;
    if (OpenTable(s_, table)) ShowTablePage(table);
  }
}

}  // namespace kelmora::ui
