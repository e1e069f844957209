/*
 * Builds the filter bar's widgets and turns its condition lines into Condition values for the
 * grid. The constructor lays out a column of condition lines above a row of buttons and the count
 * label. Each AddCondition appends a Line whose widgets all live in one box, and lines_ keeps the
 * lines in screen order so that Conditions, ShowCount and ShowError can walk them. The operator
 * combo stores each FilterOp as item data, so the operator is read back from that data and not
 * from its shown text, which depends on the language.
 */
#include "ui/browse_filter_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt_dialogs.h"

namespace kelmora::ui {
namespace {

// Pairs each operator with its label in both languages. The table's order is the order of the
// operator combo, so its first entry is the operator a new line starts with.
struct OperatorName {
  FilterOp op;
  const char* english;
  const char* italian;
};
constexpr OperatorName kOperators[] = {
    {FilterOp::kEquals, "=", "="},
    {FilterOp::kStartsWith, "starts with", "inizia con"},
    {FilterOp::kContains, "contains", "contiene"},
    {FilterOp::kLess, "<", "<"},
    {FilterOp::kLessOrEqual, "<=", "<="},
    {FilterOp::kGreater, ">", ">"},
    {FilterOp::kGreaterOrEqual, ">=", ">="},
    {FilterOp::kBetween, "between", "tra"},
    {FilterOp::kEmpty, "is empty", "vuoto"},
};

}  // namespace

FilterBar::FilterBar(bool italian, QWidget* parent) : QWidget(parent), italian_(italian) {
  setObjectName("FilterBar");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(2);
  linesLayout_ = new QVBoxLayout();
  linesLayout_->setSpacing(2);
  outer->addLayout(linesLayout_);
  auto* buttons = new QHBoxLayout();
  auto* add = new QPushButton(italian ? "+ Condizione" : "+ Condition", this);
  add->setObjectName("FilterAdd");
  add->setToolTip(italian ? "Un'altra condizione (tutte devono valere)"
                          : "Another condition (a row must meet all of them)");
  auto* apply = new QPushButton(italian ? "Filtra" : "Filter", this);
  apply->setObjectName("FilterApply");
  auto* clear = new QPushButton(italian ? "Tutte le righe" : "All rows", this);
  clear->setObjectName("FilterClear");
  count_ = new QLabel(this);
  count_->setObjectName("FilterCount");
  buttons->addWidget(add);
  buttons->addWidget(apply);
  buttons->addWidget(clear);
  buttons->addWidget(count_, 1);
  outer->addLayout(buttons);
  // The clicked signal carries a bool. The lambda drops it so that AddCondition gets its default
  // column of -1, which is clamped to the first column, and not a checked state of 0 or 1.
  connect(add, &QPushButton::clicked, this, [this] { AddCondition(); });
  connect(apply, &QPushButton::clicked, this, &FilterBar::applyRequested);
  // The lines are removed before clearRequested is emitted, so the bar already shows no conditions
  // when the grid reads every row again.
  connect(clear, &QPushButton::clicked, this, [this] {
    ClearConditions();
    emit clearRequested();
  });
}

// Refills each existing line's combo and selects its former column again by its text. A column no
// longer offered falls back to the first one: a line on "Price" selects "Name" once the columns
// become {"Name", "Code"}.
void FilterBar::SetColumns(const std::vector<QString>& names) {
  columns_ = names;
  for (Line& line : lines_) {
    const QString was = line.column->currentText();
    line.column->clear();
    for (const QString& name : columns_) line.column->addItem(name);
    const int at = line.column->findText(was);
    line.column->setCurrentIndex(at >= 0 ? at : 0);
  }
}

void FilterBar::AddCondition(int column) {
  Line line;
  line.box = new QWidget(this);
  auto* row = new QHBoxLayout(line.box);
  row->setContentsMargins(0, 0, 0, 0);
  line.column = new QComboBox(line.box);
  line.column->setObjectName("FilterColumn");
  for (const QString& name : columns_) line.column->addItem(name);
  // Any column out of range, -1 included, is clamped into 0..size-1, so column 7 with 5 columns
  // selects index 4. With no columns, both bounds are 0.
  line.column->setCurrentIndex(std::clamp(column, 0, std::max(0, static_cast<int>(columns_.size()) - 1)));
  line.op = new QComboBox(line.box);
  line.op->setObjectName("FilterOperator");
  for (const OperatorName& o : kOperators)
    line.op->addItem(italian_ ? o.italian : o.english, static_cast<int>(o.op));
  line.value = new QLineEdit(line.box);
  line.value->setObjectName("FilterValue");
  line.value->setPlaceholderText(italian_ ? "valore" : "value");
  line.upTo = new QLineEdit(line.box);
  line.upTo->setObjectName("FilterUpTo");
  line.upTo->setPlaceholderText(italian_ ? "fino a" : "up to");
  line.remove = new QToolButton(line.box);
  line.remove->setObjectName("FilterRemove");
  line.remove->setText(QStringLiteral("\u2715"));
  line.remove->setToolTip(italian_ ? "Togli la condizione" : "Remove the condition");
  row->addWidget(line.column);
  row->addWidget(line.op);
  row->addWidget(line.value, 1);
  row->addWidget(line.upTo, 1);
  row->addWidget(line.remove);
  linesLayout_->addWidget(line.box);
  // The lambdas capture the box pointer, not the Line or its index. Elements of lines_ move when
  // another line is erased, but the box keeps naming the same line.
  QWidget* box = line.box;
  connect(line.value, &QLineEdit::returnPressed, this, &FilterBar::applyRequested);
  connect(line.upTo, &QLineEdit::returnPressed, this, &FilterBar::applyRequested);
  connect(line.remove, &QToolButton::clicked, this, [this, box] { RemoveLine(box); });
  // On an operator change, the lambda looks up the line by its box in lines_ as it is at that
  // moment, then shows or hides its upper bound.
  connect(line.op, &QComboBox::currentIndexChanged, this, [this, box] {
    for (Line& l : lines_)
      if (l.box == box) ShowUpTo(l);
  });
  lines_.push_back(line);
  // Applied once for the starting operator. The items were added before the connect, so the index
  // change they caused reached no handler.
  ShowUpTo(lines_.back());
  lines_.back().value->setFocus();
}

void FilterBar::ShowUpTo(Line& line) {
  // Only "between" shows the second field, and only "is empty" disables the value field.
  // Conditions and ShowError read these same two states.
  const auto op = static_cast<FilterOp>(line.op->currentData().toInt());
  line.upTo->setVisible(op == FilterOp::kBetween);
  line.value->setEnabled(op != FilterOp::kEmpty);
}

void FilterBar::RemoveLine(QWidget* box) {
  // A box no longer in lines_ returns without touching anything.
  auto it = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.box == box; });
  if (it == lines_.end()) return;
  lines_.erase(it);
  // The box is hidden at once so the layout closes the gap now. Deletion is deferred because this
  // call comes from the remove button inside the box.
  box->hide();
  box->deleteLater();
}

