/*
 * Checks how positions move between projected, geodetic, scaled geodetic and Cartesian
 * coordinates, and how a frame on the earth's surface turns local geometry into matrices for
 * drawing. The render space tests build a transform from a projection and an origin, switch its
 * kind and compare the results with the datum or the underlying coordinate transform. The frame
 * tests fix an origin first, because axes, node transform and model-view-projection matrices
 * follow from it, and then push points through those matrices with a stub camera or the engine's
 * own. Matrices are column-major, with the translation in elements 12 to 14. The last tests
 * exercise plane and quaternion arithmetic without a frame.
 */
#include "engine/geodata/geo/GeoReferencedFrame.h"
#include "engine/render/Camera.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/geo/UTMLut.h"
#include "engine/foundation/math/Plane.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/tests/FoundationTestSupport.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Arc length of one degree on a circle of the earth's equatorial radius: 6378137 * pi / 180 is
// about 111319.49 m.
constexpr double kMetresPerDegree = 6378137.0 * M_PI / 180.0;

using foundationtest::expectNear;

// Matches only where the text follows the error marker directly, so the same words deeper in a
// message do not count. A line counts once, however often it matches.
size_t errorLines(const testsupport::LogCapture& capture, const std::string& text) {
  size_t n = 0;
  for (const auto& line : capture.errLines())
    if (line.find(" [e] " + text) != std::string::npos) ++n;
  return n;
}

} // namespace

TEST(RenderSpace, MetresPerDegreeFollowTheDatumAndOriginLatitude) {
  RenderSpaceTransform rs(trProjection::utm(32, false), GeodCoordT<double>(47, 9));
  EXPECT_EQ(rs.getRenderSpace(), RENDER_SPACE_CARTESIAN);
  EXPECT_NEAR(rs.metresPerDegreeLatitude(), 111319.49, 0.01);
  EXPECT_DOUBLE_EQ(rs.metresPerDegreeLatitude(), kMetresPerDegree);
  // A parallel shrinks with the cosine of its latitude: at 47 degrees one degree of longitude is
  // 111319.49 * 0.6820, about 75920 m.
  EXPECT_DOUBLE_EQ(rs.metresPerDegreeLongitude(), kMetresPerDegree * std::cos(47 * M_PI / 180));

  // A projected origin is converted first: 5205164 m north in zone 32 is 47 N.
  RenderSpaceTransform fromProjected(trProjection::utm(32, false), Vector2<double>(500000, 5205164.11));
  // Near 47 N this scale changes by about 1421 m per degree of latitude, so a tolerance of 0.01
  // pins the converted latitude to about 7e-6 degrees, less than a metre on the ground.
  EXPECT_NEAR(fromProjected.metresPerDegreeLongitude(), rs.metresPerDegreeLongitude(), 0.01);

  // One that cannot be converted counts as the equator.
  RenderSpaceTransform unconverted(trProjection(), Vector2<double>(500000, 5205164));
  // At the equator the cosine is 1, so two equal scales are the sign of the fallback.
  EXPECT_DOUBLE_EQ(unconverted.metresPerDegreeLongitude(), unconverted.metresPerDegreeLatitude());
  // This projection does have conversions; it is the easting of 1e12 m, far outside the zone, that
  // makes the conversion fail.
  RenderSpaceTransform outside(trProjection::utm(32, false), Vector2<double>(1e12, 0));
  EXPECT_DOUBLE_EQ(outside.metresPerDegreeLongitude(), outside.metresPerDegreeLatitude());
}

