// The viewer's services to the interface on a real viewer item without a
// dataset: the proxy's log text, overlays on the page's stack view,
// screenshots of the view, the services that need an engine, and the links
// whose operations wait for a finished dataset and an idle community.

#include "app/BridgeLinkTargets.h"
#include "app/InstanceGuard.h"
#include "app/InterfaceHooks.h"
#include "app/KorvaneInputDispatcher.h"
#include "app/KorvaneViewer.h"
#include "app/StoredEvent.h"
#include "app/ProxyText.h"
#include "app/TaskRunner.h"
#include "app/ViewerLinks.h"
#include "app/ViewerServices.h"
#include "app/common/GlobalConfig.h"
#include "app/common/QmlRegistration.h"
#include "app/common/StartPositionFile.h"
#include "app/common/StartupOptions.h"
#include "bridge/community/Community.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/Internationalization.h"
#include "bridge/core/Network.h"
#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackManager.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"

#include "tests/support/LogCapture.h"
#include "tests/support/NullNavigation.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QNetworkProxy>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickView>
#include <QSignalSpy>
#include <QThread>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the fakes below were asked, in order.
std::vector<std::string> g_calls;

// The links' targets, recording what they were asked. The community's
// working state reaches the task runner through workingChanged, as the
// viewer wires its community.
class FakeTargets : public QObject, public ViewerLinkTargets {
  Q_OBJECT
public:
  // What a test knows of one track, an aggregate so that a test can write {"track 7", "West",
  // true} in the order name, region, relevance.
  struct Track {
    std::string name;
    // Empty for none.
    std::string desiredRegion;
    bool relevant = false;
  };
  // Keyed by the node id a link carries. An id that is missing here is a track the community
  // doesn't know, and trackByNodeId answers it with null.
  std::map<QString, Track> tracks;

  // The flag is set before the signal goes out, because the rig connects the signal to
  // TaskRunner::process, which must already read the new state. The signal is emitted even if the
  // state is the same as before.
  void setWorking(bool working) {
    m_working = working;
    emit workingChanged();
  }
  bool communityWorking() const override { return m_working; }
  void activateRegionByInternalName(const QString& name) override {
    g_calls.push_back("activateByInternalName " + name.toStdString());
  }
  void logIn(const QString& token) override { g_calls.push_back("logIn " + token.toStdString()); }
  // The name stands in quotes so that an empty one still shows in the record, as in
  // "logInFromSession s1 ''".
  void logInFromSession(const QString& id, const QString& name) override {
    g_calls.push_back("logInFromSession " + id.toStdString() + " '" + name.toStdString() + "'");
  }
  // The request is recorded before the lookup, so unknown ids leave a "resolve" entry too. Each
  // call gives the caller a new wrapper with its own copy of the track, while the QObject behind
  // it stays the same for one id.
  std::unique_ptr<LinkedTrack> trackByNodeId(const QString& id) override {
    g_calls.push_back("resolve " + id.toStdString());
    const auto found = tracks.find(id);
    if (found == tracks.end())
      return nullptr;
    return std::make_unique<FakeLinkedTrack>(found->second, trackObject(id));
  }
  // One object per track, announced by the links.
  QObject* trackObject(const QString& id) {
    // operator[] puts a null pointer in for a new id, and the reference lets the line below fill
    // that same slot. The object is a child of the targets and goes with them, so a test may
    // compare pointers for as long as the rig lives.
    QObject*& object = m_objects[id];
    if (!object)
      object = new QObject(this);
    return object;
  }

signals:
  void workingChanged();

private:
  // Turns the calls of the links on a resolved track into entries of g_calls. It works on a copy
  // of the track, so a later change to the tracks map doesn't reach a wrapper already handed out.
  class FakeLinkedTrack : public LinkedTrack {
  public:
    FakeLinkedTrack(const Track& track, QObject* object) : m_track(track), m_object(object) {}
    QObject* object() const override { return m_object; }
    bool relevant() const override { return m_track.relevant; }
    // A track without a region of its own records nothing, which is why the expected calls for
    // track 8 are two "resolve" entries and no more.
    void activateDesiredRegion() override {
      if (!m_track.desiredRegion.empty())
        g_calls.push_back("region " + m_track.desiredRegion + " activated");
    }
    void flyTo() override { g_calls.push_back("flyTo " + m_track.name); }

  private:
    Track m_track;
    // Not owned: the targets keep it, so a wrapper must not outlive them.
    QObject* m_object;
  };

  bool m_working = false;
  std::map<QString, QObject*> m_objects;
};

// Links over the fake targets, with a dataset finished when the test says
// so; their task runner's viewer is a real one.
struct LinkRig : public ViewerLinkHost {
  // Read through datasetFinishedForOperations. Setting it emits nothing, so a test that changes it
  // with tasks waiting also needs something that makes the runner look again, such as setWorking.
  bool finished = false;
  KorvaneViewer viewer;
  FakeTargets targets;
  TaskRunner runner;
  // Has to stay below the runner and the targets: members are built in the order of their
  // declaration, and the links take references to both. They are also destroyed first, while what
  // they refer to is still there.
  ViewerLinks links{*this, runner, targets};

