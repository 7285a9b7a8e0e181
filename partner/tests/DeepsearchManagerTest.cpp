/*
 * Runs the manager against a local fake service and checks the order, timing and outcome of its
 * requests. Tasks go through one queue, one request at a time: a regions list brings requests for
 * each area's topic routes, and those lists bring requests for each route's details. Network
 * failures pause the queue and are tried again, while malformed documents and "not found" routings
 * are not. The tests need the event loop, so they wait for a condition or for the queue to become
 * idle before looking at results.
 */
#include "ManagerFixture.h"

#include "partner/DeepsearchServiceTasks.h"
#include "partner/RoutingData.h"

#include "tests/support/LogCapture.h"

#include <QNetworkProxy>
#include <QSignalSpy>

#include <chrono>

using namespace pistora;
using partnertest::ManagerFixture;
using partnertest::topicRoutesPath;

namespace {

// Fired at the service's base address with a path of the test's choosing.
class PlainGet : public XmlProcessingTask {
public:
  PlainGet(const QUrl& url, DeepsearchManager* manager) : XmlProcessingTask(manager) { setDownload(url); }

protected:
  // Reports success without looking at the document. The using declaration keeps the base's other
  // overloads visible, which this override would otherwise hide.
  bool doPostProcessing(QDomDocument&) override { return true; }
  using XmlProcessingTask::doPostProcessing;
};

} // namespace

TEST_F(ManagerFixture, MetaDataArrivesOneRequestAtATime) {
  serveMetaData();
  // The delay keeps each request open for a while, so that two sent at once would overlap and show
  // up in the server's count.
  server.setResponseDelay(5);
  QSignalSpy regions(manager.get(), &DeepsearchManager::receivedRegionsAndAreas);
  manager->retrieveMetaData();
  EXPECT_EQ(server.requests().size(), 0u);  // not before the pause
  // Two routes in each of three areas. Rows are there before their details are, which is why the
  // queue must become idle as well.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->topicRoutes()->rowCount() == 6; }));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(regions.count(), 1);
  EXPECT_EQ(server.overlaps(), 0u);

  // One regions list, three route lists and six details. The lists all come first: the details of
  // the two stubai routes are queued when the stubai list arrives, behind the oetz and gastein
  // lists already waiting. The challenged first attempt does not appear, as only answered requests
  // are compared.
  const std::vector<std::string> expected = {
      "GET /v2/customers/pistora/regions/",
      "GET " + topicRoutesPath("tirol", "stubai"),
      "GET " + topicRoutesPath("tirol", "oetz"),
      "GET " + topicRoutesPath("salzburg", "gastein"),
      "GET " + topicRoutesPath("tirol", "stubai") + "stubai-route1/",
      "GET " + topicRoutesPath("tirol", "stubai") + "stubai-route2/",
      "GET " + topicRoutesPath("tirol", "oetz") + "oetz-route1/",
      "GET " + topicRoutesPath("tirol", "oetz") + "oetz-route2/",
      "GET " + topicRoutesPath("salzburg", "gastein") + "gastein-route1/",
      "GET " + topicRoutesPath("salzburg", "gastein") + "gastein-route2/",
  };
  EXPECT_EQ(answeredTargets(), expected);

  EXPECT_EQ(manager->getRegionCount(), 2);
  EXPECT_EQ(manager->getRegionName(1), "Salzburg");
  EXPECT_EQ(manager->getAreaCount(0), 2);
  EXPECT_EQ(manager->getAreaName(0, 1), "Ötztal");
  EXPECT_EQ(manager->getAreaId(1, 0), BasicDeepsearchId("salzburg", "gastein", ""));
  // Only the region part counts here, so an unknown area behind it does no harm.
  EXPECT_EQ(manager->getRegionName(QString("tirol/x/y")), "Tirol");
  EXPECT_EQ(manager->getRegionName(QString("wien//")), "");
  EXPECT_EQ(manager->getAreaName(QString("tirol/oetz/whatever")), "Ötztal");
  // Areas are looked up inside their own region: gastein exists, but under salzburg.
  EXPECT_EQ(manager->getAreaName(QString("tirol/gastein/")), "");
  // Indexes outside the list give an empty name or a count of zero, so callers need not check them
  // first.
  EXPECT_EQ(manager->getRegionName(7), "");
  EXPECT_EQ(manager->getAreaCount(-1), 0);

  TopicRoute* route = manager->getTopicRoute(QString("tirol/oetz/oetz-route2"));
  ASSERT_NE(route, nullptr);
  // The manager is the parent, so routes live no longer than it does and callers must not delete
  // them.
  EXPECT_EQ(route->parent(), manager.get());
  EXPECT_TRUE(route->hasDetails());
  EXPECT_EQ(route->description(), "Detailed oetz-route2");
  EXPECT_EQ(route->regionName(), "Tirol");
  EXPECT_EQ(route->state(), RoutingData::Complete);
  EXPECT_EQ(route->items()->rowCount(), 4);
  // The lift's bare identifier is completed with the route's region and area.
  EXPECT_EQ(route->routeIds().front(), "tirol/oetz/L1");
  DeepsearchId id(BasicDeepsearchId("tirol", "oetz", "oetz-route2"));
  EXPECT_EQ(manager->resolveTopicRoute(&id), route);
  EXPECT_EQ(manager->getTopicRoute(&id), route);
  // The object alone would match a route, but the whole identifier is compared, and this route
  // lies in oetz.
  id.set(QString("tirol"), QString("stubai"), QString("oetz-route2"));
  EXPECT_EQ(manager->resolveTopicRoute(&id), nullptr);
  EXPECT_EQ(manager->getTopicRoute(QString("nothing")), nullptr);

  // A second retrieval appends every route again.
  manager->retrieveMetaData();
  // Six routes from before and six new ones: a repeated retrieval neither replaces nor merges
  // rows.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->topicRoutes()->rowCount() == 12; }));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(server.overlaps(), 0u);
}

