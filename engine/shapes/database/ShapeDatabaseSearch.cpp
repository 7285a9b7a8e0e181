// The shape database's side of its search: the filters, scans and orders
// of the interface, run by its ShapeSearch under the database mutex, and
// what the search reads of the shapes.

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeStore.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeQueries.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"

#include <algorithm>

namespace {

using SearchKind = ShapeLibShapeDatabaseOrderExpression;

} // namespace

// ---- filters ----

FilterExpression ShapeLibShapeDatabase::filterByFreeformText(const std::string& text, bool caseSensitive) const {
  return m_search->byFreeformText(text, caseSensitive);
}

FilterExpression ShapeLibShapeDatabase::filterByClassNameEquals(const std::string& className) const {
  return m_search->byClassName(className);
}

FilterExpression ShapeLibShapeDatabase::filterByAttributeExists(const std::string& attribute) const {
  return m_search->byAttribute(attribute);
}

FilterExpression ShapeLibShapeDatabase::filterByAttributeValueEquals(const std::string& attribute,
                                                                     const std::string& value) const {
  return m_search->byAttributeValue(attribute, value);
}

// Hands on 0 for both maxResults and skip and takes no lock itself; the overload it calls does
// that.
std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter) const {
  return filterShapes(filter, 0, 0);
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter,
                                                                         unsigned int maxResults,
                                                                         unsigned int skip) const {
  // Held for the whole search. The mutex has to be recursive, because prefetchSearched locks it
  // again on the same thread when the search calls it from in here.
  std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
  return m_search->filter(filter, maxResults, skip);
}

// The search works directly on the caller's vector. The mutex guards the store, not ids, so the
// caller must not share the vector with another thread during the call.
void ShapeLibShapeDatabase::filterShapes(std::vector<ShapeId>& ids, const FilterExpression& filter,
                                         unsigned int maxResults, unsigned int skip) const {
  std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
  m_search->filter(ids, filter, maxResults, skip);
}

// ---- orders ----

OrderExpression ShapeLibShapeDatabase::orderByName(bool ascending) const {
  // Needs only ShapeSearch itself, not m_search: building an order reads no shape and so takes no
  // lock. The shapes are read once orderShapes or filterShapes runs the expression.
  return ShapeSearch::orderBy(SearchKind::Name, ascending);
}

OrderExpression ShapeLibShapeDatabase::orderByDistance(const Vector3<double>& position, bool ascending) const {
  return ShapeSearch::orderByDistance(position, ascending);
}

// Needs the geography service to place the coordinate. Without it the error is logged and a
// default-constructed expression returned; nothing is thrown.
OrderExpression ShapeLibShapeDatabase::orderByDistance(const GeodCoordT<double>& coordinate, double height,
                                                       bool ascending) const {
  if (!m_geography) {
    LOG_ERROR("Failed condition: m_geography != 0");
    return OrderExpression();
  }
  // Converted once, here, so the expression carries a Cartesian position and a later change of the
  // datum does not reach it.
  return orderByDistance(m_geography->getRenderSpaceDatum().toCartesian(coordinate, height), ascending);
}

OrderExpression ShapeLibShapeDatabase::orderByDifficulty(bool ascending) const {
  return ShapeSearch::orderBy(SearchKind::Difficulty, ascending);
}

OrderExpression ShapeLibShapeDatabase::orderByLength(bool ascending) const {
  return ShapeSearch::orderBy(SearchKind::Length, ascending);
}

OrderExpression ShapeLibShapeDatabase::orderByDuration(bool ascending) const {
  return ShapeSearch::orderBy(SearchKind::Duration, ascending);
}

OrderExpression ShapeLibShapeDatabase::orderByFirstOccurenceOf(const std::string& text, bool ascending) const {
  return ShapeSearch::orderByFirstOccurrence(text, ascending);
}

OrderExpression ShapeLibShapeDatabase::orderByOrderAttribute(bool ascending) const {
  return ShapeSearch::orderBy(SearchKind::OrderAttribute, ascending);
}

void ShapeLibShapeDatabase::orderShapes(std::vector<ShapeId>& ids, const OrderExpression& expression) const {
  std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
  m_search->order(ids, expression);
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter,
                                                                         const OrderExpression& order,
                                                                         unsigned int maxResults,
                                                                         unsigned int skip) const {
  // One hold of the mutex covers both filtering and ordering. Calling filterShapes and then
  // orderShapes would release it in between, and a load on another thread could change the shapes
  // there.
  std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
  return m_search->filterAndOrder(filter, order, maxResults, skip);
}

// ---- what the search reads ----

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::searchableShapes() const {
  // Takes no lock here and relies on the caller's. Ingestion unlists a shape grouped under another
  // representative, so such a shape is not among these ids.
  return m_store->catalogue().listed();
}

std::shared_ptr<ShapeObject> ShapeLibShapeDatabase::searchedObject(ShapeId id) const {
  return m_queries->scannedObject(id);
}

std::string ShapeLibShapeDatabase::searchedName(ShapeId id) const { return m_queries->name(id); }

// Works through the ids in batches of at most kPrefetchBatch. Were that 64, 150 ids would go as
// 64, 64 and 22.
void ShapeLibShapeDatabase::prefetchSearched(const ShapeId* ids, std::size_t count) const {
  std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
  while (count > 0) {
    const std::size_t batch = std::min(count, shp::kPrefetchBatch);
    // Left uninitialised: unmadeShapes fills it and returns the count that
    // prefetchStoredAttributes may read. The min above keeps a batch within the array.
    shp::SHPObject* shapes[shp::kPrefetchBatch];
    shp::prefetchStoredAttributes(shapes, m_store->catalogue().unmadeShapes(ids, batch, shapes));
    ids += batch;
    count -= batch;
  }
}

bool ShapeLibShapeDatabase::searchedShapeHasClass(ShapeId id, const std::string& className) const {
  return belongsToClass(id, className);
}

std::vector<std::pair<ShapeDatabaseAPI::ShapeId, float>>
ShapeLibShapeDatabase::searchedShapesByDistance(const Vector3<double>& position) const {
  // ShapeIngestion files its points in this same loading object: a shape's first vertex with its
  // height cut to a tenth, 1500 becoming 150, before the Cartesian conversion.
  return m_store->loading().byDistance(position);
}

// No lock is taken here, so a number read outside the mutex may be outdated by the time it is
// compared.
std::uint64_t ShapeLibShapeDatabase::searchedShapesGeneration() const { return m_store->generation(); }
