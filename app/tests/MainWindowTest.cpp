// The main window without a display server: titles, the dataset's paths,
// queued page changes, the close that waits for the page, the dataset error
// page's yielding, and the names of the OpenGL surface format's values.

#include "app/InstanceGuard.h"
#include "app/FilePaths.h"
#include "app/InterfaceHooks.h"
#include "app/KorvaneViewer.h"
#include "app/common/QmlRegistration.h"
#include "app/MainWindow.h"
#include "app/TaskRunner.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"
#include "app/common/Translator.h"

#include "engine/foundation/ini/EncipheredIni.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QtQml>

#include <fstream>
#include <functional>
#include <memory>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  MainWindowTest() {
    m_env.setVariable("QT_QPA_PLATFORM", "offscreen");
    // A shown window draws without OpenGL here.
    m_env.setVariable("QT_QUICK_BACKEND", "software");
    // The pages' own texts: no start translation of the system's language.
    m_env.setVariable("LC_ALL", "C");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
    // No update server: the check never starts.
    StartupOptions::instance()->state().offline = true;
    GlobalConfig::instance()->updateStatusUrl.clear();
  }
  ~MainWindowTest() override { StartupOptions::instance()->state() = StartupOptions::State(); }

  static void turn() {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  // Offline and without a dataset, a new window's start ends on the title
  // page; later page requests then come only from the test.
  static void settle(MainWindow& window) {
    QElapsedTimer watch;
    watch.start();
    while (window.source().toString() != "qrc:/qml/TitlePage.qml" && watch.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(window.source().toString(), "qrc:/qml/TitlePage.qml");
  }

  testsupport::TestEnvironment m_env;
  int m_argc = 1;
  char m_name[8] = "korvane";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
};

} // namespace

TEST_F(MainWindowTest, TitleAndDatasetPaths) {
  MainWindow window;
  settle(window);
  EXPECT_EQ(window.title(), "3D Altiplex Viewer 2");
  QSignalSpy subTitles(&window, &MainWindow::subTitleChanged);
  window.setSubTitle("Alps");
  EXPECT_EQ(window.title(), "3D Altiplex Viewer 2 - Alps");
  window.setSubTitle("Alps");
  EXPECT_EQ(subTitles.count(), 2); // also when nothing changed
  window.setSubTitle("");
  EXPECT_EQ(window.title(), "3D Altiplex Viewer 2");
  window.setBaseTitle("Korvane");
  EXPECT_EQ(window.title(), "Korvane");

  QSignalSpy paths(&window, &MainWindow::datasetPathChanged);
  window.openDataset("/data/user/recent.cfg");
  EXPECT_EQ(paths.count(), 1);
  EXPECT_EQ(window.datasetPath(), "/data/user/recent.cfg");
  EXPECT_EQ(window.uiConfigPath(), "/data/user/recent.ui");
  EXPECT_EQ(window.uiConfigUrl(), QUrl::fromLocalFile("/data/user/recent.ui"));
  // Page changes are queued.
  EXPECT_NE(window.source().toString(), "qrc:/qml/viewer.qml");
  turn();
  EXPECT_EQ(window.source().toString(), "qrc:/qml/viewer.qml");

  window.openDataset("/data/user/nodot");
  EXPECT_EQ(window.uiConfigPath(), "");
  EXPECT_TRUE(window.uiConfigUrl().isEmpty());
}

const QString kFailureText = QString::fromUtf8(
    "Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie Ihre "
    "Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.");

// A build that names no update server starts without a check, which could
// only fail and would leave every start on the network set-up page.
TEST_F(MainWindowTest, WithoutAnUpdateServerTheStartSkipsTheCheck) {
  StartupOptions::instance()->state().offline = false;
  testsupport::LogCapture capture;
  MainWindow window;
  settle(window);
  EXPECT_EQ(capture.count("no update server is configured; the update check is skipped"), 1u) << capture.out();
  EXPECT_EQ(capture.count("checking update status"), 0u) << capture.out();
}

