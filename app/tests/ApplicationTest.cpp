// The application object: what it logs at construction, links delivered as
// file-open events, and exceptions thrown while an event is delivered.

#include "app/Application.h"
#include "app/Startup.h"
#include "app/common/StartupOptions.h"
#include "app/common/GlobalConfig.h"
#include "engine/foundation/config/UserFolders.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFileOpenEvent>
#include <QSize>
#include <QTimer>

#include <stdexcept>

namespace {

// Stands in for the window's slot, which a queued call finds by name.
class SpyWindow : public MainWindow {
  Q_OBJECT
public:
  int retries = 0;
public slots:
  void retryRemote() { ++retries; }
};

class Thrower : public QObject {
  Q_OBJECT
public slots:
  void fail() { throw std::runtime_error("boom with token=abc"); }
  void failOddly() { throw 42; }
};

class ApplicationTest : public ::testing::Test {
protected:
  ApplicationTest() {
    m_env.setVariable("QT_QPA_PLATFORM", "offscreen");
    user_folders::setResourceFolderOverride((m_env.dir() / "bundle").string());
    m_configDownloadUrl = GlobalConfig::instance()->configDownloadUrl;
    GlobalConfig::instance()->configDownloadUrl = "https://update.korvane.example/configs/";
  }
  // The links these tests open stay in the process's start-up options: the
  // next test of the binary would start on their remote dataset.
  ~ApplicationTest() override {
    user_folders::setResourceFolderOverride("");
    GlobalConfig::instance()->configDownloadUrl = m_configDownloadUrl;
    StartupOptions::instance()->state() = StartupOptions::State();
  }

  static void turn() {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }

  testsupport::TestEnvironment m_env;
  int m_argc = 1;
  char m_name[8] = "korvane";
  char* m_argv[2] = {m_name, nullptr};
  std::string m_configDownloadUrl;
};

} // namespace

TEST_F(ApplicationTest, LogsTheAutostartFileWithSecretsMasked) {
  const auto file = m_env.dir().write("bundle/autostart.cfg", "ax3d://alps?token=s3cr3t&sess_id=abc");
  testsupport::LogCapture capture;
  Application app(m_argc, m_argv);
  EXPECT_EQ(capture.count("Qt reports the application file path: '"), 1u);
  EXPECT_EQ(capture.count("opened '" + file.string() + "'"), 1u) << capture.out();
  EXPECT_EQ(capture.count("content of that file: 'ax3d://alps?token=***&sess_id=***'"), 1u) << capture.out();
  EXPECT_EQ(capture.out().find("s3cr3t"), std::string::npos);
}

TEST_F(ApplicationTest, LogsAMissingAutostartFile) {
  testsupport::LogCapture capture;
  Application app(m_argc, m_argv);
  EXPECT_EQ(capture.count("tried to open '" + (m_env.dir() / "bundle/autostart.cfg").string() + "' and failed"), 1u)
      << capture.out();
}

TEST_F(ApplicationTest, FileOpenEventsReachTheOptionsAndTheWindow) {
  Application app(m_argc, m_argv);
  testsupport::LogCapture capture;

  // Before the window exists the link is still taken.
  QFileOpenEvent early(QUrl("ax3d://early"));
  QCoreApplication::sendEvent(&app, &early);
  EXPECT_EQ(StartupOptions::instance()->state().dataset.remoteUrl.value_or(""),
            "https://update.korvane.example/configs/early/");

  SpyWindow window;
  app.setMainWindow(&window);
  QFileOpenEvent foreign(QUrl("http://x"));
  QCoreApplication::sendEvent(&app, &foreign);
  EXPECT_EQ(window.retries, 0); // queued
  turn();
  EXPECT_EQ(window.retries, 1);
  EXPECT_EQ(StartupOptions::instance()->state().dataset.remoteUrl.value_or(""),
            "https://update.korvane.example/configs/early/");

  QFileOpenEvent link(QUrl("ax3d://alps?token=s3cr3t&sess_id=42"));
  QCoreApplication::sendEvent(&app, &link);
  turn();
  EXPECT_EQ(window.retries, 2);
  EXPECT_EQ(StartupOptions::instance()->state().dataset.token.value_or(""), "s3cr3t");
  EXPECT_EQ(capture.count("received FileOpenEvent with target: 'http://x', mainWindow = "), 1u) << capture.out();
  EXPECT_EQ(capture.count("received FileOpenEvent with target: 'ax3d://alps?token=***&sess_id=***'"), 1u)
      << capture.out();
  EXPECT_EQ(capture.out().find("s3cr3t"), std::string::npos);
}

TEST_F(ApplicationTest, ExceptionsInHandlersAreLoggedAndTheLoopGoesOn) {
  Application app(m_argc, m_argv);
  Thrower thrower;
  testsupport::LogCapture capture;
  QMetaObject::invokeMethod(&thrower, "fail", Qt::QueuedConnection);
  QMetaObject::invokeMethod(&thrower, "failOddly", Qt::QueuedConnection);
  QTimer::singleShot(0, &app, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(app.exec(), 7);
  EXPECT_EQ(capture.count("unhandled exception: boom with token=***"), 1u) << capture.out();
  EXPECT_EQ(capture.count("unknown exception"), 1u) << capture.out();
}

// The window keeps 800 x 600 wherever that fits the screen's free area with
// the window manager's frame; only a side that does not fit is lowered.
TEST(WindowMinimumTest, IsLoweredOnlyWhere800By600DoesNotFit) {
  const struct {
    QSize freeArea;
    QSize minimum;
  } cases[] = {
      {{1920, 1080}, {800, 600}},
      {{1024, 768}, {800, 600}},
      {{1024, 740}, {800, 600}},
      {{1280, 1024}, {800, 600}},
      // Twice the scale on 1600 x 1000 and on 1280 x 1024.
      {{800, 500}, {600, 375}},
      {{640, 512}, {480, 384}},
      // One side fits, the other does not.
      {{1920, 600}, {800, 450}},
      {{800, 1200}, {600, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.freeArea.width()) + "x" + std::to_string(c.freeArea.height()));
    EXPECT_EQ(windowMinimumFor(c.freeArea), c.minimum);
  }
}

#include "ApplicationTest.moc"
