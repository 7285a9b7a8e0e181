#pragma once
// A two-way space partition of one shapefile's objects by their bounding
// boxes, for finding what may be visible without testing every object. All
// boxes share the root box's orientation, so positions along an axis are
// compared as box coordinates. A node keeps all of its entries after it is
// split; an object goes to the child on its centre's side and, as a
// straddling entry, to the other child when its extent reaches over.

#include "engine/shapes/shp/OBB.h"

#include <cstdint>
#include <vector>

class Camera;

namespace shp {

class SHPObject;

class SHPBBoxTreeNode {
public:
  enum SplitAxis : std::int32_t { SPLIT_AXIS_0 = 0, SPLIT_AXIS_1 = 1, SPLIT_AXIS_2 = 2 };

  struct ObjectEntry {
    SHPObject* object = nullptr;
    bool owned = false;       // the node deletes the object
    bool straddling = false;  // came in because the extent crosses the splitting plane
    std::uint32_t index = 0;  // position of the object's entry in the root
  };

  SHPBBoxTreeNode(OBB<float>* box, bool ownsBox) : m_bOwnsBox(ownsBox), m_pBox(box) {}
  SHPBBoxTreeNode(const SHPBBoxTreeNode&) = delete;
  SHPBBoxTreeNode& operator=(const SHPBBoxTreeNode&) = delete;
  virtual ~SHPBBoxTreeNode();

  // One level: needs two entries and a box, and at least one entry that is
  // not straddling.
  void split(SplitAxis axis);
  // Every child gets one level less of budget than its parent.
  void split(SplitAxis axis, unsigned depth);
  // False when this node's box lies outside the frustum; boxes, when given,
  // collects every box tested.
  bool getVisibleObjects(const Camera& camera, std::vector<bool>& marks, std::vector<OBB<float>*>* boxes);
  void markObjects(std::vector<bool>& marks) const;

  // Removes the children and the entries (deleting owned objects).
  void clear();
  void setBox(OBB<float>* box, bool ownsBox);
  void addEntry(const ObjectEntry& entry) { m_entries.push_back(entry); }

  OBB<float>* getBox() const { return m_pBox; }
  const std::vector<ObjectEntry>& getEntries() const { return m_entries; }
  SHPBBoxTreeNode* getLeft() const { return m_pLeft; }
  SHPBBoxTreeNode* getRight() const { return m_pRight; }

  // Ties go to the lower axis.
  static SplitAxis longestAxis(const OBB<float>& box);

private:
  void clearChildren();
  void clearEntries();

  bool m_bOwnsBox;
  OBB<float>* m_pBox;
  std::vector<ObjectEntry> m_entries;
  SHPBBoxTreeNode* m_pLeft = nullptr;
  SHPBBoxTreeNode* m_pRight = nullptr;
};

class SHPBBoxTree {
public:
  SHPBBoxTree(OBB<float>* box, bool ownsBox) : m_root(box, ownsBox) {}
  virtual ~SHPBBoxTree() = default;

  // Only cullable objects are entered; the root splits along the longest
  // axis of box, at most maxDepth levels down.
  void build(const std::vector<SHPObject*>& objects, OBB<float>* box, unsigned maxDepth, bool ownsBox);
  // The objects that may be visible, in root-entry order; objects that are
  // not cullable are always among them.
  void getVisibleObjects(const Camera& camera, std::vector<SHPObject*>& out);

  SHPBBoxTreeNode& getRoot() { return m_root; }

private:
  SHPBBoxTreeNode m_root;
};

} // namespace shp
