// The route planner's chooser over the shape bridge's test world and the
// loopback partner service: candidate items that follow the camera and are
// pooled, targets with numbered markers, one routing leg per pair of
// targets joined in target order, and the result shown by fading, bold
// shapes and overlays.

#include "partner/DeepsearchServiceTasks.h"
#include "partner/OverlayPointChooser.h"
#include "partner/tests/PartnerWorld.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "engine/render/Camera.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

using namespace pistora;
using fakes::DeepsearchRoute;

namespace {

// The chooser and the tests meet through these properties and signals. The centre starts at -1, so
// a screen position read back later must have been written by the chooser.
const char* kItem = R"(import QtQuick 2.15
Item {
  property var shape
  property bool selected: false
  property real centerX: -1
  property real centerY: -1
  signal picked()
  signal mouseEntered(int mouseX, int mouseY, var shape)
  signal mouseExited()
})";

// The number starts at -1 because markers count from 0: a first marker reading 0 has really been
// numbered.
const char* kMarker = R"(import QtQuick 2.15
Item {
  property var shape
  property int number: -1
  property real targetX: -1
  property real targetY: -1
})";

// The region and area are fixed, so P1 and P2 give a path ending in "/routes/P1,P2". Direction
// matters: P2 to P1 would be a different path.
std::string routingPath(const std::string& from, const std::string& to) {
  return "/v2/customers/pistora/regions/tirol/areas/stubai/routes/" + from + "," + to;
}

// A route of a single step on one track. With lift true it counts 1 lift and 0 slopes, otherwise 0
// and 1, so the totals of joined legs can be worked out by hand.
DeepsearchRoute leg(const std::string& track, const std::string& from, const std::string& to, bool lift) {
  DeepsearchRoute route;
  route.lifts = lift ? 1 : 0;
  route.slopes = lift ? 0 : 1;
  route.totalDuration = 5;
  route.steps = {{track, from, to, lift ? 5.0 : 0.0, 800}};
  return route;
}

class ChooserTest : public partnertest::PartnerWorld {
protected:
  // Shapes 1 to 5 carry the proxy area entry and become routing points; 5 lies in another area,
  // oetz. Shapes 11 to 13 are the tracks named in the leg replies below, while X1 is in none of
  // them and so shows whether the rest of the map fades. Replies exist just for neighbouring
  // points in rising order, so a test that picks another pair has to register its own.
  void SetUp() override {
    const std::map<std::string, std::string> proxy{{"area", "#proxy#"}};
    addShape(1, "P1", "Punkt", "P1", proxy);
    addShape(2, "P2", "Punkt", "P2", proxy);
    addShape(3, "P3", "Punkt", "P3", proxy);
    addShape(4, "P4", "Punkt", "P4", proxy);
    addShape(5, "O1", "Punkt", "O1", proxy, "oetz");
    addShape(11, "Gipfelbahn", "Lifte", "L1");
    addShape(12, "Talabfahrt", "Pisten", "S1");
    addShape(13, "Waldweg", "Pisten", "S2");
    addShape(14, "Anderswo", "Pisten", "X1");
    startManager();
    // Each point gets its own position, 100 and 50 times its id: point 2 sits at (200, 100). A
    // mixed-up shape would show in the coordinates.
    for (int id : {1, 2, 3, 4, 5})
      onScreen(id, 100.0f * id, 50.0f * id);
    server.setReply("GET", routingPath("P1", "P2"), 200, fakes::routeDocument(leg("L1", "P1", "P2", true)));
    server.setReply("GET", routingPath("P2", "P3"), 200, fakes::routeDocument(leg("S1", "P2", "P3", false)));
    server.setReply("GET", routingPath("P3", "P4"), 200, fakes::routeDocument(leg("S2", "P3", "P4", false)));

    itemComponent = std::make_unique<QQmlComponent>(&engine);
    itemComponent->setData(kItem, QUrl("qrc:/test/Item.qml"));
    markerComponent = std::make_unique<QQmlComponent>(&engine);
    markerComponent->setData(kMarker, QUrl("qrc:/test/Marker.qml"));
    // A delegate with a QML error stops the set-up here with the QML message, before the chooser
    // is given it.
    ASSERT_TRUE(itemComponent->isReady()) << itemComponent->errorString().toStdString();
    ASSERT_TRUE(markerComponent->isReady()) << markerComponent->errorString().toStdString();
    chooser()->setDelegate(itemComponent.get());
    chooser()->setMarkerDelegate(markerComponent.get());
    overlays = new qmlbridge::ShapeOverlayList(nullptr, manager->shapeDatabaseIndex(), &viewer);
    viewer.setShapeOverlays(overlays);
  }

