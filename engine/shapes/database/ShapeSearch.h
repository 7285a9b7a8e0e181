#pragma once
// The search of the shape database: filter expressions over one shape at a
// time, the scans that run them over a list of shapes, and the order
// expressions and the orderings they ask for. What it reads of the shapes
// it reads through ShapeSearchSource.
//
// Threads: one scan runs at a time, under the search's own mutex, as the
// filter expressions read the shape being scanned. The source is called
// under that mutex and may take its own locks there; the shape database,
// the source of its own search, takes its mutex before it starts a scan and
// never waits for a scan while holding none. The orderings keep their own
// lock (ShapeOrdering) and run outside the scan mutex.

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/database/ShapeOrdering.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What the search reads of the shapes.
class ShapeSearchSource {
public:
  virtual ~ShapeSearchSource() = default;
  // Every listed shape, in filing order: what a search without a list scans.
  virtual std::vector<shapedatabase::ShapeId> searchableShapes() const = 0;
  // Throws std::runtime_error for an unknown shape.
  virtual std::shared_ptr<ShapeObject> searchedObject(shapedatabase::ShapeId id) const = 0;
  // Its object's name, which a source may read without making the object.
  virtual std::string searchedName(shapedatabase::ShapeId id) const { return searchedObject(id)->getName(); }
  virtual bool searchedShapeHasClass(shapedatabase::ShapeId id, const std::string& className) const = 0;
  // (shape, squared distance) of every shape with a position, nearest first.
  virtual std::vector<std::pair<shapedatabase::ShapeId, float>>
  searchedShapesByDistance(const Vector3<double>& position) const = 0;
  // Moves on with every change to the shapes, their names or attributes.
  virtual std::uint64_t searchedShapesGeneration() const = 0;
  // A hint that the objects of these shapes are asked for next: the source
  // may ask for the memory that takes without waiting for it.
  virtual void prefetchSearched(const shapedatabase::ShapeId* ids, std::size_t count) const {
    (void)ids;
    (void)count;
  }
};

class ShapeSearch {
public:
  using ShapeId = shapedatabase::ShapeId;
  using Order = ShapeLibShapeDatabaseOrderExpression;

  // The source outlives the search.
  explicit ShapeSearch(const ShapeSearchSource& source) : m_source(source) {}
  ShapeSearch(const ShapeSearch&) = delete;
  ShapeSearch& operator=(const ShapeSearch&) = delete;

  // ---- filters ----
  // Empty text gives the expression that matches every shape.
  FilterExpression byFreeformText(const std::string& text, bool caseSensitive) const;
  FilterExpression byClassName(const std::string& className) const;
  FilterExpression byAttribute(const std::string& attribute) const;
  // Values compare without regard to case.
  FilterExpression byAttributeValue(const std::string& attribute, const std::string& value) const;

  // ---- orders ----
  static OrderExpression orderBy(Order::Kind kind, bool ascending);
  static OrderExpression orderByDistance(const Vector3<double>& position, bool ascending);
  static OrderExpression orderByFirstOccurrence(const std::string& text, bool ascending);

  // ---- scans ----
  // The matching shapes of the source, after skipping the first skip
  // matches; maxResults 0 gives them all.
  std::vector<ShapeId> filter(const FilterExpression& filter, unsigned int maxResults, unsigned int skip) const;
  // The same over the given identifiers, in place.
  void filter(std::vector<ShapeId>& ids, const FilterExpression& filter, unsigned int maxResults,
              unsigned int skip) const;
  // Reorders ids in place; an expression of another kind leaves them as they
  // are. Distance ordering keeps only the shapes that have a position.
  // Length and duration values that are not numbers come after every number,
  // in either direction, by name. Shapes equal for the kind go by identifier.
  void order(std::vector<ShapeId>& ids, const OrderExpression& order) const;
  // With a limit or skip, they count in the ordered sequence.
  std::vector<ShapeId> filterAndOrder(const FilterExpression& filter, const OrderExpression& order,
                                      unsigned int maxResults, unsigned int skip) const;

private:
  const ShapeSearchSource& m_source;
  mutable std::mutex m_scanMutex;
  // The shape the running scan examines, null between scans; its object
  // is made when a predicate first reads it, so a scan listing every shape
  // makes none.
  const ShapeObject* scanned() const;
  mutable bool m_scanning = false;
  mutable ShapeId m_scannedId = 0;
  mutable std::shared_ptr<ShapeObject> m_scannedObject;
  mutable ShapeOrdering m_ordering;
};
