#include "bridge/shapes/ShapeIdIndex.h"

#include <algorithm>
#include <iterator>

namespace qmlbridge {

namespace {

bool idLess(const std::pair<std::uint64_t, std::uint32_t>& a, const std::pair<std::uint64_t, std::uint32_t>& b) {
  return a.first < b.first;
}

} // namespace

void ShapeIdIndex::sortTail() const {
  if (m_sorted == m_entries.size())
    return;
  const auto middle = m_entries.begin() + std::ptrdiff_t(m_sorted);
  // Stable throughout, so that of equal identifiers the one added last
  // comes last, and is the one kept.
  std::stable_sort(middle, m_entries.end(), idLess);
  std::inplace_merge(m_entries.begin(), middle, m_entries.end(), idLess);
  auto kept = m_entries.begin();
  for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
    const auto next = std::next(at);
    if (next != m_entries.end() && next->first == at->first)
      continue;
    *kept++ = *at;
  }
  m_entries.erase(kept, m_entries.end());
  m_sorted = m_entries.size();
}

ShapeIdIndex::Row ShapeIdIndex::find(ShapeId id) const {
  sortTail();
  const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), Entry(id, 0), idLess);
  return found != m_entries.end() && found->first == id ? found->second : kNone;
}

void ShapeIdIndex::clear() {
  // The memory goes too: the next tree may be far shorter.
  std::vector<Entry>().swap(m_entries);
  m_sorted = 0;
}

std::size_t ShapeIdIndex::size() const {
  sortTail();
  return m_entries.size();
}

} // namespace qmlbridge