  // The manager belongs to the base class, whose members are destroyed after those of this class.
  // Without the early reset the chooser would outlive the engine and the delegate components it
  // was handed.
  void TearDown() override { manager.reset(); }

  OverlayPointChooser* chooser() const { return manager->overlayPointChooser(); }

  // Changes just the fake renderer's state, kept under 1000 plus the shape id. Call moveCamera
  // afterwards to have the chooser take up the new position.
  void onScreen(int id, float x, float y) {
    renderer().change(1000 + id, [&](bridgetest::FakeShapeRenderer::State& s) {
      s.hasMarker = true;
      s.markerX = x;
      s.markerY = y;
    });
  }
  void offScreen(int id) {
    renderer().change(1000 + id, [](bridgetest::FakeShapeRenderer::State& s) { s.hasMarker = false; });
  }

  // Null has two meanings: the shape is no candidate, or it is one without an item at the moment.
  // Tests that need to tell them apart look at candidates() directly.
  QObject* itemOf(int id) const {
    const auto& candidates = chooser()->candidates();
    const auto found = candidates.find(shape(id));
    return found == candidates.end() ? nullptr : found->second;
  }
  // Emits the item's own signal, so the pick takes the same way as a click in QML. The assertion
  // leaves just this helper when there is no item; the calling test carries on.
  void pick(int id) {
    QObject* item = itemOf(id);
    ASSERT_NE(item, nullptr) << id;
    QMetaObject::invokeMethod(item, "picked");
  }
  void moveCamera() { chooser()->updatePositions(camera); }

  // Enabled, on screen, with targets picked in this order.
  void choose(std::initializer_list<int> ids) {
    // Candidates have no items until the camera moves, so enabling and moving must both come
    // before the first pick. An empty list just switches the chooser on with its items in place.
    chooser()->setEnabled(true);
    moveCamera();
    for (int id : ids)
      pick(id);
  }

  // Keeps what follows the last slash, such as "P1,P2". A leg that is sent twice is listed twice,
  // which lets the tests count repeats.
  QStringList routingRequests() const {
    QStringList paths;
    for (const auto& request : requestsTo("GET", "/routes/"))
      paths << QString::fromStdString(request.path.substr(request.path.rfind('/') + 1));
    return paths;
  }

  Camera camera;
  // Declared before the components made with it, so it is destroyed after them.
  QQmlEngine engine;
  std::unique_ptr<QQmlComponent> itemComponent;
  std::unique_ptr<QQmlComponent> markerComponent;
  qmlbridge::ShapeOverlayList* overlays = nullptr;
};

} // namespace