// One object serves the three kinds in turn: setRenderSpace() takes effect on the next call and
// leaves the origin's scales as they were.
TEST(RenderSpace, ProjectedToRenderSpaceByKind) {
  RenderSpaceTransform rs(trProjection::utm(32, false), GeodCoordT<double>(47, 9));
  const Vector2<double> p(512345.5, 5212345.25);

  // Cartesian: the transform's own conversion, without snapping.
  Vector3<double> expected;
  ASSERT_TRUE(rs.getCoordinateTransform().transformProjectedToCartesian(p, 350.0, expected, false));
  // Compared exactly, so even a rounding step added to this route would show.
  EXPECT_EQ(rs.transformProjectedToRenderSpace(p, 350.0), expected);

  rs.setRenderSpace(RENDER_SPACE_PROJECTED);
  // The input is already in this space: easting and northing pass through and the height becomes
  // z.
  EXPECT_EQ(rs.transformProjectedToRenderSpace(p, 350.0), Vector3<double>(p.x, p.y, 350.0));

  rs.setRenderSpace(RENDER_SPACE_SCALED_GEODETIC);
  GeodCoordT<double> g;
  ASSERT_TRUE(rs.getCoordinateTransform().transformProjectedToGeodetic(p, g));
  // Longitude goes to x and latitude to y, although GeodCoordT takes the latitude first. Both
  // scales belong to the origin at 47 N, not to the latitude of the point.
  EXPECT_EQ(rs.transformProjectedToRenderSpace(p, 350.0),
            Vector3<double>(rs.metresPerDegreeLongitude() * g.lon, rs.metresPerDegreeLatitude() * g.lat, 350.0));
}

TEST(RenderSpace, FailedConversionsLogOneErrorAndGiveZero) {
  RenderSpaceTransform rs(trProjection::utm(32, false), GeodCoordT<double>(47, 9));
  const Vector2<double> bad(1e12, 0);
  struct Case {
    RenderSpace kind;
    const char* message;
  } cases[] = {{RENDER_SPACE_CARTESIAN, "coordinate transformation from projected to cartesian space failed"},
               {RENDER_SPACE_SCALED_GEODETIC, "coordinate transformation from projected to geodetic space failed"}};
  for (const Case& c : cases) {
    rs.setRenderSpace(c.kind);
    // A fresh capture for each kind, so that the counts below start at zero and belong to one
    // call.
    testsupport::LogCapture capture;
    // The height of 1.0 does not survive either: a failed conversion gives the whole zero vector,
    // not a partly converted point.
    EXPECT_EQ(rs.transformProjectedToRenderSpace(bad, 1.0), Vector3<double>(0, 0, 0));
    EXPECT_EQ(errorLines(capture, c.message), 1u);
    // Together with the match above this means exactly one error line, with no second report from
    // a deeper layer.
    EXPECT_EQ(capture.errLines().size(), 1u);
  }

  // A projection without conversions fails the geodetic and Cartesian routes.
  RenderSpaceTransform none(trProjection(), GeodCoordT<double>(0, 0));
  // In projected space both inputs below have to go through the projection. In Cartesian space the
  // second one would be returned as it is and could not fail.
  none.setRenderSpace(RENDER_SPACE_PROJECTED);
  {
    testsupport::LogCapture capture;
    EXPECT_EQ(none.transformGeodeticToRenderSpace(GeodCoordT<double>(47, 9), 1.0), Vector3<double>(0, 0, 0));
    EXPECT_EQ(errorLines(capture, "coordinate transformation from geodetic to projected space failed"), 1u);
  }
  {
    testsupport::LogCapture capture;
    // The point lies on the surface at latitude 0, longitude 0, so it is the projection that fails
    // here and not an odd position.
    EXPECT_EQ(none.transformCartesianToRenderSpace(Vector3<float>(6378137, 0, 0)), Vector3<float>(0, 0, 0));
    EXPECT_EQ(errorLines(capture, "coordinate transformation from cartesian to projected space failed"), 1u);
  }
}

