// GoogleTest main of the screen tests that need a real window system: a virtual X server of
// their own (with a window manager when one is installed), one server and login for the run.
#include "ScreenFixture.h"
#include "VirtualDisplay.h"
#include "WindowFixture.h"

#include <QApplication>

int main(int argc, char** argv) {
  pstest::TVirtualDisplay display;
  if (display.Start()) {
    display.StartWindowManager();
    display.Use();
    pstest::TWindowTest::windowManager = display.HasWindowManager();
  } else {
    // Without X only the skips run: the platform plugin must still load.
    pstest::TWindowTest::skipReason = display.Reason();
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int rc = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (display.Running()) ::testing::AddGlobalTestEnvironment(new pstest::TScreenEnvironment);
    rc = RUN_ALL_TESTS();
  }
  display.Stop();
  return rc;
}
