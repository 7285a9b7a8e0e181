// The track manager's live tracking end to end: its polling thread asks the
// community client, which fetches from the loopback live-tracking service,
// and the members' positions become live tracks.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/server/LiveTrackingClientAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/server/tests/net/RecordingTrackManager.h"
#include "engine/tracks/live/LiveTracker.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"
#include "tests/fakes/CommunityServer.h"
#include "tests/fakes/LiveTrackingServer.h"
#include "tests/fakes/NodeStore.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace servertest {
namespace {

using namespace server_communication;
namespace pt = boost::posix_time;

// Feeds two positions into a loopback tracking service and waits until they show up as a live
// track in the track manager. The tracking server resolves the tokens it receives through the
// community server, so both must know the same session. The test therefore logs in first, then
// hands the tracker a client factory, and only then starts the tracking. Members are destroyed in
// reverse order, so the manager goes while the servers and the configuration still exist.
class TrackManagerLiveTracking : public ::testing::Test {
protected:
  TrackManagerLiveTracking()
      : m_server("xlrest", [this](fakes::CommunityServer& s) { m_nodes.install(s); }),
        m_mlt([this](const std::string& token) { return m_server.tokenUid(token); }) {
    m_server.addUser({7, "ann", "annpass", "ann@example.org", "Ann", "Lee", false});
    m_server.addUser({8, "bob", "bobpass", "bob@example.org", "", "", false});
    auto* store = new INIFile;
    store->setString("PACKAGENAME", "org.example.mlt");
    store->setString("SERVER_COMMUNICATION/COMMUNITY_HOST", m_server.baseUrl());
    store->setString("SERVER_COMMUNICATION/MLT_HOST", m_mlt.hostAndPort());
    m_config.reset(new ConfigurationAPI(store, (m_env.dir() / "dataset").string(), false));
  }

  testsupport::TestEnvironment m_env;
  fakes::NodeStore m_nodes;
  fakes::CommunityServer m_server;
  fakes::LiveTrackingServer m_mlt;
  std::unique_ptr<ConfigurationAPI> m_config;
  tracktest::GeoFixture m_geo;
  tracktest::TempConfiguration m_trackConfig;
  tracktest::TestTrackManager m_manager{m_trackConfig.service, m_geo.geo};
};

TEST_F(TrackManagerLiveTracking, PositionsOfTheServiceBecomeLiveTracks) {
  auto client = std::make_shared<XLContentServerRequests>(*m_config);
  ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
  m_mlt.addPosition(5, {8, "2016-03-12 14:30:01", "", 47.0, 11.0, 900});
  m_mlt.addPosition(5, {8, "2016-03-12 14:30:03.5", "", 47.001, 11.001, 910});
  // The lambda holds a shared pointer, so the logged-in client lives at least as long as the
  // factory. It has to be set before the tracking starts.
  m_manager.liveTracker().setClientFactory([client] { return std::make_shared<LiveTrackingClientAdapter>(client); });

  ASSERT_NE(nullptr, m_manager.startMultiLiveTracking(7));
  GeodCoordT<float> last;
  // Milliseconds since 1970 with the fraction kept: the second position gives 1457793003500. If
  // the half second were lost on the way, the wait below would time out.
  const int64_t expected =
      (pt::time_from_string("2016-03-12 14:30:03.5") - pt::ptime(boost::gregorian::date(1970, 1, 1)))
          .total_milliseconds();
  ASSERT_TRUE(testsupport::waitFor([&] { return m_manager.getMultiLiveTrackingLastUpdate(8, last) == expected; }));
  EXPECT_FLOAT_EQ(last.lat, 47.001f);
  const int bob = m_manager.liveTracker().trackId(8);
  EXPECT_EQ("mlt_8", m_manager.getName(bob));
  // Two samples show that the earlier position was added too, not just the latest one.
  EXPECT_EQ(2u, m_manager.calculateSampleCount(bob));
  EXPECT_GE(m_mlt.hits("/rpc/positions"), 1u);

  // The track id is looked up before this call because shutting down removes the live track.
  m_manager.liveTracker().shutDown();
  EXPECT_FALSE(m_manager.trackExists(bob));
}

} // namespace
} // namespace servertest
