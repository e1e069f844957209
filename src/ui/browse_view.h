#pragma once
// The Browse view of a table page: its rows as a grid (BrowseModel) in a window of their
// own beside the main window, with the row counter ("row N of M"). A click on the header of
// the key's or an index's column reads the rows in that order; Ctrl+C copies the selected
// cells as tab-separated lines; a double click or Enter on a row shows it on the page.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/browse_model.h"

class QLabel;
class QTableView;

namespace kelmora {
class Session;
}

namespace kelmora::ui {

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
  BrowseWindow(Session& s, int page, ShowRow showRow, QWidget* parent);

  BrowseModel& model() { return model_; }
  QTableView* view() const { return view_; }
  QLabel* counter() const { return counter_; }
  // The rows read again in the order they have (the count and the columns too), the
  // current cell and the scrolling kept where the rows allow. Done too whenever the view's
  // window is activated again after its rows were read, as the page may have changed them.
  void Reload();
  // The rows in the order of column; the sort indicator on its header.
  void SetOrder(const std::string& column);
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

  Session& s_;
  BrowseModel model_;
  ShowRow showRow_;
  QTableView* view_ = nullptr;
  QLabel* counter_ = nullptr;
};

}  // namespace kelmora::ui
