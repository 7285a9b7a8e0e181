#pragma once
// Ordering of shape lists for the search lists: by name, difficulty, length,
// duration, the order attribute or where a text first occurs in the name.
// Every key is read once per ordering, before sorting. The orders that
// depend on the shapes alone are kept per kind and direction for the whole
// collection, made once per state of the collection (its generation) and
// used for every list after it.
//
// Threads: one mutex guards the kept orders; it is never held while shape
// objects are read, so the reader may take the database's lock. A kept order
// does not change once made (its rank table is made once, on first need).

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// What an OrderExpression of the shape database holds.
struct ShapeLibShapeDatabaseOrderExpression {
  enum Kind : std::uint32_t {
    Name = 0,
    Distance = 1,
    Difficulty = 2,
    Length = 3,
    Duration = 4,
    FirstOccurence = 5,
    OrderAttribute = 6,
  };
  std::uint32_t kind = Name;
  bool ascending = true;
  // Render space; distance ordering only.
  Vector3<double> position{0.0, 0.0, 0.0};
  // First-occurrence ordering only.
  std::string text;
};

class ShapeOrdering {
public:
  using ShapeId = shapedatabase::ShapeId;
  using Order = ShapeLibShapeDatabaseOrderExpression;
  // The object of a shape; throws for an unknown one.
  using ObjectOf = std::function<std::shared_ptr<ShapeObject>(ShapeId)>;

  // The collection's list of shapes in its present state.
  struct Collection {
    const std::vector<ShapeId>& ids;
    // Moves on with every change to the shapes, their names or attributes.
    std::uint64_t generation;
  };

  // Reorders ids in place for every kind but distance. Length and duration
  // values that are not numbers come after every number, in either
  // direction, by name. Shapes equal for the kind go by identifier. Throws
  // what objectOf throws.
  void order(std::vector<ShapeId>& ids, const Order& order, const Collection& collection,
             const ObjectOf& objectOf);

  // The same without kept orders.
  static void orderByKeys(std::vector<ShapeId>& ids, const Order& order, const ObjectOf& objectOf);

private:
  struct Sorted {
    std::uint64_t generation = 0;
    std::vector<ShapeId> source;
    std::vector<ShapeId> sorted;
    mutable std::once_flag rankMade;
    mutable std::unordered_map<ShapeId, std::uint32_t> rank;
    // False, ids untouched, when one of them is not in the collection.
    bool orderByRank(std::vector<ShapeId>& ids) const;
  };
  // Null when a shape's keys cannot be read.
  std::shared_ptr<const Sorted> sortedCollection(const Order& order, const Collection& collection,
                                                 const ObjectOf& objectOf);

  std::mutex m_mutex;
  std::map<std::pair<std::uint32_t, bool>, std::shared_ptr<const Sorted>> m_sorted;
};