TEST_F(ManagerFixture, ChallengedRequestIsSentAgainWithTheAccount) {
  serveMetaData();
  manager->retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->getRegionCount() == 2; }));
  const auto requests = server.requests();
  // The regions reply may already have set off further requests, so the exact number is open; only
  // the first two matter here.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].status, 401);
  EXPECT_TRUE(requests[0].authorization.empty());
  // The first attempt goes out without credentials, and only the server's challenge makes the same
  // address be asked for again with them.
  EXPECT_EQ(requests[1].target, requests[0].target);
  EXPECT_EQ(requests[1].status, 200);
  EXPECT_EQ(requests[1].authorization, "Basic " + fakes::base64(std::string("svcuser1:") + kPassword));
  ASSERT_TRUE(waitIdle());
}

TEST_F(ManagerFixture, AWrongAccountFailsAtTheNetworkAndIsRetriedLater) {
  makeManager("wrong");
  serveMetaData();
  testsupport::LogCapture capture;
  manager->retrieveMetaData();
  // Waiting for a second failure proves that the request really went out again; the first would
  // only show that a retry was announced.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return capture.count("Task failed with network error: ") >= 2; }));
  EXPECT_GE(capture.count("  will retry in 0.3 seconds"), 2u);
  for (const auto& request : server.requests())
    EXPECT_EQ(request.status, 401);
  EXPECT_EQ(manager->getRegionCount(), 0);
  EXPECT_EQ(server.overlaps(), 0u);
}

