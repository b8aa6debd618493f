// A screen command declared once: one action for the menu item and the toolbar button.

#include "ui/Commands.h"

#include <QLayout>

namespace ps {

// Builds one action owned by the screen and lets the menu and an optional toolbar button share it,
// so onClick is bound once, on the item.
TCommand AddCommand(QWidget& screen, QMenu* menu, QWidget* bar, const TCommandSpec& spec,
                    TNotifyEvent onClick) {
  auto* item = new TMenuItem(spec.caption, &screen, spec.itemName);
  item->OnClick = std::move(onClick);
  if (!spec.key.isEmpty()) {
    item->setShortcut(spec.key);
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut's context is the widget that holds the action, so the screen itself must own it
    // for the key to work from its child controls.
    screen.addAction(item);
    item->setToolTip(QStringLiteral("%1 (%2)").arg(item->iconText(),
                                                   spec.key.toString(QKeySequence::NativeText)));
  }
  if (menu) menu->addAction(item);
  TSpeedButton* button = nullptr;
  if (bar && !spec.buttonName.isEmpty()) {
    button = new TSpeedButton(QString(), bar, spec.buttonName);
    button->setDefaultAction(item);
    // Must follow setDefaultAction: SetCaption then writes the action's icon text, which the
    // button shows, and the menu text keeps its letter.
    button->SetCaption(spec.buttonCaption.isEmpty() ? item->iconText() : spec.buttonCaption);
    bar->layout()->addWidget(button);
  }
  return {item, button};
}

}  // namespace ps