TEST(RenderSpace, InvalidKindWarnsAndFallsBackToCartesian) {
  RenderSpaceTransform rs(trProjection::latLon(), GeodCoordT<double>(0, 0));
  rs.setRenderSpace(static_cast<RenderSpace>(7));
  // Started after the invalid kind is set, so the three warnings counted at the end come from the
  // three conversions and not from the setter.
  testsupport::LogCapture capture;
  const GeodCoordT<double> g(10, 20);
  EXPECT_EQ(rs.transformGeodeticToRenderSpace(g, 5.0), trDatum::defaultDatum().toCartesian(g, 5.0));
  EXPECT_EQ(rs.transformCartesianToRenderSpace(Vector3<float>(1, 2, 3)), Vector3<float>(1, 2, 3));
  Vector3<double> c;
  // Projected coordinates of the lat/lon projection are (longitude, latitude), so (20, 10) is the
  // same place as the geodetic (10, 20) above.
  ASSERT_TRUE(rs.getCoordinateTransform().transformProjectedToCartesian(Vector2<double>(20, 10), 5.0, c, false));
  EXPECT_EQ(rs.transformProjectedToRenderSpace(Vector2<double>(20, 10), 5.0), c);
  EXPECT_EQ(capture.count(" [w 10] invalid render space, defaulting to cartesian space"), 3u);
}

TEST(RenderSpace, GeodeticAndScaledGeodetic) {
  RenderSpaceTransform rs(trProjection::latLon(), GeodCoordT<double>(60, 0));
  const GeodCoordT<double> g(61.5, 10.25);
  EXPECT_EQ(rs.transformGeodeticToRenderSpace(g, 12.0), trDatum::defaultDatum().toCartesian(g, 12.0));

  // Scaled geodetic metres come back to the same point.
  const Vector3<double> scaled(rs.metresPerDegreeLongitude() * g.lon, rs.metresPerDegreeLatitude() * g.lat, 12.0);
  // Multiplying by the scales and dividing again leaves some rounding, hence a tolerance here
  // where the direct geodetic route is compared exactly.
  expectNear(rs.transformScaledGeodeticToRenderSpace(scaled), trDatum::defaultDatum().toCartesian(g, 12.0), 1e-6);

  rs.setRenderSpace(RENDER_SPACE_SCALED_GEODETIC);
  EXPECT_EQ(rs.transformScaledGeodeticToRenderSpace(scaled), scaled);
  EXPECT_EQ(rs.transformGeodeticToRenderSpace(g, 12.0), scaled);

  rs.setRenderSpace(RENDER_SPACE_PROJECTED);
  // Under the lat/lon projection the projected units are degrees, so x and y are plain longitude
  // and latitude while z stays in metres.
  EXPECT_EQ(rs.transformGeodeticToRenderSpace(g, 12.0), Vector3<double>(g.lon, g.lat, 12.0));
}

TEST(RenderSpace, CartesianToRenderSpaceByKind) {
  // UTM over a sphere, so that Cartesian positions can be inverted.
  RenderSpaceTransform rs(trProjection::utm(32, false, trDatum::sphere(6378137.0)), GeodCoordT<double>(47, 11));
  // Single precision stores coordinates of this size in steps of up to 0.5 m, which is why the
  // checks below allow 1 to 2 m.
  const Vector3<float> c = trDatum::defaultDatum().toCartesian(GeodCoordT<float>(47, 11), 800.0f);
  EXPECT_EQ(rs.transformCartesianToRenderSpace(c), c);

  rs.setRenderSpace(RENDER_SPACE_SCALED_GEODETIC);
  const Vector3<float> scaled = rs.transformCartesianToRenderSpace(c);
  // The expected values are about 75920 * 11 = 835117 m in x and 111319.49 * 47 = 5232016 m in y.
  EXPECT_NEAR(scaled.x, rs.metresPerDegreeLongitude() * 11, 2.0);
  EXPECT_NEAR(scaled.y, rs.metresPerDegreeLatitude() * 47, 2.0);
  EXPECT_NEAR(scaled.z, 800, 1.0);

  rs.setRenderSpace(RENDER_SPACE_PROJECTED);
  const Vector3<float> projected = rs.transformCartesianToRenderSpace(c);
  Vector2<double> utm;
  // The reference starts from the original latitude and longitude in double precision, so the
  // comparison covers the whole way back from Cartesian and not just the projection step.
  ASSERT_TRUE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(47, 11), 32, false, utm));
  EXPECT_NEAR(projected.x, utm.x, 2.0);
  EXPECT_NEAR(projected.y, utm.y, 2.0);
  EXPECT_NEAR(projected.z, 800, 1.0);
}