TEST_F(ChooserTest, CandidateItemsFollowTheCameraAndArePooled) {
  EXPECT_TRUE(chooser()->candidates().empty());
  QSignalSpy enabled(chooser(), &OverlayPointChooser::enabledChanged);
  chooser()->setEnabled(true);
  EXPECT_EQ(enabled.count(), 1);
  // The routing points, without items until the camera moves.
  ASSERT_EQ(chooser()->candidates().size(), 5u);
  EXPECT_EQ(itemOf(1), nullptr);
  EXPECT_EQ(chooser()->candidates().count(shape(11)), 0u);

  // Point 4 is hidden before the first camera move, so it stays a candidate but gets no item. That
  // leaves it free to take over a pooled one later.
  offScreen(4);
  moveCamera();
  QObject* item1 = itemOf(1);
  ASSERT_NE(item1, nullptr);
  EXPECT_EQ(item1->property("centerX").toDouble(), 100.0);
  EXPECT_EQ(item1->property("centerY").toDouble(), 50.0);
  EXPECT_EQ(item1->property("shape").value<QObject*>(), shape(1));
  EXPECT_TRUE(item1->property("visible").toBool());
  EXPECT_FALSE(item1->property("selected").toBool());
  EXPECT_EQ(itemOf(4), nullptr);

  // Leaving the screen gives the item back; the next point to come on screen
  // takes it with its own shape.
  offScreen(1);
  moveCamera();
  EXPECT_EQ(itemOf(1), nullptr);
  EXPECT_EQ(chooser()->pooledItemCount(), 1u);
  EXPECT_FALSE(item1->property("visible").toBool());
  // Accepts either an unset property or one holding a null object; what matters is that a pooled
  // item no longer refers to a shape.
  EXPECT_FALSE(item1->property("shape").isValid() && item1->property("shape").value<QObject*>());
  onScreen(4, 400, 222);
  moveCamera();
  // Comparing the pointer proves reuse: a freshly created item would also carry shape 4 and the
  // right position.
  EXPECT_EQ(itemOf(4), item1);
  EXPECT_EQ(item1->property("shape").value<QObject*>(), shape(4));
  EXPECT_EQ(item1->property("centerY").toDouble(), 222.0);
  EXPECT_EQ(chooser()->pooledItemCount(), 0u);

  // Switching off empties the pool as well as the candidates, so no idle items are kept.
  chooser()->setEnabled(false);
  EXPECT_TRUE(chooser()->candidates().empty());
  EXPECT_EQ(chooser()->pooledItemCount(), 0u);
}

TEST_F(ChooserTest, TargetsGetNumberedMarkersAndKeepToTheirArea) {
  choose({2});
  EXPECT_TRUE(itemOf(2)->property("selected").toBool());
  // The other area's point lost its item and can no longer be picked.
  EXPECT_EQ(chooser()->candidates().count(shape(5)), 0u);
  // All five points had items; the first pick fixes the area, and the item of point 5 goes back to
  // the pool.
  EXPECT_EQ(chooser()->pooledItemCount(), 1u);
  ASSERT_EQ(chooser()->markers().size(), 1u);
  QObject* marker = chooser()->markers()[0];
  EXPECT_EQ(marker->property("number").toInt(), 0);
  EXPECT_EQ(marker->property("targetX").toDouble(), 200.0);
  EXPECT_TRUE(marker->property("visible").toBool());

  // The target order is now P2, P1, P3, the order of picking and not of ids. Index 1 below is
  // therefore P1.
  pick(1);
  pick(3);
  ASSERT_EQ(chooser()->selectedShapeList().size(), 3u);
  QObject* third = chooser()->markers()[2];
  EXPECT_EQ(third->property("number").toInt(), 2);

  // Removing target 1 of 3 renumbers the third and makes its point a
  // candidate again.
  QSignalSpy selected(chooser(), &OverlayPointChooser::selectedShapesChanged);
  chooser()->removeSelectedShape(1);
  EXPECT_EQ(selected.count(), 1);
  ASSERT_EQ(chooser()->markers().size(), 2u);
  EXPECT_EQ(chooser()->markers()[1], third);
  EXPECT_EQ(third->property("number").toInt(), 1);
  EXPECT_FALSE(itemOf(1)->property("selected").toBool());
  // Two targets are left, so 5 and -1 are both out of range and must change nothing.
  chooser()->removeSelectedShape(5);
  chooser()->removeSelectedShape(-1);
  EXPECT_EQ(chooser()->selectedShapeList().size(), 2u);

  // Removing every target does not bring the other area back.
  chooser()->removeSelectedShape(0);
  // Index 0 again, because the remaining target moved up after the first removal.
  chooser()->removeSelectedShape(0);
  EXPECT_EQ(chooser()->candidates().count(shape(5)), 0u);

  // A marker off screen hides.
  pick(3);
  offScreen(3);
  moveCamera();
  EXPECT_FALSE(chooser()->markers()[0]->property("visible").toBool());
}

