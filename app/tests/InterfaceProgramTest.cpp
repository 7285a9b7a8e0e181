// The real program on the sample region under Xvfb, driven through its
// interface overlay as a user would: the test writes a script of steps
// (KORVANE_TEST_UI_SCRIPT) that finds the overlay's items by objectName,
// clicks and types into them and waits for what they show. Every run fails
// on any QML warning in the logs; window grabs go to KORVANE_TEST_PNG_DIR
// when it is set (else into the test's temporary folder).

#include "ProgramFixture.h"

#include "engine/foundation/ini/EncipheredIni.h"
#include "tests/fakes/CommunityServer.h"
#include "tests/fakes/ConfigurationServer.h"
#include "tests/fakes/NodeStore.h"
#include "tests/support/NmeaLog.h"
#include "tests/support/SampleSummit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QString>
#include <QXmlStreamReader>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;
using programrun::Process;
using programrun::Step;
using programrun::kSampleConfiguration;
using programrun::kWaitRefined;
using programrun::qmlWarnings;
using programrun::unexpectedErrorLines;
using programrun::unexpectedWarningLines;
using testsupport::readFile;

namespace {

using testsupport::kSummitLat;
using testsupport::kSummitLon;

// The sample's configuration for a copy in another folder: its files
// named by absolute paths.
std::string relocatedSample() {
  std::string configuration = readFile(kSampleConfiguration);
  const std::string folder = fs::path(kSampleConfiguration).parent_path().string();
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"TERRAIN_DIR = .", "TERRAIN_DIR = " + folder},
                                 {"SHAPE_DIR = .", "SHAPE_DIR = " + folder},
                                 {"DYNAMIC_REGIONS_CONFIG_FILE = ", "DYNAMIC_REGIONS_CONFIG_FILE = " + folder + "/"}}) {
    const std::size_t at = configuration.find(from);
    if (at != std::string::npos)
      configuration.replace(at, from.size(), to);
  }
  return configuration;
}

// The categories of places the interface's tree holds.
const std::string kPlaceCategories = "terrainViewer.shapeDatabase.categories";

class InterfaceProgramTest : public programrun::ProgramFixture {
protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    // One frame at a time on the GUI thread: grabs and clicks see the
    // picture the test waited for.
    m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
    // No system language: the interface speaks the sample's default, English.
    m_env.setVariable("LC_ALL", std::string("C.UTF-8"));
  }
  // Runs the program (on the offline sample unless other arguments are
  // given) with the script of the steps; true when every step passed.
  bool run(const std::vector<Step>& steps, const std::vector<std::string>& arguments = {}) {
    return runScript(steps, arguments.empty() ? std::vector<std::string>{"--offline", "--configuration-file",
                                                                         kSampleConfiguration}
                                              : arguments,
                     m_stderr);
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
};

// Opens each panel in turn and grabs it into the file `png` names for it.
std::vector<Step> everyPanel(const std::function<fs::path(const std::string&)>& png) {
  std::vector<Step> steps = {kWaitRefined, {"wait", "defaultUI.visible", "==", "true"},
                             {"grab", png("start").string()},
                             {"log", "toolButton_community.visible"}};
  for (const std::string tool : {"search", "regions", "layers", "tracks", "settings"}) {
    steps.push_back({"click", "toolButton_" + tool});
    steps.push_back({"wait", "toolPanel.visible", "==", "true"});
    steps.push_back({"sleep", "300"});
    steps.push_back({"grab", png(tool).string()});
  }
  steps.push_back({"click", "toolButton_settings"});
  steps.push_back({"wait", "toolPanel.visible", "==", "false"});
  steps.push_back({"log", "positionReadout.text"});
  return steps;
}

} // namespace

// The journey's error-log check: lines a start writes pass, a new error or
// warning line (or a known one about another file) does not.
TEST(InterfaceErrorLog, OnlyTheExpectedStartLinesPass) {
  const std::string start =
      "2026-Dec-13 18:50:19.854994 [e] basePath: /tmp/t\n"
      "2026-Dec-13 18:50:19.859066 [e] Starting cURL dispatch thread.\n"
      "2026-Dec-13 18:50:19.859880 [w 1] Connecting to server: localhost:4242\n"
      "2026-Dec-13 18:50:20.200302 [e] boost::filesystem::directory_iterator::construct: No such file or "
      "directory: \"/tmp/t/fonts\"\n"
      "2026-Dec-13 18:50:20.229371 [e] \"/tmp/t/xdg-cache/coverage/content.index\" not found\n"
      "2026-Dec-13 18:50:20.229400 [e] Error opening file /tmp/t/xdg-cache/coverage/content.index\n"
      "2026-Dec-13 18:50:20.229433 [e] Error opening file coverage/names.ini\n"
      "2026-Dec-13 18:50:20.290853 [i 10] loading the index file \"/tmp/t/tracks/index.dat\" failed: IStreamWrapper: "
      "error opening file stream\n"
      "2026-Dec-13 18:50:21.151778 [e] NavigationMode NM_HELICOPTER not registered.\n"
      "2026-Dec-13 18:50:21.151790 [w 10] Unknown control Mode 'NM_HELICOPTER'. Mode not changed.\n"
      "2026-Dec-13 18:50:21.200100 [w 10] Partner information lifts not received: Couldn't resolve host name\n"
      "2026-Dec-13 18:50:41.204178 [e] Error opening file datasets/blanca.tiles\n";
  EXPECT_EQ(unexpectedErrorLines(start), std::vector<std::string>{});
  EXPECT_EQ(unexpectedWarningLines(start), std::vector<std::string>{});
  const std::vector<std::string> faults = {
      // A track index that is there but broken.
      "2026-Dec-13 18:50:20.290853 [e] loading the index file \"/tmp/t/tracks/index.dat\" failed: invalid index "
      "file FourCC",
      "2026-Dec-13 18:50:37.318052 [e] region change to 1 failed: no collection",
      "2026-Dec-13 18:50:37.318122 [e] Error opening file /tmp/t/sample/blanca.wb",
      "2026-Dec-13 18:50:37.318122 [e] \"/tmp/t/sample/summits.toc\" not found",
      // A region change that drops the dataset's places.
      "2026-Dec-13 18:50:37.318200 [e] No basename for local TOC database specfied. For key: "
      "blanca/LOCAL_SHAPE_TOC_BASENAME"};
  std::string text = start;
  for (const auto& line : faults)
    text += line + "\n";
  EXPECT_EQ(unexpectedErrorLines(text), faults);

  const std::vector<std::string> warnings = {
      "2026-Dec-13 18:50:37.400000 [w 10] Partner information lifts not received: HTTP status 500",
      "2026-Dec-13 18:50:37.400100 [w 1] Unknown control Mode 'NM_BENCHMARK'. Mode not changed.",
      "2026-Dec-13 18:50:37.400200 [w 10] Unknown control Mode 'NM_BENCHMARK'. Mode not changed.",
      "2026-Dec-13 18:50:37.400300 [w 5] community: the track list could not be read"};
  text = start;
  for (const auto& line : warnings)
    text += line + "\n";
  EXPECT_EQ(unexpectedWarningLines(text), warnings);
  EXPECT_EQ(unexpectedErrorLines(text), std::vector<std::string>{}) << "warnings are no errors";
}

