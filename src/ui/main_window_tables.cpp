// The table commands of the catalogue page and the crypto key of a page.
#include "catalog/open_table.h"
#include "common/text.h"
#include "maintenance/create_table.h"
#include "maintenance/crypto_key.h"
#include "maintenance/table_ops.h"
#include "protection/passwords.h"
#include "storage/session.h"
#include "ui/field_editor.h"
#include "ui/main_window.h"
#include "ui/page_layout.h"

namespace kelmora::ui {

void MainWindow::CreateClicked() {
  int flag = 0;
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2) || ListEmpty()) return;
  const std::string name = Trim(Editor(p, 1)->text());
  const std::string definition = Editor(p, 2)->text();
  if (CheckPassword(s_, 'W', p, name, true) != Access::kGranted) return RestoreFocus(flag);
  const int done = CreateTable(s_, name, definition, [this](const std::string& t) { ShowTablePage(t); });
  if (done == 0 && Editor(p, 1)) {
    // The table has files now: its name is no longer edited on the catalogue page.
    Editor(p, 1)->setLocked(true);
    Editor(p, 1)->setBackColor(kColorButtonFace);
  }
  RestoreFocus(flag);
}

void MainWindow::CopyClicked() {
  int flag = 0;
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2) || ListEmpty()) return;
  const std::string name = Trim(Editor(p, 1)->text());
  if (CheckPassword(s_, 'W', p, name) != Access::kGranted) return RestoreFocus(flag);
  CopyTableCommand(s_, name, Editor(p, 2)->text(), {}, [this](const std::string& t) { ShowTablePage(t); });
  RestoreFocus(flag);
}

void MainWindow::DropClicked() {
  int flag = 0;
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2) || ListEmpty()) return;
  const std::string name = Trim(Editor(p, 1)->text());
  if (CheckPassword(s_, 'W', p, name) != Access::kGranted) return RestoreFocus(flag);
  const int done = DeleteTableCommand(s_, name, Editor(p, 2)->text(), [this](const std::string& t) { ShowTablePage(t); });
  if (done == 0 && s_.Table(p).State != FileState::kCatalogWarning && Editor(p, 1)) {
    // The definition without files may be renamed again.
    Editor(p, 1)->setLocked(false);
    Editor(p, 1)->setBackColor(kColorWindow);
  }
  RestoreFocus(flag);
}

void MainWindow::ShowKeyClicked(int p) {
  if (p < 1 || p > s_.OpenTableCount()) return;
  if (CheckPassword(s_, 'R', p) != Access::kGranted) return;
  ShowCryptoKey(s_, p);
}

}  // namespace kelmora::ui
