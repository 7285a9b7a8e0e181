// Ordering of shape lists, ordered and paged scans, and the nearest-point
// search of the octree.

#include "engine/shapes/database/PointShapeOctree.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

using namespace shapedbtest;

namespace {

using Ids = std::vector<shapedatabase::ShapeId>;
using Fields = std::map<std::string, std::string>;

// Field values are text, numbers included, so that a case can also hold values that do not parse.
struct Shape {
  shapedatabase::ShapeId id;
  Fields fields;
};

// A database holding the given shapes, all below "Trails".
struct OrderedShapes {
  // Shapes are added in the order given. That order is what a list shows when an ordering leaves
  // it alone.
  explicit OrderedShapes(const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes)
      f.database->addShape(shape.id, "Trails", "s" + std::to_string(shape.id), shape.fields);
  }
  // Begins with the database's own list on each call, so one ordering never builds on the result
  // of another.
  Ids ordered(const OrderExpression& order) const {
    Ids ids = f.database->shapeIds();
    f.database->orderShapes(ids, order);
    return ids;
  }
  DatabaseFixture f;
};

// Stands for no limit on the number of results.
const std::uint32_t kAll = std::numeric_limits<std::uint32_t>::max();
// Stands for no limit on the distance.
const float kFar = std::numeric_limits<float>::max();

} // namespace

TEST(ShapeOrderingTest, FactoriesFillTheirRecord) {
  // No shapes are needed: the factories just fill in a record.
  OrderedShapes s({});
  auto& db = *s.f.database;
  const struct {
    OrderExpression order;
    std::uint32_t kind;
    bool ascending;
    std::string text;
  } cases[] = {
      {db.orderByName(true), 0, true, ""},
      {db.orderByDistance(Vector3<double>(1, 2, 3), false), 1, false, ""},
      {db.orderByDifficulty(false), 2, false, ""},
      {db.orderByLength(true), 3, true, ""},
      {db.orderByDuration(false), 4, false, ""},
      {db.orderByFirstOccurenceOf("ab", true), 5, true, "ab"},
      {db.orderByOrderAttribute(false), 6, false, ""},
  };
  for (const auto& c : cases) {
    ShapeLibShapeDatabaseOrderExpression record;
    // Fatal, since a record that was not filled would make the checks below meaningless.
    ASSERT_TRUE(c.order.getInternalExpression(record));
    EXPECT_EQ(c.kind, record.kind);
    EXPECT_EQ(c.ascending, record.ascending);
    EXPECT_EQ(c.text, record.text);
    // The position is set for the distance kind alone; the others leave it at the origin.
    EXPECT_EQ(c.kind == 1 ? Vector3<double>(1, 2, 3) : Vector3<double>(0, 0, 0), record.position);
  }
}

TEST(ShapeOrderingTest, ForeignOrUnknownExpressionsLeaveTheListAlone) {
  // Listed as 3, 1, 2 although the names would give 1, 2, 3, so an ordering that ran by mistake
  // would show.
  OrderedShapes s({{3, {{"NAME", "c"}}}, {1, {{"NAME", "a"}}}, {2, {{"NAME", "b"}}}});
  ShapeLibShapeDatabaseOrderExpression unknown;
  // One past 6, the highest kind the factories make.
  unknown.kind = 7;
  EXPECT_EQ((Ids{3, 1, 2}), s.ordered(OrderExpression()));
  EXPECT_EQ((Ids{3, 1, 2}), s.ordered(ShapeDatabaseAPI::createOrderExpression(unknown)));
  // Wraps a string where a record is expected, so no order can be taken from it.
  EXPECT_EQ((Ids{3, 1, 2}), s.ordered(ShapeDatabaseAPI::createOrderExpression(std::string("name"))));
}

