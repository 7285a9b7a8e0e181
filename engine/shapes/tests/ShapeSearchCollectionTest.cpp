// Search over a generated collection of 10,000 loaded points: the paged,
// ordered scans agree with the whole ordered list, and distance ordering
// agrees with the distances of the loaded shapes.

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/AlpsDatabase.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "engine/shapes/tests/ShapeInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace shapedbtest;

namespace {

constexpr std::uint32_t kShapes = 10000;
const char* const kWords[] = {"Gipfel", "Alm", "Hütte", "Kreuz", "Scharte", "Joch", "Kar", "Spitze"};

// Loads the collection once per instance. The constructor cannot use ASSERT to stop a test, so it
// records the outcome in loaded, which each test checks first.
struct Generated {
  Generated() : service("NO_ENTRY_0=Huts\n") {
    alps::Collection c;
    c.collection = shapebuilder::ShapeCollection();
    c.collection.toc().setSpatialReference(alps::kSrs);
    shptoc::ShapeTemplate point = alps::pointTemplate();
    point.fieldDefs()["length"] = {shptoc::ShapeTemplate::String, 0, 0};
    c.collection.toc().shapeTemplates()[alps::kPointTemplate] = point;
    // The multiplication wraps in 32 bits and yields scattered but repeatable lengths from 0.25 to
    // 996.25. Every eleventh shape, starting with the first, has no numeric length.
    for (std::uint32_t i = 0; i < kShapes; ++i) {
      // Some lengths are no numbers; many names repeat.
      const std::string length = i % 11 == 0 ? "n/a" : std::to_string((i * 2654435761u) % 997) + ".25";
      // Identifiers start at 1. As 7 and 8 share no factor, the words take turns evenly, 1250
      // shapes each. The points form a grid of 100 by 100.
      c.addPoint(i + 1, {"Peaks", "Group " + std::to_string(i % 40)},
                 std::string(kWords[(i * 7) % 8]) + " " + std::to_string(i % 1500), alps::kEast + (i % 100) * 37.0,
                 alps::kNorth + (i / 100) * 41.0, 1000 + (i % 13) * 50.0, {{"length", length}});
    }
    database = databaseOver(service, c);
    loaded = database->loadLocalTOCDatabase("");
  }
  // Declared before the database that is built over it, so it is destroyed after it.
  ConfiguredService service;
  std::shared_ptr<TestDatabase> database;
  bool loaded = false;
};

} // namespace

TEST(ShapeSearchCollectionTest, PagesOfOrderedScansAreSlicesOfTheWholeOrder) {
  Generated g;
  ASSERT_TRUE(g.loaded);
  TestDatabase& db = *g.database;
  ASSERT_EQ(kShapes, db.shapeIds().size());
  const FilterExpression filter = db.filterByFreeformText("alm", false);
  const std::size_t matches = db.filterShapes(filter).size();
  // One word in eight is "Alm", found in any case: 10000 / 8 = 1250 matches.
  EXPECT_EQ(kShapes / 8, matches);
  // Names repeat among the matches: i = 7 and i = 3007 are both "Alm 7". Equal keys must fall in
  // the same order in a page as in the whole list, or the slices would differ.
  const OrderExpression orders[] = {db.orderByName(true), db.orderByLength(false), db.orderByFirstOccurenceOf("1", true),
                                    db.orderByDistance(Vector3<double>(0, 0, 0), true)};
  for (const OrderExpression& order : orders) {
    const std::vector<ShapeDatabaseAPI::ShapeId> whole = db.filterShapes(filter, order, 0, 0);
    ASSERT_EQ(matches, whole.size());
    // The last skip leaves a short page: 1250 - 1200 = 50 shapes instead of 60.
    for (const unsigned skip : {0u, 60u, 1200u}) {
      const auto page = db.filterShapes(filter, order, 60, skip);
      const std::size_t end = std::min<std::size_t>(whole.size(), skip + 60);
      EXPECT_EQ(std::vector<ShapeDatabaseAPI::ShapeId>(whole.begin() + skip, whole.begin() + end), page) << skip;
    }
  }
}