// ---- frames ----

namespace {

// A camera looking along its own axes (no rotation), for checking the frame
// matrices without the render library: model-view is a translation by minus
// the position, projection whatever the test sets.
class FakeCamera {
public:
  const Vector3<double>& getPosition() const { return m_position; }
  void setPosition(const Vector3<double>& p) { m_position = p; }
  void update() const { ++m_updates; }
  Matrix4x4T<double> getModelViewMatrix() const {
    return Matrix4x4T<double>::translation(-m_position.x, -m_position.y, -m_position.z);
  }
  Matrix4x4T<double> getProjectionMatrix() const { return m_projection; }
  // Pixels covered by one metre, falling with the inverse of the distance: the default gives x = 1
  // and y = 0.5 at 1000 m. The two axes differ, so sizes computed from the wrong one come out
  // different. The distance must not be zero.
  void getPixelProjection(double& x, double& y, double distance) const {
    x = m_pixelsAtOneMetre / distance;
    y = 0.5 * m_pixelsAtOneMetre / distance;
  }

  Matrix4x4T<double> m_projection = Matrix4x4T<double>::identity();
  double m_pixelsAtOneMetre = 1000.0;
  // Mutable so that the const update() can count its calls.
  mutable int m_updates = 0;

private:
  Vector3<double> m_position;
};

} // namespace

TEST(RenderSpaceFrame, FrameAtTheOrigin) {
  GeoReferencedFrame frame;
  // A new frame sits at latitude 0, longitude 0, height 0 without a call to set(). There the
  // earth's y axis points east, z points north and x points up.
  expectNear(frame.getEast(), Vector3<float>(0, 1, 0), 1e-7);
  expectNear(frame.getNorth(), Vector3<float>(0, 0, 1), 1e-7);
  expectNear(frame.getUp(), Vector3<float>(1, 0, 0), 1e-7);
  EXPECT_EQ(frame.getCartesianOrigin(), Vector3<double>(6378137, 0, 0));
  // Compares addresses: the frame refers to the shared default datum and does not hold a copy.
  EXPECT_EQ(&frame.getDatum(), &trDatum::defaultDatum());

  const Vector3<float> local = frame.toLocal(GeodCoordT<double>(0, 0.001), 0.0);
  // 0.001 degrees along the equator is an arc of 111.32 m. Curvature lowers the point by 111.32^2
  // / (2 * 6378137), about 1 mm, so z gets a wider tolerance than y.
  EXPECT_NEAR(local.x, 111.3, 0.05);
  EXPECT_NEAR(local.y, 0.0, 1e-3);
  EXPECT_NEAR(local.z, 0.0, 1e-2);

  // The node transform: rotation only, origin kept apart.
  const RelativeMatrixTransform& t = frame.getTransform();
  EXPECT_TRUE(t.isRelative());
  EXPECT_EQ(t.getOrigin(), Vector3<float>(6378137, 0, 0));
  // Local (1, 2, 3) is 1 m east, 2 m north and 3 m up, which in earth axes is x = 3, y = 1, z = 2.
  // The result is an offset: the origin is not added.
  expectNear(t.applyTo(Vector3<float>(1, 2, 3)), Vector3<float>(3, 1, 2), 1e-6);
  // Element 12 is the x translation, where 6378137 would appear if the origin were part of the
  // matrix.
  EXPECT_EQ(t.getMatrix().m[12], 0.0f);
  EXPECT_EQ(t.getMatrix().m[15], 1.0f);
}

