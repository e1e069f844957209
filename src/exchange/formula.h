#pragma once
// A formula column's value, computed here as the spreadsheet computes it from the cells a
// workbook export writes, so that the export can store it as the formula's result and the
// page can show it. The formula is the spreadsheet formula the export writes
// (ConvertFormulaForRow): cell references of the row, numbers, + - * / ^, a postfix %, a
// sign before an operand and parentheses. Empty cells count as 0; a text cell counts as
// the number it writes as the office suite reads it in its default English locale (sign,
// digits grouped by commas, decimal point, exponent, a trailing "%", or an ISO date
// yyyy-mm-dd), any other text is #VALUE!; division by zero is #DIV/0!. A formula
// with anything else (a function, a string, a comparison, a reference to another row) is
// not computed here: the spreadsheet computes it when it opens the workbook.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/column.h"

namespace kelmora {

struct TableLayout;

// A cell of the sheet row as the export writes it.
struct FormulaCell {
  enum class Kind { kEmpty, kNumber, kText };
  Kind kind = Kind::kEmpty;
  double number = 0;
  std::string text;  // kText: Windows-1252
};

// What a formula gives: a number, a text (a reference to a text cell), a spreadsheet error
// such as "#VALUE!" or "#DIV/0!", "err!" for a formula the export does not write as a
// formula (FormulaAccepted refuses it), or nothing computed.
struct FormulaValue {
  enum class Kind { kNumber, kText, kError, kRefused, kNotComputed };
  Kind kind = Kind::kNotComputed;
  double number = 0;
  std::string text;  // kText: Windows-1252; kError: the error's name

  static FormulaValue Number(double v) { return {Kind::kNumber, v, {}}; }
  static FormulaValue Text(std::string t) { return {Kind::kText, 0, std::move(t)}; }
  static FormulaValue Error(std::string name) { return {Kind::kError, 0, std::move(name)}; }
  // As a field shows it: a number as NumberText, a text or error as it stands, "err!" for
  // a refused formula, "" when not computed.
  std::string Shown() const;
  bool operator==(const FormulaValue&) const = default;
};

// A formula column's formula (its name's text from "=" on) parsed once for every row.
class Formula {
 public:
  explicit Formula(std::string_view formula);
  ~Formula();
  Formula(Formula&&) noexcept;
  Formula& operator=(Formula&&) noexcept;

  // The export writes "err!" instead of the formula.
  bool refused() const { return refused_; }
  // The sheet columns (0-based) the formula reads, each once.
  const std::vector<size_t>& columns() const { return columns_; }
  // The value on a row whose cells are cell(column) for the sheet columns the formula reads.
  FormulaValue Evaluate(const std::function<FormulaValue(size_t column)>& cell) const;

  struct Node;

 private:
  bool refused_ = false;
  std::unique_ptr<Node> root_;  // null: not computed
  std::vector<size_t> columns_;
};

// The sheet cell a stored field becomes in a workbook export, and its width in characters.
struct ExportedCell {
  enum class Kind { kEmpty, kNumber, kDate, kText };
  Kind kind = Kind::kEmpty;
  double number = 0;                 // kNumber; kDate: the sheet's serial of the date
  int year = 0, month = 0, day = 0;  // kDate
  std::string text;                  // kText: Windows-1252, line breaks LF
  bool wrap = false;                 // a text of several lines
  size_t width = 0;                  // characters of its longest line
};
ExportedCell ExportedCellOf(const ColumnRecord& column, std::string_view field);
// The cell a formula reads from an exported cell.
FormulaCell FormulaCellOf(const ExportedCell& cell);

// The formula cells of a sheet made of a table's exported columns (the first
// ExportableColumns of them, those marked in exported): a formula's letters name the
// sheet's columns in export order, and a formula may read another formula's cell.
class FormulaSheet {
 public:
  FormulaSheet(const TableLayout& layout, const std::vector<bool>& exported);
  // Some exported column holds a formula.
  bool any() const { return !formulas_.empty(); }
  // Computes the formula cells of a row; field(c) is the stored field of table column c
  // (asked only of the exported columns the formulas read).
  void Compute(const std::function<std::string_view(size_t column)>& field);
  // The value computed for table column c on the last row computed; not computed for a
  // column that is no exported formula column.
  const FormulaValue& Value(size_t c) const;

 private:
  FormulaValue CellValue(size_t sheetColumn);

  const TableLayout& layout_;
  std::vector<size_t> sheet_;   // table column of each sheet column
  std::vector<int> formulaOf_;  // by sheet column: its formula's place in formulas_, -1
  std::vector<Formula> formulas_;
  std::vector<size_t> formulaColumn_;  // sheet column of each formula
  // The current row.
  const std::function<std::string_view(size_t)>* field_ = nullptr;
  std::vector<FormulaValue> values_;  // by formula
  std::vector<uint8_t> state_;        // by formula: 0 not yet, 1 computing, 2 done
};

// The spreadsheet letters of the 1-based column n: a..z, aa..zz; "" beyond 702.
std::string FormulaColumnLetters(size_t n);
// The formula text (from "=" on) with the column each reference names (found as the
// conversion finds them: a run of one or two letters not followed by "(") renamed:
// renumbered[n - 1] is the new 1-based place of column n, 0 when it is gone. False when a
// reference names a column that is gone, beyond renumbered, or whose new place has no
// letters; out is then unspecified.
bool RenameFormulaColumns(std::string_view formula, const std::vector<size_t>& renumbered,
                          std::string& out);

}  // namespace kelmora
