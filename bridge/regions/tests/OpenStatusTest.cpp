// The lifts' and slopes' open status over the real partner client against
// the loopback partner server: the replay at attach, batches and their
// signal, the status images, detach and re-attach, and reports from the
// client's own thread while the GUI thread reads.

#include "bridge/regions/ValmoraShapeStatus.h"

#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/regions/PushNotificationAPI.h"
#include "engine/server/VMServerRequestsImpl.h"
#include "tests/fakes/PartnerDocuments.h"
#include "tests/fakes/PartnerServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <QSignalSpy>

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/signal.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

using qmlbridge::ValmoraShapeStatus;

namespace {

// Accepts the client's notification slots but emits nothing, so no push can start an update and
// reports come just from the tests' own getJsonUpdates calls. The connections are real ones, which
// the client can disconnect as usual.
class SilentPush : public PushNotificationAPI {
public:
  boost::signals2::connection connectGlobalNotificationSlot(NotificationSlot slot) override {
    return m_signal.connect(std::move(slot));
  }
  boost::signals2::connection connectDirectNotificationSlot(const std::string&, NotificationSlot slot) override {
    return m_signal.connect(std::move(slot));
  }
  boost::signals2::connection connectTopicNotificationSlot(const std::string&, NotificationSlot slot) override {
    return m_signal.connect(std::move(slot));
  }

private:
  boost::signals2::signal<void(PushNotification)> m_signal;
};

// Hands out the one partner client, as the service does.
class OneClientService : public ServerCommunicationAPI {
public:
  // Sharing one client matters for the tests: it keeps the states it has fetched, so a later
  // attach can replay them.
  explicit OneClientService(std::shared_ptr<server_communication::VMServerRequests> client)
      : m_client(std::move(client)) {}
  std::shared_ptr<server_communication::MSNIServerRequests> createMSNIServerRequests() const override {
    return nullptr;
  }
  std::shared_ptr<server_communication::XLContentServerRequests> createXLContentServerRequests() const override {
    return nullptr;
  }
  std::shared_ptr<server_communication::VMServerRequests> createVMServerRequests(std::string language,
                                                                                 bool openStateOnly) const override {
    // A wrong argument fails the test but still yields the client, so the rest of the test runs
    // on.
    EXPECT_EQ(language, "en");
    EXPECT_TRUE(openStateOnly);
    ++requests;
    return m_client;
  }
  // Counts how often a client was asked for, which shows whether setting a viewer really attached.
  // Mutable because the counting method is const.
  mutable int requests = 0;

private:
  std::shared_ptr<server_communication::VMServerRequests> m_client;
};

// Status image names as the shape database gives them: the icon's own
// where it has one (only renderable 1001, the chair, for state 1), the
// generic one otherwise.
class IconShapeDatabase : public bridgetest::FakeShapeDatabaseService {
public:
  // State 1 gives "chair_status_1.png" for 1001 and "icon_status_1.png" for any other renderable;
  // state 0 gives "icon_status_0.png" for both.
  StringList getBlendIconNameFromRenderable(ShapeRenderableID renderable, unsigned char state) const override {
    const std::string number = std::to_string(int(state));
    return {renderable == 1001 && state == 1 ? "chair_status_1.png" : "icon_status_" + number + ".png"};
  }
};

// Builds the lifts document with lifts 17 and 18 in one group. Lift 18 is open unless a test says
// otherwise.
std::string liftsFeed(const std::string& state17, const std::string& state18 = "opened") {
  return fakes::liftsDocument({{"1", {fakes::PartnerLift{"17", state17}, fakes::PartnerLift{"18", state18}}}});
}

// Connects the status object to a real client and a loopback server, with fakes for the engine and
// the shapes. A test controls the timing itself: it changes a document on the server and then
// calls getJsonUpdates to fetch it.
class OpenStatusTest : public ::testing::Test {
protected:
  void SetUp() override {
    images = env.dir().path() / "images";
    boost::filesystem::create_directories(images);
    // No file exists for icon_status_1.png, so an open lift without an image of its own ends up
    // with an empty URL. The contents do not matter, as the tests compare paths.
    for (const char* name : {"chair_status_1.png", "icon_status_0.png", "icon_status_2.png"})
      std::ofstream((images / name).string()) << "png";
    partner.setDocument("lifts", "", liftsFeed("closed"));
    partner.setDocument("slopes", "", fakes::slopesDocument({{"1", {fakes::PartnerSlope{"5", "opened"}}}}));

    // The configuration carries the address and login of the partner server, which therefore has
    // to exist before the client.
    client = std::make_shared<server_communication::VMServerRequestsImpl>(configuration(), push, "en", true);
    service = std::make_shared<OneClientService>(client);
    // The replacement has to come before the shapes are added and before provideTo, or the shapes
    // would land in the database that is dropped here.
    services.database = std::make_shared<IconShapeDatabase>();
    // The shapes cover the ways an id can turn out: 17 and 18 are in the feed, 404 is not, "17a"
    // is not a number, and the slope carries its id under another attribute.
    services.database->add(1, "lift", "Chair", "Lifte", {{"fuk_db_id", "17"}});
    services.database->add(2, "lift", "Drag", "Lifte", {{"fuk_db_id", "18"}});
    services.database->add(3, "lift", "Unknown", "Lifte", {{"fuk_db_id", "404"}});
    services.database->add(4, "lift", "Odd", "Lifte", {{"fuk_db_id", "17a"}});
    services.database->add(5, "slope", "Run", "Pisten", {{"partner", "5"}});
    engine = std::make_unique<bridgetest::FakeEngine>(env.dir().path());
    services.provideTo(*engine);
    engine->provide<ServerCommunicationAPI>("ServerCommunicationAPI", service);
    engine->provide<ConfigurationAPI>("ConfigurationAPI", configuration());
    database = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
    ASSERT_TRUE(viewer.attach(*engine));
    database->generateShapeTree();
  }
  // Each call builds a new store, so the client and the engine hold separate configurations with
  // equal values.
  std::shared_ptr<ConfigurationAPI> configuration() {
    auto* store = new INIFile;
    store->setString("PACKAGENAME", "org.example.partner");
    store->setString("DATA_CACHE_PATH", (env.dir().path() / "datacache").string());
    store->setString("SERVER_COMMUNICATION_VMS/INFO_BASE_URL", partner.baseUrl());
    store->setString("SERVER_COMMUNICATION_VMS/INFO_USER", partner.user());
    store->setString("SERVER_COMMUNICATION_VMS/INFO_PASSWORD", partner.password());
    // Stored as text; updateInterval() reports it as the number 45 while a viewer is set.
    store->setString("OPENSTATUS_UPDATE_INTERVAL", "45");
    store->setString("IMAGE_DIR", images.string());
    return std::make_shared<ConfigurationAPI>(store, (env.dir().path() / "dataset").string(), false);
  }
  // An empty URL becomes an empty string, so one comparison covers both a found and a missing
  // image.
  QString url(ValmoraShapeStatus& status, qmlbridge::ShapeDatabase::ShapeId id) {
    return status.getBlendIconUrl(database->resolve(id)).toLocalFile();
  }
  QString image(const char* name) const { return QString::fromStdString((images / name).string()); }

