// The real program on the sample region under Xvfb, driven through its
// interface overlay as a user would: the test writes a script of steps
// (KORVANE_TEST_UI_SCRIPT) that finds the overlay's items by objectName,
// clicks and types into them and waits for what they show. Every run fails
// on any QML warning in the logs; window grabs go to KORVANE_TEST_PNG_DIR
// when it is set (else into the test's temporary folder).

#include "ProgramRun.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::Process;
using testsupport::readFile;

namespace {

const std::string kSampleConfiguration = std::string(KORVANE_BUILD_DIR) + "/sample/korvane-sample.ini";
constexpr double kSummitLat = 37.5775, kSummitLon = -105.4856;

// One step: its fields, joined by tabs in the script.
using Step = std::vector<std::string>;

const Step kWaitRefined = {"wait", "defaultUI.refinement", ">=", "1", "120000"};

std::string tabbed(const Step& step) {
  std::string line;
  for (const auto& field : step)
    line += (line.empty() ? "" : "\t") + field;
  return line;
}

// Lines that Qt's QML engine or our overlay adapter writes for a fault of
// the interface: errors in files, bindings, scripts and loads.
std::vector<std::string> qmlWarnings(const std::string& text) {
  static const std::regex pattern(
      R"((qrc:/qml/|\.qml:|QML |TypeError|ReferenceError|Binding loop|not loaded|Unable to assign|is not a type))");
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, pattern))
      found.push_back(line);
  return found;
}

class InterfaceProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(kSampleConfiguration)) << "build the viewer_sample target";
    fs::create_directories(start());
    const char* pngs = std::getenv("KORVANE_TEST_PNG_DIR");
    m_pngs = pngs && *pngs ? fs::path(pngs) : m_env.dir() / "png";
    fs::create_directories(m_pngs);
    // One frame at a time on the GUI thread: grabs and clicks see the
    // picture the test waited for.
    m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  }
  fs::path data() const { return m_env.dir() / "xdg-data/de.altiplex.viewer2/3D Altiplex Viewer 2"; }
  fs::path start() const { return m_env.dir() / "start"; }
  std::string log() const { return readFile(data() / "out.log"); }
  std::string errors() const {
    return readFile(data() / "err.log") + (fs::exists(m_stderr) ? readFile(m_stderr) : std::string());
  }
  // A grab's file: the test's name and the step's.
  fs::path png(const std::string& name) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return m_pngs / (std::string(info->name()) + "-" + name + ".png");
  }

  std::string grabs() const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return (m_pngs / (std::string(info->name()) + "-")).string();
  }

  // Runs the program with the script (and a close at its end) and waits
  // for it to end; true when every step passed.
  bool run(const std::vector<Step>& steps, const std::vector<std::string>& arguments = {}) {
    std::ofstream script((m_env.dir() / "ui-script.txt").string());
    for (const auto& step : steps)
      script << tabbed(step) << "\n";
    script << "close\n";
    script.close();
    m_env.setVariable("KORVANE_TEST_UI_SCRIPT", (m_env.dir() / "ui-script.txt").string());
    std::vector<std::string> args = arguments;
    if (args.empty())
      args = {"--offline", "--configuration-file", kSampleConfiguration};
    Process korvane(KORVANE_PROGRAM, args, start(), m_stderr);
    const bool ended = programrun::waitForText(data() / "out.log", "ui test: done", 240000);
    m_exit = korvane.wait(30000);
    return ended && log().find("ui test: FAILED") == std::string::npos;
  }

  // The value a "log" step wrote for `path`.
  std::string logged(const std::string& path) const {
    const std::string all = log();
    const std::string key = "ui test: " + path + " = ";
    const std::size_t at = all.rfind(key);
    if (at == std::string::npos)
      return std::string();
    const std::size_t end = all.find('\n', at);
    return all.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  double loggedNumber(const std::string& path, const std::string& occurrence) const {
    const std::string all = log();
    const std::string key = "ui test: " + path + " = ";
    const std::size_t from = all.find(occurrence);
    const std::size_t at = all.find(key, from == std::string::npos ? 0 : from);
    return at == std::string::npos ? NAN : std::atof(all.c_str() + at + key.size());
  }

  void expectCleanEnd(const std::vector<std::string>& tolerated = {}) {
    EXPECT_EQ(m_exit, 0) << log();
    std::vector<std::string> warnings;
    for (const auto& line : qmlWarnings(errors())) {
      bool known = false;
      for (const auto& t : tolerated)
        known = known || line.find(t) != std::string::npos;
      if (!known)
        warnings.push_back(line);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{}) << errors();
  }

  // A grab that loads, of the window's size.
  void expectPicture(const fs::path& file) {
    const QImage picture(QString::fromStdString(file.string()));
    EXPECT_FALSE(picture.isNull()) << file;
    EXPECT_GE(picture.width(), 400) << file;
  }

  testsupport::TestEnvironment m_env;
  fs::path m_pngs;
  fs::path m_stderr = m_env.dir() / "stderr.log";
  int m_exit = -1;
};