  // By now all the members exist. The connection makes each change of the working state start
  // another pass of the runner over its waiting tasks, which is how operations held back by a
  // log-in come to run.
  LinkRig() {
    runner.setKorvaneViewer(&viewer);
    QObject::connect(&targets, &FakeTargets::workingChanged, &runner, &TaskRunner::process);
  }
  bool datasetFinishedForOperations() const override { return finished; }
  std::shared_ptr<KorvaneApplication> getKorvaneApplication() const override { return nullptr; }
};

// Gives every test an empty call record, an application object and the registered QML types. Tests
// that need a page call showPage; the others make their own viewer or rig.
class ViewerServicesTest : public ::testing::Test {
protected:
  ViewerServicesTest() {
    g_calls.clear();
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    // Without a display the default plugin on such a machine could not start.
    if (!std::getenv("DISPLAY"))
      m_env.setVariable("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so both are
    // members declared above it and not locals of this constructor.
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
    registerInterfaceTypes(QmlRegistration::standard());
  }
  // The startup options are one object for the whole process. Tests write a dataset into its
  // state, and without this reset the next test would start with that dataset.
  ~ViewerServicesTest() override { StartupOptions::instance()->state() = StartupOptions::State(); }

  // Several rounds, because handling one event may post another that only a later round picks up.
  // processEvents does not deliver deferred deletions; tests that wait for one send those events
  // themselves.
  static void turn() {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }

  // A page with the viewer and a stack view that records its calls and
  // draws red where it is visible.
  void showPage() {
    const auto page = m_env.dir().write("page.qml", R"(
import QtQuick 2.15
import de.altiplex 1.0
Item {
    width: 320; height: 240
    TerrainViewer { objectName: "viewer"; anchors.fill: parent }
    Item {
        objectName: "stackView"
        anchors.fill: parent
        property var entries: []
        property int pops: 0
        property int clears: 0
        function push(entry) { var all = entries; all.push(entry); entries = all }
        function pop(unused) { pops++ }
        function clear() { clears++ }
        Rectangle { x: 0; y: 0; width: 40; height: 40; color: "red" }
    }
}
)");
    m_view = std::make_unique<QQuickView>();
    m_view->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
    ASSERT_EQ(m_view->status(), QQuickView::Ready);
    m_view->show();
    // A window that is not yet exposed has drawn nothing, and a screenshot needs a rendered scene.
    // The ASSERT macros return from the function they stand in, which is why showPage returns
    // void.
    ASSERT_TRUE(QTest_waitExposed());
    // Both pointers belong to the page's object tree and are valid only as long as m_view keeps
    // the page.
    m_viewer = m_view->rootObject()->findChild<KorvaneViewer*>("viewer");
    m_stack = m_view->rootObject()->findChild<QObject*>("stackView");
    ASSERT_TRUE(m_viewer && m_stack);
  }
  bool QTest_waitExposed() {
    // Waits at most 200 rounds of 10 ms, so about two seconds plus the time spent on events, and
    // stops as soon as the window is exposed. The events must be processed in between, since the
    // exposure itself arrives as one.
    for (int i = 0; i < 200 && !m_view->isExposed(); ++i) {
      turn();
      QThread::msleep(10);
    }
    return m_view->isExposed();
  }

  // The order of these members matters at the end of a test: they are destroyed from the bottom
  // up, so the view goes before the application it needs, and the application before the argument
  // array and the environment.
  testsupport::TestEnvironment m_env;
  int m_argc = 1;
  // Seven letters and the closing zero fill the eight bytes exactly; a longer name needs a larger
  // array.
  char m_name[8] = "korvane";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
  std::unique_ptr<QQuickView> m_view;
  KorvaneViewer* m_viewer = nullptr;
  QObject* m_stack = nullptr;
};

TEST_F(ViewerServicesTest, TheProxysLogTextNeverHoldsItsPassword) {
  // The type is printed as the number of Qt's enumeration: 3 for an HTTP proxy, and 2 for no proxy
  // below. The password becomes three stars whatever its length, so its size isn't told either.
  const QNetworkProxy withPassword(QNetworkProxy::HttpProxy, "proxy.example", 3128, "anna", "s3cr3t");
  EXPECT_EQ(proxyText(withPassword), "{\n\thostName: 'proxy.example'\n\tport    : 3128\n\ttype    : 3\n"
                                     "\tuser    : anna\n\tpassword: ***\n}");
  // An empty password stays empty instead of becoming stars, so the log still shows whether one
  // was set.
  const QNetworkProxy none(QNetworkProxy::NoProxy);
  EXPECT_EQ(proxyText(none), "{\n\thostName: ''\n\tport    : 0\n\ttype    : 2\n\tuser    : \n\tpassword: \n}");
}

TEST_F(ViewerServicesTest, OverlaysArePushedAsItemAndPropertiesAndPopped) {
  showPage();
  QQmlPropertyMap properties;
  properties.insert("title", "Gipfel");
  properties.insert("count", 3);
  m_viewer->services().pushUiOverlay(QUrl("qrc:/qml/Overlay.qml"), properties);
  // An empty map is left out of the entry altogether: the second entry below has an "item" but no
  // "properties" key.
  m_viewer->services().pushUiOverlay(QUrl("qrc:/qml/Plain.qml"), QQmlPropertyMap());
  const QVariantList entries = m_stack->property("entries").toList();
  ASSERT_EQ(entries.size(), 2);
  const QVariantMap first = entries[0].toMap();
  EXPECT_EQ(first.value("item").toString(), "qrc:/qml/Overlay.qml");
  EXPECT_EQ(first.value("properties").toMap().value("title").toString(), "Gipfel");
  EXPECT_EQ(first.value("properties").toMap().value("count").toInt(), 3);
  const QVariantMap second = entries[1].toMap();
  EXPECT_EQ(second.value("item").toString(), "qrc:/qml/Plain.qml");
  EXPECT_FALSE(second.contains("properties"));

  // One pop comes by name, as QML would call it, and one directly through the services. Both have
  // to reach the page's pop function, which makes two.
  QMetaObject::invokeMethod(m_viewer, "popOverlay");
  m_viewer->services().popUiOverlay();
  EXPECT_EQ(m_stack->property("pops").toInt(), 2);
  // A reset clears the stack, with or without an engine.
  m_viewer->resetDataset();
  EXPECT_EQ(m_stack->property("clears").toInt(), 1);

  // A viewer on no page has no stack view: nothing happens.
  KorvaneViewer alone;
  // The properties are the filled map from above, so the call has something to hand over and stops
  // only for want of a stack view.
  alone.services().pushUiOverlay(QUrl("qrc:/qml/Overlay.qml"), properties);
  alone.services().popUiOverlay();
  alone.services().setStackViewProperty("visible", false);
}

TEST_F(ViewerServicesTest, AScreenshotKeepsToTheItemHidesTheStackViewAndRefusesRemoteUrls) {
  showPage();
  const QString file = QString::fromStdString((m_env.dir() / "shot.png").string());
  {
    testsupport::LogCapture capture;
    // Three ways not to be a local file: a remote address, a resource, and a bare name without a
    // scheme, which QUrl doesn't count as local either. Each must return false and log the message
    // once, hence the count of 3.
    for (const QUrl& url : {QUrl("http://127.0.0.1:9/shot.png"), QUrl("qrc:/shot.png"), QUrl("shot.png")})
      EXPECT_FALSE(m_viewer->saveScreenshot(url, 0, 0, 100, 100)) << url.toString().toStdString();
    EXPECT_EQ(capture.count("only a local file can take one"), 3u) << capture.out() << capture.err();
  }
  EXPECT_FALSE(QFile::exists(file));
  // The bare name would have landed in the working directory and not in the test's own, so it is
  // looked for there.
  EXPECT_FALSE(QFile::exists("shot.png"));

  // The wanted rectangle starts outside the item and is far larger than it. Cut to the item it is
  // the whole 320 by 240, which the image's size below confirms in device pixels.
  ASSERT_TRUE(m_viewer->saveScreenshot(QUrl::fromLocalFile(file), -20.5, -10, 1000, 1000));
  const QImage shot(file);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(320, 240) * m_view->devicePixelRatio());
  // The stack view's red corner was hidden for the grab and is back.
  const QColor corner = shot.pixelColor(10, 10);
  // The pixel at 10, 10 lies well inside the red 40 by 40 square, so a stack view that was still
  // visible during the grab would show here as strong red with little green.
  EXPECT_FALSE(corner.red() > 200 && corner.green() < 50) << corner.name().toStdString();
  EXPECT_TRUE(m_stack->property("visible").toBool());