// Regions is queued first and routing second. Regions fails and goes behind routing, so the order
// becomes regions, routing, regions. A request that keeps failing therefore cannot hold back the
// others for longer than the pause.
TEST_F(ManagerFixture, NetworkErrorRequeuesAtTheBackAfterThePause) {
  serveMetaData();
  server.failNext("GET", "/v2/customers/pistora/regions/", 1);
  RoutingData target;
  testsupport::LogCapture capture;
  manager->queueTask(new DeepsearchGetRegions(manager.get()));
  manager->queueTask(new DeepsearchGetRouting(BasicDeepsearchId("tirol", "stubai", "P1"),
                                              BasicDeepsearchId("tirol", "stubai", "P4"), "", "", &target,
                                              manager.get()));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return capture.count("will retry") == 1; }));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->getRegionCount() == 2; }));
  const auto targets = answeredTargets();
  // The second regions reply queues the areas' route lists, and some of them may already be
  // answered, so there can be more than three.
  ASSERT_GE(targets.size(), 3u);
  // Nothing is sent during the pause (0.3 s; a timer may fire a little early).
  // Judged by the server's clock, so a slow test thread cannot miss a request.
  const auto answered = server.answeredRequests();
  EXPECT_GE(answered[1].receivedAt - answered[0].receivedAt, std::chrono::milliseconds(280));
  EXPECT_EQ(targets[0], "GET /v2/customers/pistora/regions/");
  EXPECT_EQ(targets[1], "GET /v2/customers/pistora/regions/tirol/areas/stubai/routes/P1,P4");
  EXPECT_EQ(targets[2], "GET /v2/customers/pistora/regions/");
  EXPECT_EQ(capture.count("Task failed with network error: "), 1u);
  EXPECT_EQ(capture.count("  will retry in 0.3 seconds"), 1u);
  // The routing reply was "not found": failed, not retried.
  EXPECT_EQ(target.state(), RoutingData::Failed);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(server.overlaps(), 0u);
}

// The pages say when the service does not answer: from a request that got
// no answer until the next one it answers; the log-in site's failures have
// a line of their own and leave the state alone.
TEST_F(ManagerFixture, TheServiceCountsAsUnreachableFromAFailureToTheNextAnswer) {
  serveMetaData();
  server.failNext("GET", "/v2/customers/pistora/regions/", 1);
  // This only matters for the log-in further down; the requests to the service do not use it.
  server.setLoginReply(503, "busy");
  EXPECT_TRUE(manager->serviceReachable());
  QSignalSpy reachable(manager.get(), &DeepsearchManager::serviceReachableChanged);
  std::vector<bool> seen;
  // The value is read inside the handler, so it must already be updated when the signal goes out.
  QObject::connect(manager.get(), &DeepsearchManager::serviceReachableChanged,
                   [&] { seen.push_back(manager->serviceReachable()); });
  manager->queueTask(new DeepsearchGetRegions(manager.get()));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !seen.empty(); }));
  EXPECT_FALSE(manager->serviceReachable());
  EXPECT_EQ(manager->property("serviceReachable").toBool(), false);
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->getRegionCount() == 2; }));
  ASSERT_TRUE(waitIdle());
  // Route lists and details were answered after the regions, yet there is just one "true": the
  // signal marks a change, not each answer.
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  // The log-in site's failure is not the service's; the log-in waits for
  // its next attempt until the person logs out.
  QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
  manager->logIn("eva", "pw");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() == 1; }));
  EXPECT_TRUE(manager->serviceReachable());
  manager->logOut();
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(manager->serviceReachable());
  // Still the two changes from before; neither the failed log-in nor logging out added one.
  EXPECT_EQ(reachable.count(), 2);
}

TEST_F(ManagerFixture, MalformedXmlIsDroppedAndTheQueueGoesOn) {
  serveMetaData();
  server.setReply("GET", topicRoutesPath("tirol", "stubai"), 200, "<snow:topicRoutes><unclosed></snow:topicRoutes>");
  testsupport::LogCapture capture;
  manager->retrieveMetaData();
  // The broken stubai list costs its own two routes; the four of the other two areas still arrive.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->topicRoutes()->rowCount() == 4; }));
  ASSERT_TRUE(waitIdle());
  const auto lines = capture.linesContaining("XML processing error: ");
  ASSERT_EQ(lines.size(), 1u);
  // The text after the prefix starts with the position, and the reply has a single line, hence
  // "1:".
  EXPECT_NE(lines[0].find("XML processing error: 1:"), std::string::npos) << lines[0];
  EXPECT_EQ(capture.count("Task failed with processing error"), 1u);
  EXPECT_EQ(capture.count("will retry"), 0u);
  // Adding the comparison counts the matching requests. Exactly one means that the broken reply
  // was not asked for again, unlike after a network failure.
  std::size_t stubai = 0;
  for (const auto& request : server.answeredRequests())
    stubai += request.target == topicRoutesPath("tirol", "stubai");
  EXPECT_EQ(stubai, 1u);
}