TEST_F(InterfaceProgramTest, TheOverlayLoadsWithoutQmlWarningsAndShowsEveryPanel) {
  ASSERT_TRUE(run(everyPanel([&](const std::string& step) { return png(step); }))) << log();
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
  ASSERT_TRUE(run(everyPanel([&](const std::string& step) { return png(step); }))) << log();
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
                   {"wait", kPlaceCategories, ">=", "1", "20000"},
                   // From south-west of the range.
                   {"call", "terrainViewer.navigation.set", "37.49", "-105.6", "6200"},
                   {"sleep", "1000"},
                   kWaitRefined,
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
                   {"click", "regionButton_summit"},
                   {"wait", current, "==", "summit", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"wait", "defaultUI.visible", "==", "true"},
                   {"wait", "regionButton_summit.highlighted", "==", "true"},
                   {"grab", png("summit").string()},
                   {"click", "regionButton_blanca"},
                   {"wait", current, "==", "blanca", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"wait", "regionButton_blanca.highlighted", "==", "true"},
                   {"log", current},
                   {"grab", png("blanca").string()}}))
      << log();
  // The region change's own progress overlay is not part of this interface.
  expectCleanEnd();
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
                   {"log", "heightProfile.elevationMin"},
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
  // The walk climbs 750 m; the profile's heights come from the terrain.
  const double top = std::atof(logged("heightProfile.elevationMax").c_str());
  const double bottom = std::atof(logged("heightProfile.elevationMin").c_str());
  EXPECT_GT(top - bottom, 300) << top << " " << bottom;
  EXPECT_NE(logged("trackStatistics.text"), "");
  EXPECT_EQ(logged("tracksMessage.text"), "Saved: " + gpxOut.string());
  const std::string written = readFile(gpxOut);
  std::size_t points = 0;
  for (std::size_t at = written.find("<trkpt"); at != std::string::npos; at = written.find("<trkpt", at + 1))
    ++points;
  EXPECT_EQ(points, 31u);
  EXPECT_TRUE(fs::exists(shpOut));
  EXPECT_TRUE(fs::exists(m_env.dir() / "out.dbf"));
  expectPicture(png("profile"));
}

// A file cut off part way is said to be no complete XML, the waypoints of
// a whole one are counted as skipped, and a typed target that names an
// existing file is replaced only after the person says so: "Cancel" keeps
// it, "Replace" writes the track.
TEST_F(InterfaceProgramTest, ImportsSayWhatTheySkipAndATypedTargetIsReplacedOnlyWhenConfirmed) {
  std::ostringstream gpx;
  gpx.precision(10);
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">\n"
         "<wpt lat=\"37.55\" lon=\"-105.52\"><name>Hut</name></wpt>\n"
         "<wpt lat=\"37.56\" lon=\"-105.51\"><name>Lake</name></wpt>\n<trk><name>Loop</name><trkseg>\n";
  for (int i = 0; i <= 10; ++i)
    gpx << "<trkpt lat=\"" << 37.55 + 0.0009 * i << "\" lon=\"" << -105.52 + 0.0011 * i << "\"><ele>"
        << 3000 + 25 * i << "</ele></trkpt>\n";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const std::string whole = gpx.str();
  const fs::path walk = m_env.dir().write("loop.gpx", whole);
  const fs::path cut = m_env.dir().write("cut.gpx", whole.substr(0, whole.size() / 2));
  const fs::path kept = m_env.dir().write("kept.gpx", "keep me\n");
  const fs::path replaced = m_env.dir().write("replaced.gpx", "replace me\n");
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", cut.string()},
                   {"click", "gpxImport"},
                   {"wait", "tracksMessage.text", "contains", "is not a complete XML file"},
                   {"log", "tracksMessage.text"},
                   {"set", "gpxImportPath.text", walk.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", ">=", "1"},
                   {"wait", "tracksMessage.text", "contains", "2 waypoints skipped"},
                   {"click", "track_0"},
                   {"set", "trackExportPath.text", kept.string()},
                   {"click", "gpxExport"},
                   {"wait", "trackExportReplace.opened", "==", "true"},
                   {"log", "trackExportReplaceText.text"},
                   {"click", "trackExportReplaceNo"},
                   {"wait", "trackExportReplace.opened", "==", "false"},
                   {"wait", "tracksMessage.text", "==", "Not saved: " + kept.string()},
                   {"set", "trackExportPath.text", replaced.string()},
                   {"click", "gpxExport"},
                   {"wait", "trackExportReplace.opened", "==", "true"},
                   {"click", "trackExportReplaceYes"},
                   {"wait", "trackExportReplace.opened", "==", "false"},
                   {"wait", "tracksMessage.text", "==", "Saved: " + replaced.string()}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("tracksMessage.text").rfind(cut.string() + " is not a complete XML file", 0), 0u) << log();
  EXPECT_EQ(logged("trackExportReplaceText.text"), kept.string() + " already exists.");
  EXPECT_EQ(readFile(kept), "keep me\n");
  EXPECT_NE(readFile(replaced).find("<trkpt"), std::string::npos);
}

// Paths whose characters mean something in a URL ("#", "%", "?", a space)
// reach the files as they were typed or picked: import, export, the export
// path picked in the dialog, and a screenshot.
TEST_F(InterfaceProgramTest, PathsWithUrlCharactersReachTheirFiles) {
  const fs::path folder = m_env.dir() / "walks #1 %41 ?x";
  fs::create_directories(folder);
  std::ostringstream gpx;
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Odd folder</name><trkseg>\n";
  for (int i = 0; i <= 10; ++i)
    gpx << "<trkpt lat=\"" << 37.55 + 0.0009 * i << "\" lon=\"" << -105.52 + 0.0011 * i << "\"><ele>"
        << 3000 + 25 * i << "</ele></trkpt>\n";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const fs::path walk = folder / "walk #2 %20.gpx";
  { std::ofstream(walk.string()) << gpx.str(); }
  const fs::path typed = folder / "typed #3 %25?.gpx", picked = folder / "picked #4 %2F.gpx",
                 shot = folder / "shot #5 %3F?.png";
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"click", "gpxImportBrowse"},
                   {"wait", "gpxImportChooser.dialogVisible", "==", "true"},
                   {"call", "gpxImportChooser.choose", walk.string()},
                   {"wait", "trackList.count", ">=", "1"},
                   {"log", "track_0.text"},
                   {"click", "track_0"},
                   {"set", "trackExportPath.text", typed.string()},
                   {"click", "gpxExport"},
                   {"wait", "tracksMessage.text", "contains", typed.string()},
                   {"click", "trackExportBrowse"},
                   {"wait", "trackExportChooser.dialogVisible", "==", "true"},
                   {"call", "trackExportChooser.choose", picked.string()},
                   {"wait", "trackExportPath.text", "==", picked.string()},
                   {"click", "gpxExport"},
                   {"wait", "tracksMessage.text", "contains", picked.string()},
                   {"click", "screenshotButton"},
                   {"wait", "screenshotPopup.opened", "==", "true"},
                   {"set", "screenshotPath.text", shot.string()},
                   {"click", "screenshotSave"},
                   {"wait", "screenshotMessage.text", "contains", shot.string()},
                   {"log", "screenshotMessage.text"}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("track_0.text"), "Odd folder");
  EXPECT_NE(readFile(typed).find("<trkpt"), std::string::npos);
  EXPECT_NE(readFile(picked).find("<trkpt"), std::string::npos);
  EXPECT_EQ(logged("screenshotMessage.text"), "Screenshot saved: " + shot.string());
  EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
}