  // A part of the view.
  ASSERT_TRUE(m_viewer->saveScreenshot(QUrl::fromLocalFile(file), 300.5, 200, 50, 50));
  // From x = 300.5 only 19.5 units remain up to the item's edge at 320, and they come out as 20
  // pixels; from y = 200 there remain 40 of the 50 asked for.
  EXPECT_EQ(QImage(file).size(), QSize(20, 40));
}

TEST_F(ViewerServicesTest, ServicesThatNeedAnEngineDoNothingWithoutOne) {
  showPage();
  // The spies are set up before the setters run, so a signal sent from inside a setter is counted
  // as well.
  QSignalSpy flags(m_viewer, &KorvaneViewer::renderFlagsChanged);
  m_viewer->setRenderFlags(KorvaneViewer::SteepIndicator);
  EXPECT_EQ(m_viewer->renderFlags(), 0);
  EXPECT_EQ(flags.count(), 0);

  // Unlike the render flags, this setting is kept by the viewer without an engine. The second call
  // sets the value it already has and must not announce it again, so the count stays at 1.
  QSignalSpy render2D(m_viewer, &KorvaneViewer::render2DChanged);
  m_viewer->setRender2D(true);
  m_viewer->setRender2D(true);
  EXPECT_TRUE(m_viewer->render2D());
  EXPECT_EQ(render2D.count(), 1);

  EXPECT_TRUE(m_viewer->resolveFile("korvane-sample.ini").isEmpty());
  EXPECT_TRUE(m_viewer->resolveFile("../etc/passwd").isEmpty());

  // A known text in the clipboard shows whether positionToClipboard wrote anything: without a
  // position to copy, the old content has to survive.
  QGuiApplication::clipboard()->setText("before");
  m_viewer->positionToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  qmlbridge::GeoCoordinate a, b;
  a.setLatLonHeight(37.5, -105.5, 4000);
  b.setLatLonHeight(37.6, -105.4, 3000);
  // No camera has been announced to this viewer yet, and a missing end of the distance is allowed
  // on either side: the answer is 0 and not a crash.
  EXPECT_EQ(m_viewer->screenDistance(&a, nullptr), 0.0);
  EXPECT_EQ(m_viewer->screenDistance(nullptr, &b), 0.0);
  EXPECT_EQ(m_viewer->screenDistance(&a, &a), 0.0);
  // Without terrain there is no height to project onto, so the coordinate must keep its 4000 and
  // not drop to 0.
  m_viewer->projectOntoHeightfield(&a);
  EXPECT_EQ(a.height(), 4000.0);
  // These two calls have no result to compare; the test only asks that they return.
  m_viewer->turnNorth();
  m_viewer->abortRegionChange();
}

