/*
 * Checks the projection record from its stored bytes through to the coordinate transforms built
 * from it. A record is made by hand or parsed from WKT, the factory picks a transform class by its
 * kind, and results are compared with PROJ called directly or with the datum's own arithmetic.
 * Axis order matters throughout: projected geographic points are longitude first, while GeodCoordT
 * takes latitude first. The last tests cover process-wide state, namely the driver registrations,
 * which must be zero when their test starts, and the OGR lock.
 */
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/geodata/geo/Projection.h"

#include "engine/geodata/tests/SrsTextSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

using geodatatest::wktOf;

// The projection and header records are packed to 4 bytes as they are
// stored: their doubles are compared as copies, never bound by reference.
namespace {

// Checks the parser's return value against expected and hands back the record either way, so the
// caller can inspect its fields.
trProjection fromWkt(const std::string& wkt, bool expected = true) {
  trProjection p;
  EXPECT_EQ(p.fromWKT(wkt.c_str()), expected);
  return p;
}

// PROJ's own answer, as the independent anchor.
Vector2<double> projForward(const char* crs, double lat, double lon) {
  // A context of its own keeps this answer apart from any PROJ state the engine holds.
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* op = proj_create_crs_to_crs(ctx, "EPSG:4326", crs, nullptr);
  // EPSG:4326 is defined latitude first; normalising makes the operation take longitude first,
  // which is why proj_coord gets lon before lat. It returns a new object, so both need destroying,
  // and before their context.
  PJ* norm = proj_normalize_for_visualization(ctx, op);
  PJ_COORD c = proj_trans(norm, PJ_FWD, proj_coord(lon, lat, 0, 0));
  proj_destroy(norm);
  proj_destroy(op);
  proj_context_destroy(ctx);
  return {c.xy.x, c.xy.y};
}

} // namespace

// Pins the byte offsets, since the record is stored as it lies in memory. A moved field would make
// existing data unreadable.
TEST(Projection, RecordLayout) {
  trProjection p = trProjection::utm(33, true);
  unsigned char bytes[4124];
  // Copying out avoids reading misaligned fields in place. The datum begins at byte 4104, which
  // leaves it the last 20 of the 4124 bytes.
  std::memcpy(bytes, &p, sizeof bytes);
  int32_t kind, zone;
  std::memcpy(&kind, bytes, 4);
  std::memcpy(&zone, bytes + 4, 4);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(zone, 33);
  EXPECT_EQ(bytes[8], 1);
  int32_t datumKind;
  std::memcpy(&datumKind, bytes + 4104, 4);
  EXPECT_EQ(datumKind, trDatum::WGS84);

  // Five different values, so two swapped fields would show. They follow the 4-byte kind directly
  // and fill bytes 4 to 43, off the usual 8-byte alignment of a double.
  trProjection tm = trProjection::transverseMercator(1, 2, 3, 4, 5);
  std::memcpy(bytes, &tm, sizeof bytes);
  double values[5];
  std::memcpy(values, bytes + 4, sizeof values);
  EXPECT_EQ(values[0], 1); // latitude of origin
  EXPECT_EQ(values[1], 2); // central meridian
  EXPECT_EQ(values[2], 3); // scale
  EXPECT_EQ(values[3], 4); // false easting
  EXPECT_EQ(values[4], 5); // false northing

  trProjection c;
  c.kind = PROJECTION_COMPOSED;
  std::strcpy(c.parameters.composed.referenceFile, "zones.geo");
  c.parameters.composed.firstZoneColumn = 7;
  c.parameters.composed.firstZoneRow = 9;
  std::memcpy(bytes, &c, sizeof bytes);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 4), "zones.geo");
  uint32_t col, row;
  // The name starts at byte 4 and the column at 260, which leaves 256 bytes for the file name with
  // its terminator.
  std::memcpy(&col, bytes + 260, 4);
  std::memcpy(&row, bytes + 264, 4);
  EXPECT_EQ(col, 7u);
  EXPECT_EQ(row, 9u);
}

