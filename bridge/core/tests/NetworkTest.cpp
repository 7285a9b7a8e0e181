// The network streaming switch over a fake renderer whose enable result and
// timing the test controls: the five states and their signals, offline
// mode, a stop while connecting, and an enable result after a detach.

#include "bridge/core/Network.h"

#include "app/common/StartupOptions.h"
#include "engine/stages/tests/FakeRenderer.h"
#include "tests/support/Gate.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/TestViewer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using bridgetest::FakeEngine;
using bridgetest::TestViewer;
using qmlbridge::Network;

namespace {

// Tests the streaming switch with a renderer that counts its calls and can hold an enable open for
// as long as a test needs. start() moves the switch to Connecting and the enable runs on another
// thread; its result reaches the state through the event loop, so tests pump that loop until
// Connecting is left. With a gate in place a test can act while the enable is surely running, then
// open the gate and see which state follows.
class SwitchableRenderer : public stagetest::RecordingRenderer {
public:
  bool enableNetworkStreaming() override {
    ++enables;
    // Without a gate the enable returns at once. A test that wants one sets it before start(), as
    // this runs on another thread.
    if (gate)
      gate->enterAndWait();
    return result.load();
  }
  void disableNetworkStreaming() override { ++disables; }

  // Atomic because the test's thread sets and reads these while an enable may be running
  // elsewhere.
  std::atomic<bool> result{true};
  std::atomic<int> enables{0};
  std::atomic<int> disables{0};
  std::shared_ptr<testsupport::Gate> gate;
};

class NetworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    renderer = std::make_shared<SwitchableRenderer>();
    engine = std::make_unique<FakeEngine>(env.dir().path());
    engine->provide<KorvaneRendererAPI>("KorvaneRendererAPI", renderer);
    network = qmlbridge::createSubsystemInterface<Network>(viewer);
  }
  // The start options are the process's; a case that goes offline must not
  // leave the next one offline.
  void TearDown() override { StartupOptions::instance()->state() = m_options; }
  void attach() { ASSERT_TRUE(viewer.attach(*engine)); }
  // True at once in any state but Connecting, so it says that a start has ended and not how;
  // callers check the state next.
  bool settled() {
    return bridgetest::processEventsUntil([&] { return network->state() != Network::Connecting; });
  }

  // Members are destroyed in reverse order, so the viewer goes before the engine and renderer it
  // was attached to, and the environment with its folder goes last.
  testsupport::TestEnvironment env;
  std::shared_ptr<SwitchableRenderer> renderer;
  std::unique_ptr<FakeEngine> engine;
  TestViewer viewer;
  Network* network = nullptr;

private:
  // Copied when the fixture is built, before SetUp() and the test body can change the options.
  const StartupOptions::State m_options = StartupOptions::instance()->state();
};

} // namespace

TEST_F(NetworkTest, StartsConnectsAndStopsWithItsSignals) {
  QSignalSpy started(network, &Network::streamingStarted);
  QSignalSpy stopped(network, &Network::streamingStopped);
  QSignalSpy first(network, &Network::firstStreamingStarted);
  QSignalSpy changed(network, &Network::stateChanged);

  network->start(); // no engine yet
  EXPECT_EQ(network->state(), Network::InActive);
  attach();
  EXPECT_EQ(network->state(), Network::Offline);

  network->start();
  // Seen before the event loop runs again, so Connecting is entered within start() itself.
  EXPECT_EQ(network->state(), Network::Connecting);
  network->start(); // a second start while connecting does nothing
  ASSERT_TRUE(settled());
  EXPECT_EQ(network->state(), Network::Online);
  // One enable for two calls of start() shows that the second was ignored.
  EXPECT_EQ(renderer->enables.load(), 1);
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(first.count(), 1);
  // The start before the attach changed nothing, so it is not among the three.
  EXPECT_EQ(changed.count(), 3); // Offline, Connecting, Online

  network->stop();
  EXPECT_EQ(network->state(), Network::Offline);
  EXPECT_EQ(renderer->disables.load(), 1);
  EXPECT_EQ(stopped.count(), 1);

  network->toggle(); // Offline: start
  ASSERT_TRUE(settled());
  EXPECT_EQ(network->state(), Network::Online);
  EXPECT_EQ(started.count(), 2);
  EXPECT_EQ(first.count(), 1) << "once per attach";

  viewer.resetDataset();
  EXPECT_EQ(network->state(), Network::InActive);
  // A detach while online counts as a stop, the second after the explicit one.
  EXPECT_EQ(stopped.count(), 2);
  network->toggle(); // InActive: nothing
  EXPECT_EQ(network->state(), Network::InActive);
}

