// The table commands of the catalogue page and the crypto key of a page.
#include "catalog/open_table.h"
#include "commands/record_commands.h"
#include "commands/table_commands.h"
#include "common/text.h"
#include "storage/session.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/page_layout.h"

namespace kelmora::ui {

void MainWindow::CreateClicked() {
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2) || ListEmpty()) return;
  const std::string name = Trim(Editor(p, 1)->text());
  const std::string definition = Editor(p, 2)->text();
  const commands::Outcome done = commands::CreateTable(
      s_, name, definition, [this](const std::string& t) { ShowTablePage(t); });
  if (done == commands::Outcome::kDone && Editor(p, 1)) {
    // The table has files now: its name is no longer edited on the catalogue page.
    Editor(p, 1)->setLocked(true);
    Editor(p, 1)->setBackColor(kColorButtonFace);
  }
  RestoreFocus();
}

void MainWindow::CopyClicked() {
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2) || ListEmpty()) return;
  const std::string name = Trim(Editor(p, 1)->text());
  std::string made;  // the table the command gave a page: the new name, or the copy
  const commands::Outcome done =
      commands::CopyTable(s_, name, Editor(p, 2)->text(), {}, [this, &made](const std::string& t) {
        made = t;
        ShowTablePage(t);
      });
  // After a rename the row shown holds the new name: the page reads it again, so that
  // Update writes what the catalogue holds.
  if (done == commands::Outcome::kDone && FindTablePage(s_, name) == 0 && !made.empty()) {
    const std::string key = Trim(s_.Table(p).Positions[0].Column());
    const commands::RecordOutcome r = commands::Read(s_, p, commands::Move::kByKey, key, made);
    if (r.Ran() && r.status == RowStatus::kOk) {
      ShowValues(p, r.values);
      SetRowChanged(p, false);
      ShowCounter(p, r.slot);
    }
  }
  RestoreFocus();
}

void MainWindow::DropClicked() {
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2) || ListEmpty()) return;
  const std::string name = Trim(Editor(p, 1)->text());
  const commands::Outcome done = commands::DropTable(
      s_, name, Editor(p, 2)->text(), [this](const std::string& t) { ShowTablePage(t); });
  if (done == commands::Outcome::kDone && s_.Table(p).State != FileState::kCatalogWarning &&
      Editor(p, 1)) {
    // The definition without files may be renamed again.
    Editor(p, 1)->setLocked(false);
    Editor(p, 1)->setBackColor(kColorWindow);
  }
  RestoreFocus();
}

void MainWindow::ShowKeyClicked(int p) {
  if (p < 1 || p > s_.OpenTableCount()) return;
  (void)commands::ShowCryptoKey(s_, p);
}

}  // namespace kelmora::ui
