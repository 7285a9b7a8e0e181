/*
 * Builds a binary tree of object entries by splitting boxes at the median object centre, and walks
 * it to mark what a camera may see. build fills the root and splits it downwards; a query then
 * sets one mark per root index, so an object held by several nodes comes out once. The children
 * made by split own their boxes but not the objects, which they list with owned unset.
 */
#include "engine/shapes/shp/SHPBBoxTree.h"

#include "engine/shapes/shp/SHPObject.h"

#include <algorithm>

namespace shp {

namespace {

struct bb_strip {
  std::uint32_t index;
  float lo;
  float hi;
  float centre;
};

struct StripItem {
  bb_strip strip;
  SHPObject* object;
};

bool bbAxisSort(const StripItem& a, const StripItem& b) { return a.strip.centre < b.strip.centre; }

} // namespace

SHPBBoxTreeNode::~SHPBBoxTreeNode() {
  clearChildren();
  clearEntries();
  if (m_bOwnsBox)
    delete m_pBox;
}

void SHPBBoxTreeNode::clearChildren() {
  delete m_pLeft;
  delete m_pRight;
  m_pLeft = nullptr;
  m_pRight = nullptr;
}

void SHPBBoxTreeNode::clearEntries() {
  for (ObjectEntry& entry : m_entries)
    if (entry.owned)
      delete entry.object;
  m_entries.clear();
}

void SHPBBoxTreeNode::clear() {
  clearChildren();
  clearEntries();
}

void SHPBBoxTreeNode::setBox(OBB<float>* box, bool ownsBox) {
  // Setting the same box again only changes the ownership; deleting it here would leave m_pBox
  // dangling.
  if (m_bOwnsBox && m_pBox != box)
    delete m_pBox;
  m_pBox = box;
  m_bOwnsBox = ownsBox;
}

SHPBBoxTreeNode::SplitAxis SHPBBoxTreeNode::longestAxis(const OBB<float>& box) {
  const Vector3<float>& e = box.halfExtents;
  if (e.x < e.y)
    return e.y < e.z ? SPLIT_AXIS_2 : SPLIT_AXIS_1;
  return e.x < e.z ? SPLIT_AXIS_2 : SPLIT_AXIS_0;
}

void SHPBBoxTreeNode::split(SplitAxis axis) {
  if (m_entries.size() < 2 || !m_pBox)
    return;
  std::vector<StripItem> centred;
  std::vector<StripItem> straddling;
  for (const ObjectEntry& entry : m_entries) {
    SHPObject* object = entry.object;
    if (object->isBoundingBoxDirty())
      object->updateBoundingBox();
    bb_strip strip{entry.index, 0.0f, 0.0f, 0.0f};
    // An object without a box has no extent to place; it stays in this node.
    if (const OBB<float>* box = object->getBoundingBox()) {
      strip.centre = box->centre[axis];
      strip.lo = strip.centre - box->halfExtents[axis];
      strip.hi = strip.centre + box->halfExtents[axis];
    } else {
      continue;
    }
    (entry.straddling ? straddling : centred).push_back({strip, object});
  }
  // Straddling entries do not count towards the median. When all centres coincide, the lower child
  // gets only straddling entries, and its own split ends here.
  if (centred.empty())
    return;
  std::stable_sort(centred.begin(), centred.end(), bbAxisSort);
  const std::size_t k = centred.size();
  // Centres 1, 3, 7 and 9 give m = (7 + 3) / 2 = 5; centres 1, 3 and 7 give the middle one, 3.
  float m = centred[k / 2].strip.centre;
  if (k % 2 == 0)
    m = (centred[k / 2].strip.centre + centred[k / 2 - 1].strip.centre) / 2.0f;

  const float parentLo = m_pBox->centre[axis] - m_pBox->halfExtents[axis];
  const float parentHi = m_pBox->centre[axis] + m_pBox->halfExtents[axis];
  // Both halves differ from the parent only along the split axis: a parent from 0 to 10 with m = 4
  // gives centre 2, half extent 2 below and centre 7, half extent 3 above.
  auto* lower = new OBB<float>(*m_pBox);
  auto* upper = new OBB<float>(*m_pBox);
  lower->centre[axis] = (parentLo + m) / 2.0f;
  lower->halfExtents[axis] = std::abs(m - parentLo) / 2.0f;
  upper->centre[axis] = (m + parentHi) / 2.0f;
  upper->halfExtents[axis] = std::abs(parentHi - m) / 2.0f;
  auto* left = new SHPBBoxTreeNode(lower, true);
  auto* right = new SHPBBoxTreeNode(upper, true);

  for (const StripItem& item : centred) {
    const std::uint32_t index = item.strip.index;
    // A centre exactly on the plane belongs to the upper child. With m = 5, an object with centre
    // 3 and half extent 3 goes left and, as its upper end is 6, also right as a straddling entry.
    if (item.strip.centre < m) {
      left->addEntry({item.object, false, false, index});
      if (item.strip.hi > m)
        right->addEntry({item.object, false, true, index});
    } else {
      right->addEntry({item.object, false, false, index});
      if (item.strip.lo <= m)
        left->addEntry({item.object, false, true, index});
    }
  }
  // These stay straddling on whichever side they fall, so they do not enter a median further down.
  for (const StripItem& item : straddling) {
    const std::uint32_t index = item.strip.index;
    if (m >= item.strip.hi) {
      left->addEntry({item.object, false, true, index});
    } else if (item.strip.lo >= m) {
      right->addEntry({item.object, false, true, index});
    } else {
      left->addEntry({item.object, false, true, index});
      right->addEntry({item.object, false, true, index});
    }
  }
  clearChildren();
  m_pLeft = left;
  m_pRight = right;
}

void SHPBBoxTreeNode::split(SplitAxis axis, unsigned depth) {
  if (depth == 0)
    return;
  SHPBBoxTreeNode* current = this;
  // Recurses into the lower child and loops on the upper one. With depth 3, this node splits with
  // d = 2, and both children then have two levels left.
  for (unsigned d = depth; d-- > 0;) {
    current->split(axis);
    SHPBBoxTreeNode* left = current->m_pLeft;
    if (left && left->m_entries.size() > 1)
      left->split(longestAxis(*left->m_pBox), d);
    SHPBBoxTreeNode* right = current->m_pRight;
    if (!right || right->m_entries.size() < 2)
      break;
    current = right;
    axis = longestAxis(*right->m_pBox);
  }
}

bool SHPBBoxTreeNode::getVisibleObjects(const Camera& camera, std::vector<bool>& marks,
                                        std::vector<OBB<float>*>* boxes) {
  if (!m_pBox) {
    markObjects(marks);
    return true;
  }
  if (boxes)
    boxes->push_back(m_pBox);
  unsigned mask = 15;
  if (!m_pBox->isVisibleFrom(camera, mask))
    return false;
  // A mask of 0 means the box lies inside all four planes of the starting mask, so everything
  // below is marked without further tests. A leaf that is only partly inside is marked whole too.
  if (mask == 0 || (!m_pLeft && !m_pRight)) {
    markObjects(marks);
    return true;
  }
  if (m_pLeft)
    m_pLeft->getVisibleObjects(camera, marks, boxes);
  if (m_pRight)
    m_pRight->getVisibleObjects(camera, marks, boxes);
  return true;
}

void SHPBBoxTreeNode::markObjects(std::vector<bool>& marks) const {
  std::uint32_t largest = 0;
  bool any = false;
  for (const ObjectEntry& entry : m_entries) {
    largest = std::max(largest, entry.index);
    any = true;
  }
  // Indices refer to the root, so in a child the marks must reach the largest index, not the entry
  // count: indices 2 and 9 need ten marks.
  if (any && marks.size() < std::size_t(largest) + 1)
    marks.resize(std::size_t(largest) + 1, false);
  for (const ObjectEntry& entry : m_entries)
    marks[entry.index] = true;
  if (m_pLeft)
    m_pLeft->markObjects(marks);
  if (m_pRight)
    m_pRight->markObjects(marks);
}

void SHPBBoxTree::build(const std::vector<SHPObject*>& objects, OBB<float>* box, unsigned maxDepth,
                        bool ownsBox) {
  m_root.clear();
  m_root.setBox(box, ownsBox);
  std::uint32_t index = 0;
  for (SHPObject* object : objects) {
    if (!object || !object->isCullable())
      continue;
    // The index advances only for entered objects, so it equals the entry's position in the root,
    // by which getVisibleObjects sizes its marks.
    m_root.addEntry({object, false, false, index++});
  }
  if (box)
    m_root.split(SHPBBoxTreeNode::longestAxis(*box), maxDepth);
}

void SHPBBoxTree::getVisibleObjects(const Camera& camera, std::vector<SHPObject*>& out) {
  const auto& entries = m_root.getEntries();
  std::vector<bool> marks(entries.size(), false);
  m_root.getVisibleObjects(camera, marks, nullptr);
  // An object that stopped being cullable after build is marked whatever the frustum test said.
  for (const auto& entry : entries)
    if (!entry.object->isCullable())
      marks[entry.index] = true;
  out.clear();
  // Root entries are in index order.
  for (const auto& entry : entries)
    if (entry.index < marks.size() && marks[entry.index])
      out.push_back(entry.object);
}

} // namespace shp
