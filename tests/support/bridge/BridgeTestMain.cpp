// The main of every bridge test executable: a widgets application without a
// display (unless the environment names a platform) and the QML types of
// the module registered once, as the program's start does.

#include "tests/support/bridge/BridgeTestTypes.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as ctest's discovery does) starts no application:
  // nothing runs, and a platform plugin started for nothing only slows it.
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QApplication> application;
  {
#if defined(__SANITIZE_ADDRESS__)
    // Qt's offscreen plugin never frees the screen, cursor and window-system
    // objects it makes while the application starts. No code of ours runs in
    // this constructor, so the leak checker looks away from it alone: a rule
    // naming the plugin would need the slow unwinder, which deadlocks in
    // tests that draw through Mesa's JIT.
    __lsan::ScopedDisabler qtStart;
#endif
    application = std::make_unique<QApplication>(argc, argv);
  }
  bridgetest::registerTypes();
  return RUN_ALL_TESTS();
}
