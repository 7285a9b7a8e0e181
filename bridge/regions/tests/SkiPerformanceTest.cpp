// The ski performance check: the reply reader and the day planner on their
// own, then the check against a loopback performance service with the
// shapes of a fake shape database: the request's form, the days and their
// routes, failures, inactive changes, two replies in flight, and where the
// ticket number may go and where it never goes.

#include "bridge/regions/Route.h"
#include "bridge/regions/SkiPerformanceCheck.h"
#include "bridge/regions/SkiPerformanceReply.h"

#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "tests/fakes/SkiPerformanceServer.h"
#include "tests/support/HostileRoutes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qmlbridge::DayPart;
using qmlbridge::LiftEntry;
using qmlbridge::SkiPerformanceCheck;
using qmlbridge::SkiPerformancePart;
using qmlbridge::SkiPerformanceReply;

namespace {

DayPart ride(const char* lift, const char* time) { return {QTime::fromString(time, "hh:mm"), lift}; }

// Lift A: 1200 m -> 1800 m, 1500 m long, 10 minutes; lift B: 1600 m -> 2200 m,
// 2000 m long, 15 minutes. Their lengths tell them apart in a plan.
std::map<QString, LiftEntry> twoLifts() {
  return {{"A", {nullptr, "chair", 1200, 1800, 1500, 600, "Alpha"}},
          {"B", {nullptr, "gondola", 1600, 2200, 2000, 900, "Beta"}}};
}

std::string kinds(const std::vector<SkiPerformancePart>& parts) {
  std::string out;
  for (const SkiPerformancePart& part : parts)
    out += !part.lift ? "-" : part.length == 1500 ? "A" : part.length == 2000 ? "B" : "?";
  return out;
}

} // namespace

TEST(SkiPerformanceDayPlan, RidesAlternateWithTheDescentsBetweenThem) {
  const auto parts = planSkiPerformanceDay({ride("A", "09:00"), ride("B", "09:20"), ride("A", "10:05")}, twoLifts());
  EXPECT_EQ(kinds(parts), "A-B-A");
  ASSERT_EQ(parts.size(), 5u);
  // The lift: its length, its time in minutes, its heights.
  EXPECT_DOUBLE_EQ(parts[0].length, 1500);
  EXPECT_DOUBLE_EQ(parts[0].duration, 10);
  EXPECT_DOUBLE_EQ(parts[0].startHeight, 1200);
  EXPECT_DOUBLE_EQ(parts[0].endHeight, 1800);
  // 09:10 at the top of A until B starts at 09:20, down from 1800 to 1600.
  EXPECT_DOUBLE_EQ(parts[1].length, 0);
  EXPECT_DOUBLE_EQ(parts[1].duration, 10);
  EXPECT_DOUBLE_EQ(parts[1].startHeight, 1800);
  EXPECT_DOUBLE_EQ(parts[1].endHeight, 1600);
  // 09:35 at the top of B until 10:05.
  EXPECT_DOUBLE_EQ(parts[3].duration, 30);
  EXPECT_DOUBLE_EQ(parts[3].startHeight, 2200);
  EXPECT_DOUBLE_EQ(parts[3].endHeight, 1200);
}

TEST(SkiPerformanceDayPlan, SameMinuteNoDescentAndUnlistedLiftsLeftOut) {
  EXPECT_EQ(kinds(planSkiPerformanceDay({ride("A", "09:00"), ride("B", "09:00")}, twoLifts())), "AB");
  // A ride that starts before the last one ended gives no descent either.
  EXPECT_EQ(kinds(planSkiPerformanceDay({ride("A", "09:00"), ride("B", "09:05")}, twoLifts())), "AB");
  EXPECT_EQ(kinds(planSkiPerformanceDay({ride("X", "08:00"), ride("A", "09:00"), ride("Y", "09:30")}, twoLifts())),
            "-A");
  EXPECT_TRUE(planSkiPerformanceDay({ride("X", "08:00"), ride("Y", "09:00")}, twoLifts()).empty());
  EXPECT_TRUE(planSkiPerformanceDay({}, twoLifts()).empty());
}