TEST(ShapeSearchCollectionTest, DistanceOrderFollowsTheShapesDistances) {
  Generated g;
  ASSERT_TRUE(g.loaded);
  TestDatabase& db = *g.database;
  // A point among the shapes, in render space.
  std::vector<Vector3<float>> points;
  db.getShapeGeometryInSrs(5000, points, "");
  Vector3<double> from(0, 0, 0);
  // Takes the position of shape 5000 from the octree. The small offset, under 4 units against a
  // grid spacing of 37 and 41, keeps this shape the nearest.
  ShapeLoadingInspection::octree(db.loading()).forEachItem([&](const PointShapeOctree::Item& item) {
    if (item.second == 5000)
      from = item.first + Vector3<double>(3.0, -2.0, 1.0);
  });
  std::vector<ShapeDatabaseAPI::ShapeId> ids = db.shapeIds();
  db.orderShapes(ids, db.orderByDistance(from, true));
  ASSERT_EQ(kShapes, ids.size());
  EXPECT_EQ(5000u, ids.front());
  double last = 0.0;
  // Samples every 97th shape and compares it with the sample before, which is enough to show a
  // wrong overall direction.
  for (std::size_t i = 0; i < ids.size(); i += 97) {
    const double d = db.calcDistance(ids[i], from);
    // The octree keeps float squared distances: allow their rounding.
    EXPECT_GE(d, last - 0.01 * (1.0 + last)) << i;
    last = d;
  }
}

TEST(ShapeSearchCollectionTest, AScanFindsTheSameWhicheverObjectsAreMadeAlready) {
  Generated g;
  ASSERT_TRUE(g.loaded);
  TestDatabase& db = *g.database;
  const FilterExpression filter = db.filterByFreeformText("alm", false);
  // Drops the objects made so far, so this scan has to work from the stored data.
  db.forgetObjects();
  const std::vector<ShapeDatabaseAPI::ShapeId> cold = db.filterShapes(filter);
  ASSERT_EQ(kShapes / 8, cold.size());

  // Every third shape made before the scan, one of them renamed in its
  // object only: the scan reads made objects where they are, and makes the
  // others from the stored data.
  db.forgetObjects();
  const std::vector<ShapeDatabaseAPI::ShapeId> ids = db.shapeIds();
  for (std::size_t i = 0; i < ids.size(); i += 3)
    ASSERT_NE(db.getShapeObject(ids[i]), nullptr);
  // Index 21 is a multiple of 3, so this shape's object exists already. The check below makes sure
  // it did not match before the new name.
  const ShapeDatabaseAPI::ShapeId renamed = ids[3 * 7];
  ASSERT_EQ(std::find(cold.begin(), cold.end(), renamed), cold.end());
  std::dynamic_pointer_cast<ShapeLibShapeObject>(db.getShapeObject(renamed))->setAttributeValue("name", "Neue Alm");
  std::vector<ShapeDatabaseAPI::ShapeId> expected = cold;
  expected.push_back(renamed);
  std::sort(expected.begin(), expected.end());
  // The second round runs over whatever objects the first one left behind. Results are sorted
  // because only the set of shapes is compared.
  for (int round = 0; round < 2; ++round) {
    std::vector<ShapeDatabaseAPI::ShapeId> found = db.filterShapes(filter);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(expected, found) << round;
  }
  // Pages of a cold scan cut across the batches it reads ahead in.
  for (const unsigned skip : {0u, 15u, 17u, 1240u}) {
    // Forgetting the objects also discards the new name, so the pages are slices of the first cold
    // result again. Skipping 1240 leaves ten shapes of the 33 asked for.
    db.forgetObjects();
    EXPECT_EQ(std::vector<ShapeDatabaseAPI::ShapeId>(cold.begin() + std::min<std::size_t>(cold.size(), skip),
                                                     cold.begin() + std::min<std::size_t>(cold.size(), skip + 33)),
              db.filterShapes(filter, 33, skip))
        << skip;
  }
}
