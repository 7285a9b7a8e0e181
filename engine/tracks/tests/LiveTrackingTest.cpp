// Live tracking against a scripted community client and a renderer that
// checks live tracking never takes its frame lock and calls it holding no
// lock that another thread asking the manager would wait for.

#include "engine/tracks/live/LiveTracker.h"
#include "engine/tracks/live/LiveTrackingClient.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "engine/stages/tests/FakeRenderer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>

namespace pt = boost::posix_time;

namespace {

struct Position {
  unsigned uid;
  float lat, lon, ele;
  pt::ptime time;
};

// Each updatePositions plays the next scripted round: positions to hand
// over, a count to report, or an exception to throw; without a script a
// round brings nothing.
class ScriptedClient : public LiveTrackingClient {
public:
  struct Round {
    std::vector<Position> positions;
    std::uint64_t reported = 0;
    bool fail = false;
  };

  void setTrackManager(TrackManagerAPI& manager) override { m_manager = &manager; }
  int loggedIn(bool) override { return state; }
  void loggedInAsync() override { ++loginChecks; }
  void resetLoggedInState() override { ++loginResets; }
  void resetPositionRequestsTimestamp() override {}
  // As the real client: an aborted send is answered, as a failure, before
  // the abort returns.
  void abortAllTransfers() override {
    Result pending;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      pending.swap(pendingSend);
    }
    if (pending) pending(0, "aborted", 2);
  }
  void requestUserNames() override { ++nameRequests; }
  std::size_t getUsernamesCount() const override { return names.size(); }
  std::string getUsername(const std::uint32_t& uid) const override {
    auto it = names.find(uid);
    return it == names.end() ? std::string() : it->second;
  }
  std::uint64_t updatePositions(const pt::ptime&) override {
    Round round;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!script.empty()) {
        round = script.front();
        script.pop_front();
      }
    }
    for (const Position& p : round.positions)
      m_manager->addMultiLiveTrackingSample(p.uid, p.lat, p.lon, p.ele, 0.0f, p.time, false);
    m_manager->addedMultiLiveTrackingSamples();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++polls;
    }
    m_changed.notify_all();
    if (round.fail) throw std::runtime_error("scripted failure");
    return round.reported ? round.reported : round.positions.size();
  }
  void sendPositionAsync(const pt::ptime& time, float, float, float, Result done) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    sent.push_back(time);
    pendingSend = std::move(done);
  }
  void endMLTSessionAsync(Result done, const std::uint32_t&) override { done(200, "ended", 0); }

  // Waits (up to a generous bound) until polls reaches n.
  bool waitForPolls(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return polls >= n; });
  }
  int pollCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return polls;
  }
  void add(Round round) {
    std::lock_guard<std::mutex> lock(m_mutex);
    script.push_back(std::move(round));
  }

  std::atomic<int> state{LoggedIn};
  std::atomic<int> loginChecks{0}, loginResets{0}, nameRequests{0};
  std::map<std::uint32_t, std::string> names{{4711, "anna"}, {4712, "bob"}};
  std::vector<pt::ptime> sent;
  Result pendingSend;

private:
  TrackManagerAPI* m_manager = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Round> script;
  int polls = 0;
};