TEST_F(ManagerFixture, RegionsReplyOfAnotherKindEmptiesTheList) {
  serveMetaData();
  manager->retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->getRegionCount() == 2; }));
  ASSERT_TRUE(waitIdle());
  // Well-formed, but with another root element. This is taken as a list without regions: the old
  // ones go and the signal is still sent.
  server.setReply("GET", "/v2/customers/pistora/regions/", 200, "<snow:somethingElse/>");
  // Created after the first retrieval, so the one signal awaited below belongs to the second.
  QSignalSpy regions(manager.get(), &DeepsearchManager::receivedRegionsAndAreas);
  manager->retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return regions.count() == 1; }));
  EXPECT_EQ(manager->getRegionCount(), 0);
}

TEST_F(ManagerFixture, RoutingLegsAppendAndEncodeTheirIdentifiers) {
  const std::string legPath = "/v2/customers/pistora/regions/tirol/areas/stubai/routes/P1,P4";
  server.setReply("GET", legPath, 200, fakes::routeDocument(fakes::sampleRoute()));
  fakes::DeepsearchRoute second;
  second.lifts = 1;
  second.steps = {{"L9", "P4", "P9", 4, 300}};
  server.setReply("GET", "/v2/customers/pistora/regions/tirol/areas/stubai/routes/P4,P9", 200,
                  fakes::routeDocument(second));
  RoutingData target;
  // The destination's region "x" and area "y" appear nowhere in the request, which takes both from
  // the starting point and only "P4" from the destination.
  manager->queueTask(new DeepsearchGetRouting(BasicDeepsearchId("tirol", "stubai", "P1"),
                                              BasicDeepsearchId("x", "y", "P4"), "", "", &target, manager.get()));
  manager->queueTask(new DeepsearchGetRouting(BasicDeepsearchId("tirol", "stubai", "P4"),
                                              BasicDeepsearchId("tirol", "stubai", "P9"), "blue", "", &target,
                                              manager.get()));
  ASSERT_TRUE(waitIdle());
  // The second leg brings one lift, and the total of two shows that it was added to the first
  // leg's and did not replace it.
  EXPECT_EQ(target.liftCount(), 2);
  // Arriving legs leave the state incomplete, since another may follow; whoever queued them has to
  // call markComplete after the last one.
  EXPECT_EQ(target.state(), RoutingData::Incomplete);
  target.markComplete();
  ASSERT_EQ(target.items()->rowCount(), 5);
  EXPECT_EQ(target.routeIds().back(), "tirol/stubai/L9");

  // Identifiers that would change the path stay inside their segment; the
  // service knows no such route, which fails the result without a retry.
  testsupport::LogCapture capture;
  manager->queueTask(new DeepsearchGetRouting(BasicDeepsearchId("a/b", "c?d", "e#f"),
                                              BasicDeepsearchId("", "", "%2,g"), "red 1", "s&t", &target,
                                              manager.get()));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(target.state(), RoutingData::Failed);
  EXPECT_EQ(capture.count("will retry"), 0u);

  const auto requests = server.answeredRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, legPath);
  EXPECT_EQ(requests[1].target, "/v2/customers/pistora/regions/tirol/areas/stubai/routes/P4,P9?skill=blue");
  // The comma in "%2,g" must become %2C, because a raw comma separates the two ends of the route,
  // and its percent sign becomes %25. In the query the ampersand is encoded too, or "s&t" would
  // end the style early.
  EXPECT_EQ(requests[2].target,
            "/v2/customers/pistora/regions/a%2Fb/areas/c%3Fd/routes/e%23f,%252%2Cg?skill=red%201&style=s%26t");
  EXPECT_EQ(server.overlaps(), 0u);
}

