// Oriented boxes: corners, and the frustum test against a camera's planes.

#include "engine/render/Camera.h"
#include "engine/shapes/shp/OBB.h"

#include <gtest/gtest.h>

namespace {

using V = Vector3<float>;

// A box turned a quarter about z: its first axis points along render y.
OBB<float> turnedBox() {
  OBB<float> box;
  box.orientation = Matrix3x3T<float>(0, 1, 0, -1, 0, 0, 0, 0, 1);
  box.centre = V(10, 20, 30);
  box.halfExtents = V(1, 2, 3);
  return box;
}

// Render point (x, y, z) of box coordinates c under the turned box: M^T c.
V turned(const V& c) { return V(-c.y, c.x, c.z); }

OBB<float> boxAt(const V& centre, float half) {
  OBB<float> box;
  box.centre = centre;
  box.halfExtents = V(half, half, half);
  return box;
}

// At the origin looking down -z with a 90 degree square view.
Camera camera(double orthogonal = 0) {
  Camera c;
  c.setLookAt(Vector3<double>(0, 0, 0), Vector3<double>(0, 0, -1), Vector3<double>(0, 1, 0));
  c.setFoV(90);
  c.setDistanceRange(1, 1000);
  c.setResolution(100, 100, 0, 0, 1.0);
  c.setOrthogonal(orthogonal);
  return c;
}

} // namespace

TEST(OBB, CornersRunThroughTheAxisSignsAndMapToRenderSpace) {
  const OBB<float> box = turnedBox();
  EXPECT_EQ(box.getCorner(0), turned(V(9, 18, 27)));
  EXPECT_EQ(box.getCorner(7), turned(V(11, 22, 33)));
  EXPECT_EQ(box.getCorner(1), turned(V(11, 18, 27)));
  EXPECT_EQ(box.getCorner(2), turned(V(9, 22, 27)));
  EXPECT_EQ(box.getCorner(4), turned(V(9, 18, 33)));
  EXPECT_EQ(box.getCorner(8), turned(V(10, 20, 30)));
}

TEST(OBB, FrustumTestRejectsOnOnePlaneAndClearsPlanesItIsWhollyInside) {
  const unsigned sides = 15;
  const unsigned right = 1u << Camera::CLIP_RIGHT;
  struct Case {
    const char* name;
    double orthogonal;
    OBB<float> box;
    unsigned mask;
    bool visible;
    unsigned maskAfter;
  } cases[] = {
      {"ahead, inside all sides", 0, boxAt(V(0, 0, -100), 1), sides, true, 0},
      {"far right", 0, boxAt(V(500, 0, -100), 1), sides, false, sides},
      {"far right, right plane not asked", 0, boxAt(V(500, 0, -100), 1), sides & ~right, true, 0},
      {"straddling the right plane", 0, boxAt(V(100, 0, -100), 5), sides, true, right},
      {"behind the eye", 0, boxAt(V(0, 0, 100), 1), sides, false, sides},
      {"behind the eye, near and far not asked", 0, boxAt(V(0, 0, 100), 1), 0, true, 0},
      {"orthographic, inside", 20, boxAt(V(0, 0, -100), 1), sides, true, 0},
      {"orthographic, right of the view", 20, boxAt(V(30, 0, -100), 1), sides, false, sides},
      {"orthographic, behind the near plane", 20, boxAt(V(0, 0, 100), 1), 1u << Camera::CLIP_NEAR, false,
       1u << Camera::CLIP_NEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Camera cam = camera(c.orthogonal);
    unsigned mask = c.mask;
    EXPECT_EQ(c.box.isVisibleFrom(cam, mask), c.visible);
    if (c.visible) {
      EXPECT_EQ(mask, c.maskAfter);
    }
  }
}