TEST(ShapeOrderingTest, KindsAndDirections) {
  // The values are chosen for ties and odd spellings: " 12.5 " reads as 12.5 despite its blanks,
  // "1e2" as 100, and shapes 2 and 3 share the length 4, so their names decide.
  OrderedShapes s({
      {1, {{"NAME", "Bergbahn"}, {"difficulty", "schwer"}, {"length", " 12.5 "}, {"duration", "3"}, {"order", "2"}}},
      {2, {{"NAME", "Alm"}, {"difficulty", "leicht"}, {"length", "4"}, {"duration", "3"}, {"order", "3x"}}},
      {3, {{"NAME", "Zirbe"}, {"difficulty", "Leicht"}, {"length", "4"}, {"duration", "1e2"}, {"order", "2"}}},
      {4, {{"NAME", "Kar"}, {"difficulty", "mittel"}, {"length", "100"}, {"duration", "0.5"}, {"order", "-1"}}},
      {5, {{"NAME", "Eck"}, {"difficulty", "leicht"}, {"length", "7"}, {"duration", "2"}, {"order", "0"}}},
  });
  auto& db = *s.f.database;
  const struct {
    const char* what;
    OrderExpression order;
    Ids ids;
  } cases[] = {
      {"name up", db.orderByName(true), {2, 1, 5, 4, 3}},
      {"name down", db.orderByName(false), {3, 4, 5, 1, 2}},
      // "Leicht" is not "leicht": it ranks with the unknown values.
      {"difficulty up", db.orderByDifficulty(true), {2, 5, 4, 1, 3}},
      // Equal ranks keep ascending names in both directions.
      {"difficulty down", db.orderByDifficulty(false), {3, 1, 4, 2, 5}},
      {"length up", db.orderByLength(true), {2, 3, 5, 1, 4}},
      {"length down", db.orderByLength(false), {4, 1, 5, 2, 3}},
      {"duration up", db.orderByDuration(true), {4, 5, 2, 1, 3}},
      {"duration down", db.orderByDuration(false), {3, 2, 1, 5, 4}},
      // "3x" counts as 0, beside "0".
      {"order up", db.orderByOrderAttribute(true), {4, 2, 5, 1, 3}},
      // Equal orders follow the direction in their names too.
      {"order down", db.orderByOrderAttribute(false), {3, 1, 5, 2, 4}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ids, s.ordered(c.order)) << c.what;
}

TEST(ShapeOrderingTest, FirstOccurenceIgnoresCaseOfAToZ) {
  OrderedShapes s({
      {1, {{"NAME", "Hochalm"}}},   // at 4
      {2, {{"NAME", "ALMhof"}}},    // at 0
      {3, {{"NAME", "Wei"}}},       // absent: its length, 3
      {4, {{"NAME", "Hoch Alm"}}},  // at 5
      {5, {{"NAME", "Talm"}}},      // at 1
      {6, {{"NAME", "Bam"}}},       // absent: 3, ties with 3 by identifier
      {7, {{"NAME", "\xC3\x84lm"}}}, // "Älm": no 'a'; absent: 4, ties with 1
  });
  auto& db = *s.f.database;
  // By position: 2 at 0, 5 at 1, then 3 and 6 with 3, 1 and 7 with 4, and 4 at 5. Name 7 counts 4
  // because length is in bytes and its first letter takes two.
  EXPECT_EQ((Ids{2, 5, 3, 6, 1, 7, 4}), s.ordered(db.orderByFirstOccurenceOf("alm", true)));
  // The exact reverse, ties included: 7 now comes before 1 and 6 before 3.
  EXPECT_EQ((Ids{4, 7, 1, 6, 3, 5, 2}), s.ordered(db.orderByFirstOccurenceOf("alm", false)));
}

// Values that are no numbers neither fail the ordering nor upset the sort:
// they follow every number, by name, in both directions.
TEST(ShapeOrderingTest, LengthsThatAreNoNumbersComeLast) {
  // Shapes 1, 2, 3 and 6 have no usable length: a decimal comma, no field, "nan" and empty text.
  // Only 4 and 5 hold numbers.
  std::vector<Shape> shapes = {
      {1, {{"NAME", "a"}, {"length", "1,5"}}},
      {2, {{"NAME", "b"}}},
      {3, {{"NAME", "c"}, {"length", "nan"}}},
      {4, {{"NAME", "d"}, {"length", "2"}}},
      {5, {{"NAME", "e"}, {"length", "1"}}},
      {6, {{"NAME", "f"}, {"length", ""}}},
  };
  // Enough shapes that the sort leaves insertion sort behind.
  for (shapedatabase::ShapeId id = 10; id < 80; ++id)
    shapes.push_back({id, {{"NAME", "n" + std::to_string(id)}, {"length", id % 3 ? "nan" : std::to_string(id % 7)}}});
  OrderedShapes s(shapes);
  auto& db = *s.f.database;
  for (const bool ascending : {true, false}) {
    // Run in both directions, because the values without a number must stay at the end even when
    // the numbers are reversed.
    const Ids ids = s.ordered(db.orderByLength(ascending));
    ASSERT_EQ(shapes.size(), ids.size());
    // Shape 1 has the name "a", the first among the shapes without a number, so its place marks
    // where they begin.
    const auto firstInvalid = std::find(ids.begin(), ids.end(), 1);
    // From there on no shape with a number may follow: not 4 or 5, nor an added one whose
    // identifier is divisible by 3.
    for (auto it = firstInvalid; it != ids.end(); ++it)
      EXPECT_TRUE(*it < 10 ? *it != 4 && *it != 5 : *it % 3 != 0) << *it;
    // Their names a, b, c and f sort before the added names, which begin with "n".
    EXPECT_EQ((Ids{1, 2, 3, 6}), Ids(firstInvalid, firstInvalid + 4));
  }
  // Three shapes have length 0: 21, 42 and 63, the multiples of both 3 and 7. Among those of
  // length 1, "e" comes before the "n" names, which puts shape 5 at index 3.
  EXPECT_EQ(5u, s.ordered(db.orderByLength(true))[3]);
}

TEST(ShapeOrderingTest, MissingShapeEndsTheOrdering) {
  OrderedShapes s({{1, {{"NAME", "a"}}}, {2, {{"NAME", "b"}}}});
  // 99 is not in the database, and it stands between two shapes that are.
  Ids ids{2, 99, 1};
  EXPECT_THROW(s.f.database->orderShapes(ids, s.f.database->orderByName(true)), std::runtime_error);
  // The order after the exception is left open; what counts is that no identifier was lost or
  // doubled, so the list is sorted before comparing.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((Ids{1, 2, 99}), ids);
}

TEST(ShapeOrderingTest, DistanceFollowsTheOctreeAndDropsShapesWithoutAPoint) {
  OrderedShapes s({{1, {{"NAME", "a"}}}, {2, {{"NAME", "b"}}}, {3, {{"NAME", "c"}}}, {4, {{"NAME", "d"}}}});
  auto& db = *s.f.database;
  // Shape 3 gets no point and is missing from all the results below.
  db.addPoint(1, Vector3<double>(100, 0, 0));
  db.addPoint(2, Vector3<double>(10, 0, 0));
  db.addPoint(4, Vector3<double>(0, 50, 0));
  // A point of a shape that is not in the list stays out.
  db.addPoint(9, Vector3<double>(1, 0, 0));
  // The distances are 10, 50 and 100.
  EXPECT_EQ((Ids{2, 4, 1}), s.ordered(db.orderByDistance(Vector3<double>(0, 0, 0), true)));
  EXPECT_EQ((Ids{1, 4, 2}), s.ordered(db.orderByDistance(Vector3<double>(0, 0, 0), false)));
  // Seen from (100, 10, 0), shape 1 is 10 away, shape 2 about 90.6 and shape 4 about 107.7.
  EXPECT_EQ((Ids{1, 2, 4}), s.ordered(db.orderByDistance(Vector3<double>(100, 10, 0), true)));
}

TEST(ShapeOrderingTest, OrderedScansOrderBeforeTheyPage) {
  std::vector<Shape> shapes;
  // Names run against the list order; odd shapes match the filter.
  for (shapedatabase::ShapeId id = 1; id <= 200; ++id)
    shapes.push_back({id, {{"NAME", (id % 2 ? "hit " : "miss ") + std::to_string(1000 - id)}}});
  OrderedShapes s(shapes);
  auto& db = *s.f.database;
  // Upper case on purpose: the filter has to find the "hit" in the names regardless of case.
  const FilterExpression hits = db.filterByFreeformText("HIT", false);
  Ids expected;
  // Shape 199 is named "hit 801" and shape 1 "hit 999", so ascending names run through the odd
  // identifiers downwards.
  for (int id = 199; id >= 1; id -= 2)
    expected.push_back(static_cast<shapedatabase::ShapeId>(id));
  // A limit of 0 means no limit: all 100 hits come back.
  EXPECT_EQ(expected, db.filterShapes(hits, db.orderByName(true), 0, 0));
  // Paging before ordering would take the first hits of the list, 1, 3, 5 and so on, instead of
  // 199, 197, 195.
  EXPECT_EQ(Ids(expected.begin(), expected.begin() + 60), db.filterShapes(hits, db.orderByName(true), 60, 0));
  // Limit 3 after skipping 10 gives 179, 177 and 175.
  EXPECT_EQ(Ids(expected.begin() + 10, expected.begin() + 13), db.filterShapes(hits, db.orderByName(true), 3, 10));
  // Skipping as many as there are hits leaves an empty page, not an error.
  EXPECT_TRUE(db.filterShapes(hits, db.orderByName(true), 0, 100).empty());
  // Every shape lacks "length": the paged ordering by it still answers.
  EXPECT_EQ(60u, db.filterShapes(hits, db.orderByLength(true), 60, 0).size());
}

TEST(PointShapeOctreeTest, RootCellOfTheFirstPoint) {
  PointShapeOctree octree;
  octree.insert(Vector3<double>(-5, 20000, 0), 1);
  ASSERT_NE(nullptr, octree.root());
  // The cell has an edge of 16384 and is placed by the first point. y = 20000 falls into 16384 to
  // 32768; x = -5 gives -10 to 16374, which is not a multiple of the edge but holds the point.
  EXPECT_EQ(Vector3<double>(-10, 16384, 0), octree.root()->min);
  EXPECT_EQ(Vector3<double>(16374, 32768, 16384), octree.root()->max);
}

TEST(PointShapeOctreeTest, CellDistances) {
  PointShapeOctree::Node cell;
  // The corners are set by hand, so the distances are checked without an octree around the cell.
  cell.min = Vector3<double>(0, 0, 0);
  cell.max = Vector3<double>(10, 10, 10);
  const struct {
    Vector3<double> p;
    float min2, max2;
  } cases[] = {
      {{5, 5, 5}, 0, 75},
      {{10, 10, 10}, 0, 300},
      // Beside a face: the face is nearer than any corner.
      {{5, 5, -3}, 9, 25 + 25 + 169},
      {{-1, -2, 12}, 1 + 4 + 4, 121 + 144 + 144},
  };
  for (const auto& c : cases) {
    // No squared distance is negative, so an output that was not written would show.
    float min2 = -1, max2 = -1;
    // Both results are squared. The smaller is 0 inside the cell, the larger goes to the farthest
    // corner: from (5, 5, -3) that is 5, 5 and 13 along the axes.
    cell.calcMinMaxDistance2(c.p, min2, max2);
    EXPECT_FLOAT_EQ(c.min2, min2);
    EXPECT_FLOAT_EQ(c.max2, max2);
  }
}

TEST(PointShapeOctreeTest, EmptyOctreeFindsNothing) {
  PointShapeOctree octree;
  // Nothing inserted yet, so there is no root cell to search.
  EXPECT_TRUE(octree.sortKNearest(Vector3<double>(0, 0, 0), kAll, kFar).empty());
  octree.insert(Vector3<double>(1, 1, 1), 1);
  // Asking for 0 points gives none, even with a point in the octree.
  EXPECT_TRUE(octree.sortKNearest(Vector3<double>(0, 0, 0), 0, kFar).empty());
}

TEST(PointShapeOctreeTest, KNearestMatchesABruteForceSearch) {
  // A fixed seed, so that a failure can be repeated with the same points.
  std::mt19937 random(7);
  // The points spread over 80000 units, far more than the first root cell covers, so the octree
  // has to take in points outside it.
  std::uniform_real_distribution<double> coordinate(-40000.0, 40000.0);
  std::vector<std::pair<Vector3<double>, std::uint64_t>> points;
  PointShapeOctree octree(16);
  for (std::uint64_t id = 0; id < 3000; ++id) {
    const Vector3<double> p(coordinate(random), coordinate(random), coordinate(random) * 0.01);
    // The identifier equals the index in this list, which the check below uses to look up a found
    // point.
    points.emplace_back(p, id);
    octree.insert(p, id);
  }
  for (int query = 0; query < 20; ++query) {
    const Vector3<double> p(coordinate(random), coordinate(random), 0.0);
    // Distance first in the pair, so that sorting goes by distance.
    std::vector<std::pair<float, std::uint64_t>> all;
    for (const auto& point : points) {
      const Vector3<double> d = point.first - p;
      // Computed in double and then cut to float, to compare exactly with the octree's result.
      all.emplace_back(static_cast<float>(d.x * d.x + d.y * d.y + d.z * d.z), point.second);
    }
    std::sort(all.begin(), all.end());
    // One result, a page, exactly all points, and more than there are.
    for (const std::uint32_t k : {1u, 60u, 3000u, kAll}) {
      const auto nearest = octree.sortKNearest(p, k, kFar);
      ASSERT_EQ(std::min<std::size_t>(k, all.size()), nearest.size());
      // Points at equal distance may come in either order.
      for (std::size_t i = 0; i < nearest.size(); ++i) {
        // Compares the distance at each rank and not the identifier, which may differ between
        // points equally far away.
        EXPECT_EQ(all[i].first, nearest[i].second);
        const Vector3<double> d = points[nearest[i].first].first - p;
        // Shows that the distance belongs to the identifier returned with it, which the comparison
        // by rank alone would not.
        EXPECT_EQ(all[i].first, static_cast<float>(d.x * d.x + d.y * d.y + d.z * d.z));
      }
    }
  }
}

TEST(PointShapeOctreeTest, SplitLeavesAndSharedPositionsStayFindable) {
  // 257 points are enough to split a default octree. Points at one place cannot be separated by
  // splitting, so there the splitting has to come to an end by itself.
  const struct {
    const char* what;
    bool shared;
    unsigned count;
  } cases[] = {{"257 distinct points", false, 257}, {"300 points at one place", true, 300}};
  for (const auto& c : cases) {
    PointShapeOctree octree;
    for (unsigned i = 0; i < c.count; ++i)
      octree.insert(c.shared ? Vector3<double>(0, 0, 0) : Vector3<double>(i, 2.0 * i, 0.5 * i), i);
    // The root must have split in both cases; otherwise the search below would not cover child
    // cells.
    EXPECT_TRUE(octree.root()->children) << c.what;
    const auto nearest = octree.sortKNearest(Vector3<double>(0, 0, 0), kAll, kFar);
    ASSERT_EQ(c.count, nearest.size()) << c.what;
    std::vector<std::uint64_t> ids;
    for (const auto& n : nearest)
      ids.push_back(n.first);
    // The distinct points move away from the origin with i, so they come out as 0, 1, 2 and so on.
    // At one shared place all distances are 0 and no order is promised.
    if (!c.shared) {
      for (unsigned i = 0; i < c.count; ++i)
        EXPECT_EQ(i, ids[i]) << c.what;
    }
    std::sort(ids.begin(), ids.end());
    // With the right size, no duplicates and a highest identifier of count - 1, each point was
    // found exactly once.
    EXPECT_EQ(c.count - 1, ids.back()) << c.what;
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end()) << c.what;
  }
}

