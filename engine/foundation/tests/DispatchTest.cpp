/*
 * Drives a ClientDispatchThread against a scripted connection and checks when it waits for
 * answers, reconnects, goes idle and stops. The dispatch thread calls into the fake, which records
 * the call under its mutex, signals a condition variable and then runs the next scripted step; the
 * test thread blocks on that variable until the expected call count is reached. A test must queue
 * its steps before it triggers the calls that use them. Claims that nothing more happens are
 * checked by watching the counts for a fixed time.
 */
#include "engine/foundation/threading/ClientDispatchThread.h"
#include "tests/support/Gate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using korvaneNet::ClientDispatchThread;
using korvaneNet::ConnectionError;

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A connection whose answers the test scripts. Without a script,
// waitForCompletedRequest waits its whole time-out for an answer that never
// comes, as a quiet connection does, and reconnect succeeds.
class FakeConnection : public korvaneNet::DispatchTarget {
public:
  using WaitStep = std::function<bool(float)>;
  using ReconnectStep = std::function<bool()>;

  // The call is recorded and signalled before its step runs, so a test can see a call that is
  // still in progress. Steps are used up in the order they were queued.
  bool waitForCompletedRequest(float timeout) override {
    WaitStep step;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_waitTimeouts.push_back(timeout);
      m_changed.notify_all();
      if (!m_waitScript.empty()) {
        step = m_waitScript.front();
        m_waitScript.pop_front();
      } else {
        // Waiting releases the mutex, so the test can read the records meanwhile. There is no
        // predicate: an early wake-up just returns false sooner, which the dispatch loop sees as
        // one more wait without an answer.
        m_changed.wait_for(lock, std::chrono::duration<float>(timeout));
        return false;
      }
    }
    // Runs without the lock, since a step may throw, and a step that blocks with the lock held
    // would also block the accessors and waitFor.
    return step(timeout);
  }

  bool reconnect() override {
    ReconnectStep step;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_reconnectTimes.push_back(Clock::now());
      m_changed.notify_all();
      if (m_reconnectScript.empty())
        return true;
      step = m_reconnectScript.front();
      m_reconnectScript.pop_front();
    }
    return step();
  }

  // Keeps only the text, so the record does not depend on the lifetime of the error object.
  void notifyError(const ConnectionError& error) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(error.what());
    m_changed.notify_all();
  }

  void scriptWait(WaitStep step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waitScript.push_back(std::move(step));
  }
  void scriptReconnect(ReconnectStep step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reconnectScript.push_back(std::move(step));
  }

  // Waits (generously) until the fake has seen what pred asks for.
  bool waitFor(const std::function<bool()>& pred, double seconds = 15.0) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), pred);
  }

  std::size_t waitCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitTimeouts.size();
  }
  std::vector<float> waitTimeouts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitTimeouts;
  }
  std::vector<Clock::time_point> reconnectTimes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reconnectTimes;
  }
  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
  }

  // For predicates passed to waitFor (the lock is held there).
  std::size_t waitCallsLocked() const { return m_waitTimeouts.size(); }
  std::size_t reconnectCallsLocked() const { return m_reconnectTimes.size(); }
  std::size_t errorsLocked() const { return m_errors.size(); }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<WaitStep> m_waitScript;
  std::deque<ReconnectStep> m_reconnectScript;
  std::vector<float> m_waitTimeouts;
  std::vector<Clock::time_point> m_reconnectTimes;
  std::vector<std::string> m_errors;
};

// Joins the thread and reports how long join() took.
double timedJoin(ClientDispatchThread& thread) {
  const auto start = Clock::now();
  thread.join();
  return secondsBetween(start, Clock::now());
}

// Long enough for a thread that went on by itself to have shown it.
constexpr double kQuiet = 0.3;

} // namespace

TEST(ClientDispatchThread, IdleThreadStopsAtOnceWithoutCalls) {
  // Declared before the thread, here and in the other tests, so that it is destroyed after the
  // object that holds its address.
  FakeConnection fake;
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  EXPECT_TRUE(testsupport::holdsFor([&] { return fake.waitCalls() == 0 && fake.reconnectTimes().empty(); },
                                    kQuiet));
  EXPECT_LT(timedJoin(thread), 5.0);
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(fake.waitCalls(), 0u);
  EXPECT_TRUE(fake.reconnectTimes().empty());
}

TEST(ClientDispatchThread, StopBeforeTheBodyRunsEndsIt) {
  FakeConnection fake;
  ClientDispatchThread thread(&fake);
  // The early stop() must not make start() fail; the thread starts and ends without a single wait.
  thread.stop();
  ASSERT_TRUE(thread.start());
  EXPECT_LT(timedJoin(thread), 5.0);
  EXPECT_EQ(fake.waitCalls(), 0u);
}

