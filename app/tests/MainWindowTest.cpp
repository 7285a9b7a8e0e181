// The main window without a display server: titles, the dataset's paths,
// queued page changes, the close that waits for the page, the dataset error
// page's yielding, and the names of the OpenGL surface format's values.

#include "app/InstanceGuard.h"
#include "app/FilePaths.h"
#include "app/InterfaceHooks.h"
#include "app/KorvaneViewer.h"
#include "app/common/QmlRegistration.h"
#include "app/MainWindow.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlError>
#include <QMetaType>
#include <QSignalSpy>
#include <QTimer>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  MainWindowTest() {
    m_env.setVariable("QT_QPA_PLATFORM", "offscreen");
    // A shown window draws without OpenGL here.
    m_env.setVariable("QT_QUICK_BACKEND", "software");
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

  EXPECT_FALSE(InstanceGuard::instance()->isYielding());
  window.setDatasetErrorPage();
  EXPECT_TRUE(InstanceGuard::instance()->isYielding());
  turn();
  EXPECT_EQ(window.source().toString(), "qrc:/qml/DatasetErrorPage.qml");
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
  for (const QString path : {QStringLiteral("/tmp/plain.gpx"), QStringLiteral("/tmp/a #1/b.gpx"),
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