// Recording where no position source sends anything (no GeoClue, no
// receiver): the record button says so and no track is left behind.
TEST_F(InterfaceProgramTest, RecordingWithoutAPositionSourceRecordsNothing) {
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"click", "trackRecord"},
                   {"sleep", "500"},
                   {"wait", "trackRecorder.recording", "==", "false", "40000"},
                   {"log", "recordingStatus.text"},
                   {"log", "trackList.count"},
                   // A message of the old language goes with it.
                   {"call", "language.activated", "2"},
                   {"wait", "terrainViewer.internationalization.language", "==", "it"},
                   {"log", "recordingStatus.text"}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("recordingStatus.text"), "") << "the recorder's message stayed in the old language";
  const std::string key = "ui test: recordingStatus.text = ";
  const std::size_t first = log().find(key);
  ASSERT_NE(first, std::string::npos) << log();
  const std::string status = log().substr(first + key.size(), log().find('\n', first) - first - key.size());
  EXPECT_TRUE(status == "No position source found" || status.find("nothing recorded") != std::string::npos)
      << status;
  EXPECT_EQ(logged("trackList.count"), "0");
}

// Deleting asks first, and cancelling keeps the track; a screenshot is
// offered in the user's pictures folder, not in the program's data.
// An imported track is shown: its box is checked and its line is drawn;
// unchecking the box takes the line away.
TEST_F(InterfaceProgramTest, AnImportedTrackIsShownAndItsBoxSaysSo) {
  std::ostringstream gpx;
  gpx.precision(10);
  gpx << "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Shown</name><trkseg>";
  for (int i = 0; i <= 30; ++i)
    gpx << "<trkpt lat=\"" << 37.55 + 0.0009 * i << "\" lon=\"" << -105.52 + 0.0011 * i << "\"><ele>"
        << 3000 + 25 * i << "</ele></trkpt>";
  gpx << "</trkseg></trk></gpx>";
  const fs::path walk = m_env.dir().write("shown.gpx", gpx.str());
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walk.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", "==", "1"},
                   {"log", "trackShown_0.checked"},
                   {"click", "track_0"},
                   {"click", "trackFlyTo"},
                   {"sleep", "6000"},
                   kWaitRefined,
                   // The panel closed, so that it covers no part of the walk.
                   {"click", "toolButton_tracks"},
                   {"wait", "toolPanel.visible", "==", "false"},
                   {"sleep", "500"},
                   {"grab", png("shown").string()},
                   {"click", "toolButton_tracks"},
                   {"wait", "toolPanel.visible", "==", "true"},
                   {"click", "trackShown_0"},
                   {"log", "trackShown_0.checked"},
                   {"click", "toolButton_tracks"},
                   {"wait", "toolPanel.visible", "==", "false"},
                   {"sleep", "1000"},
                   {"grab", png("hidden").string()}}))
      << log();
  expectCleanEnd();
  const std::string key = "ui test: trackShown_0.checked = ";
  const std::size_t first = log().find(key);
  ASSERT_NE(first, std::string::npos) << log();
  EXPECT_EQ(log().substr(first + key.size(), 4), "true") << "the box of the imported track is not checked";
  EXPECT_EQ(logged("trackShown_0.checked"), "false");
  const auto trackColour = [](const QColor& c) { return c.red() > 120 && c.green() < 90 && c.blue() > 150; };
  const auto trackPixels = [&](const std::string& name) {
    const QImage picture(QString::fromStdString(png(name).string()));
    EXPECT_FALSE(picture.isNull()) << name;
    long count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        count += trackColour(picture.pixelColor(x, y)) ? 1 : 0;
    return count;
  };
  const long shown = trackPixels("shown"), hidden = trackPixels("hidden");
  EXPECT_GT(shown, hidden + 200) << "the checked track is not drawn: " << shown << " against " << hidden;
}

TEST_F(InterfaceProgramTest, DeletingAsksAndScreenshotsGoToThePicturesFolder) {
  std::ostringstream gpx;
  gpx << "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Short</name><trkseg>";
  for (int i = 0; i < 3; ++i)
    gpx << "<trkpt lat=\"" << 37.55 + 0.001 * i << "\" lon=\"-105.52\"><ele>3500</ele></trkpt>";
  gpx << "</trkseg></trk></gpx>";
  const fs::path walk = m_env.dir().write("short.gpx", gpx.str());
  const fs::path pictures = m_env.home() / "Bilder";
  fs::create_directories(pictures);
  m_env.dir().write("xdg-config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walk.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", "==", "1"},
                   {"wait", "tracksMessage.text", "==", "1 track imported"},
                   {"click", "track_0"},
                   {"click", "trackDelete"},
                   {"wait", "trackDeleteConfirm.visible", "==", "true"},
                   {"click", "trackDeleteNo"},
                   {"wait", "trackDeleteConfirm.visible", "==", "false"},
                   {"log", "trackList.count"},
                   {"click", "trackDelete"},
                   {"wait", "trackDeleteConfirm.visible", "==", "true"},
                   {"click", "trackDeleteYes"},
                   {"wait", "trackList.count", "==", "0"},
                   // The import's message named a track that is gone.
                   {"log", "tracksMessage.text"},
                   {"click", "screenshotButton"},
                   {"wait", "screenshotPopup.opened", "==", "true"},
                   {"log", "screenshotPath.text"}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("trackList.count"), "1");
  EXPECT_EQ(logged("tracksMessage.text"), "") << "the import's message outlived the track";
  const std::string offered = logged("screenshotPath.text");
  EXPECT_EQ(offered.rfind(pictures.string() + "/korvane-", 0), 0u) << offered;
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
  EXPECT_EQ(logged("screenshotMessage.text"), "Screenshot saved: " + shot.string());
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

