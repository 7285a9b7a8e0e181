// The real program on the sample region streamed from the loopback data
// server: its terrain from the server's channels, its summits from the
// server's shape collection (no local copy of either), driven through the
// interface overlay by a script (KORVANE_TEST_UI_SCRIPT). The summits are
// drawn, picked by a click (the card names them) and found by the search,
// whose result flies there; the status bar's badge
// says whether the program streams and switches streaming off and on.

#include "ProgramFixture.h"

#include "engine/renderer/tests/SampleCollectionServer.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/fakes/DeepsearchServer.h"
#include "tests/support/SampleSummit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kSample;
using programrun::kWaitRefined;
using programrun::Step;
using testsupport::readFile;

namespace {

class StreamingProgramTest : public programrun::ProgramFixture {
protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    // One frame at a time on the GUI thread: grabs and clicks see the
    // picture the script waited for.
    m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
    m_env.setVariable("LC_ALL", std::string("C.UTF-8"));
    m_server.start();
    m_collection = std::make_unique<renderertest::SampleCollectionServer>(m_server, (kSample / "blanca").string(),
                                                                          staging());
    ASSERT_GT(m_collection->cells, 10u);
    ASSERT_GT(m_server.addShapeCollection((kSample / "summits").string(), true, true), 0u);
    serveUpdateStatus();
  }
  void TearDown() override { m_server.stop(); }

  fs::path staging() const {
    const fs::path folder = m_env.dir() / "staging";
    fs::create_directories(folder);
    return folder;
  }

  // The sample's files but its summits, under a configuration that takes
  // the terrain and the summits from the data server.
  fs::path dataset() {
    const fs::path folder = m_env.dir() / "dataset";
    if (fs::exists(folder / "korvane-sample.ini"))
      return folder / "korvane-sample.ini";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(kSample)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".ini" && name != "korvane-sample-regions.ini")
        continue;
      if (name.rfind("summits", 0) == 0)
        continue;
      fs::create_symlink(entry.path(), folder / name);
    }
    std::ostringstream text;
    text << "NETWORK/ACTIVE = 1\nNETWORK/SERVER_NAME = 127.0.0.1\nNETWORK/SERVER_PORT = " << m_server.port()
         << "\nNETWORK/SERVER_COLLECTION_ID = coll\nNETWORK/LANGUAGE_ID = en\n"
         << "DATASET_BBNAME = " << (kSample / "blanca.bb").string() << "\n"
         << "LODMESH_BBNAME = " << (kSample / "blanca-models.bb").string() << "\n"
         // No local terrain: every cell comes from the server.
         << "TERRAIN_NAME_0 = blanca-streamed\n"
         << "AVAILABILITY/TOC_SHAPEFILE = 1\n";
    static const std::regex local("^(TERRAIN_NAME_[0-9]+|AVAILABILITY/LOCAL_TOC_SHAPEFILE|"
                                  "LOCAL_SHAPE_TOC_BASENAME_[0-9]+) *=.*");
    std::istringstream sample(readFile(programrun::kSampleConfiguration));
    for (std::string line; std::getline(sample, line);)
      if (!std::regex_match(line, local))
        text << line << "\n";
    return m_env.dir().write("dataset/korvane-sample.ini", text.str());
  }

  // Runs the program on the streamed dataset through the steps (and a close
  // at their end); true when every step passed.
  bool run(const std::vector<Step>& steps, const std::string& suffix = "") {
    return runScript(steps, {"--configuration-file", dataset().string()}, m_env.dir() / ("stderr" + suffix + ".log"),
                     300000);
  }

  std::size_t shapeRequests() const {
    std::size_t n = 0;
    for (const streamingtest::ReceivedPacket& packet : m_server.received())
      n += packet.type == "shapetoc" && packet.item != "tocfile";
    return n;
  }

  streamingtest::DataServer m_server;
  std::unique_ptr<renderertest::SampleCollectionServer> m_collection;
};

