/*
 * Builds and runs the main window: a tab widget with one TablePage per open table of the Session,
 * the record command buttons, the key/index list ListBox1 and a floating shared list ListBox2. The
 * constructor discovers the tables, builds each page in table order and shows each table's first
 * row. PageChanged then fits the key list, counter and layout mode to the page shown. Each button,
 * key, list and tab gesture runs through Guarded, and each record command passes the page's texts
 * to a commands:: function and then shows its RecordOutcome as message, red fields, counter and
 * row values. CurPage is the 1-based page shown, and ReadKeyName[p-1] is the column page p reads
 * by.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "catalog/catalog.h"
#include "catalog/open_table.h"
#include "commands/record_commands.h"
#include "commands/table_commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/writer.h"
#include "platform/process.h"
#include "startup/discovery.h"
#include "storage/field_transfer.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "ui/application.h"
#include "ui/browse_view.h"
#include "ui/command_actions.h"
#include "ui/field_editor.h"
#include "ui/help_dialog.h"
#include "ui/qt_dialogs.h"
#include "ui/table_page.h"

namespace kelmora::ui {

// The order matters here. BuildFixedControls must create label3_ before the status sink that
// writes to it is installed, and both come before DiscoverTables, so messages during discovery
// already reach the status line.
MainWindow::MainWindow(Session& session, QtDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), s_(session), dialogs_(dialogs) {
  setObjectName("UserForm1");
  dialogs_.SetParent(this);
  BuildFixedControls();
  dialogs_.SetStatusSink([this](const QString& text) {
    label3_->setText(text);
    label3_->repaint();
  });
  dialogs_.SetItalianButtons(ItalianCaptions());

  openFile = [](const std::string& path) { platform::OpenWithDefaultApplication(path); };
  showHelp = [this] { HelpDialog::RunHelp(s_.dialogs(), s_.English(), s_.VersionTitle, this); };
  // The list dialog's row result becomes the chosen deleted row. DeleteClicked takes a result of
  // zero or less as no choice made.
  chooseDeletedRow = [this](const std::vector<std::string>& lines) {
    return static_cast<int32_t>(
        HelpDialog::RunTutorial(s_.dialogs(), s_.English(), s_.VersionTitle, lines,
                               static_cast<long long>(lines.size()), this)
            .row);
  };

  // Set before any page is built: the pages' current hook and the focus chain in ShowTablePage
  // compare against CurPage.
  CurPage = 1;
  // When discovery fails, ok_ stays false, no pages exist, and closeEvent later closes the window
  // without asking.
  if (!DiscoverTables(s_, s_.DataFolder)) return;
  ok_ = true;
  setWindowTitle(ToQString(s_.VersionTitle));
  label1_->setText(ToQString(Utf8ToCp1252(s_.DataFolder)));
  // One empty reading column per open table. ShowTablePage then sets each one to the table's key
  // column, Positions[0].
  ReadKeyName.assign(s_.OpenTableCount(), "");
  // Pages are built for tables 1..n in order, so table p always sits on tab p-1.
  for (int t = 1; t <= s_.OpenTableCount(); ++t) ShowTablePage(s_.Table(t).TableName);
  multiPage_->setCurrentIndex(0);
  // Connected only after all tabs exist, so adding them does not run PageChanged half-built. The
  // first page is then set up by the explicit call that follows.
  connect(multiPage_, &QTabWidget::currentChanged, this,
          [this](int index) { Guarded([this, index] { PageChanged(index); }); });
  PageChanged(0);
}

MainWindow::~MainWindow() = default;

// Pages are numbered from 1. at() throws for a number outside 1..pages_.size(), and inside a
// guarded command that becomes a reported error.
TablePage& MainWindow::page(int p) const { return *pages_.at(static_cast<size_t>(p - 1)); }

// Italian captions only when the session language, trimmed, is "I"; any other value gives English
// captions.
bool MainWindow::ItalianCaptions() const { return EqualText(Trim(s_.Language), "I"); }

// A CatalogPage of 0 means no catalogue page, so no page number matches then.
bool MainWindow::IsCatalog(int p) const { return s_.CatalogPage != 0 && p == s_.CatalogPage; }

bool MainWindow::ListEmpty() const { return listBox1_->count() == 0; }

std::string MainWindow::Caption(int p) const { return s_.Table(p).TableName; }

QLabel* MainWindow::PageMessageLabel(int p) const { return page(p).message(); }

FieldEditor* MainWindow::Editor(int p, int column) const { return page(p).editor(column); }

// Creates the fixed controls and the window layout; all places and sizes are given in points and
// turned into pixels by Px.
void MainWindow::BuildFixedControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  const bool it = ItalianCaptions();
  auto caption = [&](Msg m) { return ToQString(Text(m, !it)); };
  const QFont tahoma = ControlFont(FontFamily::Tahoma, 8, false);

  // A fixed control: its name, font and place in points.
  auto fixedControl = [&](auto* w, const char* name, const QFont& font, double l, double t, double wd, double h) {
    w->setObjectName(name);
    w->setFont(font);
    w->setGeometry(Px(l), Px(t), Px(wd), Px(h));
    return w;
  };
  // The folder line; ShowCounter and FillKeyList later append the table name and the row counter
  // to it.
  label1_ = fixedControl(new QLabel(central), "Label1", ControlFont(FontFamily::Tahoma, 9, true), 5,
                         3, 600, 16);
  // The tab bar is filtered so that eventFilter sees the modifier clicks on the tabs before the
  // bar changes the page.
  multiPage_ = fixedControl(new QTabWidget(central), "MultiPage1", tahoma, 5, 20, 604, 300);
  multiPage_->tabBar()->installEventFilter(this);  // the gestures on the page tabs
  // The status line: the dialogs' status sink writes here, and ShowPageHint clears it or puts the
  // gesture hint in it.
  label3_ = fixedControl(new QLabel(central), "Label3", tahoma, 5, 324, 780, 16);
  frame1_ = fixedControl(new QGroupBox(central), "Frame1", tahoma, 614, 20, 170, 150);
  frame2_ = fixedControl(new QGroupBox(central), "Frame2", tahoma, 614, 172, 170, 148);
  // The window resizes: the pages take the room there is (each page scrolls when the
  // window is smaller than it), the commands and the key list keep their size on the
  // right, the folder and status lines stretch along the top and the bottom.
  label1_->setFixedHeight(Px(16));
  label3_->setFixedHeight(Px(16));
  frame1_->setFixedSize(Px(170), Px(150));
  frame2_->setFixedSize(Px(170), Px(148));
  multiPage_->setMinimumSize(Px(120), Px(80));
  // Row 0 is the folder line, row 1 the pages beside the two fixed frames, row 2 the status line.
  // Only row 1 and column 0 stretch, so extra room goes to the pages.
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(Px(5), Px(3), Px(5), Px(3));
  grid->setHorizontalSpacing(Px(5));
  grid->setVerticalSpacing(Px(1));
  grid->addWidget(label1_, 0, 0, 1, 2);
  grid->addWidget(multiPage_, 1, 0);
  auto* side = new QVBoxLayout;
  side->setSpacing(Px(2));
  side->addWidget(frame1_);
  side->addWidget(frame2_);
  side->addStretch(1);
  grid->addLayout(side, 1, 1);
  grid->addWidget(label3_, 2, 0, 1, 2);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);

  // The record commands: each an action (its caption, keys and handler) that its button
  // triggers. The keys are Alt with a navigation key or a letter, which the field editors
  // leave alone (they use Ctrl and the plain keys); each button's tooltip names its keys.
  // Every command runs guarded.
  auto command = [this](void (MainWindow::*run)()) {
    // Turns a member-function pointer into a closure that runs it under Guarded on this window.
    return [this, run] { Guarded([this, run] { (this->*run)(); }); };
  };
  // Delete's second shortcut; it gets its own action further down and is named in Delete's
  // tooltip.
  const QKeySequence restoreKeys(Qt::ALT | Qt::SHIFT | Qt::Key_D);
  struct Command {
    int number;  // CommandButtonN
    Msg caption;
    QKeySequence keys;
    std::function<void()> run;
    QGroupBox* frame;
    double left, top, width;
  };
  // number is the N of CommandButtonN and the slot in buttons_; left, top and width are points
  // inside the given frame, and every button is 22 points high.
  const Command commands[] = {
      {4, Msg::ReadFirstCaption, Qt::ALT | Qt::Key_Home, command(&MainWindow::ReadFirstClicked),
       frame1_, 5, 8, 75},
      {5, Msg::ReadLastCaption, Qt::ALT | Qt::Key_End, command(&MainWindow::ReadLastClicked),
       frame1_, 85, 8, 75},
      {2, Msg::ReadNextCaption, Qt::ALT | Qt::Key_PageDown, command(&MainWindow::ReadNextClicked),
       frame1_, 5, 32, 75},
      {3, Msg::ReadPreviousCaption, Qt::ALT | Qt::Key_PageUp,
       command(&MainWindow::ReadPreviousClicked), frame1_, 85, 32, 75},
      {1, Msg::ReadRandomCaption, Qt::ALT | Qt::Key_R, command(&MainWindow::ReadRandomClicked),
       frame1_, 5, 56, 75},
      {16, Msg::ClearCaption, Qt::ALT | Qt::Key_C, command(&MainWindow::ClearClicked), frame1_, 85,
       56, 75},
      {6, Msg::InsertCaption, Qt::ALT | Qt::Key_I, command(&MainWindow::InsertClicked), frame1_, 5,
       80, 75},
      {7, Msg::UpdateCaption, Qt::ALT | Qt::Key_U, command(&MainWindow::UpdateClicked), frame1_, 85,
       80, 75},
      // Delete reads the Ctrl key held while it is clicked (or pressed from the keyboard).
      {8, Msg::DeleteCaption, Qt::ALT | Qt::Key_D,
       [this] {
         // The modifiers are read when the action fires, so Ctrl held with a click or with Alt+D
         // opens the restore list instead of deleting.
         Guarded(
             [this] { DeleteClicked(QApplication::keyboardModifiers() & Qt::ControlModifier); });
       },
       frame1_, 5, 104, 75},
      {9, Msg::ExitCaption, Qt::ALT | Qt::Key_X, command(&MainWindow::ExitClicked), frame1_, 85,
       104, 75},
      {11, Msg::HelpCaption, Qt::Key_F1, command(&MainWindow::HelpClicked), frame2_, 5, 8, 75},
      {12, Msg::ExportCaption, Qt::ALT | Qt::Key_E, command(&MainWindow::ExportClicked), frame2_,
       85, 8, 75},
      {14, Msg::ImportCaption, Qt::ALT | Qt::Key_M, command(&MainWindow::ImportClicked), frame2_, 5,
       32, 155},
  };
  // Seventeen slots let the button numbers index directly; slots 0, 10, 13 and 15 have no button
  // and stay null.
  buttons_.assign(17, nullptr);
  for (const Command& c : commands) {
    const QString name = QString("CommandButton%1").arg(c.number);
    QString toolTip = c.keys.toString(QKeySequence::NativeText);
    // Only Delete's tooltip also names the restore gesture; the others show just their own keys.
    if (c.number == 8)
      toolTip += "; " + restoreKeys.toString(QKeySequence::NativeText) + " / Ctrl+Click: restore";
    QAction* action =
        MakeCommandAction(this, {name + "Key", caption(c.caption), c.keys, toolTip, c.run});
    buttons_[c.number] = fixedControl(MakeCommandButton(action, c.frame), FromQString(name).c_str(),
                                      tahoma, c.left, c.top, c.width, 22);
  }
  // Alt+B: the Browse view of the page, its rows as a grid.
  QAction* browse = MakeCommandAction(
      this, {"BrowseButtonKey", it ? QStringLiteral("Sfoglia") : QStringLiteral("Browse"),
             Qt::ALT | Qt::Key_B, QString(), [this] { Guarded([this] { ShowBrowse(CurPage); }); }});
  fixedControl(MakeCommandButton(browse, frame1_), "BrowseButton", tahoma, 5, 128, 155, 18);
  // Alt+Shift+D: the restore list, as Ctrl+Click on Delete.
  MakeCommandAction(this, {"CommandButton8RestoreKey", caption(Msg::DeleteCaption), restoreKeys,
                           QString(), [this] { Guarded([this] { DeleteClicked(true); }); }});
  fixedControl(new QLabel(caption(Msg::JoinCaption), frame2_), "JoinLabel", tahoma, 5, 58, 155, 14);
  label2_ = fixedControl(new QLabel(caption(Msg::Label2Caption), frame2_), "Label2", tahoma, 5, 72, 160, 26);
  label2_->setWordWrap(true);
  listBox1_ = fixedControl(new QListWidget(frame2_), "ListBox1", tahoma, 5, 98, 160, 46);
  // The shared list, over the page area, with its OK (Enter) and Cancel (Escape) below it;
  // placed when it is shown (PlaceListBox2).
  listBox2_ = fixedControl(new QListWidget(central), "ListBox2", tahoma, 380, 40, 220, 200);
  listBox2_->hide();
  listBox2_->installEventFilter(this);  // Enter and Escape in the list; its buttons follow it
  listOk_ = fixedControl(new QPushButton(QStringLiteral("OK"), central), "ListBox2OK", tahoma, 380,
                         242, 108, 20);
  listCancel_ = fixedControl(
      new QPushButton(it ? QStringLiteral("Annulla") : QStringLiteral("Cancel"), central),
      "ListBox2Cancel", tahoma, 492, 242, 108, 20);
  listOk_->hide();
  listCancel_->hide();
  connect(listOk_, &QPushButton::clicked, this, [this] { Guarded([this] { ListBox2Ok(); }); });
  connect(listCancel_, &QPushButton::clicked, this,
          [this] { Guarded([this] { HideExportList(); }); });
  resize(Px(790), Px(345));

  // The row is taken from the item outside the guard, and the guarded call then gets a plain
  // number.
  connect(listBox2_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = listBox2_->row(item);
    Guarded([this, row] { ListBox2Clicked(row); });
  });
  // A key or index chosen in the list, by the keyboard or by a click (which also gives the
  // focus back to the page's field).
  connect(listBox1_, &QListWidget::currentRowChanged, this,
          [this](int row) { Guarded([this, row] { KeyChosen(row); }); });
  connect(listBox1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = listBox1_->row(item);
    Guarded([this, row] {
      RestoreFocus();
      KeyChosen(row);
    });
  });
}

// Runs one user command so that no exception leaves the event loop. Cancel is enabled for the
// command's dialogs, and the progress is closed on every path.
void MainWindow::Guarded(const std::function<void()>& command) {
  s_.dialogs().AllowCancel(true);
  try {
    command();
  } catch (const WorkCancelled&) {
    // Stopped by the user where stopping loses nothing: the files are as they were.
    s_.dialogs().Status("");
  } catch (...) {
    // Closed before the report as well, so the error dialog does not sit under a progress dialog;
    // the call after the try closes it again on the normal path.
    s_.dialogs().Progress(0, 0);  // the report is never under a progress dialog
    ReportEscapedError(&s_, std::current_exception());
  }
  // Whatever the command did, its progress ends with it.
  s_.dialogs().Progress(0, 0);
}

// Handles the events of two widgets: the shared list, for its keys and for keeping its buttons
// under it, and the tab bar, for the click gestures. Enter and Escape in the list return true, so
// the list itself never sees them.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listBox2_) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Guarded([this] { ListBox2Ok(); });
        return true;
      }
      if (key == Qt::Key_Escape) {
        Guarded([this] { HideExportList(); });
        return true;
      }
    } else if (listOk_ && listCancel_ &&
               (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      // The list's buttons stand under it while it is shown.
      const bool shown = listBox2_->isVisible();
      const QRect g = listBox2_->geometry();
      // The two buttons split the list's width with a gap of Px(2). For a width of 220 and a gap
      // of 2, half is 109: OK covers the left 109 pixels, Cancel ends at the right edge, and 2
      // pixels stay between them.
      const int half = (g.width() - Px(2)) / 2;
      listOk_->setGeometry(g.left(), g.bottom() + Px(2), half, Px(20));
      listCancel_->setGeometry(g.right() + 1 - half, g.bottom() + Px(2), half, Px(20));
      listOk_->setVisible(shown);
      listCancel_->setVisible(shown);
      if (shown) {
        listOk_->raise();
        listCancel_->raise();
      }
    }
  }
  if (multiPage_ != nullptr && watched == multiPage_->tabBar()) {
    if (event->type() == QEvent::MouseButtonPress) {
      // The press reaches the filter before the tab bar handles it, so currentIndex is still the
      // page shown before the click. The release then compares it with the page the click
      // selected.
      MouseDownPage = multiPage_->currentIndex() + 1;
      auto* mouse = static_cast<QMouseEvent*>(event);
      const int tab = multiPage_->tabBar()->tabAt(mouse->position().toPoint());
      // Shift on a tab: that page's crypto key.
      if ((mouse->modifiers() & Qt::ShiftModifier) && tab >= 0)
        Guarded([this, tab] { ShowKeyClicked(tab + 1); });
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const auto mods =
          mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
      const int p = multiPage_->currentIndex() + 1;
      // Ctrl+Alt is checked first, so it switches the tab arrangement whichever tab was clicked.
      // Only this gesture runs outside Guarded.
      if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
        SwitchTabArrangement();
      } else if (mouse->button() == Qt::RightButton && mods == Qt::NoModifier) {
        Guarded([this, p] { RightClicked(p); });
      } else if (mods == Qt::ControlModifier && p != MouseDownPage && MouseDownPage >= 1) {
        // Ctrl on another page's tab: the join of the page shown before with this one.
        Guarded([this, p] { JoinWith(MouseDownPage, p); });
      } else if (mods == Qt::AltModifier && p != MouseDownPage && MouseDownPage >= 1) {
        // Alt on another page's tab: that table read with the first table's key value.
        Guarded([this, p] { ReadWithFirstKey(MouseDownPage, p); });
      }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      const int tab = multiPage_->tabBar()->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (tab >= 0) Guarded([this, tab] { TabDoubleClicked(tab + 1); });
    }
    // Returns the base result, so the tab bar still handles the click and changes the page as
    // usual.
    return QMainWindow::eventFilter(watched, event);
  }
  return QMainWindow::eventFilter(watched, event);
}

// Joins the page shown before the click (first) with the clicked one (second) on their reading
// columns. The new table's page is built through the callback. A result inside the tab range is
// the new page and is shown; anything else leaves the page as it is.
void MainWindow::JoinWith(int firstPage, int secondPage) {
  const int n = static_cast<int>(ReadKeyName.size());
  if (firstPage < 1 || secondPage < 1 || firstPage > n || secondPage > n) return;
  const int result = commands::Join(s_, firstPage, ReadKeyName[firstPage - 1], secondPage,
                                    ReadKeyName[secondPage - 1], joinAnswer_, nullptr,
                                    [this](const std::string& name) { ShowTablePage(name); });
  if (result >= 1 && result <= multiPage_->count()) multiPage_->setCurrentIndex(result - 1);
}

// Builds page p with hooks that carry its number, so its buttons, clicks and Word requests act on
// that page under Guarded. The field-value list sets its mode before ListBox2 is shown.
TablePage* MainWindow::MakePage(int p) {
  TablePage::Hooks hooks;
  hooks.buttonClicked = [this, p](ControlSpec::Role role) {
    Guarded([this, p, role] { PageButtonClicked(p, role); });
  };
  hooks.wordExport = [this](FieldEditor* editor) {
    Guarded([this, editor] { WordExportRequested(editor); });
  };
  hooks.wordImport = [this](FieldEditor* editor) {
    Guarded([this, editor] { WordImportRequested(editor); });
  };
  hooks.rightClicked = [this, p] { Guarded([this, p] { RightClicked(p); }); };
  hooks.doubleClicked = [this, p] { Guarded([this, p] { TabDoubleClicked(p); }); };
  hooks.shiftClicked = [this, p] { Guarded([this, p] { ShowKeyClicked(p); }); };
  hooks.current = [this, p] { return CurPage == p; };
  return new TablePage({s_, FillingFields, LayoutMode, *label3_, *listBox2_,
                        [this](QWidget* beside) {
                          listMode_ = ListMode::kFieldValues;
                          ShowListBox2(beside);
                        }},
                       p, std::move(hooks));
}

// Routes a page button by its role: the catalogue commands and the screen moves; any other role
// does nothing here.
void MainWindow::PageButtonClicked(int p, ControlSpec::Role role) {
  using Role = ControlSpec::Role;
  switch (role) {
    case Role::kCreate:
      return CreateClicked();
    case Role::kCopy:
      return CopyClicked();
    case Role::kDrop:
      return DropClicked();
    case Role::kPasswords:
      return PasswordsClicked();
    case Role::kColumnDefinition:
      return ColumnDefinitionClicked();
    case Role::kNextScreen:
      return ShowScreen(p, page(p).screen() + 1);
    case Role::kPreviousScreen:
      return ShowScreen(p, page(p).screen() - 1);
    default:
      return;
  }
}

// The table's page number is the last open table whose name matches, case as EqualText compares.
// An unknown name does nothing. When the number is past the pages built so far, the pages in
// between are created too, each in its own scroll area and tab, so tab t-1 always holds table t.
void MainWindow::ShowTablePage(const std::string& table) {
  int t = 0;
  for (int p = 1; p <= s_.OpenTableCount(); ++p)
    if (EqualText(s_.Table(p).TableName, table)) t = p;
  if (t == 0) return;
  while (static_cast<int>(pages_.size()) < t) {
    TablePage* added = MakePage(static_cast<int>(pages_.size()) + 1);
    // Each page in its own scroll area: a window smaller than the page scrolls it, a larger
    // one gives it the room.
    auto* area = new QScrollArea;
    area->setObjectName(QString("PageArea%1").arg(pages_.size() + 1));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(added);
    multiPage_->addTab(area, QString());
    pages_.push_back(added);
  }
  if (static_cast<int>(ReadKeyName.size()) < t) ReadKeyName.resize(t);
  TablePage& pg = page(t);
  TableDesc& desc = s_.Table(t);
  multiPage_->setTabText(t - 1, ToQString(desc.TableName));
  pg.setObjectName(ToQString(desc.TableName));
  // Each build resets the reading column to the key, so an index chosen before a rebuild is
  // forgotten.
  ReadKeyName[t - 1] = Trim(desc.Positions[0].Column());

  const bool catalog = IsCatalog(t);
  PageSpec layout = BuildPageSpec(desc, catalog, CatalogFilesMissing(s_), s_.English(), ItalianCaptions());
  // A page that shows its rows despite a warning (the catalogue's, or a reorganization due)
  // keeps the warning: shown as the page is built, on its tab, and again whenever the page
  // is shown.
  pg.setWarning(ShowsRows(desc) ? desc.PageWarning : std::string());
  // A catalogue warning is copied to the page and then cleared in the description, so only this
  // page keeps it. Other warnings stay in the description.
  if (desc.State == FileState::kCatalogWarning) desc.PageWarning.clear();
  pg.Build(layout, desc, catalog);
  multiPage_->setTabToolTip(t - 1, ToQString(pg.warning()));
  // A page with a warning gets a red tab caption and the warning as tooltip; without one the
  // caption goes back to the palette's text colour.
  multiPage_->tabBar()->setTabTextColor(
      t - 1, pg.warning().empty() ? multiPage_->tabBar()->palette().color(QPalette::WindowText)
                                  : QColor(Qt::red));
  if (!pg.warning().empty()) SetMessage(t, pg.warning());
  if (t == CurPage && multiPage_->currentIndex() == t - 1) ChainFocus(t);

  // A table with a read password that was not given is not read at all, so its page stays without
  // a row.
  const bool locked = !desc.Passwords.ReadGiven && desc.Passwords.Read != 0;
  if (!layout.warningOnly && !locked) {
    const commands::RecordOutcome r =
        commands::Read(s_, t, commands::Move::kFirst, desc.Positions[0].Column());
    // Only outcomes that carry a row are shown: empty, all-deleted and damaged tables leave the
    // fields as built.
    if (r.Ran() && r.status != RowStatus::kEmpty && r.status != RowStatus::kAllDeleted &&
        r.status != RowStatus::kDamaged)
      ShowValues(t, r.values);
  }
  // A Browse view of the table shows its columns as they are now.
  if (BrowseWindow* b = Browser(t)) b->Reload();
}

// Builds the Tab order: tab bar, then the page's items, then the command buttons in their grid
// order, then the key list. Null button slots and widgets without Tab focus are skipped, so the
// chain links only widgets that can take the focus.
void MainWindow::ChainFocus(int p) {
  if (p < 1 || p > static_cast<int>(pages_.size())) return;
  // Tab goes from the page tabs through the page's fields and buttons in their order,
  // then through the record commands as they stand, then to the key/index list.
  QWidget* previous = multiPage_->tabBar();
  auto chain = [&previous](QWidget* w) {
    if (w == nullptr || !(w->focusPolicy() & Qt::TabFocus)) return;
    QWidget::setTabOrder(previous, w);
    previous = w;
  };
  for (QWidget* w : page(p).items()) chain(w);
  for (int b : {4, 5, 2, 3, 1, 16, 6, 7, 8, 9, 11, 12, 14}) chain(buttons_[b]);
  chain(listBox1_);
}

bool MainWindow::ValueListClicked(int row) { return page(CurPage).fields().ValueChosen(row); }

// In single selection with nothing current, the first row is selected, so Enter at once has a row
// to act on.
void MainWindow::ShowListBox2(QWidget* beside) {
  listBeside_ = beside;
  PlaceListBox2();
  listBox2_->show();
  listBox2_->raise();
  listBox2_->setFocus();
  if (listBox2_->selectionMode() == QAbstractItemView::SingleSelection &&
      listBox2_->currentRow() < 0 && listBox2_->count() > 0)
    listBox2_->setCurrentRow(0);
}

// Fits the list into the shown page's area. Worked case: an area 600 wide gives a list 220 wide at
// left+380, on the right. If the middle of the listed field lies right of the area's centre, the
// list moves to left+0. The height is at most 200 and at least 40, and leaves 24 below for the OK
// and Cancel buttons.
void MainWindow::PlaceListBox2() {
  // Inside the page area, never over the commands: on its right, or on its left when the
  // field it lists stands in the right half of the page.
  QWidget* central = centralWidget();
  QWidget* shown = multiPage_->currentWidget() ? multiPage_->currentWidget() : multiPage_;
  const QRect area(shown->mapTo(central, QPoint(0, 0)), shown->size());
  const int width = std::min(Px(220), area.width());
  const int height = std::max(Px(40), std::min(Px(200), area.height() - Px(24)));
  int left = area.right() + 1 - width;
  if (listBeside_) {
    const int middle = listBeside_->mapTo(central, listBeside_->rect().center()).x();
    if (middle > area.center().x()) left = area.left();
  }
  listBox2_->setGeometry(left, area.top(), width, height);
}

// In export-columns mode OK finishes the export; in every other mode it acts like a click on the
// current row, and does nothing without one.
void MainWindow::ListBox2Ok() {
  // OK (or Enter): the columns picked are exported; in the other lists, the row selected
  // as if clicked.
  if (listMode_ == ListMode::kExportColumns) return ListBox2Enter();
  const int row = listBox2_->currentRow();
  if (row >= 0) ListBox2Clicked(row);
}

// A visible list is placed again so it stays inside the resized page area.
void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (listBox2_ && listBox2_->isVisible()) PlaceListBox2();
}

void MainWindow::ShowScreen(int p, int screen) { page(p).ShowScreen(screen); }

void MainWindow::MarkKeyFields() {
  if (CurPage < 1 || CurPage > static_cast<int>(pages_.size())) return;
  page(CurPage).MarkKeyFields(s_.Table(CurPage), IsCatalog(CurPage), ReadKeyName[CurPage - 1]);
}

// Stores the chosen key or index as the page's reading column, then updates the counter for that
// column and the key marks on the fields.
void MainWindow::KeyChosen(int row) {
  if (row < 0 || row >= listBox1_->count() || CurPage < 1 ||
      CurPage > static_cast<int>(ReadKeyName.size()))
    return;
  ReadKeyName[CurPage - 1] = FromQString(listBox1_->item(row)->text());
  // A red message (a refusal) stays until the next command.
  if (QLabel* m = page(CurPage).message(); m && !m->styleSheet().contains("red"))
    SetMessage(CurPage, s_.T(Msg::StatusOk));
  ShowCounter(CurPage, ReadingSlot(CurPage));
  MarkKeyFields();
}

// Fills the key list from the key slot 0 and the index slots 1..IndexCount, capped at kSlotCount
// and without blank columns. It then selects the page's reading column. MatchFixedString compares
// without case, so the stored name matches whatever its case. Pages that show no rows leave the
// list empty, and the record commands then do nothing.
void MainWindow::FillKeyList() {
  listBox1_->blockSignals(true);
  listBox1_->clear();
  // The shared list belongs to the page left behind, so it is hidden on every change.
  listBox2_->hide();
  const TableDesc& t = s_.Table(CurPage);
  if (ShowsRows(t)) {
    for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
      if (!Trim(t.Positions[k].Column()).empty())
        listBox1_->addItem(ToQString(Trim(t.Positions[k].Column())));
    auto found = listBox1_->findItems(ToQString(ReadKeyName[CurPage - 1]), Qt::MatchFixedString);
    if (!found.isEmpty()) {
      listBox1_->setCurrentItem(found.front());
      MarkKeyFields();
    }
  }
  listBox1_->blockSignals(false);
  page(CurPage).FocusFirstVisibleField();
  label1_->setText(ToQString(Utf8ToCp1252(s_.DataFolder) + " - " + Caption(CurPage)));
}

// Sets up the page just shown: focus chain, key list, hint, warning and counter. LayoutMode comes
// from the column count without a final SkipLine: up to 11 columns give 1, 12 to 22 give 2, more
// give 3. For example, 23 columns plus SkipLine give m = 23 and mode 3. Pages without rows stay at
// 1.
void MainWindow::PageChanged(int index) {
  CurPage = index + 1;
  if (CurPage < 1 || CurPage > static_cast<int>(pages_.size())) return;
  CurTable = Caption(CurPage);
  ChainFocus(CurPage);
  LayoutMode = 1;
  FillKeyList();
  ShowPageHint(CurPage);
  if (!page(CurPage).warning().empty()) SetMessage(CurPage, page(CurPage).warning());
  if (ShowsRows(s_.Table(CurPage))) {
    // The counter follows the column the page reads by.
    ShowCounter(CurPage, ReadingSlot(CurPage));
    int m = static_cast<int>(s_.Table(CurPage).Layout.Columns.size());
    if (m > 0 && IsSkipLineColumn(s_.Table(CurPage).Layout.Columns.back())) --m;
    LayoutMode = m <= 11 ? 1 : (m <= 22 ? 2 : 3);
  }
}

// Resets the message colour to black, which is why callers that want a red message mark it after
// this call.
void MainWindow::RestoreFocus() {
  if (CurPage >= 1) {
    QLabel* m = page(CurPage).message();
    if (m) m->setStyleSheet("color: black;");
  }
  ShowPageHint(CurPage);
  page(CurPage).FocusLastField();
}

// With an empty key list the status line is cleared and the page forgets its focus field.
// Otherwise the gesture hint is shown only when no field has the focus.
void MainWindow::ShowPageHint(int pageIndex) {
  if (listBox1_->count() == 0) {
    label3_->clear();
    if (pageIndex >= 1 && pageIndex <= static_cast<int>(pages_.size()))
      page(pageIndex).clearFocusField();
    return;
  }
  if (page(pageIndex).focusField().empty()) label3_->setText(ToQString(s_.T(Msg::PageGestures)));
}

// Gives the slot of the page's reading column: 0 for the key, 1..IndexCount for an index. When no
// slot matches, the key's slot 0 is returned; when several match, the last one wins.
int MainWindow::ReadingSlot(int p) const {
  const TableDesc& t = s_.Table(p);
  const std::string reading = p >= 1 && p <= static_cast<int>(ReadKeyName.size()) ? Trim(ReadKeyName[p - 1]) : "";
  int slot = 0;
  for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
    if (EqualText(Trim(t.Positions[k].Column()), reading)) slot = k;
  return slot;
}

// FillingFields is true only while the page writes the row into its editors. The catalogue page
// then loses the field marks and gets its name lock set.
void MainWindow::ShowValues(int p, const std::vector<Value>& values) {
  FillingFields = true;
  page(p).ShowValues(s_.Table(p), values);
  if (IsCatalog(p)) ClearFieldMarks(p);
  FillingFields = false;
}

// On the catalogue page, a name that belongs to an existing table is locked and grey, so that
// table is renamed rather than edited here. A new name stays editable on the window colour.
void MainWindow::ClearFieldMarks(int p) {
  TablePage& pg = page(p);
  pg.ClearFieldColors();
  if (FieldEditor* name = pg.editor(1); IsCatalog(p) && name) {
    // A table's name is changed by renaming it, not by editing its definition row.
    const bool exists = FindTablePage(s_, Trim(name->text())) != 0;
    name->setLocked(exists);
    name->setBackColor(exists ? kColorButtonFace : kColorWindow);
  }
}

// The folder line becomes folder, " - ", table name and, in parentheses, the place given by
// CounterPlace for the slot, the CounterOf text and the live row count. For place 3 of 10 live
// rows in Persons the line ends "Persons     ( 3" followed by the CounterOf text and "10 )".
void MainWindow::ShowCounter(int p, int slot) {
  if (p < 1 || p > s_.OpenTableCount()) return;
  const TableDesc& t = s_.Table(p);
  const int32_t ordinal = commands::CounterPlace(s_, p, slot);
  label1_->setText(ToQString(Utf8ToCp1252(s_.DataFolder) + " - " + Caption(p) + "     ( " +
                             std::to_string(ordinal) + s_.T(Msg::CounterOf) + std::to_string(t.LiveRows) + " )"));
}

// Painted at once, so the text is visible before any long work that follows in the same command.
void MainWindow::SetMessage(int p, const std::string& text) {
  QLabel* m = page(p).message();
  m->setText(ToQString(text));
  m->repaint();
}

void MainWindow::MarkMessageRed(int p) { page(p).message()->setStyleSheet("color: red;"); }

void MainWindow::ReportFileError(int p, ReportCode code, int number) {
  ReportError(s_, Caption(p), code, number);
}

// Returns 0 to exit and 1 to stay. The question lists the tables whose page has unsaved changes,
// with the singular or plural heading chosen by their number.
int MainWindow::ConfirmExit() {
  std::vector<std::string> changed;
  for (int p = 1; p <= s_.OpenTableCount(); ++p)
    if (RowChanged(p) == 1) changed.push_back(s_.Table(p).TableName);
  std::string prompt = s_.T(Msg::ExitQuestion);
  if (!changed.empty()) {
    prompt += "\n\n" + s_.T(changed.size() == 1 ? Msg::ExitChangedOne : Msg::ExitChangedMany) + "\n";
    for (const auto& name : changed) prompt += name + "\n";
  }
  Answer a = s_.dialogs().Question(prompt, s_.ProgramTitle(), Buttons::YesNo, QuestionKind::Confirm);
  return a == Answer::Yes ? 0 : 1;
}

// exiting_ is set by ExitClicked before close(), so its confirmation is not asked twice. A window
// whose discovery failed closes without asking.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (exiting_ || !ok_) {
    event->accept();
    return;
  }
  if (ConfirmExit() == 1) {
    event->ignore();
    RestoreFocus();
    return;
  }
  exiting_ = true;
  event->accept();
}

void MainWindow::ExitClicked() {
  if (ConfirmExit() == 1) {
    RestoreFocus();
    return;
  }
  exiting_ = true;
  close();
}

void MainWindow::HelpClicked() {
  if (showHelp) showHelp();
}

// A read needs a reading column, so an empty key list only gives the focus back. The column is the
// current item of the key list.
void MainWindow::RunRead(commands::Move move) {
  if (listBox1_->count() == 0) return RestoreFocus();
  const int p = CurPage;
  const std::string column = FromQString(listBox1_->currentItem() ? listBox1_->currentItem()->text() : QString());
  // A read by key takes the value typed in the editor of the column chosen for reading.
  std::string typedKey;
  if (move == commands::Move::kByKey) {
    const TableDesc& t = s_.Table(p);
    // Editors are numbered from 1 in column order, so editor k belongs to Columns[k-1]. If several
    // columns share the reading column's name, the last one's text is used.
    for (size_t k = 1; k <= t.Layout.Columns.size(); ++k)
      if (EqualText(Trim(t.Layout.Columns[k - 1].Name), Trim(column)) &&
          Editor(p, static_cast<int>(k)))
        typedKey = Editor(p, static_cast<int>(k))->text();
  }
  ShowRead(p, move, commands::Read(s_, p, move, column, typedKey));
}

// An access refusal shows nothing more. Wrong fields turn red by their 0-based numbers, hence
// editor k+1. Missing index or table ends quietly. Every other outcome shows its message and
// counter.
void MainWindow::ShowRead(int p, commands::Move move, const commands::RecordOutcome& r) {
  RestoreFocus();
  if (r.stop == commands::Stop::kAccess) return;
  SetMessage(p, "");
  if (move == commands::Move::kByKey) ClearFieldMarks(p);
  if (r.stop == commands::Stop::kWrongFields) {
    for (size_t k : r.wrongFields)
      if (FieldEditor* e = Editor(p, static_cast<int>(k) + 1)) e->setBackColor(kColorRed);
    return;
  }
  if (!r.Ran()) return;
  if (r.status == RowStatus::kNoSuchIndex || r.status == RowStatus::kNoSuchTable) return;
  const RowStatus st = r.status;
  SetMessage(p, r.message);
  ShowCounter(p, r.slot);
  // These outcomes carry no new row: Next at the end and Previous at the start keep the row
  // already on the page.
  const bool noRow = st == RowStatus::kEmpty || st == RowStatus::kAllDeleted ||
                     st == RowStatus::kDamaged ||
                     (move == commands::Move::kNext && st == RowStatus::kEnd) ||
                     (move == commands::Move::kPrevious && st == RowStatus::kStart);
  if (!noRow) {
    ClearFieldMarks(p);
    ShowValues(p, r.values);
    page(p).setRowChanged(false);
  }
}

void MainWindow::ReadFirstClicked() { RunRead(commands::Move::kFirst); }
void MainWindow::ReadLastClicked() { RunRead(commands::Move::kLast); }
void MainWindow::ReadNextClicked() { RunRead(commands::Move::kNext); }
void MainWindow::ReadPreviousClicked() { RunRead(commands::Move::kPrevious); }
void MainWindow::ReadRandomClicked() { RunRead(commands::Move::kByKey); }

std::vector<std::string> MainWindow::TypedTexts(int p) const { return page(p).TypedTexts(); }

void MainWindow::MarkWrongFields(int p, const commands::RecordOutcome& r) {
  for (size_t k : r.wrongFields)
    if (FieldEditor* e = Editor(p, static_cast<int>(k) + 1)) e->setBackColor(kColorRed);
  if (r.stop == commands::Stop::kWrongFields) SetMessage(p, r.message);
}

// Fields are checked again from clean colours, the wrong ones turn red, and the message follows. A
// stored row clears the changed flag and updates the counter. A duplicate key turns the message
// red, and other refusals may mark the first field.
void MainWindow::InsertClicked() {
  const int p = CurPage;
  if (listBox1_->count() == 0) return RestoreFocus();
  // Fields corrected since the last try lose their red before the page is checked again.
  page(p).ClearRedFields();
  const commands::RecordOutcome r = commands::Insert(s_, p, TypedTexts(p));
  RestoreFocus();
  if (r.stop == commands::Stop::kAccess) return;
  SetMessage(p, "");
  MarkWrongFields(p, r);
  if (!r.Ran()) return;
  SetMessage(p, r.message);
  if (r.status == RowStatus::kOk) {
    ClearFieldMarks(p);
    page(p).setRowChanged(false);
    ShowCounter(p, ReadingSlot(p));
  } else if (r.status == RowStatus::kKeyExists) {
    MarkMessageRed(p);
  } else {
    MarkRefusedFirstField(p, r);
  }
}

void MainWindow::UpdateClicked() { (void)UpdatePage(); }

// Returns true only when the row was stored. The texts are taken before ClearFieldMarks, so
// clearing the marks cannot alter what is sent.
bool MainWindow::UpdatePage() {
  const int p = CurPage;
  if (listBox1_->count() == 0) {
    RestoreFocus();
    return false;
  }
  const std::vector<std::string> texts = TypedTexts(p);
  ClearFieldMarks(p);
  const commands::RecordOutcome r = commands::Update(s_, p, texts);
  RestoreFocus();
  if (r.stop == commands::Stop::kAccess) return false;
  MarkWrongFields(p, r);
  if (!r.Ran()) return false;
  // reopened names a table whose definition change rebuilt it. Its page is rebuilt from the new
  // layout, and when that page is this one its row is shown again.
  if (!r.reopened.empty() && s_.PageOf(r.reopened) != 0) {
    // The table's page is built again for its new layout; the catalogue's page shows its
    // row again.
    ShowTablePage(s_.Table(s_.PageOf(r.reopened)).TableName);
    if (s_.PageOf(r.reopened) == p && r.ShowsRow()) ShowValues(p, r.values);
  }
  SetMessage(p, r.message);
  ShowCounter(p, ReadingSlot(p));
  if (r.status == RowStatus::kOk) page(p).setRowChanged(false);
  // The focus goes back first: restoring it resets the message colour, and a refused
  // duplicate key must stay red until the next command.
  RestoreFocus();
  if (r.status == RowStatus::kKeyExists) MarkMessageRed(p);
  if (r.status != RowStatus::kOk) MarkRefusedFirstField(p, r);
  return r.status == RowStatus::kOk;
}

void MainWindow::MarkRefusedFirstField(int p, const commands::RecordOutcome& r) {
  // The first field is what makes a row begin with the deleted-row mark, and the
  // catalogue's own row keeps its name.
  if (r.status != RowStatus::kDeletedMarkRefused && r.message != s_.T(Msg::CatalogRowNotRenamable))
    return;
  if (FieldEditor* e = Editor(p, 1)) e->setBackColor(kColorRed);
}

// With ctrl, it opens the restore list: the chosen row, numbered from 1, is taken out of the
// deleted rows and shown for Insert to store. Without ctrl, it deletes the shown row; on the
// catalogue page the name in its first field goes along.
void MainWindow::DeleteClicked(bool ctrl) {
  const int p = CurPage;
  if (listBox1_->count() == 0) return RestoreFocus();
  const std::string shownName = IsCatalog(p) && Editor(p, 1) ? Trim(Editor(p, 1)->text()) : "";
  if (ctrl) {
    // The restore list: a chosen row comes back to the page, and Insert stores it.
    const auto rows = commands::ListDeleted(s_, p);
    RestoreFocus();
    if (!rows || rows->empty() || !chooseDeletedRow) return;
    std::vector<std::string> lines;
    for (const auto& d : *rows) lines.push_back(d.line);
    const int32_t row = chooseDeletedRow(lines);
    if (row <= 0) return;
    const commands::RestoredRow restored = commands::TakeDeleted(s_, p, row);
    if (restored.found) {
      ClearFieldMarks(p);
      ShowValues(p, restored.values);
      SetMessage(p, s_.T(Msg::DeletedRowOnPage));
    }
    return;
  }
  const commands::RecordOutcome r = commands::Delete(s_, p, shownName);
  RestoreFocus();
  // Access and file-error stops show no message here; other outcomes show theirs whenever there is
  // one, even if the command did not run.
  if (r.stop == commands::Stop::kAccess || r.stop == commands::Stop::kFileError) return;
  if (!r.message.empty() || r.Ran()) SetMessage(p, r.message);
  if (!r.Ran()) return;
  if (r.status == RowStatus::kOk) {
    ClearFieldMarks(p);
    ShowValues(p, r.values);
    page(p).setRowChanged(false);
  }
  ShowCounter(p, ReadingSlot(p));
}

// Empties the fields and the session's current row, so a new row is typed from the first field.
// FillingFields marks the span in which the page itself writes its editors.
void MainWindow::ClearPage(int p) {
  if (listBox1_->count() == 0) return RestoreFocus();
  FillingFields = true;
  TableDesc& t = s_.Table(p);
  page(p).ClearFields(t, IsCatalog(p));
  FillingFields = false;
  commands::ClearRow(s_, p);
  SetMessage(p, s_.T(Msg::ReadyForInput));
  ShowCounter(p, ReadingSlot(p));
  RestoreFocus();
  // A new row is typed from its first field.
  if (p == CurPage) page(p).FocusFirstVisibleField();
}

void MainWindow::SetRowChanged(int p, bool changed) { page(p).setRowChanged(changed); }

void MainWindow::ClearClicked() {
  // The changed flag is reset before the fields are emptied, so emptying the page does not count
  // as an unsaved change.
  page(CurPage).setRowChanged(false);
  ClearPage(CurPage);
}

}  // namespace kelmora::ui

namespace kelmora::ui {

// Works only on the catalogue page, whose second editor holds the Definition. A text returned by
// the dialog replaces the field and marks the row as changed; a cancelled dialog changes nothing.
void MainWindow::ColumnDefinitionClicked() {
  const int p = CurPage;
  FieldEditor* definition = IsCatalog(p) ? Editor(p, 2) : nullptr;
  if (!definition) return;
  auto text =
      AskColumnDefinition({s_.dialogs(), s_.English(), s_.ProgramTitle()}, definition->text());
  if (text) {
    definition->setText(*text);
    page(p).setRowChanged(true);
  }
  definition->widget()->setFocus();
}

// Needs the catalogue page with its name and definition editors. After the passwords are managed,
// the named table's page shows its protection marks again, unless it is a warning-only page.
void MainWindow::PasswordsClicked() {
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2)) return;
  const std::string name = Trim(Editor(p, 1)->text());
  (void)commands::ManagePasswords(s_, name, Editor(p, 2)->text());
  // The protected table's page shows its new marks.
  if (const int t = FindTablePage(s_, name); t != 0 && !page(t).warningOnly())
    page(t).message()->setText(ToQString(ProtectionMarks(s_.Table(t), IsCatalog(t), s_.English())));
  RestoreFocus();
}

}  // namespace kelmora::ui

namespace kelmora::ui {
// Returns 1 for a page in range whose row was changed, and 0 otherwise, including for any number
// outside the pages.
int MainWindow::RowChanged(int p) const {
  return p >= 1 && p <= static_cast<int>(pages_.size()) && page(p).rowChanged() ? 1 : 0;
}
}  // namespace kelmora::ui
