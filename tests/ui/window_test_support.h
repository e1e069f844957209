#pragma once
// What window tests share: the main window made on a session's data folder, shown and
// settled, and a table's page found by its tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>

#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

namespace kelmora::ui {

// The window of session s, shown; null (with a test failure) when it did not open.
inline std::unique_ptr<MainWindow> ShownWindow(Session& s, QtDialogs& qt) {
  QApplication::setQuitOnLastWindowClosed(false);
  auto window = std::make_unique<MainWindow>(s, qt);
  if (!window->ok()) {
    ADD_FAILURE() << "the window did not open";
    return nullptr;
  }
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  return window;
}

// The page (1-based) whose tab names table; 0 when there is none.
inline int PageOfTable(const MainWindow& w, const std::string& table) {
  for (int i = 0; i < w.multiPage()->count(); ++i)
    if (FromQString(w.multiPage()->tabText(i)) == table) return i + 1;
  return 0;
}

// n String*3 columns after a Unique key K: a table of more than one screen from 34 on.
inline std::string ColumnsDefinition(int n) {
  std::string d = "K As String*4 UseAs Key Unique";
  for (int k = 2; k <= n; ++k) d += "\r\nC" + std::to_string(k) + " As String*3";
  return d;
}

}  // namespace kelmora::ui
