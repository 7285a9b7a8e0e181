#pragma once
// Waiting on the GUI thread's event loop inside GoogleTest. QTest's QTRY_
// macros report through QTest's own log, which a GoogleTest run does not
// read (a failure would pass silently), so the bridge tests use these: they
// run the event loop until the condition holds or a generous bound passes,
// then check it with GoogleTest.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace bridgetest {

// One pass of the event loop, deferred deletes included (as QTest::qWait).
inline void processEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until pred holds; false when it still does not after
// `milliseconds`.
inline bool processEventsUntil(const std::function<bool()>& pred, int milliseconds = 10000) {
  QDeadlineTimer deadline(milliseconds);
  while (!pred()) {
    if (deadline.hasExpired())
      return pred();
    processEvents();
    QThread::msleep(1);
  }
  return true;
}

} // namespace bridgetest

// Like QTRY_COMPARE and QTRY_VERIFY, reporting to GoogleTest.
#define BRIDGE_TRY_EQ(actual, expected)                                                                     \
  do {                                                                                                      \
    bridgetest::processEventsUntil([&] { return (actual) == (expected); });                                \
    EXPECT_EQ(actual, expected);                                                                            \
  } while (false)
#define BRIDGE_TRY_TRUE(condition)                                                                          \
  do {                                                                                                      \
    bridgetest::processEventsUntil([&] { return static_cast<bool>(condition); });                          \
    EXPECT_TRUE(condition);                                                                                 \
  } while (false)
