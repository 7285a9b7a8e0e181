// Live tracking in the running engine: the facade gives the track manager
// a way to make its community client, which takes up the session of the
// account's log-in and brings the other members' positions in.

#include "engine/facade/KorvaneApplication.h"
#include "engine/facade/tests/FacadeTestSupport.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/server/LiveTrackingClientAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/live/LiveTracker.h"
#include "tests/fakes/CommunityServer.h"
#include "tests/fakes/LiveTrackingServer.h"
#include "tests/support/Wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace pt = boost::posix_time;
using namespace server_communication;

// The loopback community and live-tracking services with two members, and
// an engine configuration that points at them. Made in the process that
// starts the engine, which is a case's own.
class Services {
public:
  Services() : m_mlt([this](const std::string& token) { return m_community.tokenUid(token); }) {
    m_community.addUser({7, "ann", "annpass", "ann@example.org", "Ann", "Lee", false});
    m_community.addUser({8, "bob", "bobpass", "bob@example.org", "", "", false});
  }

  SubsystemParameters parameters() {
    const auto config = m_env.dir().write(
        "dataset/config.ini",
        renderertest::sampleConfiguration("TERRAIN_NAME_0=blanca\nSERVER_COMMUNICATION/COMMUNITY_HOST=" +
                                          m_community.baseUrl() +
                                          "\nSERVER_COMMUNICATION/MLT_HOST=" + m_mlt.hostAndPort() + "\n"));
    SubsystemParameters result;
    result.basePath = KORVANE_SAMPLE_DIR;
    result.configPath = config.string();
    return result;
  }

  testsupport::TestEnvironment m_env;
  fakes::CommunityServer m_community;
  fakes::LiveTrackingServer m_mlt;
};

TEST(FacadeLiveTracking, TheTrackManagerFollowsTheOtherMembersWithTheAccountsSession) {
  facadetest::inOwnProcess([] {
    Services services;
    KorvaneApplication application;
    application.startup(320, 240, DisplayInformationAPI::Upright, services.parameters(), false, nullptr);
    application.waitForStartupFinished();

    // The account logs in with a client of its own, as the interface does.
    std::shared_ptr<XLContentServerRequests> account =
        application.getServerCommunicationAPI()->createXLContentServerRequests();
    ASSERT_EQ(LoginSucceeded, account->login("ann", "annpass"));
    services.m_mlt.addPosition(5, {8, "2016-03-12 14:30:01", "", 47.0, 11.0, 900});
    services.m_mlt.addPosition(5, {8, "2016-03-12 14:30:03.5", "", 47.001, 11.001, 910});

    TrackManagerAPI* tracks = application.getTrackManagerAPI();
    const std::shared_ptr<LiveTrackingClient> client = tracks->startMultiLiveTracking(7);
    ASSERT_NE(nullptr, client);
    auto adapter = std::dynamic_pointer_cast<LiveTrackingClientAdapter>(client);
    ASSERT_NE(nullptr, adapter);
    // A client of its own, not the account's.
    EXPECT_NE(account.get(), adapter->sharedClient().get());

    const int64_t expected =
        (pt::time_from_string("2016-03-12 14:30:03.5") - pt::ptime(boost::gregorian::date(1970, 1, 1)))
            .total_milliseconds();
    GeodCoordT<float> last;
    ASSERT_TRUE(testsupport::waitFor([&] { return tracks->getMultiLiveTrackingLastUpdate(8, last) == expected; }));
    EXPECT_FLOAT_EQ(47.001f, last.lat);
    EXPECT_EQ(7u, adapter->client().getLoggedInUID());
    EXPECT_EQ(LoggedIn, adapter->client().loggedIn(false));
    // The group calls of the live-tracking page work on that client too.
    EXPECT_EQ(ActionOk, adapter->client().groupsGet().result);

    tracks->stopMultiLiveTracking();
    EXPECT_EQ(-1, tracks->getMultiLiveTrackingLastUpdate(8, last));
    // A second start hands out the same client again.
    EXPECT_EQ(client, tracks->startMultiLiveTracking(8));
    tracks->liveTracker().shutDown();
  });
}

TEST(FacadeLiveTracking, WithoutALogInNoPositionIsFetched) {
  facadetest::inOwnProcess([] {
    Services services;
    KorvaneApplication application;
    application.startup(320, 240, DisplayInformationAPI::Upright, services.parameters(), false, nullptr);
    application.waitForStartupFinished();
    services.m_mlt.addPosition(5, {8, "2016-03-12 14:30:01", "", 47.0, 11.0, 900});

    TrackManagerAPI* tracks = application.getTrackManagerAPI();
    const std::shared_ptr<LiveTrackingClient> client = tracks->startMultiLiveTracking(7);
    ASSERT_NE(nullptr, client);
    auto adapter = std::dynamic_pointer_cast<LiveTrackingClientAdapter>(client);
    ASSERT_NE(nullptr, adapter);
    // The client asks for the session before it fetches anything.
    ASSERT_TRUE(testsupport::waitFor([&] { return services.m_community.requests().size() > 0; }));
    GeodCoordT<float> last;
    EXPECT_TRUE(testsupport::holdsFor(
        [&] {
          return tracks->getMultiLiveTrackingLastUpdate(8, last) == -1 &&
                 adapter->client().getLoggedInUID() == 0u;
        },
        0.2));
    EXPECT_EQ(-1, tracks->getMultiLiveTrackingLastUpdate(8, last));
    EXPECT_EQ(0u, adapter->client().getLoggedInUID());
    tracks->liveTracker().shutDown();
  });
}

} // namespace
