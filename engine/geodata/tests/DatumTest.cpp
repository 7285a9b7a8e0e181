/*
 * Checks the datum record from its stored bytes to the geometry computed with it. Latitude and
 * longitude in degrees plus a height go to earth-centred Cartesian coordinates, and for a sphere
 * back again; the local normal, south, west, north and east vectors are tested on top of that. The
 * sphere serves as the reference for the ellipsoid, while a datum of unknown kind has to answer
 * with zeros. Double and float forms are both covered, with tolerances that follow from their
 * precision at earth radius.
 */
#include "engine/geodata/geo/Datum.h"
#include "engine/foundation/tests/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const trDatum kWgs84 = trDatum::wgs84();
// Kind 7 matches none of the known kinds. It carries a plausible radius so that the zeros expected
// from it cannot come from a zero radius.
const trDatum kUnknown = trDatum::make(7, 6378137.0, 0.0);

using foundationtest::expectNear;

} // namespace

TEST(Datum, RecordIsTwentyBytesWithoutGaps) {
  const trDatum d = trDatum::ellipsoid(6377397.155, 299.1528128);
  unsigned char bytes[20];
  // 4 + 8 + 8 bytes. With natural 8-byte alignment the radius would move from offset 4 to 8 and
  // the record would grow to 24.
  static_assert(sizeof(d) == 20, "");
  std::memcpy(bytes, &d, 20);
  int32_t kind;
  double radius, invF;
  std::memcpy(&kind, bytes, 4);
  std::memcpy(&radius, bytes + 4, 8);
  std::memcpy(&invF, bytes + 12, 8);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(radius, 6377397.155);
  EXPECT_EQ(invF, 299.1528128);
}

TEST(Datum, DefaultDatumIsTheWgs84SizedSphere) {
  const trDatum& d = trDatum::defaultDatum();
  // The same object on each call, so callers may keep the reference.
  EXPECT_EQ(&d, &trDatum::defaultDatum());
  EXPECT_EQ(d.kind, trDatum::SPHERE);
  EXPECT_EQ(d.getRadius(), 6378137.0);
  // These three points fix the axes: latitude comes first, (0, 0) lies on x, the north pole on z,
  // and longitude 90 on y. A height of 100 simply adds to the radius.
  expectNear(d.toCartesian(GeodCoordT<double>(0, 0), 0.0), Vector3<double>(6378137, 0, 0), 1e-9);
  expectNear(d.toCartesian(GeodCoordT<double>(90, 0), 0.0), Vector3<double>(0, 0, 6378137), 1e-6);
  expectNear(d.toCartesian(GeodCoordT<double>(0, 90), 100.0), Vector3<double>(0, 6378237, 0), 1e-6);
}

TEST(Datum, RadiusByKind) {
  EXPECT_EQ(trDatum::sphere(1000).getRadius(), 1000.0);
  EXPECT_EQ(trDatum::ellipsoid(6377397.155, 299.15).getRadius(), 6377397.155);
  // The WGS84 kind answers with its own radius and ignores the 5.0 stored in the record.
  EXPECT_EQ(trDatum::make(trDatum::WGS84, 5.0, 0.0).getRadius(), 6378137.0);
  EXPECT_EQ(kUnknown.getRadius(), 0.0);
}

TEST(Datum, Wgs84PolesAndEquator) {
  expectNear(kWgs84.toCartesian(GeodCoordT<double>(0, 0), 0.0), Vector3<double>(6378137, 0, 0), 1e-9);
  const Vector3<double> pole = kWgs84.toCartesian(GeodCoordT<double>(90, 0), 0.0);
  EXPECT_NEAR(pole.z, 6356752.314245179, 1e-6);
  EXPECT_NEAR(pole.x, 0.0, 1e-6);
  // A height lifts along the ellipsoid's own rules: z = (N b^2/a^2 + h) sin(phi).
  EXPECT_NEAR(kWgs84.toCartesian(GeodCoordT<double>(90, 0), 1000.0).z, 6357752.314245179, 1e-6);
}

