#pragma once
// The community account and live tracking over the real services: the
// track manager service in the test's folder, the community client of the
// server communication service against the loopback community, track-node
// and live-tracking fakes, behind a test viewer whose community (and so
// track manager) the fixture makes.

#include "bridge/community/Community.h"
#include "bridge/community/CommunityTypes.h"
#include "bridge/tracks/tests/TrackTestSupport.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/server/BasicServerCommunication.h"
#include "engine/tracks/live/LiveTracker.h"
#include "tests/fakes/CommunityServer.h"
#include "tests/fakes/LiveTrackingServer.h"
#include "tests/fakes/NodeStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace communitytest {

inline void registerTypesOnce() {
  static bool registered = false;
  if (!registered) {
    qmlbridge::registerTrackTypes(QmlRegistration::standard());
    qmlbridge::registerCommunityTypes(QmlRegistration::standard());
    registered = true;
  }
}

class CommunityTest : public ::testing::Test {
protected:
  CommunityTest()
      : server("xlrest", [this](fakes::CommunityServer& s) { nodes.install(s); }),
        mlt([this](const std::string& token) { return server.tokenUid(token); }) {}

  void SetUp() override {
    registerTypesOnce();
    server.addUser({7, "ann", "annpass", "ann@example.org", "Ann", "Lee", true});
    server.addUser({8, "bob", "bobpass", "bob@example.org", "", "", false});
    INIFile& ini = storage.configuration->getConfiguration();
    ini.setString("SERVER_COMMUNICATION/COMMUNITY_HOST", server.baseUrl());
    ini.setString("SERVER_COMMUNICATION/MLT_HOST", mlt.hostAndPort());
    renderer = std::make_shared<trackbridgetest::LineRenderer>();
    service = std::make_shared<MultiFileTrackManager>(storage.configuration, renderer, storage.geo.geo, nullptr,
                                                      nullptr, nullptr);
    services = std::make_shared<BasicServerCommunication>(storage.configuration, nullptr);
    navigation = std::make_shared<regionstest::RecordingNavigation>();
    regions = std::make_shared<tracktest::RegionsFake>();
    engine = std::make_unique<bridgetest::FakeEngine>(storage.env().dir().path());
    engine->provide<TrackManagerAPI>("TrackManagerAPI", service);
    engine->provide<ServerCommunicationAPI>("ServerCommunicationAPI", services);
    engine->provide<NavigationAPI>("NavigationAPI", navigation);
    engine->provide<DynamicRegionsAPI>("DynamicRegionsAPI", regions);
    community = qmlbridge::createSubsystemInterface<qmlbridge::Community>(viewer);
    viewer.setTrackManager(community);
    viewer.setCommunity(community);
  }

  void TearDown() override {
    // Live tracking's thread ends while the service can still store.
    service->liveTracker().shutDown();
  }

  void attach() { ASSERT_TRUE(viewer.attach(*engine)); }

  // Logs in and waits for the log-in's import to end.
  void logIn(const QString& name, const QString& password) {
    community->logIn(name, password);
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return community->loggedIn() && !community->working(); }));
  }

  // Lets queued jobs start, then waits for the last to end.
  void waitIdle() {
    bridgetest::processEventsUntil([&] { return community->working(); }, 200);
    bridgetest::processEventsUntil([&] { return !community->working(); });
    bridgetest::processEvents();
  }

  // A track of the service with samples, stored.
  int localTrack(const std::string& name) {
    const std::vector<int> ids = service->importGPXTrack(trackbridgetest::gpxText({name}, true), {});
    EXPECT_EQ(1u, ids.size());
    service->setOrigin(ids.front(), TrackManagerAPI::OriginUserTracking);
    service->store(ids.front());
    return ids.front();
  }

  fakes::NodeStore nodes;
  fakes::CommunityServer server;
  fakes::LiveTrackingServer mlt;
  tracktest::StorageFixture storage;
  std::shared_ptr<trackbridgetest::LineRenderer> renderer;
  std::shared_ptr<MultiFileTrackManager> service;
  std::shared_ptr<BasicServerCommunication> services;
  std::shared_ptr<regionstest::RecordingNavigation> navigation;
  std::shared_ptr<tracktest::RegionsFake> regions;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::Community* community = nullptr;
};

} // namespace communitytest