TEST(RenderSpaceFrame, SetFromACartesianPoint) {
  GeoReferencedFrame frame;
  const Vector3<double> p = trDatum::defaultDatum().toCartesian(GeodCoordT<double>(47.3, 11.4), 2100.0);
  frame.set(p);
  expectNear(frame.getCartesianOrigin(), p, 1e-6);
  const Vector3<float> up = frame.getUp();
  // Up equals the direction from the earth's centre because the default datum is a sphere. On a
  // flattened ellipsoid the two would differ by about 0.19 degrees at this latitude, far more than
  // 1e-6.
  expectNear(Vector3<double>(up), p.normalized(), 1e-6);
  // A point 100 m above the origin is straight up.
  expectNear(frame.toLocal(GeodCoordT<double>(47.3, 11.4), 2200.0), Vector3<float>(0, 0, 100), 0.01);
}

TEST(RenderSpaceFrame, MvpMatrixDrawsLocalPointsWhereTheyAre) {
  GeoReferencedFrame frame;
  frame.set(GeodCoordT<double>(47, 11), 500.0);
  FakeCamera camera;
  // This offset is in earth axes, not in east, north and up.
  const Vector3<double> eye = frame.getCartesianOrigin() + Vector3<double>(30, -20, 10);
  camera.setPosition(eye);

  // Relative camera: moved by minus the single-precision origin.
  const FakeCamera relative = frame.getRelativeCamera(camera);
  // The origin subtracted must be the one held by the node transform, since drawing adds that one
  // back. Using the double-precision origin would leave its rounding as a shift.
  expectNear(relative.getPosition(), eye - Vector3<double>(frame.getTransform().getOrigin()), 1e-9);

  const Matrix4x4T<float> mvp = frame.getMvpMatrix(camera);
  const Vector3<float> local(5, 7, -2);
  // The same local point rebuilt in double precision: 5 m east, 7 m north and 2 m down.
  const Vector3<double> world = frame.getCartesianOrigin() +
                                Vector3<double>(frame.getEast()) * 5.0 +
                                Vector3<double>(frame.getNorth()) * 7.0 +
                                Vector3<double>(frame.getUp()) * -2.0;
  // With an identity projection the result is the point relative to the eye;
  // the float origin's rounding (under half a metre) is shared by both.
  const Vector3<double> expected =
      world - eye + (Vector3<double>(frame.getTransform().getOrigin()) - frame.getCartesianOrigin());
  expectNear(Vector3<double>(mvp.transformPoint(local)), expected, 1e-3);

  // The projection is applied last.
  camera.m_projection = Matrix4x4T<double>::scale(2, 3, 4);
  const Vector3<float> projected = frame.getMvpMatrix(camera).transformPoint(local);
  // The tolerance grows with the largest scale factor, 4 * 1e-3.
  expectNear(Vector3<double>(projected), Vector3<double>(expected.x * 2, expected.y * 3, expected.z * 4), 4e-3);
}

TEST(RenderSpaceFrame, BillboardKeepsItsMinimumPixelSize) {
  // k pixels per metre: 10 m cover k * 10 pixels; below 20 pixels the
  // billboard grows to 20 / k metres.
  EXPECT_FLOAT_EQ(GeoReferencedFrame::billboardSize(1.0, 0.5, 10.0f, 20.0f, 1.0f), 20.0f);
  // Here k is 4, so 10 m cover 40 pixels, more than the 20 required, and the nominal size stands.
  // Taking k from the second argument, 1.0, would give 20 m instead.
  EXPECT_FLOAT_EQ(GeoReferencedFrame::billboardSize(4.0, 1.0, 10.0f, 20.0f, 1.0f), 10.0f);
  // The pixel scale divides the pixels per metre.
  EXPECT_FLOAT_EQ(GeoReferencedFrame::billboardSize(4.0, 1.0, 10.0f, 20.0f, 4.0f), 20.0f);

  GeoReferencedFrame frame;
  frame.set(GeodCoordT<double>(0, 0), 0.0);
  FakeCamera camera;
  camera.m_pixelsAtOneMetre = 1000.0;
  camera.setPosition(frame.getCartesianOrigin() + Vector3<double>(1000, 0, 0)); // k = 1
  const Matrix4x4T<float> m = frame.getBillboardMvpMatrix(camera, 10.0f, 20.0f, Vector3<float>(0, 0, 0), 1.0f);
  // Unit corners span the enlarged 20 m; the pull towards the viewer stays
  // half the nominal 10 m.
  const Vector3<float> centre = m.transformPoint(Vector3<float>(0, 0, 0));
  const Vector3<float> corner = m.transformPoint(Vector3<float>(1, 1, 0));
  // A corner at 1 is half a side from the centre: 20 / 2 = 10 m. Without the enlargement it would
  // be 5.
  expectNear(corner - centre, Vector3<float>(10, 10, 0), 1e-3);
  // x is the origin seen from an eye 1000 m above it. z is the pull, 10 / 2 = 5; taken from the
  // enlarged size it would be 10.
  expectNear(centre, Vector3<float>(-1000, 0, 5), 1e-3);

  // An offset of 3 m east from (0, 0) is 3 m along y in earth axes.
  const Matrix4x4T<float> shifted = frame.getBillboardMvpMatrix(camera, 10.0f, 20.0f, Vector3<float>(3, 0, 0), 1.0f);
  expectNear(shifted.transformPoint(Vector3<float>(0, 0, 0)), Vector3<float>(-1000, 3, 5), 1e-3);
}

