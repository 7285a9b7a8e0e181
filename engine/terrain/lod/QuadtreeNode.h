#pragma once
// A node of a quadtree that is built lazily while visitors walk it: the
// terrain's cells and the LOD meshes' cells derive from it. The node caches
// the answers of its dataset about children in its status bits, so each
// question reaches the dataset at most once per node.
//
// Render thread only; nothing here is locked.

#include <cstdint>
#include <memory>

class BVHex;

class QuadtreeNode {
public:
  // What the last building traversal made of the node.
  enum VisitState : unsigned { NotTaken = 0, TakenAsLeaf = 1, TakenAsInner = 2 };

  QuadtreeNode(unsigned x, unsigned y, unsigned level);
  // Deletes the whole subtree.
  virtual ~QuadtreeNode();
  QuadtreeNode(const QuadtreeNode&) = delete;
  QuadtreeNode& operator=(const QuadtreeNode&) = delete;

  virtual const BVHex& getBV() = 0;
  virtual bool hasBV() const { return false; }
  // Metres per sample of the node's data.
  virtual float getResolution() const = 0;
  virtual bool isComplete() const { return true; }
  virtual bool is_viable_leaf() { return true; }
  // Creates child c into its slot (setChild); false when it cannot.
  virtual bool allocate_child(unsigned c) = 0;
  virtual bool provides_child(unsigned c) = 0;
  virtual bool provides_children() = 0;
  // False while what decides about the children is not yet available.
  virtual bool provides_child_meta_data() { return true; }

  // The cached forms of the questions above; the traversals use only these.
  bool providesChildren();
  bool providesChild(unsigned c);
  bool allocateChild(unsigned c);

  unsigned x() const { return m_x; }
  unsigned y() const { return m_y; }
  unsigned level() const { return m_level; }

  QuadtreeNode* child(unsigned c) const { return m_children[c & 3].get(); }
  bool hasAnyChild() const;
  void deleteChildren();

  // Written by the culling visitor each time it considers the node.
  float distance() const { return m_distance; }
  void setDistance(float distance) { m_distance = distance; }
  unsigned nearestChild() const { return m_status & 3u; }
  void setNearestChild(unsigned c) { m_status = static_cast<std::uint16_t>((m_status & ~3u) | (c & 3u)); }
  VisitState visitState() const { return static_cast<VisitState>((m_status >> 2) & 3u); }
  void setVisitState(VisitState state) {
    m_status = static_cast<std::uint16_t>((m_status & ~(3u << 2)) | ((state & 3u) << 2));
  }
  std::uint16_t status() const { return m_status; }

  // Child c of a node at (x, y, level).
  static unsigned childX(unsigned x, unsigned c) { return 2 * x + (c & 1u); }
  static unsigned childY(unsigned y, unsigned c) { return 2 * y + ((c >> 1) & 1u); }

protected:
  // For allocate_child: the node takes ownership.
  void setChild(unsigned c, QuadtreeNode* node) { m_children[c & 3].reset(node); }

private:
  // Status bits above the visit state.
  static constexpr std::uint16_t MetaDataChecked = 1u << 4;
  static constexpr unsigned ChildAskedShift = 5;     // bits 5..8
  static constexpr std::uint16_t ChildrenAsked = 1u << 9;
  static constexpr unsigned ChildProvidedShift = 10; // bits 10..13
  static constexpr std::uint16_t AskedMask = 0x1Fu << ChildAskedShift; // bits 5..9
  static constexpr std::uint16_t ProvidedMask = 0xFu << ChildProvidedShift;

  std::unique_ptr<QuadtreeNode> m_children[4];
  unsigned m_x, m_y, m_level;
  float m_distance = 0;
  std::uint16_t m_status = 0;
};