TEST(ClientDispatchThread, DispatchingWaitsForAnswersAgainAndAgain) {
  FakeConnection fake;
  for (int i = 0; i < 3; ++i)
    fake.scriptWait([](float) { return true; });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.startDispatching();
  EXPECT_TRUE(thread.isDispatching());
  // Calls 1 to 3 return true from the script, and call 4 times out with false after a second.
  // Reaching call 5 therefore shows that the loop goes on after either result.
  ASSERT_TRUE(fake.waitFor([&] { return fake.waitCallsLocked() >= 5; }));
  thread.join();
  for (float timeout : fake.waitTimeouts())
    EXPECT_EQ(timeout, 1.0f);
  EXPECT_TRUE(fake.errors().empty());
}

TEST(ClientDispatchThread, StopWhileDispatchingEndsWithinTheWaitTimeout) {
  FakeConnection fake; // every wait takes its full second
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.startDispatching();
  ASSERT_TRUE(fake.waitFor([&] { return fake.waitCallsLocked() >= 1; }));
  // The running wait ends after at most one second; the bound is generous.
  EXPECT_LT(timedJoin(thread), 5.0);
  EXPECT_FALSE(thread.isDispatching());
}

// The first wait succeeds and the second throws, so the count must stay at 2 once the error has
// been reported. A ConnectionError ends dispatching until someone asks for it again, unlike other
// exceptions, which leave the loop running.
TEST(ClientDispatchThread, ConnectionErrorLogsNotifiesOnceAndGoesIdle) {
  testsupport::LogCapture log;
  FakeConnection fake;
  fake.scriptWait([](float) { return true; });
  fake.scriptWait([](float) -> bool { throw ConnectionError("boom", 256); });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.startDispatching();
  ASSERT_TRUE(fake.waitFor([&] { return fake.errorsLocked() == 1; }));
  // Idle now: no more calls.
  EXPECT_TRUE(testsupport::holdsFor([&] { return fake.waitCalls() == 2; }, kQuiet)) << fake.waitCalls();
  EXPECT_EQ(fake.errors(), std::vector<std::string>{"boom"});
  EXPECT_EQ(log.count(" [w 1] Connection error in ClientDispatchThread: boom"), 1u);

  // Asked to dispatch again, it wakes up and goes on.
  thread.startDispatching();
  // The script is used up by now, so the third wait is a quiet one and adds no second error.
  ASSERT_TRUE(fake.waitFor([&] { return fake.waitCallsLocked() >= 3; }));
  thread.join();
  EXPECT_EQ(fake.errors().size(), 1u);
}

TEST(ClientDispatchThread, OtherExceptionsAreLoggedAndDispatchingGoesOn) {
  testsupport::LogCapture log;
  FakeConnection fake;
  fake.scriptWait([](float) -> bool { throw std::runtime_error("decoder"); });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.startDispatching();
  // Call 1 throws and call 2 runs into its time-out, so call 3 proves that the loop survived the
  // exception. notifyError is reserved for connection errors and must not have been called.
  ASSERT_TRUE(fake.waitFor([&] { return fake.waitCallsLocked() >= 3; }));
  thread.join();
  EXPECT_EQ(log.count(" [w 1] Unhandled exception in ClientDispatchThread."), 1u);
  EXPECT_TRUE(fake.errors().empty());
}

TEST(ClientDispatchThread, FailedReconnectIsRetriedEverySecondUntilItSucceeds) {
  FakeConnection fake;
  fake.scriptReconnect([] { return false; });
  fake.scriptReconnect([] { return false; });
  fake.scriptReconnect([] { return true; });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.requestReconnect();
  // The request has to stay pending through failed attempts. The first two fail, so the flag is
  // still expected to be set here, even if the thread has already begun.
  EXPECT_TRUE(thread.isReconnectRequested());
  ASSERT_TRUE(fake.waitFor([&] { return fake.reconnectCallsLocked() >= 3; }));
  // Succeeded: no further attempt, not even after the pause a failure
  // would have taken; not dispatching, it sleeps after the reconnect.
  EXPECT_TRUE(testsupport::holdsFor(
      [&] { return fake.reconnectTimes().size() == 3 && fake.waitCalls() == 0; }, 1.2));
  const auto times = fake.reconnectTimes();
  ASSERT_EQ(times.size(), 3u); // succeeded: no further attempt
  // The pause is one second; 0.99 leaves a little room for timer rounding.
  EXPECT_GE(secondsBetween(times[0], times[1]), 0.99);
  EXPECT_GE(secondsBetween(times[1], times[2]), 0.99);
  EXPECT_FALSE(thread.isReconnectRequested());
  // Not dispatching: it sleeps after the reconnect.
  EXPECT_EQ(fake.waitCalls(), 0u);
  thread.join();
}