TEST_F(StreamingProgramTest, TheStreamedSummitsAreDrawnAndPicked) {
  const fs::path drawn = m_env.dir() / "drawn.png";
  std::vector<Step> steps = {{"wait", "networkBadge.text", "==", "online", "120000"},
                             {"wait", "terrainViewer.shapeDatabase.categories", ">=", "1", "60000"},
                             {"wait", "terrainViewer.shapeDatabase.shapeObjects.count", ">=", "4", "60000"},
                             // From south-west of the range, the summits in view.
                             {"call", "terrainViewer.navigation.set", "37.49", "-105.6", "6200"},
                             {"sleep", "1000"},
                             kWaitRefined,
                             {"grab", drawn.string()}};
  // Where the four summits' icons stand in that view (800 by 600): a click
  // on each in turn until one is picked.
  const int icons[][2] = {{378, 284}, {408, 282}, {415, 293}, {469, 273}, {378, 287}, {408, 285}};
  for (const auto& icon : icons) {
    steps.push_back({"if", "pickCard.shown", "==", "false", "2"});
    steps.push_back({"clickat", std::to_string(icon[0]), std::to_string(icon[1])});
    steps.push_back({"sleep", "1500"});
  }
  steps.push_back({"log", "pickCard.shown"});
  steps.push_back({"log", "pickedName.text"});
  steps.push_back({"texts", "pickCard"});
  // The streamed summits are found by their names, and a result flies there.
  const std::vector<Step> search = {{"log", "terrainViewer.navigation.position.lat"},
                                    {"log", "terrainViewer.navigation.position.lon"},
                                    {"click", "toolButton_search"},
                                    {"type", "searchField", "Blanca"},
                                    {"wait", "shapeResults.count", ">=", "1", "20000"},
                                    {"log", "shapeResult_0.text"},
                                    {"click", "shapeResult_0"},
                                    {"sleep", "1000"},
                                    kWaitRefined,
                                    {"sleep", "8000"},
                                    kWaitRefined,
                                    {"log", "terrainViewer.navigation.position.lat"},
                                    {"log", "terrainViewer.navigation.position.lon"}};
  steps.insert(steps.end(), search.begin(), search.end());
  ASSERT_TRUE(run(steps)) << log();
  EXPECT_EQ(m_exit, 0) << log();

  // The table of contents came from the server on the main collection's
  // connection, the records after it.
  EXPECT_NE(log().find("received the shape table of contents of coll"), std::string::npos) << log();
  EXPECT_GE(shapeRequests(), 4u);
  EXPECT_GT(programrun::pixelsOf(QImage(QString::fromStdString(drawn.string())), programrun::summitIconColour), 20)
      << drawn;
  // A click on a streamed summit's icon picks it: the card shows a place.
  EXPECT_EQ(logged("pickCard.shown"), "true") << log();
  EXPECT_NE(log().find("ui test: text: Place"), std::string::npos) << log();
  EXPECT_FALSE(logged("pickedName.text").empty()) << log();

  // The search finds Blanca Peak among them and its result flies there:
  // from the start south-west of the range to a view a few kilometres
  // from the summit.
  EXPECT_EQ(logged("shapeResult_0.text"), "Blanca Peak") << log();
  const std::string clicked = "ui test: clicked shapeResult_0";
  const double lat0 = loggedNumber("terrainViewer.navigation.position.lat", "ui test: texts");
  const double lon0 = loggedNumber("terrainViewer.navigation.position.lon", "ui test: texts");
  const double lat1 = loggedNumber("terrainViewer.navigation.position.lat", clicked);
  const double lon1 = loggedNumber("terrainViewer.navigation.position.lon", clicked);
  ASSERT_FALSE(std::isnan(lat0) || std::isnan(lat1)) << log();
  const auto fromSummit = [](double lat, double lon) {
    return std::hypot(lat - testsupport::kSummitLat,
                      (lon - testsupport::kSummitLon) * std::cos(testsupport::kSummitLat * M_PI / 180));
  };
  EXPECT_GT(fromSummit(lat0, lon0), 0.08) << lat0 << " " << lon0;
  EXPECT_LT(fromSummit(lat1, lon1), 0.05) << lat1 << " " << lon1;
}

