#include "ui/command_actions.h"

#include <QPushButton>
#include <QWidget>

namespace kelmora::ui {

QAction* MakeCommandAction(QWidget* window, const CommandActionSpec& spec) {
  auto* action = new QAction(spec.caption, window);
  action->setObjectName(spec.name);
  action->setShortcut(spec.keys);
  action->setShortcutContext(Qt::WindowShortcut);
  action->setToolTip(spec.toolTip.isEmpty() ? spec.keys.toString(QKeySequence::NativeText)
                                            : spec.toolTip);
  QObject::connect(action, &QAction::triggered, window, [run = spec.run] { run(); });
  window->addAction(action);
  return action;
}

QPushButton* MakeCommandButton(QAction* action, QWidget* parent) {
  auto* button = new QPushButton(action->text(), parent);
  button->setToolTip(action->toolTip());
  button->setEnabled(action->isEnabled());
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, button,
                   [button, action] { button->setEnabled(action->isEnabled()); });
  return button;
}

}  // namespace kelmora::ui
