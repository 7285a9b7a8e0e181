// The partner tool's route planner and ski days in the real program, driven
// as a person drives them: an X server of the test's own with a window
// manager, real pointer and key input through xdotool, screen grabs. The
// dataset is the sample with the partner module on, its summits carrying
// the partner's routing-point attributes and a lift of the partner's area
// between two of them, against the loopback partner service and the
// loopback ski performance service.
//
// A person finds a button by looking at the window; the test asks the
// program's interface driver where the button stands ("where") and reads
// what the pages show ("texts"), and takes every action itself, by X input.
// The planner's rings over the map are found in the grab, by their colour.
// Grabs go to KORVANE_TEST_PNG_DIR when it is set.

#include "PartnerSample.h"
#include "PersonFixture.h"

#include "tests/fakes/DeepsearchServer.h"
#include "tests/fakes/SkiPerformanceServer.h"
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
#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kSample;
using programrun::kWaitFactor;
using programrun::Process;
using testsupport::readFile;
using testsupport::XSession;

namespace {

constexpr const char* kPassword = "svc pass!";

// The sample's summits, each a routing point of the partner's area.
using Summit = programrun::PartnerSummit;
const auto& kSummits = programrun::kPartnerSummits;
const char* kLiftName = "Gipfelbahn";
// The tool button the scripts look for.
const std::string kPartnerTool = "toolButton_partner";

// The slope between two summits that no lift joins, by their ids in order.
std::string slopeId(const std::string& a, const std::string& b) { return "S" + std::min(a, b) + std::max(a, b); }
std::string slopeName(const std::string& a, const std::string& b) {
  return "Piste " + std::min(a, b) + "-" + std::max(a, b);
}
bool joinedByLift(const std::string& a, const std::string& b) {
  return (a == "P1" && b == "P2") || (a == "P2" && b == "P1");
}

// A line from one summit to another.
void lineFeature(std::ostream& out, const Summit& a, const Summit& b, const std::string& properties) {
  out << R"( {"type": "Feature", "properties": {)" << properties
      << R"(, "ele": 0, "icon": "", "size": 0, "xmlregion": "tirol", "xmlarea": "stubai"}, )"
      << R"("geometry": {"type": "LineString", "coordinates": [)";
  programrun::writeLineCoordinates(out, a, b);
  out << "]}}";
}

// The summits as routing points, the lift from Blanca Peak to Ellingwood
// Point (its code at the ski performance service is "G1") and a slope
// between every other two summits, in the partner's attributes.
std::string partnerShapes() {
  std::ostringstream out;
  out.precision(10);
  programrun::writeSummitFeatures(out);
  lineFeature(out, kSummits[0], kSummits[1],
              std::string(R"("name": ")") + kLiftName +
                  R"(", "color": "#0040ff", "category": "Lifte", "type": "Sessellift", "xmlid": "L1", "CODE": "G1")");
  for (const Summit& a : kSummits)
    for (const Summit& b : kSummits)
      if (std::string(a.xmlid) < b.xmlid && !joinedByLift(a.xmlid, b.xmlid)) {
        out << ",\n";
        lineFeature(out, a, b,
                    R"("name": ")" + slopeName(a.xmlid, b.xmlid) + R"(", "color": "#208020", "category": "Pisten", )" +
                        R"("xmlid": ")" + slopeId(a.xmlid, b.xmlid) + "\"");
      }
  out << "\n]}\n";
  return out.str();
}

// The service's route between two summits: the lift between Blanca Peak
// and Ellingwood Point, else the slope between them.
fakes::DeepsearchRoute routeBetween(const std::string& from, const std::string& to) {
  if (joinedByLift(from, to))
    return {1, 0, 6, 0, 0, 6, {{"L1", from, to, 6.0, 1200}}};
  return {0, 1, 0, 1500, 9, 9, {{slopeId(from, to), from, to, 0.0, 1500}}};
}

// The ring of a routing point, and the planner's lettered markers.
// The most memory a program held, as /usr/bin/time -v wrote it into
// `timeFile`, in MB; "?" when it wrote none.
std::string mostMemoryHeld(const fs::path& timeFile) {
  const std::string times = readFile(timeFile);
  std::smatch found;
  if (!std::regex_search(times, found, std::regex("Maximum resident set size \\(kbytes\\): (\\d+)")))
    return "?";
  return std::to_string(std::stol(found[1]) / 1024) + " MB";
}

