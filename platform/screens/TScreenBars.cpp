// The menu bar and the toolbar both base screens open with.

#include "screens/TScreenBars.h"

namespace ps {

// Builds the frame that a screen hangs its content on. The QVBoxLayout is constructed on the
// screen itself, so the screen must not have a layout yet; callers append below the toolbar
// through column, and Add puts their commands into the one menu and toolbar.
TScreenBars::TScreenBars(QWidget& screen, const QString& menuCaption, const QString& menuName)
    : screen(screen), column(new QVBoxLayout(&screen)), menuBar(new QMenuBar(&screen)) {
  column->setContentsMargins(0, 0, 0, 0);
  menuBar->setObjectName(QStringLiteral("mnuMenu"));
  menuBar->setNativeMenuBar(false);
  column->setMenuBar(menuBar);
  menu = menuBar->addMenu(menuCaption);
  menu->setObjectName(menuName);
  toolbar = new TPanel(&screen, QStringLiteral("panMenu"));
  toolbar->setAccessibleName(QStringLiteral("Barra de comandos"));
  row = new QHBoxLayout(toolbar);
  row->setContentsMargins(4, 2, 4, 2);
  column->addWidget(toolbar);
}

TCommand TScreenBars::Add(const TCommandSpec& spec, TNotifyEvent onClick) const {
  return AddCommand(screen, menu, toolbar, spec, std::move(onClick));
}

}  // namespace ps