TEST_F(ViewerServicesTest, ADispatchersQmlHandlersGetTheEventAndItsCoordinate) {
  KorvaneViewer::registerMetaTypes();
  const auto page = m_env.dir().write("dispatcher.qml", R"(
import QtQuick 2.15
import de.altiplex 1.0
KorvaneInputDispatcher {
    interests: KorvaneInputDispatcher.TerrainLeftDrag
    property point pressedAt
    property double latitude: 0
    property int moves: 0
    onTerrainLeftPressed: pressedAt = event.position
    onTerrainLeftMoved: function(event, coordinate) { moves++; latitude = coordinate.lat }
}
)");
  // The page is a local file, which the component loads at once, so create can follow directly
  // without waiting for a status change.
  QQmlEngine engine;
  QQmlComponent component(&engine, QUrl::fromLocalFile(QString::fromStdString(page.string())));
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* dispatcher = qobject_cast<KorvaneInputDispatcher*>(object.get());
  ASSERT_TRUE(dispatcher);
  qmlbridge::GeoCoordinate coordinate;
  coordinate.setLatLonHeight(37.5, -105.5, 4000);
  QObject owner;
  StoredEvent::Fields press;
  press.type = QEvent::MouseButtonPress;
  press.button = Qt::LeftButton;
  press.buttons = Qt::LeftButton;
  press.position = QPoint(40, 30);
  dispatcher->inject(new StoredEvent(press, &owner), &coordinate);
  // The move starts as a copy of the press and keeps the left button in "buttons", the ones held
  // down. "button" names the one that caused the event, and a move has none. This pair is what
  // marks a drag.
  StoredEvent::Fields move = press;
  move.type = QEvent::MouseMove;
  move.button = Qt::NoButton;
  dispatcher->inject(new StoredEvent(move, &owner), &coordinate);
  // The press handler uses the signal's own parameter name, the move handler declares its
  // parameters itself. Both forms must see the event, and the move must also bring the coordinate.
  // One move was injected, so the press must not count as one.
  EXPECT_EQ(object->property("pressedAt").toPoint(), QPoint(40, 30));
  EXPECT_EQ(object->property("moves").toInt(), 1);
  EXPECT_EQ(object->property("latitude").toDouble(), 37.5);
}

TEST_F(ViewerServicesTest, ANewShapeOverlayListReplacesTheOldOneAndFollowsTheCamera) {
  showPage();
  KorvaneViewer::registerMetaTypes();
  QSignalSpy changed(m_viewer, &KorvaneViewer::shapeOverlaysChanged);
  EXPECT_EQ(m_viewer->shapeOverlays(), nullptr);

  // Made the way the page makes it: through the QML interface.
  QQmlComponent script(m_view->engine());
  script.setData("import QtQuick 2.15\nQtObject { function make(viewer) { return viewer.createShapeOverlay(null) } }",
                 QUrl());
  std::unique_ptr<QObject> maker(script.create());
  ASSERT_TRUE(maker) << script.errorString().toStdString();
  QVariant made;
  ASSERT_TRUE(QMetaObject::invokeMethod(maker.get(), "make", Q_RETURN_ARG(QVariant, made),
                                        Q_ARG(QVariant, QVariant::fromValue<QObject*>(m_viewer))));
  // A QPointer turns null when its object is deleted, so the checks below can tell a living list
  // from a deleted one without touching freed memory.
  QPointer<qmlbridge::ShapeOverlayList> first = qvariant_cast<qmlbridge::ShapeOverlayList*>(made);
  ASSERT_TRUE(first);
  EXPECT_EQ(m_viewer->shapeOverlays(), first.data());
  EXPECT_EQ(m_viewer->property("shapeOverlays").value<QObject*>(), first.data());
  // The parent is what protects the list: an object returned to QML without one would belong to
  // the script engine, and its collector could delete it.
  EXPECT_EQ(first->parent(), m_viewer);
  EXPECT_EQ(changed.count(), 1);
  // The script's collector leaves the viewer's list alone.
  m_view->engine()->collectGarbage();
  // The collector deletes through deleteLater, so a list it had taken would still seem alive until
  // these events are sent.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first);

  QPointer<qmlbridge::ShapeOverlayList> second = m_viewer->createShapeOverlay(nullptr);
  ASSERT_TRUE(second);
  // Comparable only because the first list still exists here; after its deletion a new object
  // could get the same address.
  EXPECT_NE(second.data(), first.data());
  EXPECT_EQ(m_viewer->shapeOverlays(), second.data());
  EXPECT_EQ(changed.count(), 2);
  // The old list goes later, not inside the call that replaced it.
  EXPECT_TRUE(first);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  // The current list follows the camera (a disconnection finds the link).
  Camera camera;
  camera.setResolution(400, 300, 0, 0, 1.0);
  emit m_viewer->cameraUpdated(camera);
  turn();
  // disconnect returns true only if there was such a connection, so it serves as the check. It
  // also cuts the link, so nothing after it may rely on the list following the camera.
  EXPECT_TRUE(QObject::disconnect(m_viewer, &KorvaneViewer::cameraUpdated, second.data(),
                                  &qmlbridge::ShapeOverlayList::updatePositions));
}