bool plannerColour(QRgb c) { return qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) > 80 && qBlue(c) < 170; }

// The blobs of a colour inside `area`, as their bounding boxes.
std::vector<QRect> blobs(const QImage& picture, const QRect& area, bool (*colour)(QRgb)) {
  const QRect inside = area.intersected(picture.rect());
  std::vector<char> seen(std::size_t(picture.width()) * picture.height(), 0);
  std::vector<QRect> found;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (seen[std::size_t(y) * picture.width() + x] || !colour(picture.pixel(x, y)))
        continue;
      QRect box(x, y, 1, 1);
      std::vector<QPoint> todo{{x, y}};
      seen[std::size_t(y) * picture.width() + x] = 1;
      while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        box = box.united(QRect(p, QSize(1, 1)));
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint n = p + d;
          if (!inside.contains(n) || seen[std::size_t(n.y()) * picture.width() + n.x()] ||
              !colour(picture.pixel(n)))
            continue;
          seen[std::size_t(n.y()) * picture.width() + n.x()] = 1;
          todo.push_back(n);
        }
      }
      found.push_back(box);
    }
  return found;
}

// The texts the tests look for are those of the German interface; the
// driver's script finds the buttons.
class PartnerPlannerProgramTest : public programrun::PersonFixture {
protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (!ready())
      return;

    // The sample beside the test's summits, with the partner module on;
    // the interface settings are the test's own.
    bool built = false;
    programrun::writePartnerSample(m_env.dir(), "sample", kSample, KORVANE_SHAPE_BUILDER, m_server.baseUrl(),
                                   "svcuser1", kPassword, built, partnerShapes(), {"korvane-sample.ui"});
    ASSERT_TRUE(built);
    // The ski performance service's address and season, as the dataset's
    // interface settings give them.
    m_env.dir().write("sample/korvane-sample.ui",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui><settings>\n"
                      "<skiPerformance url=\"" + m_skiService.url() + "\" season=\"323\"/>\n"
                      "<tools><community>Inactive</community></tools>\n</settings></ui>\n");

