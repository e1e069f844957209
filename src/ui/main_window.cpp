#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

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
#include "ui/field_editor.h"
#include "ui/field_page.h"
#include "ui/help_dialog.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

int Px(double points) { return static_cast<int>(points * 4.0 / 3.0 + 0.5); }

namespace {

// The installed family standing for a named font, chosen once.
QString Family(FontFamily f) {
  static const QString sans = [] {
    const QStringList have = QFontDatabase::families();
    for (const char* name : {"Tahoma", "Liberation Sans", "DejaVu Sans", "Noto Sans"})
      if (have.contains(name)) return QString(name);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  static const QString mono = [] {
    const QStringList have = QFontDatabase::families();
    for (const char* name : {"Courier", "Courier New", "Liberation Mono", "DejaVu Sans Mono", "Noto Mono"})
      if (have.contains(name)) return QString(name);
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }();
  return f == FontFamily::Tahoma ? sans : mono;
}

// Breaks a caption at blanks so that each line fits width pixels (a button's word wrap).
QString Wrapped(const QString& text, const QFontMetrics& metrics, int width) {
  QString out, line;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    QString candidate = line.isEmpty() ? word : line + ' ' + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
      out += (out.isEmpty() ? "" : "\n") + line;
      line = word;
    } else {
      line = candidate;
    }
  }
  return out + (out.isEmpty() ? "" : "\n") + line;
}

QFont MakeFont(FontFamily f, double size, bool bold) {
  QFont font(Family(f));
  font.setPointSizeF(size);
  font.setBold(bold);
  return font;
}

}  // namespace

struct MainWindow::Page {
  QWidget* widget = nullptr;
  std::vector<QWidget*> items;          // the page's controls in creation order
  std::vector<FieldEditor*> editors;    // by column, 1-based (index 0 unused)
  std::vector<QLabel*> captions;        // by column, 1-based
  std::vector<ControlSpec> specs;
  QLabel* message = nullptr;
  QPushButton* next = nullptr;
  QPushButton* previous = nullptr;
  QLabel* counter = nullptr;
  int screen = 1, screens = 1;
  bool warningOnly = false;
  bool rowChanged = false;  // the row shown was edited and not saved
  std::string FocusField;
  std::unique_ptr<FieldPage> fields;  // what the page's field editors share, kept across rebuilds
};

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
  chooseDeletedRow = [this](const std::vector<std::string>& lines) {
    return static_cast<int32_t>(
        HelpDialog::RunTutorial(s_.dialogs(), s_.English(), s_.VersionTitle, lines,
                               static_cast<long long>(lines.size()), this)
            .row);
  };

  CurPage = 1;
  if (!DiscoverTables(s_, s_.DataFolder)) return;
  ok_ = true;
  setWindowTitle(ToQString(s_.VersionTitle));
  label1_->setText(ToQString(Utf8ToCp1252(s_.DataFolder)));
  ReadKeyName.assign(s_.OpenTableCount(), "");
  for (int t = 1; t <= s_.OpenTableCount(); ++t) ShowTablePage(s_.Table(t).TableName);
  multiPage_->setCurrentIndex(0);
  connect(multiPage_, &QTabWidget::currentChanged, this,
          [this](int index) { Guarded([this, index] { PageChanged(index); }); });
  PageChanged(0);
}

MainWindow::~MainWindow() = default;

MainWindow::Page& MainWindow::page(int p) const { return *pages_.at(static_cast<size_t>(p - 1)); }

bool MainWindow::ItalianCaptions() const { return EqualText(Trim(s_.Language), "I"); }

bool MainWindow::IsCatalog(int p) const { return s_.CatalogPage != 0 && p == s_.CatalogPage; }

bool MainWindow::ListEmpty() const { return listBox1_->count() == 0; }

std::string MainWindow::Caption(int p) const { return s_.Table(p).TableName; }

QLabel* MainWindow::PageMessageLabel(int p) const { return page(p).message; }

FieldEditor* MainWindow::Editor(int p, int column) const {
  const Page& pg = page(p);
  return column >= 1 && column < static_cast<int>(pg.editors.size()) ? pg.editors[column] : nullptr;
}

