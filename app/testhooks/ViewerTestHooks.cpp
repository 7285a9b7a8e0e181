/*
 * Steers a viewer through a scripted run and logs each result as a "viewer test: " line. The stage
 * links the two halves: frameDrawn() judges every frame by the current stage and, once the awaited
 * picture or arrival has come, queues finish() or startFlight() on this object's thread. finish()
 * runs the next step through nextStep(); with none left it does the final delay, grab and close.
 * Steps that need a new picture set their conditions first and the stage WaitingForPicture last,
 * then frameDrawn() carries on; steps such as "clipboard" or "wait:" schedule finish() themselves.
 */
#include "app/testhooks/ViewerTestHooks.h"

#include "app/KorvaneInputDispatcher.h"
#include "app/KorvaneViewer.h"
#include "app/ViewerServices.h"
#include "app/StoredEvent.h"
#include "bridge/community/MultiLiveTracking.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/KorvaneEntity.h"
#include "engine/geodata/geo/Datum.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeLayer.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackManager.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QQuickWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QImage>
#include <QUrl>
#include <QVariant>
#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <utility>

// Turns the engine's flight callback into the flag that frameDrawn() looks at with each frame of a
// flight. A canceled flight is logged but does not count as an arrival. The flag is held by
// reference, so it must outlive this object.
class ViewerTestHooks::Arrival : public StatusCallback {
public:
  explicit Arrival(std::atomic<bool>& arrived) : m_arrived(arrived) {}
  void onCompleted() override { m_arrived = true; }
  void onCanceled() override { LOG_INFO(0, "viewer test: fly-to canceled"); }

private:
  std::atomic<bool>& m_arrived;
};

// Returns null unless one of the four variables is set, so a plain run has no hooks at all. The
// flight time and the final delay only tune a run and do not start one by themselves.
std::unique_ptr<ViewerTestHooks> ViewerTestHooks::create(KorvaneViewer* viewer) {
  if (std::getenv("KORVANE_TEST_VIEWER_FLYTO") || std::getenv("KORVANE_TEST_VIEWER_GRAB") ||
      std::getenv("KORVANE_TEST_VIEWER_CLOSE") || std::getenv("KORVANE_TEST_VIEWER_STEPS"))
    return std::unique_ptr<ViewerTestHooks>(new ViewerTestHooks(viewer));
  return nullptr;
}

// Steps are split at commas, so no step can hold a comma and its own fields are split at colons,
// as in "wait:500,flyto:47.5:11.2:5000". The fly-to variable keeps its commas for the four numbers
// of a target and separates targets with semicolons.
ViewerTestHooks::ViewerTestHooks(KorvaneViewer* viewer)
    : m_viewer(viewer), m_flyTo(qEnvironmentVariable("KORVANE_TEST_VIEWER_FLYTO")),
      m_grab(qEnvironmentVariable("KORVANE_TEST_VIEWER_GRAB")),
      m_close(qEnvironmentVariable("KORVANE_TEST_VIEWER_CLOSE") == "1"),
      m_steps(qEnvironmentVariable("KORVANE_TEST_VIEWER_STEPS").split(',', Qt::SkipEmptyParts)),
      m_flightMs(qEnvironmentVariableIntValue("KORVANE_TEST_VIEWER_FLIGHT_MS")) {
  connect(viewer, &KorvaneViewer::datasetRemovedFromRenderer, this,
          [this] { LOG_INFO(0, "viewer test: dataset removed from the renderer at " << int(msSince(m_created)) << " ms"); });
}

namespace {

// The size of the colour texture of the framebuffer bound now.
QSize boundFramebufferSize() {
  // Needs a current OpenGL context, so it must be called while a frame is being drawn. It asks the
  // driver rather than the viewer, which lets the log show whether the framebuffer really followed
  // a resize.
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  GLint texture = 0, previous = 0, width = 0, height = 0;
  gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                            GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
  // The texture has to be bound for its size to be read; the earlier binding is put back
  // afterwards so that the renderer's state stays as it was.
  gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  gl->glBindTexture(GL_TEXTURE_2D, GLuint(texture));
  gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  gl->glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return QSize(width, height);
}

} // namespace

ViewerTestHooks::~ViewerTestHooks() = default;

// Logs latitude, longitude, height, heading and pitch in that order, the two angles turned from
// radians into degrees. The text in `what` must bring its own trailing space.
void ViewerTestHooks::logCamera(const char* what, KorvaneApplication& engine) {
  NavigationAPI* navigation = engine.getNavigationAPI();
  const Camera& camera = navigation->getCamera();
  double height = 0;
  const GeodCoordT<double> at = trDatum::defaultDatum().toGeodetic(camera.getPosition(), height);
  LOG_INFO(0, "viewer test: " << what << std::setprecision(9) << at.lat << " " << at.lon << " " << height << " "
                              << navigation->getHeading() * 180 / M_PI << " " << navigation->getPitch() * 180 / M_PI);
}

