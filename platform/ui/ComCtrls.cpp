// The page control and its pages.

#include "ui/ComCtrls.h"

#include "ui/Guard.h"
#include "ui/UiUtils.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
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

int TTabSheet::PageIndex() const {
  return pageControl_ ? pageControl_->indexOf(this) : -1;
}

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
  // Seen before the focused control on a page, which may use the same keys.
  qApp->installEventFilter(this);
}

namespace {

// The page control nearest above w in its window.
TPageControl* PageControlOf(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (auto* pc = qobject_cast<TPageControl*>(w)) return pc;
    if (w->isWindow()) break;
  }
  return nullptr;
}

}  // namespace

int TPageControl::PageStep(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_Tab:
      if (mods == Qt::ControlModifier) return 1;
      return mods == (Qt::ControlModifier | Qt::ShiftModifier) ? -1 : 0;
    case Qt::Key_Backtab:
      return mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier) ? -1
                                                                                              : 0;
    case Qt::Key_PageDown:
      return mods == Qt::ControlModifier ? 1 : 0;
    case Qt::Key_PageUp:
      return mods == Qt::ControlModifier ? -1 : 0;
    default:
      return 0;
  }
}

bool TPageControl::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !w->isWidgetType() || PageControlOf(w) != this) return false;
  const int step = PageStep(*static_cast<QKeyEvent*>(event));
  if (step == 0) return false;
  // Claimed as a key of its own, so no shortcut of the window takes it first.
  event->accept();
  if (type == QEvent::KeyPress) StepPage(step);
  return true;
}

void TPageControl::StepPage(int step) {
  const int n = count();
  int target = -1;
  for (int i = 1; i < n && target < 0; ++i) {
    const int at = ((currentIndex() + step * i) % n + n) % n;
    if (tabBar()->isTabEnabled(at)) target = at;
  }
  if (target < 0) return;
  // As a click on the tab: the focus first, with the exits of the control left.
  setFocus(Qt::TabFocusReason);
  // An exit handler that refused kept the focus on its control: no change then.
  QWidget* fw = QApplication::focusWidget();
  if (fw != this && fw != tabBar()) return;
  if (!tabBar()->isTabEnabled(target) || target == currentIndex()) return;
  setCurrentIndex(target);
}

TTabSheet* TPageControl::AddPage(TTabSheet* page) {
  page->pageControl_ = this;
  programmatic_ = true;
  addTab(page, page->Caption());
  programmatic_ = false;
  ApplyTabStates();
  return page;
}

TTabSheet* TPageControl::Pages(int index) const {
  return qobject_cast<TTabSheet*>(widget(index));
}

TTabSheet* TPageControl::ActivePage() const {
  return qobject_cast<TTabSheet*>(currentWidget());
}

void TPageControl::SetActivePage(TTabSheet* page) {
  if (!page || indexOf(page) < 0) return;
  programmatic_ = true;
  setCurrentWidget(page);
  programmatic_ = false;
}

void TPageControl::PageEnabledChanged(TTabSheet*) {
  ApplyTabStates();
}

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
