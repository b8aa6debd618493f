#pragma once
// A screen command declared once: one action that is its menu item and that its toolbar
// button shows and triggers.

#include "ui/Buttons.h"
#include "ui/Events.h"
#include "ui/psUiExport.h"

#include <QKeySequence>
#include <QMenu>
#include <QString>

namespace ps {

struct TCommandSpec {
  QString caption;          // the menu item's text, its Alt letter marked with '&'
  QString itemName;         // the menu item's objectName
  QString buttonName = {};  // the toolbar button's objectName; empty: no button
  // A key that works wherever the focus is on the screen; the button's tool tip names it.
  QKeySequence key = {};
  // What the button shows, '&' marking a letter of its own; empty: the caption without its
  // letter (the toolbar takes no focus, the menu has the letter).
  QString buttonCaption = {};
};

struct TCommand {
  TMenuItem* item;
  TSpeedButton* button;  // nullptr when the command has no button
};

// Declares spec on screen: the action (text, key, enabled state, run by onClick) goes into
// menu when given, and its button, shown by the same action, into bar's layout when the
// spec names one. Enabling or disabling either the item or the button sets both.
PS_UI_EXPORT TCommand AddCommand(QWidget& screen, QMenu* menu, QWidget* bar,
                                 const TCommandSpec& spec, TNotifyEvent onClick);

}  // namespace ps