    m_server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument(fakes::sampleRegions()));
    for (const auto& region : fakes::sampleRegions())
      for (const auto& area : region.areas)
        m_server.setReply("GET",
                          "/v2/customers/pistora/regions/" + region.id + "/areas/" + area.id + "/topic-routes/", 200,
                          fakes::topicRoutesDocument({}));
    for (const Summit& a : kSummits)
      for (const Summit& b : kSummits)
        if (&a != &b)
          m_server.setReply("GET",
                            std::string("/v2/customers/pistora/regions/tirol/areas/stubai/routes/") + a.xmlid + "," +
                                b.xmlid,
                            200, fakes::routeDocument(routeBetween(a.xmlid, b.xmlid)));
  }
  // Starts the program on the partner sample with the interface driver's
  // script, and waits for its window.
  // The script is left open at its end: the test closes the window.
  // The partner tool opened on its planner, two stops chosen (the test
  // clicks them) and the route asked for.
  static std::vector<programrun::Step> plannerSteps(const std::string& timeout) {
    return {{"wait", kPartnerTool + ".visible", "==", "true", timeout},
            {"where", kPartnerTool},
            {"wait", "partnerTool.visible", "==", "true", timeout},
            {"where", "partnerPage_planner"},
            {"wait", "partnerPlannerPage.choosing", "==", "true", timeout},
            {"wait", "partnerPlannerPage.stopCount", "==", "1", timeout},
            {"wait", "partnerPlannerPage.stopCount", "==", "2", timeout},
            {"texts", "partnerPlannerPage"},
            {"where", "plannerCalculate"}};
  }

  void startProgram(const std::vector<programrun::Step>& script) {
    writeScript(script, false);
    serveUpdateStatus();
    m_korvane = std::make_unique<Process>(
        KORVANE_PROGRAM,
        std::vector<std::string>{"--configuration-file", (m_env.dir() / "sample/korvane-sample.ini").string(),
                                 "--region-index", "1"},
        start(), m_stderr);
    ASSERT_NO_FATAL_FAILURE(waitForProgramWindow());
  }

  // Opens the planner, drags the map until two rings show beside the
  // panel, and clicks them: the route's stops, in the order clicked.
  void chooseTwoStops(std::vector<const Summit*>& chosen) {
    click(where(kPartnerTool));
    click(where("partnerPage_planner"));
    ASSERT_TRUE(waitForScript("for partnerPlannerPage.choosing == true")) << log();

    // The rings show over the map once the page is open and the camera has
    // placed them; the summits lie under the open panel at the start, so a
    // person drags the map to the right until two rings show beside it, and
    // clicks them.
    std::vector<QRect> rings;
    const QRect view(m_originX + 680, m_originY + 40, 1280 - m_originX - 700, 880);
    // Rings at rest: two looks in a row find them in the same places (the
    // pointer's moves ask for new pictures, and the rings follow each one).
    const auto findRings = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      std::vector<QRect> found;
      for (const QRect& blob : blobs(m_x->grab(), view, plannerColour))
        if (blob.width() >= 18 && blob.width() <= 40 && blob.height() >= 18 && blob.height() <= 40)
          found.push_back(blob);
      const bool same = found.size() >= 2 && found == rings;
      rings = found;
      return same;
    };
    bool shown = false;
    for (int drag = 0; drag < 4 && !shown; ++drag) {
      if (drag > 0)
        m_x->drag(m_originX + 700, m_originY + 860, m_originX + 1150, m_originY + 860, 1);
      m_x->moveTo(m_originX + 1200, m_originY + 900);
      shown = testsupport::waitFor(findRings, (drag == 0 ? 20.0 : 10.0) * kWaitFactor);
    }
    if (!shown)
      grab("planner-no-rings");
    ASSERT_TRUE(shown) << rings.size() << " rings on the map\n" << log();
    grab("planner-choosing");
    click(rings[0].center());
    ASSERT_TRUE(waitForScript("for partnerPlannerPage.stopCount == 1")) << log();
    // The click may have moved the rest a little.
    m_x->moveTo(m_originX + 1200, m_originY + 900);
    std::vector<QRect> first = rings;
    ASSERT_TRUE(testsupport::waitFor(findRings, 30.0 * kWaitFactor)) << log();
    // The ring not yet chosen: the one farthest from the first click.
    const QPoint chosenAt = first[0].center();
    const QRect next = *std::max_element(rings.begin(), rings.end(), [&](const QRect& a, const QRect& b) {
      return (a.center() - chosenAt).manhattanLength() < (b.center() - chosenAt).manhattanLength();
    });
    click(next.center());
    ASSERT_TRUE(waitForScript("ui test: texts of partnerPlannerPage")) << log();
    grab("planner-stops");
    // The two stops, by their names, in the order they were clicked.
    chosen.clear();
    for (const std::string& text : textsAfter("partnerPlannerPage.stopCount == 2"))
      for (const Summit& s : kSummits)
        if (text == s.name)
          chosen.push_back(&s);
    ASSERT_EQ(chosen.size(), 2u) << log();
  }

  // Where the driver saw the item, on the screen; fails the test when the
  // driver never said.
  QPoint where(const std::string& name) {
    const std::regex line("ui test: where " + name + " (-?\\d+),(-?\\d+)");
    std::smatch m;
    const bool found = testsupport::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          const std::string all = log();
          return std::regex_search(all, m, line) || all.find("ui test: FAILED") != std::string::npos;
        },
        180.0 * kWaitFactor);
    if (!found || m.empty()) {
      ADD_FAILURE() << "the driver never saw " << name << "\n" << log();
      return QPoint(-1, -1);
    }
    return QPoint(m_originX + std::stoi(m[1]), m_originY + std::stoi(m[2]));
  }
  // A click where the driver saw an item, on the screen.
  void click(const QPoint& at) const { m_x->click(at.x(), at.y()); }
  // The texts the driver logged after `after` ("ui test: text: ..."), up
  // to the next step's line.
  std::vector<std::string> textsAfter(const std::string& after) const {
    const std::string all = log();
    std::vector<std::string> texts;
    std::size_t at = all.find(after);
    if (at == std::string::npos)
      return texts;
    std::istringstream lines(all.substr(at));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      const std::size_t text = line.find("ui test: text: ");
      if (text == std::string::npos) {
        if (line.find("ui test: ") != std::string::npos)
          break;
        continue;
      }
      texts.push_back(line.substr(text + 15));
    }
    return texts;
  }
  static bool holds(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
  }
  QRect window() const { return QRect(m_originX, m_originY, 1280 - m_originX, 1024 - m_originY); }
  std::vector<fakes::DeepsearchRequest> routeRequests() const {
    std::vector<fakes::DeepsearchRequest> found;
    for (const auto& request : m_server.answeredRequests())
      if (request.path.find("/routes/") != std::string::npos)
        found.push_back(request);
    return found;
  }

  fakes::DeepsearchServer m_server{"svcuser1", kPassword};
  fakes::SkiPerformanceServer m_skiService{
      200, fakes::skiPerformanceDocument(
               {{"20260305", {{"G1", "13:00"}}}, {"20260304", {{"G1", "09:00"}, {"G1", "09:40"}, {"X9", "11:00"}}}},
               {{"G1", "4174", "4235", "1200", "360", "Gipfelbahn"}})};
};

} // namespace

