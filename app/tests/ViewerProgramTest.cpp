// The real program on the sample region under Xvfb, one process per case:
// the viewer starts the engine behind its splash, attaches it to the window's
// OpenGL context and draws the terrain; a fly-to runs to its end on the
// viewer's own frame requests; a start-up error ends on the dataset error
// page without an OpenGL attach; closing the window ends the program only
// after the engine has left the render thread; a resized window gets a
// framebuffer of its new size; a second datasetPath write removes the first
// engine before the second start-up, and a reset without an engine changes
// nothing; a lost scene graph takes the engine's OpenGL resources with it and
// they come back. The viewer's test hooks (KORVANE_TEST_VIEWER_*) start the
// fly-to, run these steps, grab the window and close it.

#include "ProgramFixture.h"
#include "tests/support/SampleSummit.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSize>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <vector>
#include <cmath>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;
using programrun::Process;
using programrun::kSampleConfiguration;
using testsupport::readFile;

namespace {

using testsupport::kSummitLat;
using testsupport::kSummitLon;
using testsupport::kSummitHeight;

class ViewerProgramTest : public programrun::ProgramFixture {
protected:
  // Where `text` first stands after `from`, npos when absent.
  std::size_t after(std::size_t from, const std::string& text) const {
    return from == std::string::npos ? from : log().find(text, from + 1);
  }
  // How often `text` stands between the two positions.
  int count(const std::string& text, std::size_t from, std::size_t to) const {
    const std::string all = log();
    int n = 0;
    for (std::size_t at = all.find(text, from); at != std::string::npos && at < to; at = all.find(text, at + 1))
      ++n;
    return n;
  }
  // The grab, the test hooks' steps before it, and a close.
  void grabAfter(const std::string& steps, const fs::path& grab) {
    m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", steps);
    m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", grab.string());
    m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  }
  // The first camera line of the test hooks from `from` on: latitude,
  // longitude, height, heading and pitch; npos when there is none.
  static std::size_t cameraAt(const std::string& text, std::size_t from, std::vector<double>& values) {
    const std::size_t found = text.find("viewer test: camera ", from);
    values.assign(5, 0);
    if (found != std::string::npos) {
      std::istringstream in(text.substr(found + 20));
      for (double& v : values)
        in >> v;
    }
    return found;
  }
  std::vector<std::string> open(const std::string& configuration) const {
    return {"--offline", "--configuration-file", configuration};
  }
  // Runs the program on the sample through the test hooks' steps until it
  // has closed its window, and expects a clean exit.
  void runSteps(const std::string& steps, const std::vector<std::string>& more = {},
                const fs::path& terminalErr = {}) {
    m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", steps);
    m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
    std::vector<std::string> arguments = open(kSampleConfiguration);
    arguments.insert(arguments.end(), more.begin(), more.end());
    Process korvane(KORVANE_PROGRAM, arguments, start(), terminalErr);
    ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: closing the window", 120000)) << viewerReport();
    EXPECT_EQ(korvane.wait(), 0) << log();
  }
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
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 120000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();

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
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: view centre after the fly-to: ", 120000))
      << viewerReport();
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

// Mean absolute difference of the two pictures' channels, 0 to 255.
static double pictureDistance(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return 255;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < a.height(); y += 2)
    for (int x = 0; x < a.width(); x += 2) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
      n += 3;
    }
  return n ? sum / double(n) : 0;
}