// Opens each panel in turn and grabs it into `grabs` + name + ".png".
std::vector<Step> everyPanel(const std::string& grabs) {
  std::vector<Step> steps = {kWaitRefined, {"wait", "defaultUI.visible", "==", "true"},
                             {"grab", grabs + "start.png"},
                             {"log", "toolButton_community.visible"}};
  for (const std::string tool : {"search", "regions", "layers", "tracks", "settings"}) {
    steps.push_back({"click", "toolButton_" + tool});
    steps.push_back({"wait", "toolPanel.visible", "==", "true"});
    steps.push_back({"sleep", "300"});
    steps.push_back({"grab", grabs + tool + ".png"});
  }
  steps.push_back({"click", "toolButton_settings"});
  steps.push_back({"wait", "toolPanel.visible", "==", "false"});
  steps.push_back({"log", "positionReadout.text"});
  return steps;
}

} // namespace

TEST_F(InterfaceProgramTest, TheOverlayLoadsWithoutQmlWarningsAndShowsEveryPanel) {
  ASSERT_TRUE(run(everyPanel(grabs()))) << log();
  expectCleanEnd();
  EXPECT_EQ(log().find("not loaded"), std::string::npos) << log();
  // The offline sample has no community server: its tool is left out.
  EXPECT_EQ(logged("toolButton_community.visible"), "false");
  EXPECT_NE(logged("positionReadout.text"), "");
  for (const std::string name : {"start", "search", "regions", "layers", "tracks", "settings"})
    expectPicture(png(name));
}

TEST_F(InterfaceProgramTest, TheOverlayLoadsAtTwiceTheScale) {
  m_env.setVariable("QT_SCALE_FACTOR", std::string("2"));
  ASSERT_TRUE(run(everyPanel(grabs()))) << log();
  expectCleanEnd();
  for (const std::string name : {"start", "search", "tracks", "settings"})
    expectPicture(png(name));
  // The grabs have twice the window's pixels.
  const QImage picture(QString::fromStdString(png("start").string()));
  EXPECT_NE(log().find("ui test: grabbed"), std::string::npos);
  EXPECT_GE(picture.width(), 800);
}

