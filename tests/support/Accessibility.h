#pragma once
// Walks a window for the controls a person works with and reports those that a keyboard or
// a screen reader user could not name: no object name, or no accessible name.

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

namespace pstest {

inline QString AccessibleNameOf(QWidget* w) {
  QString name = w->accessibleName();
  if (name.trimmed().isEmpty())
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
      name = iface->text(QAccessible::Name);
  return name.trimmed();
}

// Parts Qt makes inside its own widgets (scroll bars, title-bar buttons, ...), not ours.
inline bool IsQtPart(QWidget* w) {
  return w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QScrollBar*>(w) ||
         w->inherits("QTableCornerButton");
}

// One line per control that takes the focus or is a button, and per menu action, that lacks
// an object name or an accessible name. `skip` names subtrees left to their own checks.
inline QStringList UnnamedControls(QWidget* root, const QList<QWidget*>& skip = {}) {
  QStringList out;
  const auto skipped = [&](QWidget* w) {
    for (QWidget* s : skip)
      if (s != root && (w == s || s->isAncestorOf(w))) return true;
    return false;
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (IsQtPart(w) || skipped(w)) continue;
    const bool interactive = (w->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(w);
    if (!interactive) continue;
    const QString name = AccessibleNameOf(w);
    if (w->objectName().isEmpty() || name.isEmpty())
      out << QStringLiteral("%1 \"%2\" (accessible name \"%3\")")
                 .arg(QLatin1String(w->metaObject()->className()), w->objectName(), name);
  }
  for (QAction* a : root->findChildren<QAction*>()) {
    if (a->isSeparator()) continue;
    bool inMenu = false;
    for (QObject* o : a->associatedObjects())
      if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o)) inMenu = true;
    if (!inMenu) continue;
    // A submenu's entry is named by its menu.
    const QString objectName = a->menu() ? a->menu()->objectName() : a->objectName();
    if (objectName.isEmpty() || QString(a->text()).remove(QLatin1Char('&')).trimmed().isEmpty())
      out << QStringLiteral("menu item \"%1\" \"%2\"").arg(objectName, a->text());
  }
  return out;
}

}  // namespace pstest
