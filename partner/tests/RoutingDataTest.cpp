/*
 * Checks routes from their XML up to the models that show them. RoutingData::parse gathers steps
 * and totals leg by leg, and markComplete then makes them visible as RouteItems, where n steps
 * become n+1 rows of points. The tests follow that order and also cover the signals, the filters
 * that grey rows, and broken input. The last group builds topic routes from a listing, fills in
 * their details later, and puts them into a list model. Region and area for these come from the
 * sample regions.
 */
#include "partner/DeepsearchId.h"
#include "partner/RouteItems.h"
#include "partner/RoutingData.h"
#include "partner/TopicRoute.h"
#include "partner/TopicRouteList.h"
#include "partner/Region.h"

#include "tests/fakes/DeepsearchDocuments.h"

#include <QDomDocument>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pistora;

namespace {

QDomElement parse(QDomDocument& document, const std::string& text) {
  EXPECT_TRUE(document.setContent(QByteArray::fromStdString(text), false)) << text;
  return document.documentElement();
}

const BasicDeepsearchId kBase("tirol", "stubai", "P1");

// Starts at P4, where the sample route ends, so that it can be appended: its one lift and duration
// of 3 are added to the sample's 1 and 16.5.
fakes::DeepsearchRoute secondLeg() {
  fakes::DeepsearchRoute leg;
  leg.lifts = 1;
  leg.liftsDuration = 3;
  leg.totalDuration = 3;
  leg.steps = {{"L2", "P4", "P5", 3, 400}};
  return leg;
}

} // namespace