TEST_F(ViewerProgramTest, SwitchingToTheSummitRegionRedrawsTheViewOverItAndBack) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("threaded"));
  const fs::path massif = m_env.dir() / "massif.png", summit = m_env.dir() / "summit.png",
                 back = m_env.dir() / "back.png";
  // The start shows the first region button's view; the massif's own
  // camera comes with a change back to it.
  grabAfter("wait:1500,region:summit,region:blanca,grab:" + massif.string() + ",region:summit,grab:" +
                summit.string() + ",region:blanca",
            back);
  Process korvane(KORVANE_PROGRAM, open(kSampleConfiguration), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed " + back.string(), 120000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();

  // Each change detaches rendering, switches, reattaches and draws again.
  const std::size_t toSummit = after(at("viewer test: grabbed " + massif.string()), "viewer test: step region:summit");
  const std::size_t summitEnded = after(toSummit, "viewer test: region change ended");
  const std::size_t toMassif = after(summitEnded, "viewer test: step region:blanca");
  const std::size_t massifEnded = after(toMassif, "viewer test: region change ended");
  ASSERT_NE(massifEnded, std::string::npos) << log();
  EXPECT_NE(after(toSummit, "viewer: state 3"), std::string::npos);
  EXPECT_LT(after(toSummit, "viewer: state 3"), summitEnded);
  EXPECT_LT(after(summitEnded, "viewer: state 4"), toMassif);
  EXPECT_NE(log().substr(summitEnded, 200).find("current region summit"), std::string::npos) << log();
  EXPECT_NE(log().substr(massifEnded, 200).find("current region blanca"), std::string::npos) << log();

  // The progress page lies on top of the interface while each change runs
  // and is gone when it has ended.
  for (const auto& [change, target] : {std::make_pair(toSummit, "summit"), std::make_pair(toMassif, "blanca")}) {
    const std::size_t during = after(change, "viewer test: overlays ");
    const std::size_t ended = after(change, "viewer test: region change ended");
    const std::size_t afterwards = after(ended, "viewer test: overlays ");
    ASSERT_NE(afterwards, std::string::npos) << log();
    ASSERT_LT(during, ended);
    const std::string all = log();
    const auto line = [&](std::size_t at) { return all.substr(at, all.find('\n', at) - at); };
    EXPECT_NE(line(during).find("top 'regionChangeProgress'"), std::string::npos) << line(during);
    // It names the region it changes to and reaches the viewer to abort.
    std::string said = line(during);
    std::transform(said.begin(), said.end(), said.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    EXPECT_NE(said.find(std::string(" ") + target + " "), std::string::npos) << line(during);
    EXPECT_NE(line(during).find(", abort enabled"), std::string::npos) << line(during);
    EXPECT_EQ(line(afterwards).find("regionChangeProgress"), std::string::npos) << line(afterwards);
    const auto depth = [&](std::size_t at) { return std::atoi(all.c_str() + at + std::strlen("viewer test: overlays ")); };
    EXPECT_EQ(depth(afterwards), depth(during) - 1) << line(during) << " / " << line(afterwards);
  }

  const QImage first(QString::fromStdString(massif.string()));
  const QImage overSummit(QString::fromStdString(summit.string()));
  const QImage again(QString::fromStdString(back.string()));
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(overSummit.isNull());
  ASSERT_FALSE(again.isNull());
  for (const QImage* picture : {&overSummit, &again}) {
    double covered = 0;
    std::size_t shades = 0;
    judgePicture(*picture, covered, shades);
    EXPECT_GT(covered, 0.99) << "the viewer area still shows the clear colour";
    EXPECT_GT(shades, 200u) << "the viewer area is nearly one flat colour";
  }
  const double away = pictureDistance(first, overSummit), home = pictureDistance(first, again);
  EXPECT_GT(away, 8.0) << "the summit region's view looks like the massif's";
  EXPECT_LT(home, away / 2) << "back on the massif the view differs from its first picture\n" << viewerReport();
  std::cerr << "picture distances: summit " << away << ", back " << home << std::endl;
}

TEST_F(ViewerProgramTest, AStartupErrorReachesTheDatasetErrorPageWithoutAnOpenGLAttach) {
  // Without PACKAGENAME the configuration service refuses to start.
  const fs::path broken = m_env.dir().write("broken/broken.ini", "TERRAIN_NAME_0 = blanca\n");
  Process korvane(KORVANE_PROGRAM, open(broken.string()), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "main window: page 'qrc:/qml/DatasetErrorPage.qml'"))
      << log();
  EXPECT_NE(at("viewer: start-up error: "), std::string::npos) << log();
  // Left for a moment: the render thread must not attach the failed engine.
  programrun::waitForText(data() / "out.log", "viewer: attaching the engine to OpenGL", 1500);
  EXPECT_NE(at("viewer: state 2"), std::string::npos);
  EXPECT_EQ(at("viewer: attaching the engine to OpenGL"), std::string::npos) << log();
  EXPECT_EQ(at("viewer: state 4"), std::string::npos);
}

