// The main of every bridge test executable: a widgets application without a
// display (unless the environment names a platform) and the QML types of
// the module registered once, as the program's start does.

#include "tests/support/bridge/BridgeTestTypes.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  bridgetest::registerTypes();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
