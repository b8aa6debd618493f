// Small services of the screens.

#include "ui/UiUtils.h"

#include "ui/TDBGrid.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QWidget>

namespace ps {
namespace {
// The nesting count lives on the window itself as a dynamic property, so separate TPaintLocks and
// direct calls share it; while unset it reads as 0.
const char* const kSuspendCount = "psSuspendPainting";
}

int IndiceCol(const TDBGrid& grid, const QString& fieldName) {
  for (int i = 0; i < grid.ColumnCount(); ++i)
    if (grid.Column(i).FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void SetChildEnabled(QWidget* panel, bool enabled) {
  if (!panel) return;
  // Direct children are enough, since Qt disables the descendants of a disabled widget with it.
  for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    child->setEnabled(enabled);
}

double DesignScale(const QFont& font) {
  const double digit = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
  // A '0' 9 pixels wide gives 9 / 6 = 1.5, so 80 design pixels become 120. The fallback 1.0 also
  // keeps PixelsToDesign from dividing by zero.
  return digit > 0 ? digit / kDesignDigitWidth : 1.0;
}

int DesignToPixels(const QFont& font, int designPixels) {
  return qRound(designPixels * DesignScale(font));
}

int PixelsToDesign(const QFont& font, int pixels) {
  return qRound(pixels / DesignScale(font));
}

void SetNameIfAny(QObject* object, const QString& name) {
  if (!name.isEmpty()) object->setObjectName(name);
}

TBusyCursor::TBusyCursor() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
  QGuiApplication::restoreOverrideCursor();
}

void SuspendPainting(QWidget* window) {
  if (!window) return;
  int n = window->property(kSuspendCount).toInt();
  if (n == 0) window->setUpdatesEnabled(false);
  window->setProperty(kSuspendCount, n + 1);
}

void ResumePainting(QWidget* window) {
  if (!window) return;
  int n = window->property(kSuspendCount).toInt();
  if (n <= 0) return;
  window->setProperty(kSuspendCount, n - 1);
  // n is the count before this call: at 1 the last suspension ends, at 2 an outer one still holds
  // the window.
  if (n == 1) {
    window->setUpdatesEnabled(true);
    window->repaint();
  }
}

// The window must outlive the lock, which keeps a plain pointer to it.
TPaintLock::TPaintLock(QWidget* window) : window_(window) {
  SuspendPainting(window_);
}

TPaintLock::~TPaintLock() {
  ResumePainting(window_);
}

}  // namespace ps
