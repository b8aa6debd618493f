#pragma once
// Checks on a laid-out window: visible siblings that overlap, or sit closer than the layout
// spacing, and captions wider than the control that shows them.

#include "Accessibility.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace pstest {

// The caption as drawn: without the Alt marks.
inline QString DrawnText(QString text) {
  return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
      .remove(QLatin1Char('&'))
      .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// One line per fault among the visible children of each laid-out widget under root: two that
// overlap, or side by side nearer than the layout's spacing, and a label or button whose caption,
// measured with its own font, is wider than its contents.
inline QStringList LayoutFaults(QWidget* root) {
  QStringList out;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* parent : all) {
    if (!parent->isVisible() || !parent->layout()) continue;
    QList<QWidget*> kids;
    for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible() && !w->isWindow() && !IsQtPart(w)) kids << w;
    // Side by side is what is measured: a grid or form keeps its own horizontal spacing,
    // and spacing() gives -1 whenever that differs from the vertical one.
    QLayout* layout = parent->layout();
    int spacing = layout->spacing();
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) spacing = grid->horizontalSpacing();
    if (auto* form = qobject_cast<QFormLayout*>(layout)) spacing = form->horizontalSpacing();
    if (spacing < 0) spacing = parent->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    spacing = std::max(spacing, 0);
    for (qsizetype i = 0; i < kids.size(); ++i)
      for (qsizetype j = i + 1; j < kids.size(); ++j) {
        const QRect a = kids[i]->geometry();
        const QRect b = kids[j]->geometry();
        // Nearer than the spacing on the axis they are side by side on.
        const bool rowsMeet = a.top() <= b.bottom() && b.top() <= a.bottom();
        const int gapX = std::max(b.left() - a.right(), a.left() - b.right()) - 1;
        if (a.intersects(b) || (rowsMeet && gapX < spacing))
          out << QStringLiteral("%1 and %2 overlap or touch")
                     .arg(kids[i]->objectName(), kids[j]->objectName());
      }
  }
  for (QWidget* w : all) {
    if (!w->isVisible()) continue;
    QString text;
    int room = 0;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      text = l->text();
      room = l->contentsRect().width() - 2 * l->margin() - std::max(l->indent(), 0);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      text = b->text();
      room = b->contentsRect().width();
    }
    text = DrawnText(text);
    if (text.isEmpty() || text.contains(QLatin1Char('\n'))) continue;
    const int need = w->fontMetrics().horizontalAdvance(text);
    if (need > room)
      out << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                 .arg(w->objectName(), text)
                 .arg(need)
                 .arg(room);
  }
  return out;
}

}  // namespace pstest