// Markers and labels. Each change is checked: live tracking takes no frame
// lock, and while the renderer is called another thread gets the manager's
// and live tracking's answers (the probe, when set) without waiting.
class MarkerRenderer : public stagetest::RecordingRenderer {
public:
  void beginSynchronization() override {
    m_frame.lock();
    m_holder = std::this_thread::get_id();
  }
  void endSynchronization() override {
    m_holder = std::thread::id();
    m_frame.unlock();
  }
  bool addUserPositionMarker(const std::string& name, const Vector4<float>* colour) override {
    check();
    std::lock_guard<std::mutex> lock(m_data);
    markers[name].colour = colour ? *colour : Vector4<float>(0, 0, 0, 0);
    return true;
  }
  bool removeUserPositionMarker(const std::string& name) override {
    check();
    std::lock_guard<std::mutex> lock(m_data);
    return markers.erase(name) > 0;
  }
  bool updateUserPosition(const std::string& name, const GeodCoordT<float>& position, float) override {
    check();
    std::lock_guard<std::mutex> lock(m_data);
    markers[name].position = position;
    return true;
  }
  bool enableUserPositionMarker(const std::string& name, bool on) override {
    check();
    std::lock_guard<std::mutex> lock(m_data);
    auto it = markers.find(name);
    if (it == markers.end()) return false;
    it->second.enabled = on;
    return true;
  }
  bool isUserPositionMarkerEnabled(const std::string& name) const override {
    std::lock_guard<std::mutex> lock(m_data);
    auto it = markers.find(name);
    return it != markers.end() && it->second.enabled;
  }
  ShapeRenderableID createShapeIcon(float longitude, float latitude, const std::string&, const std::string& label,
                                    const std::string&, const std::string& s4, const std::string&, float, float,
                                    float, float, int, const Vector4<float>&, bool, bool) override {
    check();
    std::lock_guard<std::mutex> lock(m_data);
    labels[next] = label + "@" + std::to_string(latitude) + "," + std::to_string(longitude) + " " + s4;
    return next++;
  }
  void deleteShapeRenderable(ShapeRenderableID id) override {
    check();
    std::lock_guard<std::mutex> lock(m_data);
    labels.erase(id);
  }

  std::set<std::string> markerNames() const {
    std::lock_guard<std::mutex> lock(m_data);
    std::set<std::string> names;
    for (const auto& m : markers) names.insert(m.first);
    return names;
  }
  std::size_t labelCount() const {
    std::lock_guard<std::mutex> lock(m_data);
    return labels.size();
  }

  struct Marker {
    Vector4<float> colour;
    GeodCoordT<float> position{91, 181};
    bool enabled = true;
  };
  std::map<std::string, Marker> markers;
  std::map<ShapeRenderableID, std::string> labels;
  std::atomic<int> frameLockedChanges{0};
  std::atomic<int> blockedProbes{0};
  std::atomic<int> probes{0};
  // Asks the manager something from another thread; set by the test.
  std::function<void()> probe;

private:
  void check() {
    if (m_holder == std::this_thread::get_id()) ++frameLockedChanges;
    if (!probe) return;
    ++probes;
    auto answered = std::async(std::launch::async, probe);
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ++blockedProbes;
  }
  std::mutex m_frame;
  mutable std::mutex m_data;
  std::atomic<std::thread::id> m_holder{};
  ShapeRenderableID next = 1000;
};

class LiveTracking : public ::testing::Test {
protected:
  LiveTracking() {
    manager.liveTracker().setClientFactory([this] {
      ++clientsMade;
      return client;
    });
  }
  pt::ptime t(int millis) { return pt::ptime(boost::gregorian::date(1970, 1, 1)) + pt::milliseconds(millis); }

  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
  std::shared_ptr<MarkerRenderer> renderer = std::make_shared<MarkerRenderer>();
  tracktest::TestTrackManager manager{config.service, geo.geo, renderer};
  int clientsMade = 0;
};

} // namespace

TEST_F(LiveTracking, StartsOncePerUserAndNeverForUserZero) {
  EXPECT_EQ(manager.startMultiLiveTracking(0), nullptr);
  EXPECT_EQ(clientsMade, 0);
  EXPECT_EQ(manager.startMultiLiveTracking(7), client);
  EXPECT_EQ(manager.startMultiLiveTracking(7), client);
  EXPECT_EQ(clientsMade, 1);
  EXPECT_EQ(client->loginResets, 1); // one polling thread
  EXPECT_TRUE(client->waitForPolls(1));
  EXPECT_EQ(client->nameRequests, 1);
}

