// The open-status tracker on its own: which icons a state reaches, and when
// its thread runs.

#include "engine/foundation/threading/ProcessExit.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Kind = OpenStatusTracker::Kind;
using Drawn = std::vector<std::pair<ShapeRenderableID, int>>;

// A tracker whose drawings and settings reads the test sees.
struct Tracked {
  explicit Tracked(bool partnerMode = false,
                   std::shared_ptr<server_communication::VMOpenStateUpdatesAPI> partner = nullptr,
                   OpenStatusTracker::Settings settings = {}, boost::filesystem::path images = {})
      : tracker(
            [this](ShapeRenderableID icon, unsigned char state) {
              std::lock_guard<std::mutex> lock(mutex);
              drawn.emplace_back(icon, state);
            },
            [this, settings] {
              ++reads;
              return settings;
            },
            std::move(images), partnerMode, std::move(partner)) {}

  // What was drawn since the last call.
  Drawn take() {
    std::lock_guard<std::mutex> lock(mutex);
    Drawn out;
    out.swap(drawn);
    return out;
  }

  std::mutex mutex;
  Drawn drawn;
  std::atomic<int> reads{0};
  OpenStatusTracker tracker;
};

} // namespace

TEST(OpenStatusTrackerTest, EachStateReachesTheIconsFiledUnderItsLiftOrSlope) {
  Tracked t;
  OpenStatusTracker& s = t.tracker;
  // Filing draws what is known: nothing yet, then a state that came first.
  s.fileIcon(Kind::Lift, 5, 100);
  s.onLiftOpenStateUpdate(7, 1);
  s.fileIcon(Kind::Lift, 7, 101);
  EXPECT_EQ((Drawn{{100, 2}, {101, 1}}), t.take());
  // A change redraws every icon of its entry once; the same state again
  // draws nothing.
  s.fileIcon(Kind::Lift, 5, 102);
  t.take();
  s.onLiftOpenStateUpdate(5, 0);
  s.onLiftOpenStateUpdate(5, 0);
  EXPECT_EQ((Drawn{{100, 0}, {102, 0}}), t.take());
  // Slopes keep their own numbers; a kind of neither draws the unknown
  // state and keeps nothing.
  s.onSlopeOpenStateUpdate(5, 1);
  EXPECT_TRUE(t.take().empty());
  s.fileIcon(Kind::Slope, 5, 200);
  s.fileIcon(Kind::None, 5, 300);
  EXPECT_EQ((Drawn{{200, 1}, {300, 2}}), t.take());
  EXPECT_EQ(0, s.stateOf(Kind::Lift, 5));
  EXPECT_EQ(1, s.stateOf(Kind::Slope, 5));
  EXPECT_EQ(-1, s.stateOf(Kind::None, 5));
  EXPECT_EQ(-1, s.stateOf(Kind::Slope, 7));
  EXPECT_EQ(2u, s.iconCount(Kind::Lift, 5));
  EXPECT_EQ(0u, s.iconCount(Kind::None, 5));
  // The feed keys everything as lifts and stops at its first bad element.
  EXPECT_FALSE(s.applyFeed("<open_status><slopes><slope gid=\"5\" open=\"1\"/><slope gid=\"x\" open=\"0\"/>"
                           "<slope gid=\"7\" open=\"0\"/></slopes></open_status>"));
  EXPECT_EQ((Drawn{{100, 1}, {102, 1}}), t.take());
  EXPECT_EQ(1, s.stateOf(Kind::Slope, 5));
  EXPECT_EQ(1, s.stateOf(Kind::Lift, 7));
  // After a reload no icon is filed any more, but the states stay.
  s.forgetIcons();
  s.onLiftOpenStateUpdate(5, 0);
  s.onSlopeOpenStateUpdate(5, 0);
  EXPECT_TRUE(t.take().empty());
  EXPECT_EQ(0u, s.iconCount(Kind::Lift, 5));
  s.fileIcon(Kind::Lift, 5, 103);
  EXPECT_EQ((Drawn{{103, 0}}), t.take());
}