TEST(PointShapeOctreeTest, MaxDistanceBoundsTheCellsSearched) {
  // One root cell from 0 to 16 holds both points, so they can be told apart only once it is split.
  PointShapeOctree octree(1, Vector3<double>(16, 16, 16));
  octree.insert(Vector3<double>(1, 1, 1), 1);
  octree.insert(Vector3<double>(15, 15, 15), 2);
  // Halved at 8, the cell of the second point is nearest at (8, 8, 8), with a squared distance of
  // 192. That is beyond 10 squared, so the cell is passed over.
  const auto near = octree.sortKNearest(Vector3<double>(0, 0, 0), kAll, 10.0f);
  ASSERT_EQ(1u, near.size());
  EXPECT_EQ(1u, near[0].first);
  // Results carry the squared distance: 1 + 1 + 1, not its root.
  EXPECT_FLOAT_EQ(3.0f, near[0].second);
}

// The order of the whole list is kept from one search to the next: it must
// give any part of the list the order it gets alone, and follow shapes that
// come later.
TEST(ShapeOrderingTest, AKeptOrderServesPartsOfTheListAndFollowsNewShapes) {
  // Seven names and eleven lengths give many ties in each, but no pair of both repeats within 60
  // identifiers, so the order is fully determined.
  std::vector<Shape> shapes;
  for (shapedatabase::ShapeId id = 1; id <= 60; ++id)
    shapes.push_back({id, {{"NAME", "n" + std::to_string(id % 7)}, {"length", std::to_string((id * 37) % 11)}}});
  OrderedShapes s(shapes);
  auto& db = *s.f.database;
  // The first ordering covers the whole list and is the reference for the ones below.
  const Ids whole = s.ordered(db.orderByLength(false));
  ASSERT_EQ(60u, whole.size());
  // A part, in another order, comes out as the whole's order restricted to it.
  Ids part = {60, 3, 17, 42, 8, 29, 1};
  // Sorts in place, so afterwards part holds the result while still naming the same shapes.
  db.orderShapes(part, db.orderByLength(false));
  Ids expected;
  for (const auto id : whole)
    if (std::find(part.begin(), part.end(), id) != part.end())
      expected.push_back(id);
  EXPECT_EQ(expected, part);
  // A new shape, longer than every other, leads the next ordering.
  db.addShape(100, "Trails", "s100", {{"NAME", "n"}, {"length", "99"}});
  const Ids again = s.ordered(db.orderByLength(false));
  ASSERT_EQ(61u, again.size());
  EXPECT_EQ(100u, again.front());
  // Behind the new shape the old ones keep their order.
  EXPECT_EQ(whole, Ids(again.begin() + 1, again.end()));
}
