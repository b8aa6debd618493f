#pragma once
// The bars at the top of both base screens: the menu bar with the screen's one menu and the
// toolbar under it.

#include "screens/psScreensExport.h"
#include "ui/Commands.h"
#include "ui/StdCtrls.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace ps {

struct PS_SCREENS_EXPORT TScreenBars {
  // Lays screen out as a column: the menu bar mnuMenu holding the menu menuName, then the
  // toolbar panMenu ("Barra de comandos"), which holds the commands' buttons.
  TScreenBars(QWidget& screen, const QString& menuCaption, const QString& menuName);

  // Declares a command of the screen in its menu and, when spec names a button, on its
  // toolbar.
  TCommand Add(const TCommandSpec& spec, TNotifyEvent onClick) const;

  QWidget& screen;
  QVBoxLayout* column;
  QMenuBar* menuBar;
  QMenu* menu;
  TPanel* toolbar;
  QHBoxLayout* row;  // the toolbar's layout
};

}  // namespace ps