TEST(Projection, FromWktUtmNorthAndSouth) {
  // EPSG numbers UTM on WGS84 as 326 plus the zone in the north and 327 plus the zone in the
  // south, so 32632 is zone 32 north and 32733 is zone 33 south.
  trProjection north = fromWkt(wktOf("EPSG:32632"));
  EXPECT_EQ(north.kind, PROJECTION_UTM);
  EXPECT_EQ(north.utmZone(), 32);
  EXPECT_EQ(north.parameters.utm.southern, 0);
  EXPECT_EQ(north.geographic, 0);
  EXPECT_EQ(north.datum.kind, trDatum::WGS84);

  trProjection south = fromWkt(wktOf("EPSG:32733"));
  EXPECT_EQ(south.kind, PROJECTION_UTM);
  EXPECT_EQ(south.utmZone(), 33);
  EXPECT_EQ(south.parameters.utm.southern, 1);
}

TEST(Projection, FromWktGeographicIsASphereOfTheSemiMajorAxis) {
  trProjection p = fromWkt(wktOf("EPSG:4326"));
  EXPECT_EQ(p.kind, PROJECTION_GEOGRAPHIC);
  EXPECT_EQ(p.geographic, 1);
  EXPECT_EQ(p.datum.kind, trDatum::SPHERE);
  // Only the semi-major axis of WGS84 survives; the flattening is dropped, which the record
  // expresses as an inverse flattening of 0.
  EXPECT_EQ(double(p.datum.radius), 6378137.0);
  EXPECT_EQ(double(p.datum.inverseFlattening), 0.0);
}

TEST(Projection, FromWktTransverseMercator) {
  // Gauss-Krueger zone 4 on Bessel.
  trProjection p = fromWkt(wktOf("EPSG:31468"));
  EXPECT_EQ(p.kind, PROJECTION_TRANSVERSE_MERCATOR);
  // Zone 4 of this three-degree system has its meridian at 4 * 3 = 12 degrees, and its easting is
  // 4 million plus 500000.
  EXPECT_EQ(double(p.parameters.tm.centralMeridian), 12.0);
  EXPECT_EQ(double(p.parameters.tm.falseEasting), 4500000.0);
  EXPECT_EQ(double(p.parameters.tm.scaleFactor), 1.0);
  EXPECT_EQ(double(p.parameters.tm.latitudeOfOrigin), 0.0);
  EXPECT_EQ(double(p.parameters.tm.falseNorthing), 0.0);
  EXPECT_EQ(p.datum.kind, trDatum::WGS84);
}

TEST(Projection, UnhandledAndUnreadableReferences) {
  {
    testsupport::LogCapture capture;
    // Starts from a filled record, so that the reset of kind to none can be seen.
    trProjection p = trProjection::utm(32, false);
    EXPECT_FALSE(p.fromWKT(wktOf("EPSG:2154").c_str())); // Lambert conformal conic
    EXPECT_EQ(p.kind, PROJECTION_NONE);
    EXPECT_EQ(p.datum.kind, trDatum::WGS84); // left as it was
    EXPECT_NE(capture.out().find("WARNING: Unhandled projection!\n"), std::string::npos);
  }
  {
    testsupport::LogCapture capture;
    trProjection p = trProjection::utm(32, false);
    EXPECT_FALSE(p.fromWKT("this is no WKT"));
    EXPECT_EQ(p.kind, PROJECTION_NONE);
    // Text that cannot be parsed fails without the warning, which is kept for references that were
    // read but have no matching kind.
    EXPECT_EQ(capture.out().find("WARNING"), std::string::npos);
  }
}

