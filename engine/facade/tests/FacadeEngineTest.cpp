// The whole engine through its facade on the sample region, offscreen:
// started in the background with its progress reported and no error line,
// the first frame drawn from the region's own start camera, the camera flown to
// the summit of Blanca Peak, frames drawn until the terrain is refined, the
// picture and the ground under the camera checked, a short walk recorded and
// exported as GPX, and the engine stopped.
// Set KORVANE_TEST_PNG_DIR to keep the pictures in that folder.

#include "engine/facade/KorvaneApplication.h"
#include "engine/facade/tests/FacadeTestSupport.h"
#include "engine/foundation/services/SplashScreenAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/renderer/RenderStageKorvaneRenderer.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "tests/support/GLPixels.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SampleSummit.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <set>
#include <cstdlib>
#include <string>


namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
using testsupport::kSummitLat;
using testsupport::kSummitLon;
using testsupport::kSummitHeight;
// The sample region's start camera (CAMERA_POS of its regions file).
constexpr double kStartLat = 37.49, kStartLon = -105.6, kStartHeight = 6200;

// Error lines the engine writes on every first start by its own rules: two
// notes at error level, files a first start has not made yet, and the
// shape settings of a dataset without shape collections. Any other error
// line of the start-up fails the test.
const char* const kExpectedStartupErrors[] = {
    "] basePath: ",
    "] Starting cURL dispatch thread.",
    "] IStreamWrapper: error opening file stream",
    "tracks/index.dat\" failed: ",
    "tracks/index.bak\" failed: ",
    "content.index",
    "coverage/names.ini",
    "routing_graph.csv.gz does not exist!",
    "directory_iterator::construct: No such file or directory",
    "] Error parsing field translations.",
    "] No layer definitions for language ",
    "not supported by ShapeTreeShapeLayer.",
};

bool expectedStartupError(const std::string& line) {
  for (const char* text : kExpectedStartupErrors)
    if (line.find(text) != std::string::npos)
      return true;
  return false;
}

bool isClear(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; }

class Arrival : public StatusCallback {
public:
  void onCompleted() override { completed = true; }
  void onCanceled() override { canceled = true; }
  std::atomic<bool> completed{false}, canceled{false};
};

} // namespace