TEST(SkiPerformanceReplyReader, DaysJoinByDateInOrderAndLiftsReplaceEarlierOnes) {
  const std::string document = fakes::skiPerformanceDocument(
      {{"20260304", {{"B", "11:00"}}}, {"20260301", {{"A", "09:00"}}}, {"20260304", {{"A", "08:30"}}}},
      {{"A", "1", "2", "3", "4", "old"}, {"A", "100", "200", "300", "400", "new"}, {"B", "", "x", "5", "6", ""}});
  SkiPerformanceReply reply;
  ASSERT_TRUE(parseSkiPerformanceReply(QByteArray::fromStdString(document), {}, reply));
  ASSERT_EQ(reply.days.size(), 2u);
  EXPECT_EQ(reply.days.begin()->first, QDate(2026, 3, 1));
  const auto& fourth = reply.days.at(QDate(2026, 3, 4));
  ASSERT_EQ(fourth.size(), 2u);
  EXPECT_EQ(fourth[0].liftId, "B") << "reply order within a date";
  EXPECT_EQ(fourth[1].time, QTime(8, 30));
  EXPECT_DOUBLE_EQ(reply.lifts.at("A").hstart, 100);
  EXPECT_EQ(reply.lifts.at("A").text, "new");
  EXPECT_DOUBLE_EQ(reply.lifts.at("B").hstart, 0) << "missing numbers read as 0";
  EXPECT_DOUBLE_EQ(reply.lifts.at("B").hend, 0);

  SkiPerformanceReply broken;
  EXPECT_FALSE(parseSkiPerformanceReply("<root><days><day g=\"20260301\">", {}, broken));
  EXPECT_TRUE(broken.days.empty());
  // Another document (an HTML page, say) is no reply: it is not read as
  // one without days.
  SkiPerformanceReply other;
  EXPECT_FALSE(
      parseSkiPerformanceReply("<other><days><day g=\"20260301\"><lift id=\"A\"/></day></days></other>", {}, other));
  EXPECT_TRUE(other.days.empty());
}

namespace {

class SkiPerformanceCheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    services.database->add(1, "lift", "Alpha chair", "Lifte", {{"CODE", "A"}});
    services.database->add(2, "lift", "Beta gondola", "Lifte", {{"CODE", "B"}, {"NR", "7"}});
    services.database->add(3, "slope", "Run", "Pisten", {{"NR", "A"}});
    engine = std::make_unique<bridgetest::FakeEngine>(env.dir().path());
    services.provideTo(*engine);
    database = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
    viewer.setShapeDatabase(database);
    ASSERT_TRUE(viewer.attach(*engine));
    database->generateShapeTree();
  }
  // A check of a ski card at `url`, made as the interface makes it.
  std::unique_ptr<SkiPerformanceCheck> makeCheck(const std::string& url, const QString& ticket = "4711") {
    auto check = std::make_unique<SkiPerformanceCheck>();
    check->classBegin();
    check->setRequestUrl(QUrl(QString::fromStdString(url)));
    check->setUserId(ticket);
    check->setViewer(&viewer);
    check->componentComplete();
    return check;
  }
  bool settle(SkiPerformanceCheck& check, int milliseconds = 10000) {
    return bridgetest::processEventsUntil([&] { return check.state() != SkiPerformanceCheck::Requesting; },
                                          milliseconds);
  }

  testsupport::TestEnvironment env;
  bridgetest::FakeShapeServices services;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* database = nullptr;
};

const std::vector<fakes::SkiLift> kLifts = {{"A", "1200", "1800", "1500", "600", "Alpha"},
                                            {"B", "1600", "2200", "2000", "900", "Beta"}};

} // namespace