TEST(Projection, TextForm) {
  struct Case {
    trProjection projection;
    std::string text;
  };
  trProjection none;
  // A datum kind the printer does not know, to reach its last text.
  none.datum = trDatum::make(9, 0, 0);
  trProjection composed;
  // Only the datum line is expected, since this kind prints no line of its own. The sphere of
  // radius 6378137 is the datum of a default record.
  composed.kind = PROJECTION_COMPOSED;
  trProjection composedTm;
  composedTm.kind = PROJECTION_COMPOSED_TRANSVERSE_MERCATOR;
  composedTm.datum = trDatum::ellipsoid(6377397.155, 299.1528128);
  const Case cases[] = {
      {trProjection::utm(33, false), "UTM projection, zone 33\nWGS84 datum\n"},
      {trProjection::latLon(trDatum::sphere(6378137.0)),
       "Geographic coordinates\nSpherical datum with radius : 6378137\n"},
      {trProjection::transverseMercator(0, 9, 0.9996, 500000.125, 0, trDatum::sphere(6370997.5)),
       "Transverse Mercator, false easting 500000.125, false northing 0, scale 0.9996\n"
       "Spherical datum with radius : 6370997.5\n"},
      {none, "No projection information\nNo datum information\n"},
      {composed, "Spherical datum with radius : 6378137\n"},
      {composedTm, "Composed Transverse Mercator\nEllipsoid datum\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream os;
    // With 3 digits the stream alone would print 500000.125 as 5e+05. The expected texts have all
    // digits, so the operator must set its own precision and then put the caller's back.
    os.precision(3);
    os << c.projection;
    EXPECT_EQ(os.str(), c.text);
    EXPECT_EQ(os.precision(), 3); // restored
  }
}

TEST(Projection, FactoryPicksTheTransformByKind) {
  auto* factory = CoordinateTransform::factory();
  // Repeated calls return the same factory object.
  ASSERT_EQ(factory, CoordinateTransform::factory());
  trProjection p;
  auto t0 = factory->createInstance(p);
  // Applied to the object, typeid gives its dynamic type, so this demands exactly the base class
  // and would reject a derived one.
  EXPECT_EQ(typeid(*t0), typeid(CoordinateTransform));
  p.kind = PROJECTION_GEOGRAPHIC;
  EXPECT_EQ(typeid(*factory->createInstance(p)), typeid(LatLonCoordinateTransform));
  p.kind = PROJECTION_COMPOSED;
  EXPECT_EQ(typeid(*factory->createInstance(p)), typeid(LatLonCoordinateTransform));
  p = trProjection::utm(32, false);
  EXPECT_EQ(typeid(*factory->createInstance(p)), typeid(UTMCoordinateTransform));
  p = trProjection::transverseMercator(0, 9, 0.9996, 500000, 0);
  EXPECT_EQ(typeid(*factory->createInstance(p)), typeid(OGRSRSCoordinateTransform));

  // Built with false, the factory has no class for UTM and falls back to the general OGR
  // transform, where the shared factory picks the UTM one.
  CoordinateTransformFactory empty(false);
  EXPECT_EQ(typeid(*empty.createInstance(trProjection::utm(32, false))),
            typeid(OGRSRSCoordinateTransform));
}

TEST(Projection, NoProjectionConvertsNothing) {
  auto t = CoordinateTransform::factory()->createInstance(trProjection());
  // Having no projection is a valid state: the transform counts as initialised, yet each
  // conversion returns false and leaves the caller's output point as it was.
  EXPECT_TRUE(t->isInitialised());
  GeodCoordT<double> g;
  Vector2<double> p(1, 2);
  EXPECT_FALSE(t->transformProjectedToGeodetic(p, g));
  EXPECT_EQ(g, GeodCoordT<double>::invalid());
  EXPECT_FALSE(t->transformGeodeticToProjected(GeodCoordT<double>(1, 2), p));
  EXPECT_EQ(p, Vector2<double>(1, 2));
  Vector3<double> c(5, 5, 5);
  EXPECT_FALSE(t->transformProjectedToCartesian(p, 0.0, c, false));
  EXPECT_EQ(c, Vector3<double>(5, 5, 5));
}

TEST(Projection, UnknownKindsHaveNoOgrTransformations) {
  for (int32_t kind : {5, 6, -1}) {
    trProjection p;
    p.kind = kind;
    auto t = CoordinateTransform::factory()->createInstance(p);
    // Unlike a record without projection, an unknown kind gives a transform that reports itself as
    // not initialised.
    EXPECT_FALSE(t->isInitialised());
    GeodCoordT<float> g;
    Vector2<float> xy(1, 2);
    EXPECT_FALSE(t->transformProjectedToGeodetic(xy, g));
    EXPECT_FALSE(t->transformGeodeticToProjected(GeodCoordT<float>(1, 2), xy));
    Vector3<float> c;
    EXPECT_FALSE(t->transformProjectedToCartesian(xy, 0.0f, c, true));
    Vector3<double> local;
    EXPECT_FALSE(t->transformProjectedToLocalCartesian(Vector2<double>(1, 2), Vector3<double>(), local));
  }
}

TEST(Projection, LatLonSwapsAxes) {
  auto t = CoordinateTransform::factory()->createInstance(trProjection::latLon());
  GeodCoordT<double> g;
  // 11.5 and 47.25 are exact in binary, even as float, so the swap can be compared for equality.
  ASSERT_TRUE(t->transformProjectedToGeodetic(Vector2<double>(11.5, 47.25), g));
  EXPECT_EQ(g, GeodCoordT<double>(47.25, 11.5));
  Vector2<float> p;
  ASSERT_TRUE(t->transformGeodeticToProjected(GeodCoordT<float>(47.25f, 11.5f), p));
  EXPECT_EQ(p, Vector2<float>(11.5f, 47.25f));
}

TEST(Projection, TransverseMercatorThroughOgrMatchesUtm) {
  // UTM zone 32 is a Transverse Mercator with these parameters: the OGR path
  // must give what PROJ gives for EPSG:32632, longitude first.
  auto tm = CoordinateTransform::factory()->createInstance(
      trProjection::transverseMercator(0, 9, 0.9996, 500000, 0));
  auto utm = CoordinateTransform::factory()->createInstance(trProjection::utm(32, false));
  ASSERT_TRUE(tm->isInitialised());
  const GeodCoordT<double> g(47, 11);
  Vector2<double> a, b;
  ASSERT_TRUE(tm->transformGeodeticToProjected(g, a));
  ASSERT_TRUE(utm->transformGeodeticToProjected(g, b));
  // The helper takes latitude first, like GeodCoordT. The tolerance of 1e-3 below is a millimetre,
  // as the results are in metres.
  const Vector2<double> anchor = projForward("EPSG:32632", 47, 11);
  EXPECT_NEAR(a.x, anchor.x, 1e-3);
  EXPECT_NEAR(a.y, anchor.y, 1e-3);
  EXPECT_NEAR(b.x, anchor.x, 1e-3);
  EXPECT_NEAR(b.y, anchor.y, 1e-3);

  GeodCoordT<double> back;
  ASSERT_TRUE(tm->transformProjectedToGeodetic(a, back));
  EXPECT_NEAR(back.lat, 47, 1e-9);
  EXPECT_NEAR(back.lon, 11, 1e-9);

  GeodCoordT<float> backf;
  // A northing of about 5.2 million has a float step of half a metre, some 5e-6 degrees, hence the
  // wider tolerance of 1e-4.
  ASSERT_TRUE(tm->transformProjectedToGeodetic(Vector2<float>(a), backf));
  EXPECT_NEAR(backf.lat, 47, 1e-4);
  EXPECT_NEAR(backf.lon, 11, 1e-4);
}

TEST(Projection, OgrTransformationsOfARecord) {
  trProjection none;
  // Null is the answer for a record without projection, so callers must check before using the
  // result.
  EXPECT_EQ(none.createGeodeticToProjectedTransform(), nullptr);
  EXPECT_EQ(none.createProjectedToGeodeticTransform(), nullptr);

  // Geographic: the identity, longitude first.
  OGRCoordinateTransformation* identity = trProjection::latLon().createGeodeticToProjectedTransform();
  ASSERT_NE(identity, nullptr);
  double x = 11, y = 47;
  // Transform converts in place, so x and y are both input and result.
  ASSERT_TRUE(identity->Transform(1, &x, &y));
  EXPECT_NEAR(x, 11, 1e-12);
  EXPECT_NEAR(y, 47, 1e-12);
  OCTDestroyCoordinateTransformation(identity);

  OGRCoordinateTransformation* south = trProjection::utm(34, true).createGeodeticToProjectedTransform();
  ASSERT_NE(south, nullptr);
  // Longitude goes into x and latitude into y. Southern zones add a false northing of 10000000, so
  // the resulting y is positive despite the southern latitude.
  x = 18.4;
  y = -33.9;
  ASSERT_TRUE(south->Transform(1, &x, &y));
  const Vector2<double> anchor = projForward("EPSG:32734", -33.9, 18.4);
  EXPECT_NEAR(x, anchor.x, 1e-3);
  EXPECT_NEAR(y, anchor.y, 1e-3);
  OCTDestroyCoordinateTransformation(south);
}

TEST(Projection, ProjectedToCartesianSnapsToTenKilometres) {
  trProjection p = trProjection::latLon(trDatum::sphere(6378137.0));
  auto t = CoordinateTransform::factory()->createInstance(p);
  Vector3<double> exact, snapped;
  ASSERT_TRUE(t->transformProjectedToCartesian(Vector2<double>(11.3, 47.7), 512.0, exact, false));
  ASSERT_TRUE(t->transformProjectedToCartesian(Vector2<double>(11.3, 47.7), 512.0, snapped, true));
  const Vector3<double> expected = p.datum.toCartesian(GeodCoordT<double>(47.7, 11.3), 512.0);
  EXPECT_EQ(exact, expected);
  for (int i = 0; i < 3; ++i) {
    // The remainder can be compared with exactly 0 because multiples of 10000 of this size are
    // whole numbers a double holds exactly.
    EXPECT_EQ(std::fmod(snapped[i], 10000.0), 0.0);
    // Rounding goes to the nearest multiple, so an axis moves by half a step at most: 4213400
    // would become 4210000.
    EXPECT_LE(std::abs(snapped[i] - exact[i]), 5000.0);
  }
  Vector3<float> snappedf;
  ASSERT_TRUE(t->transformProjectedToCartesian(Vector2<float>(11.3f, 47.7f), 512.0f, snappedf, true));
  // The snapped values are whole numbers below 2^24 and so exact in float as well; both precisions
  // give the same point.
  EXPECT_EQ(Vector3<double>(snappedf), snapped);

  Vector3<float> local;
  // An origin close to the point keeps the difference small. It is taken in double and only then
  // narrowed to float, which preserves digits that a float position this far from the centre would
  // lose.
  const Vector3<double> origin(4000000, 800000, 4600000);
  ASSERT_TRUE(t->transformProjectedToLocalCartesian(Vector2<double>(11.3, 47.7), origin, local));
  // The local conversion takes no height, so it is compared with the surface point at height 0.
  const Vector3<double> surface = p.datum.toCartesian(GeodCoordT<double>(47.7, 11.3), 0.0);
  EXPECT_EQ(local, Vector3<float>(surface - origin));
}

TEST(Projection, CartesianToProjectedWritesHeightOnSpheresOnly) {
  auto sphereT = CoordinateTransform::factory()->createInstance(trProjection::latLon(trDatum::sphere(6378137.0)));
  const Vector3<float> c = trDatum::defaultDatum().toCartesian(GeodCoordT<float>(10, 20), 300.0f);
  Vector2<float> p;
  // A height the conversion would not produce here, so the test can tell whether h was written.
  float h = -1;
  ASSERT_TRUE(sphereT->transformCartesianToProjected(c, p, h));
  EXPECT_NEAR(p.x, 20, 1e-4);
  EXPECT_NEAR(p.y, 10, 1e-4);
  // The inputs are floats of up to several million metres with steps of up to half a metre, so the
  // height is only good to about a metre.
  EXPECT_NEAR(h, 300, 1.0);

  auto utm = CoordinateTransform::factory()->createInstance(trProjection::utm(32, false));
  h = -1;
  // The return value is not checked; the test only asks that the height stays untouched on this
  // datum.
  utm->transformCartesianToProjected(c, p, h);
  EXPECT_EQ(h, -1); // WGS84 does not invert
}

TEST(Projection, DriversRegisterOnce) {
  EXPECT_EQ(GDALDriverResource::registrations(), 0);
  GDALDriverResource::RegisterAll();
  GDALDriverResource::RegisterAll();
  // Two calls count as a single registration, so registering is not reference counted.
  EXPECT_EQ(GDALDriverResource::registrations(), 1);
  OGRDriverResource::RegisterAll();
  EXPECT_EQ(OGRDriverResource::registrations(), 1);
  EXPECT_NE(GDALGetDriverByName("GTiff"), nullptr);
  EXPECT_NE(GDALGetDriverByName("ESRI Shapefile"), nullptr);

  // One release on the GDAL side clears the OGR count too.
  GDALDriverResource::release();
  EXPECT_EQ(GDALDriverResource::registrations(), 0);
  EXPECT_EQ(OGRDriverResource::registrations(), 0);
  OGRDriverResource::release(); // nothing left: harmless
  // Registering must work again after a release; the last line then leaves the process without
  // registrations, as the test found it.
  GDALDriverResource::RegisterAll();
  EXPECT_NE(GDALGetDriverByName("GTiff"), nullptr);
  GDALDriverResource::release();
}

TEST(Projection, OgrLockSerialisesItsTakers) {
  // Plain integers on purpose: only the lock keeps the two threads apart. If it failed, one thread
  // could find the other's increment and see 2.
  int inside = 0, overlaps = 0;
  auto worker = [&] {
    for (int i = 0; i < 2000; ++i) {
      // Taken and released in each round, which gives the threads 4000 chances in total to
      // collide.
      OgrLock lock;
      if (++inside != 1) ++overlaps;
      --inside;
    }
  };
  std::thread a(worker), b(worker);
  // Both joins come before overlaps is read, so the final value is visible here.
  a.join();
  b.join();
  EXPECT_EQ(overlaps, 0);
}
