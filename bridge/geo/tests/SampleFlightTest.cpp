// The fly-to animation against the real engine on the sample region: the
// camera flies to the summit of Blanca Peak while a render thread advances
// and draws frames, the arrival reaches the animation on the GUI thread, and
// the camera ends where the flight was aimed.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/FlyTo.h"
#include "bridge/geo/Navigation.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/facade/tests/FacadeTestSupport.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "tests/support/SampleSummit.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/TestViewer.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using testsupport::kSummitLat;
using testsupport::kSummitLon;
using testsupport::kSummitHeight;
constexpr double kDistance = 1500, kHeight = 500;

double length(const Vector3<double>& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Frames as the viewer's render thread makes them: OpenGL set up and torn
// down there, the camera advanced and the picture drawn, then the
// navigation bridge asked to read the camera back.
class RenderThread {
public:
  RenderThread(std::shared_ptr<KorvaneApplication> application, qmlbridge::Navigation* navigation)
      : m_application(std::move(application)), m_navigation(navigation) {
    m_thread = std::thread([this] { run(); });
  }
  ~RenderThread() { stop(); }

  bool waitUntilAttached() {
    return bridgetest::processEventsUntil([this] { return m_attached.load() || m_failed.load(); }, 60000) &&
           m_attached;
  }
  void stop() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
  }
  int frames() const { return m_frames; }

private:
  void run() {
    korvaneGL::OffscreenGLContext context(256, 192);
    if (!context.valid()) {
      m_failed = true;
      return;
    }
    m_application->getDisplayInformationAPI()->setDPI(90, 90);
    m_application->startupGL();
    m_attached = true;
    NavigationAPI* navigation = m_application->getNavigationAPI();
    KorvaneRendererAPI* renderer = m_application->getKorvaneRendererAPI();
    while (!m_stop) {
      navigation->updateCamera();
      renderer->render();
      ++m_frames;
      QMetaObject::invokeMethod(m_navigation, "updateFromApi", Qt::QueuedConnection);
    }
    m_application->shutdownGL();
    m_application->shutdown();
    m_application.reset();
    RenderManager::destroyInstance();
  }

  std::shared_ptr<KorvaneApplication> m_application;
  qmlbridge::Navigation* m_navigation;
  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_attached{false}, m_failed{false};
  std::atomic<int> m_frames{0};
};

} // namespace

TEST(SampleFlight, FlyToReachesTheSummitAndCompletesOnTheGuiThread) {
  testsupport::TestEnvironment env;
  auto application = std::make_shared<KorvaneApplication>();
  application->startup(256, 192, DisplayInformationAPI::Upright, facadetest::sampleParameters(env), false, nullptr);
  ASSERT_NO_THROW(application->waitForStartupFinished());

  bridgetest::TestViewer viewer;
  auto* navigation = qmlbridge::createSubsystemInterface<qmlbridge::Navigation>(viewer);
  viewer.setNavigation(navigation);
  viewer.createDataset(application);
  auto render = std::make_unique<RenderThread>(application, navigation);
  application.reset(); // the render thread lets the engine go, as the viewer does
  ASSERT_TRUE(render->waitUntilAttached()) << "no OpenGL context: is the test running under xvfb-run?";
  ASSERT_TRUE(viewer.finishAttach());

  qmlbridge::FlyTo flight;
  flight.setViewer(&viewer);
  flight.setHeight(kHeight);
  flight.setDistance(kDistance);
  qmlbridge::GeoCoordinate summit;
  summit.setLatLon(kSummitLat, kSummitLon);
  flight.setTarget(QVariant::fromValue<QObject*>(&summit));
  QThread* reportedOn = nullptr;
  bool canceled = false;
  QObject::connect(&flight, &qmlbridge::KorvaneAnimation::completed,
                   [&] { reportedOn = QThread::currentThread(); });
  QObject::connect(&flight, &qmlbridge::KorvaneAnimation::canceled, [&] { canceled = true; });
  flight.start();
  ASSERT_TRUE(flight.running());
  EXPECT_TRUE(bridgetest::processEventsUntil([&] { return reportedOn || canceled; }, 180000))
      << render->frames() << " frames drawn";
  EXPECT_FALSE(canceled);
  EXPECT_EQ(reportedOn, QThread::currentThread()) << "completed arrives on the GUI thread";
  EXPECT_FALSE(flight.running());

  // The camera stands the flight's distance away from the summit and looks at it.
  KorvaneApplication* engine = viewer.heldKorvaneApplication();
  const Camera camera = engine->getNavigationAPI()->getCamera();
  const Vector3<double> target =
      trDatum::defaultDatum().toCartesian(GeodCoordT<double>(kSummitLat, kSummitLon), kSummitHeight);
  const Vector3<double> toTarget = target - camera.getPosition();
  const Vector3<double> forward = camera.getForwardVector();
  const double along = toTarget.x * forward.x + toTarget.y * forward.y + toTarget.z * forward.z;
  const Vector3<double> aim = camera.getPosition() + forward * along;
  EXPECT_LT(length(aim - target), 50.0) << "the view's centre line passes the summit";
  // The flight ends `distance` short of the summit, horizontally, and
  // `height` above the navigation's collision surface, which at a peak
  // lies up to about 150 m above the ground (it is smoothed over 256 m).
  double cameraHeight = 0.0;
  const GeodCoordT<double> where = trDatum::defaultDatum().toGeodetic(camera.getPosition(), cameraHeight);
  const Vector3<double> below = trDatum::defaultDatum().toCartesian(where, kSummitHeight);
  EXPECT_NEAR(length(target - below), kDistance, 50.0);
  EXPECT_GT(cameraHeight, kSummitHeight + kHeight - 50.0);
  EXPECT_LT(cameraHeight, kSummitHeight + kHeight + 150.0);

  // The bridge's camera position follows the engine's camera.
  const double frames = render->frames();
  EXPECT_TRUE(bridgetest::processEventsUntil([&] { return render->frames() > frames + 2; }, 10000));
  bridgetest::processEvents();
  EXPECT_NEAR(navigation->position()->lat(), where.lat, 1e-5);
  EXPECT_NEAR(navigation->position()->lon(), where.lon, 1e-5);
  EXPECT_NEAR(navigation->position()->height(), cameraHeight, 1.0);

  viewer.resetDataset();
  render->stop();
}
