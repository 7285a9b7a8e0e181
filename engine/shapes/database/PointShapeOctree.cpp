/*
 * Stores points in a tree of boxes and answers nearest-point queries from it. An insert first
 * doubles the root until it contains the point, then descends by octant to a leaf, creating cells
 * on the way as they are needed. Points lie in leaves only, since a cell that splits hands all of
 * its own to its children. The query walks cells from a queue ordered by least distance and stops
 * when no waiting cell can improve the result.
 */
#include "engine/shapes/database/PointShapeOctree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>

namespace {

// One bit per axis, set for the upper half: 1 for x, 2 for y, 4 for z. A point above the centre in
// x and z but below it in y gives 5. A point exactly on a dividing plane belongs to the upper
// side.
unsigned octantOf(const Vector3<double>& c, const Vector3<double>& p) {
  return (p.x >= c.x ? 1u : 0u) + (p.y >= c.y ? 2u : 0u) + (p.z >= c.z ? 4u : 0u);
}

void visitItems(const PointShapeOctree::Node& node, const std::function<void(const PointShapeOctree::Item&)>& visit) {
  for (const auto& item : node.items)
    visit(item);
  if (node.children)
    for (const auto& child : *node.children)
      if (child)
        visitItems(*child, visit);
}

unsigned depthOf(const PointShapeOctree::Node& node) {
  unsigned deepest = 0;
  if (node.children)
    for (const auto& child : *node.children)
      if (child)
        deepest = std::max(deepest, 1 + depthOf(*child));
  return deepest;
}

} // namespace

// Adds the point to this leaf, or passes it on if the cell is already split. The depth counts from
// the present root; at kMaxDepth a leaf takes points beyond its capacity. With a capacity of 256,
// the 257th point is the one that splits a leaf.
template <typename Real, typename Distance, typename Id>
void PointShapeOctree::OctreeNodeT<Real, Distance, Id>::insert(const Vector3<Real>& p, Id id, unsigned capacity,
                                                               unsigned depth) {
  if (children) {
    propagate(centre(), p, id, capacity, depth);
    return;
  }
  if (items.size() < capacity || depth >= kMaxDepth) {
    items.emplace_back(p, id);
    return;
  }
  children = std::make_unique<std::array<std::unique_ptr<OctreeNodeT>, 8>>();
  const Vector3<Real> c = centre();
  std::vector<std::pair<Vector3<Real>, Id>> stored;
  // Emptying the items before handing them down keeps each point in one place; a visit of the
  // whole tree would otherwise meet it twice.
  stored.swap(items);
  for (const auto& item : stored)
    propagate(c, item.first, item.second, capacity, depth);
  propagate(c, p, id, capacity, depth);
}

template <typename Real, typename Distance, typename Id>
void PointShapeOctree::OctreeNodeT<Real, Distance, Id>::propagate(const Vector3<Real>& c, const Vector3<Real>& p,
                                                                  Id id, unsigned capacity, unsigned depth) {
  const unsigned octant = octantOf(c, p);
  std::unique_ptr<OctreeNodeT>& child = (*children)[octant];
  if (!child) {
    child = std::make_unique<OctreeNodeT>();
    // A child's box follows from its octant number alone: in a cell from 0 to 16384 on each axis,
    // octant 5 runs from (8192, 0, 8192) to (16384, 8192, 16384).
    const Vector3<Real> half = (max - min) * Real(0.5);
    child->min = Vector3<Real>(min.x + ((octant & 1) ? half.x : 0), min.y + ((octant & 2) ? half.y : 0),
                               min.z + ((octant & 4) ? half.z : 0));
    child->max = child->min + half;
  }
  child->insert(p, id, capacity, depth + 1);
}

template <typename Real, typename Distance, typename Id>
void PointShapeOctree::OctreeNodeT<Real, Distance, Id>::calcMinMaxDistance2(const Vector3<Real>& p, Distance& min2,
                                                                            Distance& max2) const {
  // The nearest point of the box, not its nearest corner: a corner
  // overestimates the distance of a cell beside p and would prune cells that
  // hold nearer points.
  const Real dx = p.x < min.x ? min.x - p.x : (p.x > max.x ? p.x - max.x : Real(0));
  const Real dy = p.y < min.y ? min.y - p.y : (p.y > max.y ? p.y - max.y : Real(0));
  const Real dz = p.z < min.z ? min.z - p.z : (p.z > max.z ? p.z - max.z : Real(0));
  min2 = static_cast<Distance>(dx * dx + dy * dy + dz * dz);
  // The farthest point of a box is a corner, so on each axis the farther side counts. With a box
  // from 8 to 16 and a point at 5, the x part is 11, against 3 for the nearest.
  const Real fx = std::max(std::fabs(p.x - min.x), std::fabs(p.x - max.x));
  const Real fy = std::max(std::fabs(p.y - min.y), std::fabs(p.y - max.y));
  const Real fz = std::max(std::fabs(p.z - min.z), std::fabs(p.z - max.z));
  max2 = static_cast<Distance>(fx * fx + fy * fy + fz * fz);
}

PointShapeOctree::PointShapeOctree(unsigned leafCapacity, const Vector3<double>& rootCellSize)
    : m_leafCapacity(std::max(1u, leafCapacity)), m_rootCellSize(rootCellSize) {}