TEST_F(ViewerServicesTest, ScreenDistanceProjectsWithTheLastCamera) {
  showPage();
  // A camera 10 km above the summit looking straight down.
  Camera camera;
  camera.setResolution(400, 300, 0, 0, 1.0);
  camera.setFoV(60);
  camera.setDistanceRange(10, 100000);
  const trDatum& datum = trDatum::defaultDatum();
  const Vector3<double> ground = datum.toCartesian(GeodCoordT<double>(37.5, -105.5), 0.0);
  const Vector3<double> eye = datum.toCartesian(GeodCoordT<double>(37.5, -105.5), 10000.0);
  // The third argument is the upward direction. For a camera looking straight down it can't be the
  // vertical, which is parallel to the view, so it points to a place 0.1 degrees further north:
  // north is up on the screen, and east lies to the side.
  camera.setLookAt(eye, ground, datum.toCartesian(GeodCoordT<double>(37.6, -105.5), 0.0) - ground);
  // The viewer learns its camera from this signal, so no engine is needed to try the projection.
  emit m_viewer->cameraUpdated(camera);
  qmlbridge::GeoCoordinate centre, east, farEast;
  centre.setLatLonHeight(37.5, -105.5, 0);
  // 0.01 degrees of longitude at this latitude are about 880 m, and the next point lies twice as
  // far. Seen from 10 km above, the ground is nearly flat over that distance, so the distance on
  // the screen doubles too, within 5 percent of the shorter one.
  east.setLatLonHeight(37.5, -105.49, 0);
  farEast.setLatLonHeight(37.5, -105.48, 0);
  const double near = m_viewer->screenDistance(&centre, &east);
  const double far = m_viewer->screenDistance(&centre, &farEast);
  EXPECT_GT(near, 1.0);
  EXPECT_NEAR(far, 2 * near, 0.05 * near);
  // The order of the two ends must not matter, hence the much tighter tolerance.
  EXPECT_NEAR(m_viewer->screenDistance(&east, &centre), near, 1e-9);
}

TEST_F(ViewerServicesTest, LinkOperationsRunInOrderOnceTheDatasetIsFinishedAndTheCommunityIdle) {
  LinkRig rig;
  rig.targets.tracks["7"] = {"track 7", "West", true};
  QSignalSpy announced(&rig.links, &ViewerLinks::trackActivatedByNodeId);

  StartupOptions::DatasetState link;
  link.regionName = "Ost";
  link.token = "t1";
  link.sessionId = "s1";
  link.trackId = "7";
  // Only queues the operations. They run from the event loop, once the host reports a finished
  // dataset and the community is idle.
  rig.links.processDatasetParameters(link);
  // Never inside the call, and not before the dataset is finished.
  EXPECT_TRUE(g_calls.empty());
  turn();
  EXPECT_TRUE(g_calls.empty());
  // One task each for the region, the token and the session, and two for the track: the first
  // activates its region, the second flies to it.
  EXPECT_EQ(rig.runner.pendingTasks(), 5u);

  rig.finished = true;
  // A log-in keeps the community working: the operations behind it wait.
  rig.targets.setWorking(true);
  turn();
  EXPECT_TRUE(g_calls.empty());
  // The signal makes the runner try again, and now both conditions hold, so the whole queue
  // empties in its order.
  rig.targets.setWorking(false);
  turn();
  // The link had no session name, so the quotes are empty. Track 7 is resolved twice because each
  // of its two tasks looks it up anew when it runs, instead of keeping a track across the region
  // change between them.
  const std::vector<std::string> expected = {"activateByInternalName Ost", "logIn t1", "logInFromSession s1 ''",
                                             "resolve 7", "region West activated", "resolve 7", "flyTo track 7"};
  EXPECT_EQ(g_calls, expected);
  ASSERT_EQ(announced.count(), 1);
  EXPECT_EQ(announced[0][0].value<QObject*>(), rig.targets.trackObject("7"));
  EXPECT_EQ(rig.runner.pendingTasks(), 0u);
}