// Before a dataset names the interface's language, the pages show their
// own texts; a dataset's language switch translates them.
TEST_F(MainWindowTest, PagesBeforeADatasetShowTheirOwnTexts) {
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  settle(window);
  window.setRemoteConfigurationFailurePage();
  turn();
  const QObject* failure = window.rootObject() ? window.rootObject()->findChild<QObject*>("failureText") : nullptr;
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->property("text").toString(), kFailureText);
  QTranslator english;
  ASSERT_TRUE(english.load(QStringLiteral(":/translation_en.qm")));
  ASSERT_TRUE(QCoreApplication::installTranslator(&english));
  Translator::instance()->retranslate("en");
  turn();
  EXPECT_EQ(failure->property("text").toString(),
            "The map's configuration could not be downloaded from the server. Please check your internet connection "
            "and start the map again from the web browser.");
  QCoreApplication::removeTranslator(&english);
  Translator::instance()->retranslate(QString());
  turn();
  EXPECT_EQ(failure->property("text").toString(), kFailureText);
}

TEST_F(MainWindowTest, PagesAndTheirFiles) {
  EXPECT_EQ(MainWindow::getQmlUrl("x.qml"), QUrl("qrc:/qml/x.qml"));
  const char* files[] = {"welcome.qml",  "TitlePage.qml",        "OverviewPage.qml",
                         "viewer.qml",   "GlobalSettings.qml",   "ErrorPage.qml",
                         "NetworkSetupPage.qml", "RemoteConfigurationFailurePage.qml", "ManualUpdatePage.qml",
                         "DatasetErrorPage.qml"};
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  settle(window);
  EXPECT_NE(QMetaType::type("PageType"), 0);
  for (int page = 0; page < 10; ++page) {
    EXPECT_EQ(MainWindow::pageFile(static_cast<MainWindow::PageType>(page)), files[page]);
    if (page == MainWindow::ManualUpdatePage)
      window.setManualUpdatePage(); // sets what the page reads first
    else
      emit window.pageChangeRequested(static_cast<MainWindow::PageType>(page));
    turn();
    // Every page loads: the page files are in the resources and parse.
    EXPECT_EQ(window.status(), QQuickView::Ready) << files[page] << " " << window.errors().value(0).toString().toStdString();
    EXPECT_EQ(window.source(), MainWindow::getQmlUrl(files[page]));
  }

  QSignalSpy errors(&window, &MainWindow::errorStringChanged);
  window.setErrorPage("the disk is full");
  EXPECT_EQ(window.errorString(), "the disk is full");
  EXPECT_EQ(errors.count(), 1);
  turn();
  EXPECT_EQ(window.source().toString(), "qrc:/qml/ErrorPage.qml");
  // The pages share one layout; each keeps its own texts and names.
  const QObject* errorText = window.rootObject() ? window.rootObject()->findChild<QObject*>("errorText") : nullptr;
  ASSERT_NE(errorText, nullptr);
  EXPECT_EQ(errorText->property("text").toString(), "the disk is full");
  // Offline (as here) a download is tried as online: its failure is the
  // download's.
  window.setRemoteConfigurationFailurePage();
  turn();
  const QObject* failure = window.rootObject() ? window.rootObject()->findChild<QObject*>("failureText") : nullptr;
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->property("text").toString(), kFailureText) << failure->property("text").toString().toStdString();

  EXPECT_FALSE(InstanceGuard::instance()->isYielding());
  window.setDatasetErrorPage();
  EXPECT_TRUE(InstanceGuard::instance()->isYielding());
  turn();
  EXPECT_EQ(window.source().toString(), "qrc:/qml/DatasetErrorPage.qml");
}

