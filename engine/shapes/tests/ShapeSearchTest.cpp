// The search on its own, over shapes held in maps: the filters, paged scans,
// the orders and their paging, scans on several threads, and what a scan
// leaves behind when the source throws.

#include "engine/shapes/database/ShapeSearch.h"
#include "tests/support/FakeShapeDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using Ids = std::vector<shapedatabase::ShapeId>;
using SearchFields = std::map<std::string, std::string>;

// Shapes in the order they were added, with a class, fields and, when
// given, a position.
class MapSearchSource : public ShapeSearchSource {
public:
  using ShapeId = shapedatabase::ShapeId;

  void add(ShapeId id, const std::string& shapeClass, const SearchFields& fields,
           std::optional<Vector3<double>> position = std::nullopt) {
    m_ids.push_back(id);
    m_objects[id] = std::make_shared<fakeshapes::FakeShapeObject>(id, fields);
    m_classes[id] = shapeClass;
    if (position)
      m_positions[id] = *position;
    ++m_generation;
  }
  // Asking the class of this shape throws.
  ShapeId badClass = 0;

  std::vector<ShapeId> searchableShapes() const override { return m_ids; }
  std::shared_ptr<ShapeObject> searchedObject(ShapeId id) const override {
    const auto found = m_objects.find(id);
    if (found == m_objects.end())
      throw std::runtime_error("Invalid shape index: " + std::to_string(id));
    return found->second;
  }
  bool searchedShapeHasClass(ShapeId id, const std::string& className) const override {
    if (id == badClass)
      throw std::runtime_error("no class");
    const auto found = m_classes.find(id);
    return found != m_classes.end() && found->second == className;
  }
  std::vector<std::pair<ShapeId, float>> searchedShapesByDistance(const Vector3<double>& from) const override {
    std::vector<std::pair<ShapeId, float>> nearest;
    for (const auto& position : m_positions)
      nearest.emplace_back(position.first, static_cast<float>((position.second - from).lengthSquared()));
    std::stable_sort(nearest.begin(), nearest.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    return nearest;
  }
  std::uint64_t searchedShapesGeneration() const override { return m_generation; }

private:
  Ids m_ids;
  std::map<ShapeId, std::shared_ptr<ShapeObject>> m_objects;
  std::map<ShapeId, std::string> m_classes;
  std::map<ShapeId, Vector3<double>> m_positions;
  std::uint64_t m_generation = 0;
};

// Four shapes: two huts, a lift, a summit without position.
struct SearchedShapes {
  SearchedShapes() {
    source.add(1, "hut", {{"NAME", "HUT ALPHA"}, {"ALT", "1200"}}, Vector3<double>(30.0, 0.0, 0.0));
    source.add(2, "lift", {{"NAME", "LIFT BETA"}, {"DIFF", "red"}}, Vector3<double>(10.0, 0.0, 0.0));
    source.add(3, "hut", {{"NAME", "hut gamma"}, {"DIFF", "Red"}}, Vector3<double>(20.0, 0.0, 0.0));
    source.add(4, "peak", {{"NAME", "SUMMIT"}});
  }
  MapSearchSource source;
  ShapeSearch search{source};
};

TEST(ShapeSearchTest, FiltersMatchByNameClassAndAttributes) {
  SearchedShapes s;
  const ShapeSearch& search = s.search;
  const struct {
    const char* what;
    FilterExpression filter;
    Ids expected;
  } cases[] = {
      {"any case", search.byFreeformText("hut", false), {1, 3}},
      {"exact case", search.byFreeformText("hut", true), {3}},
      {"inside the name", search.byFreeformText("MM", false), {3, 4}},
      {"empty text", search.byFreeformText("", true), {1, 2, 3, 4}},
      {"no text", search.byFreeformText("chapel", false), {}},
      {"class", search.byClassName("hut"), {1, 3}},
      {"unknown class", search.byClassName("chapel"), {}},
      {"attribute", search.byAttribute("DIFF"), {2, 3}},
      {"value in any case", search.byAttributeValue("DIFF", "RED"), {2, 3}},
      {"part of a value", search.byAttributeValue("ALT", "12"), {}},
      {"value of a missing attribute", search.byAttributeValue("COLOUR", ""), {}},
      {"default", FilterExpression(), {1, 2, 3, 4}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, search.filter(c.filter, 0, 0)) << c.what;
}

TEST(ShapeSearchTest, SkipAndLimitCountMatches) {
  SearchedShapes s;
  const FilterExpression all = s.search.byFreeformText("", false);
  const struct {
    unsigned int maxResults, skip;
    Ids expected;
  } cases[] = {{0, 0, {1, 2, 3, 4}}, {2, 0, {1, 2}}, {2, 1, {2, 3}}, {0, 3, {4}}, {5, 4, {}}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, s.search.filter(all, c.maxResults, c.skip)) << c.maxResults << "/" << c.skip;

  // Over given identifiers, in their order, in place.
  Ids ids{4, 3, 1};
  s.search.filter(ids, s.search.byClassName("hut"), 1, 0);
  EXPECT_EQ(Ids{3}, ids);
}

TEST(ShapeSearchTest, OrdersAndOrderedPages) {
  SearchedShapes s;
  const ShapeSearch& search = s.search;
  const FilterExpression all;
  const Vector3<double> origin(0.0, 0.0, 0.0);
  const struct {
    const char* what;
    OrderExpression order;
    unsigned int maxResults, skip;
    Ids expected;
  } cases[] = {
      // The summit has no position: distance orders leave it out.
      {"nearest first", ShapeSearch::orderByDistance(origin, true), 0, 0, {2, 3, 1}},
      {"farthest first", ShapeSearch::orderByDistance(origin, false), 0, 0, {1, 3, 2}},
      {"a page of the nearest", ShapeSearch::orderByDistance(origin, true), 1, 1, {3}},
      // Names compare by their bytes.
      {"by name", ShapeSearch::orderBy(ShapeSearch::Order::Name, true), 0, 0, {1, 2, 4, 3}},
      {"by name, backwards", ShapeSearch::orderBy(ShapeSearch::Order::Name, false), 0, 0, {3, 4, 2, 1}},
      // Paging counts in the ordered list, not the filing order.
      {"a page by name", ShapeSearch::orderBy(ShapeSearch::Order::Name, false), 2, 1, {4, 2}},
      {"not an order of ours", OrderExpression(std::any(std::string("name"))), 0, 0, {1, 2, 3, 4}},
      {"no order", OrderExpression(), 2, 0, {1, 2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, search.filterAndOrder(all, c.order, c.maxResults, c.skip)) << c.what;

  // A kind beyond the last leaves the list as it is.
  ShapeSearch::Order unknown;
  unknown.kind = 99;
  Ids ids{3, 1, 2};
  search.order(ids, OrderExpression(std::any(unknown)));
  EXPECT_EQ((Ids{3, 1, 2}), ids);
  // The factories fill their records.
  ShapeSearch::Order record;
  ASSERT_TRUE(ShapeSearch::orderByFirstOccurrence("ab", false).getInternalExpression(record));
  EXPECT_EQ(ShapeSearch::Order::FirstOccurence, record.kind);
  EXPECT_FALSE(record.ascending);
  EXPECT_EQ("ab", record.text);
}

TEST(ShapeSearchTest, ExpressionsOutsideAScanMatchNothing) {
  SearchedShapes s;
  s.source.badClass = 3;
  const FilterExpression byName = s.search.byFreeformText("hut", false);
  const FilterExpression byClass = s.search.byClassName("hut");
  EXPECT_FALSE(byName.evaluate());
  EXPECT_FALSE(byClass.evaluate());
  // A scan that stops on a throw lets go of the shape it was examining.
  EXPECT_THROW(s.search.filter(byClass, 0, 0), std::runtime_error);
  EXPECT_FALSE(byName.evaluate());
  // And an unknown shape in a given list stops the scan.
  Ids ids{1, 42};
  EXPECT_THROW(s.search.filter(ids, byName, 0, 0), std::runtime_error);
}

// Each scan reads the shape it examines, not another thread's.
TEST(ShapeSearchTest, ScansOnSeveralThreadsKeepTheirOwnShape) {
  MapSearchSource source;
  for (shapedatabase::ShapeId id = 1; id <= 200; ++id)
    source.add(id, id % 2 ? "odd" : "even", {{"NAME", (id % 2 ? "ODD " : "EVEN ") + std::to_string(id)}});
  const ShapeSearch search(source);
  const auto scan = [&search](const std::string& text, shapedatabase::ShapeId remainder, bool& right) {
    right = true;
    for (int round = 0; round < 40 && right; ++round) {
      const Ids ids = search.filter(search.byFreeformText(text, true), 0, 0);
      right = ids.size() == 100 &&
              std::all_of(ids.begin(), ids.end(), [remainder](auto id) { return id % 2 == remainder; });
    }
  };
  bool oddRight = false, evenRight = false;
  std::thread odd(scan, "ODD", 1, std::ref(oddRight));
  std::thread even(scan, "EVEN", 0, std::ref(evenRight));
  odd.join();
  even.join();
  EXPECT_TRUE(oddRight);
  EXPECT_TRUE(evenRight);
}

} // namespace