TEST_F(ViewerServicesTest, AnUnknownOrIrrelevantTrackDoesNothing) {
  LinkRig rig;
  rig.targets.tracks["8"] = {"track 8", "", false};
  rig.finished = true;
  QSignalSpy announced(&rig.links, &ViewerLinks::trackActivatedByNodeId);

  StartupOptions::DatasetState unknown;
  unknown.trackId = "99";
  rig.links.processDatasetParameters(unknown);
  turn();
  // Both track tasks still run and ask for the id; each gets null and ends there, with no flight
  // and nothing announced.
  EXPECT_EQ(g_calls, std::vector<std::string>({"resolve 99", "resolve 99"}));
  EXPECT_EQ(announced.count(), 0);

  // Not relevant and no region of its own: no flight, but announced.
  g_calls.clear();
  StartupOptions::DatasetState irrelevant;
  irrelevant.trackId = "8";
  rig.links.processDatasetParameters(irrelevant);
  turn();
  // Here both lookups succeed, but the empty region leaves the first task without an activation,
  // and the missing relevance leaves the second without a flight.
  EXPECT_EQ(g_calls, std::vector<std::string>({"resolve 8", "resolve 8"}));
  EXPECT_EQ(announced.count(), 1);
  EXPECT_EQ(rig.runner.pendingTasks(), 0u);
}

TEST_F(ViewerServicesTest, TheLinksOfAViewerReachItsBridgeObjectsAndPassWithoutThem) {
  KorvaneViewer viewer;
  // The viewer's own track manager is its community account; it knows no
  // track without a dataset.
  BridgeLinkTargets targets(viewer.dynamicRegions(), viewer.community());
  EXPECT_FALSE(targets.communityWorking());
  targets.activateRegionByInternalName("Ost");
  EXPECT_EQ(targets.trackByNodeId("7"), nullptr);
  // The community's end of a log-in lets the waiting operations go on.
  EXPECT_TRUE(QObject::disconnect(viewer.community(), &qmlbridge::Community::workingChanged, viewer.taskRunner(),
                                  &TaskRunner::process));
  QSignalSpy announced(&viewer, &KorvaneViewer::trackActivatedByNodeId);
  QObject track;
  // Whoever listens to the viewer never sees its links object, so the viewer has to pass the
  // signal on with the same track object.
  emit viewer.links().trackActivatedByNodeId(&track);
  ASSERT_EQ(announced.count(), 1);
  EXPECT_EQ(announced[0][0].value<QObject*>(), &track);

  // No regions and no community object (a viewer going): the calls pass as
  // no-ops.
  BridgeLinkTargets none(nullptr, nullptr);
  EXPECT_FALSE(none.communityWorking());
  none.activateRegionByInternalName("Ost");
  none.logIn("t");
  none.logInFromSession("s", "n");
  EXPECT_EQ(none.trackByNodeId("7"), nullptr);
  {
    // Guarded: objects that went count as none.
    auto* community = new qmlbridge::Community(&viewer, nullptr);
    // The targets are made while the community exists, and it is deleted behind their back, so a
    // plain stored pointer would dangle in the calls below.
    BridgeLinkTargets gone(nullptr, community);
    delete community;
    EXPECT_FALSE(gone.communityWorking());
    gone.logIn("t");
    EXPECT_EQ(gone.trackByNodeId("7"), nullptr);
  }
}

TEST_F(ViewerServicesTest, AViewersBridgeObjectsFollowEachOtherAndTheViewer) {
  // Has to start before the viewer is made: connections by name are looked up at run time, and a
  // failed one shows only as a message during construction.
  testsupport::LogCapture capture;
  KorvaneViewer viewer;
  // Two slots their objects keep to themselves are connected by name.
  EXPECT_EQ(capture.count("not connected"), 0u) << capture.err();
  qmlbridge::DynamicRegions* regions = viewer.dynamicRegions();
  qmlbridge::ShapeDatabase* shapes = viewer.shapeDatabase();
  // As before, a successful disconnect proves that the connection was there. Each check also
  // removes it, so this viewer is only good for looking at links and not for use afterwards.
  EXPECT_TRUE(QObject::disconnect(viewer.network(), &qmlbridge::Network::firstStreamingStarted, shapes,
                                  &qmlbridge::ShapeDatabase::requestShapeTree));
  EXPECT_TRUE(QObject::disconnect(viewer.internationalization(), &qmlbridge::Internationalization::languageChanged,
                                  shapes, &qmlbridge::ShapeDatabase::retranslate));
  EXPECT_TRUE(QObject::disconnect(regions, &qmlbridge::DynamicRegions::regionActivated, viewer.network(),
                                  &qmlbridge::Network::restart));
  EXPECT_TRUE(QObject::disconnect(regions, &qmlbridge::DynamicRegions::regionActivated, shapes,
                                  &qmlbridge::ShapeDatabase::replaceShapeTree));
  // This slot can't be named as a member pointer from outside its class, so the check uses the
  // text form. The signatures have to match the declared ones, namespace included.
  EXPECT_TRUE(QObject::disconnect(regions, SIGNAL(regionActivated(qmlbridge::DynamicRegion*)), viewer.community(),
                                  SLOT(processRegionActivation(qmlbridge::DynamicRegion*))));
  // The viewer's region change and language follow the bridge objects.
  EXPECT_TRUE(QObject::disconnect(regions, &qmlbridge::DynamicRegions::beforeChanging, &viewer,
                                  &KorvaneViewer::prepareRegionChange));
  EXPECT_TRUE(QObject::disconnect(regions, &qmlbridge::DynamicRegions::afterChanging, &viewer,
                                  &KorvaneViewer::completeRegionChange));
  EXPECT_TRUE(QObject::disconnect(viewer.internationalization(), &qmlbridge::Internationalization::languageChanged,
                                  &viewer, &KorvaneViewer::processLanguageChange));
  EXPECT_EQ(viewer.community(), viewer.trackManager());
}