void MainWindow::BuildFixedControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  const bool it = ItalianCaptions();
  auto caption = [&](Msg m) { return ToQString(Text(m, !it)); };
  const QFont tahoma = MakeFont(FontFamily::Tahoma, 8, false);

  // A fixed control: its name, font and place in points.
  auto fixedControl = [&](auto* w, const char* name, const QFont& font, double l, double t, double wd, double h) {
    w->setObjectName(name);
    w->setFont(font);
    w->setGeometry(Px(l), Px(t), Px(wd), Px(h));
    return w;
  };
  label1_ = fixedControl(new QLabel(central), "Label1", MakeFont(FontFamily::Tahoma, 9, true), 5, 3, 600, 16);
  multiPage_ = fixedControl(new QTabWidget(central), "MultiPage1", tahoma, 5, 20, 604, 300);
  multiPage_->tabBar()->installEventFilter(this);  // the gestures on the page tabs
  label3_ = fixedControl(new QLabel(central), "Label3", tahoma, 5, 324, 780, 16);
  frame1_ = fixedControl(new QGroupBox(central), "Frame1", tahoma, 614, 20, 170, 150);
  frame2_ = fixedControl(new QGroupBox(central), "Frame2", tahoma, 614, 172, 170, 148);

  buttons_.assign(17, nullptr);
  struct B {
    int number;
    Msg caption;
    QGroupBox* frame;
    double left, top;
  };
  const B fixed[] = {
      {4, Msg::ReadFirstCaption, frame1_, 5, 8},      {5, Msg::ReadLastCaption, frame1_, 85, 8},
      {2, Msg::ReadNextCaption, frame1_, 5, 32},      {3, Msg::ReadPreviousCaption, frame1_, 85, 32},
      {1, Msg::ReadRandomCaption, frame1_, 5, 56},    {16, Msg::ClearCaption, frame1_, 85, 56},
      {6, Msg::InsertCaption, frame1_, 5, 80},        {7, Msg::UpdateCaption, frame1_, 85, 80},
      {8, Msg::DeleteCaption, frame1_, 5, 104},       {9, Msg::ExitCaption, frame1_, 85, 104},
      {11, Msg::HelpCaption, frame2_, 5, 8},          {12, Msg::ExportCaption, frame2_, 85, 8},
      {14, Msg::ImportCaption, frame2_, 5, 32},
  };
  for (const B& b : fixed) {
    const std::string name = "CommandButton" + std::to_string(b.number);
    buttons_[b.number] = fixedControl(new QPushButton(caption(b.caption), b.frame), name.c_str(), tahoma, b.left,
                                      b.top, b.number == 14 ? 155 : 75, 22);
  }
  fixedControl(new QLabel(caption(Msg::JoinCaption), frame2_), "JoinLabel", tahoma, 5, 58, 155, 14);
  label2_ = fixedControl(new QLabel(caption(Msg::Label2Caption), frame2_), "Label2", tahoma, 5, 72, 160, 26);
  label2_->setWordWrap(true);
  listBox1_ = fixedControl(new QListWidget(frame2_), "ListBox1", tahoma, 5, 98, 160, 46);
  listBox2_ = fixedControl(new QListWidget(central), "ListBox2", tahoma, 380, 40, 220, 200);
  listBox2_->hide();
  listBox2_->installEventFilter(this);  // Enter in the column list
  resize(Px(790), Px(345));

  // Every command runs guarded.
  auto command = [this](void (MainWindow::*run)()) {
    return [this, run] { Guarded([this, run] { (this->*run)(); }); };
  };
  connect(buttons_[4], &QPushButton::clicked, this, command(&MainWindow::ReadFirstClicked));
  connect(buttons_[5], &QPushButton::clicked, this, command(&MainWindow::ReadLastClicked));
  connect(buttons_[2], &QPushButton::clicked, this, command(&MainWindow::ReadNextClicked));
  connect(buttons_[3], &QPushButton::clicked, this, command(&MainWindow::ReadPreviousClicked));
  connect(buttons_[1], &QPushButton::clicked, this, command(&MainWindow::ReadRandomClicked));
  connect(buttons_[6], &QPushButton::clicked, this, command(&MainWindow::InsertClicked));
  connect(buttons_[7], &QPushButton::clicked, this, command(&MainWindow::UpdateClicked));
  // Delete reads the Ctrl key held while it is clicked (or pressed from the keyboard).
  connect(buttons_[8], &QPushButton::clicked, this, [this] {
    Guarded([this] { DeleteClicked(QApplication::keyboardModifiers() & Qt::ControlModifier); });
  });
  connect(buttons_[16], &QPushButton::clicked, this, command(&MainWindow::ClearClicked));
  connect(buttons_[9], &QPushButton::clicked, this, command(&MainWindow::ExitClicked));
  connect(buttons_[11], &QPushButton::clicked, this, command(&MainWindow::HelpClicked));
  connect(buttons_[12], &QPushButton::clicked, this, command(&MainWindow::ExportClicked));
  connect(buttons_[14], &QPushButton::clicked, this, command(&MainWindow::ImportClicked));
  // The keys of the record commands: Alt with a navigation key or a letter, which the
  // field editors leave alone (they use Ctrl and the plain keys); each button's tooltip
  // names its key.
  struct Key {
    int button;
    QKeySequence keys;
  };
  const Key keys[] = {
      {4, QKeySequence(Qt::ALT | Qt::Key_Home)},     {5, QKeySequence(Qt::ALT | Qt::Key_End)},
      {2, QKeySequence(Qt::ALT | Qt::Key_PageDown)}, {3, QKeySequence(Qt::ALT | Qt::Key_PageUp)},
      {1, QKeySequence(Qt::ALT | Qt::Key_R)},        {16, QKeySequence(Qt::ALT | Qt::Key_C)},
      {6, QKeySequence(Qt::ALT | Qt::Key_I)},        {7, QKeySequence(Qt::ALT | Qt::Key_U)},
      {8, QKeySequence(Qt::ALT | Qt::Key_D)},        {9, QKeySequence(Qt::ALT | Qt::Key_X)},
      {11, QKeySequence(Qt::Key_F1)},                {12, QKeySequence(Qt::ALT | Qt::Key_E)},
      {14, QKeySequence(Qt::ALT | Qt::Key_M)},
  };
  for (const Key& k : keys) {
    QPushButton* button = buttons_[k.button];
    auto* shortcut = new QShortcut(k.keys, this);
    shortcut->setObjectName(button->objectName() + "Key");
    connect(shortcut, &QShortcut::activated, button, [button] {
      if (button->isEnabled()) button->click();
    });
    button->setToolTip(k.keys.toString(QKeySequence::NativeText));
  }
  // Alt+Shift+D: the restore list, as Ctrl+Click on Delete.
  auto* restore = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_D), this);
  restore->setObjectName("CommandButton8RestoreKey");
  connect(restore, &QShortcut::activated, this, [this] { Guarded([this] { DeleteClicked(true); }); });
  buttons_[8]->setToolTip(buttons_[8]->toolTip() + "; " + QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_D).toString(QKeySequence::NativeText) +
                          " / Ctrl+Click: restore");

  connect(listBox2_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = listBox2_->row(item);
    Guarded([this, row] { ListBox2Clicked(row); });
  });
  connect(listBox1_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    if (text.isEmpty() || CurPage < 1 || CurPage > static_cast<int>(ReadKeyName.size())) return;
    ReadKeyName[CurPage - 1] = FromQString(text);
    Guarded([this] { MarkKeyFields(); });
  });
}