// The planner's rings lie over the summits; a click on two of them makes
// them the route's stops, "calculate" asks the service for the leg between
// them, and the page shows the route's parts and profile while the map
// shows the route.
TEST_F(PartnerPlannerProgramTest, PlanARouteByClickingTwoPointsAndSeeItsParts) {
  std::vector<programrun::Step> script = plannerSteps("180000");
  script.insert(script.end(), {{"wait", "plannerSummary.visible", "==", "true", "180000"},
                               {"wait", "plannerProfile.visible", "==", "true", "60000"},
                               {"texts", "partnerPlannerPage"},
                               {"log", "partnerPlannerPage.routingData.routeIds"},
                               {"log", "plannerStop.opacity"}});
  ASSERT_NO_FATAL_FAILURE(startProgram(script));
  std::vector<const Summit*> chosen;
  ASSERT_NO_FATAL_FAILURE(chooseTwoStops(chosen));

  click(where("plannerCalculate"));
  ASSERT_TRUE(waitForScript("ui test: plannerStop.opacity")) << log();
  // The route's lettered points take the place of the stops' markers.
  EXPECT_NE(log().find("ui test: plannerStop.opacity = 0"), std::string::npos) << log();
  // The map shows the route, and the page its parts and profile.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  grab("planner-route");

  const auto legs = routeRequests();
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].path, std::string("/v2/customers/pistora/regions/tirol/areas/stubai/routes/") + chosen[0]->xmlid +
                              "," + chosen[1]->xmlid);
  const std::vector<std::string> page = textsAfter("plannerProfile.visible == true");
  // The start, then the step that leads to the second stop.
  EXPECT_TRUE(holds(page, std::string("A Start: Point ") + chosen[0]->xmlid)) << log();
  if (joinedByLift(chosen[0]->xmlid, chosen[1]->xmlid)) {
    EXPECT_TRUE(holds(page, std::string("B mit ") + kLiftName + " (6 min) nach Point " + chosen[1]->xmlid)) << log();
    EXPECT_TRUE(holds(page, "0:06 h, Lifte: 1, Pisten: 0")) << log();
  } else {
    EXPECT_TRUE(holds(page, "B über " + slopeName(chosen[0]->xmlid, chosen[1]->xmlid) + " nach Point " +
                                chosen[1]->xmlid))
        << log();
    EXPECT_TRUE(holds(page, "0:09 h, Lifte: 0, Pisten: 1 (1,5 km)")) << log();
  }
  // The profile spans the heights of the step's line, the two summits'.
  const auto metres = [](double height) {
    char text[32];
    const int m = int(std::lround(height));
    std::snprintf(text, sizeof text, "%d.%03d m", m / 1000, m % 1000);
    return std::string(text);
  };
  EXPECT_TRUE(holds(page, metres(std::max(chosen[0]->ele, chosen[1]->ele)))) << log();
  EXPECT_TRUE(holds(page, metres(std::min(chosen[0]->ele, chosen[1]->ele)))) << log();
  closeAndExpectCleanEnd();
}

