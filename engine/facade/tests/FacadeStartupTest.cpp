// The facade's start-up: one service refusing to start ends the start-up
// with that service's message (never a hang), and what the facade offers
// while the services are still starting. Each case starts an engine in a
// process of its own.

#include "engine/facade/KorvaneApplication.h"
#include "engine/facade/tests/FacadeTestSupport.h"
#include "engine/foundation/services/SplashScreenAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using facadetest::StandInProvider;

namespace {

// Every service a facade registers; the display information is made by the
// start-up itself and cannot refuse.
const char* const kServices[] = {
    "AssetLoaderAPI",      "ConfigurationAPI",       "DynamicRegionsAPI",   "GeographyAPI",
    "GeoProcessingAPI",    "InternationalizationAPI", "LegacyCollisionAPI", "MenuStructureAPI",
    "NavigationAPI",       "NetworkAPI",              "KorvaneRendererAPI", "ShapeDatabaseAPI",
    "OfflineCoverageAPI",  "PushNotificationAPI",     "RegionSelectionAPI", "TrackManagerAPI",
    "ShapeLayerAPI",       "ServerCommunicationAPI",  "RoutingAPI"};

// The parameter is a subsystem name. The case passes it to StandInProvider::replace() to find the
// provider, and the instantiation reuses it as the case's suffix.
class RefusingService : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(RefusingService, EndsTheStartupWithItsMessage) {
  facadetest::inOwnProcess([&] {
    testsupport::TestEnvironment env;
    KorvaneApplication application;
    // replace() searches the global registry by name and throws if nothing matches, so it has to
    // run after the application has registered its providers and before startup() uses them.
    auto standIn = StandInProvider::replace(GetParam());
    standIn->refuse = true;
    const std::string expected = std::string(GetParam()) + " refused to start.";

    std::shared_ptr<SplashScreenAPI> splash = application.startup(
        320, 240, DisplayInformationAPI::Upright, facadetest::sampleParameters(env), false, nullptr);
    ASSERT_NE(splash, nullptr);
    // The splash thread's view: progress steps, then the error and its text.
    SplashScreenAPI::EventType event = SplashScreenAPI::Progress;
    // Each wait overwrites event, so the loop ends at the first one that is not Progress. A wait
    // that returns false leaves the whole body through ASSERT_TRUE instead of looping on.
    while (event == SplashScreenAPI::Progress)
      ASSERT_TRUE(splash->waitForSplashEvent(event));
    EXPECT_EQ(event, SplashScreenAPI::Error);
    EXPECT_EQ(splash->getLastMessage(), expected);

    // The same text has to arrive by two routes: the splash screen above and the exception here.
    // Without ADD_FAILURE, a wait that returned normally would pass unnoticed.
    try {
      application.waitForStartupFinished();
      ADD_FAILURE() << "the start-up must fail";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected);
    }
    // After a failed start the accessors throw, while the availability query answers false without
    // throwing.
    EXPECT_THROW(application.getNavigationAPI(), std::runtime_error);
    EXPECT_THROW(application.getKorvaneRendererAPI(), std::runtime_error);
    EXPECT_FALSE(application.isAssetLoaderAPIAvailable());
    EXPECT_THROW(application.startupGL(), std::runtime_error);
    // No assertion wraps this call, yet it is checked: an exception leaving the body would keep
    // the child process from exiting with 0.
    application.shutdownGL();
  });
}