// Counted from m_created, this is the run's common clock: m_notBeforeMs and m_lastFrameMs are both
// kept on it.
double ViewerTestHooks::msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void ViewerTestHooks::datasetFinished() {
  LOG_INFO(0, "viewer test: dataset ready after " << int(msSince(m_created)) << " ms");
}

// The exchange takes effect only while the limit still is kUntilAttached; an attach at another
// time leaves the limit that a step has set.
void ViewerTestHooks::attachedToOpenGL() {
  // After "lose", pictures count again from this attach on.
  double waiting = kUntilAttached;
  m_notBeforeMs.compare_exchange_strong(waiting, msSince(m_created));
}

// Moves the run on from one drawn frame. Before it queues a call it leaves the waiting stage, so
// the frames drawn until that call runs cannot queue it a second time. Window work is left to the
// queued calls.
void ViewerTestHooks::frameDrawn(KorvaneApplication& engine, QSize size, bool moreWanted, float progress) {
  // Both signs are needed: a frame at progress 1.0 that still wants another one is not yet the
  // final picture.
  const bool refined = !moreWanted && progress >= 1.0f;
  m_lastFrameMs = msSince(m_created);
  switch (m_stage.load()) {
  case WaitingForPicture:
    // During "lose" the limit holds back the refined frames of the old context, until
    // attachedToOpenGL() replaces it.
    if (!refined || msSince(m_created) < m_notBeforeMs)
      return;
    // Set by importTrack(). While lines are pending, a refined picture may still lack the track,
    // so it does not count; once none is pending the pointer is cleared and later pictures skip
    // this check.
    if (TrackManagerAPI* tracks = m_linesOf.load()) {
      // The frame that takes the last lines in asks for no further one.
      if (tracks->lines().pending())
        return;
      m_linesOf = nullptr;
    }
    // A width of 0 means that no resize is awaited and any size will do.
    if (m_wantWidth != 0) {
      if (size != QSize(m_wantWidth, m_wantHeight)) {
        // exchange() returns the old value, so the mismatch is logged once and not for each frame
        // in the old size.
        if (!m_sizeMismatchLogged.exchange(true))
          LOG_INFO(0, "viewer test: refined frame at " << size.width() << "x"
                                                       << size.height() << ", waiting for "
                                                       << m_wantWidth << "x" << m_wantHeight);
        return;
      }
      const QSize framebuffer = boundFramebufferSize();
      LOG_INFO(0, "viewer test: refined frame at " << size.width() << "x"
                                                   << size.height() << ", framebuffer "
                                                   << framebuffer.width() << "x" << framebuffer.height());
      // Clears the wish, or later steps would go on demanding this size.
      m_wantWidth = m_wantHeight = 0;
    }
    // A one-time request from the "camera" step; exchange() takes it back while reading it.
    if (m_logCamera.exchange(false))
      logCamera("camera ", engine);
    LOG_INFO(0, "viewer test: " << (m_pictures++ == 0 ? "first " : "") << "refined frame after "
                                << int(msSince(m_created)) << " ms");
    // A flight still to be made goes through Starting, in which frames are ignored until
    // startFlight() sets Flying. Without one the stage is Done and finish() goes on with the
    // steps.
    m_stage = m_flyTo.isEmpty() ? Done : Starting;
    QMetaObject::invokeMethod(this, m_flyTo.isEmpty() ? "finish" : "startFlight", Qt::QueuedConnection);
    return;
  case Flying:
    // With no flight frame counted yet there is no earlier one to measure the gap from.
    if (m_flightFrames > 0)
      m_longestFrameMs = std::max(m_longestFrameMs, msSince(m_lastFrame));
    m_lastFrame = Clock::now();
    ++m_flightFrames;
    if (m_arrived) {
      m_arrived = false;
      // The time runs from the first flight of the run, not from the latest one. With a flight
      // time of 20000 ms, an arrival at 12000 ms starts the next target and one at 21000 ms ends
      // the flying. Unset, the time is 0 and the first arrival ends it.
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
      // Starts the five seconds until the first report on a picture that does not settle.
      m_lastWaitReport = Clock::now();
    }
    // Still under way: without an arrival the frame has only been counted.
    if (m_stage != WaitingForArrival)
      return;
    // The frame that arrived may be the last one the viewer draws.
    [[fallthrough]];
  case WaitingForArrival: {
    if (!refined) {
      // What keeps the picture from settling, now and then, for a run that
      // never gets there.
      if (msSince(m_lastWaitReport) > 5000) {
        m_lastWaitReport = Clock::now();
        LOG_INFO(0, "viewer test: after the fly-to the picture is at " << progress << ", "
                                                                        << (moreWanted ? "more frames wanted" : "no more frames wanted"));
      }
      return;
    }
    // Asks for the ground under the middle pixel, so a frame of 800x600 is probed at 400,300. This
    // waits for the refined picture because coarser terrain could give another height.
    KorvaneRendererAPI* renderer = engine.getKorvaneRendererAPI();
    const TerrainCoordinates centre =
        renderer->getTerrainCoordinates(size.width() / 2, size.height() / 2, 0);
    LOG_INFO(0, "viewer test: view centre after the fly-to: " << centre.latitude << " " << centre.longitude << " "
                                                              << centre.height);
    // A flight from a "flyto:" step is used up here. If m_flyTo kept its text, the next step that
    // waits for a picture would fly there again instead of finishing.
    if (m_flightOfStep) {
      m_flightOfStep = false;
      m_flyTo.clear();
    }
    m_stage = Done;
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  // Stages such as Starting and Done ignore frames: the next move belongs to a queued call or a
  // running step.
  default:
    return;
  }
}

// Starts the next flight of the list, on this object's thread. It is called directly by the
// "flyto:" step and queued by frameDrawn() for the targets from the environment.
void ViewerTestHooks::startFlight() {
  const QStringList targets = m_flyTo.split(';');
  // The counter goes round the list: with two targets, flights 0, 1 and 2 go to the first, the
  // second and the first again.
  const QStringList parts = targets[m_flights++ % targets.size()].split(',');
  if (parts.size() != 4) {
    LOG_ERROR("viewer test: KORVANE_TEST_VIEWER_FLYTO wants lat,lon,height,distance");
    return;
  }
  std::shared_ptr<KorvaneApplication> application = m_viewer->getKorvaneApplication();
  if (!application)
    return;
  // Done for the first flight only. Later flights reuse the callback object, and they count
  // against the same start time, which is what limits a tour of several targets.
  if (!m_arrival) {
    m_arrival = std::make_unique<Arrival>(m_arrived);
    m_flightStart = m_lastFrame = Clock::now();
    LOG_INFO(0, "viewer test: fly-to started");
    // frameDrawn() can report a slow picture only while frames come. This timer covers the other
    // case, in which no frame is drawn at all; it only logs, and removes itself at the first tick
    // that finds the stage Done.
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this, idle] {
      if (m_stage == Done) {
        idle->deleteLater();
        return;
      }
      const double quiet = msSince(m_created) - m_lastFrameMs;
      if (m_stage == WaitingForArrival && quiet > 5000)
        LOG_INFO(0, "viewer test: no frame drawn for " << int(quiet) << " ms while the picture settles");
    });
    idle->start(5000);
  }
  // Set before flyTo(), since frames drawn in Starting would be neither counted nor checked for
  // the arrival.
  m_stage = Flying;
  application->getNavigationAPI()->flyTo(GeodCoordT<float>(parts[0].toFloat(), parts[1].toFloat()),
                                         parts[2].toFloat(), parts[3].toFloat(), m_arrival.get());
  // As any request of the interface, it wakes a viewer that has gone idle;
  // the flight's frames are the viewer's own business from here.
  m_viewer->update();
}