TEST(FacadeEngine, StartsFliesToTheSummitDrawsItAndStops) {
  testsupport::TestEnvironment env;
  korvaneGL::OffscreenGLContext context(kWidth, kHeight);
  ASSERT_TRUE(context.valid()) << "no OpenGL context: is the test running under xvfb-run?";
  auto application = std::make_unique<KorvaneApplication>();
  // Passes the routing service through, noting the start-up thread.
  auto routing = facadetest::StandInProvider::replace("RoutingAPI");
  // A start-up that logs an error has not gone well, whatever it reports.
  auto startupLog = std::make_unique<testsupport::LogCapture>();

  // The host's splash thread: progress steps, rising, up to the completion.
  std::shared_ptr<SplashScreenAPI> splash = application->startup(
      kWidth, kHeight, DisplayInformationAPI::Upright, facadetest::sampleParameters(env), false, nullptr);
  float progress = splash->getProgress();
  int steps = 0;
  SplashScreenAPI::EventType event = SplashScreenAPI::Progress;
  while (event == SplashScreenAPI::Progress) {
    ASSERT_TRUE(splash->waitForSplashEvent(event));
    EXPECT_GE(splash->getProgress(), progress);
    // Each step says what the start is at ("Subsystem ... started.").
    EXPECT_EQ(splash->getLastMessage().rfind("Subsystem ", 0), 0u) << splash->getLastMessage();
    progress = splash->getProgress();
    ++steps;
  }
  ASSERT_EQ(event, SplashScreenAPI::Finished) << splash->getLastMessage();
  EXPECT_FLOAT_EQ(progress, 1.0f);
  EXPECT_GT(steps, 1);
  ASSERT_NO_THROW(application->waitForStartupFinished());

  // What the viewer does on its render thread once the start has completed.
  application->getDisplayInformationAPI()->setDPI(90, 90);
  application->startupGL();
  // Test failures are reported only once the capture has ended.
  ASSERT_FALSE(expectedStartupError("2026-Dec-13 07:00:00.000000 [e] Error initializing regions."));
  const std::vector<std::string> startupErrors = startupLog->linesContaining(" [e] ");
  startupLog.reset();
  for (const std::string& line : startupErrors)
    if (!expectedStartupError(line))
      ADD_FAILURE() << "error during the start-up: " << line;
  KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
  NavigationAPI* navigation = application->getNavigationAPI();
  auto* stage = dynamic_cast<RenderStageKorvaneRenderer*>(renderer)->getTerrainRenderStage();
  ASSERT_NE(stage, nullptr);
  const auto renderUntilRefined = [&](int maxFrames) {
    for (int n = 1; n <= maxFrames; ++n) {
      navigation->updateCamera();
      renderer->render();
      if (!stage->renderingNeedsRefinement())
        return n;
    }
    return maxFrames + 1;
  };

  // The first frame, before any flight: from the region's start camera,
  // above the ground, looking over the massif.
  EXPECT_LE(renderUntilRefined(60), 60);
  EXPECT_NEAR(renderer->getCameraHeight(), kStartHeight, 30);
  testsupport::keepFrame(context, "facade-start");
  int ground = 0, probes = 0;
  for (int y = kHeight / 2; y < kHeight; y += kHeight / 12)
    for (int x = kWidth / 8; x < kWidth; x += kWidth / 8) {
      ++probes;
      const TerrainCoordinates hit = renderer->getTerrainCoordinates(x, y, 0);
      if (hit.latitude < 90 && hit.height > 2000 && hit.height < 4500) {
        ++ground;
        EXPECT_NEAR(hit.latitude, kStartLat, 0.3);
        EXPECT_NEAR(hit.longitude, kStartLon, 0.3);
      }
    }
  EXPECT_GE(ground * 10, probes * 9) << ground << " of " << probes << " probes below the horizon hit the terrain";
  const std::vector<unsigned char> first = testsupport::readFrame(context);
  std::set<int> shades;
  // Rows come bottom up: the first half is the picture's lower half.
  for (std::size_t i = 0; i < first.size() / 2; i += 4)
    shades.insert((first[i] >> 3) << 10 | (first[i + 1] >> 3) << 5 | (first[i + 2] >> 3));
  EXPECT_GT(shades.size(), 50u) << "the lower half is not one flat colour";

  // Fly from the start camera to the summit; the flight ends by itself.
  Arrival arrival;
  navigation->flyTo(GeodCoordT<float>(float(kSummitLat), float(kSummitLon)), float(kSummitHeight), 1500.0f,
                    &arrival);
  // As the viewer's frame: the camera advances, then the picture is drawn.
  for (int frame = 0; frame < 20000 && !arrival.completed && !arrival.canceled; ++frame) {
    navigation->updateCamera();
    renderer->render();
  }
  ASSERT_TRUE(arrival.completed);
  EXPECT_LE(renderUntilRefined(60), 60) << "refinement must end";

  // The summit at the picture's centre, the ground around it, no clear colour.
  const std::vector<unsigned char> flown = testsupport::readFrame(context);
  testsupport::keepFrame(context, "facade-summit");
  long clear = 0;
  for (std::size_t i = 0; i < flown.size(); i += 4)
    clear += isClear(&flown[i]);
  EXPECT_EQ(clear, 0);
  const TerrainCoordinates centre = renderer->getTerrainCoordinates(kWidth / 2, kHeight / 2, 0);
  EXPECT_NEAR(centre.latitude, kSummitLat, 0.01);
  EXPECT_NEAR(centre.longitude, kSummitLon, 0.01);
  EXPECT_NEAR(centre.height, kSummitHeight, 60);

  // Straight down from above the summit: the ground under the camera.
  navigation->setCamera(GeodCoordT<float>(float(kSummitLat), float(kSummitLon)), float(kSummitHeight + 1500), 0, 0);
  EXPECT_LE(renderUntilRefined(60), 60);
  EXPECT_NEAR(renderer->getCameraHeight(), kSummitHeight + 1500, 30);
  const TerrainCoordinates below = renderer->getTerrainCoordinates(kWidth / 2, kHeight / 2, 0);
  EXPECT_NEAR(below.latitude, kSummitLat, 0.002);
  EXPECT_NEAR(below.longitude, kSummitLon, 0.002);
  EXPECT_NEAR(below.height, kSummitHeight, 30);

  // The compass shows where it is put.
  const std::vector<unsigned char> without = testsupport::readFrame(context);
  renderer->setCompassPosition(16, 16, 64, 64);
  renderer->enableCompass(true);
  renderer->render();
  const std::vector<unsigned char> with = testsupport::readFrame(context);
  testsupport::keepFrame(context, "facade-compass");
  long changed = 0;
  for (std::size_t i = 0; i < with.size(); i += 4)
    changed += std::abs(int(with[i]) - int(without[i])) + std::abs(int(with[i + 1]) - int(without[i + 1])) +
                   std::abs(int(with[i + 2]) - int(without[i + 2])) >
               24;
  EXPECT_GT(changed, 200) << "the compass shows";

  // A short walk down from the summit, recorded and exported as GPX.
  TrackManagerAPI* tracks = application->getTrackManagerAPI();
  ASSERT_NE(tracks, nullptr);
  const int walk = tracks->createTrack("facade walk", false);
  ASSERT_NE(walk, TrackManagerAPI::InvalidTrackId);
  ASSERT_TRUE(tracks->setName(walk, "Summit walk"));
  const boost::posix_time::ptime start(boost::gregorian::date(2026, 7, 1), boost::posix_time::hours(8));
  for (int i = 0; i < 10; ++i)
    tracks->addSample(walk, float(kSummitLat - 0.0004 * i), float(kSummitLon + 0.0003 * i),
                      float(kSummitHeight - 12.0 * i), 5.0f, start + boost::posix_time::seconds(30 * i), false,
                      true, false, false);
  EXPECT_EQ(tracks->calculateSampleCount(walk), 10u);
  const std::string gpx = tracks->exportGPXTrack(walk, false);
  std::size_t points = 0;
  for (std::size_t at = gpx.find("<trkpt"); at != std::string::npos; at = gpx.find("<trkpt", at + 1))
    ++points;
  EXPECT_EQ(points, 10u);
  EXPECT_NE(gpx.find("Summit walk"), std::string::npos);
  tracks->deleteTrack(walk);

  // The services keep their threads for the life of the process; stopping
  // must start none and the start-up thread must end.
  const std::set<pid_t> running = facadetest::threadIds();
  const pid_t startupThread = routing->startupThread;
  ASSERT_NE(startupThread, 0);

  // Stop as the viewer does, on the render thread.
  application->shutdownGL();
  EXPECT_FALSE(application->shutdown());
  application.reset();
  RenderManager::destroyInstance();
  EXPECT_TRUE(testsupport::waitFor([&] { return !facadetest::threadAlive(startupThread); }, 30))
      << "the start-up thread has ended";
  for (pid_t thread : facadetest::threadIds())
    EXPECT_EQ(running.count(thread), 1u) << "thread " << thread << " was started by the stop";
}