  // The environment and the server are declared before the client and the viewer, so they are
  // destroyed after them and outlive their users.
  testsupport::TestEnvironment env;
  boost::filesystem::path images;
  fakes::PartnerServer partner;
  std::shared_ptr<SilentPush> push = std::make_shared<SilentPush>();
  std::shared_ptr<server_communication::VMServerRequestsImpl> client;
  std::shared_ptr<OneClientService> service;
  bridgetest::FakeShapeServices services;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* database = nullptr;
};

} // namespace

TEST_F(OpenStatusTest, FeedStatesReachTheStatusImagesAndEachBatchSignalsOnce) {
  // The states are fetched before the status object exists, so it can learn them only from the
  // replay when the viewer is set.
  client->getJsonUpdates();
  ValmoraShapeStatus status;
  QSignalSpy updated(&status, &ValmoraShapeStatus::updated);
  EXPECT_EQ(status.updateInterval(), 0);
  status.setViewer(&viewer);
  EXPECT_EQ(service->requests, 1);
  EXPECT_EQ(status.updateInterval(), 45);
  // The replay carries three states, lifts 17 and 18 and slope 5, but signals once.
  EXPECT_EQ(updated.count(), 1) << "the replay at attach is one batch";
  EXPECT_EQ(status.stateOf(17), 0u);
  EXPECT_EQ(status.stateOf(18), 1u);
  EXPECT_EQ(status.stateOf(5), 1u) << "slopes share the map";
  // State 2 stands for an id that was not reported; 0 is closed and 1 is open.
  EXPECT_EQ(status.stateOf(404), 2u);

  // Closed lift: the generic image of state 0.
  EXPECT_EQ(url(status, 1), image("icon_status_0.png"));
  // Open, but only the chair has an image of state 1.
  EXPECT_EQ(url(status, 2), "");
  // Never reported: state 2.
  EXPECT_EQ(url(status, 3), image("icon_status_2.png"));
  // The id must be a number as a whole. Reading "17a" as 17 would give the image of the closed
  // lift instead.
  EXPECT_TRUE(status.getBlendIconUrl(database->resolve(4)).isEmpty()) << "no integer";
  EXPECT_TRUE(status.getBlendIconUrl(database->resolve(5)).isEmpty()) << "no main id attribute";
  EXPECT_TRUE(status.getBlendIconUrl(nullptr).isEmpty());

  // The lift opens: the chair's own image of state 1.
  partner.setDocument("lifts", "", liftsFeed("opened"));
  // The update runs on this thread, so the signal has arrived when the call returns and no event
  // loop is needed before the counts are checked.
  client->getJsonUpdates();
  EXPECT_EQ(updated.count(), 2);
  EXPECT_EQ(url(status, 1), image("chair_status_1.png"));
  // A cycle without changes reports nothing and signals nothing.
  client->getJsonUpdates();
  EXPECT_EQ(updated.count(), 2);
}

