/*
 * Turns a PageSpec into the widgets of one table page and keeps per-column lookups for them. Build
 * deletes the old controls and sizes the per-column vectors to the table's column count plus one,
 * leaving index 0 unused. It then creates each spec as a label, button or FieldEditor, recording
 * captions, editors, colours and screens by 1-based column. rowChanged_, focusField_ and editors_
 * are handed to the FieldPage made in the constructor, which handles field typing. ShowScreen,
 * ShowValues and the Clear methods work on these vectors, and mouse gestures on the page go out
 * through the Hooks callbacks.
 */
#include "ui/table_page.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <utility>

#include "commands/formula_fields.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/table_desc.h"
#include "ui/field_editor.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

namespace {

// The installed family standing for a named font, chosen once.
QString Family(FontFamily f) {
  // Function-local statics run the font lookup once per process; the first installed name in the
  // list wins, else the system font.
  static const QString sans = [] {
    const QStringList have = QFontDatabase::families();
    for (const char* name : {"Tahoma", "Liberation Sans", "DejaVu Sans", "Noto Sans"})
      if (have.contains(name)) return QString(name);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  static const QString mono = [] {
    const QStringList have = QFontDatabase::families();
    for (const char* name :
         {"Courier", "Courier New", "Liberation Mono", "DejaVu Sans Mono", "Noto Mono"})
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
    // The first word of a line is always taken, so a single word wider than width still gets a
    // line of its own. Example: if "Copy table" is wider than width, the caption becomes
    // "Copy\ntable".
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
      out += (out.isEmpty() ? "" : "\n") + line;
      line = word;
    } else {
      line = candidate;
    }
  }
  // An empty or all-blank text gives "".
  return out + (out.isEmpty() ? "" : "\n") + line;
}

}  // namespace

QFont ControlFont(FontFamily f, double size, bool bold) {
  QFont font(Family(f));
  font.setPointSizeF(size);
  font.setBold(bold);
  return font;
}

TablePage::TablePage(const WindowLinks& links, int page, Hooks hooks) : hooks_(std::move(hooks)) {
  setMouseTracking(true);  // the mouse off the fields takes their tooltips away
  // The FieldPage is made once per page; each Build only calls its Rebuild.
  fields_ = std::make_unique<FieldPage>(
      FieldPage::Links{links.session, links.filling, links.layoutMode, links.status, links.list,
                       links.listShown, rowChanged_, focusField_, editors_},
      page);
}

TablePage::~TablePage() = default;

FieldEditor* TablePage::editor(int k) const {
  // Index 0 and out-of-range columns give null; fieldColor gives the window colour in the same
  // cases.
  return k >= 1 && k < static_cast<int>(editors_.size()) ? editors_[k] : nullptr;
}

QLabel* TablePage::caption(int k) const {
  return k >= 1 && k < static_cast<int>(captions_.size()) ? captions_[k] : nullptr;
}

uint32_t TablePage::fieldColor(int k) const {
  return k >= 1 && k < static_cast<int>(fieldColors_.size()) ? fieldColors_[k] : kColorWindow;
}

void TablePage::ClearControls() {
  for (FieldEditor* e : findChildren<FieldEditor*>(Qt::FindDirectChildrenOnly)) {
    // Detached at once so findChild by name, as in FocusLastField, no longer finds them;
    // destruction waits for the event loop.
    e->setParent(nullptr);
    e->deleteLater();
  }
  for (QWidget* w : items_) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  items_.clear();
  // These are set again only if the new spec holds controls with those roles.
  message_ = counter_ = nullptr;
  next_ = previous_ = nullptr;
}