TEST_F(ViewerServicesTest, ALinkForAnotherRemoteDatasetIsRefused) {
  LinkRig rig;
  rig.finished = true;
  // Stands for a program that was started on the remote dataset "alps"; the links below are
  // compared with this state.
  StartupOptions::instance()->state().dataset = StartupOptions::parseUri(QUrl("ax3d://alps"));
  {
    testsupport::LogCapture capture;
    rig.links.processOpenUrl(QUrl("ax3d://dolomites?region-name=Ost"));
    turn();
    EXPECT_EQ(capture.count("received a new open URL with a different remoteUrl, cannot deal with that currently; "
                            "ignoring"),
              1u)
        << capture.out() << capture.err();
  }
  // A refused link is dropped as a whole: its region name isn't queued for later either.
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(rig.runner.pendingTasks(), 0u);
  {
    // A second start without a link hands over no URL: nothing to refuse.
    testsupport::LogCapture capture;
    rig.links.processOpenUrl(QUrl());
    turn();
    EXPECT_EQ(capture.count("different remoteUrl"), 0u) << capture.out() << capture.err();
  }
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(rig.runner.pendingTasks(), 0u);

  // The same remote dataset as the running one, so the link is accepted and its region reaches the
  // targets. This shows that the refusal above came from the dataset and not from the rig.
  rig.links.processOpenUrl(QUrl("ax3d://alps?region-name=Ost"));
  turn();
  EXPECT_EQ(g_calls, std::vector<std::string>({"activateByInternalName Ost"}));
}

TEST_F(ViewerServicesTest, AProgramOnALocalConfigurationFileFollowsLinksThatNameNoRemoteDataset) {
  LinkRig rig;
  rig.finished = true;
  StartupOptions::instance()->state().dataset = StartupOptions::DatasetState();
  // A configuration file and no remote dataset: the state of a program opened on a local file.
  StartupOptions::instance()->state().dataset.configurationFile = "/data/sample.ini";
  testsupport::LogCapture capture;
  // Two spellings without a host, so neither names a remote dataset. Both count as meant for the
  // open one, and their regions are activated in the order in which the links came.
  rig.links.processOpenUrl(QUrl("ax3d:///?region-name=Ost"));
  rig.links.processOpenUrl(QUrl("ax3d:?region-name=Nord"));
  turn();
  EXPECT_EQ(g_calls, std::vector<std::string>({"activateByInternalName Ost", "activateByInternalName Nord"}));
  EXPECT_EQ(capture.count("different remoteUrl"), 0u) << capture.err();

  // A remote dataset is another one than the local file.
  g_calls.clear();
  rig.links.processOpenUrl(QUrl("ax3d://alps?region-name=West"));
  turn();
  EXPECT_TRUE(g_calls.empty());
  // The capture covers the whole test, so one message means that the first two links caused none.
  EXPECT_EQ(capture.count("received a new open URL with a different remoteUrl"), 1u) << capture.err();
  EXPECT_EQ(rig.runner.pendingTasks(), 0u);
}

TEST_F(ViewerServicesTest, AViewerLeavesTheInstanceGuardToTheProgramAndFollowsTheProgramsLinks) {
  {
    KorvaneViewer viewer;
    // existing only looks and creates nothing, whereas instance creates the guard on first use. A
    // viewer that called instance would make this check fail.
    EXPECT_EQ(InstanceGuard::existing(), nullptr) << "a viewer made the program's instance guard";
  }
  // The program makes its guard first; links it accepts reach the viewer.
  InstanceGuard* guard = InstanceGuard::instance();
  EXPECT_EQ(InstanceGuard::existing(), guard);
  // A new viewer, because it is during construction that it connects to a guard it finds; the
  // guard therefore has to exist by this line.
  KorvaneViewer viewer;
  EXPECT_TRUE(
      QObject::disconnect(guard, &InstanceGuard::receivedOpenUrl, &viewer.links(), &ViewerLinks::processOpenUrl));
}

} // namespace

#include "ViewerServicesTest.moc"