// The community service of the journey and its one user.
struct LoopbackCommunity {
  LoopbackCommunity() : server("xlrest", [this](fakes::CommunityServer& s) { nodes.install(s); }) {
    server.addUser({7, "ann", "s3cretAnnPass", "ann@example.org", "Ann", "Lee", true});
  }
  // The sample, beside the test, with this service and the community tool.
  fs::path configuration(const testsupport::TempDir& dir) const {
    std::string ui = readFile(fs::path(kSampleConfiguration).replace_extension(".ui"));
    const std::string hidden = "<community>Inactive</community>";
    const std::size_t at = ui.find(hidden);
    if (at != std::string::npos)
      ui.replace(at, hidden.size(), "<community>Expandable</community>");
    dir.write("community.ui", ui);
    return dir.write("community.ini", relocatedSample() + "\n[SERVER_COMMUNICATION]\nCOMMUNITY_HOST = " +
                                          server.baseUrl() + "\n");
  }
  bool received(const std::string& text) const {
    for (const auto& body : nodes.posts())
      if (body.find(text) != std::string::npos)
        return true;
    return false;
  }

  fakes::NodeStore nodes;
  fakes::CommunityServer server;
};

// The whole journey in one run of the program, as a user would make it on
// the sample region: wait for the refined terrain; search the summit and fly
// to it; click near the middle of the view and read that it picked the
// summit; change to the summit region and back; log in to the community;
// import a GPX walk picked in the file dialog and see its height profile;
// export it as GPX and upload it; record a short track from a receiver's
// replayed positions, export it as GPX to a file picked in the file dialog
// and upload it; take a screenshot; quit with exit 0, no QML warning, no
// error line beyond the expected ones and the password in no log. A grab at
// each step.
TEST_F(InterfaceProgramTest, TheJourney) {
  LoopbackCommunity community;
  const fs::path configuration = community.configuration(m_env.dir());
  std::ostringstream gpx;
  gpx.precision(10);
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Summit walk</name><trkseg>\n";
  for (int i = 0; i <= 20; ++i)
    gpx << "<trkpt lat=\"" << 37.5675 + 0.0005 * i << "\" lon=\"" << -105.4956 + 0.0005 * i << "\"><ele>"
        << 3800 + 20 * i << "</ele><time>2024-07-01T09:" << (10 + i) << ":00Z</time></trkpt>\n";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const fs::path walk = m_env.dir().write("summit-walk.gpx", gpx.str());
  const fs::path gpxOut = m_env.dir() / "summit-walk-out.gpx", shot = m_env.dir() / "journey-shot.png";
  // The receiver's positions: eight fixes a second apart, up the slope
  // east of the walk.
  std::vector<testsupport::NmeaFix> fixes;
  for (int i = 0; i < 8; ++i)
    fixes.push_back({37.5705 + 0.001 * i, -105.4900 + 0.001 * i, 3900.0 + 3 * i, i, 1.2});
  m_env.setVariable("KORVANE_TEST_NMEA_LOG", m_env.dir().write("walk.nmea", testsupport::nmeaLog(fixes)).string());
  const fs::path recordedOut = m_env.dir() / "recorded.gpx";
  const std::string current = "terrainViewer.dynamicRegions.currentRegion.internalName";
  std::vector<Step> steps = {kWaitRefined,
                   {"grab", png("01-start").string()},
                   // Search the summit and fly there.
                   {"wait", kPlaceCategories, ">=", "1", "20000"},
                   {"click", "toolButton_search"},
                   {"type", "searchField", "Blanca"},
                   {"wait", "shapeResults.count", ">=", "1"},
                   {"grab", png("02-search").string()},
                   {"click", "shapeResult_0"},
                   {"sleep", "1000"},
                   kWaitRefined,
                   {"sleep", "8000"},
                   kWaitRefined,
                   // (The result closed the search panel.)
                   {"grab", png("03-summit").string()},
                   // Pick what lies in the middle of the view: the
                   // summit's icon stands a little above the point the
                   // flight looks at.
                   {"clickat", "centre"},
                   {"sleep", "1500"}};
  // Nothing picked yet: a little higher, up to 100 pixels.
  for (int up = 20; up <= 100; up += 20) {
    steps.push_back({"if", "pickedName.text", "==", "", "2"});
    steps.push_back({"clickat", "centre", "0", std::to_string(-up)});
    steps.push_back({"sleep", "1500"});
  }
  const std::vector<Step> rest = {
                   {"log", "pickedName.text"},
                   {"grab", png("04-picked").string()},
                   // To the summit region and back.
                   {"click", "toolButton_regions"},
                   {"click", "regionButton_summit"},
                   {"wait", current, "==", "summit", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false", "120000"},
                   // Until the change's overlay has gone, it takes the clicks.
                   {"wait", "regionChangeProgress", "gone", "-"},
                   {"wait", "defaultUI.visible", "==", "true"},
                   kWaitRefined,
                   {"grab", png("05-summit-region").string()},
                   {"click", "regionButton_blanca"},
                   {"wait", current, "==", "blanca", "120000"},
                   {"wait", "terrainViewer.dynamicRegions.changing", "==", "false", "120000"},
                   {"wait", "regionChangeProgress", "gone", "-"},
                   {"wait", "defaultUI.visible", "==", "true"},
                   kWaitRefined,
                   {"log", current},
                   {"grab", png("06-back").string()},
                   // The community: log in (its first synchronisation
                   // replaces the local tracks by the account's).
                   {"click", "toolButton_community"},
                   {"set", "communityUser.text", "ann"},
                   {"set", "communityPassword.text", "s3cretAnnPass"},
                   {"click", "communityLogIn"},
                   {"wait", "communityStatus.text", "==", "Logged in as ann"},
                   {"wait", "terrainViewer.community.working", "==", "false"},
                   {"grab", png("07-community").string()},
                   // A GPX walk, its profile, and its export.
                   {"click", "toolButton_tracks"},
                   {"click", "gpxImportBrowse"},
                   {"wait", "gpxImportChooser.dialogVisible", "==", "true"},
                   {"call", "gpxImportChooser.choose", walk.string()},
                   {"wait", "gpxImportChooser.dialogVisible", "==", "false"},
                   {"wait", "trackList.count", ">=", "1"},
                   {"click", "track_0"},
                   {"wait", "heightProfile.length", ">=", "1"},
                   {"click", "trackFlyTo"},
                   {"sleep", "6000"},
                   kWaitRefined,
                   {"grab", png("08-walk").string()},
                   {"set", "trackExportPath.text", gpxOut.string()},
                   {"click", "gpxExport"},
                   {"wait", "tracksMessage.text", "contains", gpxOut.string()},
                   // Upload the walk.
                   {"wait", "trackUpload.visible", "==", "true"},
                   {"click", "trackUpload"},
                   {"wait", "terrainViewer.community.working", "==", "true", "5000"},
                   {"wait", "terrainViewer.community.working", "==", "false"},
                   // Record a short track from the replayed positions.
                   {"click", "trackRecord"},
                   {"wait", "trackRecorder.recording", "==", "true"},
                   {"wait", "trackRecorder.positionCount", ">=", "8"},
                   {"log", "recordingStatus.text"},
                   {"sleep", "1000"},
                   {"grab", png("09-recording").string()},
                   {"click", "trackRecord"},
                   {"wait", "trackRecorder.recording", "==", "false"},
                   {"log", "trackRecorder.track.name"},
                   {"log", "trackList.count"},
                   // Export it as GPX to a file picked in the dialog, and upload it.
                   {"click", "trackExportBrowse"},
                   {"wait", "trackExportChooser.dialogVisible", "==", "true"},
                   {"call", "trackExportChooser.choose", recordedOut.string()},
                   {"wait", "trackExportPath.text", "==", recordedOut.string()},
                   {"click", "gpxExport"},
                   {"wait", "tracksMessage.text", "contains", recordedOut.string()},
                   {"wait", "trackUpload.visible", "==", "true"},
                   {"click", "trackUpload"},
                   {"wait", "terrainViewer.community.working", "==", "true", "5000"},
                   {"wait", "terrainViewer.community.working", "==", "false"},
                   // A screenshot.
                   {"click", "screenshotButton"},
                   {"wait", "screenshotPopup.opened", "==", "true"},
                   {"set", "screenshotPath.text", shot.string()},
                   {"click", "screenshotSave"},
                   {"wait", "screenshotMessage.text", "contains", shot.string()},
                   {"grab", png("10-end").string()}};
  steps.insert(steps.end(), rest.begin(), rest.end());
  serveUpdateStatus();
  ASSERT_TRUE(run(steps, {"--configuration-file", configuration.string()})) << log();
  expectCleanEnd();
  EXPECT_EQ(unexpectedErrorLines(errors()), std::vector<std::string>{}) << errors();
  EXPECT_EQ(unexpectedWarningLines(errors()), std::vector<std::string>{}) << errors();
  EXPECT_EQ(logged("pickedName.text"), "Blanca Peak") << log();
  EXPECT_EQ(logged(current), "blanca");
  EXPECT_TRUE(fs::exists(gpxOut));
  EXPECT_TRUE(community.received("Summit walk")) << community.nodes.posts().size();
  // The recording: every fix a point of the exported file, in order (GPX
  // points carry six significant digits), and the track on the service.
  EXPECT_EQ(logged("recordingStatus.text"), "8 positions");
  const std::string recorded = logged("trackRecorder.track.name");
  EXPECT_EQ(recorded.rfind("Recording ", 0), 0u) << recorded;
  EXPECT_EQ(logged("trackList.count"), "2");
  const std::string exported = fs::exists(recordedOut) ? readFile(recordedOut) : std::string();
  std::vector<std::string> points;
  static const std::regex point(R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">)re");
  for (auto it = std::sregex_iterator(exported.begin(), exported.end(), point); it != std::sregex_iterator(); ++it)
    points.push_back((*it)[1].str() + "," + (*it)[2].str());
  ASSERT_EQ(points.size(), fixes.size()) << exported;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    EXPECT_NEAR(std::atof(points[i].c_str()), fixes[i].latitude, 6e-4) << points[i];
    EXPECT_NEAR(std::atof(points[i].c_str() + points[i].find(',') + 1), fixes[i].longitude, 6e-4) << points[i];
  }
  EXPECT_NE(exported.find("<name>" + recorded + "</name>"), std::string::npos) << exported;
  EXPECT_TRUE(community.received(recorded)) << community.nodes.posts().size();
  EXPECT_EQ(programrun::filesContaining(m_env.dir() / "xdg-data", "s3cretAnnPass"), std::vector<std::string>{});
  EXPECT_EQ(errors().find("s3cretAnnPass"), std::string::npos);
  // Nor the session the service gave (its cookie) or its CSRF token.
  const std::regex secret(community.server.sessionName() + "=[0-9a-f]|csrf[0-9a-f]{4}");
  EXPECT_FALSE(std::regex_search(log(), secret));
  EXPECT_FALSE(std::regex_search(errors(), secret));
  EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
  for (const std::string name : {"01-start", "02-search", "03-summit", "04-picked", "05-summit-region", "06-back",
                                 "07-community", "08-walk", "09-recording", "10-end"})
    expectPicture(png(name));
}