// The node swaps in a new framebuffer of the new size: the program used to
// crash right there, handing the texture node a null texture in between.
TEST_F(ViewerProgramTest, AResizedWindowGetsAFramebufferOfTheNewSizeThatThePictureFills) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const fs::path grab = m_env.dir() / "grab.png";
  grabAfter("resize:1000x620", grab);
  Process korvane(KORVANE_PROGRAM, open(kSampleConfiguration), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 120000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();

  // The engine drew a refined picture at the new size into a framebuffer of
  // that size.
  const std::size_t resized = at("viewer test: step resize:1000x620");
  ASSERT_NE(resized, std::string::npos) << log();
  EXPECT_NE(after(resized, "viewer test: refined frame at 1000x620, framebuffer 1000x620"), std::string::npos)
      << log();
  const QImage picture(QString::fromStdString(grab.string()));
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(1000, 620));
  double covered = 0;
  std::size_t shades = 0;
  judgePicture(picture, covered, shades);
  EXPECT_GT(covered, 0.99) << "the picture does not fill the resized window";
  EXPECT_GT(shades, 200u);
  // The right and bottom edges are terrain too, not a stretched old picture's
  // border or the clear colour.
  const QImage strip = picture.copy(picture.width() - 40, 0, 40, picture.height());
  judgePicture(strip, covered, shades);
  EXPECT_GT(covered, 0.99);
}

TEST_F(ViewerProgramTest, DatasetPathWrittenAgainRemovesTheFirstEngineBeforeTheSecondStartup) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("threaded"));
  ASSERT_NO_FATAL_FAILURE(runSteps("again"));

  const std::size_t again = at("viewer test: step again");
  ASSERT_NE(again, std::string::npos) << log();
  // The first engine goes first: state 0, its shutdown on the render thread,
  // and only then the second start-up's splash.
  const std::size_t none = after(again, "viewer: state 0");
  ASSERT_NE(none, std::string::npos) << log();
  EXPECT_EQ(count("viewer: state ", again, none), 0) << "the second start began before the first engine left";
  EXPECT_LT(after(again, "about to do shutdown of KorvaneApplication object 0x"),
            after(again, "completed shutdown of KorvaneApplication object"));
  // Removed twice: by the render thread and by the viewer 500 ms later.
  const std::size_t closing = at("viewer test: closing the window");
  EXPECT_EQ(count("viewer test: dataset removed from the renderer", again, closing), 2) << log();
  // A second engine cannot start in this process: the start-up refuses it,
  // the viewer writes the exception and stays without a dataset, nothing is
  // attached, and the window still closes.
  EXPECT_NE(readFile(data() / "err.log").find("Exception: "), std::string::npos) << readFile(data() / "err.log");
  EXPECT_EQ(after(none, "viewer: state 1"), std::string::npos) << log();
  EXPECT_EQ(after(again, "viewer: attaching the engine to OpenGL"), std::string::npos) << log();
  EXPECT_EQ(after(again, "viewer: state 4"), std::string::npos) << log();
}

TEST_F(ViewerProgramTest, ResettingDatasetPathWithoutAnEngineChangesNothing) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  // Grabbed, not closed: the end of the steps is all this needs.
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", std::string("reset,reset"));
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", (m_env.dir() / "grab.png").string());
  Process korvane(KORVANE_PROGRAM, open(kSampleConfiguration), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 120000)) << viewerReport();

  const std::size_t first = at("viewer test: step reset");
  const std::size_t second = after(first, "viewer test: step reset");
  const std::size_t closing = at("viewer test: grabbed");
  ASSERT_NE(second, std::string::npos) << log();
  // The first reset removes the engine...
  EXPECT_EQ(count("viewer: state 0", first, second), 1) << log();
  EXPECT_EQ(count("viewer test: dataset removed from the renderer", first, second), 2) << log();
  // ...the second finds none: no state change, no removal, no timer, and the
  // 1.5 s before the close would have seen the 500 ms one.
  EXPECT_EQ(count("viewer: state ", second, closing), 0) << log();
  EXPECT_EQ(count("viewer test: dataset removed from the renderer", second, closing), 0) << log();
  EXPECT_EQ(count("shutdown of KorvaneApplication object", second, closing), 0) << log();
}