void MainWindow::Guarded(const std::function<void()>& command) {
  s_.dialogs().AllowCancel(true);
  try {
    command();
  } catch (const WorkCancelled&) {
    // Stopped by the user where stopping loses nothing: the files are as they were.
    s_.dialogs().Progress(0, 0);
    s_.dialogs().Status("");
  } catch (...) {
    ReportEscapedError(&s_, std::current_exception());
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listBox2_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guarded([this] { ListBox2Enter(); });
      return true;
    }
  }
  if (multiPage_ != nullptr && watched == multiPage_->tabBar()) {
    if (event->type() == QEvent::MouseButtonPress) {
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
    return QMainWindow::eventFilter(watched, event);
  }
  if (event->type() == QEvent::MouseMove && CurPage >= 1 && CurPage <= static_cast<int>(pages_.size()) &&
      watched == page(CurPage).widget) {
    // The mouse is on the page, off the fields: a long value's tooltip goes.
    for (FieldEditor* e : page(CurPage).editors)
      if (e && e->widget()->isVisible() && !e->widget()->toolTip().isEmpty()) e->widget()->setToolTip(QString());
  }
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
      static_cast<QMouseEvent*>(event)->modifiers() == Qt::NoModifier) {
    for (int p = 1; p <= static_cast<int>(pages_.size()); ++p)
      if (page(p).widget == watched) {
        Guarded([this, p] { RightClicked(p); });
        return true;
      }
  }
  if (event->type() == QEvent::FocusIn && CurPage >= 1 && CurPage <= static_cast<int>(pages_.size())) {
    Page& pg = page(CurPage);
    for (size_t k = 1; k < pg.editors.size(); ++k)
      if (pg.editors[k] && pg.editors[k]->widget() == watched) pg.FocusField = FromQString(pg.editors[k]->widget()->objectName());
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::JoinWith(int firstPage, int secondPage) {
  const int n = static_cast<int>(ReadKeyName.size());
  if (firstPage < 1 || secondPage < 1 || firstPage > n || secondPage > n) return;
  const int result = commands::Join(s_, firstPage, ReadKeyName[firstPage - 1], secondPage,
                                    ReadKeyName[secondPage - 1], joinAnswer_, nullptr,
                                    [this](const std::string& name) { ShowTablePage(name); });
  if (result >= 1 && result <= multiPage_->count()) multiPage_->setCurrentIndex(result - 1);
}

void MainWindow::ShowTablePage(const std::string& table) {
  int t = 0;
  for (int p = 1; p <= s_.OpenTableCount(); ++p)
    if (EqualText(s_.Table(p).TableName, table)) t = p;
  if (t == 0) return;
  while (static_cast<int>(pages_.size()) < t) {
    auto pg = std::make_unique<Page>();
    pg->widget = new QWidget();
    pg->widget->installEventFilter(this);  // a right click on the page's free space
    pg->widget->setMouseTracking(true);    // the mouse off the fields takes their tooltips away
    multiPage_->addTab(pg->widget, QString());
    pages_.push_back(std::move(pg));
  }
  if (static_cast<int>(ReadKeyName.size()) < t) ReadKeyName.resize(t);
  Page& pg = page(t);
  TableDesc& desc = s_.Table(t);
  multiPage_->setTabText(t - 1, ToQString(desc.TableName));
  multiPage_->widget(t - 1)->setObjectName(ToQString(desc.TableName));
  ReadKeyName[t - 1] = Trim(desc.Positions[0].Column());

  // The old controls leave the page at once, so that look-ups by name find only the new
  // ones; they are destroyed once the event that started the rebuild is over.
  for (FieldEditor* e : pg.widget->findChildren<FieldEditor*>(Qt::FindDirectChildrenOnly)) {
    e->setParent(nullptr);
    e->deleteLater();
  }
  for (QWidget* w : pg.items) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  pg.items.clear();
  pg.message = nullptr;
  pg.editors.assign(desc.Layout.Columns.size() + 1, nullptr);
  pg.captions.assign(desc.Layout.Columns.size() + 1, nullptr);
  pg.next = pg.previous = nullptr;
  pg.counter = nullptr;
  if (!pg.fields)
    pg.fields = std::make_unique<FieldPage>(
        FieldPage::Links{s_, FillingFields, LayoutMode, *label3_, *listBox2_,
                         [this] { listMode_ = ListMode::kFieldValues; }, pg.rowChanged,
                         pg.FocusField, pg.editors},
        t);

  const bool catalog = IsCatalog(t);
  PageSpec layout = BuildPageSpec(desc, catalog, CatalogFilesMissing(s_), s_.English(), ItalianCaptions());
  if (desc.State == FileState::kCatalogWarning) desc.PageWarning.clear();
  pg.specs = layout.controls;
  pg.screen = 1;
  pg.screens = layout.screens;
  pg.warningOnly = layout.warningOnly;

  for (size_t i = 0; i < layout.controls.size(); ++i) {
    const ControlSpec& c = layout.controls[i];
    QWidget* w = nullptr;
    if (c.kind == ControlSpec::Kind::Label) {
      auto* label = new QLabel(ToQString(c.caption), pg.widget);
      label->setWordWrap(c.wordWrap);
      if (c.centred) label->setAlignment(Qt::AlignCenter);
      w = label;
      if (i == 0) pg.message = label;
      else if (c.column > 0) pg.captions[c.column] = label;
      else pg.counter = label;
    } else if (c.kind == ControlSpec::Kind::Button) {
      auto* button = new QPushButton(pg.widget);
      button->setFont(MakeFont(c.font, c.fontSize, c.bold));
      button->setText(c.wordWrap ? Wrapped(ToQString(c.caption), button->fontMetrics(), Px(c.width) - 8)
                                 : ToQString(c.caption));
      button->setEnabled(c.enabled);
      if (!c.tabStop) button->setFocusPolicy(Qt::NoFocus);
      w = button;
      if (c.name == "NomeProtButt") {
        connect(button, &QPushButton::clicked, this,
                [this] { Guarded([this] { PasswordsClicked(); }); });
      } else if (c.name == "NomeFDefButt") {
        connect(button, &QPushButton::clicked, this,
                [this] { Guarded([this] { ColumnDefinitionClicked(); }); });
      } else if (c.name == "NomeCreaButt") {
        connect(button, &QPushButton::clicked, this, [this] { Guarded([this] { CreateClicked(); }); });
      } else if (c.name == "NomeCopyButt") {
        connect(button, &QPushButton::clicked, this, [this] { Guarded([this] { CopyClicked(); }); });
      } else if (c.name == "NomeCancButt") {
        connect(button, &QPushButton::clicked, this, [this] { Guarded([this] { DropClicked(); }); });
      } else if (EqualText(c.name, "C_" + Trim(desc.TableName) + "_avanti")) {
        pg.next = button;
        connect(button, &QPushButton::clicked, this,
                [this, t] { Guarded([this, t] { ShowScreen(t, page(t).screen + 1); }); });
      } else if (EqualText(c.name, "C_" + Trim(desc.TableName) + "_indietro")) {
        pg.previous = button;
        connect(button, &QPushButton::clicked, this,
                [this, t] { Guarded([this, t] { ShowScreen(t, page(t).screen - 1); }); });
      }
    } else {
      auto* editor = new FieldEditor(pg.widget, c.multiLine);
      w = editor->widget();
      editor->setText(c.caption);
      editor->setLocked(c.locked);
      editor->setBackColor(c.backColor);
      if (!c.tabStop) w->setFocusPolicy(Qt::NoFocus);
      if (c.column > 0) {
        pg.editors[c.column] = editor;
        editor->Attach(pg.fields.get());
        connect(editor, &FieldEditor::wordExportRequested, editor,
                [this, editor] { Guarded([this, editor] { WordExportRequested(editor); }); });
        connect(editor, &FieldEditor::wordImportRequested, editor,
                [this, editor] { Guarded([this, editor] { WordImportRequested(editor); }); });  // typing, keys and gestures of the field
        w->installEventFilter(this);  // the page remembers the editor that had the focus
      }
    }
    w->setObjectName(ToQString(c.name));
    w->setGeometry(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
    w->setFont(MakeFont(c.font, c.fontSize, c.bold));
    w->setVisible(c.visible);
    pg.items.push_back(w);
  }
  pg.fields->Rebuild(desc.TableName, catalog, pg.message);
  if (t == CurPage && multiPage_->currentIndex() == t - 1) ChainFocus(t);

  const bool locked = !desc.Passwords.ReadGiven && desc.Passwords.Read != 0;
  if (!layout.warningOnly && !locked) {
    const commands::RecordOutcome r =
        commands::Read(s_, t, commands::Move::kFirst, desc.Positions[0].Column());
    if (r.Ran() && r.status != RowStatus::kEmpty && r.status != RowStatus::kAllDeleted &&
        r.status != RowStatus::kDamaged)
      ShowValues(t, r.values);
  }
}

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
  for (QWidget* w : page(p).items) chain(w);
  for (int b : {4, 5, 2, 3, 1, 16, 6, 7, 8, 9, 11, 12, 14}) chain(buttons_[b]);
  chain(listBox1_);
}

bool MainWindow::ValueListClicked(int row) { return page(CurPage).fields->ValueChosen(row); }

void MainWindow::ShowScreen(int p, int screen) {
  Page& pg = page(p);
  if (screen < 1 || screen > pg.screens) return;
  pg.screen = screen;
  const TableDesc& desc = s_.Table(p);
  for (size_t i = 0; i < pg.specs.size(); ++i) {
    const ControlSpec& c = pg.specs[i];
    if (c.column == 0) continue;
    const bool pseudo = IsSkipLineColumn(desc.Layout.Columns[c.column - 1]);
    pg.items[i]->setVisible(c.screen == screen && !pseudo);
  }
  if (pg.counter) pg.counter->setText(QString("%1/%2").arg(screen).arg(pg.screens));
  if (pg.previous) pg.previous->setEnabled(screen > 1);
  if (pg.next) pg.next->setEnabled(screen < pg.screens);
  for (size_t k = 1; k < pg.editors.size(); ++k) {
    if (pg.editors[k] && pg.specs[2 * k].screen == screen) {
      pg.editors[k]->widget()->setFocus();
      break;
    }
  }
}

void MainWindow::MarkKeyFields() {
  if (CurPage < 1 || CurPage > static_cast<int>(pages_.size())) return;
  Page& pg = page(CurPage);
  const TableDesc& t = s_.Table(CurPage);
  auto color = [](QLabel* l, uint32_t c) {
    if (l) l->setStyleSheet(QString("color: %1;").arg(ColorName(c)));
  };
  if (IsCatalog(CurPage)) {
    if (pg.captions.size() > 1) color(pg.captions[1], kColorBlue);
    return;
  }
  for (size_t k = 1; k < pg.captions.size(); ++k) color(pg.captions[k], kColorBlack);
  const std::string& reading = ReadKeyName[CurPage - 1];
  for (size_t k = 1; k < pg.captions.size(); ++k) {
    if (!EqualText(Trim(t.Layout.Columns[k - 1].Name), Trim(reading))) continue;
    const bool uniqueKey =
        EqualText(Trim(reading), Trim(t.Positions[0].Column())) && t.Layout.UniqueKey;
    color(pg.captions[k], uniqueKey ? kColorBlue : kColorYellow);
  }
}

void MainWindow::FillKeyList() {
  listBox1_->blockSignals(true);
  listBox1_->clear();
  listBox2_->hide();
  const TableDesc& t = s_.Table(CurPage);
  if (t.PageWarning.empty()) {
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
  Page& pg = page(CurPage);
  for (size_t k = 1; k < pg.editors.size(); ++k)
    if (pg.editors[k] && pg.editors[k]->widget()->isVisible()) {
      pg.editors[k]->widget()->setFocus();
      break;
    }
  label1_->setText(ToQString(Utf8ToCp1252(s_.DataFolder) + " - " + Caption(CurPage)));
}

void MainWindow::PageChanged(int index) {
  CurPage = index + 1;
  if (CurPage < 1 || CurPage > static_cast<int>(pages_.size())) return;
  CurTable = Caption(CurPage);
  ChainFocus(CurPage);
  LayoutMode = 1;
  FillKeyList();
  ShowPageHint(CurPage);
  if (s_.Table(CurPage).PageWarning.empty()) {
    // The counter follows the column the page reads by.
    ShowCounter(CurPage, ReadingSlot(CurPage));
    int m = static_cast<int>(s_.Table(CurPage).Layout.Columns.size());
    if (m > 0 && IsSkipLineColumn(s_.Table(CurPage).Layout.Columns.back())) --m;
    LayoutMode = m <= 11 ? 1 : (m <= 22 ? 2 : 3);
  }
}

void MainWindow::RestoreFocus() {
  if (CurPage >= 1) {
    QLabel* m = page(CurPage).message;
    if (m) m->setStyleSheet("color: black;");
  }
  ShowPageHint(CurPage);
  Page& pg = page(CurPage);
  if (pg.FocusField.empty()) return;
  if (auto* w = pg.widget->findChild<QWidget*>(ToQString(pg.FocusField))) {
    w->setFocus();
    // An enlarged field (the full width of the page) shows its tip as such.
    const int enlarged = w->width() == Px(583) ? 1 : 0;
    for (FieldEditor* e : pg.editors)
      if (e && e->widget() == w) pg.fields->ShowFieldTip(*e, enlarged);
  }
}

void MainWindow::ShowPageHint(int pageIndex) {
  if (listBox1_->count() == 0) {
    label3_->clear();
    if (pageIndex >= 1 && pageIndex <= static_cast<int>(pages_.size())) page(pageIndex).FocusField.clear();
    return;
  }
  if (page(pageIndex).FocusField.empty()) label3_->setText(ToQString(s_.T(Msg::PageGestures)));
}

int MainWindow::ReadingSlot(int p) const {
  const TableDesc& t = s_.Table(p);
  const std::string reading = p >= 1 && p <= static_cast<int>(ReadKeyName.size()) ? Trim(ReadKeyName[p - 1]) : "";
  int slot = 0;
  for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
    if (EqualText(Trim(t.Positions[k].Column()), reading)) slot = k;
  return slot;
}

void MainWindow::ShowValues(int p, const std::vector<Value>& values) {
  FillingFields = true;
  Page& pg = page(p);
  const TableDesc& t = s_.Table(p);
  for (size_t k = 1; k < pg.editors.size(); ++k) {
    if (!pg.editors[k]) continue;
    const ColumnRecord& c = t.Layout.Columns[k - 1];
    if (IsSkipLineColumn(c)) {
      pg.editors[k]->setText("\r\n");
      continue;
    }
    std::string field = k - 1 < values.size() ? values[k - 1].ToText() : std::string();
    pg.editors[k]->setText(DisplayText(c, field));
  }
  if (IsCatalog(p)) ClearFieldMarks(p);
  FillingFields = false;
}

void MainWindow::ClearFieldMarks(int p) {
  Page& pg = page(p);
  for (size_t k = 1; k < pg.editors.size(); ++k)
    if (pg.editors[k] && pg.specs[2 * k].backColor == kColorWindow) pg.editors[k]->setBackColor(kColorWindow);
  if (IsCatalog(p) && pg.editors.size() > 1 && pg.editors[1]) {
    // A table's name is changed by renaming it, not by editing its definition row.
    const bool exists = FindTablePage(s_, Trim(pg.editors[1]->text())) != 0;
    pg.editors[1]->setLocked(exists);
    pg.editors[1]->setBackColor(exists ? kColorButtonFace : kColorWindow);
  }
}

void MainWindow::ShowCounter(int p, int slot) {
  if (p < 1 || p > s_.OpenTableCount()) return;
  const TableDesc& t = s_.Table(p);
  const int32_t ordinal = commands::CounterPlace(s_, p, slot);
  label1_->setText(ToQString(Utf8ToCp1252(s_.DataFolder) + " - " + Caption(p) + "     ( " +
                             std::to_string(ordinal) + s_.T(Msg::CounterOf) + std::to_string(t.LiveRows) + " )"));
}

void MainWindow::SetMessage(int p, const std::string& text) {
  QLabel* m = page(p).message;
  m->setText(ToQString(text));
  m->repaint();
}

void MainWindow::MarkMessageRed(int p) { page(p).message->setStyleSheet("color: red;"); }

void MainWindow::ReportFileError(int p, ReportCode code, int number) {
  ReportError(s_, Caption(p), code, number);
}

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

void MainWindow::RunRead(commands::Move move) {
  if (listBox1_->count() == 0) return RestoreFocus();
  const int p = CurPage;
  const std::string column = FromQString(listBox1_->currentItem() ? listBox1_->currentItem()->text() : QString());
  // A read by key takes the value typed in the editor of the column chosen for reading.
  std::string typedKey;
  if (move == commands::Move::kByKey) {
    const TableDesc& t = s_.Table(p);
    for (size_t k = 1; k <= t.Layout.Columns.size(); ++k)
      if (EqualText(Trim(t.Layout.Columns[k - 1].Name), Trim(column)) &&
          Editor(p, static_cast<int>(k)))
        typedKey = Editor(p, static_cast<int>(k))->text();
  }
  const commands::RecordOutcome r = commands::Read(s_, p, move, column, typedKey);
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
  const bool noRow = st == RowStatus::kEmpty || st == RowStatus::kAllDeleted ||
                     st == RowStatus::kDamaged ||
                     (move == commands::Move::kNext && st == RowStatus::kEnd) ||
                     (move == commands::Move::kPrevious && st == RowStatus::kStart);
  if (!noRow) {
    ClearFieldMarks(p);
    ShowValues(p, r.values);
    page(p).rowChanged = false;
  }
}

void MainWindow::ReadFirstClicked() { RunRead(commands::Move::kFirst); }
void MainWindow::ReadLastClicked() { RunRead(commands::Move::kLast); }
void MainWindow::ReadNextClicked() { RunRead(commands::Move::kNext); }
void MainWindow::ReadPreviousClicked() { RunRead(commands::Move::kPrevious); }
void MainWindow::ReadRandomClicked() { RunRead(commands::Move::kByKey); }

std::vector<std::string> MainWindow::TypedTexts(int p) const {
  const Page& pg = page(p);
  std::vector<std::string> texts;
  for (size_t k = 1; k < pg.editors.size(); ++k)
    texts.push_back(pg.editors[k] ? pg.editors[k]->text() : "");
  return texts;
}

void MainWindow::MarkWrongFields(int p, const commands::RecordOutcome& r) {
  for (size_t k : r.wrongFields)
    if (FieldEditor* e = Editor(p, static_cast<int>(k) + 1)) e->setBackColor(kColorRed);
  if (r.stop == commands::Stop::kWrongFields) SetMessage(p, r.message);
}

void MainWindow::InsertClicked() {
  const int p = CurPage;
  if (listBox1_->count() == 0) return RestoreFocus();
  // Fields corrected since the last try lose their red before the page is checked again.
  {
    Page& pg = page(p);
    for (size_t k = 1; k < pg.editors.size(); ++k)
      if (pg.editors[k] && pg.editors[k]->backColor() == kColorRed) pg.editors[k]->setBackColor(pg.specs[2 * k].backColor);
  }
  const commands::RecordOutcome r = commands::Insert(s_, p, TypedTexts(p));
  RestoreFocus();
  if (r.stop == commands::Stop::kAccess) return;
  SetMessage(p, "");
  MarkWrongFields(p, r);
  if (!r.Ran()) return;
  SetMessage(p, r.message);
  if (r.status == RowStatus::kOk) {
    ClearFieldMarks(p);
    page(p).rowChanged = false;
    ShowCounter(p, ReadingSlot(p));
  } else if (r.status == RowStatus::kKeyExists) {
    MarkMessageRed(p);
  } else {
    MarkRefusedFirstField(p, r);
  }
}

void MainWindow::UpdateClicked() {
  const int p = CurPage;
  if (listBox1_->count() == 0) return RestoreFocus();
  const std::vector<std::string> texts = TypedTexts(p);
  ClearFieldMarks(p);
  const commands::RecordOutcome r = commands::Update(s_, p, texts);
  RestoreFocus();
  if (r.stop == commands::Stop::kAccess) return;
  MarkWrongFields(p, r);
  if (!r.Ran()) return;
  if (!r.reopened.empty() && s_.PageOf(r.reopened) != 0) {
    // The table's page is built again for its new layout; the catalogue's page shows its
    // row again.
    ShowTablePage(s_.Table(s_.PageOf(r.reopened)).TableName);
    if (s_.PageOf(r.reopened) == p && r.ShowsRow()) ShowValues(p, r.values);
  }
  SetMessage(p, r.message);
  ShowCounter(p, ReadingSlot(p));
  if (r.status == RowStatus::kOk) page(p).rowChanged = false;
  // The focus goes back first: restoring it resets the message colour, and a refused
  // duplicate key must stay red until the next command.
  RestoreFocus();
  if (r.status == RowStatus::kKeyExists) MarkMessageRed(p);
  if (r.status != RowStatus::kOk) MarkRefusedFirstField(p, r);
}

void MainWindow::MarkRefusedFirstField(int p, const commands::RecordOutcome& r) {
  // The first field is what makes a row begin with the deleted-row mark, and the
  // catalogue's own row keeps its name.
  if (r.status != RowStatus::kDeletedMarkRefused && r.message != s_.T(Msg::CatalogRowNotRenamable))
    return;
  if (FieldEditor* e = Editor(p, 1)) e->setBackColor(kColorRed);
}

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
    }
    return;
  }
  const commands::RecordOutcome r = commands::Delete(s_, p, shownName);
  RestoreFocus();
  if (r.stop == commands::Stop::kAccess || r.stop == commands::Stop::kFileError) return;
  if (!r.message.empty() || r.Ran()) SetMessage(p, r.message);
  if (!r.Ran()) return;
  if (r.status == RowStatus::kOk) {
    ClearFieldMarks(p);
    ShowValues(p, r.values);
    page(p).rowChanged = false;
  }
  ShowCounter(p, 0);
}