// A leg needs two targets. With one there is nothing to ask for, and querying must not switch on,
// since it would otherwise block further picking.
TEST_F(ChooserTest, OneTargetCalculatesNothing) {
  choose({1});
  chooser()->calculate("");
  EXPECT_FALSE(chooser()->querying());
  EXPECT_EQ(chooser()->pendingLegCount(), 0u);
}

TEST_F(ChooserTest, LegsInTargetOrderAndTheResultShown) {
  choose({1, 2, 3, 4});
  QSignalSpy querying(chooser(), &OverlayPointChooser::queryingChanged);
  // Created before calculate so that the signal cannot be missed.
  QSignalSpy result(chooser(), &OverlayPointChooser::routingDataChanged);
  chooser()->calculate("");
  EXPECT_TRUE(chooser()->querying());
  // Four targets make three legs: P1 to P2, P2 to P3 and P3 to P4.
  EXPECT_EQ(chooser()->pendingLegCount(), 3u);
  ASSERT_TRUE(result.wait(10000));
  EXPECT_EQ(routingRequests(), (QStringList{"P1,P2", "P2,P3", "P3,P4"}));
  // An empty skill adds no query to the request; compare the test that passes "expert".
  for (const auto& request : requestsTo("GET", "/routes/"))
    EXPECT_TRUE(request.query.empty()) << request.target;

  RoutingData* route = chooser()->routingData();
  EXPECT_EQ(route->state(), RoutingData::Complete);
  EXPECT_EQ(route->routeIds(), (QStringList{"tirol/stubai/L1", "tirol/stubai/S1", "tirol/stubai/S2"}));
  // L1 is the one lift; S1 and S2 are the two slopes, summed over the three legs.
  EXPECT_EQ(route->liftCount(), 1);
  EXPECT_EQ(route->slopeCount(), 2);
  // Everything fades but the route's lifts and slopes, which turn bold.
  for (int id : {1, 2, 5, 14})
    EXPECT_TRUE(shape(id)->faded()) << id;
  for (int id : {11, 12, 13}) {
    EXPECT_FALSE(shape(id)->faded()) << id;
    EXPECT_TRUE(shape(id)->bold()) << id;
  }
  // The overlays mark the route's points.
  ASSERT_EQ(overlays->overlayList().size(), 4u);
  // Overlays follow the order of the route's points, so index 3 is the fourth, P4.
  EXPECT_EQ(overlays->overlay(3)->shape(), shape(4));

  // Querying stays on: no new targets, and the candidate items go.
  EXPECT_TRUE(chooser()->querying());
  moveCamera();
  EXPECT_EQ(itemOf(1), nullptr);
  // A second call while querying is still on must send nothing, so the count stays at the three
  // legs.
  chooser()->calculate("");
  EXPECT_EQ(routingRequests().size(), 3);

  // Switching off restores everything.
  chooser()->setEnabled(false);
  EXPECT_FALSE(chooser()->querying());
  // One change when the calculation began and one now; the arriving result did not toggle it.
  EXPECT_EQ(querying.count(), 2);
  for (int id : {1, 11, 12, 14}) {
    EXPECT_FALSE(shape(id)->faded()) << id;
    EXPECT_FALSE(shape(id)->bold()) << id;
  }
  EXPECT_TRUE(overlays->overlayList().empty());
  EXPECT_TRUE(chooser()->markers().empty());
  // Read through the pointer taken earlier: switching off clears the same routing data object, so
  // whoever holds it sees the reset.
  EXPECT_EQ(route->state(), RoutingData::Incomplete);
  EXPECT_TRUE(route->routeIds().isEmpty());
}