TEST_F(ViewerProgramTest, ALostSceneGraphReleasesAndRecreatesTheEnginesGLResources) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("threaded"));
#if defined(__SANITIZE_ADDRESS__)
  // Qt 5.15's threaded render loop makes a new offscreen surface for every
  // OpenGL context it makes again and never frees the one before (about 400
  // bytes a loss). Qt's libraries have no symbols and no frame pointers, so
  // no rule could name that frame without also hiding allocations of ours
  // that Qt Quick calls: this one program run goes without the leak check
  // (memory errors are still caught), every other keeps it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  m_env.setVariable("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
#endif
  const fs::path grab = m_env.dir() / "grab.png";
  grabAfter("lose", grab);
  Process korvane(KORVANE_PROGRAM, open(kSampleConfiguration), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 120000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();

  const std::size_t lose = at("viewer test: step lose");
  ASSERT_NE(lose, std::string::npos) << log();
  const std::size_t released = after(lose, "releasing the engine's OpenGL resources");
  ASSERT_NE(released, std::string::npos) << log();
  const std::size_t attached = after(released, "viewer: attaching the engine to OpenGL");
  ASSERT_NE(attached, std::string::npos) << log();
  EXPECT_NE(after(attached, "viewer test: refined frame after "), std::string::npos);
  // The engine stays the same: no shutdown, no second start, no state change.
  const std::size_t closing = at("viewer test: closing the window");
  EXPECT_EQ(count("shutdown of KorvaneApplication object", lose, closing), 0) << log();
  EXPECT_EQ(count("viewer: state ", lose, closing), 0) << log();

  const QImage picture(QString::fromStdString(grab.string()));
  ASSERT_FALSE(picture.isNull());
  double covered = 0;
  std::size_t shades = 0;
  judgePicture(picture, covered, shades);
  EXPECT_GT(covered, 0.99) << "the picture did not come back";
  EXPECT_GT(shades, 200u);
}

TEST_F(ViewerProgramTest, StartsAtTheStoredPositionTurnsOnADragThroughTheDispatcherAndStoresTheNewPosition) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("threaded"));
  // A proxy with a password, as the environment may give one: the log
  // names the proxy but never its password.
  m_env.setVariable("http_proxy", std::string("http://anna:pw-x7q2@127.0.0.1:3128/"));
  m_env.setVariable("https_proxy", std::string("http://anna:pw-x7q2@127.0.0.1:3128/"));
  m_env.dir().write("xdg-data/de.altiplex.viewer2/3D Altiplex Viewer 2/.start-position", "37.46 -105.56 6500\n30 70\n");
  ASSERT_NO_FATAL_FAILURE(runSteps("camera,drag:400:300:200:300,camera,store"));

  const std::string text = log();
  const auto camera = [&](std::size_t from, std::vector<double>& values) { return cameraAt(text, from, values); };
  // The stored position, read at the attach.
  std::vector<double> first, second;
  const std::size_t one = camera(0, first);
  ASSERT_NE(one, std::string::npos) << text;
  EXPECT_NEAR(first[0], 37.46, 1e-4);
  EXPECT_NEAR(first[1], -105.56, 1e-4);
  EXPECT_NEAR(first[2], 6500, 2);
  EXPECT_NEAR(first[3], 30, 0.01);
  EXPECT_NEAR(first[4], 70, 0.01);

  // The drag went through the window, the viewer's queue and the bottom
  // dispatcher of the page, and moved the camera.
  EXPECT_NE(after(one, "viewer test: current dispatcher 'navigationInput'"), std::string::npos) << text;
  EXPECT_NE(after(one, "viewer test: dispatcher left press at 400,300"), std::string::npos) << text;
  EXPECT_NE(after(one, "viewer test: dispatcher left move to 200,300"), std::string::npos) << text;
  const std::size_t two = camera(after(one, "viewer test: drag sent"), second);
  ASSERT_NE(two, std::string::npos) << text;
  EXPECT_GT(std::abs(second[0] - first[0]) + std::abs(second[1] - first[1]), 0.005)
      << "the drag did not move the camera";

  // Stored as the camera stands now, six significant digits.
  std::istringstream stored(readFile(data() / ".start-position"));
  std::vector<double> file(5, 0);
  for (double& v : file)
    stored >> v;
  ASSERT_FALSE(stored.fail()) << readFile(data() / ".start-position");
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(file[i], second[i], std::abs(second[i]) * 1e-5 + 1e-4) << i;

  EXPECT_EQ(text.find("pw-x7q2"), std::string::npos);
  EXPECT_NE(text.find("\tpassword: ***"), std::string::npos) << text;
}

