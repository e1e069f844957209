#pragma once
// The window's commands as actions: each command is one QAction, which carries its name,
// caption, keys, tooltip and handler, and the button of the command only triggers it. The
// keys of an action work wherever the focus is in the window.
#include <QAction>
#include <QKeySequence>
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

namespace kelmora::ui {

// One command. name: the action's object name (the button's name and "Key", as the
// shortcuts have always been found); toolTip: the button's tooltip, the keys' own text when
// empty.
struct CommandActionInfo {
  QString name;
  QString caption;
  QKeySequence keys;
  QString toolTip;
  std::function<void()> run;
};

// The action of command, added to window so that its keys work in the whole window.
QAction* MakeCommandAction(QWidget* window, const CommandActionInfo& command);

// A button of parent showing action's caption and tooltip: a click triggers the action, and
// the button is enabled while the action is.
QPushButton* MakeCommandButton(QAction* action, QWidget* parent);

}  // namespace kelmora::ui