// The interface's overlays, which the viewer pushes by their addresses
// (the default interface and the community's welcome among them): each is
// in the resources and compiles with the program's types.
TEST_F(MainWindowTest, EveryOverlayIsInTheResourcesAndCompiles) {
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  QStringList files;
  for (QDirIterator it(":/qml/default", {"*.qml"}, QDir::Files); it.hasNext();)
    files << it.next();
  for (const char* pushed : {":/qml/default/DefaultUI.qml", ":/qml/default/TrailwiseWelcome.qml"})
    EXPECT_TRUE(files.contains(pushed)) << pushed;
  for (const QString& file : files) {
    QQmlComponent component(window.engine(), QUrl("qrc" + file), QQmlComponent::PreferSynchronous);
    for (int i = 0; i < 100 && component.isLoading(); ++i)
      turn();
    EXPECT_TRUE(component.isReady()) << file.toStdString() << ": " << component.errorString().toStdString();
  }
}

// Names from a file show as written in the Layers panel: its check boxes
// draw their text as it stands, so a group named with "&" is not shown with
// "&&" (buttons and list entries, which take "&" as a shortcut's mark, get
// it doubled instead).
TEST_F(MainWindowTest, TheLayersPanelShowsNamesWithAnAmpersandAsWritten) {
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  QQmlComponent component(window.engine());
  component.setData(R"(
import QtQuick 2.15
import "qrc:/qml/default" as D
D.LayerPanel {
  width: 400; height: 400
  viewer: ({ shapeDatabase: {
    layers: [{ name: "Schwarzhorn & Co", switchable: true, rendering: true }],
    categories: [{ name: "R&D && Co", shapeCount: 2, state: 0, shapeObjects: [] }] } })
})",
                    QUrl("qrc:/qml/default/LayerPanelTest.qml"));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  std::unique_ptr<QObject> panel(component.create());
  ASSERT_TRUE(panel) << component.errorString().toStdString();
  turn();
  // What the panel's text items draw.
  QStringList drawn;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->inherits("QQuickText"))
      drawn << item->property("text").toString();
    for (QQuickItem* child : item->childItems())
      collect(child);
  };
  collect(qobject_cast<QQuickItem*>(panel.get()));
  EXPECT_TRUE(drawn.contains("Schwarzhorn & Co")) << drawn.join('|').toStdString();
  EXPECT_TRUE(drawn.contains("R&D && Co (2)")) << drawn.join('|').toStdString();
  for (const QString& text : drawn)
    EXPECT_FALSE(text.contains("Schwarzhorn &&") || text.contains("R&&D")) << text.toStdString();
}

// A category of a long table of contents holds hundreds of thousands of
// places: opened in the Layers panel it makes a check box for those in
// sight only, while a short one shows every place as before.
TEST_F(MainWindowTest, TheLayersPanelMakesOnlyThePlacesInSightOfALongCategory) {
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  QQmlComponent component(window.engine());
  component.setData(R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import "qrc:/qml/default" as D
// In a window of its own: the panel's layouts are laid out as drawn.
Window {
  width: 400; height: 600; visible: true
  property Item panel: layers
  function places(count, prefix) {
    var list = []
    for (var i = 0; i < count; ++i)
      list.push({ name: prefix + i, switchable: true, rendering: i % 2 == 0 })
    return list
  }
  D.LayerPanel {
    id: layers
    anchors.fill: parent
    viewer: ({ shapeDatabase: { layers: [], categories: [
      { name: "few", shapeCount: 3, state: 1, shapeObjects: places(3, "Alp ") },
      { name: "many", shapeCount: 20000, state: 1, shapeObjects: places(20000, "Place ") }] } })
  }
})",
                    QUrl("qrc:/qml/default/LayerPanelTest.qml"));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* panel = root->property("panel").value<QQuickItem*>();
  ASSERT_NE(panel, nullptr);
  turn();
  // The panel's items by name, as drawn (delegates hang in the item tree).
  const auto items = [&] {
    std::vector<QQuickItem*> all;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      all.push_back(item);
      for (QQuickItem* child : item->childItems())
        collect(child);
    };
    collect(panel);
    return all;
  };
  const auto find = [&](const QString& name) -> QQuickItem* {
    for (QQuickItem* item : items())
      if (item->objectName() == name)
        return item;
    return nullptr;
  };
  const auto made = [&](const QString& prefix) {
    int count = 0;
    for (const QQuickItem* item : items())
      count += item->objectName().startsWith("shape_" + prefix);
    return count;
  };
  EXPECT_EQ(made(""), 0) << "closed categories make none";
  for (const char* name : {"categoryExpand_few", "categoryExpand_many"}) {
    QObject* expand = find(name);
    ASSERT_NE(expand, nullptr) << name;
    QMetaObject::invokeMethod(expand, "clicked");
  }
  turn();
  EXPECT_EQ(made("Alp "), 3);
  const QObject* first = find("shape_Place 0");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->property("checked").toBool());
  EXPECT_GT(made("Place "), 0);
  EXPECT_LT(made("Place "), 200);
}

