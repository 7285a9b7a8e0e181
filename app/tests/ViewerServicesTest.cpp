// The viewer's services to the interface on a real viewer item without a
// dataset: the proxy's log text, overlays on the page's stack view,
// screenshots of the view, the services that need an engine, and the links
// whose operations wait for a finished dataset and an idle community.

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
#include "app/common/StartupOptions.h"
#include "bridge/community/Community.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackManager.h"
#include "engine/geodata/geo/Datum.h"

#include "tests/support/LogCapture.h"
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

class FakeRegion : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  Q_INVOKABLE void activate() { g_calls.push_back("region " + objectName().toStdString() + " activated"); }
};

class FakeRegions : public QObject {
  Q_OBJECT
public:
  Q_INVOKABLE void activateByInternalName(const QString& name) {
    g_calls.push_back("activateByInternalName " + name.toStdString());
  }
};

class FakeCommunity : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
public:
  bool working() const { return m_working; }
  void setWorking(bool working) {
    m_working = working;
    emit workingChanged();
  }
  Q_INVOKABLE void logIn(const QString& token) { g_calls.push_back("logIn " + token.toStdString()); }
  Q_INVOKABLE void logInFromSession(const QString& id, const QString& name) {
    g_calls.push_back("logInFromSession " + id.toStdString() + " '" + name.toStdString() + "'");
  }
signals:
  void workingChanged();

private:
  bool m_working = false;
};

class FakeTrack : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* desiredRegion READ desiredRegion CONSTANT)
  Q_PROPERTY(bool relevant READ relevant CONSTANT)
public:
  FakeTrack(QObject* region, bool relevant) : m_region(region), m_relevant(relevant) {}
  QObject* desiredRegion() const { return m_region; }
  bool relevant() const { return m_relevant; }
  Q_INVOKABLE void flyTo() { g_calls.push_back("flyTo " + objectName().toStdString()); }

private:
  QObject* m_region;
  bool m_relevant;
};

class FakeTrackManager : public QObject {
  Q_OBJECT
public:
  std::map<QString, QObject*> tracks;
  Q_INVOKABLE QObject* resolveTrackByNodeId(const QString& id) {
    g_calls.push_back("resolve " + id.toStdString());
    const auto found = tracks.find(id);
    return found == tracks.end() ? nullptr : found->second;
  }
};

// A viewer whose dataset is finished when the test says so and whose bridge
// objects are the fakes.
class OperationsViewer : public KorvaneViewer {
public:
  bool finished = false;
  std::map<std::string, QObject*> services;

protected:
  bool datasetFinishedForOperations() const override { return finished; }
  QObject* serviceObject(const char* className) const override {
    const auto found = services.find(className);
    return found == services.end() ? nullptr : found->second;
  }
};

class ViewerServicesTest : public ::testing::Test {
protected:
  ViewerServicesTest() {
    g_calls.clear();
    if (!std::getenv("DISPLAY"))
      m_env.setVariable("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
    registerInterfaceTypes(QmlRegistration::standard());
  }
  ~ViewerServicesTest() override { StartupOptions::instance()->state() = StartupOptions::State(); }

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
    ASSERT_TRUE(QTest_waitExposed());
    m_viewer = m_view->rootObject()->findChild<KorvaneViewer*>("viewer");
    m_stack = m_view->rootObject()->findChild<QObject*>("stackView");
    ASSERT_TRUE(m_viewer && m_stack);
  }
  bool QTest_waitExposed() {
    for (int i = 0; i < 200 && !m_view->isExposed(); ++i) {
      turn();
      QThread::msleep(10);
    }
    return m_view->isExposed();
  }

  testsupport::TestEnvironment m_env;
  int m_argc = 1;
  char m_name[8] = "korvane";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
  std::unique_ptr<QQuickView> m_view;
  KorvaneViewer* m_viewer = nullptr;
  QObject* m_stack = nullptr;
};

TEST_F(ViewerServicesTest, TheProxysLogTextNeverHoldsItsPassword) {
  const QNetworkProxy withPassword(QNetworkProxy::HttpProxy, "proxy.example", 3128, "anna", "s3cr3t");
  EXPECT_EQ(proxyText(withPassword), "{\n\thostName: 'proxy.example'\n\tport    : 3128\n\ttype    : 3\n"
                                     "\tuser    : anna\n\tpassword: ***\n}");
  const QNetworkProxy none(QNetworkProxy::NoProxy);
  EXPECT_EQ(proxyText(none), "{\n\thostName: ''\n\tport    : 0\n\ttype    : 2\n\tuser    : \n\tpassword: \n}");
}