// Runs one step and takes it off the list, which must not be empty; finish() checks that. A step
// ends by leading back to finish(), through a timer, a queued call or the picture that
// frameDrawn() waits for.
void ViewerTestHooks::nextStep() {
  QQuickWindow* window = m_viewer->window();
  const QString step = m_steps.takeFirst();
  LOG_INFO(0, "viewer test: step " << withoutSecrets(step).toStdString());
  if (step.startsWith("resize:")) {
    const QStringList size = step.mid(7).split('x');
    // "resize:1280x720" gives 1280 and 720. The wanted size is stored before the stage changes, so
    // that frameDrawn() does not accept a picture in the old size.
    m_wantWidth = size.value(0).toInt();
    m_wantHeight = size.value(1).toInt();
    m_notBeforeMs = msSince(m_created);
    m_stage = WaitingForPicture;
    // A maximized window keeps the screen's size.
    window->setWindowStates(Qt::WindowNoState);
    window->resize(m_wantWidth, m_wantHeight);
  } else if (step == "lose") {
    // A time would not do: on a busy machine the engine may be attached
    // again and draw its last refined picture before any such time is up,
    // and then no further frame comes.
    m_notBeforeMs = kUntilAttached;
    m_stage = WaitingForPicture;
    // With these two hints on, Qt may keep the scene graph and the context of a hidden window.
    // Turned off, hiding the window and releasing its resources lets go of both, and showing it
    // again has to build them anew.
    window->setPersistentSceneGraph(false);
    window->setPersistentOpenGLContext(false);
    window->hide();
    window->releaseResources();
    QTimer::singleShot(500, window, [window] { window->show(); });
  } else if (step == "camera") {
    // The camera is logged by frameDrawn() with the next refined picture, so the values belong to
    // a settled view.
    m_logCamera = true;
    m_notBeforeMs = msSince(m_created);
    m_stage = WaitingForPicture;
    m_viewer->update();
  } else if (step == "clipboard") {
    m_viewer->positionToClipboard();
    // Line breaks become '|' so that the text stays on one log line.
    QString text = QGuiApplication::clipboard()->text();
    LOG_INFO(0, "viewer test: clipboard '" << text.replace('\n', '|').toStdString() << "'");
    // Goes through the event loop, so a long list of steps does not nest finish() and nextStep()
    // ever deeper.
    QTimer::singleShot(0, this, &ViewerTestHooks::finish);
  } else if (step.startsWith("height:")) {
    const QStringList v = step.mid(7).split(':');
    qmlbridge::GeoCoordinate coordinate;
    // Starts from a height unlikely on the ground: if the projection writes none, the log shows
    // -12345.
    coordinate.setLatLonHeight(v.value(0).toDouble(), v.value(1).toDouble(), -12345);
    m_viewer->projectOntoHeightfield(&coordinate);
    LOG_INFO(0, "viewer test: height at " << step.mid(7).toStdString() << " is " << std::setprecision(9)
                                          << coordinate.height());
    QTimer::singleShot(0, this, &ViewerTestHooks::finish);
  } else if (step.startsWith("flags:")) {
    const int before = m_viewer->renderFlags();
    int changes = 0;
    // Counts the signals sent while the flags are set. The lambda refers to a local variable, so
    // the connection has to be cut before this branch ends.
    const QMetaObject::Connection counting =
        connect(m_viewer, &KorvaneViewer::renderFlagsChanged, this, [&changes] { ++changes; });
    m_viewer->setRenderFlags(KorvaneViewer::RenderFlags(step.mid(6).toInt()));
    disconnect(counting);
    LOG_INFO(0, "viewer test: render flags " << before << " -> " << int(m_viewer->renderFlags()) << ", " << changes
                                             << " signals");
    m_notBeforeMs = msSince(m_created);
    m_stage = WaitingForPicture;
    m_viewer->update();
  } else if (step == "overlays") {
    logOverlays();
    QTimer::singleShot(0, this, &ViewerTestHooks::finish);
  } else if (step.startsWith("resolve:")) {
    const QString name = step.mid(8);
    LOG_INFO(0, "viewer test: resolved '" << name.toStdString() << "' to '"
                                          << m_viewer->resolveFile(name).toString().toStdString() << "'");
    QTimer::singleShot(0, this, &ViewerTestHooks::finish);
  } else if (step == "store") {
    m_viewer->storeStartPosition();
    LOG_INFO(0, "viewer test: stored the start position");
    QTimer::singleShot(0, this, &ViewerTestHooks::finish);
  } else if (step.startsWith("drag:")) {
    // "drag:100:200:300:200" drags from 100,200 to 300,200, in the viewer's own coordinates;
    // dragStep() maps them to the window.
    const QStringList v = step.mid(5).split(':');
    m_dragFrom = QPoint(v.value(0).toInt(), v.value(1).toInt());
    m_dragTo = QPoint(v.value(2).toInt(), v.value(3).toInt());
    KorvaneInputDispatcher* dispatcher = m_viewer->currentInputDispatcher();
    LOG_INFO(0, "viewer test: current dispatcher '"
                    << (dispatcher ? dispatcher->objectName().toStdString() : std::string("none")) << "'");
    // The handlers log what comes back through the dispatcher. Without one the mouse events are
    // still sent, but nothing of this is logged.
    if (dispatcher) {
      connect(dispatcher, &KorvaneInputDispatcher::terrainLeftPressed, this,
              [this](StoredEvent* event, qmlbridge::GeoCoordinate*) {
                LOG_INFO(0, "viewer test: dispatcher left press at " << event->position().x() << ","
                                                                     << event->position().y());
                m_dragLast = event->position();
              });
      connect(dispatcher, &KorvaneInputDispatcher::terrainLeftMoved, this,
              [this](StoredEvent* event, qmlbridge::GeoCoordinate*) {
                LOG_INFO(0, "viewer test: dispatcher left move to " << event->position().x() << ","
                                                                    << event->position().y());
                std::shared_ptr<KorvaneApplication> application = m_viewer->getKorvaneApplication();
                // Passes the drag on to the engine only when the viewer's own navigation is off;
                // otherwise the map would be moved twice for one drag.
                if (!m_viewer->navigation() && application) {
                  application->getNavigationAPI()->submitDragGesture(m_dragLast.x(), m_dragLast.y(),
                                                                     event->position().x(), event->position().y());
                  m_viewer->update();
                }
                // Each gesture runs from the previous position to this one, so the last position
                // moves along even when no gesture was submitted.
                m_dragLast = event->position();
              });
    }
    // -1 stands for the press, which dragStep() sends before the moves.
    m_dragMoves = -1;
    dragStep();
  } else if (step == "again" || step == "reset") {
    if (step == "again")
      m_viewer->setDatasetPath(m_viewer->datasetPath());
    else
      m_viewer->resetDataset();
    // Goes on after a fixed time and does not wait for a picture.
    QTimer::singleShot(1500, this, &ViewerTestHooks::finish);
  } else if (step.startsWith("wait:")) {
    QTimer::singleShot(step.mid(5).toInt(), this, &ViewerTestHooks::finish);
  } else if (step.startsWith("grab:")) {
    // grabWhenSettled() may call back before it returns, so finish() is queued instead of run
    // inside this step.
    grabWhenSettled(step.mid(5), [this] { QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection); });
  } else if (step.startsWith("region:")) {
    changeRegion(step.mid(7));
  } else if (step.startsWith("flyto:")) {
    // lat:lon:distance: a flight to that point of the ground.
    const QStringList v = step.mid(6).split(':');
    qmlbridge::GeoCoordinate ground;
    ground.setLatLonHeight(v.value(0).toDouble(), v.value(1).toDouble(), 0);
    // Looks up the ground's height first, because a flight target needs it. "flyto:47.5:11.2:5000"
    // over ground at 812.3 becomes "47.5,11.2,812.30,5000", the form startFlight() splits.
    m_viewer->projectOntoHeightfield(&ground);
    m_flyTo = QString("%1,%2,%3,%4").arg(v.value(0), v.value(1)).arg(ground.height(), 0, 'f', 2).arg(v.value(2));
    m_flights = 0;
    // Tells frameDrawn() to empty m_flyTo once this flight is over.
    m_flightOfStep = true;
    LOG_INFO(0, "viewer test: flying to " << m_flyTo.toStdString());
    startFlight();
  } else if (step.startsWith("track:")) {
    importTrack(step.mid(6));
  } else if (step == "click:track") {
    clickTrack();
  } else if (step == "shapes") {
    logShapes();
  } else if (step == "shapes:on" || step == "shapes:off") {
    switchShapes(step == "shapes:on");
  } else if (step.startsWith("click:shape:")) {
    clickShape(step.mid(12));
  } else if (step.startsWith("export:")) {
    exportTracks(step.mid(7));
  } else if (step.startsWith("login:")) {
    logIn(step.mid(6));
  } else if (step == "logout") {
    logOut();
  } else if (step.startsWith("livetracking:")) {
    liveTracking(step.mid(13));
  } else if (step.startsWith("chooser:")) {
    driveChooser(step.mid(8));
  } else {
    LOG_ERROR("viewer test: unknown step " << step.toStdString());
  }
}