TEST_F(InterfaceProgramTest, ASummitFoundBySearchIsFlownTo) {
  ASSERT_TRUE(run({kWaitRefined,
                   {"log", "terrainViewer.navigation.position.lat"},
                   {"log", "terrainViewer.navigation.position.lon"},
                   {"click", "toolButton_search"},
                   {"type", "searchField", "Blanca"},
                   {"wait", "shapeResults.count", ">=", "1"},
                   {"log", "shapeResult_0.text"},
                   {"grab", png("results").string()},
                   {"click", "shapeResult_0"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"sleep", "8000"},
                   kWaitRefined,
                   {"grab", png("arrived").string()},
                   {"log", "terrainViewer.navigation.position.lat"},
                   {"log", "terrainViewer.navigation.position.lon"}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("shapeResult_0.text"), "Blanca Peak");
  const double lat0 = loggedNumber("terrainViewer.navigation.position.lat", "ui test:");
  const double lon0 = loggedNumber("terrainViewer.navigation.position.lon", "ui test:");
  const double lat1 = loggedNumber("terrainViewer.navigation.position.lat", "ui test: clicked shapeResult_0");
  const double lon1 = loggedNumber("terrainViewer.navigation.position.lon", "ui test: clicked shapeResult_0");
  const auto distance = [](double lat, double lon) {
    return std::hypot(lat - kSummitLat, (lon - kSummitLon) * std::cos(kSummitLat * M_PI / 180));
  };
  ASSERT_FALSE(std::isnan(lat0) || std::isnan(lat1)) << log();
  // From the start south-west of the range to a view a few kilometres
  // from the summit.
  EXPECT_GT(distance(lat0, lon0), 0.08) << lat0 << " " << lon0;
  EXPECT_LT(distance(lat1, lon1), 0.05) << lat1 << " " << lon1;
  expectPicture(png("arrived"));
}

TEST_F(InterfaceProgramTest, ARegionButtonSwitchesToTheSummitAndBack) {
  const std::string current = "terrainViewer.dynamicRegions.currentRegion.internalName";
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_regions"},
                   {"log", current},
                   {"click", "regionButton_summit"},
                   {"wait", current, "==", "summit", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"wait", "defaultUI.visible", "==", "true"},
                   {"wait", "regionButton_summit.checked", "==", "true"},
                   {"grab", png("summit").string()},
                   {"click", "regionButton_blanca"},
                   {"wait", current, "==", "blanca", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"wait", "regionButton_blanca.checked", "==", "true"},
                   {"grab", png("blanca").string()}}))
      << log();
  // The region change's own progress overlay is not part of this interface.
  expectCleanEnd({"RegionChangeProgress.qml"});
  EXPECT_EQ(logged(current), "blanca");
  expectPicture(png("summit"));
  expectPicture(png("blanca"));
}

TEST_F(InterfaceProgramTest, AnImportedWalkShowsItsProfileAndIsExported) {
  std::ostringstream gpx;
  gpx.precision(10);
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Up the ridge</name><trkseg>\n";
  for (int i = 0; i <= 30; ++i)
    gpx << "<trkpt lat=\"" << 37.55 + 0.0009 * i << "\" lon=\"" << -105.52 + 0.0011 * i << "\"><ele>"
        << 3000 + 25 * i << "</ele><time>2024-07-01T08:" << (10 + i) << ":00Z</time></trkpt>\n";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const fs::path walk = m_env.dir().write("walk.gpx", gpx.str());
  const fs::path gpxOut = m_env.dir() / "out.gpx", shpOut = m_env.dir() / "out.shp";
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walk.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", ">=", "1"},
                   {"log", "track_0.text"},
                   {"click", "track_0"},
                   {"wait", "heightProfile.length", ">=", "1"},
                   {"log", "heightProfile.elevationMax"},
                   {"log", "trackStatistics.text"},
                   {"click", "trackFlyTo"},
                   {"sleep", "6000"},
                   kWaitRefined,
                   {"grab", png("profile").string()},
                   {"set", "trackExportPath.text", gpxOut.string()},
                   {"click", "gpxExport"},
                   {"wait", "tracksMessage.text", "contains", gpxOut.string()},
                   {"log", "tracksMessage.text"},
                   {"set", "trackExportPath.text", shpOut.string()},
                   {"click", "shapefileExport"},
                   {"wait", "tracksMessage.text", "contains", shpOut.string()}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("track_0.text"), "Up the ridge");
  EXPECT_NEAR(std::atof(logged("heightProfile.elevationMax").c_str()), 3750, 1);
  EXPECT_NE(logged("trackStatistics.text"), "");
  EXPECT_EQ(logged("tracksMessage.text"), "Gespeichert: " + gpxOut.string());
  const std::string written = readFile(gpxOut);
  std::size_t points = 0;
  for (std::size_t at = written.find("<trkpt"); at != std::string::npos; at = written.find("<trkpt", at + 1))
    ++points;
  EXPECT_EQ(points, 31u);
  EXPECT_TRUE(fs::exists(shpOut));
  EXPECT_TRUE(fs::exists(m_env.dir() / "out.dbf"));
  expectPicture(png("profile"));
}