// What pages see of the module: the shell's update types by name (but not
// creatable), the bridge's coordinate factory, and "Version" registered
// after every other type of the module.
TEST_F(MainWindowTest, TheModuleNamesTheUpdateTypesMakesCoordinatesAndEndsWithVersion) {
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  QQmlComponent page(window.engine());
  page.setData("import QtQuick 2.15\nimport de.altiplex 1.0\n"
               "QtObject {\n"
               "  property UpdateStatus status: null\n"
               "  property UpdateUrl url: null\n"
               "  property var coordinate: QmlBridge.coordinateFromLatLon(46.5, 9.75, 1800)\n"
               "  property var flat: QmlBridge.coordinateFromLatLon(-33.25, 151)\n"
               "}\n",
               QUrl("qrc:/test/module.qml"));
  std::unique_ptr<QObject> object(page.create());
  ASSERT_NE(object, nullptr) << page.errorString().toStdString();
  auto* coordinate = object->property("coordinate").value<QObject*>();
  ASSERT_NE(coordinate, nullptr);
  EXPECT_DOUBLE_EQ(coordinate->property("lat").toDouble(), 46.5);
  EXPECT_DOUBLE_EQ(coordinate->property("lon").toDouble(), 9.75);
  EXPECT_DOUBLE_EQ(coordinate->property("height").toDouble(), 1800);
  EXPECT_EQ(QQmlEngine::objectOwnership(coordinate), QQmlEngine::JavaScriptOwnership);
  auto* flat = object->property("flat").value<QObject*>();
  ASSERT_NE(flat, nullptr);
  EXPECT_DOUBLE_EQ(flat->property("lat").toDouble(), -33.25);
  EXPECT_DOUBLE_EQ(flat->property("height").toDouble(), 0);

  for (const char* name : {"UpdateStatus", "UpdateUrl"}) {
    QQmlComponent create(window.engine());
    create.setData(QByteArray("import de.altiplex 1.0\n") + name + " {}\n", QUrl("qrc:/test/create.qml"));
    std::unique_ptr<QObject> made(create.create());
    EXPECT_EQ(made, nullptr) << name;
    EXPECT_TRUE(create.errorString().contains("type not available for QML instantiation"))
        << name << ": " << create.errorString().toStdString();
  }

  const int version = qmlTypeId("de.altiplex", 1, 0, "Version");
  ASSERT_GE(version, 0);
  for (const char* name : {"TerrainViewer", "MainWindow", "UpdateStatus", "UpdateUrl", "QmlBridge", "Settings",
                           "Internationalization", "UiConfig", "Style", "ShapeDatabase", "Region", "GeoCoordinate",
                           "HeightProfile", "WindTurbineLibrary", "TrackManager", "Track", "Community",
                           "MultiLiveTracking", "MultiLiveTrackingUser"}) {
    const int id = qmlTypeId("de.altiplex", 1, 0, name);
    EXPECT_GE(id, 0) << name;
    EXPECT_LT(id, version) << name;
  }
}

