#pragma once
// The bounding boxes of a dispatch dataset: each question goes to the
// factory of the sub-dataset that holds the cell.

#include "engine/geodata/bbox/BBFactory.h"

class DispatchManager;

class DispatchAABBFactory : public BBFactory {
public:
  explicit DispatchAABBFactory(DispatchManager& manager) : m_manager(manager) {}

  // A cell no sub-dataset holds gets neither corners nor transform.
  void create_bounding_box_and_transform(unsigned x, unsigned y, unsigned level,
                                         unsigned levelOffset, Vector3<float>* corners,
                                         Transform** transform) override;
  // True for a cell no sub-dataset holds: there is nothing to wait for.
  bool metaDataCompleted(unsigned x, unsigned y, unsigned level) override;
  // A cell no sub-dataset holds gets empty bounds and heights 0.
  void getProjectedBounds(unsigned x, unsigned y, unsigned level, unsigned levelOffset,
                          AABB2<float>& bounds, float& minHeight, float& maxHeight) override;

private:
  BBFactory* factoryOf(unsigned x, unsigned y, unsigned level);

  DispatchManager& m_manager;
};