TEST(OpenStatusTrackerTest, AnIconsOwnOverlayWhenItsImageFolderHasOne) {
  testsupport::TestEnvironment env;
  const boost::filesystem::path images = env.dir() / "images";
  boost::filesystem::create_directories(images);
  boost::filesystem::ofstream(images / "chair_status_1.png") << "png";
  Tracked t(false, nullptr, {}, images);
  t.tracker.setIconStem(10, "chair");
  t.tracker.setIconStem(11, "");
  using Names = std::vector<std::string>;
  EXPECT_EQ((Names{"chair_status_1.png"}), t.tracker.overlayNames(10, 1));
  EXPECT_EQ((Names{"icon_status_0.png"}), t.tracker.overlayNames(10, 0));
  EXPECT_EQ((Names{"icon_status_1.png"}), t.tracker.overlayNames(11, 1));
  EXPECT_EQ((Names{"icon_status_1.png"}), t.tracker.overlayNames(12, 1));
  EXPECT_EQ((std::map<ShapeRenderableID, std::string>{{10, "chair"}, {11, ""}}), t.tracker.iconStems());
}

// The thread draws through its owner: nothing of it may run before the
// owner starts it, which it does once it is whole.
TEST(OpenStatusTrackerTest, TheThreadRunsOnlyOnceStartedAndNeverAfterAStop) {
  auto partner = std::make_shared<shapedbtest::FakeOpenStateUpdates>();
  partner->setStates({{5, 1}}, {{6, 0}});
  {
    Tracked t(true, partner);
    t.tracker.fileIcon(Kind::Lift, 5, 100);
    t.tracker.fileIcon(Kind::Slope, 6, 200);
    t.take();
    EXPECT_FALSE(testsupport::waitFor([&] { return t.reads != 0 || partner->addedCount() != 0; }, 0.3));
    t.tracker.start();
    t.tracker.start();
    // The partner tells every state at once, on the tracker's thread.
    ASSERT_TRUE(testsupport::waitFor([&] { return partner->addedCount() == 1; }));
    EXPECT_EQ((Drawn{{100, 1}, {200, 0}}), t.take());
    EXPECT_EQ(1, t.reads);
    partner->report(true, 5, 0);
    EXPECT_EQ((Drawn{{100, 0}}), t.take());
    t.tracker.stop();
    EXPECT_EQ(1, partner->removedCount());
    // Gone from the registry, and a second stop or start changes nothing.
    partner->report(true, 5, 1);
    EXPECT_TRUE(t.take().empty());
    t.tracker.stop();
    t.tracker.start();
    EXPECT_FALSE(testsupport::waitFor([&] { return partner->addedCount() != 1; }, 0.3));
    EXPECT_EQ(1, partner->removedCount());
  }
  {
    // Stopped before it ever started: it never starts.
    Tracked t(true, partner);
    t.tracker.stop();
    t.tracker.start();
    EXPECT_FALSE(testsupport::waitFor([&] { return t.reads != 0; }, 0.3));
  }
  EXPECT_EQ(1, partner->addedCount());
  EXPECT_EQ(1, partner->removedCount());
}

TEST(OpenStatusTrackerTest, AStopEndsTheWaitBetweenPollsAtOnce) {
  // Nothing listens on port 1: each fetch fails at once, then the thread
  // waits its hour.
  OpenStatusTracker::Settings settings;
  settings.interval = 3600;
  settings.url = "http://127.0.0.1:1/status.xml";
  Tracked t(false, nullptr, settings);
  t.tracker.start();
  ASSERT_TRUE(testsupport::waitFor([&] { return t.reads == 1; }));
  const auto begin = std::chrono::steady_clock::now();
  // As the process does at exit for a tracker its owner keeps to the end.
  process_exit::stopAll();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  t.tracker.stop();
  EXPECT_TRUE(t.take().empty());
}
