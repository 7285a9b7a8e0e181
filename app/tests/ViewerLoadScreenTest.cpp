// The viewer's load screen: the pictures the start-up's parameters name
// (the region's own load screen first), the component they name, one screen
// at a time, and a hide that ends also when the component never says so.

#include "app/ViewerLoadScreen.h"

#include "engine/foundation/services/SplashScreenAPI.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

class FakeSplash : public SplashScreenAPI {
public:
  explicit FakeSplash(std::map<std::string, std::string> parameters) : m_parameters(std::move(parameters)) {}
  bool waitForSplashEvent(EventType&) override { return false; }
  EventType waitForSplashEvent() override { return Finished; }
  float getProgress() override { return 0.0f; }
  std::string getLastMessage() override { return std::string(); }
  std::shared_ptr<Image> getLastImage() override { return nullptr; }
  std::string getParameter(const std::string& key) override {
    const auto found = m_parameters.find(key);
    return found == m_parameters.end() ? std::string() : found->second;
  }
  bool executeOpenGLThreadCallback() override { return false; }

private:
  std::map<std::string, std::string> m_parameters;
};

// A splash component that says it is hidden when asked, or never.
const char* const kComponent = R"(import QtQuick 2.15
Item {
  property string loadscreenSource
  property string imageSource
  property real progress: -1
  property string progressText
  property bool answers: true
  signal hidden()
  function hide() { if (answers) hidden() }
}
)";

class ViewerLoadScreenTest : public ::testing::Test {
protected:
  ViewerLoadScreenTest() : m_app(m_argc, m_argv) {
    m_component = QUrl::fromLocalFile(QString::fromStdString(m_dir.write("Splash.qml", kComponent).string()));
  }

  // The screen's item over the viewer item, once made.
  QQuickItem* shown() const {
    const auto children = m_item.childItems();
    return children.isEmpty() ? nullptr : children.back();
  }

  static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer watch;
    watch.start();
    while (!done() && watch.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // A released item goes later; no event loop here deletes it.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
  }

  int m_argc = 1;
  char m_name[8] = "tests";
  char* m_argv[2] = {m_name, nullptr};
  QGuiApplication m_app;
  testsupport::TempDir m_dir;
  QUrl m_component;
  QQmlEngine m_engine;
  QQuickItem m_item;
};

} // namespace

TEST_F(ViewerLoadScreenTest, PicturesFollowTheStartUpsParameters) {
  struct Case {
    std::map<std::string, std::string> parameters;
    std::uint32_t region;
    const char* loadScreen;
    const char* image;
  };
  const Case cases[] = {
      // The region's own load screen over the dataset's.
      {{{"SPLASHSCREEN/LOADSCREEN_2", "own.jpg"}, {"SPLASHSCREEN/LOADSCREEN", "all.jpg"},
        {"SPLASHSCREEN/SPLASH", "splash.jpg"}},
       2, "own.jpg", "splash.jpg"},
      // Another region's is not this one's.
      {{{"SPLASHSCREEN/LOADSCREEN_1", "other.jpg"}, {"SPLASHSCREEN/LOADSCREEN", "all.jpg"}},
       2, "all.jpg", "qrc:/qml/images/splashscreen_generic.jpg"},
      // Nothing named: the shipped pictures.
      {{}, 0, "qrc:/qml/images/ax3d_background.jpg", "qrc:/qml/images/splashscreen_generic.jpg"},
  };
  for (const Case& c : cases) {
    ViewerLoadScreen screen(m_item);
    auto parameters = c.parameters;
    parameters["SPLASHSCREEN/QML_COMPONENT"] = m_component.toString().toStdString();
    screen.begin(std::make_shared<FakeSplash>(parameters), c.region, "starting");
    screen.show(&m_engine);
    ASSERT_TRUE(waitFor([&] { return shown() != nullptr; })) << c.loadScreen;
    EXPECT_EQ(shown()->property("loadscreenSource").toString(), c.loadScreen);
    EXPECT_EQ(shown()->property("imageSource").toString(), c.image);
    EXPECT_EQ(shown()->property("progress").toDouble(), 0.0);
    EXPECT_EQ(shown()->property("progressText").toString(), "starting");
    screen.setProgress(0.5f);
    screen.setProgressText("almost");
    EXPECT_EQ(shown()->property("progress").toDouble(), 0.5);
    EXPECT_EQ(shown()->property("progressText").toString(), "almost");
    screen.release();
    ASSERT_TRUE(waitFor([&] { return shown() == nullptr; }));
  }
}

TEST_F(ViewerLoadScreenTest, OneScreenAtATimeAndAHideThatEnds) {
  ViewerLoadScreen screen(m_item);
  screen.begin(std::make_shared<FakeSplash>(std::map<std::string, std::string>{
                   {"SPLASHSCREEN/QML_COMPONENT", m_component.toString().toStdString()}}),
               0, QString());
  // Shown again, as when the item enters its window after the start: one.
  screen.show(&m_engine);
  screen.show(&m_engine);
  ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(m_item.childItems().size(), 1);

  // The component answers: it goes at once.
  screen.hide();
  ASSERT_TRUE(waitFor([&] { return shown() == nullptr; }, 500));

  // It never answers: it goes after a second all the same.
  screen.show(&m_engine);
  ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
  shown()->setProperty("answers", false);
  QElapsedTimer watch;
  watch.start();
  screen.hide();
  ASSERT_TRUE(waitFor([&] { return shown() == nullptr; }, 5000));
  EXPECT_GE(watch.elapsed(), 900);

  // Nothing shown: a hide does nothing, and the splash service may go.
  screen.hide();
  screen.endStartup();
  EXPECT_EQ(shown(), nullptr);
}
