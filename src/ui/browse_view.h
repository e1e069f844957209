#pragma once
// The Browse view of a table page: its rows as a grid (BrowseModel) in a window of their
// own beside the main window, with a filter bar above and the row counter below. A click on
// the header of the key's or an index's column reads the rows in that order; Ctrl+F finds
// a text in the rows (F3 and Shift+F3 the next and previous); a changed cell is written by
// the page's Update; Ctrl+C copies the selected cells as tab-separated lines; a double click
// or Enter on a row shows it on the page. The rows are read again, the place kept, within a
// second of a change of the table's files by anybody.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "ui/browse_model.h"

class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace kelmora {
class Session;
}

namespace kelmora::ui {

class FilterBar;

// The switch of the window program that opens a table's grid at start.
inline constexpr const char* kBrowseSwitch = "--browse";

// Takes "--browse TABLE" out of the program's arguments and returns TABLE ("" when the
// switch is not there; a switch without a table gives a table named "").
struct BrowseArgument {
  bool given = false;
  std::string table;
};
BrowseArgument TakeBrowseSwitch(std::vector<std::string>& args);

class BrowseWindow : public QWidget {
  Q_OBJECT
 public:
  // The page's row to show: the page, the order's column, the text of that column in the
  // row and the row's number in the data file.
  using ShowRow = std::function<void(int page, const std::string& column,
                                     const std::string& keyText, int32_t dataRow)>;
  // A cell to write as the page's Update writes it: the row as ShowRow names it, the
  // table's column (0-based in its layout) and the new text; true when it was written.
  using UpdateCell = std::function<bool(int page, const std::string& column, const std::string& keyText,
                                        int32_t dataRow, size_t layoutColumn, const std::string& text)>;
  BrowseWindow(Session& s, int page, ShowRow showRow, UpdateCell updateCell, QWidget* parent);

  BrowseModel& model() { return model_; }
  QTableView* view() const { return view_; }
  QLabel* counter() const { return counter_; }
  FilterBar* filterBar() const { return filterBar_; }
  QWidget* findBar() const { return findBar_; }
  QLineEdit* findText() const { return findText_; }
  QLabel* findStatus() const { return findStatus_; }

  // The rows read again in the order and filter they have (the count and the columns too),
  // the current cell and the scrolling kept where the rows allow.
  void Reload();
  // The rows in the order of column; the sort indicator on its header.
  void SetOrder(const std::string& column);
  // The conditions of the filter bar applied (Filter), or every row again (All rows).
  void ApplyFilter();
  void ClearFilter();
  // The next (or previous) row after the current one that shows the find bar's text; the
  // grid goes to it. False when there is none (said in the find bar).
  bool FindNext(bool backward = false);
  // Reads the rows again when the table's files changed since they were read: what the
  // watch does every half second. True when they were read again.
  bool RefreshIfChanged();
  // The selected cells as tab-separated lines (a line per row, a cell not selected empty).
  QString SelectedText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void HeaderClicked(int section);
  void ShowCounter();
  void ShowCurrentRow();
  void MarkOrder();
  void AfterRead();
  bool WriteCell(int row, int section, const std::string& text);
  // Runs a reading that may show progress and be cancelled; false when it was cancelled.
  bool Cancellable(const std::function<void()>& work);
  // The same for a work that reads the rows again: the stamps of the table's files are
  // taken before it, for the watch to compare.
  bool ReadRows(const std::function<void()>& work);

  Session& s_;
  BrowseModel model_;
  ShowRow showRow_;
  UpdateCell updateCell_;
  QTableView* view_ = nullptr;
  QLabel* counter_ = nullptr;
  FilterBar* filterBar_ = nullptr;
  QWidget* findBar_ = nullptr;
  QLineEdit* findText_ = nullptr;
  QLabel* findStatus_ = nullptr;
  QTimer* watch_ = nullptr;
  std::vector<std::optional<platform::FileStamp>> stamps_;  // of the files when last read
  std::optional<std::vector<std::optional<platform::FileStamp>>> pending_;  // of a read running
  bool fitted_ = false;  // the column widths were fitted to the first rows read
};

}  // namespace kelmora::ui
