#include "engine/shapes/database/ShapeOrdering.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <numeric>
#include <string>
#include <vector>

namespace {

const char* const ShapeDatabaseOrderAttribute = "order";
const char* const DifficultyAttribute = "difficulty";
const char* const LengthAttribute = "length";
const char* const DurationAttribute = "duration";

using Order = ShapeLibShapeDatabaseOrderExpression;
using ShapeId = shapedatabase::ShapeId;

int difficultyRank(const std::string& value) {
  if (value == "leicht")
    return 0;
  if (value == "mittel")
    return 1;
  if (value == "schwer")
    return 2;
  return std::numeric_limits<int>::max();
}

std::string trimmedKeyText(const std::string& text) {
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
  if (!boost::conversion::try_lexical_convert(trimmedKeyText(text), value))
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
  ShapeId id;
  std::string name;
  double number = 0.0;
  bool valid = true;
  std::int64_t rank = 0;
};

} // namespace

void ShapeOrdering::order(std::vector<ShapeId>& ids, const Order& order, const Collection& collection,
                          const ObjectOf& objectOf) {
  if (order.kind != Order::FirstOccurence && order.kind != Order::Distance) {
    // The other kinds depend on the shapes alone: their whole-collection
    // order is made once per state and serves every list after it.
    if (const std::shared_ptr<const Sorted> sorted = sortedCollection(order, collection, objectOf)) {
      if (ids == sorted->source) {
        ids = sorted->sorted;
        return;
      }
      // An identifier outside the collection's list is ordered the long way.
      if (sorted->orderByRank(ids))
        return;
    }
  }
  orderByKeys(ids, order, objectOf);
}

std::shared_ptr<const ShapeOrdering::Sorted>
ShapeOrdering::sortedCollection(const Order& order, const Collection& collection, const ObjectOf& objectOf) {
  const auto key = std::make_pair(order.kind, order.ascending);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto kept = m_sorted.find(key);
    if (kept != m_sorted.end() && kept->second->generation == collection.generation &&
        kept->second->source == collection.ids)
      return kept->second;
  }
  // Made outside the lock: reading the keys takes the reader's own locks.
  auto made = std::make_shared<Sorted>();
  made->source = collection.ids;
  made->sorted = collection.ids;
  made->generation = collection.generation;
  try {
    orderByKeys(made->sorted, order, objectOf);
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sorted.erase(key);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sorted[key] = made;
  return made;
}

bool ShapeOrdering::Sorted::orderByRank(std::vector<ShapeId>& ids) const {
  std::call_once(rankMade, [this] {
    rank.reserve(sorted.size());
    for (std::uint32_t i = 0; i < sorted.size(); ++i)
      rank.emplace(sorted[i], i);
  });
  std::vector<std::pair<std::uint32_t, ShapeId>> ranked;
  ranked.reserve(ids.size());
  for (const ShapeId id : ids) {
    const auto found = rank.find(id);
    if (found == rank.end())
      return false;
    ranked.emplace_back(found->second, id);
  }
  std::sort(ranked.begin(), ranked.end());
  for (std::size_t i = 0; i < ranked.size(); ++i)
    ids[i] = ranked[i].second;
  return true;
}

void ShapeOrdering::orderByKeys(std::vector<ShapeId>& ids, const Order& order, const ObjectOf& objectOf) {
  const bool ascending = order.ascending;
  // Every key is read once, before sorting: a comparison then cannot fail
  // half way, and the keys give one consistent order.
  std::vector<Keyed> keyed;
  keyed.reserve(ids.size());
  for (const ShapeId id : ids) {
    const std::shared_ptr<ShapeObject> object = objectOf(id);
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