TEST_F(ChooserTest, ALegSentAgainAfterANetworkErrorStillComesFirst) {
  // The first request for P1 to P2 fails once with 503 and is sent again after a pause, by which
  // time P2 to P3 has been asked for.
  server.failNext("GET", routingPath("P1", "P2"), 1, 503);
  choose({1, 2, 3});
  QSignalSpy result(chooser(), &OverlayPointChooser::routingDataChanged);
  chooser()->calculate("expert");
  ASSERT_TRUE(result.wait(10000));
  // The first leg came back last, behind the second.
  const QStringList requests = routingRequests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[1], "P2,P3");
  EXPECT_EQ(requests[2], "P1,P2");
  EXPECT_EQ(requestsTo("GET", "/routes/")[0].query, "skill=expert");
  RoutingData* route = chooser()->routingData();
  EXPECT_EQ(route->state(), RoutingData::Complete);
  // Joined by target order, not by arrival: L1 comes first although its reply was the last.
  EXPECT_EQ(route->routeIds(), (QStringList{"tirol/stubai/L1", "tirol/stubai/S1"}));
  // The two legs have four end points, but P2 ends one and starts the next, so it is listed once.
  EXPECT_EQ(route->routePointIds(), (QStringList{"tirol/stubai/P1", "tirol/stubai/P2", "tirol/stubai/P3"}));
  EXPECT_EQ(chooser()->pendingLegCount(), 0u);
}

TEST_F(ChooserTest, NoRouteShowsNoResult) {
  // Unlike the 503, a 404 is a final answer: there is no route, and asking again would not help.
  server.setReply("GET", routingPath("P2", "P3"), 404, "no route");
  choose({1, 2, 3});
  // Watches the state instead of routingDataChanged, because the expected outcome is a failure.
  QSignalSpy state(chooser()->routingData(), &RoutingData::stateChanged);
  chooser()->calculate("");
  ASSERT_TRUE(state.wait(10000));
  EXPECT_EQ(chooser()->routingData()->state(), RoutingData::Failed);
  EXPECT_EQ(chooser()->routingData()->items(), nullptr);
  EXPECT_FALSE(shape(14)->faded());
  EXPECT_TRUE(overlays->overlayList().empty());
  // Querying stays on after a failure too, until the chooser is switched off.
  EXPECT_TRUE(chooser()->querying());
  // Waiting until the manager is idle gives a retry the chance to show up before the requests are
  // counted.
  EXPECT_TRUE(waitIdle());
  EXPECT_EQ(routingRequests().size(), 2);  // no retry
}

TEST_F(ChooserTest, SwitchingOffCancelsThePendingLegs) {
  // Slow replies leave time to switch off while a request is still under way; the wait for isBusy
  // makes sure that one has started.
  server.setResponseDelay(150);
  choose({1, 2, 3});
  chooser()->calculate("");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->isBusy(); }));
  chooser()->setEnabled(false);
  EXPECT_FALSE(chooser()->querying());
  EXPECT_EQ(chooser()->pendingLegCount(), 0u);
  ASSERT_TRUE(waitIdle());
  // The condition is never true, so this simply runs the event loop for 200 ms. A late reply that
  // still reached the chooser would show in the checks that follow.
  bridgetest::processEventsUntil([] { return false; }, 200);
  EXPECT_EQ(chooser()->routingData()->state(), RoutingData::Incomplete);
  EXPECT_TRUE(chooser()->routingData()->routeIds().isEmpty());
  EXPECT_FALSE(shape(14)->faded());

  // On again, a new calculation works.
  server.setResponseDelay(0);
  // Switching off dropped the earlier targets, so these two are the whole list and yield the
  // single leg with L1.
  choose({1, 2});
  QSignalSpy result(chooser(), &OverlayPointChooser::routingDataChanged);
  chooser()->calculate("");
  ASSERT_TRUE(result.wait(10000));
  EXPECT_EQ(chooser()->routingData()->routeIds(), QStringList{"tirol/stubai/L1"});
}