// The journey's start from a link: the dataset comes from the loopback
// configuration server (the sample's configuration with its folder made
// absolute); the interface comes up on it; a second copy started with a
// link to another dataset takes over, and its interface comes up in turn.
TEST_F(InterfaceProgramTest, TheJourneyFromALinkIsTakenOverByASecondLink) {
  std::string configuration = relocatedSample();
  const std::string ui = readFile(fs::path(kSampleConfiguration).replace_extension(".ui"));
  fakes::ConfigurationServer server;
  for (const std::string name : {"blanca", "massif"}) {
    // A downloaded configuration ships enciphered.
    server.put("/configs/" + name + "/config.cfg", enciphered_ini::encipher(configuration));
    server.put("/configs/" + name + "/ui.xml", ui);
  }
  server.start();
  m_env.setVariable("KORVANE_TEST_CONFIG_DOWNLOAD_URL", server.baseUrl() + "/configs/");
  m_env.setVariable("KORVANE_TEST_AUTOSTART_FILE", (m_env.dir() / "autostart.cfg").string());

  // The first copy waits with its interface up until it is told to end.
  writeScript({kWaitRefined, {"grab", png("first").string()}, {"log", "defaultUI.visible"}, {"sleep", "600000"}});
  serveUpdateStatus();
  Process first(KORVANE_PROGRAM, {"--webstart", "ax3d:///blanca"}, start(), m_stderr);
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: defaultUI.visible = true", 120000)) << log();

  writeScript({kWaitRefined, {"grab", png("second").string()}, {"log", "defaultUI.visible"}});
  Process second(KORVANE_PROGRAM, {"--webstart", "ax3d:///massif"}, start(), m_stderr);
  EXPECT_EQ(first.wait(60000), 0) << log();
  EXPECT_NE(log().find("main window: ending for another instance"), std::string::npos) << log();
  const fs::path secondLog = data() / "out-1.log";
  ASSERT_TRUE(programrun::waitForText(secondLog, "ui test: done", 180000)) << readFile(secondLog);
  EXPECT_EQ(second.wait(), 0) << readFile(secondLog);
  EXPECT_NE(readFile(secondLog).find("ui test: defaultUI.visible = true"), std::string::npos) << readFile(secondLog);
  EXPECT_EQ(readFile(secondLog).find("ui test: FAILED"), std::string::npos) << readFile(secondLog);
  m_exit = 0;
  expectCleanEnd();
  EXPECT_EQ(qmlWarnings(readFile(data() / "err-1.log")), std::vector<std::string>{});
  expectPicture(png("first"));
  expectPicture(png("second"));
}