// What links ask of the bridge objects, the interface asks of them by name
// as well: every method and property has to be known to Qt's meta-object
// system under that signature.
TEST(ViewerLinkContract, TheBridgeObjectsAnswerTheLinksCallsByName) {
  // The signatures are written in Qt's normalized form, where a parameter taken as const QString&
  // appears as plain QString. With any other spelling indexOfMethod would return -1 although the
  // method exists.
  const struct {
    const QMetaObject* meta;
    const char* method;
  } methods[] = {
      {&qmlbridge::DynamicRegions::staticMetaObject, "activateByInternalName(QString)"},
      {&qmlbridge::DynamicRegion::staticMetaObject, "activate()"},
      {&qmlbridge::TrackManager::staticMetaObject, "resolveTrackByNodeId(QString)"},
      {&qmlbridge::Track::staticMetaObject, "flyTo()"},
      {&qmlbridge::Community::staticMetaObject, "logIn(QString)"},
      {&qmlbridge::Community::staticMetaObject, "logInFromSession(QString,QString)"},
  };
  // An index of 0 or more means found. The text after the check names the class and method, since
  // the loop's line alone wouldn't tell which entry failed.
  for (const auto& m : methods)
    EXPECT_GE(m.meta->indexOfMethod(m.method), 0) << m.meta->className() << "::" << m.method;
  const struct {
    const QMetaObject* meta;
    const char* property;
  } properties[] = {
      {&qmlbridge::Track::staticMetaObject, "desiredRegion"},
      {&qmlbridge::Track::staticMetaObject, "relevant"},
      {&qmlbridge::Community::staticMetaObject, "working"},
  };
  for (const auto& p : properties)
    EXPECT_GE(p.meta->indexOfProperty(p.property), 0) << p.meta->className() << "::" << p.property;
  // The viewer finds its track manager by class: the community account is one.
  EXPECT_TRUE(qmlbridge::Community::staticMetaObject.inherits(&qmlbridge::TrackManager::staticMetaObject));
  // A signal the task runner depends on: its end of work is what lets waiting link operations go
  // on.
  EXPECT_GE(qmlbridge::Community::staticMetaObject.indexOfSignal("workingChanged()"), 0);
}

namespace {

// A terrain with samples inside a box of latitudes and longitudes only.
class BoxTerrain : public GeoProcessingAPI {
public:
  std::shared_ptr<ResidentLineString3<float>> sampleLineString(const LineString3<float>&, float, int) const override {
    return nullptr;
  }
  std::vector<Vector3<float>> sampleCartesianLineString(const std::vector<Vector3<float>>& points, float,
                                                        int) const override {
    // The points come back as they are; this test asks the terrain for nothing but single height
    // samples.
    return points;
  }
  std::shared_ptr<ResidentLineString3<float>> projectOntoHeightfield(const LineString3<float>&, float) const override {
    return nullptr;
  }
  // The return value says whether there is terrain at the place. The height is written in both
  // cases, so a caller has to go by the result and not by the height.
  bool getHeightFieldSample(const GeodCoordT<float>& c, float& height) const override {
    height = 3000.0f;
    // The borders themselves are outside. Latitude 37.79 and longitude -105.21 are just inside,
    // while longitude -105.9 misses the western border at -105.8.
    return c.lat > 37.3f && c.lat < 37.8f && c.lon > -105.8f && c.lon < -105.2f;
  }
};

// Keeps every camera that is set, so a test can check both that there was exactly one call and
// what it held.
class RecordingNavigation : public testsupport::NullNavigation {
public:
  void setCamera(const GeodCoordT<float>& position, float height, float heading, float pitch) override {
    // The order gives the indexes used below: 0 latitude, 1 longitude, 2 height, 3 heading, 4
    // pitch.
    calls.push_back({position.lat, position.lon, height, heading, pitch});
  }
  std::vector<std::vector<float>> calls;
};

} // namespace

// The start view stored over one dataset is set only where the opened
// dataset has terrain under it: elsewhere the camera stays on the region's
// own view.
TEST(StartPosition, TheStoredViewIsSetOnlyOverTheDatasetsTerrain) {
  // Each stored view lists latitude, longitude, height, heading and pitch, with the angles in
  // degrees. "set" says whether the camera may move there.
  const struct {
    const char* what;
    StartPosition stored;
    bool set;
  } cases[] = {
      {"over the terrain", {37.5, -105.5, 6000, 45, 80}, true},
      {"at the terrain's edge inside", {37.79, -105.21, 4000, 0, 60}, true},
      {"another dataset's region, 8,000 km away", {47.2, 11.3, 3000, 0, 70}, false},
      {"the far side of the globe", {-37.5, 74.5, 3000, 0, 70}, false},
      {"just beside the terrain", {37.5, -105.9, 4000, 0, 60}, false},
  };
  BoxTerrain terrain;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingNavigation navigation;
    EXPECT_EQ(ViewerLinks::applyStartPosition(c.stored, navigation, &terrain), c.set);
    // Stops the test on a wrong count, because the checks below read the first call and would
    // otherwise reach into an empty vector.
    ASSERT_EQ(navigation.calls.size(), c.set ? 1u : 0u);
    if (c.set) {
      EXPECT_FLOAT_EQ(navigation.calls[0][0], float(c.stored.latitude));
      EXPECT_FLOAT_EQ(navigation.calls[0][1], float(c.stored.longitude));
      EXPECT_FLOAT_EQ(navigation.calls[0][2], float(c.stored.height));
      // The stored angles are in degrees and the navigation takes radians: a heading of 45 arrives
      // as about 0.785, a pitch of 80 as about 1.396.
      EXPECT_NEAR(navigation.calls[0][3], c.stored.heading * 3.14159265358979 / 180.0, 1e-6);
      EXPECT_NEAR(navigation.calls[0][4], c.stored.pitch * 3.14159265358979 / 180.0, 1e-6);
    }
  }
  // Without a terrain service nothing can be judged, and nothing is set.
  RecordingNavigation navigation;
  // The first case is one that was set over the terrain, so only the missing terrain service can
  // be the reason for the refusal here.
  EXPECT_FALSE(ViewerLinks::applyStartPosition(cases[0].stored, navigation, nullptr));
  EXPECT_TRUE(navigation.calls.empty());
}