void PointShapeOctree::insert(const Vector3<double>& p, ShapeId id) {
  // A position that is not a number would never fit into any cell.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
    return;
  if (!m_root) {
    m_root = std::make_unique<Node>();
    const double s[3] = {m_rootCellSize.x, m_rootCellSize.y, m_rootCellSize.z};
    const double v[3] = {p.x, p.y, p.z};
    double lo[3];
    for (int axis = 0; axis < 3; ++axis)
      lo[axis] = v[axis] - std::fmod(std::fabs(v[axis]), s[axis]);
    m_root->min = Vector3<double>(lo[0], lo[1], lo[2]);
    m_root->max = m_root->min + m_rootCellSize;
  }
  // Each round doubles the cell on all three axes, towards the point where it lies below the
  // minimum and upwards otherwise, so the old root fills exactly one octant of the new one. With a
  // root from 0 to 16384 and x at -5, the new cell starts at -16384 and the old one becomes its
  // upper half in x.
  while (!m_root->contains(p)) {
    const Vector3<double> o = p - m_root->min;
    const Vector3<double> s = m_root->max - m_root->min;
    auto grown = std::make_unique<Node>();
    unsigned octant = 0;
    grown->min = m_root->min;
    grown->max = m_root->max;
    if (o.x < 0) {
      grown->min.x -= s.x;
      octant |= 1;
    } else {
      grown->max.x += s.x;
    }
    if (o.y < 0) {
      grown->min.y -= s.y;
      octant |= 2;
    } else {
      grown->max.y += s.y;
    }
    if (o.z < 0) {
      grown->min.z -= s.z;
      octant |= 4;
    } else {
      grown->max.z += s.z;
    }
    grown->children = std::make_unique<std::array<std::unique_ptr<Node>, 8>>();
    (*grown->children)[octant] = std::move(m_root);
    m_root = std::move(grown);
  }
  m_root->insert(p, id, m_leafCapacity, 0);
  ++m_count;
}

void PointShapeOctree::forEachItem(const std::function<void(const Item&)>& visit) const {
  if (m_root)
    visitItems(*m_root, visit);
}

unsigned PointShapeOctree::depth() const { return m_root ? depthOf(*m_root) : 0; }

std::vector<std::pair<PointShapeOctree::ShapeId, float>>
PointShapeOctree::sortKNearest(const Vector3<double>& p, std::uint32_t k, float maxDistance2) const {
  std::vector<std::pair<ShapeId, float>> result;
  if (!m_root || k == 0)
    return result;

  // Nearest cell first, so that once k points are found the farther cells
  // drop out. A found point is (squared distance, order of finding, item):
  // the order of finding keeps equal distances in the order they were met.
  using Cell = std::pair<float, const Node*>;
  // A priority queue keeps its greatest element on top, so the comparison is reversed to bring up
  // the nearest cell.
  auto cellAfter = [](const Cell& a, const Cell& b) { return a.first > b.first; };
  std::priority_queue<Cell, std::vector<Cell>, decltype(cellAfter)> cells(cellAfter);
  using Found = std::tuple<float, std::uint64_t, const Item*>;
  auto foundBefore = [](const Found& a, const Found& b) {
    return std::get<0>(a) < std::get<0>(b) || (std::get<0>(a) == std::get<0>(b) && std::get<1>(a) < std::get<1>(b));
  };
  // A heap whose top is the farthest of the best k so far.
  std::vector<Found> best;
  std::uint64_t met = 0;
  // When every point fits, none is ever dropped: collect them, sort once.
  const bool everything = k >= m_count;
  if (everything)
    best.reserve(m_count);
  const float infinity = std::numeric_limits<float>::infinity();
  // Until k points are found there is no bound and any finite distance qualifies; after that a
  // candidate must beat the farthest one held.
  auto threshold = [&]() { return best.size() < k ? infinity : std::get<0>(best.front()); };

  float min2 = 0.0f, max2 = 0.0f;
  m_root->calcMinMaxDistance2(p, min2, max2);
  cells.emplace(min2, m_root.get());
  while (!cells.empty()) {
    const Cell top = cells.top();
    cells.pop();
    // Cells are met nearest first: once one cannot beat the k-th point,
    // none after it can.
    if (best.size() >= k && !(top.first < threshold()))
      break;
    const Node& cell = *top.second;
    if (cell.children) {
      for (const auto& child : *cell.children) {
        if (!child)
          continue;
        child->calcMinMaxDistance2(p, min2, max2);
        // The distance limit prunes child cells, not single points, so a leaf that straddles it
        // still offers everything it holds.
        if (min2 < maxDistance2 && min2 < threshold())
          cells.emplace(min2, child.get());
      }
      continue;
    }
    for (const Item& item : cell.items) {
      const Vector3<double> d = item.first - p;
      const float d2 = static_cast<float>(d.x * d.x + d.y * d.y + d.z * d.z);
      // A point as far away as the k-th is refused, so of equal ones those met first stay. The
      // negated test also refuses a distance that is not a number.
      if (!(d2 < threshold()))
        continue;
      best.emplace_back(d2, met++, &item);
      if (everything)
        continue;
      std::push_heap(best.begin(), best.end(), foundBefore);
      // The heap holds k + 1 points for a moment; the farthest is moved to the back and dropped.
      if (best.size() > k) {
        std::pop_heap(best.begin(), best.end(), foundBefore);
        best.pop_back();
      }
    }
  }
  if (everything)
    std::sort(best.begin(), best.end(), foundBefore);
  else
    std::sort_heap(best.begin(), best.end(), foundBefore);
  result.reserve(best.size());
  for (const Found& found : best)
    result.emplace_back(std::get<2>(found)->second, std::get<0>(found));
  return result;
}

// The member templates are defined in this source file, so the one combination in use is
// instantiated here for code that includes only the header.
template struct PointShapeOctree::OctreeNodeT<double, float, PointShapeOctree::ShapeId>;