// A ski card's number typed and asked for lists the days of the season by
// date; a day shows its lift rides and the descents between them, its
// profile, and its lift on the map.
TEST_F(PartnerPlannerProgramTest, ListSkiDaysOfAnAskedTicket) {
  ASSERT_NO_FATAL_FAILURE(startProgram({
      {"wait", kPartnerTool + ".visible", "==", "true", "180000"},
      {"where", kPartnerTool},
      {"wait", "partnerTool.visible", "==", "true", "180000"},
      {"where", "partnerPage_skidays"},
      {"wait", "skiDaysPage.visible", "==", "true", "180000"},
      {"where", "skiDaysNumber"},
      {"wait", "skiDaysNumber.text", "==", "90817263", "180000"},
      {"where", "skiDaysAsk"},
      {"wait", "skiDaysState.text", "contains", "Skitage gefunden: 2", "180000"},
      {"texts", "skiDaysPage"},
      {"where", "skiDay_0"},
      {"wait", "skiDaySummary.visible", "==", "true", "180000"},
      {"wait", "skiDayProfile.visible", "==", "true", "60000"},
      {"texts", "skiDaysPage"},
  }));
  click(where(kPartnerTool));
  click(where("partnerPage_skidays"));
  click(where("skiDaysNumber"));
  m_x->type("90817263");
  click(where("skiDaysAsk"));
  ASSERT_TRUE(waitForScript("ui test: texts of skiDaysPage")) << log();
  grab("skidays-listed");
  click(where("skiDay_0"));
  ASSERT_TRUE(waitForScript("ui test: texts of skiDaysPage", 0) && waitForScript("for skiDayProfile.visible == true")) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  grab("skidays-day");

  // One request, with the card's number and the dataset's season.
  const auto requests = m_skiService.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].query.find("IDSEASON=323&NKARTENNR=90817263"), std::string::npos) << requests[0].query;

  const std::vector<std::string> listed = textsAfter("Skitage gefunden: 2");
  const std::vector<std::string> day = textsAfter("skiDayProfile.visible == true");
  EXPECT_TRUE(holds(listed, "04.03.26")) << log();
  EXPECT_TRUE(holds(listed, "05.03.26")) << log();
  // The days by date; the first day: two rides of the lift (the third
  // ride's lift is not listed) with the descent between them.
  EXPECT_TRUE(holds(day, "04.03.26: ab 09:00 Uhr, 2 Liftfahrten, 122 m bergauf")) << log();
  EXPECT_TRUE(holds(day, "09:00 Gipfelbahn: 6 min, 4174 m bis 4235 m")) << log();
  EXPECT_TRUE(holds(day, "09:06 Abfahrt: 34 min, 4235 m bis 4174 m")) << log();
  EXPECT_TRUE(holds(day, "09:40 Gipfelbahn: 6 min, 4174 m bis 4235 m")) << log();
  EXPECT_TRUE(holds(day, "4235 m")) << log();
  closeAndExpectCleanEnd();
}