void FilterBar::ClearConditions() {
  for (Line& line : lines_) {
    line.box->hide();
    line.box->deleteLater();
  }
  lines_.clear();
}

// Texts pass through FromQString. The value stays default for "is empty" and the upper bound is
// filled only for "between", so text left in a hidden or disabled field never reaches the filter.
std::vector<Condition> FilterBar::Conditions() const {
  std::vector<Condition> out;
  for (const Line& line : lines_) {
    Condition c;
    c.column = FromQString(line.column->currentText());
    c.op = static_cast<FilterOp>(line.op->currentData().toInt());
    if (c.op != FilterOp::kEmpty) c.value = FromQString(line.value->text());
    if (c.op == FilterOp::kBetween) c.upTo = FromQString(line.upTo->text());
    out.push_back(std::move(c));
  }
  return out;
}

// Every field's error background and the label's error colour from ShowError are reset first,
// whether or not a count is shown.
void FilterBar::ShowCount(long long matching, bool filtered) {
  for (const Line& line : lines_) {
    line.value->setStyleSheet(QString());
    line.upTo->setStyleSheet(QString());
  }
  count_->setStyleSheet(QString());
  if (!filtered) {
    count_->clear();
    return;
  }
  count_->setText((italian_ ? QStringLiteral("Righe che soddisfano il filtro: %1")
                            : QStringLiteral("Rows meeting the filter: %1"))
                      .arg(matching));
}

// Marks each enabled value field and each visible upper bound whose text equals subject exactly,
// so a value repeated in two lines marks both. A subject matching no field changes only the label.
void FilterBar::ShowError(const QString& text, const std::string& subject) {
  count_->setText(text);
  count_->setStyleSheet(QStringLiteral("color: #c00000"));
  const QString marked = ToQString(subject);
  for (const Line& line : lines_) {
    if (line.value->isEnabled() && line.value->text() == marked)
      line.value->setStyleSheet(QStringLiteral("background: #ffd0d0"));
    if (!line.upTo->isHidden() && line.upTo->text() == marked)
      line.upTo->setStyleSheet(QStringLiteral("background: #ffd0d0"));
  }
}

}  // namespace kelmora::ui