// The community steps against the loopback community service: log in
// through the panel, import a walk and upload it from the tracks panel; the
// password reaches the service and no log.
TEST_F(InterfaceProgramTest, ALoggedInUserUploadsAnImportedWalk) {
  LoopbackCommunity loopback;
  const fs::path cfg = loopback.configuration(m_env.dir());
  std::ostringstream gpx;
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Shared walk</name><trkseg>\n";
  for (int i = 0; i <= 10; ++i)
    gpx << "<trkpt lat=\"" << 37.55 + 0.001 * i << "\" lon=\"" << -105.52 + 0.001 * i << "\"><ele>" << 3000 + 10 * i
        << "</ele><time>2024-07-01T08:" << (10 + i) << ":00Z</time></trkpt>\n";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const fs::path walk = m_env.dir().write("shared.gpx", gpx.str());

  serveUpdateStatus();
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_community"},
                   {"set", "communityUser.text", "ann"},
                   {"set", "communityPassword.text", "s3cretAnnPass"},
                   {"click", "communityLogIn"},
                   {"wait", "communityStatus.text", "==", "Logged in as ann"},
                   {"grab", png("logged-in").string()},
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walk.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", ">=", "1"},
                   {"click", "track_0"},
                   {"wait", "trackUpload.visible", "==", "true"},
                   {"click", "trackUpload"},
                   {"wait", "terrainViewer.community.working", "==", "true", "5000"},
                   {"wait", "terrainViewer.community.working", "==", "false"},
                   {"grab", png("uploaded").string()}},
                  {"--configuration-file", cfg.string()}))
      << log() << errors();
  expectCleanEnd();
  EXPECT_TRUE(loopback.received("Shared walk")) << loopback.nodes.posts().size();
  EXPECT_EQ(loopback.server.receivedPasswords(), std::vector<std::string>{"s3cretAnnPass"});
  EXPECT_EQ(programrun::filesContaining(m_env.dir() / "xdg-data", "s3cretAnnPass"), std::vector<std::string>{});
  EXPECT_EQ(errors().find("s3cretAnnPass"), std::string::npos);
}

namespace {

// The interface's texts of one language: (context, source) to the shown
// text, from the translation sources the build compiles.
using Texts = std::map<std::pair<std::string, std::string>, std::string>;

Texts translationsOf(const std::string& language) {
  Texts texts;
  QFile file(QString::fromStdString(std::string(KORVANE_SOURCE_DIR) + "/resources/translations/translation_" +
                                    language + ".ts"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
  QXmlStreamReader xml(&file);
  std::string context, source;
  bool plural = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement())
      continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText().toStdString();
    } else if (xml.name() == QLatin1String("message")) {
      plural = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText().toStdString();
    } else if ((xml.name() == QLatin1String("translation") && !plural) ||
               xml.name() == QLatin1String("numerusform")) {
      const std::string text = xml.readElementText().toStdString();
      // A plural's first form stands for it.
      if (!text.empty() && !texts.count({context, source}))
        texts[{context, source}] = text;
    }
  }
  return texts;
}

// A text of the interface as a pattern: its place markers stand for any
// text. One with markers may be a part of a longer text and is looked for
// anywhere in a line; one without must be the whole line.
std::regex patternOf(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  static const std::regex marker(R"(%L?[0-9n])");
  const std::string escaped = std::regex_replace(text, special, R"(\$&)");
  const std::string wild = std::regex_replace(escaped, marker, ".*");
  const bool part = std::regex_search(text, marker);
  return std::regex(part ? wild : "^" + wild + "$");
}

// The lines a "texts" step logged, by the language logged before them.
std::map<std::string, std::vector<std::string>> shownTexts(const std::string& log) {
  std::map<std::string, std::vector<std::string>> shown;
  std::string language;
  std::istringstream in(log);
  const std::string marker = "ui test: terrainViewer.internationalization.language = ";
  const std::string text = "ui test: text: ";
  for (std::string line; std::getline(in, line);) {
    std::size_t at = line.find(marker);
    if (at != std::string::npos) {
      language = line.substr(at + marker.size());
      continue;
    }
    at = line.find(text);
    if (at != std::string::npos)
      shown[language].push_back(line.substr(at + text.size()));
  }
  return shown;
}

} // namespace

// Each language the sample offers, switched to as the settings panel does:
// every panel (and a walk's statistics) shows that language's texts, none
// of another language and none of the code's untranslated source texts,
// and dates follow the language.
TEST_F(InterfaceProgramTest, EveryPanelSpeaksTheLanguageInUse) {
  std::ostringstream gpx;
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Ridge</name><trkseg>\n";
  for (int i = 0; i <= 10; ++i)
    gpx << "<trkpt lat=\"" << 37.55 + 0.001 * i << "\" lon=\"" << -105.52 + 0.001 * i << "\"><ele>" << 3000 + 20 * i
        << "</ele><time>2024-07-01T08:" << (10 + i) << ":00Z</time></trkpt>\n";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const fs::path walk = m_env.dir().write("walk.gpx", gpx.str());
  const std::vector<std::string> languages = {"de", "en", "it"};
  std::map<std::string, Texts> texts;
  for (const auto& language : languages)
    texts[language] = translationsOf(language);
  const auto shownAs = [&](const std::string& language, const char* context, const char* source) {
    return texts[language][{context, source}];
  };

  std::vector<Step> steps = {kWaitRefined,
                             {"wait", "defaultUI.visible", "==", "true"},
                             {"click", "toolButton_tracks"},
                             {"set", "gpxImportPath.text", walk.string()},
                             {"click", "gpxImport"},
                             {"wait", "trackList.count", ">=", "1"},
                             // The panel lays the new entry out first.
                             {"sleep", "300"},
                             {"click", "track_0"},
                             {"wait", "heightProfile.length", ">=", "1"},
                             {"click", "toolButton_tracks"}};
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const std::string& language = languages[i];
    steps.push_back({"call", "language.activated", std::to_string(i)});
    steps.push_back({"wait", "toolButton_settings.text", "==", shownAs(language, "DefaultUI", "Einstellungen")});
    steps.push_back({"log", "terrainViewer.internationalization.language"});
    for (const std::string tool : {"search", "regions", "layers", "tracks", "settings"}) {
      steps.push_back({"click", "toolButton_" + tool});
      steps.push_back({"wait", "toolPanel.visible", "==", "true"});
      steps.push_back({"sleep", "200"});
      steps.push_back({"texts", "defaultUI"});
    }
    steps.push_back({"click", "toolButton_settings"});
    steps.push_back({"wait", "toolPanel.visible", "==", "false"});
  }
  ASSERT_TRUE(run(steps)) << log();
  expectCleanEnd();
  EXPECT_EQ(log().find("failed to load and install translation file"), std::string::npos) << log();

  const auto shown = shownTexts(log());
  for (const auto& language : languages) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(shown.count(language)) << log();
    const std::vector<std::string>& lines = shown.at(language);
    const auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    // The places' categories, the tools and a walk's statistics are there.
    EXPECT_TRUE(has(shownAs(language, "LayerPanel", "Kategorien")));
    EXPECT_TRUE(has(shownAs(language, "SearchPanel", "Suche")));
    EXPECT_TRUE(has(shownAs(language, "SettingsPanel", "Sprache")));
    EXPECT_TRUE(has(shownAs(language, "qmlbridge::Track", "activity")));
    EXPECT_TRUE(has(shownAs(language, "qmlbridge::Track", "created on")));

    // What another language, or the untranslated source, would show, and
    // this language shows nowhere.
    std::set<std::string> mine;
    for (const auto& entry : texts[language])
      mine.insert(entry.second);
    std::set<std::string> others;
    for (const auto& [key, text] : texts[language]) {
      others.insert(key.second);
      for (const auto& other : languages)
        if (texts[other].count(key))
          others.insert(texts[other].at(key));
    }
    // A foreign text whose pattern also fits one of this language's own
    // (", height: %L1m" fits ", height: %L1 m") tells nothing.
    std::vector<std::pair<std::string, std::regex>> foreign;
    for (const auto& text : others) {
      const std::regex pattern = patternOf(text);
      if (std::none_of(mine.begin(), mine.end(), [&](const std::string& own) { return std::regex_search(own, pattern); }))
        foreign.emplace_back(text, pattern);
    }
    std::vector<std::string> wrong;
    for (const auto& line : lines)
      for (const auto& [text, pattern] : foreign)
        if (std::regex_search(line, pattern))
          wrong.push_back(line + "  <- " + text);
    EXPECT_EQ(wrong, std::vector<std::string>{});

    // The walk's creation day as the language writes short dates.
    const std::regex dotted(R"(^\d{2}\.\d{2}\.\d{2}$)"), slashed(R"(^\d{1,2}/\d{1,2}/\d{2}$)");
    const auto any = [&](const std::regex& date) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, date); });
    };
    EXPECT_TRUE(any(language == "de" ? dotted : slashed)) << "no date in the form of " << language;
    EXPECT_FALSE(any(language == "de" ? slashed : dotted)) << "a date in another language's form";
  }
}