TEST_F(SkiPerformanceCheckTest, RequestIsAnEmptyFormPostWithEverythingInTheQuery) {
  fakes::SkiPerformanceServer server;
  auto check = makeCheck(server.url());
  ASSERT_TRUE(settle(*check));
  ASSERT_EQ(server.requests().size(), 1u) << "nothing leaves before the component is complete";
  const auto request = server.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.query, "LANGUAGE=1&NUNICODENR=&ORIGIN=3&IDSEASON=322&NKARTENNR=4711");

  const std::vector<std::pair<QString, std::string>> passes = {
      {"12/345", "&NKASSANR=12&NSERIENR=345"}, {"/12//345/", "&NKASSANR=12&NSERIENR=345"}, {"12", ""},
      {"1/2/3", ""}};
  check->setType(SkiPerformanceCheck::Skipass);
  for (const auto& pass : passes) {
    check->setUserId(pass.first);
    const QUrlQuery query(check->buildRequestUrl());
    EXPECT_EQ(query.toString().toStdString(), "LANGUAGE=1&NUNICODENR=&ORIGIN=3&IDSEASON=322" + pass.second)
        << pass.first.toStdString();
  }
  // Fewer values than names: the rest go empty.
  check->setRequestValues({"2"});
  EXPECT_EQ(QUrlQuery(check->buildRequestUrl()).toString().toStdString(),
            "LANGUAGE=2&NUNICODENR=&ORIGIN=&IDSEASON=322");
}

TEST_F(SkiPerformanceCheckTest, DaysComeInDateOrderWithRoutesOfLiftsAndDescents) {
  fakes::SkiPerformanceServer server(
      200, fakes::skiPerformanceDocument({{"20260305", {{"B", "13:00"}}},
                                          {"20260304", {{"A", "09:00"}, {"B", "09:20"}}},
                                          {"20260304", {{"A", "10:05"}}},
                                          {"20260306", {{"Q", "10:00"}}}},
                                         kLifts));
  auto check = makeCheck(server.url());
  ASSERT_TRUE(settle(*check));
  EXPECT_EQ(check->state(), SkiPerformanceCheck::Completed);
  ASSERT_EQ(check->dayList().size(), 3u);
  EXPECT_EQ(check->dayList()[0]->date(), QDate(2026, 3, 4));
  EXPECT_EQ(check->dayList()[1]->date(), QDate(2026, 3, 5));
  EXPECT_EQ(check->dayList()[0]->startTime(), QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::LocalTime));

  qmlbridge::Route* route = check->dayList()[0]->route();
  ASSERT_NE(route, nullptr);
  ASSERT_EQ(route->rowCount(), 5);
  EXPECT_EQ(route->getShape(0), database->resolve(1));
  EXPECT_EQ(route->getShape(1), nullptr) << "a descent has no shape";
  EXPECT_EQ(route->getShape(2), database->resolve(2));
  EXPECT_EQ(route->getShape(4), database->resolve(1));
  EXPECT_DOUBLE_EQ(route->parts()[0].startTime, 540);
  EXPECT_DOUBLE_EQ(route->parts()[1].startTime, 550);
  EXPECT_DOUBLE_EQ(route->parts()[4].startTime, 605);
  EXPECT_DOUBLE_EQ(route->heights()->times().front(), 540);
  EXPECT_EQ(route->difficulty(), -1);
  EXPECT_DOUBLE_EQ(route->length(), 0) << "no totals for a day";

  // Lifts the reply does not list leave an empty route.
  EXPECT_EQ(check->dayList()[2]->route()->rowCount(), 0);
}

