#pragma once
// What the program tests ask of a running viewer, when the environment asks
// for it:
//   KORVANE_TEST_VIEWER_FLYTO  "lat,lon,height,distance[;...]": once the
//                              first picture is fully refined, fly there (as
//                              the interface would, from the GUI thread, with
//                              one frame request to wake the viewer), and
//                              log the flight's frames and what lies at the
//                              view's centre when it has ended and refined;
//   KORVANE_TEST_VIEWER_FLIGHT_MS  keep flying to the targets in turn until
//                              this long has passed;
//   KORVANE_TEST_VIEWER_GRAB   a PNG file: then grab the window into it;
//   KORVANE_TEST_VIEWER_DELAY_MS  wait this long before the grab;
//   KORVANE_TEST_VIEWER_STEPS  "step[,step...]", run in turn once the first
//                              picture is fully refined, before the grab:
//                              "resize:WxH" resizes the window and waits for
//                              a refined picture of that size (logging the
//                              framebuffer's size); "lose" hides the window,
//                              lets the scene graph release its resources,
//                              shows it again and waits for a refined
//                              picture drawn after the engine is attached
//                              to OpenGL again; "grab:FILE" grabs the window into
//                              a PNG file now; "wait:MS" waits that long; "again" writes the same datasetPath
//                              once more; "reset" resets datasetPath; after
//                              these two the next step follows 1500 ms later;
//                              "resolve:NAME" logs the viewer's
//                              resolveFile(NAME); "camera" logs the camera (latitude, longitude,
//                              height, heading, pitch) of the next refined
//                              picture; "store" stores the start position;
//                              "drag:x0:y0:x1:y1" drags with the left button
//                              through the window, as a user would, and
//                              waits for a refined picture; while the viewer
//                              has no navigation facade, the bottom
//                              dispatcher's drag signals are handed to the
//                              navigation service here, as the facade would;
//                              "region:NAME" changes to the dynamic region of
//                              that internal name and waits for its refined
//                              picture; "shapes" logs the shape categories
//                              and layers; "shapes:on" and "shapes:off"
//                              switch every shape category on or off and
//                              wait for a refined picture; "click:shape:NAME"
//                              clicks the icon of the shape of that name
//                              (waiting up to 10 s for it to show) and logs
//                              the picked shape;
//                              "overlays" logs the page's overlay
//                              count and the top overlay's object name (a
//                              region change logs them too, as it begins
//                              and as it ends); "clipboard" puts the
//                              position on the clipboard and logs what the
//                              clipboard holds; "height:LAT:LON" logs the
//                              terrain height there (-12345 when none);
//                              "flags:N" sets the render flags, logs them
//                              before and after with the number of change
//                              signals, and waits for a refined picture;
//                              "login:NAME:PASSWORD" logs in to
//                              the community (the password never reaches
//                              the log); "livetracking:on" switches live
//                              tracking on and waits for a member of the
//                              current group with a position, then for a
//                              refined picture; "livetracking:end" ends the
//                              group's session and waits for its stored
//                              tracks; "livetracking:markers-off" hides
//                              the other members' markers (and so their
//                              labels) and waits for a refined picture;
//                              "livetracking:off" switches it off;
//                              "logout" logs out;
//                              "chooser:on" opens the partner tool on its
//                              route planner's page (which switches the
//                              chooser on with its items and markers; the
//                              program has linked the module to the map's
//                              shapes at the dataset's start) and drags the
//                              view clear of the panel, waiting for items on
//                              screen (logging each against its icon);
//                              "chooser:pick:NAME" clicks the item of that
//                              routing point and logs the targets;
//                              "chooser:route:SKILL" calculates the route,
//                              waits for the result, logs it and waits for a
//                              refined picture;
//                              "track:FILE" imports a GPX file, switches its
//                              track on and waits for a refined picture
//                              that has the track's lines;
//   KORVANE_TEST_VIEWER_CLOSE  "1": then close the window as a user would.
// Each step writes a "viewer test: " line into the log. Nothing here asks
// the viewer for frames: the viewer's own frame loop has to carry it.
//
// Threads: frameDrawn on the render thread, the rest on the GUI thread.

#include "app/ProgramSeams.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>

class KorvaneApplication;
class KorvaneViewer;
class TrackManagerAPI;
class QImage;
namespace qmlbridge {
class MultiLiveTracking;
}
namespace pistora {
class OverlayPointChooser;
}

class ViewerTestHooks : public QObject, public ViewerObserver {
  Q_OBJECT

public:
  // Null unless one of the variables is set.
  static std::unique_ptr<ViewerTestHooks> create(KorvaneViewer* viewer);
  ~ViewerTestHooks() override;

