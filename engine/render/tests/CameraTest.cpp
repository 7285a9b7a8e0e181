// The camera: projection values, lazy flags, clipped cameras, rays and the
// degenerate inputs. Pure math except activate().

#include "engine/render/Camera.h"
#include "engine/render/tests/RenderFixture.h"
#include "engine/foundation/tests/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Where a test repeats the camera's tangent it uses static_cast<float>(Pi / 3), half of the
// default 120 degrees, because the expected values depend on the angle being rounded to single
// precision.
constexpr double Pi = 3.14159265358979323846;

// A camera that has computed everything, so flags start clean.
Camera updated(Camera camera) {
  // The parameter is a copy, so the caller's camera keeps its own flags.
  camera.update();
  return camera;
}

using foundationtest::expectNear;

} // namespace

TEST(CameraProjection, DefaultCameraExtentsAndProjection) {
  Camera camera;
  EXPECT_EQ(camera.getFoV(), 120);
  EXPECT_DOUBLE_EQ(camera.getAspect(), 4.0 / 3.0);
  float nearDistance = 0, farDistance = 0;
  camera.getDistanceRange(nearDistance, farDistance);
  EXPECT_EQ(nearDistance, 100.0f);
  EXPECT_EQ(farDistance, 4000000.0f);

  double left, right, bottom, top;
  camera.getFrustum(left, right, bottom, top);
  // Near distance times the tangent of half the field of view, so the 120 degrees are vertical;
  // the width follows from the 4:3 aspect. Exact arithmetic would give 173.2050808, which misses
  // the tolerance: the expected value includes the single-precision angle.
  EXPECT_NEAR(top, 173.2050896, 1e-6);
  EXPECT_NEAR(bottom, -173.2050896, 1e-6);
  EXPECT_NEAR(right, 230.9401194, 1e-6);
  EXPECT_NEAR(left, -230.9401194, 1e-6);

  const Matrix4x4T<double>& p = camera.getProjectionMatrix();
  // Column-major entries: m[0] = 100 / 230.94, m[5] = 100 / 173.205, m[10] = -(far + near) / (far
  // - near) and m[14] = -2 * far * near / (far - near). The -1 in m[11] makes clip w the depth in
  // front of the eye, and m[8] is 0 because the frustum is symmetric.
  EXPECT_NEAR(p.m[0], 0.4330127, 1e-7);
  EXPECT_NEAR(p.m[5], 0.5773502, 1e-7);
  EXPECT_NEAR(p.m[10], -1.0000500, 1e-7);
  EXPECT_NEAR(p.m[14], -200.0050001, 1e-7);
  EXPECT_EQ(p.m[11], -1);
  EXPECT_EQ(p.m[8], 0);
  EXPECT_EQ(p.m[15], 0);
}

TEST(CameraProjection, StereoEyesShearTheFrustumTowardsTheFocalDistance) {
  Camera camera;
  camera.setSeparation(10);
  double left, right, bottom, top;
  camera.getFrustum(left, right, bottom, top);
  const double t = std::tan(static_cast<float>(Pi / 3));
  // Half the view's width at the focal distance of 2000, about 4618.8. Shifting it by the
  // separation of 10 and scaling by 100 / 2000 gives about -231.44 and 230.44, where a mono camera
  // has 230.94 on both sides.
  const double wf = t * 2000 * 4.0 / 3.0;
  EXPECT_NEAR(left, -(wf + 10) * 100 / 2000, 1e-9);
  EXPECT_NEAR(right, (wf - 10) * 100 / 2000, 1e-9);
  // The eye sits on the right axis.
  expectNear(camera.getEyePosition(), {10, 0, 0}, 1e-12);
  expectNear(Vector3<double>(camera.getModelViewMatrix().m[12], 0, 0), {-10, 0, 0}, 1e-12);
}