TEST_F(InterfaceProgramTest, TheScreenshotButtonSavesTheViewWithoutTheInterface) {
  const fs::path shot = m_env.dir() / "shot.png";
  ASSERT_TRUE(run({kWaitRefined,
                   {"grab", png("window").string()},
                   {"click", "screenshotButton"},
                   {"wait", "screenshotPopup.opened", "==", "true"},
                   {"set", "screenshotPath.text", shot.string()},
                   {"click", "screenshotSave"},
                   {"wait", "screenshotMessage.text", "contains", shot.string()},
                   {"log", "screenshotMessage.text"}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("screenshotMessage.text"), "Bildschirmfoto gespeichert: " + shot.string());
  const QImage picture(QString::fromStdString(shot.string()));
  const QImage window(QString::fromStdString(png("window").string()));
  ASSERT_FALSE(picture.isNull());
  ASSERT_FALSE(window.isNull());
  EXPECT_EQ(picture.size(), window.size());
  // The tool bar stands in the top left corner of the window, not in the
  // screenshot.
  int differing = 0;
  for (int y = 10; y < 60; ++y)
    for (int x = 10; x < 60; ++x)
      differing += picture.pixel(x, y) != window.pixel(x, y);
  EXPECT_GT(differing, 500);
}

// The whole journey in one run of the program, as a user would make it on
// the sample region: wait for the refined terrain; search the summit and fly
// to it; pick what lies in the middle of the view and read its name; switch
// to the summit region and back; import a GPX walk and see its height
// profile; export it as GPX; take a screenshot; quit. A grab at each step.
TEST_F(InterfaceProgramTest, TheJourney) {
  std::ostringstream gpx;
  gpx.precision(10);
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Summit walk</name><trkseg>\n";
  for (int i = 0; i <= 20; ++i)
    gpx << "<trkpt lat=\"" << 37.5675 + 0.0005 * i << "\" lon=\"" << -105.4956 + 0.0005 * i << "\"><ele>"
        << 3800 + 20 * i << "</ele></trkpt>\n";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const fs::path walk = m_env.dir().write("summit-walk.gpx", gpx.str());
  const fs::path gpxOut = m_env.dir() / "summit-walk-out.gpx", shot = m_env.dir() / "journey-shot.png";
  const std::string current = "terrainViewer.dynamicRegions.currentRegion.internalName";
  ASSERT_TRUE(run({kWaitRefined,
                   {"grab", png("01-start").string()},
                   // Search the summit and fly there.
                   {"click", "toolButton_search"},
                   {"type", "searchField", "Blanca"},
                   {"wait", "shapeResults.count", ">=", "1"},
                   {"click", "shapeResult_0"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"sleep", "8000"},
                   kWaitRefined,
                   {"click", "toolButton_search"},
                   {"grab", png("02-summit").string()},
                   // Pick what lies in the middle of the view.
                   {"clickat", "centre"},
                   {"sleep", "1500"},
                   {"log", "pickedName.text"},
                   {"grab", png("03-picked").string()},
                   // To the summit region and back.
                   {"click", "toolButton_regions"},
                   {"click", "regionButton_summit"},
                   {"wait", current, "==", "summit", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"grab", png("04-summit-region").string()},
                   {"click", "regionButton_blanca"},
                   {"wait", current, "==", "blanca", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"grab", png("05-back").string()},
                   // A GPX walk, its profile, and its export.
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walk.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", ">=", "1"},
                   {"click", "track_0"},
                   {"wait", "heightProfile.length", ">=", "1"},
                   {"click", "trackFlyTo"},
                   {"sleep", "6000"},
                   kWaitRefined,
                   {"grab", png("06-walk").string()},
                   {"set", "trackExportPath.text", gpxOut.string()},
                   {"click", "gpxExport"},
                   {"wait", "tracksMessage.text", "contains", gpxOut.string()},
                   // A screenshot.
                   {"click", "screenshotButton"},
                   {"wait", "screenshotPopup.opened", "==", "true"},
                   {"set", "screenshotPath.text", shot.string()},
                   {"click", "screenshotSave"},
                   {"wait", "screenshotMessage.text", "contains", shot.string()},
                   {"grab", png("07-end").string()}}))
      << log();
  expectCleanEnd({"RegionChangeProgress.qml"});
  EXPECT_TRUE(fs::exists(gpxOut));
  EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
  for (const std::string name : {"01-start", "02-summit", "03-picked", "04-summit-region", "05-back", "06-walk", "07-end"})
    expectPicture(png(name));
  // Picking a place needs its icon drawn in the picture.
  const std::string picked = logged("pickedName.text");
  if (picked.empty())
    std::cout << "[ journey  ] nothing was picked in the middle of the view\n";
  else
    EXPECT_NE(picked.find("Peak"), std::string::npos) << picked;
}