TEST_F(ViewerProgramTest, ResolveFileFindsPlainNamesOfTheDatasetFolderOnly) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const std::string persistents = "xdg-cache/3D Altiplex Viewer 2/persistents/";
  m_env.dir().write(persistents + "netcache/legend.png", "legend");
  m_env.dir().write(persistents + "secret.txt", "secret");
  ASSERT_NO_FATAL_FAILURE(runSteps("resolve:legend.png,resolve:../secret.txt,resolve:..,"
                                   "resolve:netcache/../../secret.txt,"
                                   "resolve:missing.png"));

  const std::string text = log();
  const std::size_t found = text.find("viewer test: resolved 'legend.png' to 'file:///");
  ASSERT_NE(found, std::string::npos) << text;
  const std::string line = text.substr(found, text.find('\n', found) - found);
  const std::string tail = "/persistents/netcache/legend.png'";
  ASSERT_GT(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  for (const char* name : {"../secret.txt", "..", "netcache/../../secret.txt", "missing.png"})
    EXPECT_NE(text.find(std::string("viewer test: resolved '") + name + "' to ''"), std::string::npos) << name;
  // Warnings go to the error log.
  EXPECT_NE(readFile(data() / "err.log").find("resolveFile refuses '../secret.txt'"), std::string::npos);
}

namespace {

// Pixels of the summit icon's brown slope.
long summitIconPixels(const QImage& image) { return programrun::pixelsOf(image, programrun::summitIconColour); }

} // namespace

// An offline start of the sample: the shape tree holds the summits' category
// (and the trails') without any region change, their layer is on from the start with its
// button icon, so the summit icons stand over the massif; a click on Blanca
// Peak's icon picks its shape object, and the category's switch takes the
// icons away.
TEST_F(ViewerProgramTest, TheSummitIconsShowAtStartAndAClickOnOnePicksItsSummit) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const fs::path on = m_env.dir() / "on.png", off = m_env.dir() / "off.png";
  ASSERT_NO_FATAL_FAILURE(
      runSteps("click:shape:Blanca Peak,shapes,grab:" + on.string() + ",shapes:off,grab:" + off.string()));

  EXPECT_NE(at("viewer test: picked shape 'Blanca Peak'"), std::string::npos) << log();
  // The trails between the summits are the sample's second category, on too.
  EXPECT_NE(at("viewer test: shape categories 'Summits' 'Trails'\n"), std::string::npos) << log();
  EXPECT_NE(at("viewer test: shape layers 'Summits' on summit.png 'Trails' on \n"), std::string::npos) << log();
  const QImage shown(QString::fromStdString(on.string())), hidden(QString::fromStdString(off.string()));
  ASSERT_FALSE(shown.isNull());
  ASSERT_FALSE(hidden.isNull());
  EXPECT_GT(summitIconPixels(shown), 40) << "no summit icons over the massif";
  EXPECT_EQ(summitIconPixels(hidden), 0) << "summit icons left with their category off";
}