TEST(CameraProjection, OrthographicCamera) {
  Camera camera;
  camera.setOrthogonal(200);
  camera.setDistanceRange(1, 101);
  double left, right, bottom, top;
  camera.getFrustum(left, right, bottom, top);
  EXPECT_DOUBLE_EQ(top, 100);
  EXPECT_DOUBLE_EQ(bottom, -100);
  EXPECT_NEAR(right, 400.0 / 3.0, 1e-9);
  const Matrix4x4T<double>& p = camera.getProjectionMatrix();
  // A height of 200 gives 2 / 200 = 0.01, and the range 1 to 101 gives -2 / 100 and -(101 + 1) /
  // 100. With m[15] at 1, w stays 1 and size does not depend on depth.
  EXPECT_DOUBLE_EQ(p.m[5], 0.01);
  EXPECT_DOUBLE_EQ(p.m[10], -0.02);
  EXPECT_DOUBLE_EQ(p.m[14], -1.02);
  EXPECT_DOUBLE_EQ(p.m[15], 1);
  // A plane's positive side is normal . p >= d, so with a normal pointing down, y <= 100 is stored
  // as -100.
  EXPECT_DOUBLE_EQ(camera.getEyeClipPlane(Camera::CLIP_TOP).d, -100);
  // 200 rows over 200 units is one pixel per unit, and the new aspect of 2 gives the same across.
  // The distance passed below has no effect on an orthographic camera.
  camera.setResolution(400, 200, 0, 0, 1);
  double x = 0, y = 0;
  camera.getPixelProjection(x, y, 12345.0);
  EXPECT_DOUBLE_EQ(y, 1.0);
  EXPECT_DOUBLE_EQ(x, 1.0);
}

// Equal values are not treated alike: setting the same device rotation still marks the frustum,
// while an equal or NaN separation marks nothing. A real change of separation marks both flags,
// because it moves the eye as well as shearing the frustum. A resolution counts only through its
// aspect.
TEST(CameraFlags, SettersMarkOnlyWhatTheyChange) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(Camera&);
    bool frustum, modelView;
  } cases[] = {
      {"fov", [](Camera& c) { c.setFoV(60); }, true, false},
      {"range", [](Camera& c) { c.setDistanceRange(1, 2); }, true, false},
      {"rotation", [](Camera& c) { c.setDeviceRotation(0.5); }, true, false},
      {"same rotation", [](Camera& c) { c.setDeviceRotation(0); }, true, false},
      {"resolution, new aspect", [](Camera& c) { c.setResolution(100, 100, 0, 0, 1); }, true,
       false},
      {"resolution, same aspect", [](Camera& c) { c.setResolution(640, 480, 0, 0, 1); }, false,
       false},
      {"separation", [](Camera& c) { c.setSeparation(3); }, true, true},
      {"same separation", [](Camera& c) { c.setSeparation(0); }, false, false},
      {"NaN separation", [](Camera& c) { c.setSeparation(std::nan("")); }, false, false},
      {"focal length, mono", [](Camera& c) { c.setFocalLength(50); }, false, false},
      {"position", [](Camera& c) { c.setPosition({1, 2, 3}); }, false, true},
      {"look-at", [](Camera& c) { c.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1}); }, false, true},
      {"orientation",
       [](Camera& c) { c.setOrientation(Matrix3x3T<double>::identity()); }, false, true},
  };
  for (const Case& test : cases) {
    // Each case starts from a fresh camera with clean flags, so no change leaks into the next one.
    Camera camera = updated(Camera());
    ASSERT_FALSE(camera.frustumNeedsUpdate());
    test.change(camera);
    EXPECT_EQ(camera.frustumNeedsUpdate(), test.frustum) << test.name;
    EXPECT_EQ(camera.modelViewNeedsUpdate(), test.modelView) << test.name;
  }
}