// What the settings panel changes: the detail comes back at the next start;
// the language starts as the system's again (here none, so the sample's
// default) and the field of view as the renderer's own. The settings file
// holds the version, the hint switch, the detail, the position read-out and
// the installation's identity, and nothing else.
TEST_F(InterfaceProgramTest, TheDetailComesBackAfterARestartAndTheSettingsFileHoldsNothingElse) {
  ASSERT_TRUE(run({kWaitRefined,
                   {"log", "terrainViewer.internationalization.language"},
                   {"log", "terrainViewer.settings.cameraFoV"},
                   {"call", "language.activated", "2"},
                   {"wait", "terrainViewer.internationalization.language", "==", "it"},
                   {"set", "terrainViewer.settings.cameraFoV", "35"},
                   {"set", "terrainViewer.settings.pixelError", "4.5"}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("terrainViewer.internationalization.language"), "en") << "the sample's default";
  const std::string fov = logged("terrainViewer.settings.cameraFoV");
  ASSERT_NE(fov, "");
  ASSERT_NE(fov, "35");
  const std::regex onlyItsKeys(
      "<\\?xml version=\"1\\.0\" encoding=\"utf-8\"\\?>\n<version>1</version><autoShowHint>(true|false)</autoShowHint>"
      "<display><pixelError>4\\.5</pixelError></display><position><format>LatLon_D</format><digits>3</digits>"
      "<type>Camera</type></position><identity>\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}</identity>\n?");
  const std::string file = readFile(data() / "settings.cfg");
  EXPECT_TRUE(std::regex_match(file, onlyItsKeys)) << file;

  // The first run's end must not pass for the second's.
  fs::remove(data() / "out.log");
  ASSERT_TRUE(run({kWaitRefined,
                   {"log", "terrainViewer.internationalization.language"},
                   {"log", "toolButton_settings.text"},
                   {"log", "terrainViewer.settings.cameraFoV"},
                   {"log", "terrainViewer.settings.pixelError"}}))
      << log();
  expectCleanEnd();
  EXPECT_EQ(logged("terrainViewer.internationalization.language"), "en");
  EXPECT_EQ(logged("toolButton_settings.text"), "Settings");
  EXPECT_EQ(logged("terrainViewer.settings.cameraFoV"), fov);
  EXPECT_EQ(logged("terrainViewer.settings.pixelError"), "4.5");
  EXPECT_TRUE(std::regex_match(readFile(data() / "settings.cfg"), onlyItsKeys)) << readFile(data() / "settings.cfg");
}

namespace {

// A GPX file with one walk per name, each a short climb near the summit.
std::string walksGpx(const std::vector<std::string>& names) {
  std::ostringstream gpx;
  gpx.precision(10);
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  for (std::size_t t = 0; t < names.size(); ++t) {
    std::string escaped;
    for (const char c : names[t])
      escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    gpx << "<trk><name>" << escaped << "</name><trkseg>\n";
    for (int i = 0; i <= 12; ++i)
      gpx << "<trkpt lat=\"" << 37.55 + 0.001 * i + 0.004 * t << "\" lon=\"" << -105.52 + 0.001 * i << "\"><ele>"
          << 3000 + 30 * i << "</ele></trkpt>\n";
    gpx << "</trkseg></trk>\n";
  }
  gpx << "</gpx>\n";
  return gpx.str();
}

// The lines of every "texts" step.
std::vector<std::string> allShownTexts(const std::string& log) {
  std::vector<std::string> lines;
  for (const auto& [language, shown] : shownTexts(log))
    lines.insert(lines.end(), shown.begin(), shown.end());
  return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace

// Names from a file or a person show as they are written: tracks named with
// "&" and "&&" are listed with them, in the list and in the question before
// deleting. The regions panel shows each region's
// name and kind, and its place the region's name, in the language in use.
TEST_F(InterfaceProgramTest, NamesShowAsWrittenAndRegionsInTheLanguageInUse) {
  const fs::path walks = m_env.dir().write("walks.gpx", walksGpx({"Gratweg Süd & Ost", "Nordgrat R&D && Co"}));
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walks.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", "==", "2"},
                   {"sleep", "300"},
                   {"click", "track_0"},
                   {"click", "trackDelete"},
                   {"wait", "trackDeleteConfirm.visible", "==", "true"},
                   {"log", "terrainViewer.internationalization.language"},
                   {"texts", "tracksPanel"},
                   {"click", "trackDeleteNo"},
                   {"click", "toolButton_regions"},
                   {"wait", "toolPanel.visible", "==", "true"},
                   {"sleep", "300"},
                   {"texts", "regionPanel"},
                   {"call", "language.activated", "2"},
                   {"wait", "terrainViewer.internationalization.language", "==", "it"},
                   {"log", "terrainViewer.internationalization.language"},
                   {"sleep", "300"},
                   {"texts", "regionPanel"}}))
      << log();
  expectCleanEnd();
  const auto shown = shownTexts(log());
  ASSERT_TRUE(shown.count("en") && shown.count("it")) << log();
  const std::vector<std::string>& en = shown.at("en");
  EXPECT_TRUE(hasLine(en, "Gratweg Süd & Ost")) << testing::PrintToString(en);
  EXPECT_TRUE(hasLine(en, "Nordgrat R&D && Co")) << testing::PrintToString(en);
  const bool askedAboutOne = std::any_of(en.begin(), en.end(), [](const std::string& line) {
    return line.find("“Gratweg Süd & Ost”") != std::string::npos ||
           line.find("“Nordgrat R&D && Co”") != std::string::npos;
  });
  EXPECT_TRUE(askedAboutOne) << testing::PrintToString(en);
  // The massif: its name and kind in English, its places by their names.
  EXPECT_TRUE(hasLine(en, "Blanca Peak massif (Mountain)")) << testing::PrintToString(en);
  EXPECT_TRUE(hasLine(en, "Blanca Peak summit (Mountain)")) << testing::PrintToString(en);
  EXPECT_TRUE(hasLine(en, "Overview")) << testing::PrintToString(en);
  EXPECT_TRUE(hasLine(en, "Blanca Peak summit")) << testing::PrintToString(en);
  EXPECT_FALSE(hasLine(en, "blanca")) << testing::PrintToString(en);
  // In Italian the kind and the place follow at once.
  const std::vector<std::string>& it = shown.at("it");
  EXPECT_TRUE(hasLine(it, "Vetta del Blanca Peak")) << testing::PrintToString(it);
  const auto kindInItalian = [](const std::string& line) { return line.find("(Montagna)") != std::string::npos; };
  EXPECT_EQ(std::count_if(it.begin(), it.end(), kindInItalian), 2) << testing::PrintToString(it);
  for (const auto& line : allShownTexts(log()))
    EXPECT_EQ(line.find("Berg"), std::string::npos) << line;
}

// "Save all shown as a shapefile" writes the tracks whose box is checked and
// no hidden one; a name typed or picked without its ending gets the ending
// of what the button writes.
TEST_F(InterfaceProgramTest, TheShapefileHoldsTheShownTracksAndNamesGetTheirEnding) {
  const fs::path walks = m_env.dir().write("walks.gpx", walksGpx({"Shown ridge", "Hidden gully"}));
  const fs::path shapes = m_env.dir() / "shown", picked = m_env.dir() / "picked";
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walks.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", "==", "2"},
                   {"sleep", "300"},
                   {"log", "track_0.text"},
                   {"log", "track_1.text"},
                   {"if", "track_0.text", "==", "Hidden gully", "1"},
                   {"click", "trackShown_0"},
                   {"if", "track_1.text", "==", "Hidden gully", "1"},
                   {"click", "trackShown_1"},
                   {"log", "trackShown_0.checked"},
                   {"log", "trackShown_1.checked"},
                   {"set", "trackExportPath.text", shapes.string()},
                   {"click", "shapefileExport"},
                   {"wait", "tracksMessage.text", "contains", shapes.string() + ".shp"},
                   {"log", "tracksMessage.text"},
                   {"click", "track_0"},
                   {"click", "trackExportBrowse"},
                   {"wait", "trackExportChooser.dialogVisible", "==", "true"},
                   {"call", "trackExportChooser.choose", picked.string()},
                   {"wait", "trackExportPath.text", "==", picked.string() + ".gpx"},
                   {"click", "gpxExport"},
                   {"wait", "tracksMessage.text", "contains", picked.string() + ".gpx"}}))
      << log();
  expectCleanEnd();
  EXPECT_NE(logged("trackShown_0.checked"), logged("trackShown_1.checked")) << log();
  EXPECT_EQ(logged("tracksMessage.text"), "Saved: " + shapes.string() + ".shp");
  EXPECT_TRUE(fs::exists(m_env.dir() / "shown.shp"));
  const std::string table = readFile(m_env.dir() / "shown.dbf");
  EXPECT_NE(table.find("Shown ridge"), std::string::npos) << table;
  EXPECT_EQ(table.find("Hidden gully"), std::string::npos) << "a hidden track was written";
  EXPECT_FALSE(fs::exists(shapes)) << "the shapefile's name was taken as it was typed";
  EXPECT_NE(readFile(m_env.dir() / "picked.gpx").find("<trkpt"), std::string::npos);
}

