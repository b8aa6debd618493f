#include "ui/TForm.h"

#include "ui/Guard.h"

#include "common/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopedValueRollback>

namespace ps {
namespace {

TFocusEvents* EventsOf(QWidget* w) { return dynamic_cast<TFocusEvents*>(w); }

bool Contains(QWidget* container, QWidget* w) {
  return w && (container == w || container->isAncestorOf(w));
}

}  // namespace

void TFocusEvents::DoEnter() {
  if (OnEnter) OnEnter(self_);
}

void TFocusEvents::DoExit() {
  if (OnExit) OnExit(self_);
}

TForm::TForm(QWidget* parent) : QWidget(parent) {
  connect(qApp, &QApplication::focusChanged, this, &TForm::OnFocusChanged);
}

TForm::~TForm() {
  // Children are destroyed after us and move the focus as they go.
  disconnect(qApp, nullptr, this, nullptr);
  if (modalLoop_) modalLoop_->quit();
}

void TForm::DoCreate() {
  if (created_) return;
  created_ = true;
  if (OnCreate) OnCreate(this);
}

TForm* TForm::FormOf(const QWidget* widget) {
  for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
    if (auto* f = qobject_cast<TForm*>(w)) return f;
  return nullptr;
}

QWidget* TForm::ControlOf(QWidget* focusWidget) {
  for (QWidget* w = focusWidget; w; w = w->parentWidget()) {
    if (qobject_cast<TForm*>(w)) break;
    if (auto* e = EventsOf(w)) return e->IsFocusContainer() ? focusWidget : w;
  }
  return focusWidget;
}

QList<QWidget*> TForm::Containers(QWidget* control) const {
  QList<QWidget*> list;  // innermost first
  for (QWidget* w = control ? control->parentWidget() : nullptr; w && w != this;
       w = w->parentWidget()) {
    if (qobject_cast<TForm*>(w)) break;
    if (EventsOf(w)) list.append(w);
  }
  return list;
}

void TForm::SetActiveControl(QWidget* control) {
  if (control) control->setFocus(Qt::OtherFocusReason);
}

void TForm::OnFocusChanged(QWidget*, QWidget* now) {
  if (inChain_ || !now || FormOf(now) != this) return;
  ProcessFocus();
}

void TForm::ProcessFocus() {
  // Enter handlers may move the focus on; follow a few hops, never loop forever.
  for (int hop = 0; hop < 8; ++hop) {
    QWidget* fw = QApplication::focusWidget();
    if (!fw || FormOf(fw) != this) return;
    QWidget* target = ControlOf(fw);
    if (target == active_.data()) return;
    if (!RunChain(active_.data(), target)) return;
  }
}

bool TForm::RunChain(QWidget* from, QWidget* target) {
  QScopedValueRollback<bool> inChain(inChain_, true);
  QPointer<QWidget> fromP(from), targetP(target);

  QList<QWidget*> exits;
  if (from) {
    exits.append(from);
    for (QWidget* c : Containers(from))
      if (!Contains(c, target)) exits.append(c);
  }
  for (QWidget* w : exits) {
    QPointer<QWidget> wp(w);
    bool ok = GuardCall([&] {
      if (wp)
        if (auto* e = EventsOf(wp)) e->DoExit();
    });
    if (!ok) {
      QWidget* fw = QApplication::focusWidget();
      bool moved = fw && FormOf(fw) == this && ControlOf(fw) != targetP.data();
      if (!moved && fromP && fromP->isVisible() && fromP->isEnabled())
        fromP->setFocus(Qt::OtherFocusReason);
      fw = QApplication::focusWidget();
      active_ = (fw && FormOf(fw) == this) ? ControlOf(fw) : fromP.data();
      return false;
    }
  }

  // An exit handler may have moved the focus on purpose; enter where it is now.
  QWidget* fw = QApplication::focusWidget();
  if (fw && FormOf(fw) == this) target = ControlOf(fw);
  else if (!targetP) return false;
  active_ = target;

  QList<QWidget*> enters;
  for (QWidget* c : Containers(target))
    if (!Contains(c, fromP.data())) enters.prepend(c);  // outermost first
  enters.append(target);
  for (QWidget* w : enters) {
    QPointer<QWidget> wp(w);
    if (!GuardCall([&] {
          if (wp)
            if (auto* e = EventsOf(wp)) e->DoEnter();
        }))
      return false;
  }
  return true;
}

int TForm::ShowModal() {
  QPointer<TForm> self(this);
  modalResult_ = mrNone;
  closeHandled_ = false;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  modalLoop_ = &loop;
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
  if (!self) return mrCancel;
  modalLoop_ = nullptr;
  return modalResult_ == mrNone ? mrCancel : modalResult_;
}

void TForm::SetModalResult(int result) {
  modalResult_ = result;
  if (result != mrNone && modalLoop_) close();
}

QMdiSubWindow* TForm::MdiSubWindow() const {
  return qobject_cast<QMdiSubWindow*>(parentWidget());
}

void TForm::closeEvent(QCloseEvent* event) {
  // A sub-window forwards its close to us and may close again after us: one handler run.
  if (closeHandled_) {
    event->accept();
    return;
  }
  TCloseAction action = caHide;
  bool ok = GuardCall([&] {
    if (OnClose) OnClose(this, action);
  });
  if (!ok || action == caNone) {
    event->ignore();
    return;
  }
  if (action == caMinimize) {
    event->ignore();
    (MdiSubWindow() ? static_cast<QWidget*>(MdiSubWindow()) : this)->showMinimized();
    return;
  }
  closeHandled_ = true;
  event->accept();
  if (modalLoop_) modalLoop_->quit();
  if (action == caFree) {
    if (QMdiSubWindow* sub = MdiSubWindow()) sub->deleteLater();
    else deleteLater();
  }
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  closeHandled_ = false;
  if (!mdiHooked_) {
    if (QMdiSubWindow* sub = MdiSubWindow()) {
      if (QMdiArea* area = sub->mdiArea()) {
        mdiHooked_ = true;
        connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
          if (w && w == MdiSubWindow()) DoActivate();
        });
        if (area->activeSubWindow() == sub) DoActivate();  // activated before we listened
      }
    }
  }
  GuardCall([&] {
    if (OnShow) OnShow(this);
  });
}

void TForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isWindow() && isActiveWindow())
    DoActivate();
}

void TForm::DoActivate() {
  GuardCall([&] {
    if (OnActivate) OnActivate(this);
  });
}

}  // namespace ps
