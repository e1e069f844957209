#pragma once
// The filter bar of a Browse view: conditions on the grid's columns (a column, an operator,
// a value and, for "between", an upper bound), all of which a row must meet, with the count
// of the rows that meet them. The bar only gathers the conditions; the grid runs them.
#include <QString>
#include <QWidget>
#include <vector>

#include "storage/row_filter.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace kelmora::ui {

class FilterBar : public QWidget {
  Q_OBJECT
 public:
  FilterBar(bool italian, QWidget* parent);

  // The columns a condition may name, as the grid's headers show them; conditions already
  // there keep their column where it is still offered.
  void SetColumns(const std::vector<QString>& names);
  // A new condition line on the column of grid section column (0 when -1), its value field
  // focused.
  void AddCondition(int column = -1);
  // The conditions of the lines, in order (texts in Windows-1252).
  std::vector<Condition> Conditions() const;
  // Every line removed.
  void ClearConditions();
  int lineCount() const { return static_cast<int>(lines_.size()); }

  // The count of the rows shown, or nothing when the grid is not filtered.
  void ShowCount(long long matching, bool filtered);
  // What is wrong with a condition, in place of the count, the value at fault marked.
  void ShowError(const QString& text, const std::string& subject);
  QLabel* countLabel() const { return count_; }

 signals:
  // Filter pressed (or Enter in a value): the grid filters by Conditions().
  void applyRequested();
  // Clear pressed: every row again.
  void clearRequested();

 private:
  struct Line {
    QWidget* box = nullptr;
    QComboBox* column = nullptr;
    QComboBox* op = nullptr;
    QLineEdit* value = nullptr;
    QLineEdit* upTo = nullptr;
    QToolButton* remove = nullptr;
  };
  void RemoveLine(QWidget* box);
  void ShowUpTo(Line& line);

  bool italian_;
  std::vector<QString> columns_;
  std::vector<Line> lines_;
  QVBoxLayout* linesLayout_ = nullptr;
  QLabel* count_ = nullptr;
};

}  // namespace kelmora::ui
