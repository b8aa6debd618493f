#pragma once
// Form base and the focus semantics of the controls inside it.
//
// Focus rules (run by the form, for focus moves between two controls of the same form):
// - leaving a control runs its exit handler, then the exit handlers of the containers the
//   focus leaves (innermost first), then the enter handlers of the containers it enters
//   (outermost first), then the new control's enter handler;
// - when an exit handler throws, the chain stops: the focus stays where the handler put it,
//   or goes back to the control being left; no further handler runs for that move;
// - when an exit handler moves the focus without throwing, the enter handlers run for the
//   control that has the focus then;
// - the focus going outside the form (a modal dialog or message box, even one opened from
//   a control of the form and parented to it, another window or MDI child, the menu bar or
//   a menu) is not an exit: a pick list opened from a group's button does not leave the
//   group, and an exit handler's message runs no exit handler again. When the window system
//   gives the focus back (the window or the MDI child activated again, restored from
//   minimized, a menu closed), it goes back to the control that had it (or where a handler
//   put it meanwhile) and nothing runs, whichever control the window system picked. When the
//   user puts it on another control of the form (a click, Tab, a shortcut), the chain runs
//   from the control last left, so a group's exit runs then, after the dialog;
// - while a message box holds the activation, a handler's setFocus only chooses the control
//   the focus will come back to; the form counts that control as the one the focus is on.
// Handlers run under GuardCall: EAbort is silent, other errors are shown.

#include "ui/Events.h"
#include "ui/psUiExport.h"

#include <QPointer>
#include <QWidget>

class QEventLoop;
class QMdiSubWindow;

namespace ps {

// Mixin of every control with OnEnter/OnExit. Containers (panels, group boxes, pages, scroll
// boxes) get their handlers when the focus enters or leaves a control inside them.
class PS_UI_EXPORT TFocusEvents {
 public:
  TFocusEvents(QWidget* self, bool container) : self_(self), container_(container) {}
  virtual ~TFocusEvents() = default;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  QWidget* Self() const { return self_; }
  bool IsFocusContainer() const { return container_; }
  // Called by the form; may throw to refuse the move.
  virtual void DoEnter();
  virtual void DoExit();

 private:
  QWidget* self_;
  bool container_;
};

class PS_UI_EXPORT TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  TNotifyEvent OnCreate;    // run by DoCreate, once, after the derived constructor
  TNotifyEvent OnActivate;  // the form became the active window (or active MDI child)
  TNotifyEvent OnShow;
  TCloseEvent OnClose;  // action starts as caHide; caFree releases the form

  // Constructs a form and runs its creation handler; errors go to the caller and the
  // half-created form is deleted.
  template <class T, class... A>
  static T* Create(A&&... args) {
    T* form = new T(std::forward<A>(args)...);
    try {
      form->DoCreate();
    } catch (...) {
      delete form;
      throw;
    }
    return form;
  }
  void DoCreate();

  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  int HelpContext = 0;

  // The control that has the focus as this form counts it (the one last entered).
  QWidget* ActiveControl() const { return active_.data(); }

  // Shows the form modally and returns its ModalResult once it is closed.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result);

  // The MDI sub-window holding this form, if any.
  QMdiSubWindow* MdiSubWindow() const;

  // The form a widget belongs to (nearest TForm ancestor, the widget itself included).
  static TForm* FormOf(const QWidget* widget);
  // The control a focus widget stands for (an inner editor maps to its control).
  static QWidget* ControlOf(QWidget* focusWidget);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A modal screen without a parent opens centred over the window it was opened from.
  void PlaceOverOwner();
  void OnFocusChanged(QWidget* old, QWidget* now);
  // The focus widget of this form: the application's, or while another window holds the
  // activation, the one the focus will come back to.
  QWidget* FocusInForm() const;
  // Puts the focus given back by the window system where it belongs; false when there is no
  // such control any more and the chain must run.
  bool ReturnFocus();
  bool IsMinimized() const;
  void ProcessFocus();
  bool RunChain(QWidget* from, QWidget* target);
  void DoActivate();
  QList<QWidget*> Containers(QWidget* control) const;

  QPointer<QWidget> active_;
  // Set when the window system is about to give the focus back (activation, restore, a menu
  // closing); cleared once it has, or by the user's next key or click.
  bool returning_ = false;
  QPointer<QWidget> returnTo_;
  Qt::FocusReason lastFocusReason_ = Qt::OtherFocusReason;
  bool inChain_ = false;
  bool created_ = false;
  bool closeHandled_ = false;
  bool mdiHooked_ = false;
  int modalResult_ = 0;
  QEventLoop* modalLoop_ = nullptr;
};

}  // namespace ps
