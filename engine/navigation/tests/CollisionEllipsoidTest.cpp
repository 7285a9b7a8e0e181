// The boundary ellipsoid and the collision info over an iso field.

#include "engine/foundation/ini/INIFile.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/CollisionSettings.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/tests/IsoFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace isotest;

namespace {

constexpr double kEps = 2.220446049250313e-16;
const trDatum kSphere = trDatum::sphere(geoconst::WGS84_A);
// Half axes in metres in the ellipsoid's local frame. Without rotation they lie east, north and
// up.
const Vector3<double> kAxes(10000, 5000, 3000);

// At latitude 0, longitude 0 the local frame is the world axes exactly:
// up +x, east +y, north +z.
const Vector3<double> kEllipsoidCentre(geoconst::WGS84_A + 1000, 0, 0);
const Vector3<double> kUp(1, 0, 0), kEast(0, 1, 0), kNorth(0, 0, 1);

// Only the third rotation component is used, which turns the ellipsoid about the local vertical.
// validOutside chooses which side of the surface counts as valid.
CollisionEllipsoid make(bool validOutside, double rotation = 0.0,
                        const Vector3<double>& centre = kEllipsoidCentre) {
  CollisionEllipsoid e(validOutside, kEps, 20, 20, 100012);
  e.init(centre, kAxes, Vector3<double>(0, 0, rotation));
  return e;
}

void expectNear(const Vector3<double>& a, const Vector3<double>& b, double tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

// Above its base the shape is a dome, and below it a vertical wall that goes on downwards: 100 km
// below the base a point is still inside if it lies within the base ellipse. The north half axis
// is 5000 m, so 4999 m is inside and 5001 m is not.
TEST(CollisionEllipsoid, ValidityTable) {
  struct Case { const char* name; Vector3<double> offset; bool insideValid; };
  const Case cases[] = {
      {"centre", {0, 0, 0}, true},
      {"on top (f = 1)", kUp * 3000.0, false},
      {"on the east rim (f = 1)", kEast * 10000.0, false},
      {"above the dome", kUp * 3001.0, false},
      {"1 km below the base, inside the base ellipse", kUp * -1000.0 + kEast * 100.0, true},
      {"100 km below the base, inside", kUp * -100000.0 + kNorth * 4000.0, true},
      {"below the base, outside the base ellipse", kUp * -1000.0 + kNorth * 5001.0, false},
      {"north, inside", kNorth * 4999.0, true},
  };
  const CollisionEllipsoid inside = make(false), outside = make(true);
  for (const Case& c : cases) {
    const Vector3<double> p = kEllipsoidCentre + c.offset;
    EXPECT_EQ(inside.isValidPosition(p), c.insideValid) << c.name;
    // A point exactly on the surface is valid for neither setting, so the outside result is not
    // simply the opposite of the inside one.
    const bool onSurface = inside.algebraicDistance(p) == 1.0;
    EXPECT_EQ(outside.isValidPosition(p), !c.insideValid && !onSurface) << c.name;
  }
}

TEST(CollisionEllipsoid, RotationTurnsTheLocalAxesFromEastTowardNorth) {
  const CollisionEllipsoid plain = make(false, 0.0), turned = make(false, M_PI / 2);
  expectNear(plain.toLocal(kEast), {1, 0, 0}, 1e-6);
  // After a quarter turn the long local x axis points north, which leaves east on the negative y
  // axis. Up is not affected.
  expectNear(turned.toLocal(kNorth), {1, 0, 0}, 1e-6);
  expectNear(turned.toLocal(kEast), {0, -1, 0}, 1e-6);
  expectNear(turned.toLocal(kUp), {0, 0, 1}, 1e-6);
  // Away from the axes: the frame follows the sphere's east, north and up.
  const GeodCoordT<double> g(47.2, 11.4);
  const Vector3<double> c = kSphere.toCartesian(g, 1500.0);
  const CollisionEllipsoid there = make(false, M_PI / 2, c);
  expectNear(there.toLocal(kSphere.getNorthVector(g)), {1, 0, 0}, 1e-6);
  expectNear(there.toWorld(Vector3<double>(0, 0, 1)), kSphere.getNormalVector(g), 1e-6);
  // The long axis now lies north: 9 km north is inside, 9 km east is not.
  EXPECT_TRUE(there.isValidPosition(c + kSphere.getNorthVector(g) * 9000.0));
  // 9 km is within the 10 km half axis but beyond the 5 km one, so the two checks together tell
  // the axes apart.
  EXPECT_FALSE(there.isValidPosition(c + kSphere.getEastVector(g) * 9000.0));
}

TEST(CollisionEllipsoid, FindValidPositionMovesOntoTheLineFromTheCentre) {
  // The rotation of 0.3 keeps the axes away from east and north, so a result that ignored it would
  // miss the surface.
  const CollisionEllipsoid e = make(false, 0.3);
  const Vector3<double> outsidePoint =
      kEllipsoidCentre + kEast * 30000.0 + kNorth * 8000.0 + kUp * 500.0;
  const Vector3<double> r = e.findValidPosition(outsidePoint, 1.0);
  const Vector3<double> a = r - kEllipsoidCentre, b = outsidePoint - kEllipsoidCentre;
  // The cross product divided by both lengths is the sine of the angle between the two offsets.
  // Near zero it means one line through the centre, and the positive dot product below rules out
  // the opposite side.
  EXPECT_LT(a.cross(b).length() / (a.length() * b.length()), 1e-9);
  EXPECT_GT(a.dot(b), 0.0);
  // The moved point lies on the surface, where the algebraic distance is 1, and not some way
  // inside.
  EXPECT_NEAR(e.algebraicDistance(r), 1.0, 1e-6);
  // A valid point comes back unchanged, in both forms.
  const Vector3<double> inside = kEllipsoidCentre + kEast * 10.0;
  EXPECT_EQ(e.findValidPosition(inside, 1.0), inside);
  EXPECT_EQ(e.findValidPosition(inside, kNorth, 1.0), inside);
  // Along a given direction: the nearer hit.
  const Vector3<double> west = kEllipsoidCentre - kEast * 20000.0;
  // Starting 20 km west and looking east, the ray meets the surface 10 km and 30 km ahead; the
  // first is wanted.
  expectNear(e.findValidPosition(west, kEast, 1.0), e.findNearestIntersection(west, kEast, 1.0),
             1e-9);
}

TEST(CollisionEllipsoid, RaysHitMissAndGraze) {
  const CollisionEllipsoid e = make(false);
  double t1 = 0, t2 = 0;
  ASSERT_TRUE(e.checkCollision(kEllipsoidCentre - kEast * 20000.0, kEast, t1, t2));
  // The direction has unit length, so t is in metres: the ray starts at -20000 and crosses the rim
  // at -10000 and +10000.
  EXPECT_NEAR(t1, 10000.0, 1e-6);
  EXPECT_NEAR(t2, 30000.0, 1e-6);
  expectNear(e.findNearestIntersection(kEllipsoidCentre - kEast * 20000.0, kEast, 1.0),
             kEllipsoidCentre - kEast * 10000.0, 1e-6);
  // Misses and a tangent ray leave t1 and t2 as they were.
  struct Case { const char* name; Vector3<double> origin, direction; };
  // The first ray passes 6 km north of the centre where the half axis is 5 km, and the last passes
  // 4 km up over a 3 km dome. The second touches the east rim in a single point, which counts as
  // no collision.
  const Case misses[] = {
      {"miss", kEllipsoidCentre + kNorth * 6000.0 - kEast * 20000.0, kEast},
      {"graze", kEllipsoidCentre + kEast * 10000.0 - kNorth * 10000.0, kNorth},
      {"above", kEllipsoidCentre + kUp * 4000.0 - kEast * 20000.0, kEast},
  };
  for (const Case& c : misses) {
    // Values no hit here would produce, set again for each case so that a write to either output
    // is noticed.
    t1 = 123.0;
    t2 = 456.0;
    EXPECT_FALSE(e.checkCollision(c.origin, c.direction, t1, t2)) << c.name;
    EXPECT_EQ(t1, 123.0) << c.name;
    EXPECT_EQ(t2, 456.0) << c.name;
    // Without a hit the origin comes back, so a caller cannot tell a miss from the returned point
    // alone.
    EXPECT_EQ(e.findNearestIntersection(c.origin, c.direction, 1.0), c.origin) << c.name;
  }
}

TEST(CollisionEllipsoid, NormalsPointOutOfTheDome) {
  const CollisionEllipsoid e = make(false);
  expectNear(e.getNormal(kEllipsoidCentre + kUp * 3000.0), kUp, 1e-6);
  expectNear(e.getNormal(kEllipsoidCentre + kEast * 10000.0), kEast, 1e-6);
  // Below the base the wall is vertical.
  expectNear(e.getNormal(kEllipsoidCentre - kNorth * 5000.0 - kUp * 2000.0), kNorth * -1.0, 1e-6);
  // At the centre no direction is preferred. The tolerance of 0 asks for exactly the zero vector.
  expectNear(e.getNormal(kEllipsoidCentre), {0, 0, 0}, 0.0);
}

namespace {

// Builds an iso field from small constant images, so expected heights are simple sums. settings is
// declared before field because field is constructed from it. Tests add their levels first and
// then create the collision info over the field and the ellipsoid.
struct CollisionInfoTest : ::testing::Test {
  testsupport::TempDir dir;
  INIFile settings;
  IsoField field{trDatum::defaultDatum(), settings};
  CollisionEllipsoid ellipsoid = make(false);

  // The level is flat: each pixel has the same value, which the lookups return as the height for
  // this iso value. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void addLevel(const std::string& name, float iso, uint16_t value) {
    const std::string path = (dir / name).string();
    ASSERT_TRUE(isofile::writeFile(
        path, isofile::writeSingleImageRaw(header(8, 8, 1, 0), constant(8, 8, value))));
    ASSERT_TRUE(field.addSurface(path.c_str(), iso, true, -1));
  }
  Vector3<double> at(double height) const {
    // The centre of pixel (3, 3) is well inside the 8 by 8 image, away from its border.
    const GeodCoordT<float> g = pixelCentre(3, 3);
    return kSphere.toCartesian(GeodCoordT<double>(g.lat, g.lon), height);
  }
};

} // namespace

TEST_F(CollisionInfoTest, NullPartsThrowTheirMessages) {
  try {
    // The other argument is valid, so the message shows which missing part was noticed. FAIL() is
    // reached only if the constructor does not throw.
    HeightmapEllipsoidCollisionInfo info(nullptr, &ellipsoid, kSphere, settings);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No IsoField loaded.");
  }
  try {
    HeightmapEllipsoidCollisionInfo info(&field, nullptr, kSphere, settings);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No collision Ellipsoid defined.");
  }
}

TEST_F(CollisionInfoTest, HeightsComeFromTheIsoField) {
  addLevel("ground.fld", 0, 1000);
  addLevel("high.fld", 500, 1600);
  HeightmapEllipsoidCollisionInfo info(&field, &ellipsoid, kSphere, settings);
  EXPECT_NEAR(info.getTerrainHeight(at(5000), false), 1000.0, 1e-3);
  // The position is 1750 m high and the ground 1000 m, which leaves 750 m.
  EXPECT_NEAR(info.getHeightOverTerrain(at(1750), false), 750.0, 1e-3);
  // Iso 256: 1000 + 256 / 500 * 600, lowered by 156.
  EXPECT_NEAR(info.getCollisionHeight(at(3000), false), 1000.0 + 0.512 * 600.0 - 156.0, 1e-2);
  // Iso 600 lies above the top level of 500. The expected 1700 is the top height 1600 plus the
  // excess of 100; continuing the slope between the levels would give 1720.
  EXPECT_NEAR(info.getHeightDependentIsoSurfaceHeight(at(3000), 600), 1700.0, 1e-2);
  // Only the height should change: from 4321 m down to the 1000 m of the ground level.
  const Vector3<double> projected = info.projectToTerrain(at(4321));
  double height = 0;
  kSphere.toGeodetic(projected, height);
  EXPECT_NEAR(height, 1000.0, 1e-3);
  const GeodCoordT<float> g = pixelCentre(3, 3);
  // The ground is constant, so its normal should be the vertical. A dot product above 0.9999
  // allows less than one degree of tilt.
  EXPECT_GT(info.getTerrainNormal(at(0)).dot(
                kSphere.getNormalVector(GeodCoordT<double>(g.lat, g.lon))),
            0.9999);
  // Off the map: the field's substitutes.
  const Vector3<double> off = kSphere.toCartesian(GeodCoordT<double>(10, 10), 0.0);
  EXPECT_EQ(info.getTerrainHeight(off, false), 1000.0);
  EXPECT_NEAR(info.getTerrainHeight(off, true), 1000.0, 1e-3);
  // Boundary questions go to the ellipsoid.
  EXPECT_EQ(info.getBoundarySurfaceCenter(0), kEllipsoidCentre);
  EXPECT_TRUE(info.isValidPosition(kEllipsoidCentre, nullptr));
  // 5000 m above the centre is beyond the 3000 m vertical half axis.
  EXPECT_FALSE(info.isValidPosition(kEllipsoidCentre + kUp * 5000.0, nullptr));
  double t1 = 0, t2 = 0;
  EXPECT_TRUE(info.getBoundarySurfaceCollision(kEllipsoidCentre - kEast * 20000.0, kEast, t1, t2, 0));
  expectNear(info.getBoundarySurfaceNormal(kEllipsoidCentre + kUp * 3000.0, 0), kUp, 1e-6);
  expectNear(info.findValidPosition(kEllipsoidCentre + kEast * 20000.0, 0), kEllipsoidCentre + kEast * 10000.0,
             1e-6);
}

// The setting is added to the iso value of 256: 256 + 44 = 300, and 300 / 500 = 0.6 of the way
// between the levels. That gives 1360 m, lowered by 156 to 1204 m, compared with 1151.2 m without
// the setting.
TEST_F(CollisionInfoTest, CollisionIsoSurfaceHeightRaisesTheCollisionSurface) {
  addLevel("ground.fld", 0, 1000);
  addLevel("high.fld", 500, 1600);
  ASSERT_TRUE(settings.set(SETTING_COLLISION_ISO_SURFACE_HEIGHT, 44.0));
  HeightmapEllipsoidCollisionInfo info(&field, &ellipsoid, kSphere, settings);
  EXPECT_EQ(info.getCollisionIsoSurfaceHeight(), 44.0);
  EXPECT_NEAR(info.getCollisionHeight(at(3000), true), 1000.0 + 0.6 * 600.0 - 156.0, 1e-2);
}
