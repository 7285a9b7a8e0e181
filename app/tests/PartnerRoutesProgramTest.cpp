// The partner module's first steps and the topic routes' marks in the real
// program, driven as a person drives it: an X server of the test's own with
// a window manager, real pointer and key input through xdotool, screen
// grabs, on the partner copy of the sample against the loopback partner
// service. The program's interface driver says where a button stands
// ("where") and what a page shows ("texts"); every action is the test's own
// X input. Grabs go to KORVANE_TEST_PNG_DIR when it is set.

#include "PartnerSample.h"
#include "PersonFixture.h"

#include "tests/fakes/DeepsearchServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kView;
using programrun::kWaitFactor;
using programrun::Process;

namespace {

constexpr const char* kServiceUser = "svcuser1";
constexpr const char* kServicePassword = "svc pass!";
constexpr int kUserId = 5;
const char* const kRegionsPath = "/v2/customers/pistora/regions/";
const char* const kTopicRoutesPath = "/v2/customers/pistora/regions/tirol/areas/stubai/topic-routes/";

// The partner's lift, blue.
bool liftColour(const QColor& c) { return c.blue() > 150 && c.red() < 90 && c.green() < 140; }


class PartnerRoutesProgramTest : public programrun::PersonFixture {
protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (!ready())
      return;
    serveService();
    bool built = false;
    m_configuration = programrun::writePartnerSample(m_env.dir(), "sample", programrun::kSample,
                                                     KORVANE_SHAPE_BUILDER, m_server.baseUrl(), kServiceUser,
                                                     kServicePassword, built);
    ASSERT_TRUE(built);
    // Online: the partner module sends nothing in a program run offline.
    serveUpdateStatus();
  }

  // One region with one area; two topic routes, both over the partner's
  // lift; the user Eva, whose stored favourite is that lift.
  void serveService() {
    m_server.setReply("GET", kRegionsPath, 200,
                      fakes::regionsDocument({{"tirol", "Tirol", {{"stubai", "Stubai", {}}}}}));
    m_server.setReply("GET", kTopicRoutesPath, 200,
                      fakes::topicRoutesDocument({{"T1", "Gipfeltour", "Mit der Gipfelbahn hinauf"},
                                                  {"T2", "Abendrunde", "Noch einmal hinauf"}}));
    fakes::DeepsearchRoute route;
    route.lifts = 1;
    route.liftsDuration = 6;
    route.totalDuration = 6;
    route.steps = {{"L1", "P1", "P2", 6.0, 1200}};
    m_server.setReply("GET", std::string(kTopicRoutesPath) + "T1/", 200,
                      fakes::topicRouteDetailDocument("T1", "Mit der Gipfelbahn hinauf", route));
    m_server.setReply("GET", std::string(kTopicRoutesPath) + "T2/", 200,
                      fakes::topicRouteDetailDocument("T2", "Noch einmal hinauf", route));
    fakes::PartnerUser eva;
    eva.id = kUserId;
    m_server.addSiteUser("eva", "schnee", fakes::loginReply(eva));
    m_server.serveDiary(kUserId, {});
    m_server.serveFavorites(kUserId, {{"tirol", "stubai", {fakes::favorite("snow:liftFavorite", "L1")}}});
  }

  // Starts the program on the partner sample with the interface driver's
  // script, and waits for its window.
  // The script is left open at its end: the test closes the window.
  void startProgram(const std::vector<programrun::Step>& script) {
    writeScript(script, false);
    m_korvane = std::make_unique<Process>(
        KORVANE_PROGRAM,
        std::vector<std::string>{"--configuration-file", m_configuration.string(), "--region-index", "1"}, start(),
        m_stderr);
    ASSERT_NO_FATAL_FAILURE(waitForProgramWindow());
  }

  // Where the driver saw the item the `nth` time it was asked, on the
  // screen; fails the test when the driver never said.
  QPoint where(const std::string& name, std::size_t nth = 1) {
    const std::string key = "ui test: where " + name + " ";
    if (!waitForScript(key, 180.0, nth)) {
      ADD_FAILURE() << "the driver never saw " << name << "\n" << log();
      return QPoint(-1, -1);
    }
    const std::string all = log();
    std::size_t at = std::string::npos;
    for (std::size_t i = 0, from = 0; i < nth; ++i, from = at + 1)
      at = all.find(key, from);
    const std::regex numbers("(-?\\d+),(-?\\d+)");
    std::smatch m;
    const std::string rest = all.substr(at + key.size(), 32);
    if (!std::regex_search(rest, m, numbers))
      return QPoint(-1, -1);
    return QPoint(m_originX + std::stoi(m[1]), m_originY + std::stoi(m[2]));
  }
  void clickAt(const QPoint& at) const { m_x->click(at.x(), at.y()); }
  // The texts the driver logged for its step `texts NAME` (each as a line
  // "ui test: text: ..." before the step's own "texts of NAME").
  std::vector<std::string> textsOf(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream all(log());
    for (std::string line; std::getline(all, line);) {
      if (line.find("ui test: texts of " + name) != std::string::npos)
        break;
      const std::size_t text = line.find("ui test: text: ");
      if (text != std::string::npos)
        lines.push_back(line.substr(text + 15));
      else if (line.find("ui test: ") != std::string::npos)
        lines.clear();
    }
    return lines;
  }
  // Requests for exactly this path that the service answered.
  std::size_t answered(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : m_server.answeredRequests())
      n += request.method == "GET" && request.path == path;
    return n;
  }
  long liftPixels(const QImage& picture) const {
    const QRect inside = at(kView).intersected(picture.rect());
    long n = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x)
        n += liftColour(QColor(picture.pixel(x, y)));
    return n;
  }

  fakes::DeepsearchServer m_server{kServiceUser, kServicePassword};
  fs::path m_configuration;
};

} // namespace

