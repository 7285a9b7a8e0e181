// The shape database as the path builder sees it: the geometry adapter over
// the database's interface, and which databases the service attaches.

#include "engine/navigation/NavigationModePath.h"
#include "engine/navigation/ShapeDatabaseGeometrySource.h"
#include "engine/navigation/tests/NavigationFixture.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <gtest/gtest.h>

#include <map>

using namespace navtest;

namespace {

// A database that knows only the geometry of its shapes.
class FakeShapeDatabase : public ShapeDatabaseAPI {
public:
  using ShapeDatabaseAPI::calcDistance;
  using ShapeDatabaseAPI::filterShapes;
  using ShapeDatabaseAPI::getFlyToInformation;

  void getShapeGeometryInSrs(const ShapeId& id, std::vector<Vector3<float>>& points,
                             const std::string& srs) const override {
    requests.emplace_back(id, srs);
    const auto found = shapes.find(id);
    if (found != shapes.end())
      points.insert(points.end(), found->second.begin(), found->second.end());
  }

  std::map<ShapeId, std::vector<Vector3<float>>> shapes;
  mutable std::vector<std::pair<ShapeId, std::string>> requests;

  // The rest of the interface answers nothing.
    StringList listShapeCategories(const std::string&, bool) const override { return {}; }
    bool isRenderingSwitchable(const std::string&) const override { return false; }
    unsigned int getShapeRenderableCount(const std::string&) const override { return 0; }
    std::vector<ShapeRenderableID> getShapeRenderableIDs(const std::string&) const override { return {}; }
    bool enableShapeRendering(const std::string&) override { return false; }
    bool disableShapeRendering(const std::string&) override { return false; }
    bool isRenderingEnabled(const std::string&) const override { return false; }
    std::string getShapeCategoryIcon(const std::string&) const override { return {}; }
    bool selectLanguage(const std::string&) override { return false; }
    std::string getCurrentLanguageID() const override { return {}; }
    ShapeId getShapeIDFromShapeRenderableID(ShapeRenderableID) const override { return shapedatabase::InvalidShapeId; }
    ShapeRenderableID getShapeRenderableIDFromShapeID(ShapeId) const override { return 0; }
    StringList listSearchCategories() const override { return {}; }
    StringList listClassesInCategory(const std::string&) const override { return {}; }
    StringList listClassAttributes(const std::string&) const override { return {}; }
    StringList listSearchableClassAttributes(const std::string&) const override { return {}; }
    StringList listAttributeEnumerationValues(const std::string&, const std::string&) const override { return {}; }
    StringList listSearchCategoriesContainingShape(ShapeId) const override { return {}; }
    StringList listSearchCategoriesContainingClass(const std::string&) const override { return {}; }
    std::string translateClassName(const std::string&) const override { return {}; }
    std::string translateAttributeName(const std::string&) const override { return {}; }
    FilterExpression filterByFreeformText(const std::string&, bool) const override { return {}; }
    FilterExpression filterByClassNameEquals(const std::string&) const override { return {}; }
    FilterExpression filterByAttributeExists(const std::string&) const override { return {}; }
    FilterExpression filterByAttributeValueEquals(const std::string&, const std::string&) const override { return {}; }
    OrderExpression orderByOrderAttribute(bool) const override { return {}; }
    OrderExpression orderByName(bool) const override { return {}; }
    OrderExpression orderByDifficulty(bool) const override { return {}; }
    OrderExpression orderByDistance(const Vector3<double>&, bool) const override { return {}; }
    OrderExpression orderByDistance(const GeodCoordT<double>&, double, bool) const override { return {}; }
    OrderExpression orderByLength(bool) const override { return {}; }
    OrderExpression orderByDuration(bool) const override { return {}; }
    OrderExpression orderByFirstOccurenceOf(const std::string&, bool) const override { return {}; }
    std::vector<ShapeId> filterShapes(const FilterExpression&) const override { return {}; }
    std::vector<ShapeId> filterShapes(const FilterExpression&, unsigned int, unsigned int) const override { return {}; }
    std::vector<ShapeId> filterShapes(const FilterExpression&, const OrderExpression&, unsigned int, unsigned int) const override { return {}; }
    bool belongsToClass(ShapeId, const std::string&) const override { return false; }
    std::string getClass(ShapeId) const override { return {}; }
    bool shapeExists(const ShapeId&) const override { return false; }
    std::shared_ptr<ShapeObject> getShapeObject(const ShapeId&) const override { return {}; }
    StringList getBlendIconNameFromRenderable(ShapeRenderableID, unsigned char) const override { return {}; }
    FlyToInformation getFlyToInformation(const ShapeId&, const Camera&) const override { return {}; }
    double calcDistance(const ShapeId&, const Vector3<double>&) const override { return 0.0; }
    double calcDistance(const ShapeId&, const GeodCoordT<double>&, double) const override { return 0.0; }
    std::string getShapeGeometry(const ShapeId&, std::vector<Vector3<float>>&) const override { return {}; }
    Vector4<float> getShapeColor(const ShapeId&) const override { return {}; }
    Vector4<float> getShapeHighlightColor(const ShapeId&) const override { return {}; }

};

} // namespace