TEST_F(ViewerServicesTest, OverlaysArePushedAsItemAndPropertiesAndPopped) {
  showPage();
  QQmlPropertyMap properties;
  properties.insert("title", "Gipfel");
  properties.insert("count", 3);
  m_viewer->services().pushUiOverlay(QUrl("qrc:/qml/Overlay.qml"), properties);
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

  QMetaObject::invokeMethod(m_viewer, "popOverlay");
  m_viewer->services().popUiOverlay();
  EXPECT_EQ(m_stack->property("pops").toInt(), 2);
  // A reset clears the stack, with or without an engine.
  m_viewer->resetDataset();
  EXPECT_EQ(m_stack->property("clears").toInt(), 1);

  // A viewer on no page has no stack view: nothing happens.
  KorvaneViewer alone;
  alone.services().pushUiOverlay(QUrl("qrc:/qml/Overlay.qml"), properties);
  alone.services().popUiOverlay();
  alone.services().setStackViewProperty("visible", false);
}

TEST_F(ViewerServicesTest, AScreenshotKeepsToTheItemHidesTheStackViewAndRefusesRemoteUrls) {
  showPage();
  const QString file = QString::fromStdString((m_env.dir() / "shot.png").string());
  {
    testsupport::LogCapture capture;
    for (const QUrl& url : {QUrl("http://127.0.0.1:9/shot.png"), QUrl("qrc:/shot.png"), QUrl("shot.png")})
      EXPECT_FALSE(m_viewer->saveScreenshot(url, 0, 0, 100, 100)) << url.toString().toStdString();
    EXPECT_EQ(capture.count("only a local file can take one"), 3u) << capture.out() << capture.err();
  }
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(QFile::exists("shot.png"));

  ASSERT_TRUE(m_viewer->saveScreenshot(QUrl::fromLocalFile(file), -20.5, -10, 1000, 1000));
  const QImage shot(file);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(320, 240) * m_view->devicePixelRatio());
  // The stack view's red corner was hidden for the grab and is back.
  const QColor corner = shot.pixelColor(10, 10);
  EXPECT_FALSE(corner.red() > 200 && corner.green() < 50) << corner.name().toStdString();
  EXPECT_TRUE(m_stack->property("visible").toBool());

  // A part of the view.
  ASSERT_TRUE(m_viewer->saveScreenshot(QUrl::fromLocalFile(file), 300.5, 200, 50, 50));
  EXPECT_EQ(QImage(file).size(), QSize(20, 40));
}

TEST_F(ViewerServicesTest, ServicesThatNeedAnEngineDoNothingWithoutOne) {
  showPage();
  QSignalSpy flags(m_viewer, &KorvaneViewer::renderFlagsChanged);
  m_viewer->setRenderFlags(KorvaneViewer::SteepIndicator);
  EXPECT_EQ(m_viewer->renderFlags(), 0);
  EXPECT_EQ(flags.count(), 0);

  QSignalSpy render2D(m_viewer, &KorvaneViewer::render2DChanged);
  m_viewer->setRender2D(true);
  m_viewer->setRender2D(true);
  EXPECT_TRUE(m_viewer->render2D());
  EXPECT_EQ(render2D.count(), 1);

  EXPECT_TRUE(m_viewer->resolveFile("korvane-sample.ini").isEmpty());
  EXPECT_TRUE(m_viewer->resolveFile("../etc/passwd").isEmpty());

  QGuiApplication::clipboard()->setText("before");
  m_viewer->positionToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  qmlbridge::GeoCoordinate a, b;
  a.setLatLonHeight(37.5, -105.5, 4000);
  b.setLatLonHeight(37.6, -105.4, 3000);
  EXPECT_EQ(m_viewer->screenDistance(&a, nullptr), 0.0);
  EXPECT_EQ(m_viewer->screenDistance(nullptr, &b), 0.0);
  EXPECT_EQ(m_viewer->screenDistance(&a, &a), 0.0);
  m_viewer->projectOntoHeightfield(&a);
  EXPECT_EQ(a.height(), 4000.0);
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
  StoredEvent::Fields move = press;
  move.type = QEvent::MouseMove;
  move.button = Qt::NoButton;
  dispatcher->inject(new StoredEvent(move, &owner), &coordinate);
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
  QPointer<qmlbridge::ShapeOverlayList> first = qvariant_cast<qmlbridge::ShapeOverlayList*>(made);
  ASSERT_TRUE(first);
  EXPECT_EQ(m_viewer->shapeOverlays(), first.data());
  EXPECT_EQ(m_viewer->property("shapeOverlays").value<QObject*>(), first.data());
  EXPECT_EQ(first->parent(), m_viewer);
  EXPECT_EQ(changed.count(), 1);
  // The script's collector leaves the viewer's list alone.
  m_view->engine()->collectGarbage();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first);

  QPointer<qmlbridge::ShapeOverlayList> second = m_viewer->createShapeOverlay(nullptr);
  ASSERT_TRUE(second);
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
  camera.setLookAt(eye, ground, datum.toCartesian(GeodCoordT<double>(37.6, -105.5), 0.0) - ground);
  emit m_viewer->cameraUpdated(camera);
  qmlbridge::GeoCoordinate centre, east, farEast;
  centre.setLatLonHeight(37.5, -105.5, 0);
  east.setLatLonHeight(37.5, -105.49, 0);
  farEast.setLatLonHeight(37.5, -105.48, 0);
  const double near = m_viewer->screenDistance(&centre, &east);
  const double far = m_viewer->screenDistance(&centre, &farEast);
  EXPECT_GT(near, 1.0);
  EXPECT_NEAR(far, 2 * near, 0.05 * near);
  EXPECT_NEAR(m_viewer->screenDistance(&east, &centre), near, 1e-9);
}

