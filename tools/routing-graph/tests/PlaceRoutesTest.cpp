// Trails and routes over a few places: the tree the trails form, the one
// way between two places, the walking times, and files that the routing
// service's own reader takes.

#include "PlaceRoutes.h"

#include "engine/shapes/routing/StaticRouting.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace routinggraph;

namespace {

// A at the corner; B 890 m east, C 1.8 km beyond B; D 1.1 km north of A.
std::vector<Place> fourPlaces() {
  return {{"A", 37.0, -105.0, 3000}, {"B", 37.0, -104.99, 3200}, {"C", 37.0, -104.97, 3100}, {"D", 37.01, -105.0, 2900}};
}

} // namespace

TEST(PlaceRoutes, TheTrailsJoinEveryPlaceToTheNearestJoinedOne) {
  const std::vector<Trail> trails = layTrails(fourPlaces());
  ASSERT_EQ(trails.size(), 3u);
  EXPECT_EQ(trails[0].partId, "trail-1");
  EXPECT_EQ(trails[0].from, 0u); // A to B
  EXPECT_EQ(trails[0].to, 1u);
  EXPECT_NEAR(trails[0].length, 888, 5);
  EXPECT_EQ(trails[1].from, 0u); // A to D
  EXPECT_EQ(trails[1].to, 3u);
  EXPECT_EQ(trails[2].from, 1u); // B to C
  EXPECT_EQ(trails[2].to, 2u);
  EXPECT_TRUE(layTrails({fourPlaces()[0]}).empty());
}

TEST(PlaceRoutes, TheWayBetweenTwoPlacesRunsOverTheTreeInTravelOrder) {
  const std::vector<Place> places = fourPlaces();
  const std::vector<Trail> trails = layTrails(places);
  const std::vector<Step> way = wayBetween(places, trails, 3, 2); // D to C
  ASSERT_EQ(way.size(), 3u);
  EXPECT_EQ(way[0].trail, 1u); // A-D walked from D
  EXPECT_TRUE(way[0].backwards);
  EXPECT_EQ(way[1].trail, 0u);
  EXPECT_FALSE(way[1].backwards);
  EXPECT_EQ(way[2].trail, 2u);
  EXPECT_FALSE(way[2].backwards);
  EXPECT_TRUE(wayBetween(places, trails, 2, 2).empty());
}

TEST(PlaceRoutes, WalkingTakesAnHourFor4KmOrFor400mOfClimb) {
  EXPECT_DOUBLE_EQ(walkingMinutes(4000, 0), 60);
  EXPECT_DOUBLE_EQ(walkingMinutes(0, 400), 60);
  EXPECT_DOUBLE_EQ(walkingMinutes(2000, -300), 30); // going down costs no time of its own
}

TEST(PlaceRoutes, TheWrittenRoutesAreReadByTheRoutingService) {
  testsupport::TempDir dir;
  std::string error;
  ASSERT_TRUE(writePlaceRoutes(fourPlaces(), dir.path().string(), 100, nullptr, error)) << error;
  StaticRouting routing;
  ASSERT_TRUE(routing.open(dir / "routing_targets.xml", dir / "routing_routes.xml"));
  EXPECT_EQ(routing.targets["D"], (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(routing.routes.size(), 12u);
  const auto found = routing.routes.find(Routing::RouteKey("D", "C", 0));
  ASSERT_NE(found, routing.routes.end());
  const Routing::RouteData& route = found->second;
  ASSERT_EQ(route.parts.size(), 3u);
  EXPECT_EQ(route.parts[0].partId, "trail-2");
  EXPECT_DOUBLE_EQ(route.parts[0].startHeight, 2900);
  EXPECT_DOUBLE_EQ(route.parts[0].endHeight, 3000);
  EXPECT_DOUBLE_EQ(route.parts[2].endHeight, 3100);
  double length = 0;
  for (const RoutingNS::RoutePart& part : route.parts)
    length += part.segmentLength;
  EXPECT_NEAR(route.lengthSlope, length, 1e-6);
  EXPECT_EQ(route.difficulty, 0);

  // The trails, straight between their places' heights without a model,
  // stop short of the places: A to B begins a fifth of the way east of A,
  // 3040 m up.
  const std::string trails = testsupport::readFile(dir / "trails.geojson");
  EXPECT_NE(trails.find("\"r_id\": \"trail-3\""), std::string::npos) << trails;
  // Named by their places, in no language of their own.
  EXPECT_NE(trails.find("\"name\": \"A \u2013 B\""), std::string::npos) << trails;
  EXPECT_EQ(trails.find("Weg"), std::string::npos) << trails;
  EXPECT_EQ(trails.find("[-105, 37,"), std::string::npos) << trails;
  EXPECT_NE(trails.find("[-104.998, 37, 3040]"), std::string::npos) << trails;
  EXPECT_NE(testsupport::readFile(dir / "routing_graph.csv").find("trail-1"), std::string::npos);
}

TEST(PlaceRoutes, AFileWithFewerThanTwoPlacesIsRefused) {
  testsupport::TempDir dir;
  const auto one = dir.write("one.geojson", R"({"type": "FeatureCollection", "features": [
    {"type": "Feature", "properties": {"name": "Alone", "ele": 1}, "geometry": {"type": "Point", "coordinates": [1, 2]}}]})");
  std::vector<Place> places;
  std::string error;
  EXPECT_FALSE(readPlaces(one.string(), "name", "ele", places, error));
  EXPECT_NE(error.find("routes need two"), std::string::npos) << error;
  EXPECT_FALSE(readPlaces((dir / "missing.geojson").string(), "name", "ele", places, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}