// Sends one event per call and sets a timer for the next: the press at -1, eight moves at 0 to 7
// and the release at 8. The whole drag thus takes nine pauses of 150 ms, about 1.4 s.
void ViewerTestHooks::dragStep() {
  constexpr int Moves = 8;
  QQuickWindow* window = m_viewer->window();
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const QPointF local = m_viewer->mapToScene(QPointF(at));
    QMouseEvent event(type, local, local, window->mapToGlobal(local.toPoint()), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  };
  if (m_dragMoves < 0) {
    send(QEvent::MouseButtonPress, m_dragFrom, Qt::LeftButton);
  } else if (m_dragMoves < Moves) {
    // Each point is worked out from the start, so rounding does not add up and the last move lands
    // on m_dragTo. From 100,200 to 300,200 the moves go to 125, 150 and so on up to 300.
    const QPoint at = m_dragFrom + (m_dragTo - m_dragFrom) * (m_dragMoves + 1) / Moves;
    send(QEvent::MouseMove, at, Qt::LeftButton);
  } else {
    send(QEvent::MouseButtonRelease, m_dragTo, Qt::NoButton);
    LOG_INFO(0, "viewer test: drag sent");
    // The drag ends with the picture it leaves behind: frameDrawn() calls finish() once that is
    // refined.
    m_notBeforeMs = msSince(m_created);
    m_stage = WaitingForPicture;
    m_viewer->update();
    return;
  }
  ++m_dragMoves;
  // Apart by more than the viewer's frame interval: each move comes back
  // from the render thread on its own.
  QTimer::singleShot(150, this, &ViewerTestHooks::dragStep);
}