// The default interface takes the module's first steps itself, once: the
// service is asked for its regions once and the topic routes page lists
// each route once. A person logs in and opens the favourites (the stored
// favourite, the lift, turns bold), shows one topic route over the lift and then another, each taken
// away again by "back": the lift stays bold as the favourite made it,
// until the favourite is marked for removal.
TEST_F(PartnerRoutesProgramTest, RouteMarksComeAndGoAndLeaveTheFavouritesBold) {
  const std::string tool = "toolButton_partner";
  ASSERT_NO_FATAL_FAILURE(startProgram({
      {"wait", tool + ".visible", "==", "true", "180000"},
      {"where", tool},
      {"wait", "partnerTool.visible", "==", "true", "60000"},
      {"where", "partnerUserName"},
      {"wait", "partnerUserName.text", "==", "eva", "60000"},
      {"where", "partnerPassword"},
      {"wait", "partnerPassword.text", "==", "schnee", "60000"},
      {"where", "partnerLogIn"},
      {"wait", "partnerTool.loggedIn", "==", "true", "60000"},
      {"where", "partnerPage_favorites"},
      {"wait", "partnerFavorite_0_0.visible", "==", "true", "60000"},
      {"where", "partnerPage_topics"},
      {"wait", "partnerTopicRoute_1.visible", "==", "true", "60000"},
      {"texts", "partnerTopicRouteList"},
      {"where", "partnerTopicRoute_0"},
      {"wait", "partnerTopicRouteSummary.text", "contains", "Lifte: 1", "60000"},
      {"where", "partnerTopicRouteBack"},
      {"wait", "partnerTopicRouteList.visible", "==", "true", "60000"},
      {"where", "partnerTopicRoute_1"},
      {"wait", "partnerTopicRouteSummary.text", "contains", "Lifte: 1", "60000"},
      {"where", "partnerTopicRouteBack"},
      {"wait", "partnerTopicRouteList.visible", "==", "true", "60000"},
      {"where", "partnerPage_favorites"},
      {"wait", "partnerFavoritesPage.visible", "==", "true", "60000"},
      {"log", "partnerFavoriteIcon_0_0.shapes"},
      {"log", "partnerFavoriteIcon_0_0.resolver"},
      {"where", "partnerFolderEdit_0"},
      {"wait", "partnerFavoriteToggle_0_0.visible", "==", "true", "60000"},
      {"where", "partnerFavoriteToggle_0_0"},
      {"wait", "partnerFavoriteToggle_0_0.text", "==", "Behalten", "60000"},
      {"log", "partnerFavoriteToggle_0_0.text"},
  }));
  // The favourites go into one folder per area of the service's regions: a
  // log-in before the regions are in finds no folder for them. The topic
  // routes are asked for once the regions are in.
  ASSERT_TRUE(testsupport::waitFor([&] { return answered(kTopicRoutesPath) > 0; }, 120.0 * kWaitFactor))
      << "the module's first steps never asked for the topic routes\n"
      << log() << errors();
  clickAt(where(tool));
  clickAt(where("partnerUserName"));
  m_x->type("eva");
  clickAt(where("partnerPassword"));
  m_x->type("schnee");
  clickAt(where("partnerLogIn"));
  // The favourites are in once the service has answered them.
  ASSERT_TRUE(testsupport::waitFor([&] { return answered("/v2/users/" + std::to_string(kUserId) + "/favorites") > 0; },
                                   60.0 * kWaitFactor))
      << "the log-in did not go through\n"
      << log() << errors();
  // The favourites page shows the stored favourite: its lift turns bold.
  clickAt(where("partnerPage_favorites"));
  clickAt(where("partnerPage_topics"));
  const QPoint first = where("partnerTopicRoute_0");
  // Each route once, however the module was started.
  const std::vector<std::string> listed = textsOf("partnerTopicRouteList");
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](const std::string& t) { return t.find("Gipfeltour") != std::string::npos; }),
            1)
      << log();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](const std::string& t) { return t.find("Abendrunde") != std::string::npos; }),
            1)
      << log();
  EXPECT_EQ(answered(kRegionsPath), 1u) << "the module's first steps were taken more than once";
  EXPECT_EQ(answered(kTopicRoutesPath), 1u);
  clickAt(first);
  clickAt(where("partnerTopicRouteBack"));
  clickAt(where("partnerTopicRoute_1"));
  clickAt(where("partnerTopicRouteBack", 2));
  // Back at the list (the driver asks for the next button then): the marks
  // are gone, and the lift is the favourite's, bold.
  const QPoint favourites = where("partnerPage_favorites", 2);
  m_x->moveTo(m_originX + 1250, m_originY + 990);
  QImage favouriteShown;
  ASSERT_TRUE(steady(&favouriteShown));
  grab("routes-shown-and-taken-away");
  // The favourite's icon asks the module's resolver about the favourite's
  // shapes (the sample's lift is in the summits' category, which has no
  // icon); marked for removal, the favourite lets the lift go back to its
  // plain width (the camera stays).
  clickAt(favourites);
  EXPECT_TRUE(waitForScript("ui test: partnerFavoriteIcon_0_0.shapes = qmlbridge::ShapeCollection")) << log();
  EXPECT_TRUE(waitForScript("ui test: partnerFavoriteIcon_0_0.resolver = qmlbridge::ShapeIconResolver")) << log();
  clickAt(where("partnerFolderEdit_0"));
  clickAt(where("partnerFavoriteToggle_0_0"));
  ASSERT_TRUE(waitForScript("ui test: partnerFavoriteToggle_0_0.text = Behalten")) << log();
  m_x->moveTo(m_originX + 1250, m_originY + 990);
  QImage letGo;
  ASSERT_TRUE(steady(&letGo));
  grab("favourite-marked-for-removal");
  const long bold = liftPixels(favouriteShown);
  const long plain = liftPixels(letGo);
  ASSERT_GT(plain, 30) << "the lift is not in the view";
  EXPECT_GT(bold, plain * 3 / 2) << bold << " pixels of the favourite's lift, " << plain << " of the lift let go";
  closeAndExpectCleanEnd();
}