  void datasetFinished() override;
  void attachedToOpenGL() override;
  void frameDrawn(KorvaneApplication& engine, QSize size, bool moreWanted, float progress) override;

private slots:
  void dragStep();
  void startFlight();
  void finish();
  void nextStep();

private:
  explicit ViewerTestHooks(KorvaneViewer* viewer);
  void changeRegion(const QString& name);
  // The stack view of the page's overlay stack (the descendant that has a
  // current item); null when the page has none.
  QObject* overlayStackView() const;
  void logOverlays();
  // True while an overlay of the page slides in or out: a grab then holds
  // part of it over the view.
  bool overlaysMoving() const;
  // Grabs the window into `path` once no overlay moves, logs where it looks
  // from, then runs `then`.
  void grabWhenSettled(const QString& path, std::function<void()> then);
  // Imports a GPX file as a drawn track; clicks the middle of the track's
  // pixels and reports the picked track; exports every track to a file.
  void importTrack(const QString& path);
  void clickTrack();
  void exportTracks(const QString& path);
  void logShapes();
  void switchShapes(bool on);
  void clickShape(const QString& name);
  // False when the shape is not in the picture; else where its marker
  // stands and its icon's pixel nearest to it ((-1, -1): none yet), in the
  // given grab of the window or a new one.
  bool findShapeIcon(const QString& name, QPoint& marker, QPoint& icon, const QImage* picture = nullptr) const;
  // Clicks at `at` (window coordinates) and logs the picked entity, as
  // `describe` names it (empty: not the kind wanted), or that none was.
  void clickAndReport(QPoint at, std::function<std::string(QObject*)> describe);
  // The community steps (ViewerTestHooksCommunity.cpp).
  void logIn(const QString& arguments);
  void logOut();
  void liveTracking(const QString& what);
  // The partner steps (ViewerTestHooksPartner.cpp).
  pistora::OverlayPointChooser* chooser() const;
  void driveChooser(const QString& what);
  void enableChooser(pistora::OverlayPointChooser* chooser);
  void pickChooserItem(pistora::OverlayPointChooser* chooser, const QString& name);
  void calculateRoute(pistora::OverlayPointChooser* chooser, const QString& skill);
  // Runs `then(true)` once `done` holds, or `then(false)` after the time.
  void whenDone(std::function<bool()> done, int timeoutMs, std::function<void(bool)> then);
  static QString withoutSecrets(const QString& step);
  using Clock = std::chrono::steady_clock;
  static double msSince(Clock::time_point start);
  // One line: latitude, longitude, height, heading and pitch of the camera.
  static void logCamera(const char* what, KorvaneApplication& engine);

  KorvaneViewer* m_viewer;
  const Clock::time_point m_created = Clock::now();
  QString m_flyTo;
  QString m_grab;
  bool m_close = false;
  bool m_delayed = false;
  QStringList m_steps;
  // The size the next counted picture must have (0: any), set on the GUI
  // thread, read on the render thread.
  std::atomic<int> m_wantWidth{0}, m_wantHeight{0};
  // No picture drawn before this many ms since creation counts;
  // kUntilAttached (set by "lose"): none until the engine is attached to
  // OpenGL again.
  static constexpr double kUntilAttached = std::numeric_limits<double>::infinity();
  std::atomic<double> m_notBeforeMs{0};
  int m_pictures = 0; // render thread
  std::atomic<bool> m_sizeMismatchLogged{false};
  std::atomic<bool> m_logCamera{false};
  // Set by a track import: the next counted picture also has every track
  // line the import asked for (made on the engine's line thread).
  std::atomic<TrackManagerAPI*> m_linesOf{nullptr};
  // The drag: from, to, and the number of moves sent so far.
  QPoint m_dragFrom, m_dragTo, m_dragLast;
  int m_dragMoves = -1;
  const int m_flightMs;
  int m_flights = 0;
  // The flight was asked by a step: it ends there, later pictures stay put.
  bool m_flightOfStep = false;

  enum Stage { WaitingForPicture, Starting, Flying, WaitingForArrival, Done };
  std::atomic<int> m_stage{WaitingForPicture};
  std::atomic<bool> m_arrived{false};
  // Render thread only.
  Clock::time_point m_flightStart;
  Clock::time_point m_lastFrame;
  Clock::time_point m_lastWaitReport;
  // When the last frame of any kind was drawn, in ms since creation: the GUI
  // thread reports a viewer that stops drawing before its picture settles.
  std::atomic<double> m_lastFrameMs{0};
  int m_flightFrames = 0;
  double m_longestFrameMs = 0;
  class Arrival;
  std::unique_ptr<Arrival> m_arrival;
  std::unique_ptr<qmlbridge::MultiLiveTracking> m_tracking;
};