TEST_F(ChooserTest, FlyToOnlyForARouteRowWithAnOverlay) {
  // The second point has no shape: its row has no overlay.
  DeepsearchRoute gap;
  // The route runs P1, Q9, P3. That is three rows, 0 to 2, with row 1 lacking a shape.
  gap.steps = {{"L1", "P1", "Q9", 5, 100}, {"S1", "Q9", "P3", 0, 500}};
  server.setReply("GET", routingPath("P1", "P3"), 200, fakes::routeDocument(gap));
  choose({1, 3});
  QSignalSpy result(chooser(), &OverlayPointChooser::routingDataChanged);
  chooser()->calculate("");
  ASSERT_TRUE(result.wait(10000));
  ASSERT_EQ(overlays->overlayList().size(), 2u);
  const auto flights = [&] { return services.navigation->calls.size(); };
  // Flights are compared with this count, since the navigation may already have been called during
  // the set-up.
  const std::size_t before = flights();
  // Row 1 is the point without an overlay; -1, 3 and 99 lie outside the three rows.
  for (int row : {-1, 1, 3, 99})
    chooser()->flyTo(row);
  EXPECT_EQ(flights(), before);
  chooser()->flyTo(2);
  EXPECT_GT(flights(), before);

  chooser()->setHover(2, true);
  // Overlays are looked up by route row, not by position in the list: the list has two entries,
  // yet row 2 finds the one for P3.
  EXPECT_TRUE(overlays->overlay(2)->highlight());
  chooser()->setHover(2, false);
  for (qmlbridge::ShapeOverlay* overlay : overlays->overlayList())
    EXPECT_FALSE(overlay->highlight());
}

TEST_F(ChooserTest, HoveredItemsAreShownAsPicked) {
  // No targets are needed; this just gives the points their items.
  choose({});
  QObject* item = itemOf(2);
  ASSERT_NE(item, nullptr);
  // The shape is wrapped in a QVariant because a QML var parameter has that type, and invokeMethod
  // finds the signal by its argument types.
  QMetaObject::invokeMethod(item, "mouseEntered", Q_ARG(int, 20), Q_ARG(int, 30),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(shape(2)))));
  EXPECT_EQ(viewer.injectedEntity(), shape(2));
  EXPECT_EQ(viewer.pickedEntity(), shape(2));
  QMetaObject::invokeMethod(item, "mouseExited");
  EXPECT_EQ(viewer.injectedEntity(), nullptr);
  EXPECT_EQ(viewer.pickedEntity(), nullptr);
}

TEST_F(ChooserTest, CalculateBetweenTwoIdentifiers) {
  DeepsearchId from(BasicDeepsearchId("tirol", "stubai", "P1"));
  DeepsearchId to(BasicDeepsearchId("tirol", "stubai", "P2"));
  DeepsearchId nothing(BasicDeepsearchId("tirol", "stubai", "none"));
  // One end has no shape, so the call must leave the chooser switched off instead of starting with
  // a single target.
  chooser()->calculate(&from, &nothing, "");
  EXPECT_FALSE(chooser()->enabled());

  QSignalSpy result(chooser(), &OverlayPointChooser::routingDataChanged);
  // This call does the whole sequence by itself: it enables the chooser, selects both points and
  // moves the view, with no earlier choose or camera update.
  chooser()->calculate(&from, &to, "");
  EXPECT_TRUE(chooser()->enabled());
  EXPECT_EQ(chooser()->selectedShapeList().size(), 2u);
  EXPECT_FALSE(services.navigation->calls.empty());
  ASSERT_TRUE(result.wait(10000));
  EXPECT_EQ(chooser()->routingData()->routeIds(), QStringList{"tirol/stubai/L1"});
}

TEST_F(ChooserTest, ShapesOfARebuiltTreeAreForgotten) {
  choose({1, 2});
  ASSERT_EQ(chooser()->selectedShapeList().size(), 2u);
  // Rebuilding replaces the shapes, so the pointers held as targets and candidates must be
  // dropped.
  database->generateShapeTree();
  // The chooser may clear its lists through the event loop, so this waits up to 2 seconds. The
  // result is not used, as the checks below report a failure.
  bridgetest::processEventsUntil([&] { return chooser()->selectedShapeList().empty(); }, 2000);
  EXPECT_TRUE(chooser()->selectedShapeList().empty());
  EXPECT_TRUE(chooser()->markers().empty());
  EXPECT_TRUE(chooser()->candidates().empty());
  moveCamera();  // must not reach a deleted shape
}