// The user's way through the window: a drag over the terrain, through the
// page's navigation dispatcher, moves the view; a click on Blanca Peak's
// icon where the moved view shows it then picks the summit.
TEST_F(ViewerProgramTest, ADragMovesTheViewAndAClickOnTheSummitIconThenPicksIt) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  ASSERT_NO_FATAL_FAILURE(runSteps("camera,drag:500:400:400:400,camera,click:shape:Blanca Peak"));

  const std::string text = log();
  const auto camera = [&](std::size_t from, std::vector<double>& values) { return cameraAt(text, from, values); };
  std::vector<double> before, moved;
  const std::size_t one = camera(0, before);
  ASSERT_NE(one, std::string::npos) << text;
  const std::size_t sent = after(one, "viewer test: drag sent");
  ASSERT_NE(sent, std::string::npos) << text;
  EXPECT_NE(after(one, "viewer test: dispatcher left move to 400,400"), std::string::npos) << text;
  const std::size_t two = camera(sent, moved);
  ASSERT_NE(two, std::string::npos) << text;
  EXPECT_GT(std::abs(moved[0] - before[0]) + std::abs(moved[1] - before[1]), 0.001)
      << "the drag did not move the camera";

  const std::size_t clicked = after(two, "viewer test: shape 'Blanca Peak' marker at ");
  ASSERT_NE(clicked, std::string::npos) << text;
  EXPECT_NE(after(clicked, "viewer test: picked shape 'Blanca Peak'"), std::string::npos) << text;
}

