// The shape database as the path builder sees it: the geometry adapter over
// the database's interface, and which databases the service attaches.

#include "engine/navigation/NavigationModePath.h"
#include "engine/navigation/ShapeDatabaseGeometrySource.h"
#include "engine/navigation/tests/NavigationFixture.h"
#include "tests/support/FakeShapeDatabase.h"

#include <gtest/gtest.h>

using namespace navtest;
using fakeshapes::FakeShapeDatabase;

TEST(ShapeDatabaseGeometry, PassesTheShapeAndReferenceThroughAndReplacesThePoints) {
  auto database = std::make_shared<FakeShapeDatabase>();
  database->addShape(42, "", {}, {{11.3f, 47.15f, 600.0f}, {11.31f, 47.16f, 610.0f}});
  const ShapeDatabaseGeometrySource source(database);
  // Starts with a point of its own: an adapter that appended would return three points and fail
  // the comparison.
  std::vector<Vector3<float>> points = {{1.0f, 2.0f, 3.0f}};
  source.getShapeGeometryInSrs(42ull, points, "+proj=longlat +datum=wgs84 +ellps=wgs84");
  EXPECT_EQ(points, database->shapes[42].points);
  ASSERT_EQ(database->geometryRequests.size(), 1u);
  EXPECT_EQ(database->geometryRequests[0].first, 42u);
  EXPECT_EQ(database->geometryRequests[0].second, "+proj=longlat +datum=wgs84 +ellps=wgs84");
  // Shape 7 was never added. The two points left from the call before have to go, or a caller
  // could take them for its geometry.
  source.getShapeGeometryInSrs(7ull, points, "srs");
  EXPECT_TRUE(points.empty());
  const ShapeDatabaseGeometrySource none(nullptr);
  // Filled again, since the vector is empty by now and the check below would pass even if the
  // adapter did nothing.
  points = {{1.0f, 2.0f, 3.0f}};
  none.getShapeGeometryInSrs(42ull, points, "srs");
  EXPECT_TRUE(points.empty());
}

TEST(ShapeDatabaseGeometry, PathsFollowShapesOfTheAttachedDatabase) {
  NavigationFixture f;
  auto database = std::make_shared<FakeShapeDatabase>();
  database->addShape(5, "", {}, {{11.3f, 47.15f, 600.0f}, {11.3f, 47.16f, 610.0f}});
  // Made before a source is attached: the append that succeeds further down shows that the builder
  // finds the source when it appends.
  std::shared_ptr<NavigationPathBuilder> builder = f.navigation->createPathBuilder();
  // Only the shape-file database's geometry is trusted for paths.
  f.navigation->setShapeDatabase(database);
  EXPECT_EQ(f.navigation->getShapeGeometrySource(), nullptr);
  EXPECT_FALSE(builder->appendShape(5));
  f.navigation->setShapeGeometrySource(std::make_shared<ShapeDatabaseGeometrySource>(database));
  EXPECT_TRUE(builder->appendShape(5));
  auto& own = static_cast<NavigationModePathBuilder&>(*builder);
  // Both points come from the second append; the refused one left nothing behind.
  ASSERT_EQ(own.getPoints().size(), 2u);
  double h = 0;
  // Path points are cartesian, so the second is turned back into the latitude and height given to
  // addShape.
  const GeodCoordT<double> g =
      f.manager().getDatum().toGeodetic(Vector3<double>(own.getPoints()[1]), h);
  EXPECT_NEAR(g.lat, 47.16, 1e-4);
  EXPECT_NEAR(h, 610.0, 1.0);
  // Another database replaces the geometry source.
  f.navigation->setShapeDatabase(nullptr);
  EXPECT_EQ(f.navigation->getShapeGeometrySource(), nullptr);
}
