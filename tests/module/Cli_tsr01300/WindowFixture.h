#pragma once
// The maintenance screen in a real X window. Error messages are real modal message boxes
// (the faults these tests look for come from a modal window taking the activation and
// giving it back), each recorded as the scripted double records it and then dismissed as
// a clerk would: by Return or by a click on OK once it has become the active window.

#include "ScreenFixture.h"

#include <cstdint>
#include <string>

namespace pstest {

// w's window is Qt's active window and holds the X input focus. Qt takes a new modal box for
// its active window as soon as the box is mapped, before the window manager has given it the
// focus: a key sent to the box then is one no clerk could have typed, and once the box closes
// the X focus has not moved, so Qt is left with no active window at all.
bool HasTheKeyboard(const QWidget* w);

// The window that stands for w's on the display: the window manager's frame around it, or
// its own window when nothing frames it.
uint32_t OnTheDisplay(const QWidget* w);
// Waits (kWindowWaitMs at most) until the display shows window no more. A box closed by Qt
// leaves the screen only once the window manager takes its frame away, later on a busy
// machine: what the program paints under it before then is covered, and its pixels are
// lost to the display.
bool LeftTheDisplay(uint32_t window);

class TWindowDialogs : public TScreenDialogs {
 public:
  void ShowError(const QString& text) override;
  bool dismissByMouse = false;
  static constexpr qsizetype kMaxBoxes = 4;

 private:
  int depth_ = 0;  // boxes up
};

class TWindowTest : public ScreenTest {
 public:
  static std::string skipReason;  // why there is no X display
  static bool windowManager;

 protected:
  void SetUp() override;
  void TearDown() override;
  // Waits until no modal window is open and the main window is active again, then lets the
  // window system deliver what it still has for us.
  void Settle();
  std::shared_ptr<TWindowDialogs> windowDialogs;
};

}  // namespace pstest