TEST_F(ViewerServicesTest, LinkOperationsRunInOrderOnceTheDatasetIsFinishedAndTheCommunityIdle) {
  OperationsViewer viewer;
  FakeRegions regions;
  FakeCommunity community;
  FakeTrackManager tracks;
  FakeRegion west;
  west.setObjectName("West");
  FakeTrack track(&west, true);
  track.setObjectName("track 7");
  tracks.tracks["7"] = &track;
  viewer.services = {{"qmlbridge::DynamicRegions", &regions},
                     {"qmlbridge::Community", &community},
                     {"qmlbridge::TrackManager", &tracks}};
  QSignalSpy announced(&viewer, &KorvaneViewer::trackActivatedByNodeId);

  StartupOptions::DatasetState link;
  link.regionName = "Ost";
  link.token = "t1";
  link.sessionId = "s1";
  link.trackId = "7";
  viewer.links().processDatasetParameters(link);
  // Never inside the call, and not before the dataset is finished.
  EXPECT_TRUE(g_calls.empty());
  turn();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(viewer.taskRunner()->pendingTasks(), 5u);

  viewer.finished = true;
  // A log-in keeps the community working: the operations behind it wait.
  community.setWorking(true);
  turn();
  EXPECT_TRUE(g_calls.empty());
  community.setWorking(false);
  turn();
  const std::vector<std::string> expected = {"activateByInternalName Ost", "logIn t1", "logInFromSession s1 ''",
                                             "resolve 7", "region West activated", "resolve 7", "flyTo track 7"};
  EXPECT_EQ(g_calls, expected);
  ASSERT_EQ(announced.count(), 1);
  EXPECT_EQ(announced[0][0].value<QObject*>(), &track);
  EXPECT_EQ(viewer.taskRunner()->pendingTasks(), 0u);
}

TEST_F(ViewerServicesTest, AnUnknownOrIrrelevantTrackAndMissingServicesDoNothing) {
  OperationsViewer viewer;
  FakeTrackManager tracks;
  FakeTrack hidden(nullptr, false);
  tracks.tracks["8"] = &hidden;
  viewer.services = {{"qmlbridge::TrackManager", &tracks}};
  viewer.finished = true;
  QSignalSpy announced(&viewer, &KorvaneViewer::trackActivatedByNodeId);

  StartupOptions::DatasetState unknown;
  unknown.trackId = "99";
  viewer.links().processDatasetParameters(unknown);
  turn();
  EXPECT_EQ(g_calls, std::vector<std::string>({"resolve 99", "resolve 99"}));
  EXPECT_EQ(announced.count(), 0);

  // Not relevant: no flight, but announced.
  g_calls.clear();
  StartupOptions::DatasetState irrelevant;
  irrelevant.trackId = "8";
  viewer.links().processDatasetParameters(irrelevant);
  turn();
  EXPECT_EQ(g_calls, std::vector<std::string>({"resolve 8", "resolve 8"}));
  EXPECT_EQ(announced.count(), 1);

  // No regions and no community object: the operations pass as no-ops.
  g_calls.clear();
  StartupOptions::DatasetState rest;
  rest.regionName = "Ost";
  rest.token = "t";
  viewer.links().processDatasetParameters(rest);
  turn();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(viewer.taskRunner()->pendingTasks(), 0u);
}