TEST_F(SkiPerformanceCheckTest, EachLiftEntryCarriesTheShapeOfItsCode) {
  // The reader takes every listed lift under its code, as written: one
  // without "idl" stands under the empty code, and a ride without "id"
  // rides it, a lift part like any other (a part without shape).
  const qmlbridge::LiftCodes codes{{"A", database->resolve(1)}, {"B", database->resolve(2)}};
  const QByteArray document = R"(<root><days><day g="20260304"><lift id="A" t="09:00"/><lift t="09:30"/>
    <lift id="Z" t="10:00"/></day></days><lifts>
    <lift idl="A" type="chair" hstart="1200" hend="1800" len="1500" time="600">Alpha</lift>
    <lift idl="Z" hstart="1000" hend="1100" len="300" time="120">Zeta</lift>
    <lift hstart="1500" hend="1700" len="700" time="300">Nameless</lift></lifts></root>)";
  SkiPerformanceReply reply;
  ASSERT_TRUE(parseSkiPerformanceReply(document, codes, reply));
  ASSERT_EQ(reply.lifts.size(), 3u);
  const LiftEntry& a = reply.lifts.at("A");
  EXPECT_EQ(a.shape, database->resolve(1));
  EXPECT_EQ(a.type, "chair");
  EXPECT_EQ(a.text, "Alpha");
  EXPECT_EQ(reply.lifts.at("Z").shape, nullptr) << "a code no shape carries";
  EXPECT_EQ(reply.lifts.at("").shape, nullptr);
  EXPECT_DOUBLE_EQ(reply.lifts.at("").len, 700);

  const std::vector<DayPart>& rides = reply.days.at(QDate(2026, 3, 4));
  ASSERT_EQ(rides.size(), 3u);
  EXPECT_EQ(rides[1].liftId, "");
  const auto parts = planSkiPerformanceDay(rides, reply.lifts);
  // A 09:00-09:10, down until 09:30, the nameless lift until 09:35, down
  // until 10:00, Z.
  ASSERT_EQ(parts.size(), 5u);
  const std::vector<bool> lifts = {parts[0].lift, parts[1].lift, parts[2].lift, parts[3].lift, parts[4].lift};
  EXPECT_EQ(lifts, (std::vector<bool>{true, false, true, false, true}));
  EXPECT_EQ(parts[0].shape, database->resolve(1));
  EXPECT_EQ(parts[1].shape, nullptr);
  EXPECT_EQ(parts[2].shape, nullptr);
  EXPECT_DOUBLE_EQ(parts[2].length, 700);
  EXPECT_DOUBLE_EQ(parts[2].startHeight, 1500);
  EXPECT_DOUBLE_EQ(parts[3].duration, 25);
  EXPECT_DOUBLE_EQ(parts[3].endHeight, 1000);
}

