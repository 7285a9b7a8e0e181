/*
 * Builds filter and order expressions over shapes and runs them against the source's searchable
 * shapes. Filter expressions are closures that take no argument: a scan publishes the current
 * shape in members of the search, evaluates the expression, and the closure reads those members
 * back. They are therefore meaningful only while filter() runs on the same ShapeSearch, which must
 * outlive them. Order expressions are plain records wrapped in std::any, which order() unpacks.
 */
#include "engine/shapes/database/ShapeSearch.h"

#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/ShapeText.h"

#include <algorithm>
#include <set>

namespace {

using SearchOrder = ShapeLibShapeDatabaseOrderExpression;

SearchOrder searchOrderRecord(std::uint32_t kind, bool ascending) {
  SearchOrder order;
  order.kind = kind;
  order.ascending = ascending;
  return order;
}

} // namespace

// ---- filters ----

FilterExpression ShapeSearch::byFreeformText(const std::string& text, bool caseSensitive) const {
  // Empty text gives a default-made expression, not a search for the empty string, which find()
  // would locate in every name.
  if (text.empty())
    return FilterExpression();
  // The wanted text is folded once here, each name once per shape: "park" becomes "PARK" and is
  // found in "CENTRAL PARK".
  const std::string wanted = caseSensitive ? text : shapetext::upper(text);
  return FilterExpression([this, wanted, caseSensitive]() {
    if (!m_scanning) {
      LOG_ERROR("Failed condition: m_CurrentFilterShape != 0");
      return false;
    }
    // An object the scan made already has it at hand.
    const std::string name = m_scannedObject ? m_scannedObject->getName() : m_source.searchedName(m_scannedId);
    return (caseSensitive ? name : shapetext::upper(name)).find(wanted) != std::string::npos;
  });
}

// Asks the source by id, so this test alone makes no object; outside a scan it is false.
FilterExpression ShapeSearch::byClassName(const std::string& className) const {
  return FilterExpression([this, className]() {
    return m_scanning && m_source.searchedShapeHasClass(m_scannedId, className);
  });
}

FilterExpression ShapeSearch::byAttribute(const std::string& attribute) const {
  return FilterExpression([this, attribute]() {
    const ShapeObject* shape = scanned();
    if (!shape) {
      LOG_ERROR("Failed condition: m_CurrentFilterShape != 0");
      return false;
    }
    return shape->hasAttribute(attribute);
  });
}

FilterExpression ShapeSearch::byAttributeValue(const std::string& attribute, const std::string& value) const {
  const std::string wanted = shapetext::upper(value);
  return FilterExpression([this, attribute, wanted]() {
    const ShapeObject* shape = scanned();
    if (!shape || !shape->hasAttribute(attribute))
      return false;
    // The whole value must match, ignoring case: "Red" equals "RED" but not "Reddish".
    return shapetext::upper(shape->getAttributeValue(attribute)) == wanted;
  });
}

// ---- orders ----

OrderExpression ShapeSearch::orderBy(Order::Kind kind, bool ascending) {
  return OrderExpression(std::any(searchOrderRecord(kind, ascending)));
}

OrderExpression ShapeSearch::orderByDistance(const Vector3<double>& position, bool ascending) {
  SearchOrder order = searchOrderRecord(Order::Distance, ascending);
  order.position = position;
  return OrderExpression(std::any(order));
}

OrderExpression ShapeSearch::orderByFirstOccurrence(const std::string& text, bool ascending) {
  SearchOrder order = searchOrderRecord(Order::FirstOccurence, ascending);
  order.text = text;
  return OrderExpression(std::any(order));
}

// ---- scans ----

const ShapeObject* ShapeSearch::scanned() const {
  if (!m_scanning)
    return nullptr;
  // Made at most once per scanned shape and only when a term needs it, so later terms of the same
  // expression share the object.
  if (!m_scannedObject)
    m_scannedObject = m_source.searchedObject(m_scannedId);
  return m_scannedObject.get();
}

