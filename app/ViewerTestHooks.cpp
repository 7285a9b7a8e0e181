/*
 * Drives a viewer through a test set by environment variables: wait for a refined picture, fly to
 * the listed targets, log timings and the final view centre, then optionally grab and close the
 * window. frameDrawn moves the stage on and queues startFlight and finish, which run later from
 * this object's event loop. A flight's end reaches it through an atomic flag shared with the
 * Arrival callback. The stage changes before each queued call, so further frames cannot queue the
 * same call twice.
 */
#include "app/ViewerTestHooks.h"

#include "app/KorvaneViewer.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/renderer/KorvaneRendererAPI.h"

#include <QQuickWindow>
#include <QTimer>
#include <QStringList>

#include <cstdlib>

// Turns the end of a flight into a flag that the next frameDrawn reads and clears. It keeps a
// reference to the flag, so it must not outlive the hooks.
class ViewerTestHooks::Arrival : public StatusCallback {
public:
  explicit Arrival(std::atomic<bool>& arrived) : m_arrived(arrived) {}
  void onCompleted() override { m_arrived = true; }
  void onCanceled() override { LOG_INFO(0, "viewer test: fly-to canceled"); }

private:
  std::atomic<bool>& m_arrived;
};

std::unique_ptr<ViewerTestHooks> ViewerTestHooks::create(KorvaneViewer* viewer) {
#ifdef KORVANE_TEST_HOOKS
  // One of these three variables is enough, even with an empty value; the flight time and the
  // delay alone create nothing.
  if (std::getenv("KORVANE_TEST_VIEWER_FLYTO") || std::getenv("KORVANE_TEST_VIEWER_GRAB") ||
      std::getenv("KORVANE_TEST_VIEWER_CLOSE"))
    return std::unique_ptr<ViewerTestHooks>(new ViewerTestHooks(viewer));
#else
  (void)viewer;
#endif
  return nullptr;
}

ViewerTestHooks::ViewerTestHooks(KorvaneViewer* viewer)
    : m_viewer(viewer), m_flyTo(qEnvironmentVariable("KORVANE_TEST_VIEWER_FLYTO")),
      m_grab(qEnvironmentVariable("KORVANE_TEST_VIEWER_GRAB")),
      m_close(qEnvironmentVariable("KORVANE_TEST_VIEWER_CLOSE") == "1"),
      m_flightMs(qEnvironmentVariableIntValue("KORVANE_TEST_VIEWER_FLIGHT_MS")) {}

ViewerTestHooks::~ViewerTestHooks() = default;

double ViewerTestHooks::msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void ViewerTestHooks::datasetFinished() {
  LOG_INFO(0, "viewer test: dataset ready after " << int(msSince(m_created)) << " ms");
}

void ViewerTestHooks::frameDrawn(bool moreWanted, float progress) {
  // A picture counts as refined only when no further frame is wanted and progress has reached 1;
  // at 0.99 the stage stays as it is.
  const bool refined = !moreWanted && progress >= 1.0f;
  switch (m_stage.load()) {
  case WaitingForPicture:
    if (!refined)
      return;
    LOG_INFO(0, "viewer test: first refined frame after " << int(msSince(m_created)) << " ms");
    m_stage = m_flyTo.isEmpty() ? Done : Starting;
    // The methods are looked up by name at run time, so both must stay invokable under exactly
    // these names.
    QMetaObject::invokeMethod(this, m_flyTo.isEmpty() ? "finish" : "startFlight", Qt::QueuedConnection);
    return;
  case Flying:
    // The first frame has no earlier one to measure from. The count is not reset between targets,
    // so the pause between two flights enters the longest frame time too.
    if (m_flightFrames > 0)
      m_longestFrameMs = std::max(m_longestFrameMs, msSince(m_lastFrame));
    m_lastFrame = Clock::now();
    ++m_flightFrames;
    if (m_arrived) {
      m_arrived = false;
      // With 10000 ms wanted, arrivals at 4000 and 8000 ms start another flight and one at 12000
      // ms ends the series. Unset reads as 0, so the first arrival ends it.
      if (msSince(m_flightStart) < m_flightMs) {
        // Flying on to the next target of the list.
        m_stage = Starting;
        QMetaObject::invokeMethod(this, "startFlight", Qt::QueuedConnection);
        return;
      }
      LOG_INFO(0, "viewer test: fly-to arrived after " << int(msSince(m_flightStart)) << " ms, " << m_flightFrames
                                                        << " frames drawn, longest frame " << int(m_longestFrameMs)
                                                        << " ms");
      m_stage = WaitingForArrival;
    }
    if (m_stage != WaitingForArrival)
      return;
    // The frame that arrived may be the last one the viewer draws.
    [[fallthrough]];
  case WaitingForArrival: {
    if (!refined)
      return;
    KorvaneRendererAPI* renderer = m_viewer->m_renderApplication->getKorvaneRendererAPI();
    const TerrainCoordinates centre =
        renderer->getTerrainCoordinates(m_viewer->m_renderSize.width() / 2, m_viewer->m_renderSize.height() / 2, 0);
    LOG_INFO(0, "viewer test: view centre after the fly-to: " << centre.latitude << " " << centre.longitude << " "
                                                              << centre.height);
    m_stage = Done;
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  default:
    return;
  }
}

void ViewerTestHooks::startFlight() {
  const QStringList targets = m_flyTo.split(';');
  // The counter wraps round the list: with three targets, flights 0, 1, 2, 3 go to targets 0, 1,
  // 2, 0.
  const QStringList parts = targets[m_flights++ % targets.size()].split(',');
  if (parts.size() != 4) {
    LOG_ERROR("viewer test: KORVANE_TEST_VIEWER_FLYTO wants lat,lon,height,distance");
    return;
  }
  std::shared_ptr<KorvaneApplication> application = m_viewer->getKorvaneApplication();
  if (!application)
    return;
  // Made for the first flight only, so the logged time spans all flights and one callback serves
  // them.
  if (!m_arrival) {
    m_arrival = std::make_unique<Arrival>(m_arrived);
    m_flightStart = m_lastFrame = Clock::now();
    LOG_INFO(0, "viewer test: fly-to started");
  }
  // Set before flyTo, so that even an immediate arrival is met by a frame in the Flying stage.
  m_stage = Flying;
  application->getNavigationAPI()->flyTo(GeodCoordT<float>(parts[0].toFloat(), parts[1].toFloat()),
                                         parts[2].toFloat(), parts[3].toFloat(), m_arrival.get());
  // As any request of the interface, it wakes a viewer that has gone idle;
  // the flight's frames are the viewer's own business from here.
  m_viewer->update();
}

void ViewerTestHooks::finish() {
  QQuickWindow* window = m_viewer->window();
  if (!window)
    return;
  const int delay = qEnvironmentVariableIntValue("KORVANE_TEST_VIEWER_DELAY_MS");
  // With a delay of 500 the first call only starts the timer; the second finds m_delayed set and
  // goes on to the grab.
  if (delay > 0 && !m_delayed) {
    m_delayed = true;
    LOG_INFO(0, "viewer test: waiting " << delay << " ms");
    QTimer::singleShot(delay, this, &ViewerTestHooks::finish);
    return;
  }
  if (!m_grab.isEmpty()) {
    const bool saved = window->grabWindow().save(m_grab, "PNG");
    LOG_INFO(0, "viewer test: " << (saved ? "grabbed " : "could not grab into ") << m_grab.toStdString());
  }
  if (m_close) {
    LOG_INFO(0, "viewer test: closing the window");
    window->close();
  }
}