TEST_F(NetworkTest, AFailedEnableIsAnErrorThatStopLeavesWithoutTheRenderer) {
  renderer->result = false;
  attach();
  network->start();
  ASSERT_TRUE(settled());
  EXPECT_EQ(network->state(), Network::Error);
  // From Error toggle() acts like stop(). The failed enable left nothing to switch off, so the
  // renderer is not called.
  network->toggle();
  EXPECT_EQ(network->state(), Network::Offline);
  EXPECT_EQ(renderer->disables.load(), 0);

  // start is accepted from Error.
  network->start();
  ASSERT_TRUE(settled());
  EXPECT_EQ(network->state(), Network::Error);
  renderer->result = true;
  network->restart();
  ASSERT_TRUE(settled());
  EXPECT_EQ(network->state(), Network::Online);
  // Two failed starts and the restart, each with an enable of its own.
  EXPECT_EQ(renderer->enables.load(), 3);
}

TEST_F(NetworkTest, OfflineModeStartsNothing) {
  StartupOptions::instance()->state().offline = true;
  attach();
  network->start();
  // The state stays Offline without passing through Connecting, so settled() would prove nothing
  // here; the rounds below give a late enable its chance to show.
  EXPECT_EQ(network->state(), Network::Offline);
  for (int i = 0; i < 10; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(renderer->enables.load(), 0);
}

// Stopping (or toggling) while connecting leaves the running enable alone:
// its result, success or failure, is the state that follows.
struct StopWhileConnectingCase {
  const char* name;
  bool result;
  // A member pointer, so that the same test body can run with stop() or toggle().
  void (Network::*stop)();
  Network::State expected;
};

class NetworkStopWhileConnectingTest : public NetworkTest,
                                       public ::testing::WithParamInterface<StopWhileConnectingCase> {};

TEST_P(NetworkStopWhileConnectingTest, DoesNothingAndTheResultSetsTheState) {
  const StopWhileConnectingCase& c = GetParam();
  renderer->gate = std::make_shared<testsupport::Gate>();
  renderer->result = c.result;
  attach();
  // Both spies are made after the attach, whose move to Offline would otherwise be counted.
  QSignalSpy started(network, &Network::streamingStarted);
  QSignalSpy changed(network, &Network::stateChanged);
  network->start();
  // Only once the renderer is inside the enable does the next call really meet a running one;
  // without this wait it could come too early.
  renderer->gate->waitEntered();
  (network->*c.stop)();
  EXPECT_EQ(network->state(), Network::Connecting);
  EXPECT_EQ(changed.count(), 1) << "only the move to Connecting";
  renderer->gate->open();
  ASSERT_TRUE(settled());
  EXPECT_EQ(network->state(), c.expected);
  EXPECT_EQ(started.count(), c.expected == Network::Online ? 1 : 0);
  EXPECT_EQ(renderer->enables.load(), 1);
  // The ignored stop is not made up for later: even when the result is Online, the renderer is
  // never told to disable.
  EXPECT_EQ(renderer->disables.load(), 0);
}

// The last argument turns each case's name into the test's name, so names must be unique and
// consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NetworkStopWhileConnectingTest,
                         ::testing::Values(StopWhileConnectingCase{"StopThenOnline", true, &Network::stop, Network::Online},
                                           StopWhileConnectingCase{"StopThenError", false, &Network::stop, Network::Error},
                                           StopWhileConnectingCase{"ToggleThenOnline", true, &Network::toggle,
                                                                   Network::Online}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkTest, AResultAfterTheDetachLeavesTheSwitchInactive) {
  renderer->gate = std::make_shared<testsupport::Gate>();
  attach();
  network->start();
  renderer->gate->waitEntered();
  // The detach waits for the running enable (the renderer must not be left
  // with it), so the enable is let go from elsewhere.
  std::thread opener([gate = renderer->gate] { gate->open(); });
  // Blocks until the enable returns, so opening the gate on this thread afterwards would never
  // happen.
  viewer.resetDataset();
  opener.join();
  for (int i = 0; i < 20; ++i)
    bridgetest::processEvents();
  // The enable succeeded, but its result belongs to an engine that is gone; the rounds before this
  // check would have delivered it.
  EXPECT_EQ(network->state(), Network::InActive);
  EXPECT_EQ(renderer->enables.load(), 1);
}
