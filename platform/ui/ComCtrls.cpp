#include "ui/ComCtrls.h"

#include "ui/Guard.h"
#include "ui/UiUtils.h"

#include <QEvent>
#include <QTabBar>

namespace ps {

TTabSheet::TTabSheet(const QString& caption, QWidget* parent, const QString& name)
    : QWidget(parent), TFocusEvents(this, true), caption_(caption) {
  SetNameIfAny(this, name);
}

void TTabSheet::SetCaption(const QString& caption) {
  caption_ = caption;
  if (pageControl_) pageControl_->setTabText(PageIndex(), caption);
}

int TTabSheet::PageIndex() const { return pageControl_ ? pageControl_->indexOf(this) : -1; }

void TTabSheet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && pageControl_)
    pageControl_->PageEnabledChanged(this);
}

TPageControl::TPageControl(QWidget* parent, const QString& name)
    : QTabWidget(parent), TFocusEvents(this, false) {
  SetNameIfAny(this, name);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QTabWidget::currentChanged, this, [this] {
    ApplyTabStates();
    if (programmatic_) return;
    GuardCall([&] {
      if (OnChange) OnChange(this);
    });
  });
}

TTabSheet* TPageControl::AddPage(TTabSheet* page) {
  page->pageControl_ = this;
  programmatic_ = true;
  addTab(page, page->Caption());
  programmatic_ = false;
  ApplyTabStates();
  return page;
}

TTabSheet* TPageControl::Pages(int index) const { return qobject_cast<TTabSheet*>(widget(index)); }

TTabSheet* TPageControl::ActivePage() const { return qobject_cast<TTabSheet*>(currentWidget()); }

void TPageControl::SetActivePage(TTabSheet* page) {
  if (!page || indexOf(page) < 0) return;
  programmatic_ = true;
  setCurrentWidget(page);
  programmatic_ = false;
}

void TPageControl::PageEnabledChanged(TTabSheet*) { ApplyTabStates(); }

// The tab of a disabled page is greyed, except the current one: Qt would move away from a
// current tab that gets disabled, and a page switch nobody asked for is wrong.
void TPageControl::ApplyTabStates() {
  if (applying_) return;
  applying_ = true;
  for (int i = 0; i < count(); ++i) {
    QWidget* page = widget(i);
    bool enabled = !page->testAttribute(Qt::WA_ForceDisabled);
    tabBar()->setTabEnabled(i, enabled || i == currentIndex());
  }
  applying_ = false;
}

}  // namespace ps