TEST(CameraFlags, FocalLengthMattersOnlyToAStereoCamera) {
  Camera camera;
  camera.setFocalLength(50);
  EXPECT_EQ(camera.getFocalLength(), 50);
  Camera stereo;
  stereo.setSeparation(1);
  // Setting the separation has itself marked the frustum. Unless that is cleared first, the check
  // below would pass without the focal length doing anything.
  stereo = updated(stereo);
  stereo.setFocalLength(50);
  EXPECT_TRUE(stereo.frustumNeedsUpdate());
}

TEST(CameraFlags, UpdatesClearTheirFlagsAndSetTheDerivedOne) {
  Camera camera;
  // Updating the frustum alone leaves the model-view matrix pending and marks the data derived
  // from it as stale; the full update() then clears that flag too.
  camera.update_frustum();
  EXPECT_FALSE(camera.frustumNeedsUpdate());
  EXPECT_TRUE(camera.modelViewNeedsUpdate());
  EXPECT_TRUE(camera.derivedNeedsUpdate());
  camera.update();
  EXPECT_FALSE(camera.derivedNeedsUpdate());
  // A copy carries the caches and flags with it.
  Camera copy = camera;
  EXPECT_FALSE(copy.derivedNeedsUpdate());
  copy.setFoV(10);
  EXPECT_FALSE(camera.frustumNeedsUpdate());
}

TEST(CameraFlags, ANewSizeAtTheSameAspectIsUsedAtOnce) {
  Camera camera = updated(Camera());
  camera.setResolution(640, 480, 0, 0, 1);
  EXPECT_FALSE(camera.frustumNeedsUpdate());
  double x = 0, y = 0;
  camera.getPixelProjection(x, y, 1000.0);
  // The height of the view at distance 1000, about 3464.1, so 480 rows give about 0.139 pixels per
  // unit. The old size must not linger in a cache, even though the frustum flag stays clear.
  const double h = 2 * std::tan(static_cast<float>(Pi / 3)) * 1000.0;
  EXPECT_DOUBLE_EQ(y, 480 / h);
  EXPECT_DOUBLE_EQ(x, 640 / (h * 4.0 / 3.0));
  float fx = 0, fy = 0;
  camera.getPixelProjection(fx, fy, 1000.0f);
  EXPECT_FLOAT_EQ(fy, static_cast<float>(480 / h));
}

TEST(CameraOrientation, LookAtIsResolvedOnceAndKeptWhenMoving) {
  Camera camera;
  camera.setLookAt({0, 0, 0}, {0, 10, 0}, {0, 0, 1});
  // The look-at stays pending until a getter needs the axes. Asking for the forward vector
  // resolves it and switches to orientation mode, so a later move keeps the direction and does not
  // turn back to the old target.
  EXPECT_FALSE(camera.isInOrientationMode());
  expectNear(camera.getForwardVector(), {0, 1, 0}, 1e-12);
  expectNear(camera.getRightVector(), {1, 0, 0}, 1e-12);
  expectNear(camera.getUpVector(), {0, 0, 1}, 1e-12);
  EXPECT_TRUE(camera.isInOrientationMode());
  camera.setPosition({100, 100, 100});
  expectNear(camera.getForwardVector(), {0, 1, 0}, 1e-12);
  // The model-view matrix maps the position to the eye-space origin.
  expectNear(camera.getModelViewMatrix().transformPoint({100, 100, 100}), {0, 0, 0}, 1e-9);
  expectNear(camera.getModelViewMatrix().transformPoint({100, 150, 100}), {0, 0, -50}, 1e-9);
}

// setPosition has to settle a pending look-at before it overwrites the position. From the origin
// the target lies along +x; from (0, 50, 0) the direction would be (10, -50, 0).
TEST(CameraOrientation, APendingLookAtIsResolvedWithTheOldPosition) {
  Camera camera;
  camera.setLookAt({0, 0, 0}, {10, 0, 0}, {0, 0, 1});
  camera.setPosition({0, 50, 0}); // without the old position it would aim along -y
  expectNear(camera.getForwardVector(), {1, 0, 0}, 1e-12);
}

