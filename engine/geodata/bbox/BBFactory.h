#pragma once
// The bounding volume and node transform of every cell of a terrain
// dataset. Render thread only.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/bbox/AABB2.h"

class Transform;

class BBFactory {
public:
  // Fills the eight render-space corners (when corners is not null; top face
  // 0 to 3, bottom face 4 to 7) and makes a new transform owned by the
  // caller (when transform is not null). levelOffset only shifts the level
  // of the height lookup.
  virtual void create_bounding_box_and_transform(unsigned x, unsigned y, unsigned level,
                                                 unsigned levelOffset, Vector3<float>* corners,
                                                 Transform** transform) = 0;
  virtual ~BBFactory() = default;
  // True when the cell's height range is available; otherwise its loading
  // has been started.
  virtual bool metaDataCompleted(unsigned x, unsigned y, unsigned level) = 0;
  virtual void getProjectedBounds(unsigned x, unsigned y, unsigned level, unsigned levelOffset,
                                  AABB2<float>& bounds, float& minHeight, float& maxHeight) = 0;
};