TEST(Datum, EllipsoidWithoutFlatteningIsASphere) {
  // An inverse flattening of 0 cannot be divided by, and a negative one describes no flattened
  // ellipsoid. Both must give the plain sphere.
  for (double invF : {0.0, -3.0}) {
    const trDatum e = trDatum::ellipsoid(6000000.0, invF);
    const trDatum s = trDatum::sphere(6000000.0);
    for (const GeodCoordT<double>& g : {GeodCoordT<double>(12.5, -70), GeodCoordT<double>(-63, 140)})
      expectNear(e.toCartesian(g, 250.0), s.toCartesian(g, 250.0), 1e-6);
  }
}

TEST(Datum, SphereRoundTripsAndOtherKindsDoNotInvert) {
  const trDatum s = trDatum::sphere(6378137.0);
  const GeodCoordT<double> points[] = {{47.2, 11.4}, {-33.9, 18.4}, {89.5, -179.0}, {0, 0}};
  for (const auto& g : points) {
    double h = 0;
    const GeodCoordT<double> back = s.toGeodetic(s.toCartesian(g, 1234.5), h);
    EXPECT_NEAR(back.lat, g.lat, 1e-9);
    EXPECT_NEAR(back.lon, g.lon, 1e-9);
    EXPECT_NEAR(h, 1234.5, 1e-6);

    // The height starts at 0, so the value checked below has to come from the call.
    float hf = 0;
    const GeodCoordT<float> gf(g);
    const GeodCoordT<float> backf = s.toGeodetic(s.toCartesian(gf, 500.0f), hf);
    // 1e-4 degrees is about 11 m on the ground, well above the half-metre steps of a float at this
    // radius.
    EXPECT_NEAR(backf.lat, gf.lat, 1e-4);
    EXPECT_NEAR(backf.lon, gf.lon, 1e-4);
    EXPECT_NEAR(hf, 500.0f, 2.0f); // one float ulp at earth radius is 0.5 m
  }

  // 42 marks an untouched output. For WGS84 the inverse returns (0, 0), although the point came
  // from (10, 10), and does not write the height.
  double h = 42.0;
  const GeodCoordT<double> g = kWgs84.toGeodetic(kWgs84.toCartesian(GeodCoordT<double>(10, 10), 0.0), h);
  EXPECT_EQ(g.lat, 0.0);
  EXPECT_EQ(g.lon, 0.0);
  EXPECT_EQ(h, 42.0);
}

TEST(Datum, DatumWithoutInformationGivesZeros) {
  const GeodCoordT<double> g(45, 10);
  EXPECT_EQ(kUnknown.toCartesian(g, 10.0), Vector3<double>(0, 0, 0));
  EXPECT_EQ(kUnknown.getNormalVector(g), Vector3<double>(0, 0, 0));
  EXPECT_EQ(kUnknown.getSouthVector(g), Vector3<double>(0, 0, 0));
  EXPECT_EQ(kUnknown.getWestVector(g), Vector3<double>(0, 0, 0));
  EXPECT_EQ(kUnknown.getNorthVector(GeodCoordT<float>(g)), Vector3<float>(0, 0, 0));
  EXPECT_EQ(kUnknown.getEastVector(GeodCoordT<float>(g)), Vector3<float>(0, 0, 0));

  // The output form leaves its argument alone.
  Vector3<float> out(1, 2, 3);
  // With no position to give, the call must not write; the 1, 2, 3 would show it. The default
  // datum then fills the same vector, which proves that this form does write for a known kind.
  kUnknown.toCartesian(GeodCoordT<float>(g), 0.0f, out);
  EXPECT_EQ(out, Vector3<float>(1, 2, 3));
  trDatum::defaultDatum().toCartesian(GeodCoordT<float>(0, 0), 0.0f, out);
  EXPECT_EQ(out, Vector3<float>(6378137.0f, 0, 0));
}