TEST_F(OpenStatusTest, DetachKeepsTheStatesStopsListeningAndReattachReplays) {
  client->getJsonUpdates();
  ValmoraShapeStatus status;
  QSignalSpy updated(&status, &ValmoraShapeStatus::updated);
  QSignalSpy viewerChanged(&status, &ValmoraShapeStatus::viewerChanged);
  // The states were fetched beforehand, so this first attach gives the one signal that the later
  // counts build on.
  status.setViewer(&viewer);
  status.setViewer(&viewer);
  EXPECT_EQ(viewerChanged.count(), 1);
  EXPECT_EQ(service->requests, 1) << "the same viewer again changes nothing";

  status.setViewer(nullptr);
  EXPECT_EQ(status.updateInterval(), 0);
  partner.setDocument("lifts", "", liftsFeed("opened"));
  // The client does fetch the opened lift here. The status object misses that report, so its state
  // 0 is out of date until the next attach.
  client->getJsonUpdates();
  EXPECT_EQ(updated.count(), 1) << "no longer listening";
  EXPECT_EQ(status.stateOf(17), 0u) << "the old states are kept";

  // Attaching again replays what the client holds by now, including the change made while
  // detached, and that counts as the second batch.
  status.setViewer(&viewer);
  EXPECT_EQ(updated.count(), 2);
  EXPECT_EQ(status.stateOf(17), 1u) << "the replay refreshes every known state";
}

// Lets a second thread deliver reports while this one looks up images, so both use the stored
// states at the same time.
TEST_F(OpenStatusTest, ReportsFromTheClientThreadAreSafeToReadMeanwhile) {
  ValmoraShapeStatus status;
  QSignalSpy updated(&status, &ValmoraShapeStatus::updated);
  status.setViewer(&viewer);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int i = 0; i < 20 && !stop; ++i) {
      // Lift 17 flips in each round, so there is a change to report each time. The last round, i =
      // 19, is odd and opens it, which is why the final state must be 1.
      partner.setDocument("lifts", "", liftsFeed(i % 2 ? "opened" : "closed", i % 3 ? "opened" : "closed"));
      client->getJsonUpdates();
    }
  });
  // Goes through shapes 1 to 3 in turn, two reported lifts and one unknown. The URLs are dropped,
  // since they depend on how the threads interleave.
  for (int i = 0; i < 2000; ++i)
    status.getBlendIconUrl(database->resolve(1 + i % 3));
  // The feeder uses the test's locals by reference, so it must end before they go out of scope.
  // Joining first also makes the final state certain.
  feeder.join();
  // Emitted on the feeder's thread: queued here.
  bridgetest::processEventsUntil([&] { return updated.count() >= 10; });
  EXPECT_GE(updated.count(), 10);
  // Reads the stored state directly, so it does not depend on how many of the queued signals have
  // been delivered.
  EXPECT_EQ(status.stateOf(17), 1u);
}