namespace {

// Clip coordinates of a column-major matrix applied to (p, 1).
Vector4<double> clip(const Matrix4x4T<double>& m, const Vector3<double>& p) {
  Vector4<double> r;
  // A row takes every fourth element, for example 0, 4, 8 and 12 for x. w is returned undivided,
  // because callers use it as the eye depth as well as the divisor.
  for (int row = 0; row < 4; ++row)
    r[row] = m.m[row] * p.x + m.m[4 + row] * p.y + m.m[8 + row] * p.z + m.m[12 + row];
  return r;
}

} // namespace

TEST(RenderSpaceFrame, MvpMatrixAgreesWithTheEnginesCamera) {
  GeoReferencedFrame frame;
  frame.set(GeodCoordT<double>(47.42, 10.98), 2962.0);
  Camera camera;
  camera.setResolution(800, 600, 0, 0, 1.0);
  camera.setFoV(60);
  camera.setDistanceRange(10, 100000);
  const Vector3<double> origin = frame.getCartesianOrigin();
  // The eye is 1500 m east and 800 m up, sqrt(1500^2 + 800^2) = 1700 m from the origin it looks at
  // and well within the distance range set above.
  camera.setLookAt(origin + Vector3<double>(frame.getEast()) * 1500.0 + Vector3<double>(frame.getUp()) * 800.0,
                   origin, Vector3<double>(frame.getUp()));
  camera.update();

  Matrix4x4T<double> mvp;
  const Matrix4x4T<float> m = frame.getMvpMatrix(camera);
  // Widened to double so that clip() takes both matrices; the values keep their single-precision
  // rounding.
  for (int i = 0; i < 16; ++i) mvp.m[i] = m.m[i];
  for (const Vector3<float>& local : {Vector3<float>(0, 0, 0), Vector3<float>(120, -40, 15), Vector3<float>(-300, 250, 0)}) {
    // Local geometry hangs off the single-precision origin, as it is drawn.
    const Vector3<double> world = Vector3<double>(frame.getTransform().getOrigin()) +
                                  Vector3<double>(frame.getEast()) * double(local.x) +
                                  Vector3<double>(frame.getNorth()) * double(local.y) +
                                  Vector3<double>(frame.getUp()) * double(local.z);
    const Vector4<double> a = clip(mvp, Vector3<double>(local));
    const Vector4<double> b = clip(camera.getViewProjectionMatrix(), world);
    // A positive w puts the point in front of the eye. The assertion stops the test before the
    // divisions below could mirror a point behind it.
    ASSERT_GT(b.w, 0.0);
    // Same point on screen and at the same depth, to single precision.
    EXPECT_NEAR(a.x / a.w, b.x / b.w, 2e-5);
    // The screen runs from -1 to 1 over 600 pixels in height, so 2e-5 is about 0.006 pixels.
    EXPECT_NEAR(a.y / a.w, b.y / b.w, 2e-5);
    EXPECT_NEAR(a.z / a.w, b.z / b.w, 2e-5);
  }
  // The camera handed in is left as it was.
  EXPECT_NEAR((camera.getPosition() - origin).length(), std::hypot(1500.0, 800.0), 1e-3);
}