TEST(RoutingDataTest, ThreeStepsGiveFourRows) {
  QDomDocument document;
  RoutingData route;
  QSignalSpy changed(&route, &RoutingData::changed);
  ASSERT_TRUE(route.parse(parse(document, fakes::routeDocument(fakes::sampleRoute())), kBase, true));
  // Parsing alone announces nothing and gives no model, so that more legs can follow; markComplete
  // publishes the result.
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(route.state(), RoutingData::Incomplete);
  EXPECT_EQ(route.items(), nullptr);
  EXPECT_EQ(route.liftCount(), 1);
  EXPECT_EQ(route.slopeCount(), 2);
  EXPECT_DOUBLE_EQ(route.slopeDistance(), 2400);
  EXPECT_DOUBLE_EQ(route.totalDuration(), 16.5);

  route.markComplete();
  RouteItems* items = route.items();
  ASSERT_NE(items, nullptr);
  // Three steps join four points: row 0 is the start, and row i is the point where step i ends.
  ASSERT_EQ(items->rowCount(), 4);
  const auto& rows = items->rows();
  EXPECT_EQ(rows[0].name, "Point P1");
  EXPECT_EQ(rows[0].itemId->complete(), "tirol/stubai/P1");
  // No step arrives at the start, so it uses the leaving track for both sides; the last row
  // repeats its arriving track in the same way. These compare the identifier handles themselves,
  // not just their text.
  EXPECT_EQ(rows[0].inRouteId, rows[0].outRouteId);
  EXPECT_EQ(rows[0].info, 0.0);
  // The start row takes its kind from the step that leaves it, the later rows from the step that
  // arrives. With lift, slope, slope the rows are lift, lift, slope, slope.
  EXPECT_TRUE(rows[0].isLift);
  EXPECT_EQ(rows[1].name, "Point P2");
  EXPECT_EQ(rows[1].inRouteId->object(), "L1");
  EXPECT_EQ(rows[1].outRouteId->object(), "S1");
  EXPECT_DOUBLE_EQ(rows[1].info, 7.5);
  EXPECT_FALSE(rows[2].isLift);
  EXPECT_EQ(rows[3].outRouteId, rows[3].inRouteId);
  EXPECT_EQ(route.routeIds(), (QStringList{"tirol/stubai/L1", "tirol/stubai/S1", "tirol/stubai/S2"}));
  EXPECT_EQ(route.routePointIds(),
            (QStringList{"tirol/stubai/P1", "tirol/stubai/P2", "tirol/stubai/P3", "tirol/stubai/P4"}));

  EXPECT_EQ(items->data(items->index(0), Qt::DisplayRole).toString(), "Point P1");
  EXPECT_EQ(items->data(items->index(1), RouteItems::InfoRole).toDouble(), 7.5);
  // The roles' identifier objects: made when asked, one per identifier,
  // shared by the rows that name it, gone with the next reset.
  const auto idAt = [&](int row, int role) {
    return qobject_cast<DeepsearchId*>(qvariant_cast<QObject*>(items->data(items->index(row), role)));
  };
  DeepsearchId* point = idAt(1, RouteItems::ItemIdRole);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->complete(), rows[1].itemId->complete());
  EXPECT_EQ(idAt(1, RouteItems::ItemIdRole), point);
  // S1 leaves row 1 and arrives at row 2, so both roles give the same object.
  EXPECT_EQ(idAt(1, RouteItems::OutRouteIdRole), idAt(2, RouteItems::InRouteIdRole));
  EXPECT_EQ(idAt(2, RouteItems::InRouteIdRole)->complete(), "tirol/stubai/S1");
  EXPECT_NE(idAt(1, RouteItems::InRouteIdRole), idAt(2, RouteItems::InRouteIdRole));
  // Set before clear() below, since the plain pointer cannot tell whether its object still exists.
  const QPointer<DeepsearchId> watched(point);
  // There is no row 9, so index() gives an invalid index, and data() must answer it with an
  // invalid value.
  EXPECT_FALSE(items->data(items->index(9), RouteItems::NameRole).isValid());
  EXPECT_FALSE(items->data(items->index(1), 999).isValid());
  // The list is flat: a valid row has no children.
  EXPECT_EQ(items->rowCount(items->index(0)), 0);
  EXPECT_EQ(items->roleNames().value(RouteItems::GrayedRole), "grayed");
  // Qt::UserRole is 256, so the first role is 257. A role inserted between these two would shift
  // the later numbers and fail here.
  EXPECT_EQ(static_cast<int>(RouteItems::NameRole), 257);
  EXPECT_EQ(static_cast<int>(RouteItems::OutRouteIdRole), 263);
  // The step that ends at a row's point, for the route list: its track's
  // name and length; none for the start point.
  EXPECT_EQ(items->roleNames().value(RouteItems::DistanceRole), "distance");
  EXPECT_EQ(items->roleNames().value(RouteItems::TrackNameRole), "trackName");
  EXPECT_EQ(items->data(items->index(0), RouteItems::DistanceRole).toDouble(), 0.0);
  EXPECT_EQ(items->data(items->index(0), RouteItems::TrackNameRole).toString(), "");
  EXPECT_EQ(items->data(items->index(1), RouteItems::DistanceRole).toDouble(), 900.0);
  EXPECT_EQ(items->data(items->index(1), RouteItems::TrackNameRole).toString(), "Track L1");
  EXPECT_EQ(items->data(items->index(2), RouteItems::DistanceRole).toDouble(), 1500.0);
  EXPECT_EQ(items->data(items->index(3), RouteItems::TrackNameRole).toString(), "Track S2");
  // The steps' kinds, for the route's profile.
  EXPECT_EQ(items->stepLifts(), (QVariantList{true, false, false}));

  // The identifier objects must go during the call itself. No event loop runs here, so a deferred
  // deletion would leave the watched pointer set.
  items->clear();
  EXPECT_TRUE(watched.isNull());
}

TEST(RoutingDataTest, AppendedLegSumsTotalsAndContinuesRows) {
  QDomDocument first, second;
  RoutingData route;
  ASSERT_TRUE(route.parse(parse(first, fakes::routeDocument(fakes::sampleRoute())), kBase, true));
  ASSERT_TRUE(route.parse(parse(second, fakes::routeDocument(secondLeg())), kBase, true));
  EXPECT_EQ(route.liftCount(), 2);
  // 16.5 from the sample and 3 from the second leg.
  EXPECT_DOUBLE_EQ(route.totalDuration(), 19.5);
  route.markComplete();
  ASSERT_EQ(route.items()->rowCount(), 5);
  // Row 3 was the last row of the first leg; with a step after it, its leaving track is now L2
  // instead of a repeat of S2.
  EXPECT_EQ(route.items()->rows()[3].outRouteId->object(), "L2");
  EXPECT_EQ(route.items()->rows()[4].name, "Point P5");

  // Without append the steps are replaced; the totals still add up.
  QDomDocument third;
  // The route is already complete, so the model shows the new single step at once as two rows,
  // without another markComplete. The lifts go on adding up: 1 + 1 + 1.
  ASSERT_TRUE(route.parse(parse(third, fakes::routeDocument(secondLeg())), kBase, false));
  EXPECT_EQ(route.items()->rowCount(), 2);
  EXPECT_EQ(route.liftCount(), 3);
}