void ViewerTestHooks::changeRegion(const QString& name) {
  qmlbridge::DynamicRegions* regions = m_viewer->dynamicRegions();
  // No frame counts while the change runs: the old region's last frames
  // are refined too.
  m_stage = Done;
  // The handler has to cut its own connection, which does not exist yet when the lambda is made;
  // the shared pointer lets it be filled in afterwards.
  auto done = std::make_shared<QMetaObject::Connection>();
  *done = connect(regions, &qmlbridge::DynamicRegions::afterChanging, this, [this, regions, done] {
    disconnect(*done);
    qmlbridge::DynamicRegion* current = regions->currentRegion();
    LOG_INFO(0, "viewer test: region change ended after " << int(msSince(m_created)) << " ms, current region "
                                                          << (current ? current->internalName().toStdString()
                                                                      : std::string("none")));
    logOverlays();
    m_notBeforeMs = msSince(m_created);
    m_stage = WaitingForPicture;
    m_viewer->update();
  });
  // The handler is connected before this call, so that an early end of the change is not missed.
  // The overlays are logged at once to show what covers the view during the change.
  regions->activateByInternalName(name);
  logOverlays();
  // No change has begun, so there is no end to wait for. The handler is cut, or it would answer to
  // some later change and finish a step that is long over.
  if (!regions->changing()) {
    disconnect(*done);
    LOG_INFO(0, "viewer test: no region change to " << name.toStdString());
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
  }
}

