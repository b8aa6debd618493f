#pragma once
// Page control with pages.

#include "ui/Events.h"
#include "ui/TForm.h"

#include <QSet>
#include <QTabWidget>

namespace ps {

class TPageControl;

// A page. Disabling it (setEnabled(false)) disables its tab too.
class TTabSheet : public QWidget, public TFocusEvents {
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
class TPageControl : public QTabWidget, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr, const QString& name = {});
  TNotifyEvent OnChange;

  TTabSheet* AddPage(TTabSheet* page);
  int PageCount() const { return count(); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);

 private:
  friend class TTabSheet;
  void PageEnabledChanged(TTabSheet* page);
  void ApplyTabStates();
  bool programmatic_ = false;
  bool applying_ = false;
};

}  // namespace ps