// The services the interface calls, on the engine of the sample: the camera
// position as text on the clipboard, terrain heights under coordinates and
// the renderer's flags.
TEST_F(ViewerProgramTest, TheClipboardHeightsAndRenderFlagsComeFromTheEngine) {
  const fs::path grab = m_env.dir() / "grab.png";
  grabAfter("wait:1500,camera,clipboard,height:37.5775:-105.4856,height:37.5:-105.57,height:10:10,"
            "flags:1024,flags:1024,flags:0",
            grab);
  Process korvane(KORVANE_PROGRAM, open(kSampleConfiguration), start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 120000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();
  const std::string all = log();
  const auto line = [&](const std::string& text, std::size_t from = 0) {
    const std::size_t at = all.find(text, from);
    return at == std::string::npos ? std::string() : all.substr(at + text.size(), all.find('\n', at) - at - text.size());
  };

  // "CAMERA_POS     = (lat, lon, height)|CAMERA_HEADING = h|CAMERA_PITCH   = p|"
  double lat = 0, lon = 0, height = 0, heading = 0, pitch = 0;
  const std::string clipboard = line("viewer test: clipboard '");
  ASSERT_EQ(std::sscanf(clipboard.c_str(), "CAMERA_POS     = (%lf, %lf, %lf)|CAMERA_HEADING = %lf|CAMERA_PITCH   = %lf|'",
                        &lat, &lon, &height, &heading, &pitch),
            5)
      << clipboard;
  EXPECT_EQ(clipboard.back(), '\'');
  EXPECT_EQ(clipboard.substr(clipboard.size() - 2), "|'") << "each line ends with a line feed";
  EXPECT_NEAR(lat, 37.55, 0.25);
  EXPECT_NEAR(lon, -105.5, 0.25);
  EXPECT_GT(height, 2000);
  double camLat = 0, camLon = 0, camHeight = 0, camHeading = 0, camPitch = 0;
  std::istringstream camera(line("viewer test: camera "));
  camera >> camLat >> camLon >> camHeight >> camHeading >> camPitch;
  ASSERT_FALSE(camera.fail()) << all;
  EXPECT_NEAR(heading, camHeading, 1e-3);
  EXPECT_NEAR(pitch, camPitch, 1e-3);

  // The summit stands high above the valley to its west; off the terrain
  // the coordinate keeps its height.
  const double summit = std::atof(line("viewer test: height at 37.5775:-105.4856 is ").c_str());
  const double valley = std::atof(line("viewer test: height at 37.5:-105.57 is ").c_str());
  EXPECT_NEAR(summit, kSummitHeight, 150) << all;
  EXPECT_GT(summit - valley, 800) << valley;
  EXPECT_GT(valley, 1500);
  EXPECT_EQ(line("viewer test: height at 10:10 is "), "-12345");

  // A change reaches the renderer once; the same value again changes nothing.
  const std::size_t first = all.find("viewer test: render flags ");
  ASSERT_NE(first, std::string::npos) << all;
  const std::string set = line("viewer test: render flags ");
  const int before = std::atoi(set.c_str());
  EXPECT_EQ(set, std::to_string(before) + " -> 1024, " + (before == 1024 ? "0" : "1") + " signals");
  EXPECT_EQ(line("viewer test: render flags ", first + 1), "1024 -> 1024, 0 signals");
  const std::size_t third = all.find("viewer test: render flags ", all.find("viewer test: render flags ", first + 1) + 1);
  EXPECT_EQ(line("viewer test: render flags ", third), "1024 -> 0, 1 signals");
}

// The first view is the jump of the sample's place 0, its overview from the
// south-west, the view its massif region starts with; the start-up's region
// index chooses another place, and one past the list place 0 again.
TEST_F(ViewerProgramTest, TheFirstViewIsPlaceZeroOrThePlaceTheRegionIndexNames) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    double lat, lon, height, heading, pitch; // NaN: not judged
  } cases[] = {
      {"none", {}, 37.49, -105.6, 6200, 45, 81},
      {"index 0", {"--region-index", "0"}, 37.49, -105.6, 6200, 45, 81},
      {"index 1", {"--region-index", "1"}, NAN, NAN, NAN, 0, 45},
      {"past the list", {"--region-index", "7"}, 37.49, -105.6, 6200, 45, 81},
  };
  std::vector<double> second;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data() / "out.log");
    ASSERT_NO_FATAL_FAILURE(runSteps("camera", c.arguments));
    std::vector<double> camera;
    ASSERT_NE(cameraAt(log(), 0, camera), std::string::npos) << log();
    const double expected[] = {c.lat, c.lon, c.height, c.heading, c.pitch};
    const double tolerance[] = {1e-4, 1e-4, 2, 0.05, 0.05};
    for (int i = 0; i < 5; ++i) {
      if (!std::isnan(expected[i])) {
        EXPECT_NEAR(camera[std::size_t(i)], expected[i], tolerance[i]) << i;
      }
    }
    if (c.arguments.size() == 2 && c.arguments[1] == "1")
      second = camera;
  }
  // Place 1 looks north over the summit, north-east of the overview.
  ASSERT_EQ(second.size(), 5u);
  EXPECT_GT(second[0], 37.5);
  EXPECT_GT(second[1], -105.56);
}

// Options that are not the program's, "--help" among them, are ignored
// without a word: the program starts as it would without them (the
// window, the first view) and writes nothing about them.
TEST_F(ViewerProgramTest, UnknownOptionsAndHelpStartAsWithoutThem) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const fs::path terminal = m_env.dir() / "stderr.txt";
  ASSERT_NO_FATAL_FAILURE(runSteps("camera", {"--bogus", "--help"}, terminal));
  std::vector<double> camera;
  ASSERT_NE(cameraAt(log(), 0, camera), std::string::npos) << log();
  EXPECT_NEAR(camera[0], 37.49, 1e-4);
  EXPECT_NEAR(camera[2], 6200, 2);
  EXPECT_NE(at("viewer: state 4"), std::string::npos) << log();
  EXPECT_NE(at("command line parameter #4: '--bogus'"), std::string::npos) << log();
  EXPECT_NE(at("command line parameter #5: '--help'"), std::string::npos) << log();
  const std::string err = readFile(terminal);
  EXPECT_EQ(err.find("--bogus"), std::string::npos) << err;
  EXPECT_EQ(err.find("--help"), std::string::npos) << err;
  EXPECT_EQ(err.find("Usage"), std::string::npos) << err;
  for (const char* file : {"err.log", "out.log"})
    EXPECT_EQ(readFile(data() / file).find("unknown option"), std::string::npos) << file;
}