// The names become part of the case names, as in
// EveryService/RefusingService.EndsTheStartupWithItsMessage/RoutingAPI, so each must be unique and
// free of characters such as spaces or dashes.
INSTANTIATE_TEST_SUITE_P(EveryService, RefusingService, ::testing::ValuesIn(kServices),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(FacadeStartup, OffersTheDisplayWhileTheServicesStartAndTheRestOnceTheyHave) {
  facadetest::inOwnProcess([&] {
    testsupport::TestEnvironment env;
    KorvaneApplication application;
    testsupport::Gate gate;
    // Hold the start-up as it reaches the routing service.
    auto standIn = StandInProvider::replace("RoutingAPI");
    // Set before startup(), because initialize() reads this plain pointer on the start-up thread.
    // With refuse left false, the real provider starts its service once the gate opens.
    standIn->gate = &gate;

    std::shared_ptr<SplashScreenAPI> splash = application.startup(
        320, 240, DisplayInformationAPI::LandscapeLeft, facadetest::sampleParameters(env), false, nullptr);
    gate.waitEntered();

    DisplayInformationAPI* display = application.getDisplayInformationAPI();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getOrientation(), DisplayInformationAPI::LandscapeLeft);
    try {
      application.startupGL();
      ADD_FAILURE() << "startupGL must refuse before the start-up has finished";
    } catch (const std::runtime_error& e) {
      // Both sides are C strings here, so EXPECT_EQ would compare addresses instead of text.
      EXPECT_STREQ(e.what(), "Application startup has not finished.");
    }
    application.shutdownGL();
    // A shutdown request is answered with false while the start-up is held, and again at the end
    // of the case once it has finished.
    EXPECT_FALSE(application.shutdown());

    std::atomic<bool> returned{false};
    NavigationAPI* navigation = nullptr;
    // The accessor waits for the start-up, so calling it on this thread would block before
    // gate.open() could be reached. The flag is atomic because it is read while the thread runs;
    // navigation is read only after join().
    std::thread waiter([&] {
      navigation = application.getNavigationAPI();
      returned = true;
    });
    // The start-up is held, so the accessor cannot have come back.
    EXPECT_FALSE(returned.load());
    gate.open();
    waiter.join();
    EXPECT_TRUE(returned.load());
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(application.getNavigationAPI(), navigation) << "the lease is kept";

    // After the start every accessor hands out its service.
    EXPECT_NE(application.getKorvaneRendererAPI(), nullptr);
    EXPECT_NE(application.getAssetLoaderAPI(), nullptr);
    EXPECT_TRUE(application.isAssetLoaderAPIAvailable());
    EXPECT_NE(application.getConfigurationAPI(), nullptr);
    EXPECT_NE(application.getDynamicRegionsAPI(), nullptr);
    EXPECT_NE(application.getShapeDatabaseAPI(), nullptr);
    EXPECT_NE(application.getTrackManagerAPI(), nullptr);
    EXPECT_NE(application.getRegionSelectionAPI(), nullptr);
    EXPECT_NE(application.getGeographyAPI(), nullptr);
    EXPECT_NE(application.getGeoProcessingAPI(), nullptr);
    EXPECT_NE(application.getInternationalizationAPI(), nullptr);
    EXPECT_NE(application.getShapeLayerAPI(), nullptr);
    EXPECT_NE(application.getServerCommunicationAPI(), nullptr);
    EXPECT_NE(application.getRoutingAPI(), nullptr);
    // The display handed out during the start-up stays the same object afterwards, so pointers
    // taken early remain usable.
    EXPECT_EQ(application.getDisplayInformationAPI(), display);
    EXPECT_FALSE(application.shutdown());
  });
}

TEST(FacadeStartup, OnlyTheFirstEngineStartOfAProcessSucceeds) {
  facadetest::inOwnProcess([&] {
    testsupport::TestEnvironment env;
    {
      // The inner block destroys the first application before the second is made, so the second
      // start fails even with no other engine object alive. The failure surfaces in
      // waitForStartupFinished(), not in startup().
      KorvaneApplication first;
      first.startup(320, 240, DisplayInformationAPI::Upright, facadetest::sampleParameters(env), false, nullptr);
      EXPECT_NO_THROW(first.waitForStartupFinished());
    }
    KorvaneApplication second;
    second.startup(320, 240, DisplayInformationAPI::Upright, facadetest::sampleParameters(env), false, nullptr);
    EXPECT_THROW(second.waitForStartupFinished(), std::runtime_error);
  });
}

TEST(FacadeStartup, LeasesEachServiceOnceAndSaysWhereItStarts) {
  facadetest::inOwnProcess([&] {
    testsupport::TestEnvironment env;
    // Made before the application so that it also captures what the start-up logs.
    testsupport::LogCapture log;
    KorvaneApplication application;
    application.startup(320, 240, DisplayInformationAPI::Upright, facadetest::sampleParameters(env), false, nullptr);
    ASSERT_NO_THROW(application.waitForStartupFinished());
    EXPECT_EQ(log.count("Startup at 320x240"), 1u);

    // Counted after the start and compared as a difference, since the start-up may already have
    // logged this line. The 13 is the length of "NavigationAPI", which GCC and Clang put before
    // the name in typeid. A second lease would give before + 2.
    const std::size_t before = log.count("Got API with typeid 13NavigationAPI");
    NavigationAPI* first = application.getNavigationAPI();
    NavigationAPI* second = application.getNavigationAPI();
    EXPECT_EQ(first, second);
    EXPECT_EQ(log.count("Got API with typeid 13NavigationAPI"), before + 1) << "one lease for both calls";
  });
}