void MainWindow::ClearPage(int p) {
  if (listBox1_->count() == 0) return RestoreFocus();
  FillingFields = true;
  Page& pg = page(p);
  TableDesc& t = s_.Table(p);
  for (size_t k = 1; k < pg.editors.size(); ++k) {
    if (!pg.editors[k] || IsSkipLineColumn(t.Layout.Columns[k - 1])) continue;
    pg.editors[k]->setText("");
    if (pg.specs[2 * k].backColor == kColorWindow) pg.editors[k]->setBackColor(kColorWindow);
    if (IsCatalog(p) && k == 1) pg.editors[k]->setLocked(false);
  }
  FillingFields = false;
  commands::ClearRow(s_, p);
  SetMessage(p, s_.T(Msg::ReadyForInput));
  ShowCounter(p, ReadingSlot(p));
  RestoreFocus();
}

void MainWindow::SetRowChanged(int p, bool changed) { page(p).rowChanged = changed; }

void MainWindow::ClearClicked() {
  page(CurPage).rowChanged = false;
  ClearPage(CurPage);
}

}  // namespace kelmora::ui

namespace kelmora::ui {

void MainWindow::ColumnDefinitionClicked() {
  const int p = CurPage;
  FieldEditor* definition = IsCatalog(p) ? Editor(p, 2) : nullptr;
  if (!definition) return;
  auto text =
      AskColumnDefinition({s_.dialogs(), s_.English(), s_.ProgramTitle()}, definition->text());
  if (text) {
    definition->setText(*text);
    page(p).rowChanged = true;
  }
  definition->widget()->setFocus();
}

void MainWindow::PasswordsClicked() {
  const int p = CurPage;
  if (!IsCatalog(p) || !Editor(p, 1) || !Editor(p, 2)) return;
  const std::string name = Trim(Editor(p, 1)->text());
  (void)commands::ManagePasswords(s_, name, Editor(p, 2)->text());
  // The protected table's page shows its new marks.
  if (const int t = FindTablePage(s_, name); t != 0 && !page(t).warningOnly)
    page(t).message->setText(ToQString(ProtectionMarks(s_.Table(t), IsCatalog(t), s_.English())));
  RestoreFocus();
}

}  // namespace kelmora::ui

namespace kelmora::ui {
int MainWindow::RowChanged(int p) const { return p >= 1 && p <= static_cast<int>(pages_.size()) && page(p).rowChanged ? 1 : 0; }
}  // namespace kelmora::ui