TEST_F(ManagerFixture, CancelledRoutingLeavesItsTargetAlone) {
  // The delay keeps the request under way long enough to be cancelled before its reply, which
  // would otherwise fill the target.
  server.setResponseDelay(100);
  server.setReply("GET", "/v2/customers/pistora/regions/tirol/areas/stubai/routes/P1,P4", 200,
                  fakes::routeDocument(fakes::sampleRoute()));
  RoutingData target;
  QSignalSpy changed(&target, &RoutingData::changed);
  auto* task = new DeepsearchGetRouting(BasicDeepsearchId("tirol", "stubai", "P1"),
                                        BasicDeepsearchId("tirol", "stubai", "P4"), "", "", &target, manager.get());
  manager->queueTask(task);
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return server.requests().size() >= 1; }));
  task->cancel();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(target.liftCount(), 0);
  // Cancelling is not a failure: the state stays as it was at the start and does not become
  // Failed.
  EXPECT_EQ(target.state(), RoutingData::Incomplete);
}

TEST_F(ManagerFixture, DestroyingTheManagerWithARequestInFlightEnds) {
  server.setResponseDelay(300);
  serveMetaData();
  // Without the pause the first request goes out at once, so the short wait below is enough to
  // have it under way.
  manager->setMetaDataDelay(0);
  manager->retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->isBusy(); }));
  // The condition never holds, so this simply runs the event loop for 50 ms, well short of the 300
  // ms the reply takes.
  bridgetest::processEventsUntil([] { return false; }, 50);
  // Passing means that the destructor returns with a reply still open, without hanging or
  // crashing.
  manager.reset();
  SUCCEED();
}

TEST_F(ManagerFixture, SmallLookUps) {
  EXPECT_EQ(manager->numberToLetter(0), "A");
  EXPECT_EQ(manager->numberToLetter(25), "Z");
  // The letter is counted up from "A" without wrapping, so 26 gives the character that follows
  // "Z".
  EXPECT_EQ(manager->numberToLetter(26), "[");
  EXPECT_EQ(manager->networkAccessManager()->proxy().hostName(), " ");
  EXPECT_EQ(manager->customer(), "pistora");
  ASSERT_NE(manager->shapeIcons(), nullptr);
  EXPECT_EQ(manager->shapeIcons()->parent(), manager.get());
  EXPECT_EQ(DeepsearchManager::AreaShapeIndexName, "deepsearchArea");
  EXPECT_EQ(DeepsearchManager::ShapeDatabaseIndexName, "deepsearchID");
  // The cast picks the overload for identifier objects; a null one gives an empty name, or no
  // route in the next check.
  EXPECT_EQ(manager->getRegionName(static_cast<DeepsearchId*>(nullptr)), "");
  EXPECT_EQ(manager->resolveTopicRoute(static_cast<DeepsearchId*>(nullptr)), nullptr);
  // An area by its indexes, for the pages: null outside the list and while
  // no shape database is attached.
  EXPECT_EQ(manager->areaShapes(0, 0), nullptr);
  EXPECT_EQ(manager->areaShapes(-1, 0), nullptr);
  EXPECT_EQ(manager->areaShapes(0, 99), nullptr);
}

TEST_F(ManagerFixture, ChallengesFromAnotherOriginAreNotAnswered) {
  // This server runs on the same host with the same account and a prepared reply, so only its port
  // makes it another origin. Had the credentials been sent, the request would have succeeded.
  fakes::DeepsearchServer other("svcuser1", kPassword);
  other.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument(fakes::sampleRegions()));
  testsupport::LogCapture capture;
  manager->queueTask(new PlainGet(QUrl(QString::fromStdString(other.baseUrl() + "/v2/customers/pistora/regions/")),
                                  manager.get()));
  // A challenge left unanswered ends as a network error, so the task is announced for a retry like
  // any other failure.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return capture.count("will retry") >= 1; }));
  EXPECT_EQ(capture.count("Not answering an authentication challenge of http://127.0.0.1:"), 1u);
  for (const auto& request : other.requests())
    EXPECT_TRUE(request.authorization.empty());
}