// A dataset's own interface that takes the module's first steps as the
// default one does: the viewer takes none of its own, so each topic route
// is listed once and the service is asked for the regions once.
TEST_F(PartnerRoutesProgramTest, AnOwnInterfaceThatTakesTheFirstStepsGetsEachTopicRouteOnce) {
  const fs::path skin = m_env.dir().write("sample/own-skin.qml", R"(import QtQuick 2.15
import de.altiplex 1.0

Rectangle {
    objectName: "ownSkin"
    color: "white"
    width: 400
    height: 60
    property var partner: typeof deepsearch === "undefined" ? null : deepsearch
    property bool stepsTaken: false
    function takeSteps() {
        if (stepsTaken || !partner)
            return
        stepsTaken = true
        partner.retrieveMetaData()
        partner.attachTo(terrainViewer.shapeDatabase)
        terrainViewer.createShapeOverlay(partner.shapeDatabaseIndex)
    }
    // A dataset of local files never streams: the steps follow at once.
    Component.onCompleted: if (!terrainViewer.network.streams) takeSteps()
    Connections {
        target: terrainViewer.network
        function onFirstStreamingStarted() { takeSteps() }
    }
    Repeater {
        id: routes
        model: partner ? partner.topicRoutes : null
        delegate: Item {}
    }
    Text {
        objectName: "ownSkinRoutes"
        text: "topic routes: " + routes.count
    }
}
)");
  {
    std::ifstream in(m_configuration.string());
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    m_env.dir().write("sample/korvane-sample.ini",
                      "UI_COMPONENT = file://" + skin.string() + "\n" + text.str());
  }
  ASSERT_NO_FATAL_FAILURE(startProgram({
      {"wait", "ownSkinRoutes.text", "==", "topic routes: 2", "180000"},
      {"log", "ownSkinRoutes.text"},
  }));
  // The details of both routes are in: every regions request of the first
  // steps went before them.
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return answered(std::string(kTopicRoutesPath) + "T1/") + answered(std::string(kTopicRoutesPath) + "T2/") >= 2; },
      120.0 * kWaitFactor))
      << log() << errors();
  ASSERT_TRUE(waitForScript("ui test: ownSkinRoutes.text = topic routes: 2")) << log();
  EXPECT_EQ(answered(kRegionsPath), 1u) << "the module's first steps were taken more than once";
  EXPECT_EQ(answered(kTopicRoutesPath), 1u);
  EXPECT_EQ(answered(std::string(kTopicRoutesPath) + "T1/"), 1u);
  grab("own-skin");
  closeAndExpectCleanEnd();
}