std::vector<ShapeSearch::ShapeId> ShapeSearch::filter(const FilterExpression& expression, unsigned int maxResults,
                                                      unsigned int skip) const {
  std::vector<ShapeId> ids = m_source.searchableShapes();
  filter(ids, expression, maxResults, skip);
  return ids;
}

void ShapeSearch::filter(std::vector<ShapeId>& ids, const FilterExpression& expression, unsigned int maxResults,
                         unsigned int skip) const {
  // Held for the whole scan because the scanned shape lives in members. The mutex is not
  // recursive, so an expression must not call filter() on the same search.
  std::lock_guard<std::mutex> lock(m_scanMutex);
  const std::vector<ShapeId> candidates = ids;
  ids.clear();
  // The scanned shape is let go however the scan ends.
  struct Scanned {
    bool& scanning;
    std::shared_ptr<ShapeObject>& object;
    // Also runs when evaluate() throws. Being declared after the lock, it is destroyed first, so
    // the members are reset while the mutex is still held.
    ~Scanned() {
      scanning = false;
      object.reset();
    }
  } scanned{m_scanning, m_scannedObject};
  unsigned int matches = 0;
  // Shapes are scanned in batches whose memory is asked for together: a
  // shape's object and attributes lie wherever they were made.
  constexpr std::size_t kBatch = 16;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i % kBatch == 0)
      m_source.prefetchSearched(candidates.data() + i, std::min(kBatch, candidates.size() - i));
    const ShapeId id = candidates[i];
    m_scannedId = id;
    m_scanning = true;
    const bool match = expression.evaluate();
    m_scanning = false;
    // Without this reset, scanned() would hand the next id the previous shape's object.
    m_scannedObject.reset();
    if (!match)
      continue;
    // With skip 2, the first and second matches are passed over and the third is kept.
    if (++matches <= skip)
      continue;
    ids.push_back(id);
    // Checked after a push, when the size is at least 1, so a maxResults of 0 means no limit.
    if (ids.size() == maxResults)
      break;
  }
}

void ShapeSearch::order(std::vector<ShapeId>& ids, const OrderExpression& expression) const {
  SearchOrder order;
  // An expression holding no order record, or an unknown kind, leaves the ids as they were.
  if (!expression.getInternalExpression(order) || order.kind > Order::OrderAttribute)
    return;

  if (order.kind == Order::Distance) {
    const auto nearest = m_source.searchedShapesByDistance(order.position);
    // The source's distance list gives the sequence and ids only selects from it, so an id missing
    // from that list drops out of the result.
    const std::set<ShapeId> wanted(ids.begin(), ids.end());
    ids.clear();
    for (const auto& point : nearest)
      if (wanted.count(point.first))
        ids.push_back(point.first);
    if (!order.ascending)
      std::reverse(ids.begin(), ids.end());
    return;
  }

  const std::vector<ShapeId> listed = m_source.searchableShapes();
  const ShapeOrdering::Collection collection{listed, m_source.searchedShapesGeneration()};
  m_ordering.order(ids, order, collection, [this](ShapeId id) { return m_source.searchedObject(id); });
}

std::vector<ShapeSearch::ShapeId> ShapeSearch::filterAndOrder(const FilterExpression& expression,
                                                              const OrderExpression& ordering,
                                                              unsigned int maxResults, unsigned int skip) const {
  std::vector<ShapeId> ids = m_source.searchableShapes();
  // With distances A 9, B 3, C 5, all matching, and a limit of 2, ordering first gives B, C;
  // filtering first would keep A, B. Without skip or limit the result set is the same either way,
  // so filtering first leaves fewer shapes to order.
  if (maxResults != 0 || skip != 0) {
    // Skip and limit count in the ordered sequence.
    order(ids, ordering);
    filter(ids, expression, maxResults, skip);
  } else {
    filter(ids, expression, 0, 0);
    order(ids, ordering);
  }
  return ids;
}