TEST_F(ViewerServicesTest, ALinkForAnotherRemoteDatasetIsRefused) {
  OperationsViewer viewer;
  FakeRegions regions;
  viewer.services = {{"qmlbridge::DynamicRegions", &regions}};
  viewer.finished = true;
  StartupOptions::instance()->state().dataset = StartupOptions::parseUri(QUrl("ax3d://alps"));
  {
    testsupport::LogCapture capture;
    viewer.links().processOpenUrl(QUrl("ax3d://dolomites?region-name=Ost"));
    turn();
    EXPECT_EQ(capture.count("received a new open URL with a different remoteUrl, cannot deal with that currently; "
                            "ignoring"),
              1u)
        << capture.out() << capture.err();
  }
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(viewer.taskRunner()->pendingTasks(), 0u);
  {
    // A second start without a link hands over no URL: nothing to refuse.
    testsupport::LogCapture capture;
    viewer.links().processOpenUrl(QUrl());
    turn();
    EXPECT_EQ(capture.count("different remoteUrl"), 0u) << capture.out() << capture.err();
  }
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(viewer.taskRunner()->pendingTasks(), 0u);

  viewer.links().processOpenUrl(QUrl("ax3d://alps?region-name=Ost"));
  turn();
  EXPECT_EQ(g_calls, std::vector<std::string>({"activateByInternalName Ost"}));
}

TEST_F(ViewerServicesTest, AProgramOnALocalConfigurationFileFollowsLinksThatNameNoRemoteDataset) {
  OperationsViewer viewer;
  FakeRegions regions;
  viewer.services = {{"qmlbridge::DynamicRegions", &regions}};
  viewer.finished = true;
  StartupOptions::instance()->state().dataset = StartupOptions::DatasetState();
  StartupOptions::instance()->state().dataset.configurationFile = "/data/sample.ini";
  testsupport::LogCapture capture;
  viewer.links().processOpenUrl(QUrl("ax3d:///?region-name=Ost"));
  viewer.links().processOpenUrl(QUrl("ax3d:?region-name=Nord"));
  turn();
  EXPECT_EQ(g_calls, std::vector<std::string>({"activateByInternalName Ost", "activateByInternalName Nord"}));
  EXPECT_EQ(capture.count("different remoteUrl"), 0u) << capture.err();

  // A remote dataset is another one than the local file.
  g_calls.clear();
  viewer.links().processOpenUrl(QUrl("ax3d://alps?region-name=West"));
  turn();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(capture.count("received a new open URL with a different remoteUrl"), 1u) << capture.err();
  EXPECT_EQ(viewer.taskRunner()->pendingTasks(), 0u);
}

TEST_F(ViewerServicesTest, AViewerLeavesTheInstanceGuardToTheProgramAndFollowsTheProgramsLinks) {
  {
    KorvaneViewer viewer;
    EXPECT_EQ(InstanceGuard::existing(), nullptr) << "a viewer made the program's instance guard";
  }
  // The program makes its guard first; links it accepts reach the viewer.
  InstanceGuard* guard = InstanceGuard::instance();
  EXPECT_EQ(InstanceGuard::existing(), guard);
  OperationsViewer viewer;
  FakeRegions regions;
  viewer.services = {{"qmlbridge::DynamicRegions", &regions}};
  viewer.finished = true;
  StartupOptions::instance()->state().dataset = StartupOptions::parseUri(QUrl("ax3d://alps"));
  emit guard->receivedOpenUrl(QUrl("ax3d://alps?region-name=Ost"));
  turn();
  EXPECT_EQ(g_calls, std::vector<std::string>({"activateByInternalName Ost"}));
}

} // namespace

#include "ViewerServicesTest.moc"

// The link operations reach the real bridge objects by name: every method
// and property they call has to be known to Qt's meta-object system under
// that signature, or the link silently does nothing.
TEST(ViewerLinkContract, TheBridgeObjectsAnswerTheLinksCallsByName) {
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
  EXPECT_GE(qmlbridge::Community::staticMetaObject.indexOfSignal("workingChanged()"), 0);
}
