// The bounding hexahedron: faces, growing, distances, culling with plane
// masks and the visible depth range.

#include "engine/render/BVHex.h"
#include "engine/render/Camera.h"
#include "engine/render/tests/RenderFixture.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

const BVHex UnitCube = BVHex::fromBox({0, 0, 0}, {1, 1, 1});

// At the origin, looking along -z, up +y, default field of view.
Camera forwardCamera() {
  Camera camera;
  camera.setLookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
  return camera;
}

} // namespace

TEST(BVHexGeometry, UnitCubeCornersAndOutwardNormals) {
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(UnitCube[i], Vector3<float>(i & 1, (i >> 1) & 1, (i >> 2) & 1)) << i;
  const Vector3<float> normals[6] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
                                     {1, 0, 0},  {0, 1, 0},  {0, 0, 1}};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(UnitCube.faceNormal(k), normals[k]) << k;
}

TEST(BVHexGeometry, GrowingMovesEveryFaceAlongItsNormal) {
  BVHex hex = UnitCube;
  hex.growBy(0.5f);
  EXPECT_EQ(hex[0], Vector3<float>(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(hex[7], Vector3<float>(1.5f, 1.5f, 1.5f));
  EXPECT_EQ(hex[5], Vector3<float>(1.5f, -0.5f, 1.5f));
  hex.growBy(-0.5f);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(hex[i], UnitCube[i]) << i;
}

TEST(BVHexGeometry, MinimumDistanceAndNearestCorner) {
  struct Case {
    Vector3<float> point;
    float distance;
    unsigned corner;
  } cases[] = {{{2, 0.5f, 0.5f}, 1, 1},
               {{0.25f, 0.75f, 2}, 1, 6},
               {{0.25f, 0.25f, 0.25f}, 0, 0},
               {{0.75f, 0.75f, 0.75f}, 0, 7},
               {{-3, -4, 0.5f}, 5, 0}};
  for (const Case& test : cases) {
    unsigned corner = 99;
    EXPECT_FLOAT_EQ(UnitCube.getMinDist(test.point, corner), test.distance);
    EXPECT_EQ(corner, test.corner);
  }
}

TEST(BVHexGeometry, FaceRecordsHoldTheDistancesFromThePoint) {
  const BVHexIntersection inside(UnitCube, {0.5f, 0.5f, 0.5f});
  for (int k = 0; k < 6; ++k)
    EXPECT_FLOAT_EQ(inside.face(k).d, 0.5f) << k;
  const BVHexIntersection outside(UnitCube, {3, 0.5f, 0.5f});
  EXPECT_FLOAT_EQ(outside.face(0).d, 3); // (c0 - P) . (-1, 0, 0)
  EXPECT_FLOAT_EQ(outside.face(3).d, -2); // P beyond the +x face
}

TEST(BVHexGeometry, NeverOccluded) { EXPECT_FALSE(UnitCube.isOccluded()); }

TEST(BVHexCulling, AnEmptyMaskNeedsNoCamera) {
  Camera camera;
  unsigned mask = 0;
  EXPECT_TRUE(UnitCube.isVisibleFrom(camera, mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_TRUE(camera.frustumNeedsUpdate());
}

TEST(BVHexCulling, AVolumeInsideEveryPlaneClearsTheWholeMask) {
  const BVHex box = BVHex::fromBox({-10, -10, -1000}, {10, 10, -500});
  unsigned mask = 63;
  EXPECT_TRUE(box.isVisibleFrom(forwardCamera(), mask));
  EXPECT_EQ(mask, 0u);
}

TEST(BVHexCulling, ARejectedVolumeKeepsTheBitsClearedBeforeThePlaneThatRejectsIt) {
  // Behind the camera and far to the right: inside the left plane, outside
  // the right one.
  const BVHex box = BVHex::fromBox({1000, -1, 100}, {1100, 1, 200});
  unsigned mask = 63;
  EXPECT_FALSE(box.isVisibleFrom(forwardCamera(), mask));
  EXPECT_EQ(mask, 62u);
  // Straight behind: rejected by the left plane already.
  mask = 63;
  EXPECT_FALSE(BVHex::fromBox({-1, -1, 100}, {1, 1, 200}).isVisibleFrom(forwardCamera(), mask));
  EXPECT_EQ(mask, 63u);
}

TEST(BVHexCulling, AVolumeCrossingAPlaneKeepsItsBit) {
  const BVHex box = BVHex::fromBox({-5000, -10, -1000}, {0, 10, -500});
  unsigned mask = 63;
  EXPECT_TRUE(box.isVisibleFrom(forwardCamera(), mask));
  EXPECT_EQ(mask, 1u); // only the left plane is still to test
  // The far plane alone: a volume beyond it is rejected.
  mask = 1u << Camera::CLIP_FAR;
  EXPECT_FALSE(BVHex::fromBox({-1, -1, -5e6f}, {1, 1, -4.5e6f})
                   .isVisibleFrom(forwardCamera(), mask));
}

TEST(BVHexCulling, OrthographicCamerasUseTheirStoredPlanes) {
  Camera camera = forwardCamera();
  camera.setOrthogonal(200); // 100 up and down, 133 to the sides
  camera.setDistanceRange(1, 10000);
  unsigned mask = 63;
  EXPECT_TRUE(BVHex::fromBox({-10, -10, -50}, {10, 10, -20}).isVisibleFrom(camera, mask));
  EXPECT_EQ(mask, 0u);
  mask = 63;
  EXPECT_FALSE(BVHex::fromBox({-10, 150, -50}, {10, 160, -20}).isVisibleFrom(camera, mask));
}

TEST(BVHexCulling, HalfspaceIntersections) {
  unsigned mask = 3;
  EXPECT_TRUE(UnitCube.isInsideHalfspaceIntersection(nullptr, 0, mask));
  EXPECT_EQ(mask, 3u);
  const PlaneT<double> below(-1, Vector3<double>(0, 0, 1)); // z >= -1
  EXPECT_TRUE(UnitCube.isInsideHalfspaceIntersection(&below, 1, mask));
  EXPECT_EQ(mask, 2u);
  const PlaneT<double> planes[2] = {PlaneT<double>(0.5, Vector3<double>(1, 0, 0)),
                                    PlaneT<double>(5, Vector3<double>(0, 1, 0))};
  mask = 3;
  EXPECT_FALSE(UnitCube.isInsideHalfspaceIntersection(planes, 2, mask));
  EXPECT_EQ(mask, 3u); // plane 0 is crossed, plane 1 rejects
}

TEST(BVHexRange, InsideTheSidePlanesTheRangeIsTheCornerDepths) {
  const BVHex box = BVHex::fromBox({-10, -10, -1000}, {10, 10, -500});
  float nearDistance = 0, farDistance = 0;
  ASSERT_TRUE(box.getVisibleDistanceRange(forwardCamera(), nearDistance, farDistance));
  EXPECT_FLOAT_EQ(nearDistance, 500);
  EXPECT_FLOAT_EQ(farDistance, 1000);
}

TEST(BVHexRange, AVolumeCrossingASidePlaneCountsOnlyItsVisiblePart) {
  // A wall leaving the view on the left, and one that leans away: at depth
  // 500..1000 the left plane lies at x = -1154.7 .. -2309.4.
  const BVHex box = BVHex::fromBox({-5000, -10, -1000}, {0, 10, -500});
  float nearDistance = 0, farDistance = 0;
  ASSERT_TRUE(box.getVisibleDistanceRange(forwardCamera(), nearDistance, farDistance));
  EXPECT_NEAR(nearDistance, 500, 1e-2);
  EXPECT_NEAR(farDistance, 1000, 1e-2);
}

TEST(BVHexRange, AVolumeAroundTheCameraGivesANegativeNearDistance) {
  const BVHex box = BVHex::fromBox({-50, -50, -50}, {50, 50, 50});
  float nearDistance = 0, farDistance = 0;
  EXPECT_TRUE(box.getVisibleDistanceRange(forwardCamera(), nearDistance, farDistance));
  EXPECT_LT(nearDistance, 0);
  EXPECT_NEAR(farDistance, 50, 1e-3);
}

TEST(BVHexRange, AnInvisibleVolumeLeavesTheOutputsAlone) {
  const BVHex box = BVHex::fromBox({-1, -1, 100}, {1, 1, 200});
  float nearDistance = -7, farDistance = -8;
  EXPECT_FALSE(box.getVisibleDistanceRange(forwardCamera(), nearDistance, farDistance));
  EXPECT_EQ(nearDistance, -7);
  EXPECT_EQ(farDistance, -8);
}

namespace {
class BVHexDrawing : public rendertest::RenderFixture {};
} // namespace

TEST_F(BVHexDrawing, TheOutlineIsTwelveLinesInOneColour) {
  // Identity matrices: the box is seen straight down its z axis.
  manager->setModelViewMatrix(RenderManager::Matrix::identity());
  manager->setProjectionMatrix(RenderManager::Matrix::identity());
  korvaneGL::CallLog log;
  BVHex::fromBox({-0.47f, -0.47f, 0}, {0.47f, 0.47f, 0.5f}).draw(manager, {1, 0, 0});
  ASSERT_EQ(log.count(korvaneGL::Fn::DrawArrays), 1u);
  for (const auto& call : log.calls())
    if (call.fn == korvaneGL::Fn::DrawArrays) {
      EXPECT_EQ(call.args[0], GL_LINES);
      EXPECT_EQ(call.args[2], 24);
    }
  // The bottom edge at y = -0.47 runs through row 8 of 32.
  EXPECT_EQ(context->pixel(16, 8), (rendertest::Pixel{255, 0, 0, 255}));
  EXPECT_EQ(context->pixel(16, 16), (rendertest::Pixel{0, 0, 0, 0}));
}