// A dataset's start file demands a version under the update status's
// platform key, else under the key start files were first written with.
TEST_F(MainWindowTest, AStartFileDemandsAVersionByThePlatformsKeyElseTheFirstOne) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"REQUIRED_VERSION_LINUX=2.6\nREQUIRED_VERSION_MACOS=9\n", "2.6"},
      {"REQUIRED_VERSION_MACOS=2.5.1\n", "2.5.1"},
      {"REQUIRED_VERSION_WINDOWS=7\n", ""},
  };
  const std::string config = (m_env.dir() / "dataset.cfg").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream((m_env.dir() / "dataset.startup").string(), std::ios::binary) << enciphered_ini::encipher(c.text);
    EXPECT_EQ(MainWindow::requiredVersionOf(QString::fromStdString(config)), c.expected);
  }
}

TEST_F(MainWindowTest, ClosingWaitsForThePageAndEndsWithZero) {
  MainWindow window;
  window.show();
  QSignalSpy requests(&window, &MainWindow::closeRequested);
  QSignalSpy closing(&window, &MainWindow::closing);
  // The close arrives while the title page waits to read the autostart file.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.source().toString() == "qrc:/qml/TitlePage.qml") {
      poll.stop();
      window.close();
    }
  });
  poll.start(20);
  QTimer::singleShot(20000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(requests.count(), 1);
  EXPECT_EQ(closing.count(), 1);
  EXPECT_EQ(window.source().toString(), "qrc:/qml/TitlePage.qml");
  EXPECT_TRUE(window.isVisible()); // the page, not the close event, ended it
}

TEST_F(MainWindowTest, ClosingOverAViewerWithoutAnEngineStillEnds) {
  MainWindow window;
  KorvaneViewer viewer; // no dataset named: it never reports a removal
  QSignalSpy closing(&window, &MainWindow::closing);
  QTimer::singleShot(0, [&] { window.closeAfterDatasetRemoval(&viewer); });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(closing.count(), 1);
}

TEST_F(MainWindowTest, SurfaceFormatNames) {
  EXPECT_EQ(getContextProfileString(1), "CoreProfile");
  EXPECT_EQ(getContextProfileString(3), "unknown (3)");
  EXPECT_EQ(getRenderableTypeString(4), "OpenVG");
  EXPECT_EQ(getRenderableTypeString(3), "unknown (3)");
  EXPECT_EQ(getSwapBehaviorString(3), "TripleBuffer");
  EXPECT_EQ(getSwapBehaviorString(-1), "unknown (-1)");
}

TEST(FilePathsTest, PathsAndFileUrlsConvertBothWaysWhateverTheirCharacters) {
  for (const QString& path : {QStringLiteral("/tmp/plain.gpx"), QStringLiteral("/tmp/a #1/b.gpx"),
                             QStringLiteral("/tmp/100%25 ?x/c%20d.png"), QStringLiteral("/tmp/ümlaut & co/e.gpx")}) {
    const QUrl url = FilePaths::fileUrl(path);
    EXPECT_TRUE(url.isLocalFile()) << path.toStdString();
    EXPECT_EQ(url.toLocalFile(), path);
    EXPECT_EQ(FilePaths::localPath(url), path);
    // A file URL given as text stays that URL.
    EXPECT_EQ(FilePaths::fileUrl(url.toString(QUrl::FullyEncoded)), url) << path.toStdString();
  }
  EXPECT_EQ(FilePaths::localPath(QUrl(QStringLiteral("https://example.org/x"))), "https://example.org/x");
}

