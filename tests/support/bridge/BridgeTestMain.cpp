// The main of every bridge test executable: a widgets application without a
// display (unless the environment names a platform) and the QML types of
// the module registered once, as the program's start does.

#include "tests/support/bridge/BridgeTestTypes.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as ctest's discovery does) starts no application:
  // nothing runs, and a platform plugin started for nothing only slows it.
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  bridgetest::registerTypes();
  return RUN_ALL_TESTS();
}