TEST_F(ManagerFixture, ATaskQueuedDuringThePauseRestartsTheQueue) {
  serveMetaData();
  // A minute is far longer than the five seconds allowed below, so progress can only come from the
  // newly queued task, not from the timer.
  manager->setRetryDelay(60000);
  server.failNext("GET", "/v2/customers/pistora/regions/", 1);
  testsupport::LogCapture capture;
  manager->queueTask(new DeepsearchGetRegions(manager.get()));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return capture.count("will retry in 60 seconds") == 1; }));
  RoutingData target;
  manager->queueTask(new DeepsearchGetRouting(BasicDeepsearchId("tirol", "stubai", "P1"),
                                              BasicDeepsearchId("tirol", "stubai", "P4"), "", "", &target,
                                              manager.get()));
  // Well before the minute is over: the failed request first, then the new one.
  ASSERT_TRUE(waitIdle(5000));
  const auto targets = answeredTargets();
  ASSERT_GE(targets.size(), 3u);
  // Index 0 is the failed attempt. The failed task was already back in the queue when the routing
  // was added, so here it goes first; had the routing been waiting before the failure, it would
  // have gone first.
  EXPECT_EQ(targets[1], "GET /v2/customers/pistora/regions/");
  EXPECT_EQ(targets[2], "GET /v2/customers/pistora/regions/tirol/areas/stubai/routes/P1,P4");
  EXPECT_EQ(manager->getRegionCount(), 2);
}

// The areas' topic routes wait in the queue as one entry that makes each
// request when its turn comes: counted as one waiting task per area, asked
// for in the list's order (past a region without areas), and ahead of what
// was queued after the list came.
TEST_F(ManagerFixture, TheAreasTopicRoutesWaitAsOneEntryInTheListsOrder) {
  const std::vector<fakes::DeepsearchRegion> regions = {
      {"r1", "One", {{"a1", "A1", {}}, {"a2", "A2", {}}}}, {"r2", "Two", {}}, {"r3", "Three", {{"a3", "A3", {}}}}};
  server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument(regions));
  // Empty route lists bring no requests for details, which would otherwise mix into the order
  // compared below.
  for (const auto& [region, area] : {std::pair{"r1", "a1"}, {"r1", "a2"}, {"r3", "a3"}})
    server.setReply("GET", topicRoutesPath(region, area), 200, fakes::topicRoutesDocument({}));
  server.setReply("GET", "/later", 200, "<later/>");
  // Minus one means that the signal has not come yet; zero would be a possible count.
  int waiting = -1;
  QObject::connect(manager.get(), &DeepsearchManager::receivedRegionsAndAreas, manager.get(), [&] {
    // Taken while the signal is being sent: the areas are already queued and none has been asked
    // for, so a1, a2 and a3 make three, although they share one entry.
    waiting = manager->queuedTaskCount();
    manager->queueTask(new PlainGet(QUrl(QString::fromStdString(server.baseUrl() + "/later")), manager.get()));
  });
  manager->retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return waiting >= 0; }));
  EXPECT_EQ(waiting, 3);
  ASSERT_TRUE(waitIdle());
  const std::vector<std::string> expected = {
      "GET /v2/customers/pistora/regions/", "GET " + topicRoutesPath("r1", "a1"), "GET " + topicRoutesPath("r1", "a2"),
      "GET " + topicRoutesPath("r3", "a3"), "GET /later"};
  EXPECT_EQ(answeredTargets(), expected);
  EXPECT_EQ(manager->queuedTaskCount(), 0);
}
