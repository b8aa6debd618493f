#pragma once
// Page control with pages.

#include "ui/Events.h"
#include "ui/TForm.h"
#include "ui/psUiExport.h"

#include <QSet>
#include <QTabWidget>

class QKeyEvent;

namespace ps {

class TPageControl;

// A page. Disabling it (setEnabled(false)) disables its tab too.
class PS_UI_EXPORT TTabSheet : public QWidget, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TTabSheet(const QString& caption = {}, QWidget* parent = nullptr,
                     const QString& name = {});
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TPageControl* PageControl() const { return pageControl_; }
  int PageIndex() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  friend class TPageControl;
  QString caption_;
  TPageControl* pageControl_ = nullptr;
};

// OnChange runs when the user changes the page (click, Ctrl+Tab, arrows on the tabs), not
// when the program sets ActivePage; a caller that wants the page-change handler calls it.
// Ctrl+Tab / Ctrl+PgDn (next) and Ctrl+Shift+Tab / Ctrl+PgUp (previous) work from any
// control on a page too, before the control sees them (a grid would take Ctrl+PgDn for its
// last row), and do what a click on the tab does: the focus goes to the tabs, with the exit
// handlers of the control left, then the page changes (not when an exit handler refused).
// Disabled pages are skipped; after the last page comes the first.
class PS_UI_EXPORT TPageControl : public QTabWidget, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr, const QString& name = {});
  TNotifyEvent OnChange;

  TTabSheet* AddPage(TTabSheet* page);
  int PageCount() const { return count(); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  // The page step of Ctrl+Tab and its kin (+1, -1), 0 for any other key.
  static int PageStep(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StepPage(int step);
  friend class TTabSheet;
  void PageEnabledChanged(TTabSheet* page);
  void ApplyTabStates();
  bool programmatic_ = false;
  bool applying_ = false;
};

}  // namespace ps
