// The search of the shape database: filter expressions and the scans over
// them, order expressions and the orderings they ask for.

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeText.h"

#include <algorithm>
#include <limits>
#include <set>

namespace {

using Order = ShapeLibShapeDatabaseOrderExpression;
using shapetext::upper;

Order orderRecord(std::uint32_t kind, bool ascending) {
  Order order;
  order.kind = kind;
  order.ascending = ascending;
  return order;
}

} // namespace

// ---- filters ----

FilterExpression ShapeLibShapeDatabase::filterByFreeformText(const std::string& text, bool caseSensitive) const {
  if (text.empty())
    return FilterExpression();
  const std::string wanted = caseSensitive ? text : upper(text);
  return createAtomicFilterExpression([this, wanted, caseSensitive]() {
    if (!m_CurrentFilterShape) {
      LOG_ERROR("Failed condition: m_CurrentFilterShape != 0");
      return false;
    }
    const std::string name = m_CurrentFilterShape->getName();
    return (caseSensitive ? name : upper(name)).find(wanted) != std::string::npos;
  });
}

FilterExpression ShapeLibShapeDatabase::filterByClassNameEquals(const std::string& className) const {
  return createAtomicFilterExpression([this, className]() {
    return m_CurrentFilterShape && belongsToClass(m_CurrentFilterShape->getID(), className);
  });
}

FilterExpression ShapeLibShapeDatabase::filterByAttributeExists(const std::string& attribute) const {
  return createAtomicFilterExpression([this, attribute]() {
    if (!m_CurrentFilterShape) {
      LOG_ERROR("Failed condition: m_CurrentFilterShape != 0");
      return false;
    }
    return m_CurrentFilterShape->hasAttribute(attribute);
  });
}

FilterExpression ShapeLibShapeDatabase::filterByAttributeValueEquals(const std::string& attribute,
                                                                     const std::string& value) const {
  const std::string wanted = upper(value);
  return createAtomicFilterExpression([this, attribute, wanted]() {
    if (!m_CurrentFilterShape || !m_CurrentFilterShape->hasAttribute(attribute))
      return false;
    return upper(m_CurrentFilterShape->getAttributeValue(attribute)) == wanted;
  });
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter) const {
  return filterShapes(filter, 0, 0);
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter,
                                                                         unsigned int maxResults,
                                                                         unsigned int skip) const {
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  std::vector<ShapeId> ids = m_catalogue->listed();
  filterShapes(ids, filter, maxResults, skip);
  return ids;
}

void ShapeLibShapeDatabase::filterShapes(std::vector<ShapeId>& ids, const FilterExpression& filter,
                                         unsigned int maxResults, unsigned int skip) const {
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  const std::vector<ShapeId> candidates = ids;
  ids.clear();
  unsigned int matches = 0;
  for (const ShapeId id : candidates) {
    const std::shared_ptr<ShapeLibShapeObject> object = objectOf(id);
    m_CurrentFilterShape = object.get();
    const bool match = evaluateExpression(filter);
    m_CurrentFilterShape = nullptr;
    if (!match)
      continue;
    if (++matches <= skip)
      continue;
    ids.push_back(id);
    if (ids.size() == maxResults)
      break;
  }
}

OrderExpression ShapeLibShapeDatabase::orderByName(bool ascending) const {
  return createOrderExpression(orderRecord(Order::Name, ascending));
}

OrderExpression ShapeLibShapeDatabase::orderByDistance(const Vector3<double>& position, bool ascending) const {
  Order order = orderRecord(Order::Distance, ascending);
  order.position = position;
  return createOrderExpression(order);
}

OrderExpression ShapeLibShapeDatabase::orderByDistance(const GeodCoordT<double>& coordinate, double height,
                                                       bool ascending) const {
  if (!m_geography) {
    LOG_ERROR("Failed condition: m_geography != 0");
    return OrderExpression();
  }
  return orderByDistance(m_geography->getRenderSpaceDatum().toCartesian(coordinate, height), ascending);
}

OrderExpression ShapeLibShapeDatabase::orderByDifficulty(bool ascending) const {
  return createOrderExpression(orderRecord(Order::Difficulty, ascending));
}

OrderExpression ShapeLibShapeDatabase::orderByLength(bool ascending) const {
  return createOrderExpression(orderRecord(Order::Length, ascending));
}

OrderExpression ShapeLibShapeDatabase::orderByDuration(bool ascending) const {
  return createOrderExpression(orderRecord(Order::Duration, ascending));
}

OrderExpression ShapeLibShapeDatabase::orderByFirstOccurenceOf(const std::string& text, bool ascending) const {
  Order order = orderRecord(Order::FirstOccurence, ascending);
  order.text = text;
  return createOrderExpression(order);
}

OrderExpression ShapeLibShapeDatabase::orderByOrderAttribute(bool ascending) const {
  return createOrderExpression(orderRecord(Order::OrderAttribute, ascending));
}

void ShapeLibShapeDatabase::orderShapes(std::vector<ShapeId>& ids, const OrderExpression& expression) const {
  Order order;
  if (!expression.getInternalExpression(order) || order.kind > Order::OrderAttribute)
    return;
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  const bool ascending = order.ascending;

  if (order.kind == Order::Distance) {
    const auto nearest = m_loading->byDistance(order.position);
    const std::set<ShapeId> wanted(ids.begin(), ids.end());
    ids.clear();
    for (const auto& point : nearest)
      if (wanted.count(point.first))
        ids.push_back(point.first);
    if (!ascending)
      std::reverse(ids.begin(), ids.end());
    return;
  }

  const std::vector<ShapeId> listed = m_catalogue->listed();
  const ShapeOrdering::Collection collection{listed, m_shapesGeneration.load()};
  m_ordering.order(ids, order, collection, [this](ShapeId id) { return getShapeObject(id); });
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter,
                                                                         const OrderExpression& order,
                                                                         unsigned int maxResults,
                                                                         unsigned int skip) const {
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  std::vector<ShapeId> ids = m_catalogue->listed();
  if (maxResults != 0 || skip != 0) {
    // Skip and limit count in the ordered sequence.
    orderShapes(ids, order);
    filterShapes(ids, filter, maxResults, skip);
  } else {
    filterShapes(ids, filter, 0, 0);
    orderShapes(ids, order);
  }
  return ids;
}
