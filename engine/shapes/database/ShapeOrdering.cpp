// Ordering of shape lists for search results.

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const ShapeDatabaseOrderAttribute = "order";
const char* const DifficultyAttribute = "difficulty";
const char* const LengthAttribute = "length";
const char* const DurationAttribute = "duration";

using Order = ShapeLibShapeDatabaseOrderExpression;

int difficultyRank(const std::string& value) {
  if (value == "leicht")
    return 0;
  if (value == "mittel")
    return 1;
  if (value == "schwer")
    return 2;
  return std::numeric_limits<int>::max();
}

std::string trimmed(const std::string& text) {
  const std::locale locale;
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(text[begin], locale))
    ++begin;
  while (end > begin && std::isspace(text[end - 1], locale))
    --end;
  return text.substr(begin, end - begin);
}

// False for text that is not one whole number, and for not-a-number: such a
// value has no place among the numbers.
bool parseNumber(const std::string& text, double& value) {
  if (!boost::conversion::try_lexical_convert(trimmed(text), value))
    return false;
  return !std::isnan(value);
}

std::int32_t parseOrder(const std::string& text) {
  std::int32_t value = 0;
  return boost::conversion::try_lexical_convert(text, value) ? value : 0;
}

std::size_t firstOccurence(const std::string& text, const std::string& name) {
  const std::locale locale;
  auto same = [&locale](char a, char b) { return std::toupper(a, locale) == std::toupper(b, locale); };
  const auto it = std::search(name.begin(), name.end(), text.begin(), text.end(), same);
  return static_cast<std::size_t>(it - name.begin());
}

// One identifier with what its kind orders by, read once per ordering.
struct Keyed {
  ShapeDatabaseAPI::ShapeId id;
  std::string name;
  double number = 0.0;
  bool valid = true;
  std::int64_t rank = 0;
};

} // namespace

OrderExpression ShapeLibShapeDatabase::orderByName(bool ascending) const {
  Order order;
  order.kind = Order::Name;
  order.ascending = ascending;
  return createOrderExpression(order);
}

OrderExpression ShapeLibShapeDatabase::orderByDistance(const Vector3<double>& position, bool ascending) const {
  Order order;
  order.kind = Order::Distance;
  order.ascending = ascending;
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
  Order order;
  order.kind = Order::Difficulty;
  order.ascending = ascending;
  return createOrderExpression(order);
}

OrderExpression ShapeLibShapeDatabase::orderByLength(bool ascending) const {
  Order order;
  order.kind = Order::Length;
  order.ascending = ascending;
  return createOrderExpression(order);
}

OrderExpression ShapeLibShapeDatabase::orderByDuration(bool ascending) const {
  Order order;
  order.kind = Order::Duration;
  order.ascending = ascending;
  return createOrderExpression(order);
}

OrderExpression ShapeLibShapeDatabase::orderByFirstOccurenceOf(const std::string& text, bool ascending) const {
  Order order;
  order.kind = Order::FirstOccurence;
  order.ascending = ascending;
  order.text = text;
  return createOrderExpression(order);
}

OrderExpression ShapeLibShapeDatabase::orderByOrderAttribute(bool ascending) const {
  Order order;
  order.kind = Order::OrderAttribute;
  order.ascending = ascending;
  return createOrderExpression(order);
}

void ShapeLibShapeDatabase::orderShapes(std::vector<ShapeId>& ids, const OrderExpression& expression) const {
  Order order;
  if (!expression.getInternalExpression(order) || order.kind > Order::OrderAttribute)
    return;
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  const bool ascending = order.ascending;

  if (order.kind == Order::Distance) {
    const auto nearest = m_octree->sortKNearest(order.position, std::numeric_limits<std::uint32_t>::max(),
                                                std::numeric_limits<float>::max());
    const std::set<ShapeId> wanted(ids.begin(), ids.end());
    ids.clear();
    for (const auto& point : nearest)
      if (wanted.count(point.first))
        ids.push_back(point.first);
    if (!ascending)
      std::reverse(ids.begin(), ids.end());
    return;
  }

  if (order.kind != Order::FirstOccurence) {
    // The other kinds depend on the shapes alone: their whole-collection
    // order is made once per load and serves every list after it.
    if (CachedOrder* cached = cachedOrder(order)) {
      if (ids == cached->source) {
        ids = cached->sorted;
        return;
      }
      if (cached->rank.empty()) {
        cached->rank.reserve(cached->sorted.size());
        for (std::uint32_t i = 0; i < cached->sorted.size(); ++i)
          cached->rank.emplace(cached->sorted[i], i);
      }
      std::vector<std::pair<std::uint32_t, ShapeId>> ranked;
      ranked.reserve(ids.size());
      for (const ShapeId id : ids) {
        const auto rank = cached->rank.find(id);
        if (rank == cached->rank.end())
          break;
        ranked.emplace_back(rank->second, id);
      }
      // An identifier outside the collection's list is ordered the long way.
      if (ranked.size() == ids.size()) {
        std::sort(ranked.begin(), ranked.end());
        for (std::size_t i = 0; i < ranked.size(); ++i)
          ids[i] = ranked[i].second;
        return;
      }
    }
  }
  orderByKeys(ids, order);
}