TEST(RoutingDataTest, NoStepsGiveNoRowsAndNullElementsChangeNothing) {
  QDomDocument document;
  RoutingData route;
  EXPECT_FALSE(route.parse(QDomElement(), kBase, true));
  ASSERT_TRUE(route.parse(parse(document, fakes::routeDocument(fakes::DeepsearchRoute())), kBase, true));
  route.markComplete();
  // The exception to the n+1 rule: without steps there is no start point, so no row at all.
  EXPECT_EQ(route.items()->rowCount(), 0);
  EXPECT_TRUE(route.routePointIds().isEmpty());
}

// Repeating markFailed or markComplete is silent. markFailed reports stateChanged alone, while
// markComplete also sends changed, and a failed route may still become complete.
TEST(RoutingDataTest, StateMachineSignals) {
  RoutingData route;
  QSignalSpy state(&route, &RoutingData::stateChanged);
  QSignalSpy changed(&route, &RoutingData::changed);
  route.markFailed();
  route.markFailed();
  EXPECT_EQ(state.count(), 1);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(route.items(), nullptr);
  route.markComplete();
  EXPECT_EQ(state.count(), 2);
  EXPECT_EQ(changed.count(), 1);
  route.markComplete();
  EXPECT_EQ(state.count(), 2);
  route.clear();
  EXPECT_EQ(route.state(), RoutingData::Incomplete);
  EXPECT_EQ(state.count(), 3);
  EXPECT_EQ(changed.count(), 2);
  // A second clear leaves the state as it is, so stateChanged stays at 3, but changed is sent
  // again.
  route.clear();
  EXPECT_EQ(state.count(), 3);
  EXPECT_EQ(changed.count(), 3);
}

TEST(RoutingDataTest, FiltersGreyTheirKindWithOneChangePerRow) {
  QDomDocument document;
  RoutingData route;
  ASSERT_TRUE(route.parse(parse(document, fakes::routeDocument(fakes::sampleRoute())), kBase, true));
  route.markComplete();
  RouteItems* items = route.items();
  // The spy needs the model, which exists only after markComplete.
  QSignalSpy data(items, &QAbstractItemModel::dataChanged);
  items->setLiftFilter(false);
  ASSERT_EQ(data.count(), 2);  // rows 0 and 1 belong to the lift
  for (int i = 0; i < data.count(); ++i) {
    const auto roles = data[i][2].value<QVector<int>>();
    EXPECT_EQ(roles, QVector<int>{RouteItems::GrayedRole});
    const QModelIndex at = data[i][0].toModelIndex();
    // First and last index are equal: one signal per row instead of a range.
    EXPECT_EQ(at, data[i][1].toModelIndex());
    EXPECT_TRUE(items->rows()[at.row()].isLift);
    EXPECT_TRUE(items->data(at, RouteItems::GrayedRole).toBool());
  }
  EXPECT_FALSE(items->rows()[2].grayed);
  // Setting the value it already has sends nothing.
  items->setLiftFilter(false);
  EXPECT_EQ(data.count(), 2);
  items->setSlopeFilter(false);
  EXPECT_EQ(data.count(), 4);
  // Ungreys rows 0 and 1, which brings the count from 4 to 6. The slope filter is still off, so
  // row 3 stays grey: each filter touches its own kind.
  items->setLiftFilter(true);
  EXPECT_EQ(data.count(), 6);
  EXPECT_FALSE(items->rows()[0].grayed);
  EXPECT_TRUE(items->rows()[3].grayed);
}

