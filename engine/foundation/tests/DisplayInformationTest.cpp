/*
 * Checks the display settings object and the provider that publishes an existing instance through
 * a subsystem manager. The display tests connect slots, call setters and compare what the slots
 * received, which shows which setters announce a change and whether an unchanged value counts. The
 * provider test follows one shared object through two managers and then drops the other owners one
 * by one, to show that a started subsystem keeps its API alive by itself.
 */
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/services/InstanceAPIProvider.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Collects slot arguments in call order, so a test can compare the whole sequence, including
// repeats.
struct Recorded {
  std::vector<std::pair<unsigned, unsigned>> resolutions;
  std::vector<bool> connections;
};

std::shared_ptr<DisplayInformationAPI> make(bool connections = true,
                                            SyncPersistentsProgressCallback* callback = nullptr) {
  return std::make_shared<DisplayInformationAPI>(800, 600, DisplayInformationAPI::Upright, connections, callback);
}

} // namespace

TEST(DisplayInformationAPI, ReportsItsStartValues) {
  // A made-up address that is only stored and compared. It must never be called or dereferenced.
  auto* callback = reinterpret_cast<SyncPersistentsProgressCallback*>(0x1234);
  DisplayInformationAPI display(1024, 768, DisplayInformationAPI::UpsideDown, false, callback);
  unsigned width = 0, height = 0;
  display.getResolution(width, height);
  EXPECT_EQ(width, 1024u);
  EXPECT_EQ(height, 768u);
  float x = 0, y = 0;
  display.getDPI(x, y);
  // The constructor takes no DPI; 160 by 160 is the value before setDPI() is called.
  EXPECT_EQ(x, 160.0f);
  EXPECT_EQ(y, 160.0f);
  EXPECT_EQ(display.getOrientation(), 3);
  EXPECT_FALSE(display.connectionsAllowed());
  EXPECT_EQ(display.getSyncPersistentsProgressCallback(), callback);
  display.resetSyncPersistentsCallback();
  EXPECT_EQ(display.getSyncPersistentsProgressCallback(), nullptr);
}

// Pins the numbers and the size, so reordering the enumerators or changing the underlying type
// fails here.
TEST(DisplayInformationAPI, OrientationValues) {
  EXPECT_EQ(DisplayInformationAPI::LandscapeLeft, 0);
  EXPECT_EQ(DisplayInformationAPI::LandscapeRight, 1);
  EXPECT_EQ(DisplayInformationAPI::Upright, 2);
  EXPECT_EQ(DisplayInformationAPI::UpsideDown, 3);
  EXPECT_EQ(sizeof(DisplayInformationAPI::DisplayOrientation), 4u);
}

TEST(DisplayInformationAPI, ResolutionAndDPISlots) {
  auto display = make();
  Recorded recorded;
  display->connectResolutionChangeSlot(
      [&](unsigned w, unsigned h) { recorded.resolutions.emplace_back(w, h); });

  display->setResolution(800, 600); // unchanged, still announced
  display->setDPI(90, 90);          // announced as the unchanged size
  display->setResolution(1280, 720);
  using Sizes = std::vector<std::pair<unsigned, unsigned>>;
  // Three setter calls give three announcements. There is no separate DPI signal: setDPI() reports
  // through the resolution slot, with the size in force at that moment, here still 800 by 600.
  EXPECT_EQ(recorded.resolutions, (Sizes{{800, 600}, {800, 600}, {1280, 720}}));

  float x = 0, y = 0;
  display->getDPI(x, y);
  EXPECT_EQ(x, 90.0f);
  EXPECT_EQ(y, 90.0f);
  unsigned width = 0, height = 0;
  display->getResolution(width, height);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 720u);
}

// Unlike setResolution(), this setter stays silent when the value is the same. Starting from true,
// the calls true, false, false, true give just two announcements, false and then true.
TEST(DisplayInformationAPI, ConnectionsSlotOnlyOnChange) {
  auto display = make(true);
  Recorded recorded;
  display->connectConnectionsAllowedChangeSlot([&](bool allowed) { recorded.connections.push_back(allowed); });
  display->connectionsAllowed(true);
  EXPECT_TRUE(recorded.connections.empty());
  display->connectionsAllowed(false);
  display->connectionsAllowed(false);
  display->connectionsAllowed(true);
  EXPECT_EQ(recorded.connections, (std::vector<bool>{false, true}));
}

TEST(DisplayInformationAPI, SlotsConnectedTwiceRunTwiceAndDisconnectedNever) {
  auto display = make();
  int calls = 0;
  auto slot = [&](unsigned, unsigned) { ++calls; };
  display->connectResolutionChangeSlot(slot);
  // Connecting the same callable again makes a second, separate connection. The returned handle
  // cuts only that one, so the count goes from 0 to 2 with both connected, then to 3 with one
  // left.
  auto second = display->connectResolutionChangeSlot(slot);
  display->setResolution(1, 1);
  EXPECT_EQ(calls, 2);
  second.disconnect();
  display->setResolution(2, 2);
  EXPECT_EQ(calls, 3);
}

TEST(DisplayInformationAPI, OrientationAndStreamingSignalsAreNeverEmitted) {
  auto display = make(true);
  int calls = 0;
  // These slots can be connected, but the three setters called below must not reach them.
  display->connectOrientationChangeSlot([&](DisplayInformationAPI::DisplayOrientation) { ++calls; });
  display->connectStreamingAllowedChangeSlot([&](bool) { ++calls; });
  display->setResolution(1, 2);
  display->setDPI(3, 4);
  display->connectionsAllowed(false);
  EXPECT_EQ(calls, 0);
}

TEST(InstanceAPIProvider, PublishesTheVeryObjectItWasGiven) {
  auto display = make();
  SubsystemManager manager;
  // Observes the object without owning it, so the last checks can tell whether some owner is left.
  std::weak_ptr<DisplayInformationAPI> watch = display;
  {
    InstanceAPIProvider<DisplayInformationAPI> provider("DisplayInformationAPI", "vanilla", display);
    EXPECT_EQ(provider.getSubsystemFlavor(), "vanilla");
    EXPECT_TRUE(provider.getDependencies().empty() && provider.getOptionalDependencies().empty());
    provider.registerWith(manager);
    ASSERT_TRUE(manager.startupSubsystem("DisplayInformationAPI"));
    EXPECT_EQ(manager.leaseAPI<DisplayInformationAPI>(), display);
    // Shutting down the provider does not withdraw the API: the manager must still lease the same
    // object afterwards.
    EXPECT_TRUE(provider.shutdown(nullptr));
    EXPECT_EQ(manager.leaseAPI<DisplayInformationAPI>(), display);

    // A second manager gets the same object again: the instance is not made here.
    SubsystemManager another;
    provider.registerWith(another);
    ASSERT_TRUE(another.startupSubsystem("DisplayInformationAPI"));
    EXPECT_EQ(another.leaseAPI<DisplayInformationAPI>(), display);
  }
  // The provider has left the registry; the subsystem still holds the object.
  const auto listed = SubsystemProvider::globalRegistry().listProviders();
  EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                           [](SubsystemProvider* p) { return p->getSubsystemName() == "DisplayInformationAPI"; }));
  // Gives up the test's own reference. The provider and the second manager ended with the block
  // above, so the object now lives on through the first manager.
  display.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(manager.leaseAPI<DisplayInformationAPI>());
}
