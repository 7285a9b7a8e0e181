#pragma once
// The rows of the tree's shapes by their engine identifiers: pairs in one
// sorted vector, 16 bytes a shape, where a node-based map cost some 64 for
// each of millions of places. Shapes are added in the engine's listing
// order, pass by pass; the unsorted tail is sorted and merged in when a
// lookup comes, so a tree made over many passes sorts each pass once at
// most. An identifier added twice finds the shape added last.
//
// Threads: the GUI thread only.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qmlbridge {

class ShapeIdIndex {
public:
  using ShapeId = std::uint64_t;
  using Row = std::uint32_t;
  static constexpr Row kNone = ~Row(0);

  void reserve(std::size_t count) { m_entries.reserve(count); }
  void add(ShapeId id, Row row) { m_entries.emplace_back(id, row); }
  // kNone for an identifier never added.
  Row find(ShapeId id) const;
  void clear();
  std::size_t size() const;

private:
  // Sorts the tail and merges it into the sorted front, later additions
  // replacing earlier ones of the same identifier.
  void sortTail() const;

  using Entry = std::pair<ShapeId, Row>;
  mutable std::vector<Entry> m_entries;
  // The entries before it are sorted by identifier, each once.
  mutable std::size_t m_sorted = 0;
};

} // namespace qmlbridge
