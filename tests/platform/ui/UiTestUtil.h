#pragma once
// Helpers shared by the widget tests.

#include "ui/TForm.h"

#include <QApplication>
#include <QTest>

namespace ps::test {

// Shows a form, makes it the active window and waits until it is.
inline bool ShowActive(QWidget& window) {
  window.resize(640, 420);
  window.show();
  QApplication::setActiveWindow(&window);
  bool ok = QTest::qWaitForWindowActive(&window);
  QApplication::processEvents();
  return ok;
}

inline void Focus(QWidget* w) {
  w->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
}

inline void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  QApplication::processEvents();
}

inline void Type(const QString& text) {
  for (QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  QApplication::processEvents();
}

}  // namespace ps::test
