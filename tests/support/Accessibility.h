#pragma once
// Walks a window for the controls a person works with and reports those that a keyboard or
// a screen reader user could not name (no object name, or no accessible name), could not
// reach with Tab, or could not tell apart by their Alt letters.

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include <functional>

namespace pstest {

inline QString AccessibleNameOf(QWidget* w) {
  QString name = w->accessibleName();
  if (name.trimmed().isEmpty())
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
      name = iface->text(QAccessible::Name);
  return name.trimmed();
}

// Parts Qt makes inside its own widgets (scroll bars, title-bar buttons, the resize grip in a
// dialog's corner, ...), not ours.
inline bool IsQtPart(QWidget* w) {
  return w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QScrollBar*>(w) ||
         w->inherits("QTableCornerButton") || qobject_cast<QSizeGrip*>(w);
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

// One line per menu of the bar, and per submenu, in which a visible item has no Alt letter
// or shares its letter with another visible item of the same menu.
inline QStringList MenuMnemonicFaults(QMenuBar* bar) {
  QStringList out;
  const std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    QMap<QChar, QStringList> takers;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      const QChar letter = MnemonicOf(a->text());
      if (letter.isNull())
        out << QStringLiteral("%1: \"%2\" has no letter").arg(menu->objectName(), a->text());
      else
        takers[letter] << QStringLiteral("\"%1\"").arg(a->text());
      if (a->menu()) walk(a->menu());
    }
    for (auto it = takers.cbegin(); it != takers.cend(); ++it)
      if (it.value().size() > 1)
        out << QStringLiteral("%1: Alt+%2: %3")
                   .arg(menu->objectName(), it.key().toUpper(),
                        it.value().join(QStringLiteral(", ")));
  };
  for (QAction* a : bar->actions())
    if (a->menu() && a->isVisible()) walk(a->menu());
  return out;
}

// Presses key (Tab, or Shift+Backtab) on the focus widget again and again and gives the
// widgets the focus stops on, the one it starts on first. The walk ends when the focus comes
// back to a stop it made, goes nowhere, or lands on a control for which keepsTab is true: one that
// uses the key for itself (a grid moves along its cells, and at its last row starts a new
// one), where going on would no longer walk the window.
inline QList<QWidget*> FocusStops(Qt::Key key, const std::function<bool(QWidget*)>& keepsTab,
                                  int limit = 60) {
  const Qt::KeyboardModifiers modifiers =
      key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
  QList<QWidget*> stops;
  QWidget* first = QApplication::focusWidget();
  for (QWidget* w = first; w && stops.size() < limit;) {
    stops << w;
    if (stops.size() > 1 && keepsTab(w)) break;
    QTest::keyClick(w, key, modifiers);
    QApplication::processEvents();
    QWidget* next = QApplication::focusWidget();
    if (stops.contains(next)) break;
    w = next;
  }
  return stops;
}

// The object names of stops, each the nearest named widget that holds it ("a, b, c").
inline QString StopNames(const QList<QWidget*>& stops) {
  QStringList names;
  for (QWidget* w : stops) {
    QWidget* named = w;
    while (named && (named->objectName().isEmpty() || IsQtPart(named)))
      named = named->parentWidget();
    names << (named ? named->objectName() : QString());
  }
  return names.join(QStringLiteral(", "));
}

// One line per control under root that Tab would stop on (visible, enabled, taking the focus
// by Tab) that none of stops is or holds. Tab stops on one radio button of an exclusive
// group, the arrows move among them: the group counts as reached then.
inline QStringList NotReached(QWidget* root, const QList<QWidget*>& stops) {
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (IsQtPart(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled())
      continue;
    const auto radioOfGroup = [](QWidget* a, QWidget* b) {
      auto* ra = qobject_cast<QRadioButton*>(a);
      auto* rb = qobject_cast<QRadioButton*>(b);
      return ra && rb && ra->autoExclusive() && rb->autoExclusive() &&
             ra->parentWidget() == rb->parentWidget();
    };
    bool reached = false;
    for (QWidget* s : stops)
      if (s == w || w->isAncestorOf(s) || s->focusProxy() == w || w->focusProxy() == s ||
          radioOfGroup(s, w))
        reached = true;
    if (!reached)
      out << QStringLiteral("%1 \"%2\"")
                 .arg(QLatin1String(w->metaObject()->className()), w->objectName());
  }
  return out;
}

}  // namespace pstest