// A streamed dataset with the partner module: the module's first steps
// wait for the streaming to start, then ask the partner's service for its
// regions.
TEST_F(StreamingProgramTest, ThePartnerModuleStartsOnceStreamingHasStarted) {
  fakes::DeepsearchServer partner("svcuser1", "svc pass!");
  partner.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument({}));
  const fs::path configuration = dataset();
  const std::string text = readFile(configuration);
  m_env.dir().write("dataset/korvane-sample.ini",
                    "DEEPSEARCH = 1\nDEEPSEARCH_SERVICE_URL = " + partner.baseUrl() +
                        "\nDEEPSEARCH_SERVICE_USER = svcuser1\nDEEPSEARCH_SERVICE_PASSWORD = svc pass!\n"
                        "DEEPSEARCH_LOGIN_URL = " + partner.baseUrl() + "\n" + text);
  ASSERT_TRUE(run({{"wait", "networkBadge.text", "==", "online", "120000"},
                   {"wait", "terrainViewer.shapeDatabase.shapeObjects.count", ">=", "4", "60000"},
                   {"sleep", "3000"}}))
      << log();
  EXPECT_EQ(m_exit, 0) << log();
  // The default interface takes the steps and says so on standard error.
  const std::string all = log() + readFile(m_env.dir() / "stderr.log");
  EXPECT_EQ(all.find("partner module: first steps at once"), std::string::npos) << all;
  const std::size_t steps = all.find("partner module: first steps once streaming has started");
  ASSERT_NE(steps, std::string::npos) << all;
  EXPECT_EQ(all.find("partner module: first steps", steps + 1), std::string::npos) << "the steps ran twice";
  std::size_t regions = 0;
  for (const auto& request : partner.answeredRequests())
    regions += request.path == "/v2/customers/pistora/regions/";
  EXPECT_EQ(regions, 1u);
}

// Switching streaming on only switches: the badge says "online" once the
// calls have answered, also while the server is gone (the next request that
// fails to send makes the protocol connect again).
TEST_F(StreamingProgramTest, TheBadgeSaysOnlineAndSwitchesStreamingOffAndOnWithOrWithoutTheServer) {
  ASSERT_TRUE(run({{"wait", "networkBadge.text", "==", "online", "120000"},
                   {"click", "networkBadge"},
                   {"wait", "networkBadge.text", "==", "offline"},
                   {"log", "terrainViewer.network.state"},
                   {"click", "networkBadge"},
                   {"wait", "networkBadge.text", "==", "online"}}))
      << log();
  EXPECT_EQ(m_exit, 0) << log();
  EXPECT_EQ(logged("terrainViewer.network.state"), "1") << log();

  // The server is gone: the next start opens from the files on disk, and
  // switching streaming on and off still answers with the calls' results.
  m_server.stop();
  fs::remove(data() / "out.log");
  ASSERT_TRUE(run({{"wait", "networkBadge.text", "==", "online", "120000"},
                   {"click", "networkBadge"},
                   {"wait", "networkBadge.text", "==", "offline"},
                   {"click", "networkBadge"},
                   {"wait", "networkBadge.text", "==", "online"}},
                  "-2"))
      << log();
  EXPECT_EQ(m_exit, 0) << log();
}

// A person who clicks the badge many times a second while streaming
// starts: every click is a switch on or off, and afterwards the badge still
// switches as it should and the program ends as usual.
TEST_F(StreamingProgramTest, ABadgeClickedManyTimesASecondLeavesStreamingSwitchable) {
  std::vector<Step> steps;
  for (int i = 0; i < 60; ++i) {
    steps.push_back({"click", "networkBadge"});
    steps.push_back({"sleep", "15"});
  }
  steps.push_back({"sleep", "1000"});
  steps.push_back({"if", "networkBadge.text", "==", "offline", "1"});
  steps.push_back({"click", "networkBadge"});
  steps.push_back({"wait", "networkBadge.text", "==", "online"});
  steps.push_back({"click", "networkBadge"});
  steps.push_back({"wait", "networkBadge.text", "==", "offline"});
  steps.push_back({"click", "networkBadge"});
  steps.push_back({"wait", "networkBadge.text", "==", "online"});
  ASSERT_TRUE(run(steps)) << log();
  EXPECT_EQ(m_exit, 0) << log();
}

} // namespace