TEST(RenderSpaceFrame, BillboardFacesTheEnginesCamera) {
  GeoReferencedFrame frame;
  frame.set(GeodCoordT<double>(-33.9, 18.4), 100.0);
  Camera camera;
  camera.setResolution(800, 600, 0, 0, 1.0);
  camera.setFoV(60);
  camera.setDistanceRange(10, 100000);
  const Vector3<double> origin = frame.getCartesianOrigin();
  // 1200 m north and 500 m up give an eye distance of sqrt(1200^2 + 500^2) = 1300 m.
  camera.setLookAt(origin + Vector3<double>(frame.getNorth()) * 1200.0 + Vector3<double>(frame.getUp()) * 500.0,
                   origin, Vector3<double>(frame.getUp()));

  Matrix4x4T<double> m;
  // At this distance 10 m cover several pixels, above the minimum of 1, so the billboard is not
  // enlarged and half its side stays 5 m.
  const Matrix4x4T<float> mf = frame.getBillboardMvpMatrix(camera, 10.0f, 1.0f, Vector3<float>(0, 0, 0), 1.0f);
  for (int i = 0; i < 16; ++i) m.m[i] = mf.m[i];
  const Vector4<double> centre = clip(m, Vector3<double>(0, 0, 0));
  // w is the eye depth: the origin's 1300 m less the 5 m pull (give or take
  // the single-precision origin's rounding, as everything drawn relative).
  EXPECT_NEAR(centre.w, 1300.0 - 5.0, 0.5);
  // The camera looks straight at the origin and the pull runs along that line, so the centre stays
  // in the middle of the screen.
  EXPECT_NEAR(centre.x / centre.w, 0.0, 5e-4);
  EXPECT_NEAR(centre.y / centre.w, 0.0, 5e-4);
  // The corners lie in the screen plane, half the 10 m away along the
  // screen's axes.
  const Matrix4x4T<double>& projection = camera.getProjectionMatrix();
  for (const Vector3<double>& corner : {Vector3<double>(1, 1, 0), Vector3<double>(-1, 1, 0), Vector3<double>(1, -1, 0)}) {
    const Vector4<double> c = clip(m, corner);
    // Equal w means equal depth: the billboard is parallel to the screen, although the camera
    // looks down on it at an angle.
    EXPECT_NEAR(c.w, centre.w, 1e-3);
    // Elements 0 and 5 of the projection scale x and y, so 5 m at depth w appear as 5 * m[0] / w.
    // Subtracting the centre removes the shift from the origin's rounding.
    EXPECT_NEAR(c.x / c.w - centre.x / centre.w, corner.x * 5.0 * projection.m[0] / centre.w, 1e-6);
    EXPECT_NEAR(c.y / c.w - centre.y / centre.w, corner.y * 5.0 * projection.m[5] / centre.w, 1e-6);
  }
}

// ---- planes and rotations ----

TEST(RenderSpaceMath, PlaneThroughATranslationKeepsItsNormal) {
  const PlaneT<double> p(4.0, Vector3<double>(0, 0.6, 0.8));
  const Vector3<double> t(10, -5, 2);
  const PlaneT<double> moved = Matrix4x4T<double>::translation(t.x, t.y, t.z) * p;
  expectNear(moved.normal, p.normal, 1e-15);
  // The plane holds the points with normal.dot(x) = d, so moving it by t adds normal.dot(t): 4 +
  // 0.6 * -5 + 0.8 * 2 = 2.6.
  EXPECT_NEAR(moved.d, p.d + p.normal.dot(t), 1e-12);
}