// The viewer's task runner hands its tasks the window the item is in when
// that is the main window, and lets go of it when the item leaves, when the
// window is another, and when the window goes (telling its items from
// within its base class's destructor).
TEST_F(MainWindowTest, TheViewersTaskRunnerFollowsItsMainWindow) {
  TaskRunner::registerMetaType();
  auto* window = new MainWindow;
  KorvaneViewer viewer;
  TaskRunner* runner = viewer.taskRunner();
  viewer.setParentItem(window->contentItem());
  EXPECT_EQ(runner->mainWindow(), window);
  viewer.setParentItem(nullptr);
  EXPECT_EQ(runner->mainWindow(), nullptr);

  QQuickWindow other;
  viewer.setParentItem(other.contentItem());
  EXPECT_EQ(runner->mainWindow(), nullptr);
  viewer.setParentItem(nullptr);

  viewer.setParentItem(window->contentItem());
  ASSERT_EQ(runner->mainWindow(), window);
  MainWindow* seen = window;
  runner->enqueue(TaskRunner::TaskFunctionType([&](MainWindow* w, KorvaneViewer*) {
    seen = w;
    return true;
  }));
  delete window;
  EXPECT_EQ(runner->mainWindow(), nullptr);
  turn();
  EXPECT_EQ(seen, nullptr);
}

// One service, one word for each difficulty: a route favourite is stored
// with the skill the route planner asks routes with, easiest first.
TEST_F(MainWindowTest, ThePartnerPagesSendTheSameSkillForTheSameDifficulty) {
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  const auto skills = [&](const QString& page, const char* key) {
    QStringList words;
    QQmlComponent component(window.engine());
    component.setData(("import QtQuick 2.15\nimport \"qrc:/qml/default\" as D\nD." + page + " {}\n").toUtf8(),
                      QUrl("qrc:/qml/default/" + page + "SkillsTest.qml"));
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
      ADD_FAILURE() << page.toStdString() << ": " << component.errorString().toStdString();
      return words;
    }
    for (const QVariant& entry : object->property("skills").toList())
      if (const QString word = entry.toMap().value(key).toString(); !word.isEmpty())
        words << word;
    return words;
  };
  const QStringList known{"easy", "intermediate", "expert"};
  EXPECT_EQ(skills("PartnerFavoritesPage", "key"), known);
  EXPECT_EQ(skills("PartnerPlannerPage", "value"), known);
}

// The partner pages' icon of a lift, slope or hut: the path the module's
// resolver gives for the shapes is an icon of the program's own, drawn;
// a shape without an icon takes no room.
TEST_F(MainWindowTest, ThePartnerPagesShowTheIconsTheResolverNames) {
  registerInterfaceTypes(QmlRegistration::standard());
  MainWindow window;
  const char* const paths[] = {
      "icons/configuration_navi/config_lifte_chair.png", "icons/diaries_lifticons/diarieicon_pisten_red.png",
      "icons/configuration_navi/config_huetten.png", "icons/diaries_lifticons/diarieicon_lifte_cograilway.png"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    QQmlComponent component(window.engine());
    component.setData(QByteArray("import QtQuick 2.15\nimport \"qrc:/qml/default\" as D\n"
                                 "D.ShapeIcon {\n"
                                 "  shapes: ({})\n"
                                 "  resolver: ({ resolve: function(shapes, set) { return \"") +
                          path + "\" } })\n}\n",
                      QUrl("qrc:/qml/default/ShapeIconTest.qml"));
    std::unique_ptr<QObject> icon(component.create());
    ASSERT_NE(icon, nullptr) << component.errorString().toStdString();
    for (int i = 0; i < 100 && icon->property("status").toInt() == 2; ++i)
      turn();
    EXPECT_EQ(icon->property("status").toInt(), 1) << "not loaded";
    EXPECT_GT(icon->property("width").toDouble(), 0);
    EXPECT_GT(icon->property("implicitWidth").toDouble(), 0);
  }
  QQmlComponent none(window.engine());
  none.setData("import QtQuick 2.15\nimport \"qrc:/qml/default\" as D\n"
               "D.ShapeIcon { shapes: ({}); resolver: ({ resolve: function(shapes, set) { return \"\" } }) }\n",
               QUrl("qrc:/qml/default/ShapeIconNoneTest.qml"));
  std::unique_ptr<QObject> icon(none.create());
  ASSERT_NE(icon, nullptr) << none.errorString().toStdString();
  EXPECT_FALSE(icon->property("visible").toBool());
  EXPECT_EQ(icon->property("width").toDouble(), 0);
}