ShapeLibShapeDatabase::CachedOrder* ShapeLibShapeDatabase::cachedOrder(const Order& order) const {
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  const std::uint64_t generation = m_shapesGeneration.load();
  CachedOrder& cached = m_cachedOrders[std::make_pair(order.kind, order.ascending)];
  if (cached.generation == generation && cached.source == m_shapeIds)
    return &cached;
  cached.generation = 0;
  cached.rank.clear();
  cached.source = m_shapeIds;
  cached.sorted = m_shapeIds;
  try {
    orderByKeys(cached.sorted, order);
  } catch (const std::exception&) {
    cached.source.clear();
    cached.sorted.clear();
    return nullptr;
  }
  cached.generation = generation;
  return &cached;
}

void ShapeLibShapeDatabase::orderByKeys(std::vector<ShapeId>& ids, const Order& order) const {
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  const bool ascending = order.ascending;
  // Every key is read once, before sorting: a comparison then cannot fail
  // half way, and the keys give one consistent order.
  std::vector<Keyed> keyed;
  keyed.reserve(ids.size());
  for (const ShapeId id : ids) {
    const std::shared_ptr<ShapeObject> object = getShapeObject(id);
    Keyed key;
    key.id = id;
    switch (order.kind) {
    case Order::Name:
      key.name = object->getName();
      break;
    case Order::Difficulty:
      key.name = object->getName();
      key.rank = difficultyRank(object->getAttributeValue(DifficultyAttribute));
      break;
    case Order::Length:
    case Order::Duration:
      key.name = object->getName();
      key.valid = parseNumber(
          object->getAttributeValue(order.kind == Order::Length ? LengthAttribute : DurationAttribute), key.number);
      break;
    case Order::FirstOccurence:
      key.rank = static_cast<std::int64_t>(firstOccurence(order.text, object->getName()));
      break;
    case Order::OrderAttribute:
      key.name = object->getName();
      key.rank = parseOrder(object->getAttributeValue(ShapeDatabaseOrderAttribute));
      break;
    }
    keyed.push_back(std::move(key));
  }

  // <0: a first, >0: b first, 0: equal for the kind.
  auto less = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  auto compare = [&order, ascending, &less](const Keyed& a, const Keyed& b) {
    const int direction = ascending ? 1 : -1;
    switch (order.kind) {
    case Order::Name:
      return direction * less(a.name, b.name);
    case Order::Difficulty:
      if (a.rank != b.rank)
        return direction * less(a.rank, b.rank);
      return less(a.name, b.name);
    case Order::Length:
    case Order::Duration:
      if (a.valid != b.valid)
        return a.valid ? -1 : 1;
      if (a.valid && a.number != b.number)
        return direction * less(a.number, b.number);
      return less(a.name, b.name);
    case Order::FirstOccurence:
      if (a.rank != b.rank)
        return direction * less(a.rank, b.rank);
      return direction * less(a.id, b.id);
    default:
      if (a.rank != b.rank)
        return direction * less(a.rank, b.rank);
      return direction * less(a.name, b.name);
    }
  };
  // Shapes equal for the kind go by identifier, so that an ordering does not
  // depend on the list it started from: the pages of a search then agree
  // with its whole list.
  auto before = [&compare](const Keyed& a, const Keyed& b) {
    const int c = compare(a, b);
    return c != 0 ? c < 0 : a.id < b.id;
  };
  std::sort(keyed.begin(), keyed.end(), before);
  for (std::size_t i = 0; i < keyed.size(); ++i)
    ids[i] = keyed[i].id;
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter,
                                                                         const OrderExpression& order,
                                                                         unsigned int maxResults,
                                                                         unsigned int skip) const {
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  std::vector<ShapeId> ids = m_shapeIds;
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
