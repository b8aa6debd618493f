// The form base and the focus rules of the controls inside it.

#include "ui/TForm.h"

#include "ui/Guard.h"

#include "common/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWindow>

namespace ps {
namespace {

TFocusEvents* EventsOf(QWidget* w) {
  return dynamic_cast<TFocusEvents*>(w);
}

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
  // Focus reasons, window activation and user input of the whole application.
  qApp->installEventFilter(this);
}

TForm::~TForm() {
  // Children are destroyed after us and move the focus as they go.
  qApp->removeEventFilter(this);
  disconnect(qApp, nullptr, this, nullptr);
  if (modalLoop_) modalLoop_->quit();
}

void TForm::DoCreate() {
  if (created_) return;
  created_ = true;
  if (OnCreate) OnCreate(this);
}

TForm* TForm::FormOf(const QWidget* widget) {
  for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
    if (auto* f = qobject_cast<TForm*>(w)) return f;
    // A dialog or message box opened over the form is parented to it, but is a window of
    // its own: its controls are none of the form's.
    if (w->isWindow()) return nullptr;
  }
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

namespace {

bool IsMenu(const QWidget* w) {
  return qobject_cast<const QMenuBar*>(w) || (w->windowType() == Qt::Popup);
}

bool CanTakeFocus(const QWidget* w) {
  return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

}  // namespace

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
      lastFocusReason_ = static_cast<QFocusEvent*>(event)->reason();
      break;
    case QEvent::WindowActivate:
      // The focus comes back to where it was last put in this window, handlers included.
      if (watched == window()) {
        QWidget* fw = window()->focusWidget();
        if (fw && FormOf(fw) == this) {
          returning_ = true;
          returnTo_ = ControlOf(fw);
        }
      }
      break;
    case QEvent::WindowStateChange:
      // Minimized inside the MDI area, or restored from it: the focus the window system moves
      // meanwhile is no exit, and it comes back to the active control.
      if (watched == MdiSubWindow() && ((static_cast<QWindowStateChangeEvent*>(event)->oldState() |
                                         MdiSubWindow()->windowState()) &
                                        Qt::WindowMinimized)) {
        returning_ = true;
        returnTo_ = active_;
      }
      break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
      // Whatever the user does next is the user's choice. The input of a modal window (the
      // key that closes a message box) or of a menu comes before the focus is given back.
      if (returning_ && !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
          !(QApplication::focusWidget() && IsMenu(QApplication::focusWidget())))
        returning_ = false;
      break;
    default:
      break;
  }
  return false;
}

QWidget* TForm::FocusInForm() const {
  QWidget* fw = QApplication::focusWidget();
  if (!fw || FormOf(fw) != this) fw = window()->focusWidget();
  return fw && FormOf(fw) == this ? fw : nullptr;
}

bool TForm::IsMinimized() const {
  QMdiSubWindow* sub = MdiSubWindow();
  return (sub && sub->isMinimized()) || window()->isMinimized();
}

bool TForm::ReturnFocus() {
  QWidget* target =
      CanTakeFocus(returnTo_) && FormOf(returnTo_) == this ? returnTo_.data() : active_.data();
  returnTo_ = nullptr;
  if (!CanTakeFocus(target)) return false;
  QScopedValueRollback<bool> inChain(inChain_, true);
  if (ControlOf(QApplication::focusWidget()) != target) target->setFocus(Qt::OtherFocusReason);
  active_ = target;
  // The MDI area may hand the focus on once more while it finishes activating the child;
  // once it is done, the focus goes back again unless the user has moved it since.
  QTimer::singleShot(0, this, [this, t = QPointer<QWidget>(target)] {
    QWidget* fw = QApplication::focusWidget();
    if (!t || active_ != t || !CanTakeFocus(t) || !fw || FormOf(fw) != this || ControlOf(fw) == t)
      return;
    QScopedValueRollback<bool> again(inChain_, true);
    t->setFocus(Qt::OtherFocusReason);
  });
  return true;
}

void TForm::OnFocusChanged(QWidget* old, QWidget* now) {
  const bool wasInForm = old && FormOf(old) == this;
  if (inChain_) {
    // Given back while a handler's message was closing: the handler decides where it goes.
    if (returning_ && !wasInForm && now && FormOf(now) == this) returning_ = false;
    return;
  }
  // A menu is no control, the form's own menu bar included: the menu bar or a menu taking
  // the keyboard gives it back when it closes.
  if (!now || FormOf(now) != this || IsMenu(now)) {
    if (wasInForm && now && IsMenu(now)) {
      returning_ = true;
      returnTo_ = active_;
    }
    return;
  }
  // The user's key or click would have ended the return (a click gives the focus before the
  // press reaches the filter, hence its reason), so this move is the window system's.
  if (returning_ && lastFocusReason_ != Qt::MouseFocusReason) {
    // Hidden while minimized: where the focus goes now is nobody's choice.
    if (IsMinimized() || !isVisible()) return;
    returning_ = false;
    if (ReturnFocus()) return;
  }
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
      QWidget* fw = FocusInForm();
      bool moved = fw && ControlOf(fw) != targetP.data();
      if (!moved && fromP && fromP->isVisible() && fromP->isEnabled())
        fromP->setFocus(Qt::OtherFocusReason);
      fw = FocusInForm();
      active_ = fw ? ControlOf(fw) : fromP.data();
      return false;
    }
  }

  // An exit handler may have moved the focus on purpose; enter where it is now.
  QWidget* fw = FocusInForm();
  if (fw)
    target = ControlOf(fw);
  else if (!targetP)
    return false;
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

void TForm::PlaceOverOwner() {
  if (parentWidget()) return;
  // The window in front when the screen is asked for, else the visible main window.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner || owner == this) owner = QApplication::activeWindow();
  if (!owner || owner == this) {
    owner = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != this && w->isVisible() && qobject_cast<QMainWindow*>(w)) {
        owner = w;
        break;
      }
  }
  if (!owner) return;
  owner = owner->window();
  // Transient for the owner: the window manager keeps it above and groups it with it.
  winId();
  if (QWindow* handle = windowHandle()) handle->setTransientParent(owner->windowHandle());
  if (!testAttribute(Qt::WA_Resized)) adjustSize();
  QRect frame = frameGeometry();
  frame.moveCenter(owner->frameGeometry().center());
  move(frame.topLeft());
}

int TForm::ShowModal() {
  QPointer<TForm> self(this);
  modalResult_ = mrNone;
  closeHandled_ = false;
  setWindowModality(Qt::ApplicationModal);
  PlaceOverOwner();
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
    if (QMdiSubWindow* sub = MdiSubWindow())
      sub->deleteLater();
    else
      deleteLater();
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
  if (event->type() == QEvent::ActivationChange && isWindow() && isActiveWindow()) DoActivate();
}

void TForm::DoActivate() {
  GuardCall([&] {
    if (OnActivate) OnActivate(this);
  });
}

}  // namespace ps
