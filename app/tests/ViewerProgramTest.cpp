// The real program on the sample region under Xvfb, one process per case:
// the viewer starts the engine behind its splash, attaches it to the window's
// OpenGL context and draws the terrain; a fly-to runs to its end on the
// viewer's own frame requests; a start-up error ends on the dataset error
// page without an OpenGL attach; closing the window ends the program only
// after the engine has left the render thread. The viewer's test hooks
// (KORVANE_TEST_VIEWER_*) start the fly-to, grab the window and close it.

#include "ProgramRun.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;
using programrun::Process;
using testsupport::readFile;

namespace {

const std::string kSampleConfiguration = std::string(KORVANE_BUILD_DIR) + "/sample/korvane-sample.ini";
constexpr double kSummitLat = 37.5775, kSummitLon = -105.4856, kSummitHeight = 4235;

class ViewerProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(kSampleConfiguration)) << "build the viewer_sample target";
    fs::create_directories(start());
  }
  fs::path data() const { return m_env.dir() / "xdg-data/de.altiplex.viewer2/3D Altiplex Viewer 2"; }
  fs::path start() const { return m_env.dir() / "start"; }
  std::string log() const { return readFile(data() / "out.log"); }
  // Where `text` first stands in the log, npos when absent.
  std::size_t at(const std::string& text) const { return log().find(text); }
  std::vector<std::string> open(const std::string& configuration) const {
    return {"--offline", "--configuration-file", configuration};
  }

  testsupport::TestEnvironment m_env;
};

// Share of the pixels inside the rectangle that are not the viewer's clear
// colour, and how many distinct shades they have.
void judgePicture(const QImage& image, double& covered, std::size_t& shades) {
  const QColor clear = QColor::fromRgbF(0.9, 0.9, 0.95);
  std::set<int> seen;
  long total = 0, other = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const QColor c = image.pixelColor(x, y);
      ++total;
      if (std::abs(c.red() - clear.red()) + std::abs(c.green() - clear.green()) +
              std::abs(c.blue() - clear.blue()) > 6)
        ++other;
      seen.insert((c.red() >> 3) << 10 | (c.green() >> 3) << 5 | (c.blue() >> 3));
    }
  covered = total ? double(other) / double(total) : 0;
  shades = seen.size();
}

} // namespace

TEST_F(ViewerProgramTest, StartsOnTheSampleDrawsTheTerrainAndClosesAfterTheEngineLeft) {
  // The thread hand-overs between the GUI and the render thread for real.
  m_env.setVariable("QSG_RENDER_LOOP", std::string("threaded"));
  const fs::path grab = m_env.dir() / "grab.png";
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", grab.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  // Past the splash's fade-out.
  m_env.setVariable("KORVANE_TEST_VIEWER_DELAY_MS", std::string("1500"));
  Process korvane(KORVANE_PROGRAM, open(kSampleConfiguration), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 20000)) << log();
  EXPECT_EQ(korvane.wait(30000), 0) << log();

  // Splash, attach, drawing: 1, 2, 4, in this order and nothing between.
  const std::size_t one = at("viewer: state 1"), two = at("viewer: state 2"), four = at("viewer: state 4");
  ASSERT_NE(four, std::string::npos) << log();
  EXPECT_LT(one, two);
  EXPECT_LT(at("viewer: attaching the engine to OpenGL"), four);
  EXPECT_LT(two, four);
  EXPECT_EQ(at("viewer: state 3"), std::string::npos);

  const QImage picture(QString::fromStdString(grab.string()));
  ASSERT_FALSE(picture.isNull());
  double covered = 0;
  std::size_t shades = 0;
  judgePicture(picture, covered, shades);
  EXPECT_GT(covered, 0.99) << "the viewer area still shows the clear colour";
  EXPECT_GT(shades, 200u) << "the viewer area is nearly one flat colour";
  // Sky above, terrain below: the lower half is not the upper half's colour.
  const QColor top = picture.pixelColor(picture.width() / 2, 4);
  const QColor bottom = picture.pixelColor(picture.width() / 2, picture.height() - 4);
  EXPECT_GT(std::abs(top.blue() - bottom.blue()) + std::abs(top.green() - bottom.green()), 40);

  // The window closed only after the render thread had shut the engine down.
  const std::size_t shutdown = at("completed shutdown of KorvaneApplication object");
  const std::size_t closing = at("calling exit");
  ASSERT_NE(shutdown, std::string::npos) << log();
  ASSERT_NE(closing, std::string::npos) << log();
  EXPECT_LT(at("viewer test: closing the window"), at("viewer: state 0"));
  EXPECT_LT(at("about to do shutdown of KorvaneApplication object 0x"), shutdown);
  EXPECT_LT(shutdown, closing);
  EXPECT_NE(at("the window is closed and rendering has stopped"), std::string::npos);
}

TEST_F(ViewerProgramTest, FlyToBlancaPeakEndsWithTheSummitAtTheViewCentre) {
  // Nothing but the fly-to request comes from outside: the viewer's own
  // frame requests carry the flight to its end.
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  m_env.setVariable("KORVANE_TEST_VIEWER_FLYTO", std::string("37.5775,-105.4856,4235,1500"));
  Process korvane(KORVANE_PROGRAM, open(kSampleConfiguration), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: view centre after the fly-to: ", 60000))
      << log();
  EXPECT_NE(at("viewer test: fly-to arrived after "), std::string::npos);
  EXPECT_EQ(at("viewer test: fly-to canceled"), std::string::npos);
  const std::string text = log();
  std::istringstream centre(text.substr(text.find("view centre after the fly-to: ") + 30));
  double lat = 0, lon = 0, height = 0;
  ASSERT_TRUE(centre >> lat >> lon >> height) << text;
  EXPECT_NEAR(lat, kSummitLat, 0.01);
  EXPECT_NEAR(lon, kSummitLon, 0.01);
  EXPECT_NEAR(height, kSummitHeight, 60);
}

TEST_F(ViewerProgramTest, AStartupErrorReachesTheDatasetErrorPageWithoutAnOpenGLAttach) {
  // Without PACKAGENAME the configuration service refuses to start.
  const fs::path broken = m_env.dir().write("broken/broken.ini", "TERRAIN_NAME_0 = blanca\n");
  Process korvane(KORVANE_PROGRAM, open(broken.string()), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "main window: page 'qrc:/qml/DatasetErrorPage.qml'",
                                      30000))
      << log();
  EXPECT_NE(at("viewer: start-up error: "), std::string::npos) << log();
  // Left for a moment: the render thread must not attach the failed engine.
  programrun::waitForText(data() / "out.log", "viewer: attaching the engine to OpenGL", 1500);
  EXPECT_NE(at("viewer: state 2"), std::string::npos);
  EXPECT_EQ(at("viewer: attaching the engine to OpenGL"), std::string::npos) << log();
  EXPECT_EQ(at("viewer: state 4"), std::string::npos);
}