// How the program fares with a great many areas of the partner: the number
// in KORVANE_PROBE_AREAS (say 100000), all in the summits' region, runs the
// program under /usr/bin/time and says how long it took to show its window,
// to list the areas once the service sent them (the interface answers its
// driver again) and to open the partner tool on its regions page, and the
// most memory it held. With KORVANE_PROBE_TOOL=open the tool is opened on
// that page as soon as its button shows, before the areas come; else after
// they are listed. It measures and judges nothing more; without the
// variable it is skipped.
TEST_F(PartnerPlannerProgramTest, ProbeManyAreas) {
  const char* wanted = std::getenv("KORVANE_PROBE_AREAS");
  if (!wanted || !*wanted)
    GTEST_SKIP() << "KORVANE_PROBE_AREAS is not set";
  const int count = std::max(1, std::atoi(wanted));
  const char* tool = std::getenv("KORVANE_PROBE_TOOL");
  const bool openFirst = tool && std::string(tool) == "open";
  std::vector<fakes::DeepsearchArea> areas{{"stubai", "Stubai", {}}};
  for (int i = 1; i < count; ++i)
    areas.push_back({"a" + std::to_string(i), "Gebiet " + std::to_string(i), {}});
  const std::string regionsPath = "/v2/customers/pistora/regions/";
  m_server.setReply("GET", regionsPath, 200, fakes::regionsDocument({{"tirol", "Tirol", areas}}));
  // The list's rows: one for the region, one for each area.
  const std::string rows = std::to_string(count + 1);
  const std::vector<programrun::Step> listed{{"wait", "partnerAreaList.count", ">=", rows, "900000"},
                                             {"log", "partnerAreaList.count"}};
  const std::vector<programrun::Step> opened{{"where", kPartnerTool},
                                             {"wait", "partnerTool.visible", "==", "true", "900000"},
                                             {"where", "partnerPage_regions"},
                                             {"wait", "partnerRegionsPage.shown", "==", "true", "900000"},
                                             {"log", "partnerRegionsPage.shown"}};
  std::vector<programrun::Step> script{{"wait", kPartnerTool + ".visible", "==", "true", "900000"}};
  for (const auto& steps : openFirst ? std::vector{opened, listed} : std::vector{listed, opened})
    script.insert(script.end(), steps.begin(), steps.end());
  writeScript(script, false);
  serveUpdateStatus();

  using Clock = std::chrono::steady_clock;
  const fs::path timeFile = m_env.dir() / "time.txt";
  const Clock::time_point started = Clock::now();
  m_korvane = std::make_unique<Process>(
      "/usr/bin/time",
      std::vector<std::string>{"-v", "-o", timeFile.string(), KORVANE_PROGRAM, "--configuration-file",
                               (m_env.dir() / "sample/korvane-sample.ini").string(), "--region-index", "1"},
      start(), m_stderr);
  ASSERT_NO_FATAL_FAILURE(waitForProgramWindow());
  const Clock::time_point window = Clock::now();
  const auto served = [&] {
    for (const auto& request : m_server.answeredRequests())
      if (request.path == regionsPath)
        return true;
    return false;
  };
  Clock::time_point sent{}, listedAt{}, clickedAt{}, toolAt{}, pageAt{};
  const auto waitForList = [&] {
    ASSERT_TRUE(testsupport::waitFor(served, 900.0 * kWaitFactor)) << log();
    sent = Clock::now();
    ASSERT_TRUE(waitForScript("ui test: partnerAreaList.count = ", 900.0)) << log();
    listedAt = Clock::now();
  };
  const auto openTool = [&] {
    clickedAt = Clock::now();
    click(where(kPartnerTool));
    ASSERT_TRUE(waitForScript("for partnerTool.visible == true", 900.0)) << log();
    toolAt = Clock::now();
    click(where("partnerPage_regions"));
    ASSERT_TRUE(waitForScript("ui test: partnerRegionsPage.shown = ", 900.0)) << log();
    pageAt = Clock::now();
  };
  if (openFirst) {
    ASSERT_NO_FATAL_FAILURE(openTool());
    ASSERT_NO_FATAL_FAILURE(waitForList());
  } else {
    ASSERT_NO_FATAL_FAILURE(waitForList());
    ASSERT_NO_FATAL_FAILURE(openTool());
  }
  grab("probe-areas");
  std::size_t topicRoutes = 0;
  for (const auto& request : m_server.requests())
    topicRoutes += request.path.find("/topic-routes/") != std::string::npos;
  m_x->activate(m_window);
  m_x->key("alt+F4");
  const int status = m_korvane->wait(900000);
  const auto seconds = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  const std::string resident = mostMemoryHeld(timeFile);
  std::printf("probe: %d areas, the tool opened %s: window after %.1f s, regions sent after %.1f s and listed "
              "%.1f s after that; the tool clicked after %.1f s and shown %.1f s later, its regions page %.1f s after that; "
              "%zu topic route lists asked; most memory held %s; exit status %d\n",
              count, openFirst ? "first" : "last", seconds(started, window), seconds(started, sent),
              seconds(sent, listedAt), seconds(started, clickedAt), seconds(clickedAt, toolAt), seconds(toolAt, pageAt), topicRoutes,
              resident.c_str(), status);
  EXPECT_EQ(status, 0) << log();
}