// Nobody calls startDispatching() again here: a successful reconnect must itself resume the
// dispatching that the error interrupted. Wait 1 throws, so a second wait can only come after the
// resume. A thread that was not dispatching before its reconnect stays asleep instead.
TEST(ClientDispatchThread, ReconnectAfterConnectionErrorResumesDispatching) {
  FakeConnection fake;
  fake.scriptWait([](float) -> bool { throw ConnectionError("lost"); });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.startDispatching();
  ASSERT_TRUE(fake.waitFor([&] { return fake.errorsLocked() == 1; }));
  thread.requestReconnect();
  ASSERT_TRUE(fake.waitFor(
      [&] { return fake.reconnectCallsLocked() == 1 && fake.waitCallsLocked() >= 2; }));
  thread.join();
  EXPECT_EQ(fake.reconnectTimes().size(), 1u);
}

TEST(ClientDispatchThread, RequestDuringRunningReconnectIsNotLost) {
  FakeConnection fake;
  testsupport::Gate gate;
  // The gate holds the first attempt inside reconnect(), so the second request surely arrives
  // while that attempt is running. If its success also cleared the newer request, the count would
  // stay at 1. The second attempt has no script and succeeds, which ends the sequence at 2.
  fake.scriptReconnect([&] {
    gate.enterAndWait();
    return true;
  });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.requestReconnect();
  ASSERT_TRUE(fake.waitFor([&] { return fake.reconnectCallsLocked() == 1; }));
  thread.requestReconnect(); // the connection broke again meanwhile
  gate.open();
  ASSERT_TRUE(fake.waitFor([&] { return fake.reconnectCallsLocked() == 2; }));
  EXPECT_TRUE(testsupport::holdsFor([&] { return fake.reconnectTimes().size() == 2; }, kQuiet));
  EXPECT_FALSE(thread.isReconnectRequested());
  thread.join();
}

TEST(ClientDispatchThread, StopDuringThePauseAfterAFailedReconnectEndsIt) {
  // Failures have to be scripted, because an unscripted reconnect succeeds and would leave no
  // pause to interrupt. With the stop arriving during that pause, the count stays at 1 and the
  // open request is dropped.
  FakeConnection fake;
  for (int i = 0; i < 10; ++i)
    fake.scriptReconnect([] { return false; });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.requestReconnect();
  ASSERT_TRUE(fake.waitFor([&] { return fake.reconnectCallsLocked() == 1; }));
  thread.join();
  EXPECT_EQ(fake.reconnectTimes().size(), 1u);
  EXPECT_FALSE(thread.isReconnectRequested());
}

TEST(ClientDispatchThread, ReconnectThatRetriesInsideGivesUpOnStop) {
  // A connection that keeps retrying inside reconnect() (an unreachable
  // server whose listener never gives up) watches isStopRequested().
  FakeConnection fake;
  ClientDispatchThread thread(&fake);
  // Atomic because the dispatch thread increments it while the test thread polls it. Seeing 3
  // proves that the thread is inside the retry loop before join() is called.
  std::atomic<int> attempts{0};
  fake.scriptReconnect([&] {
    while (!thread.isStopRequested()) {
      ++attempts;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  });
  ASSERT_TRUE(thread.start());
  thread.requestReconnect();
  ASSERT_TRUE(fake.waitFor([&] { return fake.reconnectCallsLocked() == 1; }));
  ASSERT_TRUE(testsupport::waitFor([&] { return attempts >= 3; }));
  EXPECT_LT(timedJoin(thread), 5.0);
  EXPECT_EQ(fake.reconnectTimes().size(), 1u);
}

TEST(ClientDispatchThread, ExceptionFromReconnectCountsAsFailure) {
  testsupport::LogCapture log;
  FakeConnection fake;
  fake.scriptReconnect([]() -> bool { throw std::runtime_error("note decoding"); });
  fake.scriptReconnect([] { return true; });
  ClientDispatchThread thread(&fake);
  ASSERT_TRUE(thread.start());
  thread.requestReconnect();
  // The second attempt can only come from a retry, as the request was made once and the first
  // attempt threw.
  ASSERT_TRUE(fake.waitFor([&] { return fake.reconnectCallsLocked() == 2; }));
  thread.join();
  EXPECT_EQ(log.count("Unhandled exception in ClientDispatchThread."), 1u);
}
