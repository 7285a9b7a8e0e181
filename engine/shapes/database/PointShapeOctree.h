#pragma once
// One position per shape in render space, for ordering shapes by distance.
// The root cell grows outward as points arrive beyond it; a leaf splits into
// octants once it holds more than its capacity.
//
// Threads: none of its own and no lock; ShapeLoading guards it.

#include "engine/foundation/math/Vector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class PointShapeOctree {
public:
  using ShapeId = std::uint64_t;
  using Item = std::pair<Vector3<double>, ShapeId>;

  // Cells are not split below this depth under the root: points that share
  // one position (a collection whose positions could not be computed all
  // land on the origin) would otherwise split without end.
  static constexpr unsigned kMaxDepth = 32;

  template <typename Real, typename Distance, typename Id> struct OctreeNodeT {
    Vector3<Real> min;
    Vector3<Real> max;
    std::unique_ptr<std::array<std::unique_ptr<OctreeNodeT>, 8>> children;
    std::vector<std::pair<Vector3<Real>, Id>> items;

    bool contains(const Vector3<Real>& p) const {
      return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
    }
    Vector3<Real> centre() const { return (min + max) * Real(0.5); }
    void insert(const Vector3<Real>& p, Id id, unsigned capacity, unsigned depth);
    // min2 is 0 inside the cell, else the squared distance to the nearest
    // point of the cell; max2 is the squared distance to the farthest corner.
    void calcMinMaxDistance2(const Vector3<Real>& p, Distance& min2, Distance& max2) const;
    void propagate(const Vector3<Real>& c, const Vector3<Real>& p, Id id, unsigned capacity, unsigned depth);
  };
  using Node = OctreeNodeT<double, float, ShapeId>;

  explicit PointShapeOctree(unsigned leafCapacity = 256,
                            const Vector3<double>& rootCellSize = Vector3<double>(16384.0, 16384.0, 16384.0));

  void insert(const Vector3<double>& position, ShapeId shapeId);

  // (shape, squared distance) of at most k points, nearest first; points at
  // equal distance keep the order in which the search met them. Cells whose
  // least squared distance is not below maxDistance2 are not searched.
  std::vector<std::pair<ShapeId, float>> sortKNearest(const Vector3<double>& position, std::uint32_t k,
                                                      float maxDistance2) const;

  std::size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  const Node* root() const { return m_root.get(); }
  // Every item, depth first in octant order.
  void forEachItem(const std::function<void(const Item&)>& visit) const;
  // Levels below the root of the deepest cell.
  unsigned depth() const;

private:
  unsigned m_leafCapacity;
  Vector3<double> m_rootCellSize;
  std::unique_ptr<Node> m_root;
  std::size_t m_count = 0;
};
