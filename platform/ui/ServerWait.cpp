// Waiting for the server without freezing the window: the event loop keeps running (paint,
// timers, the window system), while the user's input to the application is held back until
// the call ends, so no handler of the screen runs in the middle of the one that waits.

#include "ui/QtDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <memory>
#include <vector>

namespace ps {
namespace {

bool IsKey(const QEvent& e) {
  return e.type() == QEvent::KeyPress || e.type() == QEvent::KeyRelease;
}

// Holds the input meant for the application while it is installed, and delivers it later.
class TInputHold : public QObject {
 public:
  TInputHold() { qApp->installEventFilter(this); }
  ~TInputHold() override { qApp->removeEventFilter(this); }
  TInputHold(const TInputHold&) = delete;
  TInputHold& operator=(const TInputHold&) = delete;

  // Input to panel (the busy panel with Cancelar) goes through; Esc then asks to cancel.
  void Allow(QWidget* panel) { panel_ = panel; }
  void AskCancel() { cancelAsked_ = true; }
  bool CancelAsked() const { return cancelAsked_; }

  // Delivers what was held, in order, once the event loop next runs: after the handler that
  // waited has returned. Keys go to the control that has the focus then.
  void Deliver() {
    if (held_.empty()) return;
    auto events = std::make_shared<std::vector<THeld>>(std::move(held_));
    QMetaObject::invokeMethod(
        qApp,
        [events] {
          for (THeld& h : *events) {
            QObject* to = h.receiver;
            if (IsKey(*h.event))
              if (QWidget* focus = QApplication::focusWidget()) to = focus;
            if (to) QCoreApplication::sendEvent(to, h.event.get());
          }
        },
        Qt::QueuedConnection);
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (!receiver->isWidgetType()) return false;  // routed on to a widget next
        if (panel_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          if (event->type() == QEvent::KeyPress) cancelAsked_ = true;
          return true;
        }
        return Keep(receiver, event);
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Shortcut:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        if (receiver->isWindowType() || ForPanel(receiver)) return false;
        return Keep(receiver, event);
      case QEvent::MouseMove:
        // Nothing lasting comes of a move: dropped.
        return receiver->isWidgetType() && !ForPanel(receiver);
      case QEvent::Close:
        // The window system closing a window: at the window, before any widget hides.
        if (!receiver->isWindowType() || !event->spontaneous()) return false;
        return Keep(receiver, event);
      default:
        return false;
    }
  }

 private:
  struct THeld {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
  };

  bool Keep(QObject* receiver, QEvent* event) {
    held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
    return true;
  }
  bool ForPanel(QObject* receiver) const {
    auto* w = qobject_cast<QWidget*>(receiver);
    return panel_ && w && (w == panel_ || panel_->isAncestorOf(w));
  }

  std::vector<THeld> held_;
  QPointer<QWidget> panel_;
  bool cancelAsked_ = false;
};

}  // namespace

// The wait of one call: the busy cursor, the input held, Cancelar offered once it runs long.
class TQtServerWait : public IServerWait {
 public:
  explicit TQtServerWait(QtDialogs& dialogs) : dialogs_(dialogs) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    clock_.start();
  }
  ~TQtServerWait() override {
    if (offered_) dialogs_.WithdrawCancel(ownPanel_);
    QGuiApplication::restoreOverrideCursor();
    hold_.Deliver();
  }
  bool Tick() override {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!offered_ && clock_.elapsed() >= dialogs_.CancelOfferMs) {
      offered_ = true;
      if (QPushButton* cancel = dialogs_.OfferCancel(ownPanel_)) {
        hold_.Allow(cancel->parentWidget());
        QObject::connect(cancel, &QPushButton::clicked, &hold_, [this] { hold_.AskCancel(); });
      }
    }
    return hold_.CancelAsked();
  }

 private:
  QtDialogs& dialogs_;
  TInputHold hold_;
  QElapsedTimer clock_;
  bool offered_ = false, ownPanel_ = false;
};

std::unique_ptr<IServerWait> QtDialogs::BeginServerWait() {
  return std::make_unique<TQtServerWait>(*this);
}

// Work in steps on the user interface's thread: "Aguarde..." and Cancelar at once, the step
// told under it, the window painted a few times a second.
class TQtProgress : public IProgress {
 public:
  explicit TQtProgress(QtDialogs& dialogs) : dialogs_(dialogs) {
    dialogs_.ActiveShowAvi(nullptr, 6);
    if (QPushButton* cancel = dialogs_.OfferCancel(ownPanel_)) {
      hold_.Allow(cancel->parentWidget());
      QObject::connect(cancel, &QPushButton::clicked, &hold_, [this] { hold_.AskCancel(); });
    }
    clock_.start();
  }
  ~TQtProgress() override {
    dialogs_.SetProgressText({});
    dialogs_.WithdrawCancel(ownPanel_);
    dialogs_.DeactiveShowAvi();
    hold_.Deliver();
  }
  bool Step(const QString& text) override {
    if (clock_.elapsed() >= nextTurn_) {
      dialogs_.SetProgressText(text);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      nextTurn_ = clock_.elapsed() + 30;
    }
    return hold_.CancelAsked();
  }

 private:
  QtDialogs& dialogs_;
  TInputHold hold_;
  QElapsedTimer clock_;
  qint64 nextTurn_ = 0;
  bool ownPanel_ = false;
};

std::unique_ptr<IProgress> QtDialogs::BeginProgress() {
  return std::make_unique<TQtProgress>(*this);
}

QPushButton* QtDialogs::OfferCancel(bool& ownPanel) {
  // The panel the call is shown under, or one put up for the offer.
  ownPanel = !avi_ || !avi_->isVisible();
  QWidget* host =
      ownPanel ? (aviHost_ ? aviHost_.data() : QApplication::activeWindow()) : avi_->parentWidget();
  if (!AviOn(host)) return nullptr;
  QPushButton* cancel = CancelButton();
  cancel->show();
  PlaceAvi();
  avi_->show();
  avi_->raise();
  return cancel;
}

void QtDialogs::WithdrawCancel(bool ownPanel) {
  if (!avi_) return;
  CancelButton()->hide();
  if (ownPanel && aviDepth_ == 0) avi_->hide();
  PlaceAvi();
}

}  // namespace ps
