// The real program on the sample region under Xvfb with the partner module
// against the loopback partner service. The summits, rebuilt by the test,
// carry the partner's routing-point attributes, and a lift of the partner's
// area joins two of them. The route planner's page, opened in the partner
// tool, lays the chooser's items on the summit icons; two picks by click ask
// the service for one route leg, and the result shows on the map: the lift
// turns bold, everything else fades.

#include "PartnerSample.h"
#include "ProgramFixture.h"

#include "tests/fakes/DeepsearchServer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kSample;
using programrun::pixelsOf;
using programrun::Process;
using testsupport::readFile;

namespace {

constexpr const char* kPassword = "svc pass!";

// The leg from Blanca Peak to Ellingwood Point: the lift alone, 6 minutes.
const fakes::DeepsearchRoute kLiftLeg{1, 0, 6, 0, 0, 6, {{"L1", "P1", "P2", 6.0, 1200}}};

bool liftColour(const QColor& c) { return c.blue() > 150 && c.red() < 90 && c.green() < 140; }
// The route planner page's rings and markers.
bool chooserColour(const QColor& c) { return c.red() > 180 && c.green() < 80 && c.blue() > 90 && c.blue() < 170; }

class PartnerProgramTest : public programrun::ProgramFixture {
protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    // The sample beside the test's summits, with the partner module on.
    bool built = false;
    programrun::writePartnerSample(m_env.dir(), "sample", kSample, KORVANE_SHAPE_BUILDER, m_server.baseUrl(),
                                   "svcuser1", kPassword, built);
    ASSERT_TRUE(built);
    // The program asks for the regions at the start; none keeps the queue
    // free for the route.
    m_server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument({}));
    m_server.setReply("GET", "/v2/customers/pistora/regions/tirol/areas/stubai/routes/P1,P2", 200,
                      fakes::routeDocument(kLiftLeg));
    // One frame at a time on the GUI thread: grabs and clicks see the
    // picture the test waited for.
    m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  }
  fs::path configuration() const { return m_env.dir() / "sample/korvane-sample.ini"; }
  std::vector<fakes::DeepsearchRequest> routeRequests() const {
    std::vector<fakes::DeepsearchRequest> found;
    for (const auto& request : m_server.answeredRequests())
      if (request.path.find("/routes/") != std::string::npos)
        found.push_back(request);
    return found;
  }

  fakes::DeepsearchServer m_server{"svcuser1", kPassword};
};

} // namespace

TEST_F(PartnerProgramTest, TwoPickedSummitsAskForOneRouteLegAndTheResultShowsOnTheMap) {
  const std::string steps = "chooser:on,grab:" + png("choosing").string() +
                            ",chooser:pick:Blanca Peak,chooser:pick:Ellingwood Point,wait:500,grab:" +
                            png("chosen").string() + ",chooser:route:expert,grab:" + png("route").string();
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", steps);
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  serveUpdateStatus();
  Process korvane(KORVANE_PROGRAM, {"--configuration-file", configuration().string(), "--region-index", "1"}, start());
  ASSERT_EQ(korvane.wait(180000), 0) << log();
  ASSERT_NE(at("viewer test: grabbed " + png("route").string()), std::string::npos) << log();

  // Every summit is a routing point; the items of those on screen stand on
  // their icons.
  EXPECT_NE(at("viewer test: chooser on, 4 routing points"), std::string::npos) << log();
  const std::regex item(R"(chooser item '([^']+)' at (-?\d+),(-?\d+), icon at (-?\d+),(-?\d+))");
  const std::string all = log();
  int items = 0;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), item); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    ++items;
    const int dx = std::stoi(m[2]) - std::stoi(m[4]), dy = std::stoi(m[3]) - std::stoi(m[5]);
    EXPECT_GE(std::stoi(m[4]), 0) << m[1] << ": no icon in the picture";
    // Straight above the icon's top, as the point's marker position is.
    EXPECT_LE(std::abs(dx), 8) << m[1] << " stands beside its icon";
    EXPECT_LE(std::abs(dy), 40) << m[1] << " stands apart from its icon";
  }
  EXPECT_GE(items, 2) << log();

  // Two clicks, two targets in order, numbered markers.
  EXPECT_NE(at("chooser targets 'Blanca Peak' 'Ellingwood Point', markers Blanca Peak=0 Ellingwood Point=1"),
            std::string::npos)
      << log();
  // One leg, asked with the service's credentials.
  const auto legs = routeRequests();
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].path, "/v2/customers/pistora/regions/tirol/areas/stubai/routes/P1,P2");
  EXPECT_NE(legs[0].query.find("expert"), std::string::npos) << legs[0].query;
  // The result: complete, the lift bold, every other shape faded (the
  // test's five and the sample's three trails), the route's points as
  // overlays.
  EXPECT_NE(at("viewer test: route state 1, querying 1, ids 'tirol/stubai/L1', points 'tirol/stubai/P1 "
               "tirol/stubai/P2', 1 bold and 7 faded of 8 shapes, 2 overlays"),
            std::string::npos)
      << log();

  const QImage choosing(QString::fromStdString(png("choosing").string()));
  ASSERT_FALSE(choosing.isNull());
  EXPECT_GT(pixelsOf(choosing, chooserColour), 3 * 50) << "the items are not drawn";
  const QImage chosen(QString::fromStdString(png("chosen").string()));
  const QImage route(QString::fromStdString(png("route").string()));
  ASSERT_FALSE(chosen.isNull());
  ASSERT_FALSE(route.isNull());
  // The lift is drawn before and bolder after; the summits fade.
  const long liftBefore = pixelsOf(chosen, liftColour), liftAfter = pixelsOf(route, liftColour);
  EXPECT_GT(liftBefore, 20);
  // A line, not a wall over the picture.
  const long aFiftieth = long(chosen.width()) * chosen.height() / 50;
  EXPECT_LT(liftBefore, aFiftieth);
  EXPECT_LT(liftAfter, aFiftieth);
  EXPECT_GT(liftAfter, liftBefore * 5 / 4) << liftBefore << " lift pixels before, " << liftAfter << " after";
  const long iconsBefore = pixelsOf(chosen, programrun::summitIconColour);
  EXPECT_GT(iconsBefore, 40);
  EXPECT_LT(pixelsOf(route, programrun::summitIconColour), iconsBefore / 2);
}
