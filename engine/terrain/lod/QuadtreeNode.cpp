/*
 * Owns up to four children and remembers in status bits what the dataset said about them.
 * providesChildren() must come before providesChild(), as in the building walk: an asked bit for a
 * single child also counts as an answer there, and without provided bits that answer is no.
 */
#include "engine/terrain/lod/QuadtreeNode.h"

QuadtreeNode::QuadtreeNode(unsigned x, unsigned y, unsigned level)
    : m_x(x), m_y(y), m_level(level) {}

QuadtreeNode::~QuadtreeNode() = default;

bool QuadtreeNode::hasAnyChild() const {
  return m_children[0] || m_children[1] || m_children[2] || m_children[3];
}

void QuadtreeNode::deleteChildren() {
  for (auto& child : m_children)
    child.reset();
}

bool QuadtreeNode::providesChildren() {
  if (!(m_status & MetaDataChecked)) {
    // Not cached: the dataset may still be fetching what decides, so the
    // next traversal asks again.
    if (!provides_child_meta_data())
      return false;
    m_status |= MetaDataChecked;
  }
  if (m_status & AskedMask)
    return (m_status & ProvidedMask) != 0;
  m_status = static_cast<std::uint16_t>((m_status & ~(0xFu << ChildAskedShift)) | ChildrenAsked);
  if (provides_children()) {
    // Presumes all four children; providesChild() and allocateChild() then clear the bits of those
    // that fail. Once all are cleared, this method answers false and the node can become a leaf.
    m_status |= ProvidedMask;
    return true;
  }
  return false;
}

bool QuadtreeNode::providesChild(unsigned c) {
  c &= 3;
  const std::uint16_t asked = static_cast<std::uint16_t>(1u << (ChildAskedShift + c));
  const std::uint16_t provided = static_cast<std::uint16_t>(1u << (ChildProvidedShift + c));
  if (m_status & asked)
    return (m_status & provided) != 0;
  m_status |= asked;
  // A yes leaves the provided bit as providesChildren() set it.
  if (provides_child(c))
    return true;
  m_status = static_cast<std::uint16_t>(m_status & ~provided);
  return false;
}

bool QuadtreeNode::allocateChild(unsigned c) {
  c &= 3;
  if (allocate_child(c))
    return true;
  // After this, providesChild() answers no from its cached bits, so the failed allocation is not
  // retried.
  m_status = static_cast<std::uint16_t>(m_status & ~(1u << (ChildProvidedShift + c)));
  return false;
}