// The factory of the viewer reaches the network and the account: another
// thread that asks the manager something meanwhile must not wait for it.
TEST(LiveTrackingFactory, RunsWithoutTheManagersLock) {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  auto client = std::make_shared<ScriptedClient>();
  tracktest::TestTrackManager manager{config.service, geo.geo, std::make_shared<MarkerRenderer>()};
  std::future<Vector4<float>> asked;
  bool answeredMeanwhile = false;
  manager.liveTracker().setClientFactory([&] {
    asked = std::async(std::launch::async, [&] { return manager.getMultiLiveTrackingTrackColor(99, false); });
    answeredMeanwhile = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    return client;
  });
  EXPECT_EQ(manager.startMultiLiveTracking(7), client);
  EXPECT_TRUE(answeredMeanwhile) << "the factory ran under the manager's lock";
  EXPECT_EQ(asked.get(), Vector4<float>(-1, -1, -1, -1));
  EXPECT_EQ(client->loginResets, 1);
}

TEST_F(LiveTracking, MembersGetLiveTracksMarkersColoursAndLabels) {
  client->add({{{4711, 47.0f, 11.0f, 500.0f, t(1000)}, {4712, 47.1f, 11.1f, 600.0f, t(1000)},
                {4711, 47.01f, 11.01f, 510.0f, t(1500)}}});
  manager.startMultiLiveTracking(7);
  ASSERT_TRUE(client->waitForPolls(1));

  EXPECT_EQ(renderer->markerNames(), (std::set<std::string>{"mlt_4711", "mlt_4712"}));
  EXPECT_EQ(renderer->labelCount(), 2u);

  const int anna = manager.liveTracker().trackId(4711);
  const int bob = manager.liveTracker().trackId(4712);
  ASSERT_NE(anna, TrackManagerAPI::InvalidTrackId);
  EXPECT_EQ(manager.getName(anna), "mlt_4711");
  EXPECT_EQ(manager.getName(bob), "mlt_4712");
  EXPECT_TRUE(manager.isTemporaryTrack(anna));
  const std::vector<int> listed = manager.getTrackIds(false);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), anna) + std::count(listed.begin(), listed.end(), bob), 0);

  EXPECT_EQ(manager.getMultiLiveTrackingTrackColor(4711, false), Vector4<float>(1.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_EQ(manager.getMultiLiveTrackingTrackColor(4711, true), Vector4<float>(0.0f, 0.69f, 0.94f, 1.0f));
  EXPECT_EQ(manager.getMultiLiveTrackingTrackColor(4712, false), Vector4<float>(1.0f, 0.75f, 0.0f, 1.0f));
  EXPECT_EQ(manager.getMultiLiveTrackingTrackColor(99, false), Vector4<float>(-1, -1, -1, -1));

  GeodCoordT<float> last;
  EXPECT_EQ(manager.getMultiLiveTrackingLastUpdate(4711, last), 1500);
  EXPECT_FLOAT_EQ(last.lat, 47.01f);
  EXPECT_EQ(manager.getMultiLiveTrackingLastUpdate(99, last), -1);

  // An older position is refused and changes nothing.
  manager.addMultiLiveTrackingSample(4711, 46.0f, 10.0f, 0.0f, 0.0f, t(1200), false);
  EXPECT_EQ(manager.getMultiLiveTrackingLastUpdate(4711, last), 1500);
  EXPECT_FLOAT_EQ(last.lat, 47.01f);

  // Hiding a marker takes its label; showing it brings the label back.
  EXPECT_TRUE(manager.enableMultiLiveTrackingUserMarker(4712, false));
  EXPECT_EQ(renderer->labelCount(), 1u);
  EXPECT_TRUE(manager.enableMultiLiveTrackingUser(4712, true));
  EXPECT_EQ(renderer->labelCount(), 2u);
  EXPECT_FALSE(manager.enableMultiLiveTrackingUserTrack(99, true));

  manager.stopMultiLiveTracking();
  EXPECT_TRUE(renderer->markerNames().empty());
  EXPECT_EQ(renderer->labelCount(), 0u);
  EXPECT_FALSE(manager.trackExists(anna));
  EXPECT_FALSE(manager.trackExists(bob));
  EXPECT_EQ(renderer->frameLockedChanges, 0);
}

TEST_F(LiveTracking, ABacklogIsFetchedAtOnceAndALoggedOutClientEndsTheThread) {
  client->add({{}, 150, false});
  client->add({{{4711, 47.0f, 11.0f, 500.0f, t(1000)}}, 99, false});
  manager.startMultiLiveTracking(7);
  ASSERT_TRUE(client->waitForPolls(2)); // the second round follows the backlog at once
  client->state = LiveTrackingClient::LoggedOut;
  manager.liveTracker().shutDown();
  EXPECT_EQ(client->pollCount(), 2); // after 99 the thread waited until stopped
}

TEST_F(LiveTracking, LoggedOutLeavesMembersUntilAStop) {
  client->add({{{4711, 47.0f, 11.0f, 500.0f, t(1000)}}, 1, false});
  manager.startMultiLiveTracking(7);
  ASSERT_TRUE(client->waitForPolls(1));
  client->state = LiveTrackingClient::LoggedOut;
  // Wake the wait: a start with the running user does nothing, so poke the
  // thread through a restart of polling.
  manager.requestPositionUpdates();
  // The restarted thread sees the logged-out client and ends at once.
  EXPECT_TRUE(testsupport::waitFor([&] { return !manager.liveTracker().isRunning(); }));
  EXPECT_NE(manager.liveTracker().trackId(4711), TrackManagerAPI::InvalidTrackId);
  EXPECT_EQ(manager.startMultiLiveTracking(7), nullptr); // a stop is needed first
  manager.stopMultiLiveTracking();
  EXPECT_EQ(manager.liveTracker().trackId(4711), TrackManagerAPI::InvalidTrackId);
}

TEST_F(LiveTracking, AFailingRoundNeitherEndsTheProcessNorTheThread) {
  ScriptedClient::Round failing;
  failing.fail = true;
  failing.reported = 200;
  client->add(failing);
  testsupport::LogCapture log;
  manager.startMultiLiveTracking(7);
  ASSERT_TRUE(client->waitForPolls(1));
  manager.liveTracker().shutDown();
  EXPECT_EQ(log.count("Live tracking round failed: scripted failure"), 1u);
}

TEST_F(LiveTracking, StopSkipsMembersWithoutALiveTrack) {
  // A real track whose uuid folds to the id 0, which a careless member
  // entry would name.
  boost::uuids::uuid foldsToZero{};
  foldsToZero.data[0] = 1;
  foldsToZero.data[4] = 1;
  const int real = manager.createTrack("keep me", false, foldsToZero);
  ASSERT_EQ(real, 0);
  manager.startMultiLiveTracking(7);
  ASSERT_TRUE(client->waitForPolls(1));
  manager.updateMultiLiveTrackingLabel(4711); // a label of a member never seen
  EXPECT_NO_THROW(manager.stopMultiLiveTracking());
  EXPECT_TRUE(manager.trackExists(real));
}

TEST_F(LiveTracking, SamplesWhileStoppedAndSessionsWhileStopped) {
  {
    testsupport::LogCapture log;
    manager.addMultiLiveTrackingSample(4711, 47.0f, 11.0f, 0.0f, 0.0f, t(0), false);
    EXPECT_EQ(log.count("MLT not running..."), 1u);
  }
  EXPECT_EQ(manager.liveTracker().trackId(4711), TrackManagerAPI::InvalidTrackId);
  int code = 0, result = 0;
  std::string message;
  manager.endMultiLiveTrackingSession(
      [&](int c, const std::string& m, int r) {
        code = c;
        message = m;
        result = r;
      },
      42);
  EXPECT_EQ(code, 520);
  EXPECT_EQ(message, "MultiLiveTracking not running.");
  EXPECT_EQ(result, 2);

  EXPECT_NE(manager.createMultiLiveTrackingSessionTrack(42u, std::string("anna")), TrackManagerAPI::InvalidTrackId);
  EXPECT_EQ(manager.createMultiLiveTrackingSessionTrack(42u, std::string("anna")), TrackManagerAPI::InvalidTrackId);
  // By user id only once the client knows the names.
  EXPECT_EQ(manager.createMultiLiveTrackingSessionTrack(42u, 4712u), TrackManagerAPI::InvalidTrackId);
  manager.startMultiLiveTracking(7);
  EXPECT_NE(manager.createMultiLiveTrackingSessionTrack(42u, 4712u), TrackManagerAPI::InvalidTrackId);
  EXPECT_EQ(manager.getMultiLiveTrackingSession(42).size(), 2u);
}

TEST_F(LiveTracking, OwnPositionsAreThinnedAndSentOneAtATime) {
  tracktest::ScopedClock clock(pt::time_from_string("2024-01-01 12:00:00"));
  manager.startMultiLiveTracking(7);
  // 0.0001 degree of latitude is about 11 m.
  const float lat0 = 47.0f;
  manager.addMultiLiveTrackingSample(7, lat0, 11.0f, 0, 0, t(0), true);
  ASSERT_EQ(client->sent.size(), 1u); // the first goes out at once
  clock.advance(pt::seconds(30));
  manager.addMultiLiveTrackingSample(7, lat0 + 0.0001f, 11.0f, 0, 0, t(1000), true); // 11 m, 30 s: dropped
  clock.advance(pt::seconds(30));
  manager.addMultiLiveTrackingSample(7, lat0 + 0.0001f, 11.0f, 0, 0, t(2000), true); // 11 m, 60 s: queued
  manager.addMultiLiveTrackingSample(7, lat0 + 0.0003f, 11.0f, 0, 0, t(3000), true); // 22 m: queued
  EXPECT_EQ(client->sent.size(), 1u);                                               // one in flight
  // Not logged in: the entry stays in front and goes again once the pace
  // allows (a minute has passed), not overtaken by the later ones.
  client->pendingSend(0, "", 1);
  ASSERT_EQ(client->sent.size(), 2u);
  EXPECT_EQ(client->sent[1], t(0));
  client->pendingSend(200, "ok", 0); // done: the next follows at once
  ASSERT_EQ(client->sent.size(), 3u);
  EXPECT_EQ(client->sent[2], t(2000));
  {
    testsupport::LogCapture log;
    client->pendingSend(500, "no", 3); // failed: dropped, the next at once
    EXPECT_EQ(log.count(" failed with code 500 and message: no"), 1u);
  }
  ASSERT_EQ(client->sent.size(), 4u);
  EXPECT_EQ(client->sent[3], t(3000));

  testsupport::LogCapture log;
  manager.addMultiLiveTrackingSample(8, lat0 + 0.01f, 11.0f, 0, 0, t(4000), true);
  EXPECT_EQ(log.count("Trying to send a position for someone that is not you!"), 1u);
  EXPECT_FALSE(manager.liveTracker().isRunning());
}

TEST_F(LiveTracking, ColoursFollowTheOrderOfArrivalAndWrap) {
  ScriptedClient::Round round;
  for (unsigned uid = 101; uid <= 105; ++uid) round.positions.push_back({uid, 47.0f, 11.0f, 0.0f, t(1000)});
  round.positions.push_back({7, 47.0f, 11.0f, 0.0f, t(1000)}); // the own user, last
  client->add(round);
  manager.startMultiLiveTracking(7);
  ASSERT_TRUE(client->waitForPolls(1));
  const auto& colours = manager.getMLTUserColorsList();
  ASSERT_EQ(colours.size(), 5u);
  for (unsigned uid = 101; uid <= 105; ++uid) {
    SCOPED_TRACE(uid);
    EXPECT_EQ(manager.getMultiLiveTrackingTrackColor(uid, false), colours[(uid - 100) % 5]);
  }
  // The own user is drawn in the recording colour.
  EXPECT_EQ(manager.getMultiLiveTrackingTrackColor(7, false), manager.lineStyles().groupColours("Recording").first);
  manager.liveTracker().shutDown();
  EXPECT_EQ(renderer->frameLockedChanges, 0);
}

// The old order held the manager's lock (and the frame lock) through every
// marker change: another thread asking the manager waited for the renderer.
TEST_F(LiveTracking, TheRendererIsCalledWithoutTheFrameLockOrAnyLockOfOurs) {
  renderer->probe = [this] {
    manager.getMultiLiveTrackingTrackColor(4711, false);
    manager.getNumberOfTracks();
  };
  client->add({{{4711, 47.0f, 11.0f, 500.0f, t(1000)}, {4712, 47.1f, 11.1f, 600.0f, t(1000)}}});
  manager.startMultiLiveTracking(7);
  ASSERT_TRUE(client->waitForPolls(1));
  manager.addMultiLiveTrackingSample(7, 47.2f, 11.2f, 0, 0, t(2000), true);
  EXPECT_TRUE(manager.enableMultiLiveTrackingUser(4712, false));
  manager.updateMultiLiveTrackingLabel(4711);
  manager.stopMultiLiveTracking();
  renderer->probe = nullptr;
  EXPECT_GT(renderer->probes, 8);
  EXPECT_EQ(renderer->blockedProbes, 0);
  EXPECT_EQ(renderer->frameLockedChanges, 0);
  EXPECT_TRUE(renderer->markerNames().empty());
  EXPECT_EQ(renderer->labelCount(), 0u);
  EXPECT_EQ(manager.getNumberOfTracks(), 0u);
}

// Samples of members never seen before from two threads at once: each
// member gets one live track, one marker and one label.
TEST_F(LiveTracking, ANewMemberSeenOnTwoThreadsAtOnceGetsOneTrack) {
  testsupport::LogCapture log; // the later of two samples refuses the earlier
  manager.startMultiLiveTracking(7);
  auto feed = [this](int offset) {
    for (unsigned uid = 300; uid < 340; ++uid)
      manager.addMultiLiveTrackingSample(uid, 47.0f, 11.0f, 0.0f, 0.0f, t(1000 + offset), false);
  };
  std::thread other(feed, 1);
  feed(2);
  other.join();
  EXPECT_EQ(manager.getNumberOfTracks(), 40u);
  EXPECT_EQ(renderer->markerNames().size(), 40u);
  EXPECT_EQ(renderer->labelCount(), 40u);
  for (unsigned uid = 300; uid < 340; ++uid) {
    SCOPED_TRACE(uid);
    const int id = manager.liveTracker().trackId(uid);
    ASSERT_NE(id, TrackManagerAPI::InvalidTrackId);
    EXPECT_GE(manager.calculateSampleCount(id), 1u);
    EXPECT_LE(manager.calculateSampleCount(id), 2u);
  }
  manager.stopMultiLiveTracking();
  EXPECT_EQ(manager.getNumberOfTracks(), 0u);
}

// A stop while samples arrive leaves no member, track, marker or label
// behind, whichever step each sample had reached.
TEST_F(LiveTracking, AStopAmidArrivingSamplesLeavesNothingBehind) {
  testsupport::LogCapture log;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_EQ(manager.startMultiLiveTracking(7), client);
    std::atomic<int> sent{0};
    std::thread feeder([&] {
      for (unsigned uid = 500; uid < 700; ++uid) {
        manager.addMultiLiveTrackingSample(uid, 47.0f, 11.0f, 0.0f, 0.0f, t(1000), false);
        ++sent;
      }
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return sent > 20 * attempt + 5; }));
    manager.stopMultiLiveTracking();
    feeder.join();
    EXPECT_EQ(manager.getNumberOfTracks(), 0u);
    EXPECT_TRUE(renderer->markerNames().empty());
    EXPECT_EQ(renderer->labelCount(), 0u);
    EXPECT_EQ(manager.liveTracker().trackId(500), TrackManagerAPI::InvalidTrackId);
  }
}

// The community client is shared: an answer to a position still in flight
// when the manager goes must be delivered while the tracker still exists.
TEST(LiveTrackingTeardown, APositionInFlightIsAnsweredBeforeTheTrackerGoes) {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  auto client = std::make_shared<ScriptedClient>();
  {
    tracktest::TestTrackManager manager{config.service, geo.geo, std::make_shared<MarkerRenderer>()};
    manager.liveTracker().setClientFactory([client] { return client; });
    manager.startMultiLiveTracking(7);
    manager.addMultiLiveTrackingSample(7, 47.0f, 11.0f, 0, 0, pt::ptime(boost::gregorian::date(2024, 1, 1)), true);
    ASSERT_EQ(client->sent.size(), 1u);
    ASSERT_TRUE(client->pendingSend);
  }
  EXPECT_FALSE(client->pendingSend);
}
