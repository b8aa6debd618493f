#pragma once
// Walks a window for the controls a person works with and reports those that a keyboard or
// a screen reader user could not name: no object name, or no accessible name.

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStringList>
#include <QTabBar>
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

// The Alt letter of a caption ("&&" is a literal ampersand), lower-cased; null when none.
inline QChar MnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i)
    if (text[i] == QLatin1Char('&')) {
      if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toLower();
      ++i;
    }
  return {};
}

// One line per Alt letter that two visible controls of the window take: buttons, labels with
// a buddy, group boxes, tabs and the menu bar's menus. The items inside a menu are a scope
// of their own and are not walked.
inline QStringList RepeatedMnemonics(QWidget* window) {
  QMap<QChar, QStringList> takers;
  const auto take = [&](QWidget* w, const QString& text) {
    const QChar letter = MnemonicOf(text);
    if (!letter.isNull()) takers[letter] << QStringLiteral("%1 \"%2\"").arg(w->objectName(), text);
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisibleTo(window) || IsQtPart(w)) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) take(b, b->text());
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) take(l, l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) take(g, g->title());
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) take(t, t->tabText(i));
    if (auto* m = qobject_cast<QMenuBar*>(w))
      for (QAction* a : m->actions())
        if (a->isVisible()) take(m, a->text());
  }
  QStringList out;
  for (auto it = takers.cbegin(); it != takers.cend(); ++it)
    if (it.value().size() > 1) {
      QStringList names = it.value();
      names.sort();
      out << QStringLiteral("Alt+%1: %2").arg(it.key().toUpper(), names.join(QStringLiteral(", ")));
    }
  return out;
}

}  // namespace pstest
