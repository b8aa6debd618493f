/*
 * Lets screen tests run against real X11 windows, judging focus and visibility by the X server's
 * answers. The fixture sets up the ordinary screen test, swaps in dialogs that put up real message
 * boxes and dismiss them from a timer, then waits until the main window has the keyboard. A
 * non-empty skip reason skips both the set-up and the matching tear-down.
 */
#include "WindowFixture.h"

#include "ui/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

namespace pstest {

bool HasTheKeyboard(const QWidget* w) {
  if (!w->isVisible() || !w->isActiveWindow()) return false;
  // Asked of the X server, not of Qt (see the header).
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return false;
  xcb_connection_t* c = x11->connection();
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  // X focus is compared with the top-level window, so a child widget counts when its window has
  // it. A null reply counts as no focus.
  const bool has = focus && focus->focus == xcb_window_t(w->window()->winId());
  free(focus);
  return has;
}

// Climbs from the widget's window to the ancestor directly under the root, which is the frame if a
// window manager reparented it. With window 5 inside frame 9, the first pass moves to 9 and the
// second returns 9.
uint32_t OnTheDisplay(const QWidget* w) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return XCB_NONE;
  xcb_connection_t* c = x11->connection();
  xcb_window_t window = xcb_window_t(w->window()->winId());
  for (;;) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return XCB_NONE;
    const bool top = tree->parent == tree->root || tree->parent == XCB_NONE;
    const xcb_window_t parent = tree->parent;
    free(tree);
    if (top) return window;
    window = parent;
  }
}

// Polls for up to kWindowWaitMs until the window is unmapped or gone; XCB_NONE counts as gone at
// once.
bool LeftTheDisplay(uint32_t window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || window == XCB_NONE) return true;
  xcb_connection_t* c = x11->connection();
  return QTest::qWaitFor(
      [&] {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;  // none: destroyed
        free(a);
        return !shown;
      },
      kWindowWaitMs);
}

std::string TWindowTest::skipReason;
bool TWindowTest::windowManager = false;

void TWindowDialogs::ShowError(const QString& text) {
  TScreenDialogs::ShowError(text);
  // A fault that brings box after box is recorded, and after a few no more are put up, so
  // the test ends and shows it.
  if (Errors().size() > kMaxBoxes) return;
  // A box may come up over another before that one is closed: each call closes its own,
  // the innermost first.
  const int depth = ++depth_;
  QTimer dismiss;
  dismiss.setInterval(10);
  QObject::connect(&dismiss, &QTimer::timeout, [this, &dismiss, depth] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // With a second box up, depth_ is 2, so the first call's timer (depth 1) keeps ticking until
    // the inner call has lowered it again.
    if (depth != depth_ || !box || !HasTheKeyboard(box)) return;
    dismiss.stop();
    if (dismissByMouse) {
      QAbstractButton* ok = box->buttons().value(0);
      QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    } else {
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  dismiss.start();
  ps::QtDialogs().ShowError(text);
  --depth_;
}

void TWindowTest::SetUp() {
  if (!skipReason.empty()) GTEST_SKIP() << "no X display for real windows: " << skipReason;
  ScreenTest::SetUp();
  windowDialogs = std::make_shared<TWindowDialogs>();
  windowDialogs->form = form;
  dialogs->form = nullptr;
  dialogs = windowDialogs;
  ps::SetDialogs(dialogs);
  Settle();
}

// GoogleTest calls TearDown even after a skip in SetUp, when the base set-up never ran.
void TWindowTest::TearDown() {
  if (skipReason.empty()) ScreenTest::TearDown();
}

void TWindowTest::Settle() {
  QMainWindow* main = &TScreenEnvironment::Get().mainWindow();
  EXPECT_TRUE(QTest::qWaitFor(
      [main] { return !QApplication::activeModalWidget() && HasTheKeyboard(main); }, kWindowWaitMs))
      << "the main window did not get the activation back";
  // Handling events can cause further requests and replies, hence several rounds.
  for (int i = 0; i < 3; ++i) {
    QGuiApplication::sync();
    QApplication::processEvents();
  }
}

}  // namespace pstest