TEST(RoutingDataTest, BrokenStepsRaiseAndLeaveTheModelBalanced) {
  struct Case {
    const char* step;
    const char* error;
  };
  // Each step lacks one of its three children, and the error names the missing one.
  const Case cases[] = {
      {R"(<snow:routeItem><snow:track id="x"/><snow:from id="a"/></snow:routeItem>)",
       "pistora::RouteItem::getToData: null element"},
      {R"(<snow:routeItem><snow:track id="x"/><snow:to id="a"/></snow:routeItem>)",
       "pistora::RouteItem::getFromData: null element"},
      {R"(<snow:routeItem><snow:from id="a"/><snow:to id="a"/></snow:routeItem>)",
       "pistora::RouteItem::getTrackData: null element"},
  };
  for (const Case& c : cases) {
    QDomDocument good, bad;
    RoutingData route;
    ASSERT_TRUE(route.parse(parse(good, fakes::routeDocument(fakes::sampleRoute())), kBase, false));
    route.markComplete();
    // Attached after the good route is shown, so the spies count just the resets caused by the
    // broken leg.
    QSignalSpy begin(route.items(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy end(route.items(), &QAbstractItemModel::modelReset);
    // A good step comes before the broken one, so the error strikes when part of the leg has been
    // read.
    const std::string text = std::string("<snow:route liftsCount=\"4\"><snow:routeItems>") +
                             R"(<snow:routeItem><snow:track id="ok"/><snow:from id="a"/><snow:to id="b"/></snow:routeItem>)" +
                             c.step + "</snow:routeItems></snow:route>";
    try {
      route.parse(parse(bad, text), kBase, true);
      ADD_FAILURE() << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // A reset that began must also end, or attached views would be left waiting. Nothing of the
    // failed leg may stay: the sample's four rows remain, and the 4 lifts of the broken route are
    // not added to the 1.
    EXPECT_EQ(begin.count(), end.count());
    EXPECT_EQ(route.items()->rowCount(), 4);
    EXPECT_EQ(route.liftCount(), 1);
  }

  // A route element without its "snow:routeItems" child raises, whereas a route that merely has no
  // steps is accepted.
  QDomDocument noItems;
  RoutingData route;
  try {
    route.parse(parse(noItems, "<snow:route liftsCount=\"2\"/>"), kBase, true);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot load a pistora::RouteItems using a null DOM element");
  }
}

// The flag is read from the attribute spelled exactly this way, and its value must be exactly
// "true". The unreadable duration "x" becomes 0. Empty track, from and to elements are enough for
// a step; only missing ones raise.
TEST(RoutingDataTest, OnlyTheAttributeSignificatnCounts) {
  QDomDocument document;
  const QDomElement root = parse(document, R"(<r>
    <snow:routeItem significatn="true"><snow:track/><snow:from/><snow:to/></snow:routeItem>
    <snow:routeItem significant="true"><snow:track/><snow:from/><snow:to/></snow:routeItem>
    <snow:routeItem significatn="TRUE"><snow:track/><snow:from/><snow:to/></snow:routeItem>
    <snow:routeItem duration="x" distance="12.5"><snow:track/><snow:from/><snow:to/></snow:routeItem></r>)");
  const QVector<RouteItemData> steps = RouteItems::readSteps(root, kBase);
  ASSERT_EQ(steps.size(), 4);
  EXPECT_TRUE(steps[0].significant);
  EXPECT_FALSE(steps[1].significant);
  EXPECT_FALSE(steps[2].significant);
  EXPECT_EQ(steps[3].duration, 0.0);
  EXPECT_EQ(steps[3].distance, 12.5);
}

namespace {

// Region and document are members, so they outlive the routes that a test makes from them. The
// listing in make() ends with the call, so a route has to take what it needs from its element
// while it is constructed.
struct TopicRouteFixture : ::testing::Test {
  QDomDocument regions;
  Region region;
  TopicRouteFixture() {
    QDomElement root = parse(regions, fakes::regionsDocument(fakes::sampleRegions()));
    region = Region::fromXml(root.firstChildElement("snow:region"));
  }
  std::unique_ptr<TopicRoute> make(const std::string& id, const std::string& description) {
    QDomDocument list;
    const QDomElement element =
        parse(list, fakes::topicRoutesDocument({{id, "Name " + id, description}})).firstChildElement("snow:topic-route");
    return std::make_unique<TopicRoute>(element, region, region.area(0));
  }
};

} // namespace

TEST_F(TopicRouteFixture, ListingAndDetails) {
  auto route = make("T1", "From the list");
  EXPECT_EQ(route->id().complete(), "tirol/stubai/T1");
  EXPECT_EQ(route->name(), "Name T1");
  EXPECT_EQ(route->description(), "From the list");
  EXPECT_EQ(route->regionName(), "Tirol");
  EXPECT_EQ(route->areaName(), "Stubai");
  EXPECT_FALSE(route->hasDetails());

  QDomDocument foreign;
  // Details for another identifier are turned down as a whole, and a null element likewise returns
  // false.
  EXPECT_FALSE(route->updateDetails(
      parse(foreign, fakes::topicRouteDetailDocument("T2", "Other", fakes::sampleRoute()))));
  EXPECT_EQ(route->description(), "From the list");
  EXPECT_EQ(route->state(), RoutingData::Incomplete);
  EXPECT_FALSE(route->updateDetails(QDomElement()));

  QSignalSpy details(route.get(), &TopicRoute::detailsChanged);
  QDomDocument document;
  // An empty description in the details keeps the listed one.
  ASSERT_TRUE(route->updateDetails(parse(document, fakes::topicRouteDetailDocument("T1", "", fakes::sampleRoute()))));
  EXPECT_TRUE(route->hasDetails());
  EXPECT_EQ(route->description(), "From the list");
  EXPECT_EQ(route->state(), RoutingData::Complete);
  EXPECT_EQ(route->items()->rowCount(), 4);
  EXPECT_EQ(route->items()->rows()[1].inRouteId->complete(), "tirol/stubai/L1");
  EXPECT_GE(details.count(), 1);

  QDomDocument again;
  // Details are taken once. A second set is ignored together with its description; since parsing
  // adds to the totals, reading it again would have made two lifts.
  EXPECT_FALSE(route->updateDetails(parse(again, fakes::topicRouteDetailDocument("T1", "New", fakes::sampleRoute()))));
  EXPECT_EQ(route->description(), "From the list");
  EXPECT_EQ(route->liftCount(), 1);
}

TEST_F(TopicRouteFixture, DetailsWithoutRouteKeepTheNewDescriptionOnly) {
  auto route = make("T1", "Old");
  QDomDocument document;
  // False means that no route was loaded, not that nothing changed: the description is already
  // replaced.
  EXPECT_FALSE(route->updateDetails(
      parse(document, R"(<snow:topicRoute id="T1"><snow:description>New</snow:description></snow:topicRoute>)")));
  EXPECT_EQ(route->description(), "New");
  EXPECT_FALSE(route->hasDetails());
  EXPECT_EQ(route->state(), RoutingData::Incomplete);
  EXPECT_THROW(TopicRoute(QDomElement(), region, region.area(0)), std::runtime_error);
}

TEST_F(TopicRouteFixture, ListAddsRowsInOrder) {
  // The list gets plain pointers while the unique_ptrs keep ownership. They are declared after the
  // list, so the routes are destroyed before it.
  TopicRouteList list;
  auto first = make("T1", "");
  auto second = make("T2", "");
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  list.add(first.get());
  list.add(second.get());
  ASSERT_EQ(inserted.count(), 2);
  // Arguments 1 and 2 of rowsInserted are the first and last new row; both are 1, so the second
  // route was appended.
  EXPECT_EQ(inserted[1][1].toInt(), 1);
  EXPECT_EQ(inserted[1][2].toInt(), 1);
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.rowCount(list.index(0)), 0);
  EXPECT_EQ(list.data(list.index(1), Qt::DisplayRole).toString(), "Name T2");
  EXPECT_EQ(qvariant_cast<QObject*>(list.data(list.index(0), TopicRouteList::TopicRouteRole)), first.get());
  EXPECT_EQ(list.roleNames().value(257), "topicRoute");
}