TEST(CameraOrientation, GetOrientationReturnsTheRowsRightUpBackward) {
  Camera camera;
  // Right is +y, up is +z and backward is +x, so the forward vector is the third row negated, (-1,
  // 0, 0).
  const Matrix3x3T<double> rows(0, 1, 0, 0, 0, 1, 1, 0, 0);
  camera.setOrientation(rows);
  EXPECT_EQ(camera.getOrientation(), rows);
  expectNear(camera.getForwardVector(), {-1, 0, 0}, 0);
}

TEST(CameraDegenerate, ATargetAtThePositionGivesAZeroOrientation) {
  Camera camera;
  // Position and target coincide, so there is no direction to normalise. The result is a null
  // matrix rather than NaN, and the model-view matrix then sends every point to the origin.
  camera.setLookAt({5, 6, 7}, {5, 6, 7}, {0, 0, 1});
  EXPECT_EQ(camera.getOrientation(), Matrix3x3T<double>::null);
  expectNear(camera.getModelViewMatrix().transformPoint({1000, -3, 42}), {0, 0, 0}, 0);
}

TEST(CameraDegenerate, OutOfRangeIndicesAreHarmless) {
  Camera camera;
  camera.setPosition({1, 2, 3});
  // Comparing addresses shows that an index outside 0..5 yields the left plane itself, not a copy.
  // A ray corner outside 0..3 gives a zero vector instead.
  EXPECT_EQ(&camera.getClipPlane(6), &camera.getClipPlane(Camera::CLIP_LEFT));
  EXPECT_EQ(&camera.getClipPlane(99), &camera.getClipPlane(0));
  EXPECT_EQ(camera.getRayDirection(4), Vector3<float>(0, 0, 0));
}

TEST(CameraDegenerate, DeviceRotationTurnsTheViewAboutItsAxis) {
  Camera plain;
  const Vector3<double> left = plain.getEyeClipPlane(Camera::CLIP_LEFT).normal;
  ASSERT_EQ(left.y, 0);
  Camera turned;
  turned.setDeviceRotation(Pi / 2);
  const Vector3<double> n = turned.getEyeClipPlane(Camera::CLIP_LEFT).normal;
  // A quarter turn about the view axis moves the normal's x part into -y and leaves z alone. The
  // plane still passes through the eye, so its d stays 0.
  expectNear(n, {0, -left.x, left.z}, 1e-12);
  EXPECT_EQ(turned.getEyeClipPlane(Camera::CLIP_LEFT).d, 0);
  // Near and far do not turn.
  EXPECT_EQ(turned.getEyeClipPlane(Camera::CLIP_NEAR).normal, Vector3<double>(0, 0, -1));
  // A point on the eye-space x axis lands on the clip-space y axis.
  const Matrix4x4T<double>& p = turned.getProjectionMatrix();
  const double x = 50, z = -1000;
  // The point has y = 0, so the y column is left out of both sums.
  const double clipX = p.m[0] * x + p.m[8] * z;
  const double clipY = p.m[1] * x + p.m[9] * z;
  EXPECT_NEAR(clipX, 0, 1e-12);
  // Only the size is checked; which way the axis turns is left open here.
  EXPECT_GT(std::fabs(clipY), 1.0);
}

TEST(CameraPlanes, WorldPlanesFollowThePose) {
  Camera camera;
  camera.setLookAt({1000, 0, 0}, {1000, 0, -1}, {0, 1, 0});
  // Looking along -z from x = 1000: a point 500 m ahead is inside every plane.
  const Vector3<double> ahead(1000, 0, -500);
  for (int i = 0; i < Camera::CLIP_PLANE_COUNT; ++i)
    EXPECT_TRUE(camera.getClipPlane(i).isOnPositiveSide(ahead)) << i;
  // Each point breaks one limit: depth 50 is before the near distance of 100, and 5e6 is past the
  // far distance of 4e6. At depth 500 the view reaches 1154.7 sideways and 866 up, so 1500 to the
  // left and 900 above are outside.
  EXPECT_FALSE(camera.getClipPlane(Camera::CLIP_NEAR).isOnPositiveSide({1000, 0, -50}));
  EXPECT_FALSE(camera.getClipPlane(Camera::CLIP_FAR).isOnPositiveSide({1000, 0, -5e6}));
  EXPECT_FALSE(camera.getClipPlane(Camera::CLIP_LEFT).isOnPositiveSide({-500, 0, -500}));
  EXPECT_FALSE(camera.getClipPlane(Camera::CLIP_TOP).isOnPositiveSide({1000, 900, -500}));
  EXPECT_NEAR(camera.getClipPlane(Camera::CLIP_NEAR).d, 100, 1e-9);
}

