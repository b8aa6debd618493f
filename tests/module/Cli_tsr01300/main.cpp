// GoogleTest main of the screen tests: one QApplication, one server and login for the run.
#include "ScreenFixture.h"

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new pstest::TScreenEnvironment);
  return RUN_ALL_TESTS();
}
