#pragma once
// The shape objects of the tree by their engine identifiers: pairs in one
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

class ShapeObject;

class ShapeIdIndex {
public:
  using ShapeId = std::uint64_t;

  void reserve(std::size_t count) { m_entries.reserve(count); }
  void add(ShapeId id, ShapeObject* shape) { m_entries.emplace_back(id, shape); }
  // Null for an identifier never added.
  ShapeObject* find(ShapeId id) const;
  void clear();
  std::size_t size() const;

private:
  // Sorts the tail and merges it into the sorted front, later additions
  // replacing earlier ones of the same identifier.
  void sortTail() const;

  using Entry = std::pair<ShapeId, ShapeObject*>;
  mutable std::vector<Entry> m_entries;
  // The entries before it are sorted by identifier, each once.
  mutable std::size_t m_sorted = 0;
};

} // namespace qmlbridge
