#pragma once
// Small services of the screens: column look-up, enabling a panel's children, the busy
// cursor and suspended painting.

#include "ui/psUiExport.h"

#include <QString>

class QFont;
class QObject;
class QWidget;

namespace ps {

class TDBGrid;

// Index of the grid column showing fieldName (letter case ignored); -1 when none does.
PS_UI_EXPORT int IndiceCol(const TDBGrid& grid, const QString& fieldName);

// Enables or disables every direct child control of panel (the panel itself is untouched).
PS_UI_EXPORT void SetChildEnabled(QWidget* panel, bool enabled);

// Widths laid out in the screens (grid columns) are pixels of the design font, whose digit
// '0' is kDesignDigitWidth pixels wide (MS Sans Serif 8 pt at 96 dpi). They are scaled by
// the ratio of the shown font's digit width to it, so a text that fitted still fits.
constexpr int kDesignDigitWidth = 6;
PS_UI_EXPORT double DesignScale(const QFont& font);
PS_UI_EXPORT int DesignToPixels(const QFont& font, int designPixels);
PS_UI_EXPORT int PixelsToDesign(const QFont& font, int pixels);

// Sets the object name when one is given.
PS_UI_EXPORT void SetNameIfAny(QObject* object, const QString& name);

// Application-wide busy cursor for a scope, restored on every outcome (nests).
class PS_UI_EXPORT TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Suspends the painting of a window; ResumePainting repaints it at once. Calls nest: the
// window paints again when every suspension is resumed.
PS_UI_EXPORT void SuspendPainting(QWidget* window);
PS_UI_EXPORT void ResumePainting(QWidget* window);

// Painting suspended for a scope, resumed on every outcome.
class PS_UI_EXPORT TPaintLock {
 public:
  explicit TPaintLock(QWidget* window);
  ~TPaintLock();
  TPaintLock(const TPaintLock&) = delete;
  TPaintLock& operator=(const TPaintLock&) = delete;

 private:
  QWidget* window_;
};

}  // namespace ps