void TablePage::Build(const PageSpec& layout, const TableDesc& t, bool catalog) {
  ClearControls();
  // One slot more than the columns, so slot k is column k. Example: 5 columns give vectors of 6.
  const size_t columns = t.Layout.Columns.size() + 1;
  editors_.assign(columns, nullptr);
  captions_.assign(columns, nullptr);
  fieldColors_.assign(columns, kColorWindow);
  fieldScreens_.assign(columns, 1);
  pseudo_.assign(columns, false);
  // SkipLine pseudo-columns are flagged here, and ShowScreen keeps them hidden.
  for (size_t k = 1; k < columns; ++k) pseudo_[k] = IsSkipLineColumn(t.Layout.Columns[k - 1]);
  controlLayouts_ = layout.controls;
  screen_ = 1;
  screens_ = layout.screens;
  warningOnly_ = layout.warningOnly;

  // items_ stays parallel to controlLayouts_: item i is control i, which ShowScreen relies on.
  for (const ControlSpec& c : controlLayouts_) {
    QWidget* w = c.kind == ControlSpec::Kind::Label    ? MakeLabel(c)
                 : c.kind == ControlSpec::Kind::Button ? MakeButton(c)
                                                       : MakeEditor(c);
    w->setObjectName(ToQString(c.name));
    w->setGeometry(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
    w->setFont(ControlFont(c.font, c.fontSize, c.bold));
    w->setVisible(c.visible);
    items_.push_back(w);
  }
  // The page's own size: its controls' extent; a smaller window scrolls it.
  QRect used;
  for (QWidget* w : items_) used |= w->geometry();
  // A QRect's right and bottom are inclusive. Example: a control at 10 with width 100 has right
  // 109, giving a minimum width of 110.
  setMinimumSize(used.right() + 1, used.bottom() + 1);
  // Rebuilt after editors_ is filled, and given the message label found in MakeLabel.
  fields_->Rebuild(catalog, message_);
}

QWidget* TablePage::MakeLabel(const ControlSpec& c) {
  auto* label = new QLabel(ToQString(c.caption), this);
  label->setWordWrap(c.wordWrap);
  if (c.centred) label->setAlignment(Qt::AlignCenter);
  if (c.role == ControlSpec::Role::kMessage) message_ = label;
  else if (c.role == ControlSpec::Role::kCaption) captions_[c.column] = label;
  else if (c.role == ControlSpec::Role::kCounter) counter_ = label;
  return label;
}

QWidget* TablePage::MakeButton(const ControlSpec& c) {
  auto* button = new QPushButton(this);
  // The font is set before wrapping so the metrics match the font the button shows; lines are
  // measured 8 pixels narrower than the button.
  button->setFont(ControlFont(c.font, c.fontSize, c.bold));
  button->setText(c.wordWrap ? Wrapped(ToQString(c.caption), button->fontMetrics(), Px(c.width) - 8)
                             : ToQString(c.caption));
  button->setEnabled(c.enabled);
  if (!c.tabStop) button->setFocusPolicy(Qt::NoFocus);
  if (c.role == ControlSpec::Role::kNextScreen) next_ = button;
  if (c.role == ControlSpec::Role::kPreviousScreen) previous_ = button;
  // The role is captured by value, so each button reports its own role to buttonClicked.
  connect(button, &QPushButton::clicked, this, [this, role = c.role] {
    if (hooks_.buttonClicked) hooks_.buttonClicked(role);
  });
  return button;
}

QWidget* TablePage::MakeEditor(const ControlSpec& c) {
  auto* editor = new FieldEditor(this, c.multiLine, c.field);
  QWidget* w = editor->widget();
  editor->setText(c.caption);
  // A Text field is read-only until it is enlarged of itself; only a formula locks it.
  editor->setLocked(c.locked && (!editor->isText() || editor->formula()));
  if (editor->formula()) w->setToolTip(ToQString(editor->formulaText()));
  editor->setBackColor(c.backColor);
  if (!c.tabStop) w->setFocusPolicy(Qt::NoFocus);
  if (c.role == ControlSpec::Role::kField) {
    // Only kField editors enter the column lookups; a placeholder editor lives only in items_.
    editors_[c.column] = editor;
    fieldColors_[c.column] = c.backColor;
    fieldScreens_[c.column] = c.screen;
    // Typing, keys and gestures of the field.
    editor->Attach(fields_.get());
    // The editor is the connection's context, so the hook stops when the editor is destroyed.
    connect(editor, &FieldEditor::wordExportRequested, editor, [this, editor] {
      if (hooks_.wordExport) hooks_.wordExport(editor);
    });
    connect(editor, &FieldEditor::wordImportRequested, editor, [this, editor] {
      if (hooks_.wordImport) hooks_.wordImport(editor);
    });
    w->installEventFilter(this);  // the page remembers the editor that had the focus
  }
  return w;
}

void TablePage::ShowScreen(int s) {
  // Out-of-range screens are ignored.
  if (s < 1 || s > screens_) return;
  screen_ = s;
  for (size_t i = 0; i < controlLayouts_.size(); ++i) {
    const ControlSpec& c = controlLayouts_[i];
    // Controls with no column, such as the message, counter and buttons, keep their visibility.
    if (c.column == 0) continue;
    items_[i]->setVisible(c.screen == s && !pseudo_[c.column]);
  }
  // Example: screen 2 of 3 shows "2/3".
  if (counter_) counter_->setText(QString("%1/%2").arg(s).arg(screens_));
  if (previous_) previous_->setEnabled(s > 1);
  if (next_) next_->setEnabled(s < screens_);
  // The first field of the new screen, with its help text and status: the last screen's
  // field status must not stay in the message line.
  FocusFirstVisibleField(true);
}

void TablePage::MarkKeyFields(const TableDesc& t, bool catalog, const std::string& reading) {
  auto color = [](QLabel* l, uint32_t c) {
    if (l) l->setStyleSheet(QString("color: %1;").arg(ColorName(c)));
  };
  if (catalog) {
    // On the catalogue page, only the first caption is coloured, and the others are left as they
    // are.
    if (captions_.size() > 1) color(captions_[1], kColorBlue);
    return;
  }
  // Every caption goes black first, so only the matching column ends up coloured.
  for (size_t k = 1; k < captions_.size(); ++k) color(captions_[k], kColorBlack);
  for (size_t k = 1; k < captions_.size(); ++k) {
    if (!EqualText(Trim(t.Layout.Columns[k - 1].Name), Trim(reading))) continue;
    const bool uniqueKey =
        EqualText(Trim(reading), Trim(t.Positions[0].Column())) && t.Layout.UniqueKey;
    color(captions_[k], uniqueKey ? kColorBlue : kColorYellow);
  }
}

void TablePage::ShowValues(const TableDesc& t, const std::vector<Value>& values) {
  // A formula field shows the value computed from the row, not the stored one.
  const std::vector<std::optional<std::string>> formulas = commands::FormulaFieldTexts(t, values);
  for (size_t k = 1; k < editors_.size(); ++k) {
    if (!editors_[k]) continue;
    const ColumnRecord& c = t.Layout.Columns[k - 1];
    if (IsSkipLineColumn(c)) {
      // A SkipLine column shows a line break instead of a value.
      editors_[k]->setText("\r\n");
      continue;
    }
    if (k - 1 < formulas.size() && formulas[k - 1]) {
      editors_[k]->setText(*formulas[k - 1]);
      continue;
    }
    // A row with fewer values than columns leaves the remaining fields empty.
    std::string field = k - 1 < values.size() ? values[k - 1].ToText() : std::string();
    editors_[k]->setText(DisplayText(c, field));
  }
}

void TablePage::ClearFields(const TableDesc& t, bool catalog) {
  for (size_t k = 1; k < editors_.size(); ++k) {
    if (!editors_[k] || IsSkipLineColumn(t.Layout.Columns[k - 1])) continue;
    editors_[k]->setText("");
    // Only fields laid out with the window colour get it back; key colours from the layout stay.
    if (fieldColors_[k] == kColorWindow) editors_[k]->setBackColor(kColorWindow);
    // On the catalogue page, the first field is unlocked for a new entry.
    if (catalog && k == 1) editors_[k]->setLocked(false);
  }
}

void TablePage::ClearFieldColors() {
  for (size_t k = 1; k < editors_.size(); ++k)
    if (editors_[k] && fieldColors_[k] == kColorWindow) editors_[k]->setBackColor(kColorWindow);
}

void TablePage::ClearRedFields() {
  for (size_t k = 1; k < editors_.size(); ++k)
    if (editors_[k] && editors_[k]->backColor() == kColorRed)
      editors_[k]->setBackColor(fieldColors_[k]);
}

std::vector<std::string> TablePage::TypedTexts() const {
  // Entry i holds column i+1, with "" where a column has no editor.
  std::vector<std::string> texts;
  for (size_t k = 1; k < editors_.size(); ++k)
    texts.push_back(editors_[k] ? editors_[k]->text() : "");
  return texts;
}

void TablePage::FocusLastField() {
  if (focusField_.empty()) return;
  if (auto* w = findChild<QWidget*>(ToQString(focusField_))) {
    w->setFocus();
    // An enlarged field (the full width of the page) shows its tip as such.
    const int enlarged = w->width() == Px(583) ? 1 : 0;
    for (FieldEditor* e : editors_)
      if (e && e->widget() == w) fields_->ShowFieldTip(*e, enlarged);
  }
}

void TablePage::FocusFirstVisibleField(bool status) {
  for (size_t k = 1; k < editors_.size(); ++k) {
    FieldEditor* e = editors_[k];
    // isVisible skips editors on other screens and hidden pseudo-columns.
    if (!e || !e->widget()->isVisible()) continue;
    e->widget()->setFocus();
    // Without status, only the focus moves, and focusField_ and the message line are left alone.
    if (status) {
      focusField_ = e->name();
      fields_->ShowFieldTip(*e, 0);
      fields_->ShowStatus(*e);
    }
    break;
  }
}

void TablePage::mouseMoveEvent(QMouseEvent* event) {
  // The mouse is on the page, off the fields: a long value's tooltip goes.
  for (FieldEditor* e : editors_)
    if (e && e->widget()->isVisible() && !e->widget()->toolTip().isEmpty())
      e->widget()->setToolTip(QString());
  QWidget::mouseMoveEvent(event);
}

void TablePage::mousePressEvent(QMouseEvent* event) {
  // Shift+Click on the page, as on its tab: the table's crypto key.
  if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ShiftModifier) {
    if (hooks_.shiftClicked) hooks_.shiftClicked();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TablePage::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click on the page, as on its tab: the page is cleared for a new row.
  if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
    if (hooks_.doubleClicked) hooks_.doubleClicked();
    event->accept();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void TablePage::mouseReleaseEvent(QMouseEvent* event) {
  // The right button acts on release, and only without modifiers.
  if (event->button() == Qt::RightButton && event->modifiers() == Qt::NoModifier) {
    if (hooks_.rightClicked) hooks_.rightClicked();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

bool TablePage::eventFilter(QObject* watched, QEvent* event) {
  // focusField_ is updated only while hooks_.current reports true; the object name is stored in
  // Windows-1252 for FocusLastField's lookup.
  if (event->type() == QEvent::FocusIn && hooks_.current && hooks_.current()) {
    for (size_t k = 1; k < editors_.size(); ++k)
      if (editors_[k] && editors_[k]->widget() == watched)
        focusField_ = FromQString(editors_[k]->widget()->objectName());
  }
  // The event is always passed on, never consumed.
  return QWidget::eventFilter(watched, event);
}

}  // namespace kelmora::ui