TEST(RenderSpaceMath, PlaneFollowsItsPointsThroughAnAffineMap) {
  // Rotation about z by 30 degrees, non-uniform scale, translation.
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  // The arguments run column by column: x is stretched by 2, y keeps its length, z is halved, and
  // (3, 4, 5) is the translation. With unequal scales a normal multiplied like a direction would
  // no longer be perpendicular to the plane, so it has to go through the inverse transpose.
  const Matrix4x4T<double> m(2 * c, 2 * s, 0, 0, -s, c, 0, 0, 0, 0, 0.5, 0, 3, 4, 5, 1);
  const PlaneT<double> p = PlaneT<double>::through(Vector3<double>(1, 2, 3), Vector3<double>(1, 1, 1).normalized());
  const PlaneT<double> q = m * p;
  // The normal has to be brought back to unit length after the scaling, or signedDistance() would
  // return scaled values.
  EXPECT_NEAR(q.normal.length(), 1.0, 1e-12);
  // Points on the plane land on the transformed plane; a point off it stays
  // on the same side.
  const Vector3<double> onPlane[] = {{1, 2, 3}, {3, 2, 1}, {0, 0, 6}};
  // These points satisfy x + y + z = 6, the equation of the plane before the map.
  for (const auto& x : onPlane) EXPECT_NEAR(q.signedDistance(m.transformPoint(x)), 0.0, 1e-9);
  // The coordinate sums are 15 here and 0 below, on either side of 6, so the signs must differ.
  EXPECT_GT(q.signedDistance(m.transformPoint(Vector3<double>(5, 5, 5))), 0.0);
  EXPECT_LT(q.signedDistance(m.transformPoint(Vector3<double>(0, 0, 0))), 0.0);
}

TEST(RenderSpaceMath, SingularMatrixGivesTheEmptyPlane) {
  // A scale of 0 in y flattens the plane z = 3 to a line, and the matrix has no inverse to carry
  // the normal over. A zero normal with d = 0 stands for that result.
  const PlaneT<double> q = Matrix4x4T<double>::scale(1, 0, 1) * PlaneT<double>(3, Vector3<double>(0, 0, 1));
  EXPECT_EQ(q.d, 0.0);
  EXPECT_EQ(q.normal, Vector3<double>(0, 0, 0));
}

TEST(RenderSpaceMath, QuaternionRotations) {
  const QuaternionT<float> identity;
  EXPECT_EQ(identity, QuaternionT<float>(1, 0, 0, 0));
  const float* raw = &identity.w;
  EXPECT_EQ(raw[0], 1.0f); // stored w, x, y, z

  // The axis has length 2, yet the result is a pure rotation, so fromAxisAngle() normalises the
  // axis itself.
  const QuaternionT<double> quarter = QuaternionT<double>::fromAxisAngle(Vector3<double>(0, 0, 2), M_PI / 2);
  expectNear(quarter.rotate(Vector3<double>(1, 0, 0)), Vector3<double>(0, 1, 0), 1e-12);
  // Two quarter turns make a half turn; the right operand turns first.
  const QuaternionT<double> aboutX = QuaternionT<double>::fromAxisAngle(Vector3<double>(1, 0, 0), M_PI / 2);
  expectNear((quarter * quarter).rotate(Vector3<double>(1, 0, 0)), Vector3<double>(-1, 0, 0), 1e-12);
  // The turn about z takes x to y, then the turn about x takes y to z. In the other order x would
  // not move about its own axis and would end at y.
  expectNear((aboutX * quarter).rotate(Vector3<double>(1, 0, 0)), Vector3<double>(0, 0, 1), 1e-12);
  // For a unit quaternion the conjugate is the inverse, so this undoes the quarter turn.
  expectNear(quarter.conjugate().rotate(Vector3<double>(0, 1, 0)), Vector3<double>(1, 0, 0), 1e-12);
  // A zero quaternion has no direction to keep, so normalising it gives the identity instead of
  // dividing by zero.
  EXPECT_EQ(QuaternionT<double>(0, 0, 0, 0).normalized(), QuaternionT<double>());
}