// Finds the view by its property, not by its type: the first descendant that has a valid
// "currentItem". Null when there is no stack or no such child.
QObject* ViewerTestHooks::overlayStackView() const {
  QObject* stack = m_viewer->services().findStackView();
  if (!stack)
    return nullptr;
  for (QObject* child : stack->findChildren<QObject*>())
    if (child->property("currentItem").isValid())
      return child;
  return nullptr;
}

void ViewerTestHooks::logOverlays() {
  QObject* stack = m_viewer->services().findStackView();
  // A depth of -1 in the log means that no stack was found, as opposed to 0 for an empty one.
  const int depth = stack ? stack->property("depth").toInt() : -1;
  std::string top = "none", details;
  if (const QObject* view = overlayStackView())
    if (const QObject* item = view->property("currentItem").value<QObject*>()) {
      // An item without an objectName is logged by its class name.
      top = item->objectName().isEmpty() ? item->metaObject()->className() : item->objectName().toStdString();
      // The region change's page: what it says and whether it can abort.
      if (const QObject* text = item->findChild<QObject*>(QStringLiteral("regionChangeText")))
        details += ", text '" + text->property("text").toString().toStdString() + "'";
      if (const QObject* abort = item->findChild<QObject*>(QStringLiteral("abortRegionChange")))
        details += abort->property("enabled").toBool() ? ", abort enabled" : ", abort disabled";
    }
  LOG_INFO(0, "viewer test: overlays " << depth << ", top '" << top << "'" << details);
}