// How the planner fares with a route of a great many steps: the number in
// KORVANE_PROBE_STEPS (say 20000), the lift and two slopes between three
// summits by turns, is the service's route between any two stops. Says how
// long after the click on "calculate" the route's summary, its profile and
// the lettered marker of its last point showed and the interface answered
// again, and the most memory the program held (under /usr/bin/time). It
// measures and judges nothing more; without the variable it is skipped.
TEST_F(PartnerPlannerProgramTest, ProbeLongRoute) {
  const char* wanted = std::getenv("KORVANE_PROBE_STEPS");
  if (!wanted || !*wanted)
    GTEST_SKIP() << "KORVANE_PROBE_STEPS is not set";
  const int count = std::max(1, std::atoi(wanted));
  fakes::DeepsearchRoute route;
  for (int i = 0; i < count; ++i) {
    if (i % 3 == 0)
      route.steps.push_back({"L1", "P1", "P2", 6.0, 1200});
    else if (i % 3 == 1)
      route.steps.push_back({slopeId("P2", "P3"), "P2", "P3", 0.0, 1500});
    else
      route.steps.push_back({slopeId("P3", "P1"), "P3", "P1", 0.0, 1500});
    (i % 3 == 0 ? route.lifts : route.slopes) += 1;
  }
  for (const Summit& a : kSummits)
    for (const Summit& b : kSummits)
      if (&a != &b)
        m_server.setReply("GET",
                          std::string("/v2/customers/pistora/regions/tirol/areas/stubai/routes/") + a.xmlid + "," +
                              b.xmlid,
                          200, fakes::routeDocument(route));
  // The route's last point: its lettered marker lies on top of the others.
  const std::string lastMarker = "partnerOverlay_" + std::to_string(count);
  std::vector<programrun::Step> script = plannerSteps("180000");
  script.insert(script.end(), {{"wait", "plannerSummary.visible", "==", "true", "1800000"},
                               {"wait", "plannerProfile.visible", "==", "true", "1800000"},
                               {"wait", lastMarker + ".visible", "==", "true", "1800000"},
                               {"log", "plannerParts.count"}});
  writeScript(script, false);
  serveUpdateStatus();
  using Clock = std::chrono::steady_clock;
  const fs::path timeFile = m_env.dir() / "time.txt";
  m_korvane = std::make_unique<Process>(
      "/usr/bin/time",
      std::vector<std::string>{"-v", "-o", timeFile.string(), KORVANE_PROGRAM, "--configuration-file",
                               (m_env.dir() / "sample/korvane-sample.ini").string(), "--region-index", "1"},
      start(), m_stderr);
  ASSERT_NO_FATAL_FAILURE(waitForProgramWindow());
  std::vector<const Summit*> chosen;
  ASSERT_NO_FATAL_FAILURE(chooseTwoStops(chosen));
  const Clock::time_point clicked = Clock::now();
  click(where("plannerCalculate"));
  ASSERT_TRUE(waitForScript("for plannerSummary.visible == true", 1800.0)) << log();
  const Clock::time_point summary = Clock::now();
  ASSERT_TRUE(waitForScript("for plannerProfile.visible == true", 1800.0)) << log();
  const Clock::time_point profile = Clock::now();
  ASSERT_TRUE(waitForScript("for " + lastMarker + ".visible == true", 1800.0)) << log();
  const Clock::time_point markers = Clock::now();
  ASSERT_TRUE(waitForScript("ui test: plannerParts.count = ", 1800.0)) << log();
  const Clock::time_point answered = Clock::now();
  grab("probe-long-route");
  m_x->activate(m_window);
  m_x->key("alt+F4");
  const int status = m_korvane->wait(1800000);
  const auto seconds = [&](Clock::time_point to) { return std::chrono::duration<double>(to - clicked).count(); };
  const std::string resident = mostMemoryHeld(timeFile);
  std::printf("probe: a route of %d steps: after the click on calculate, the summary showed in %.1f s, the profile "
              "in %.1f s, the route's last marker in %.1f s, the interface answered again in %.1f s (%s parts listed); "
              "most memory held %s; exit status %d\n",
              count, seconds(summary), seconds(profile), seconds(markers), seconds(answered), logged("plannerParts.count").c_str(),
              resident.c_str(), status);
  EXPECT_EQ(status, 0) << log();
}