TEST(CameraClipping, ReversedAndOversizedCornersAreClampedAndOrdered) {
  Camera camera;
  camera.setResolution(640, 480, 0, 0, 1);
  // The corners are passed by reference and written back. First 700 is clamped to 639, then each
  // pair is put in order, giving 600..639 and 5..10. Both ends are inclusive, hence 40 by 6
  // pixels.
  unsigned x0 = 700, y0 = 10, x1 = 600, y1 = 5;
  const Camera clipped = camera.getClippedCamera(x0, y0, x1, y1);
  EXPECT_EQ(x0, 600u);
  EXPECT_EQ(x1, 639u);
  EXPECT_EQ(y0, 5u);
  EXPECT_EQ(y1, 10u);
  int w, h;
  clipped.getResolution(w, h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 6);
  // Both past the edge: both on the last column.
  unsigned a = 700, b = 0, c = 800, d = 0;
  camera.getClippedCamera(a, b, c, d);
  EXPECT_EQ(a, 639u);
  EXPECT_EQ(c, 639u);
}

TEST(CameraClipping, AClippedCameraShowsItsPartOfTheFullExtents) {
  Camera camera;
  camera.setResolution(640, 480, 0, 0, 1);
  double left, right, bottom, top;
  camera.getFrustum(left, right, bottom, top);
  // The left half: from the full left edge to the centre.
  unsigned x0 = 0, y0 = 0, x1 = 319, y1 = 479;
  Camera half = camera.getClippedCamera(x0, y0, x1, y1);
  EXPECT_TRUE(half.frustumNeedsUpdate());
  double l, r, b, t;
  half.getFrustum(l, r, b, t);
  EXPECT_NEAR(l, left, 1e-9);
  EXPECT_NEAR(r, 0, 1e-9);
  EXPECT_NEAR(b, bottom, 1e-9);
  EXPECT_NEAR(t, top, 1e-9);
  // A 10 x 10 pixel rectangle near the top-right corner.
  x0 = 620, y0 = 0, x1 = 629, y1 = 9;
  Camera pick = camera.getClippedCamera(x0, y0, x1, y1);
  pick.getFrustum(l, r, b, t);
  // The window is computed in single precision: a relative 1e-5 at most.
  EXPECT_NEAR(l, left + (right - left) * 620 / 640, 3e-3);
  // Column 629 is included, so the border is at 630 and the rectangle spans about 216.5 to 223.7.
  // Rows count from the top, which is why the bottom is measured down from the top extent.
  EXPECT_NEAR(r, left + (right - left) * 630 / 640, 3e-3);
  EXPECT_NEAR(t, top, 3e-3);
  EXPECT_NEAR(b, top - (top - bottom) * 10 / 480, 3e-3);
  // Level-of-detail decisions do not change under picking.
  double fx, fy, px, py;
  camera.getPixelProjection(fx, fy, 777.0);
  pick.getPixelProjection(px, py, 777.0);
  EXPECT_NEAR(px, fx, 1e-5 * fx);
  EXPECT_NEAR(py, fy, 1e-5 * fy);
}