void ViewerTestHooks::importTrack(const QString& path) {
  qmlbridge::TrackManager* tracks = m_viewer->trackManager();
  // A missing manager and a failed import end the same way, with a null track and a log line, and
  // the run goes on.
  qmlbridge::Track* track = tracks ? tracks->importTrackFromFile(QUrl::fromLocalFile(path)) : nullptr;
  if (!track) {
    LOG_INFO(0, "viewer test: no track imported from " << path.toStdString());
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  track->setEnabled(true);
  LOG_INFO(0, "viewer test: track '" << track->name().toStdString() << "' imported with "
                                     << track->renderableIds().size() << " renderables");
  // Set before the stage, so that frameDrawn() cannot take a refined picture without the track's
  // lines for the awaited one.
  if (std::shared_ptr<KorvaneApplication> engine = m_viewer->getKorvaneApplication())
    m_linesOf = engine->getTrackManagerAPI();
  m_notBeforeMs = msSince(m_created);
  m_stage = WaitingForPicture;
  m_viewer->update();
}

// Finds the track by colour in a grabbed picture, in two passes: the first takes the mean of all
// matching pixels, the second the matching pixel nearest to it. Then it clicks there.
void ViewerTestHooks::clickTrack() {
  // The track's own colour (not highlighted, not the user's own tracks).
  const QImage picture = m_viewer->window()->grabWindow();
  // The picture shows the whole window, in which the viewer may stand off the corner; the search
  // keeps to the viewer's part.
  const QPointF origin = m_viewer->mapToScene(QPointF(0, 0));
  long sumX = 0, sumY = 0, count = 0;
  QPoint best(-1, -1);
  for (int y = int(origin.y()); y < int(origin.y() + m_viewer->height()) && y < picture.height(); ++y)
    for (int x = int(origin.x()); x < int(origin.x() + m_viewer->width()) && x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      // Passes strong purple: 160,40,200 counts, while white fails on its green. The second pass
      // must use the same limits.
      if (c.red() > 120 && c.green() < 90 && c.blue() > 150) {
        sumX += x;
        sumY += y;
        ++count;
      }
    }
  if (count > 0) {
    // The track pixel nearest the middle of them all.
    const QPoint middle(int(sumX / count), int(sumY / count));
    // The mean alone will not do as a target: on a bent track it can lie beside the line.
    // Distances are compared squared, which gives the same order without a root.
    int nearest = INT32_MAX;
    for (int y = int(origin.y()); y < int(origin.y() + m_viewer->height()) && y < picture.height(); ++y)
      for (int x = int(origin.x()); x < int(origin.x() + m_viewer->width()) && x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        const int d = (x - middle.x()) * (x - middle.x()) + (y - middle.y()) * (y - middle.y());
        if (c.red() > 120 && c.green() < 90 && c.blue() > 150 && d < nearest) {
          nearest = d;
          best = QPoint(x, y);
        }
      }
  }
  LOG_INFO(0, "viewer test: track pixels " << count << ", clicking at " << best.x() << "," << best.y());
  if (count == 0) {
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  // An empty text means that something other than a track was picked; clickAndReport() then goes
  // on waiting.
  clickAndReport(best, [](QObject* entity) {
    auto* track = qobject_cast<qmlbridge::Track*>(entity);
    return track ? "track '" + track->name().toStdString() + "'" : std::string();
  });
}


void ViewerTestHooks::logShapes() {
  qmlbridge::ShapeDatabase* database = m_viewer->shapeDatabase();
  std::string categories, layers;
  for (qmlbridge::ShapeCollection* category : database->categoryList())
    categories += " '" + category->name().toStdString() + "'";
  for (qmlbridge::ShapeLayer* layer : database->layerList())
    layers += " '" + layer->name().toStdString() + "' " + (layer->rendering() ? "on " : "off ") +
              layer->buttonIconFile().toStdString();
  LOG_INFO(0, "viewer test: shape categories" << categories);
  LOG_INFO(0, "viewer test: shape layers" << layers);
  // Nothing in the picture has changed, so there is no frame to wait for.
  QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
}

void ViewerTestHooks::switchShapes(bool on) {
  const std::vector<qmlbridge::ShapeCollection*>& categories = m_viewer->shapeDatabase()->categoryList();
  for (qmlbridge::ShapeCollection* category : categories)
    on ? category->enable() : category->disable();
  LOG_INFO(0, "viewer test: switched " << (on ? "on " : "off ") << categories.size() << " shape categories");
  // Switching changes the picture, so the step ends with the next refined one.
  m_notBeforeMs = msSince(m_created);
  m_stage = WaitingForPicture;
  m_viewer->update();
}

// Works in two phases. A first look ends the step at once when the shape is unknown or has no
// marker position; after that the icon is looked up repeatedly, for up to 10 s, until its place is
// steady.
void ViewerTestHooks::clickShape(const QString& name) {
  QPoint marker, icon;
  if (!findShapeIcon(name, marker, icon)) {
    LOG_INFO(0, "viewer test: no shape '" << name.toStdString() << "' in the picture");
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  // The load screen may still cover the picture, and the first settled
  // picture may still see the shapes sized for their distance (the size
  // update follows the frames by a moment): the icon's pixel is taken once
  // no size update is pending and two pictures in a row agree on it.
  auto found = std::make_shared<std::pair<QPoint, QPoint>>(marker, icon);
  // Starts at a point no icon can have, since a negative x is turned down below; so at least two
  // looks are needed before the place counts as steady.
  auto previous = std::make_shared<QPoint>(-1, -1);
  whenDone(
      [this, name, found, previous] {
        qmlbridge::ShapeDatabase* database = m_viewer->shapeDatabase();
        if (database && database->isScaleUpdatePending())
          return false;
        if (!findShapeIcon(name, found->first, found->second) || found->second.x() < 0)
          return false;
        const bool same = *previous == found->second;
        *previous = found->second;
        return same;
      },
      10000, [this, name, found](bool) {
        // The outcome is not looked at: after the 10 s the icon's last known pixel is clicked even
        // if it never held still. A negative x means that no icon pixel was found, and the step
        // ends without a click.
        const auto [from, best] = *found;
        LOG_INFO(0, "viewer test: shape '" << name.toStdString() << "' marker at " << from.x() << "," << from.y()
                                           << ", clicking at " << best.x() << "," << best.y());
        if (best.x() < 0) {
          finish();
          return;
        }
        clickAndReport(best, [](QObject* entity) {
          auto* picked = qobject_cast<qmlbridge::ShapeObject*>(entity);
          return picked ? "shape '" + picked->name().toStdString() + "'" : std::string();
        });
      });
}

// Returns false when the shape is unknown or gives no marker position. True promises only the
// marker: `icon` stays at -1,-1 when no pixel of the right colour is near, so callers have to
// check both. A picture passed in `grab` is searched instead of grabbing the window anew.
bool ViewerTestHooks::findShapeIcon(const QString& name, QPoint& marker, QPoint& icon, const QImage* grab) const {
  qmlbridge::ShapeObject* shape = nullptr;
  // The loop does not stop at a match, so among shapes of the same name the last one is taken.
  for (qmlbridge::ShapeObject* candidate : m_viewer->shapeDatabase()->shapeObjects()->shapes())
    if (candidate->name() == name)
      shape = candidate;
  Vector2<float> position;
  if (!shape || !shape->suggestMarkerPosition(Camera(), position))
    return false;
  // The marker stands at half the icon's nominal height, which the icon's
  // on-screen size may not reach: the icon's own brown pixel nearest to it.
  const QImage picture = grab ? *grab : m_viewer->window()->grabWindow();
  const QPointF origin = m_viewer->mapToScene(QPointF(0, 0));
  marker = (origin + QPointF(position.x, position.y)).toPoint();
  icon = QPoint(-1, -1);
  // The starting limit of 1600 cuts the searched square down to a circle: a pixel 20,20 away has
  // 800 and can match, one 30,30 away has 1800 and cannot.
  int nearest = 40 * 40;
  for (int y = std::max(0, marker.y() - 40); y <= marker.y() + 40 && y < picture.height(); ++y)
    for (int x = std::max(0, marker.x() - 40); x <= marker.x() + 40 && x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      const int d = (x - marker.x()) * (x - marker.x()) + (y - marker.y()) * (y - marker.y());
      // Accepts red from 116 to 164, green from 45 to 93 and blue below 50.
      if (std::abs(c.red() - 140) < 25 && std::abs(c.green() - 69) < 25 && c.blue() < 50 && d < nearest) {
        nearest = d;
        icon = QPoint(x, y);
      }
    }
  return true;
}

// Clicks at a point of the window and waits until the picked entity is one that `describe` has a
// text for, or 10 s have passed. The shared flag lets whichever comes first end the step and makes
// the other do nothing, so finish() is not called twice. The signal is connected before the click,
// in case the pick is answered while the events are being sent.
void ViewerTestHooks::clickAndReport(QPoint at, std::function<std::string(QObject*)> describe) {
  auto picked = std::make_shared<QMetaObject::Connection>();
  auto reported = std::make_shared<bool>(false);
  auto report = [this, picked, reported, describe] {
    if (*reported)
      return;
    const std::string text = describe(m_viewer->pickedEntity());
    // Nothing or something of another kind is picked; a later change may still bring the wanted
    // one.
    if (text.empty())
      return;
    *reported = true;
    disconnect(*picked);
    LOG_INFO(0, "viewer test: picked " << text);
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
  };
  *picked = connect(m_viewer, &KorvaneViewer::pickedEntityChanged, this, report);
  QTimer::singleShot(10000, this, [this, picked, reported] {
    if (*reported)
      return;
    *reported = true;
    disconnect(*picked);
    LOG_INFO(0, "viewer test: nothing picked");
    finish();
  });
  const QPointF point(at);
  // The pointer is moved there without a button first, as a real mouse would arrive before it
  // presses.
  QMouseEvent move(QEvent::MouseMove, point, point, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(m_viewer->window(), &move);
  QMouseEvent press(QEvent::MouseButtonPress, point, point, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(m_viewer->window(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, point, point, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(m_viewer->window(), &release);
  m_viewer->update();
}

void ViewerTestHooks::exportTracks(const QString& path) {
  qmlbridge::TrackManager* tracks = m_viewer->trackManager();
  QVariantList list;
  if (tracks)
    for (qmlbridge::Track* track : tracks->tracksContainer())
      list.append(QVariant::fromValue(track));
  // Without a track manager the export counts as failed.
  const bool written = tracks && tracks->exportTracks(QUrl::fromLocalFile(path), list);
  LOG_INFO(0, "viewer test: export to " << path.toStdString() << (written ? " written" : " failed"));
  QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
}

// The point to which the steps return. It runs the next step while there is one; afterwards come
// the delay, the grab and the close, in that order. Without a window it stops, as there is nothing
// left to drive.
void ViewerTestHooks::finish() {
  QQuickWindow* window = m_viewer->window();
  if (!window)
    return;
  if (!m_steps.isEmpty()) {
    nextStep();
    return;
  }
  const int delay = qEnvironmentVariableIntValue("KORVANE_TEST_VIEWER_DELAY_MS");
  // The timer calls finish() again, so the flag is needed to get past the delay the second time.
  if (delay > 0 && !m_delayed) {
    m_delayed = true;
    LOG_INFO(0, "viewer test: waiting " << delay << " ms");
    QTimer::singleShot(delay, this, &ViewerTestHooks::finish);
    return;
  }
  // Asks for the window afresh, because a grab that waits for the overlays may call this much
  // later.
  const auto close = [this] {
    if (!m_close)
      return;
    LOG_INFO(0, "viewer test: closing the window");
    if (QQuickWindow* window = m_viewer->window())
      window->close();
  };
  if (m_grab.isEmpty())
    close();
  else
    grabWhenSettled(std::exchange(m_grab, QString()), close);
}

// "busy" is what a Qt Quick StackView reports while a transition runs. Without a view nothing can
// move, so the grab need not wait.
bool ViewerTestHooks::overlaysMoving() const {
  const QObject* view = overlayStackView();
  return view && view->property("busy").toBool();
}

// Calls `then` once the grab has been tried, also when the picture could not be saved, so a failed
// grab does not hold up the run.
void ViewerTestHooks::grabWhenSettled(const QString& path, std::function<void()> then) {
  // Holds copies of the path and the callback, since it may run long after this method has
  // returned.
  const auto grab = [this, path, then] {
    QQuickWindow* window = m_viewer->window();
    const bool saved = window && window->grabWindow().save(path, "PNG");
    // Where the picture was taken from, for a test that compares pictures.
    if (std::shared_ptr<KorvaneApplication> application = m_viewer->getKorvaneApplication())
      logCamera("the grab looks from ", *application);
    LOG_INFO(0, "viewer test: " << (saved ? "grabbed " : "could not grab into ") << path.toStdString());
    then();
  };
  // A region change's page slides out after the change has ended; on a busy
  // machine its slide outlasts the first refined frame of the new region.
  if (!overlaysMoving()) {
    grab();
    return;
  }
  LOG_INFO(0, "viewer test: the grab waits for the overlays to settle");
  // After 60 s the picture is taken all the same, with a line in the log to explain what it may
  // show.
  whenDone([this] { return !overlaysMoving(); }, 60000, [grab](bool settled) {
    if (!settled)
      LOG_INFO(0, "viewer test: the overlays still move after 60 s");
    grab();
  });
}