TEST(Datum, NormalOfAnEmptySphereIsZeroNotNaN) {
  // With radius 0 the surface point is the origin, and scaling that to unit length would be 0 / 0.
  const trDatum empty = trDatum::sphere(0.0);
  EXPECT_EQ(empty.getNormalVector(GeodCoordT<double>(0, 0)), Vector3<double>(0, 0, 0));
  EXPECT_EQ(empty.getNormalVector(GeodCoordT<float>(0, 0)), Vector3<float>(0, 0, 0));
}

TEST(Datum, FrameVectorsOnTheSphere) {
  const trDatum& d = trDatum::defaultDatum();
  const GeodCoordT<double> g(45, 10);
  const Vector3<double> n = d.getNormalVector(g), s = d.getSouthVector(g), w = d.getWestVector(g);
  const Vector3<double> north = d.getNorthVector(g), east = d.getEastVector(g);
  // Compared exactly, since negating a floating-point vector does not round.
  EXPECT_EQ(north, -s);
  EXPECT_EQ(east, -w);
  EXPECT_NEAR(east.dot(north), 0.0, 1e-12);
  EXPECT_NEAR(east.dot(n), 0.0, 1e-12);
  EXPECT_NEAR(north.dot(n), 0.0, 1e-12);
  EXPECT_NEAR(n.length(), 1.0, 1e-12);
  EXPECT_NEAR(s.length(), 1.0, 1e-12);
  // East cross north is up: a right-handed local frame.
  expectNear(east.cross(north), n, 1e-12);

  // At (0, 0): east (0, 1, 0), north (0, 0, 1), up (1, 0, 0).
  expectNear(d.getEastVector(GeodCoordT<double>(0, 0)), Vector3<double>(0, 1, 0), 1e-15);
  expectNear(d.getNorthVector(GeodCoordT<double>(0, 0)), Vector3<double>(0, 0, 1), 1e-15);
  expectNear(d.getNormalVector(GeodCoordT<double>(0, 0)), Vector3<double>(1, 0, 0), 1e-15);

  // The float forms agree to float precision.
  const GeodCoordT<float> gf(g);
  expectNear(Vector3<double>(d.getSouthVector(gf)), s, 1e-6);
  expectNear(Vector3<double>(d.getWestVector(gf)), w, 1e-6);
  expectNear(Vector3<double>(d.getNormalVector(gf)), n, 1e-6);
}

TEST(Datum, FrameVectorsOnTheEllipsoidAreUnitDifferences) {
  const GeodCoordT<double> g(47, 11);
  const Vector3<double> s = kWgs84.getSouthVector(g);
  const Vector3<double> w = kWgs84.getWestVector(g);
  EXPECT_NEAR(s.length(), 1.0, 1e-12);
  EXPECT_NEAR(w.length(), 1.0, 1e-12);
  // The chord of 0.01 degrees points within a few hundredths of a degree of
  // the tangent of the sphere's frame.
  const trDatum& sphere = trDatum::defaultDatum();
  // 0.9999 is the cosine of about 0.8 degrees, which leaves ample room for the tilt of the chord.
  EXPECT_GT(s.dot(sphere.getSouthVector(g)), 0.9999);
  EXPECT_GT(w.dot(sphere.getWestVector(g)), 0.9999);
  EXPECT_EQ(kWgs84.getNorthVector(g), -s);

  // 46.99 is 0.01 degrees south of the point, so the difference of the two surface points, scaled
  // to length 1, is the expected south vector.
  const Vector3<double> expectedSouth =
      (kWgs84.toCartesian(GeodCoordT<double>(46.99, 11), 0.0) - kWgs84.toCartesian(g, 0.0)).normalized();
  expectNear(s, expectedSouth, 1e-15);

  const Vector3<float> sf = kWgs84.getSouthVector(GeodCoordT<float>(g));
  // The chord is about 1113 m long and float coordinates here step by 0.5 m, so the direction is
  // good to roughly one part in a thousand. The length is normalised afterwards and stays close to
  // 1.
  EXPECT_NEAR(sf.length(), 1.0f, 1e-5f);
  // Float chords of 0.01 degrees at earth radius carry metre-level rounding.
  EXPECT_GT(Vector3<double>(sf).dot(s), 0.999);
}