TEST_F(SkiPerformanceCheckTest, FailuresAndBadContent) {
  // Each says why the ticket's days are not known: an error of the service,
  // or an answer that could not be read (not XML, or another document);
  // a reply without days says there are none.
  struct Case {
    const char* what;
    int status;
    std::string body;
    SkiPerformanceCheck::State state;
    SkiPerformanceCheck::Failure failure;
  };
  const std::vector<Case> cases = {
      {"an error status", 500, "<root/>", SkiPerformanceCheck::Failed, SkiPerformanceCheck::NetworkError},
      {"broken XML", 200, "<root><days><day g=\"20260304\"><lift id=\"A\"", SkiPerformanceCheck::Completed,
       SkiPerformanceCheck::UnreadableReply},
      {"not XML", 200, "Wartungsarbeiten bis 14 Uhr", SkiPerformanceCheck::Completed,
       SkiPerformanceCheck::UnreadableReply},
      {"an HTML page", 200, "<html><body><p>Wartung</p></body></html>", SkiPerformanceCheck::Completed,
       SkiPerformanceCheck::UnreadableReply},
      {"no days", 200, "<root><days/></root>", SkiPerformanceCheck::Completed, SkiPerformanceCheck::NoFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::SkiPerformanceServer server(c.status, c.body);
    auto check = makeCheck(server.url());
    ASSERT_TRUE(settle(*check));
    EXPECT_EQ(check->state(), c.state);
    EXPECT_EQ(check->failure(), c.failure);
    EXPECT_TRUE(check->dayList().empty());
  }
}

TEST_F(SkiPerformanceCheckTest, AReplyWithoutEndFailsTheCheck) {
  // The service's reply is bounded like the other clients' documents: one
  // without end, or announcing more than the cap, fails instead of growing.
  testsupport::LoopbackServer service;
  testsupport::serveEndless(service.server(), "/endless");
  testsupport::serveHugeLength(service.server(), "/huge");
  // 256 MiB once decoded, sent gzip-encoded: refused at its headers.
  testsupport::serveGzipBomb(service.server(), "/bomb", 256u << 20);
  service.start();
  for (const char* path : {"/endless", "/huge", "/bomb"}) {
    SCOPED_TRACE(path);
    testsupport::LogCapture capture;
    auto check = makeCheck(service.url(path));
    // The cap ends the endless reply after 16 MiB, which takes as long as the
    // machine needs (a sanitizer on a busy one: tens of seconds); the wait is
    // only a guard against a check that never ends.
    ASSERT_TRUE(settle(*check, 120000));
    EXPECT_EQ(check->state(), SkiPerformanceCheck::Failed);
    EXPECT_TRUE(check->dayList().empty());
    if (std::string(path) == "/bomb") {
      EXPECT_NE(capture.out().find("came encoded (gzip), which was not asked for; refused"), std::string::npos)
          << capture.out();
    }
  }
}

TEST_F(SkiPerformanceCheckTest, ChangesWhileInactiveSendNothingAndShapeAttributeNeverSends) {
  fakes::SkiPerformanceServer server(200, fakes::skiPerformanceDocument({{"20260304", {{"A", "09:00"}}}}, kLifts));
  auto check = makeCheck(server.url());
  ASSERT_TRUE(settle(*check));
  ASSERT_EQ(check->dayList().size(), 1u);

  check->setShapeAttribute("NR");
  bridgetest::processEvents();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(check->dayList().size(), 1u);

  // The next reply is matched with the new attribute: "A" now names the slope.
  check->setSeasonId("323");
  ASSERT_TRUE(settle(*check));
  ASSERT_EQ(check->dayList().size(), 1u);
  EXPECT_EQ(check->dayList()[0]->route()->getShape(0), database->resolve(3));

  check->setActive(false);
  check->setUserId("999");
  EXPECT_EQ(check->state(), SkiPerformanceCheck::Null);
  EXPECT_TRUE(check->dayList().empty());
  bridgetest::processEvents();
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SkiPerformanceCheckTest, ANewRequestAbandonsTheOneUnderWaySoDaysNeverComeTwice) {
  fakes::SkiPerformanceServer server(
      200, fakes::skiPerformanceDocument({{"20260304", {{"A", "09:00"}}}, {"20260305", {{"B", "09:00"}}}}, kLifts));
  auto check = makeCheck(server.url(), "1");
  check->setUserId("2");
  check->setUserId("3");
  ASSERT_TRUE(settle(*check));
  for (int i = 0; i < 20; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(check->state(), SkiPerformanceCheck::Completed);
  EXPECT_EQ(check->dayList().size(), 2u);
}

TEST_F(SkiPerformanceCheckTest, TheTicketNumberStaysOutOfTheLogAndOffPlainHttp) {
  fakes::SkiPerformanceServer server(200, fakes::skiPerformanceDocument({{"20260304", {{"A", "09:00"}}}}, kLifts));
  std::unique_ptr<SkiPerformanceCheck> check;
  std::string log;
  {
    // Failures are reported after the capture ends, or they would be captured too.
    testsupport::LogCapture capture;
    check = makeCheck(server.url(), "90817263");
    settle(*check);
    check->setType(SkiPerformanceCheck::Skipass);
    check->setUserId("K7Q9/90817263");
    settle(*check);
    log = capture.out() + capture.err();
  }
  const auto count = [&log](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(check->state(), SkiPerformanceCheck::Completed);
  // The card, the pass number without its two pieces (no ticket items), the pass.
  EXPECT_EQ(count("sending CSP request: "), 3u) << log;
  EXPECT_GE(count("received CSP response: "), 2u) << log;
  EXPECT_EQ(count("NKARTENNR=***"), 1u);
  EXPECT_EQ(count("NKASSANR=***&NSERIENR=***"), 1u) << log;
  EXPECT_EQ(count("90817263"), 0u) << log;
  EXPECT_EQ(count("K7Q9"), 0u);
  EXPECT_EQ(count("Alpha"), 0u) << "the reply stays out of the log";

  // Anything but HTTPS or a loopback address gets no ticket number.
  EXPECT_EQ(SkiPerformanceCheck().requestUrl().scheme(), "https");
  bridgetest::processEvents();
  const std::size_t sent = server.requests().size();
  for (const char* address : {"http://example.org/jsp/flash/skiPerformance.get", "ftp://127.0.0.1/x",
                              "http://127.0.0.1.example.org/x"}) {
    check->setRequestUrl(QUrl(address));
    EXPECT_EQ(check->state(), SkiPerformanceCheck::Failed) << address;
  }
  bridgetest::processEvents();
  EXPECT_EQ(server.requests().size(), sent);
  EXPECT_TRUE(SkiPerformanceCheck::isSafeAddress(QUrl("https://example.org/")));
  EXPECT_TRUE(SkiPerformanceCheck::isSafeAddress(QUrl("http://localhost:8080/")));
  EXPECT_TRUE(SkiPerformanceCheck::isSafeAddress(QUrl("http://[::1]:8080/")));
}
