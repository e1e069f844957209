/*
 * Builds a window's command actions and their buttons: the action, owned by and added to the
 * window, holds the keys and the handler, while a button only forwards clicks to it and follows
 * its enabled state.
 */
#include "ui/command_actions.h"

#include <QPushButton>
#include <QWidget>

namespace kelmora::ui {

QAction* MakeCommandAction(QWidget* window, const CommandActionInfo& command) {
  auto* action = new QAction(command.caption, window);
  action->setObjectName(command.name);
  action->setShortcut(command.keys);
  action->setShortcutContext(Qt::WindowShortcut);
  action->setToolTip(command.toolTip.isEmpty() ? command.keys.toString(QKeySequence::NativeText)
                                            : command.toolTip);
  // The handler is captured by copy, so command need not outlive the call.
  QObject::connect(action, &QAction::triggered, window, [run = command.run] { run(); });
  window->addAction(action);
  return action;
}

QPushButton* MakeCommandButton(QAction* action, QWidget* parent) {
  auto* button = new QPushButton(action->text(), parent);
  button->setToolTip(action->toolTip());
  button->setEnabled(action->isEnabled());
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  // The initial state is copied above because changed fires only on later changes.
  QObject::connect(action, &QAction::changed, button,
                   [button, action] { button->setEnabled(action->isEnabled()); });
  return button;
}

}  // namespace kelmora::ui