// The height profile's heights stand beside its bars, never over them; the
// screenshot's question names the folder of the path it offers; the detail
// slider has more detail at its right end and says so.
TEST_F(InterfaceProgramTest, TheProfileTheScreenshotFolderAndTheDetailSliderSayWhatTheyShow) {
  const fs::path walks = m_env.dir().write("walk.gpx", walksGpx({"Up"}));
  ASSERT_TRUE(run({kWaitRefined,
                   {"click", "toolButton_tracks"},
                   {"set", "gpxImportPath.text", walks.string()},
                   {"click", "gpxImport"},
                   {"wait", "trackList.count", "==", "1"},
                   {"click", "track_0"},
                   {"wait", "heightProfile.length", ">=", "1"},
                   {"sleep", "300"},
                   {"log", "heightProfileTop.x"},
                   {"log", "heightProfileTop.width"},
                   {"log", "heightProfileBottom.x"},
                   {"log", "heightProfileBottom.width"},
                   {"log", "heightProfilePlot.x"},
                   {"log", "heightProfilePlot.width"},
                   {"log", "heightProfileChart.width"},
                   {"click", "toolButton_tracks"},
                   {"click", "screenshotButton"},
                   {"wait", "screenshotPopup.opened", "==", "true"},
                   {"log", "screenshotPath.text"},
                   {"log", "screenshotFolder.text"},
                   {"set", "screenshotPath.text", "/tmp/elsewhere/shot.png"},
                   {"log", "screenshotFolder.text"},
                   {"call", "screenshotPopup.close"},
                   {"click", "toolButton_settings"},
                   {"set", "terrainViewer.settings.pixelError", "1"},
                   {"log", "pixelErrorSlider.position"},
                   {"set", "terrainViewer.settings.pixelError", "16"},
                   {"log", "pixelErrorSlider.position"},
                   {"set", "terrainViewer.settings.pixelError", "2"},
                   {"texts", "settingsPanel"}}))
      << log();
  expectCleanEnd();
  const auto number = [&](const std::string& path) { return std::atof(logged(path).c_str()); };
  EXPECT_LE(number("heightProfileTop.x") + number("heightProfileTop.width"), number("heightProfilePlot.x"));
  EXPECT_LE(number("heightProfileBottom.x") + number("heightProfileBottom.width"), number("heightProfilePlot.x"));
  EXPECT_GT(number("heightProfilePlot.width"), number("heightProfileChart.width") * 0.6);

  const std::string offered = logged("screenshotPath.text");
  const std::size_t slash = offered.rfind('/');
  ASSERT_NE(slash, std::string::npos) << offered;
  EXPECT_NE(log().find("ui test: screenshotFolder.text = Folder: " + offered.substr(0, slash) + "\n"), std::string::npos)
      << log();
  EXPECT_EQ(logged("screenshotFolder.text"), "Folder: /tmp/elsewhere");

  const std::string at = "ui test: pixelErrorSlider.position = ";
  const std::size_t first = log().find(at);
  ASSERT_NE(first, std::string::npos) << log();
  EXPECT_EQ(std::atof(log().c_str() + first + at.size()), 1.0) << "the most detail is not at the right end";
  EXPECT_EQ(number("pixelErrorSlider.position"), 0.0) << "the least detail is not at the left end";
  const auto lines = allShownTexts(log());
  EXPECT_TRUE(hasLine(lines, "more detail →")) << testing::PrintToString(lines);
}