TEST(ShapeDatabaseGeometry, PassesTheShapeAndReferenceThroughAndReplacesThePoints) {
  auto database = std::make_shared<FakeShapeDatabase>();
  database->shapes[42] = {{11.3f, 47.15f, 600.0f}, {11.31f, 47.16f, 610.0f}};
  const ShapeDatabaseGeometrySource source(database);
  std::vector<Vector3<float>> points = {{1.0f, 2.0f, 3.0f}};
  source.getShapeGeometryInSrs(42ull, points, "+proj=longlat +datum=wgs84 +ellps=wgs84");
  EXPECT_EQ(points, database->shapes[42]);
  ASSERT_EQ(database->requests.size(), 1u);
  EXPECT_EQ(database->requests[0].first, 42u);
  EXPECT_EQ(database->requests[0].second, "+proj=longlat +datum=wgs84 +ellps=wgs84");
  source.getShapeGeometryInSrs(7ull, points, "srs");
  EXPECT_TRUE(points.empty());
  const ShapeDatabaseGeometrySource none(nullptr);
  points = {{1.0f, 2.0f, 3.0f}};
  none.getShapeGeometryInSrs(42ull, points, "srs");
  EXPECT_TRUE(points.empty());
}

TEST(ShapeDatabaseGeometry, PathsFollowShapesOfTheAttachedDatabase) {
  NavigationFixture f;
  auto database = std::make_shared<FakeShapeDatabase>();
  database->shapes[5] = {{11.3f, 47.15f, 600.0f}, {11.3f, 47.16f, 610.0f}};
  std::shared_ptr<NavigationPathBuilder> builder = f.navigation->createPathBuilder();
  // Only the shape-file database's geometry is trusted for paths.
  f.navigation->setShapeDatabase(database);
  EXPECT_EQ(f.navigation->getShapeGeometrySource(), nullptr);
  EXPECT_FALSE(builder->appendShape(5));
  f.navigation->setShapeGeometrySource(std::make_shared<ShapeDatabaseGeometrySource>(database));
  EXPECT_TRUE(builder->appendShape(5));
  auto& own = static_cast<NavigationModePathBuilder&>(*builder);
  ASSERT_EQ(own.getPoints().size(), 2u);
  double h = 0;
  const GeodCoordT<double> g =
      f.manager().getDatum().toGeodetic(Vector3<double>(own.getPoints()[1]), h);
  EXPECT_NEAR(g.lat, 47.16, 1e-4);
  EXPECT_NEAR(h, 610.0, 1.0);
  // Another database replaces the geometry source.
  f.navigation->setShapeDatabase(nullptr);
  EXPECT_EQ(f.navigation->getShapeGeometrySource(), nullptr);
}
