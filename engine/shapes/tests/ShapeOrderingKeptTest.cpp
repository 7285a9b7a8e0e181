// The ordering of search lists on its own, over objects of a fake: what is
// read when, what a kept order serves and when it is made again.

#include "engine/shapes/database/ShapeOrdering.h"
#include "tests/support/FakeShapeDatabase.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Ids = std::vector<shapedatabase::ShapeId>;
using Order = ShapeLibShapeDatabaseOrderExpression;

// Shapes 1..5 named so that their name order is 4 2 5 1 3; counts the
// objects asked for.
struct NamedShapes {
  std::map<shapedatabase::ShapeId, std::string> names{{1, "d"}, {2, "b"}, {3, "e"}, {4, "a"}, {5, "c"}};
  Ids all{1, 2, 3, 4, 5};
  int reads = 0;
  shapedatabase::ShapeId failing = shapedatabase::InvalidShapeId;

  ShapeOrdering::ObjectOf reader() {
    return [this](shapedatabase::ShapeId id) -> std::shared_ptr<ShapeObject> {
      ++reads;
      if (id == failing || !names.count(id))
        throw std::runtime_error("Invalid shape index");
      return std::make_shared<fakeshapes::FakeShapeObject>(id, std::map<std::string, std::string>{{"NAME", names[id]}});
    };
  }
};

Order byName(bool ascending) {
  Order order;
  order.kind = Order::Name;
  order.ascending = ascending;
  return order;
}

} // namespace

TEST(ShapeOrderingKeptTest, OneReadOfEveryKeyServesTheWholeListAndItsParts) {
  NamedShapes shapes;
  ShapeOrdering ordering;
  const ShapeOrdering::Collection state{shapes.all, 7};
  Ids ids = shapes.all;
  ordering.order(ids, byName(true), state, shapes.reader());
  EXPECT_EQ((Ids{4, 2, 5, 1, 3}), ids);
  EXPECT_EQ(5, shapes.reads);

  // The same state again, the whole list and a part: nothing read.
  ids = shapes.all;
  ordering.order(ids, byName(true), state, shapes.reader());
  EXPECT_EQ((Ids{4, 2, 5, 1, 3}), ids);
  ids = {3, 1, 2};
  ordering.order(ids, byName(true), state, shapes.reader());
  EXPECT_EQ((Ids{2, 1, 3}), ids);
  EXPECT_EQ(5, shapes.reads);

  // Each direction is an order of its own.
  ids = shapes.all;
  ordering.order(ids, byName(false), state, shapes.reader());
  EXPECT_EQ((Ids{3, 1, 5, 2, 4}), ids);
  EXPECT_EQ(10, shapes.reads);

  // A part with a shape outside the collection is ordered the long way.
  shapes.names[9] = "b0";
  ids = {9, 3, 2};
  ordering.order(ids, byName(true), state, shapes.reader());
  EXPECT_EQ((Ids{2, 9, 3}), ids);
  EXPECT_EQ(13, shapes.reads);
}

TEST(ShapeOrderingKeptTest, ANewStateOfTheCollectionIsReadAgain) {
  NamedShapes shapes;
  ShapeOrdering ordering;
  Ids ids = shapes.all;
  ordering.order(ids, byName(true), {shapes.all, 1}, shapes.reader());
  // Renamed: only a new generation makes it seen.
  shapes.names[3] = "0";
  ids = shapes.all;
  ordering.order(ids, byName(true), {shapes.all, 1}, shapes.reader());
  EXPECT_EQ((Ids{4, 2, 5, 1, 3}), ids);
  ordering.order(ids = shapes.all, byName(true), {shapes.all, 2}, shapes.reader());
  EXPECT_EQ((Ids{3, 4, 2, 5, 1}), ids);
  // Another list under the same generation is another state.
  const Ids fewer{1, 2, 3};
  ids = fewer;
  ordering.order(ids, byName(true), {fewer, 2}, shapes.reader());
  EXPECT_EQ((Ids{3, 2, 1}), ids);
  EXPECT_EQ(13, shapes.reads);
}

TEST(ShapeOrderingKeptTest, AnUnreadableShapeKeepsNothingAndThrows) {
  NamedShapes shapes;
  ShapeOrdering ordering;
  shapes.failing = 5;
  Ids ids = shapes.all;
  EXPECT_THROW(ordering.order(ids, byName(true), {shapes.all, 1}, shapes.reader()), std::runtime_error);
  EXPECT_EQ(shapes.all, ids);
  // Readable again under the same generation: made now, not taken from a
  // half-made order.
  shapes.failing = shapedatabase::InvalidShapeId;
  ordering.order(ids, byName(true), {shapes.all, 1}, shapes.reader());
  EXPECT_EQ((Ids{4, 2, 5, 1, 3}), ids);
}

TEST(ShapeOrderingKeptTest, FirstOccurenceIsNeverKept) {
  NamedShapes shapes;
  ShapeOrdering ordering;
  Order order;
  order.kind = Order::FirstOccurence;
  order.text = "d";
  Ids ids = shapes.all;
  ordering.order(ids, order, {shapes.all, 1}, shapes.reader());
  // Only "d" holds the text; the rest tie, by identifier.
  EXPECT_EQ((Ids{1, 2, 3, 4, 5}), ids);
  ordering.order(ids, order, {shapes.all, 1}, shapes.reader());
  EXPECT_EQ(10, shapes.reads);
}

TEST(ShapeOrderingKeptTest, OrderingsFromSeveralThreadsAgree) {
  // The kept orders are shared; the sanitizer suites watch their lock.
  NamedShapes shapes;
  for (shapedatabase::ShapeId id = 6; id <= 400; ++id) {
    shapes.names[id] = std::to_string(id * 7919 % 1000);
    shapes.all.push_back(id);
  }
  ShapeOrdering ordering;
  Ids expected = shapes.all;
  ShapeOrdering::orderByKeys(expected, byName(true), shapes.reader());
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const ShapeOrdering::ObjectOf read = [&shapes](shapedatabase::ShapeId id) -> std::shared_ptr<ShapeObject> {
        return std::make_shared<fakeshapes::FakeShapeObject>(
            id, std::map<std::string, std::string>{{"NAME", shapes.names.at(id)}});
      };
      for (int i = 0; i < 20; ++i) {
        Ids ids = shapes.all;
        ordering.order(ids, byName(true), {shapes.all, std::uint64_t(1 + i % 3)}, read);
        wrong[t] += ids != expected;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), wrong);
}
