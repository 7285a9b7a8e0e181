// The partner module's first steps and the topic routes' marks in the real
// program, driven as a person drives it: an X server of the test's own with
// a window manager, real pointer and key input through xdotool, screen
// grabs, on the partner copy of the sample against the loopback partner
// service. The program's interface driver says where a button stands
// ("where") and what a page shows ("texts"); every action is the test's own
// X input. Grabs go to KORVANE_TEST_PNG_DIR when it is set.

#include "PartnerPersonFixture.h"

#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kRegionsPath;
using programrun::kTopicRoutesPath;
using programrun::kUserId;
using programrun::kWaitFactor;

namespace {

// Two topic routes, both over the partner's lift; Eva's diary is empty.
class PartnerRoutesProgramTest : public programrun::PartnerPersonFixture {
protected:
  PartnerRoutesProgramTest() {
    m_topicRoutes = {{"T1", "Gipfeltour", "Mit der Gipfelbahn hinauf"}, {"T2", "Abendrunde", "Noch einmal hinauf"}};
  }

  // Starts the program on the partner sample with the interface driver's
  // script, and waits for its window.
  // The script is left open at its end: the test closes the window.
  void startProgram(const std::vector<programrun::Step>& script) {
    writeScript(script, false);
    ASSERT_NO_FATAL_FAILURE(openPartnerSample());
  }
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
  ASSERT_TRUE(testsupport::waitFor([&] { return answeredAt(kTopicRoutesPath) > 0; }, 120.0 * kWaitFactor))
      << "the module's first steps never asked for the topic routes\n"
      << log() << errors();
  clickAt(where(tool));
  clickAt(where("partnerUserName"));
  m_x->type("eva");
  clickAt(where("partnerPassword"));
  m_x->type("schnee");
  clickAt(where("partnerLogIn"));
  // The favourites are in once the service has answered them.
  ASSERT_TRUE(testsupport::waitFor([&] { return answeredAt("/v2/users/" + std::to_string(kUserId) + "/favorites") > 0; },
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
  EXPECT_EQ(answeredAt(kRegionsPath), 1u) << "the module's first steps were taken more than once";
  EXPECT_EQ(answeredAt(kTopicRoutesPath), 1u);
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
      [&] { return answeredAt(kTopicRoutesPath + "T1/") + answeredAt(kTopicRoutesPath + "T2/") >= 2; },
      120.0 * kWaitFactor))
      << log() << errors();
  ASSERT_TRUE(waitForScript("ui test: ownSkinRoutes.text = topic routes: 2")) << log();
  EXPECT_EQ(answeredAt(kRegionsPath), 1u) << "the module's first steps were taken more than once";
  EXPECT_EQ(answeredAt(kTopicRoutesPath), 1u);
  EXPECT_EQ(answeredAt(kTopicRoutesPath + "T1/"), 1u);
  grab("own-skin");
  closeAndExpectCleanEnd();
}