TEST(CameraRays, CornerRaysHaveUnitDepth) {
  Camera camera;
  camera.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const Vector3<double> forward = camera.getForwardVector();
  double left, right, bottom, top;
  camera.getFrustum(left, right, bottom, top);
  for (unsigned corner = 0; corner < 4; ++corner) {
    const Vector3<double> ray(camera.getRayDirection(corner));
    // The rays are not of unit length: their component along the view direction is 1, so
    // multiplying one by a depth gives the offset to that depth.
    EXPECT_NEAR(ray.dot(forward), 1.0, 1e-6) << corner;
  }
  // Corner 1 is right and top, with the near extents over the far distance.
  const Vector3<double> ray(camera.getRayDirection(1));
  EXPECT_NEAR(ray.x, right / 4000000, 1e-9);
  EXPECT_NEAR(ray.z, top / 4000000, 1e-9);
}

TEST(CameraRays, ViewRaysThroughPixels) {
  Camera camera;
  camera.setResolution(640, 480, 0, 0, 1);
  camera.setLookAt({10, 20, 30}, {10, 20, 0}, {0, 1, 0});
  // Pixel (320, 240) maps to the exact centre without a half-pixel shift. The result is a
  // direction, so the camera's position does not appear in it.
  expectNear(camera.getViewRay(320, 240), {0, 0, -1}, 1e-6);
  const Vector3<double> topLeft = camera.getViewRay(0, 0);
  double left, right, bottom, top;
  camera.getFrustum(left, right, bottom, top);
  // Pixel (0, 0) is the top-left corner. Dividing the near extents by the near distance gives
  // about (-2.309, 1.732, -1).
  expectNear(topLeft, {left / 100, top / 100, -1}, 1e-6);
}

TEST(CameraRays, ClipEdgeFindsWhereASegmentLeavesTheMaskedPlanes) {
  Camera camera; // at the origin looking along -z
  const Vector3<double> a(0, 0, -1000), b(0, 0, -50);
  // The result is the fraction of the way from a to b. The segment runs from depth 1000 to 50 and
  // meets the near plane at 100, so 900 / 950. When no masked plane is crossed, or the mask is
  // empty, the answer is 1.
  EXPECT_NEAR(camera.clipEdge(a, b, 1 << Camera::CLIP_NEAR), (1000.0 - 100) / 950, 1e-12);
  EXPECT_EQ(camera.clipEdge(a, b, 1 << Camera::CLIP_FAR), 1);
  EXPECT_EQ(camera.clipEdge(a, b, 0), 1);
  // Sideways out of the right plane, which at depth 1000 lies at x = 2309.4.
  const double t = camera.clipEdge({0, 0, -1000}, {4618.8, 0, -1000}, 1 << Camera::CLIP_RIGHT);
  EXPECT_NEAR(t, 0.5, 1e-4);
}

namespace {
// Only activation needs a manager with a context; the other camera tests run without either.
class CameraActivation : public rendertest::RenderFixture {};
} // namespace

TEST_F(CameraActivation, ActivateSetsViewportAndMatricesInTheRenderManager) {
  Camera camera = updated(Camera());
  camera.setPosition({1, 2, 3});
  camera.setResolution(640, 480, 5, 6, 1); // same aspect: no frustum change
  camera.activate(*manager);
  const Matrix4x4T<double>& p = camera.getProjectionMatrix();
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(manager->projectionMatrix().m[k], static_cast<float>(p.m[k])) << k;
  EXPECT_EQ(manager->modelViewMatrix().m[12], -1.0f);
  // The log starts after activate(), so the one viewport call it records comes from
  // commitChanges().
  korvaneGL::CallLog log;
  manager->commitChanges();
  ASSERT_EQ(log.count(korvaneGL::Fn::Viewport), 1u);
  // Taking the last entry relies on the viewport being the final GL call of the commit.
  const auto& call = log.calls().back();
  EXPECT_EQ(call.args[0], 5);
  EXPECT_EQ(call.args[1], 6);
  EXPECT_EQ(call.args[2], 640);
  EXPECT_EQ(call.args[3], 480);
}
