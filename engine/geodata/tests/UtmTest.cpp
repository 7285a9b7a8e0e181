// UTM conversions against PROJ itself. The forward direction is PROJ's own
// projection (zone 31, longitudes shifted by whole zones), so it must agree
// with a direct projection of the zone to rounding. The inverse direction
// reads a 15 km table with quadratic interpolation; its error grows towards
// the pole. Measured maxima on the ground: 4 cm below 60 degrees latitude,
// 34 cm below 80, 1.3 m at 85 (beyond which PROJ answers directly). The
// tolerances below are those bounds with a margin.

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/TerrainUtils.h"
#include "engine/geodata/geo/UTMLut.h"

#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks conversions between latitude/longitude and UTM metres in both directions, singly, in
// batches and from several threads. ProjZone gives the reference by running PROJ directly for one
// zone, and kPlaces gives the points, many of them on edges. Forward results are compared in
// metres. Inverse results through the table go through groundDistanceM() and are held against
// lutToleranceM() for their latitude, while the exact PROJ inverse is compared in degrees. Failure
// tests also check what is left in the output, which differs between the calls.
constexpr double kForwardToleranceM = 1e-4;
constexpr double kMetresPerDegree = 111319.49;

// Takes the absolute latitude because the table serves both hemispheres: -33.9 gives 0.06 m. A
// limit belongs to the band above it, so 60 gives 0.5 m, but 85 itself still counts as table.
double lutToleranceM(double lat) {
  const double a = std::abs(lat);
  if (a < 60) return 0.06;
  if (a < 80) return 0.5;
  if (a <= 85) return 2.0;
  return 0.001; // outside the table: PROJ itself
}

// A flat approximation for points close together. Longitude differences shrink with the cosine of
// the latitude, to half at 60 degrees. Longitudes are not wrapped, so 179.9 and -179.9 would count
// as far apart.
double groundDistanceM(const GeodCoordT<double>& a, const GeodCoordT<double>& b) {
  const double dLat = (a.lat - b.lat) * kMetresPerDegree;
  const double dLon = (a.lon - b.lon) * kMetresPerDegree * std::cos(a.lat * M_PI / 180.0);
  return std::hypot(dLat, dLon);
}

// A direct PROJ projection of one zone, longitude/latitude in degrees.
class ProjZone {
public:
  ProjZone(int zone, bool south) {
    m_ctx = proj_context_create();
    const std::string crs = "+proj=utm +zone=" + std::to_string(zone) + (south ? " +south" : "") +
                            " +datum=WGS84 +type=crs";
    PJ* op = proj_create_crs_to_crs(m_ctx, "EPSG:4326", crs.c_str(), nullptr);
    // EPSG:4326 puts latitude first. Normalising gives longitude first, which is the order
    // forward() passes. It returns a new object, so the first one is destroyed separately.
    m_op = proj_normalize_for_visualization(m_ctx, op);
    proj_destroy(op);
  }
  ~ProjZone() {
    // The projection belongs to the context and has to go before it.
    proj_destroy(m_op);
    proj_context_destroy(m_ctx);
  }
  Vector2<double> forward(double lat, double lon) const {
    PJ_COORD c = proj_trans(m_op, PJ_FWD, proj_coord(lon, lat, 0, 0));
    return {c.xy.x, c.xy.y};
  }
  GeodCoordT<double> inverse(const Vector2<double>& p) const {
    PJ_COORD c = proj_trans(m_op, PJ_INV, proj_coord(p.x, p.y, 0, 0));
    // lam and phi are the first and second component of the result, in degrees here because the
    // operation runs between two reference systems.
    return {c.lp.phi, c.lp.lam};
  }

private:
  PJ_CONTEXT* m_ctx;
  PJ* m_op;
};

struct Place {
  const char* name;
  double lat, lon;
  int zone; // the plain zone, lon / 6 + 31: no Norway or Svalbard exceptions
};

// The zone column follows from the longitude alone: -58.3816 / 6 + 31 = 21.27 gives 21, and
// 5.99999 gives 31 where 6.0 gives 32.
const Place kPlaces[] = {
    {"Zugspitze", 47.4211, 10.9853, 32},
    {"Mont Blanc", 45.8326, 6.8652, 32},
    {"Matterhorn", 45.9763, 7.6586, 32},
    {"Grossglockner", 47.0742, 12.6947, 33},
    {"Bergen (Norway exception would say 32)", 60.3913, 5.3221, 31},
    {"Stavanger", 58.97, 5.7331, 31},
    {"Ny-Alesund (Svalbard exception would say 33)", 78.9246, 11.9298, 32},
    {"Svalbard west (exception would say 31)", 79.5, 8.0, 32},
    {"Longyearbyen", 78.2232, 15.6267, 33},
    {"Cape Town", -33.9, 18.4, 34},
    {"Sydney", -33.8688, 151.2093, 56},
    {"Buenos Aires", -34.6037, -58.3816, 21},
    {"Auckland", -36.8485, 174.7633, 60},
    {"Punta Arenas", -53.1638, -70.9171, 19},
    {"New York", 40.7128, -74.006, 18},
    {"zone edge, west side", 50.0, 5.99999, 31},
    {"zone edge, east side", 50.0, 6.0, 32},
    {"Greenwich west", 51.4779, -0.0001, 30},
    {"Greenwich", 51.4779, 0.0, 31},
    {"antimeridian west", 10.0, 179.9, 60},
    {"antimeridian east", 10.0, -179.9, 1},
    {"equator, south side", -0.0001, 12.0, 33},
    {"equator, central meridian", 0.0, 3.0, 31},
    {"far north", 84.0, 100.0, 47},
    {"beyond the table", 86.0, 20.0, 34},
    {"deep south", -80.0, 45.0, 38},
};

} // namespace

TEST(Utm, TableCoversHalfAZoneFromTheEquatorTo85North) {
  const UTMLut& lut = UTMCoordinateTransform::utm_lut();
  EXPECT_EQ(lut.columns(), 32u);
  EXPECT_EQ(lut.rows(), 632u);
  EXPECT_EQ(lut.resolution(), 15000.0);
  // The table starts at the central meridian, easting 500,000, and stores only the eastern half.
  // The west is read by mirroring.
  EXPECT_NEAR(lut.minX(), 500000.0, 1e-6);
  EXPECT_NEAR(lut.minY(), 0.0, 1e-6);
  // 32 columns cover 30 cells, or 450 km, so the usable range ends at node 30 and one more node
  // lies beyond it. The 632 rows likewise cover 630 cells, or 9,450 km.
  EXPECT_EQ(lut.extentX(), 30 * 15000.0);
  EXPECT_EQ(lut.extentY(), 630 * 15000.0);
  // The first node is the zone-31 origin on the equator.
  EXPECT_NEAR(lut.entry(0, 0).lat, 0.0, 1e-12);
  EXPECT_NEAR(lut.entry(0, 0).lon, 3.0, 1e-12);
}

TEST(Utm, ForwardAgreesWithProjAcrossZonesAndHemispheres) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.name);
    Vector2<double> utm;
    int zone = 0;
    bool south = false;
    ASSERT_TRUE(UTMLut::geodeticToUTM(GeodCoordT<double>(p.lat, p.lon), utm, zone, south));
    EXPECT_EQ(zone, p.zone);
    // The equator itself counts as north; latitude -0.0001 is already south, with a northing just
    // under 10,000,000.
    EXPECT_EQ(south, p.lat < 0);
    const Vector2<double> anchor = ProjZone(zone, south).forward(p.lat, p.lon);
    EXPECT_NEAR(utm.x, anchor.x, kForwardToleranceM);
    EXPECT_NEAR(utm.y, anchor.y, kForwardToleranceM);

    Vector2<double> specific;
    ASSERT_TRUE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(p.lat, p.lon), zone, south, specific));
    // Naming the zone that was chosen automatically must give the same result, so no tolerance is
    // allowed.
    EXPECT_EQ(specific, utm);
  }
}

TEST(Utm, InverseAgreesWithProjToTheTableTolerance) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.name);
    const bool south = p.lat < 0;
    const ProjZone proj(p.zone, south);
    const Vector2<double> utm = proj.forward(p.lat, p.lon);
    // The reference is PROJ's own inverse rather than the listed place, so the comparison leaves
    // out the error of PROJ's round trip.
    const GeodCoordT<double> anchor = proj.inverse(utm);

    // Through the record's transform: table first, PROJ beyond it.
    auto t = CoordinateTransform::factory()->createInstance(trProjection::utm(p.zone, south));
    GeodCoordT<double> g;
    ASSERT_TRUE(t->transformProjectedToGeodetic(utm, g));
    EXPECT_LE(groundDistanceM(g, anchor), lutToleranceM(p.lat)) << g.lat << ", " << g.lon;

    // PROJ's inverse through the shared zone-31 handle is exact.
    GeodCoordT<double> exact;
    ASSERT_TRUE(UTMLut::UTMToGeodetic(utm, p.zone, south, exact));
    EXPECT_NEAR(exact.lat, anchor.lat, 1e-9);
    EXPECT_NEAR(exact.lon, anchor.lon, 1e-9);

    // Single precision: a float northing alone is good to half a metre.
    GeodCoordT<float> gf;
    ASSERT_TRUE(t->transformProjectedToGeodetic(Vector2<float>(utm), gf));
    // The extra 3 m cover rounding in the input and the result. Near 180 degrees a float moves in
    // steps of about 1.5e-5 degrees, which is 1.7 m on the equator.
    EXPECT_LE(groundDistanceM(GeodCoordT<double>(gf), anchor), lutToleranceM(p.lat) + 3.0);
  }
}

TEST(Utm, TableMatchesProjOnAGridOverTheAlps) {
  const UTMLut& lut = UTMCoordinateTransform::utm_lut();
  const ProjZone proj(32, false);
  double worst = 0;
  for (double lat = 45.0; lat <= 48.0; lat += 0.05) {
    // Zone 32 spans 6 to 12 degrees. The grid runs half a degree past both edges and covers both
    // sides of the central meridian at 9.
    for (double lon = 5.5; lon <= 12.5; lon += 0.05) {
      const Vector2<double> utm = proj.forward(lat, lon);
      GeodCoordT<double> g;
      ASSERT_TRUE(lut.getLatLon(utm, 32, false, g));
      worst = std::max(worst, groundDistanceM(g, proj.inverse(utm)));
    }
  }
  EXPECT_LE(worst, lutToleranceM(48));
  RecordProperty("worst_ground_error_m", std::to_string(worst));
}

TEST(Utm, ZoneChoiceEdges) {
  struct Case {
    double lon;
    int zone;
    // Longitude 180 gives 180 / 6 + 31 = 61, which is reported as a failure although the zone is
    // still written, so the zone is checked in every case.
    bool inRange;
  } cases[] = {{-3.0, 30, true}, {179.9, 60, true}, {180.0, 61, false}, {-180.0, 1, true}, {0.0, 31, true}};
  for (const Case& c : cases) {
    double e, n;
    int zone;
    bool south;
    EXPECT_EQ(TerrainUtils::LatLonToUTM(10.0, c.lon, e, n, zone, south), c.inRange) << c.lon;
    EXPECT_EQ(zone, c.zone) << c.lon;
  }
}

TEST(Utm, SouthernHemisphereRoundTrip) {
  double e, n;
  int zone;
  bool south;
  ASSERT_TRUE(TerrainUtils::LatLonToUTM(-33.0, 18.0, e, n, zone, south));
  EXPECT_TRUE(south);
  EXPECT_EQ(zone, 34);
  // Southern northings count from 10,000,000 at the equator downwards. At 33 degrees south that
  // leaves roughly 6.3 million.
  EXPECT_GT(n, 5000000.0);
  double lat, lon;
  ASSERT_TRUE(TerrainUtils::UTMToLatLon(e, n, zone, south, lat, lon));
  EXPECT_NEAR(lat, -33.0, 1e-9);
  EXPECT_NEAR(lon, 18.0, 1e-9);

  // The table serves the south by symmetry.
  GeodCoordT<double> g;
  ASSERT_TRUE(UTMCoordinateTransform::utm_lut().getLatLon(Vector2<double>(e, n), zone, true, g));
  // The table interpolates, so it gets 1e-6 degrees, about 0.1 m, where PROJ's round trip above is
  // held to 1e-9.
  EXPECT_NEAR(g.lat, -33.0, 1e-6);
  EXPECT_NEAR(g.lon, 18.0, 1e-6);
}

TEST(Utm, SpecificZoneTakesTheHemisphereFromTheCaller) {
  Vector2<double> north, south;
  ASSERT_TRUE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(10, 9), 32, false, north));
  ASSERT_TRUE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(10, 9), 32, true, south));
  EXPECT_EQ(south.x, north.x);
  // The caller's hemisphere overrides the latitude: 10 degrees north in a southern zone just gets
  // the 10,000,000 m offset added.
  EXPECT_EQ(south.y, north.y + 10000000.0);

  Vector2<float> f;
  ASSERT_TRUE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<float>(47, 11), 32, false, f));
  Vector2<double> d;
  ASSERT_TRUE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(47, 11), 32, false, d));
  EXPECT_NEAR(f.x, d.x, 0.1);
  // A float near 5.2 million moves in steps of 0.5 m, and near 650,000 in steps of 0.0625 m, hence
  // the wider limit for the northing.
  EXPECT_NEAR(f.y, d.y, 0.5);
}

TEST(Utm, TableLookUpEdges) {
  const UTMLut& lut = UTMCoordinateTransform::utm_lut();
  for (int zone : {1, 31, 32, 60}) {
    GeodCoordT<double> g;
    ASSERT_TRUE(lut.getLatLon(Vector2<double>(500000, 0), zone, false, g));
    EXPECT_NEAR(g.lat, 0.0, 1e-12);
    // The table holds zone 31, whose central meridian is 3. Other zones add 6 degrees per zone:
    // zone 1 gives -177 and zone 60 gives 177.
    EXPECT_NEAR(g.lon, (zone - 31) * 6 + 3, 1e-12);
  }
  // The start value shows that a failed look-up leaves the output alone, as checked after the
  // three failures.
  GeodCoordT<double> g(1, 2);
  EXPECT_FALSE(lut.getLatLon(Vector2<double>(2000000, 5000000), 32, false, g));
  EXPECT_FALSE(lut.getLatLon(Vector2<double>(500000, 9500000), 32, false, g)); // north of 85
  // Comparisons with NaN are false, so a range test that only asks whether a value is outside
  // would let it through to the index arithmetic.
  EXPECT_FALSE(lut.getLatLon(Vector2<double>(std::nan(""), 0), 32, false, g));
  EXPECT_EQ(g, GeodCoordT<double>(1, 2));

  // West of the central meridian: mirrored.
  ASSERT_TRUE(lut.getLatLon(Vector2<double>(400000, 5200000), 32, false, g));
  EXPECT_LT(g.lon, 9.0);
  GeodCoordT<double> east;
  ASSERT_TRUE(lut.getLatLon(Vector2<double>(600000, 5200000), 32, false, east));
  // Eastings 400,000 and 600,000 lie 100 km either side of the central meridian at 9 degrees, so
  // the longitude offsets must be opposite and the latitudes equal.
  EXPECT_NEAR(g.lon - 9.0, 9.0 - east.lon, 1e-9);
  EXPECT_NEAR(g.lat, east.lat, 1e-9);

  // The float form near the table's edge stays inside it.
  GeodCoordT<float> gf;
  // The sum stays just short of 950,000, where the usable range ends, after float rounding.
  EXPECT_TRUE(lut.getLatLon(Vector2<float>(500000.0f + 449999.9f, 100.0f), 31, false, gf));
  EXPECT_TRUE(std::isfinite(gf.lat) && std::isfinite(gf.lon));
}

TEST(Utm, ZonesOffTheGridShiftWithoutOverflow) {
  // Only headers with zones 1 to 60 open; other callers still get the
  // plain shift by whole zones, never an overflowed one.
  EXPECT_TRUE(UTMLut::validZone(1));
  EXPECT_TRUE(UTMLut::validZone(60));
  const UTMLut& lut = UTMCoordinateTransform::utm_lut();
  for (int zone : {0, 61, -1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    EXPECT_FALSE(UTMLut::validZone(zone)) << zone;
    // The subtraction is done in double, because in int the smallest zone would overflow here and
    // the largest in the multiplication.
    const double shift = (double(zone) - 31) * 6;
    GeodCoordT<double> g;
    ASSERT_TRUE(lut.getLatLon(Vector2<double>(500000, 0), zone, false, g)) << zone;
    // For the extreme zones the shift is about 1.3e10 degrees, where doubles are about 2e-6 apart.
    // A tighter limit would fail on rounding alone.
    EXPECT_NEAR(g.lon - shift, 3.0, 1e-5) << zone;
    GeodCoordT<double> exact;
    ASSERT_TRUE(UTMLut::UTMToGeodetic(Vector2<double>(500000, 0), zone, false, exact)) << zone;
    EXPECT_NEAR(exact.lon - shift, 3.0, 1e-5) << zone;
  }
}

TEST(Utm, FailedConversionsAreReportedAndMarked) {
  GeodCoordT<double> g(10, 10);
  EXPECT_FALSE(UTMLut::UTMToGeodetic(Vector2<double>(1e12, 0), 32, false, g));
  // Unlike a failed table look-up, the failed PROJ inverse overwrites the output with the invalid
  // marker.
  EXPECT_EQ(g, GeodCoordT<double>::invalid());
  GeodCoordT<float> gf(10, 10);
  EXPECT_FALSE(UTMLut::UTMToGeodetic(Vector2<float>(INFINITY, 0), 32, false, gf));
  EXPECT_EQ(gf, GeodCoordT<float>::invalid());

  double lat = 0, lon = 0;
  EXPECT_FALSE(TerrainUtils::UTMToLatLon(1e12, 0, 32, false, lat, lon));
  // The failure marker here is one degree beyond the valid range, 91 and 181, so it cannot be
  // taken for a real position.
  EXPECT_EQ(lat, 91.0);
  EXPECT_EQ(lon, 181.0);

  Vector2<double> p;
  EXPECT_FALSE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(100, 9), 32, false, p));
  EXPECT_FALSE(std::isfinite(p.x));

  // A latitude off the globe: the zone is fine, the projection is not.
  double e, n;
  int zone;
  bool south;
  EXPECT_FALSE(TerrainUtils::LatLonToUTM(100.0, 9.0, e, n, zone, south));
  // The zone depends only on the longitude, 9 / 6 + 31 = 32.5, so it is right even though the call
  // fails.
  EXPECT_EQ(zone, 32);
  EXPECT_FALSE(std::isfinite(e));

  // The record's transform falls back to PROJ outside the table, and a point
  // PROJ cannot invert stays a failure.
  auto t = CoordinateTransform::factory()->createInstance(trProjection::utm(32, false));
  GeodCoordT<double> out;
  EXPECT_FALSE(t->transformProjectedToGeodetic(Vector2<double>(1e12, 0), out));
  Vector3<double> c(1, 2, 3);
  EXPECT_FALSE(t->transformProjectedToCartesian(Vector2<double>(1e12, 0), 0.0, c, false));
  // The Cartesian output keeps its old value when the inverse fails.
  EXPECT_EQ(c, Vector3<double>(1, 2, 3));
}

TEST(Utm, TileOfAPointInBavaria) {
  int x = -1, y = -1;
  ASSERT_TRUE(TerrainUtils::LatLonToTile(48.1372, 11.5756, x, y)); // Munich
  EXPECT_EQ(x % 40, 0);
  EXPECT_EQ(y % 40, 0);
  Vector2<double> utm;
  ASSERT_TRUE(UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(48.1372, 11.5756), 32, false, utm));
  // Tiles count in units of 100 m and snap down to 4 km. An easting of 691,000 would give
  // floor(172.75) x 40 = 6880, a corner at 688,000 m.
  EXPECT_EQ(x, static_cast<int>(std::floor(utm.x / 4000) * 40));
  EXPECT_EQ(y, static_cast<int>(std::floor(utm.y / 4000) * 40));
  // The tile holds the point: its corner lies at most 4 km (40 units) below it.
  EXPECT_LE(x * 100.0, utm.x);
  EXPECT_GT(x * 100.0 + 4000.0, utm.x);

  int keepX = 7, keepY = 8;
  EXPECT_FALSE(TerrainUtils::LatLonToTile(100.0, 11.0, keepX, keepY));
  EXPECT_EQ(keepX, 7);
  EXPECT_EQ(keepY, 8);
}

TEST(Utm, ConcurrentConversionsShareTheHandle) {
  // Every thread gets its own PROJ context behind the shared zone-31 handle;
  // all must see the same answers.
  Vector2<double> expected;
  int zone;
  bool south;
  ASSERT_TRUE(UTMLut::geodeticToUTM(GeodCoordT<double>(47.5, 11.5), expected, zone, south));
  // One counter per thread, so the threads share no element. The counts are read only after the
  // joins.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        Vector2<double> p;
        int z;
        bool s;
        UTMLut::geodeticToUTM(GeodCoordT<double>(47.5, 11.5), p, z, s);
        GeodCoordT<double> back;
        UTMLut::UTMToGeodetic(p, z, s, back);
        // The projected point must equal the main thread's result exactly; only the way back gets
        // a tolerance.
        if (p != expected || std::abs(back.lat - 47.5) > 1e-9) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(Utm, BatchConversionMatchesPointByPoint) {
  // Zone edges, both hemispheres, far outside the zone, and points PROJ
  // rejects, mixed so a failure cannot spoil its neighbours.
  const std::vector<GeodCoordT<double>> points = {
      {47.0, 9.0},   {47.0, 6.0},     {47.0, 12.0},  {-33.9, 18.4}, {100.0, 9.0}, {0.0, 9.0},
      {-0.0001, 9.0}, {84.9, 11.9},   {-79.9, 6.1},  {47.0, 60.0},  {std::nan(""), 9.0},
      {46.5, 8.25},  {-100.0, 9.0},   {47.2, 9.3}};
  for (bool south : {false, true}) {
    std::vector<Vector2<double>> batch;
    std::vector<bool> ok;
    GeographyAPI geography;
    geography.transformGeodeticToSpecificUTMZone(points, 32, south, batch, ok);
    ASSERT_EQ(batch.size(), points.size());
    ASSERT_EQ(ok.size(), points.size());
    std::vector<GeodCoordT<float>> pointsF;
    for (const auto& p : points) pointsF.emplace_back(static_cast<float>(p.lat), static_cast<float>(p.lon));
    std::vector<Vector2<float>> batchF(points.size());
    // The pointer form needs a real array of bool. A std::vector<bool> packs its bits and has no
    // such pointer to give.
    std::unique_ptr<bool[]> okF(new bool[points.size()]);
    UTMLut::geodeticToSpecificUTMZone(pointsF.data(), pointsF.size(), 32, south, batchF.data(), okF.get());
    int failures = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << points[i].lat << ", " << points[i].lon << (south ? " S" : " N"));
      double e = 0, n = 0;
      const bool single = geography.transformGeodeticToSpecificUTMZone(points[i].lat, points[i].lon, 32,
                                                                       south, e, n);
      EXPECT_EQ(ok[i], single);
      // Compares bytes, so batch and single results must match to the last bit. This also works
      // for failed points, where a NaN would never compare equal to itself.
      EXPECT_EQ(std::memcmp(&batch[i].x, &e, sizeof e), 0) << batch[i].x << " vs " << e;
      EXPECT_EQ(std::memcmp(&batch[i].y, &n, sizeof n), 0) << batch[i].y << " vs " << n;
      failures += !single;

      Vector2<float> f;
      EXPECT_EQ(okF[i], UTMLut::geodeticToSpecificUTMZone(pointsF[i], 32, south, f));
      EXPECT_EQ(std::memcmp(&batchF[i], &f, sizeof f), 0);
    }
    // The count is the same for both hemispheres. The point at longitude 60 is 51 degrees from the
    // central meridian and still converts.
    EXPECT_EQ(failures, 3); // lat 100, lat -100 and NaN
  }
  // The outputs start with one stale element, so an empty input has to clear them rather than
  // leave them as they were.
  std::vector<Vector2<double>> none(1);
  std::vector<bool> noneOk(1, true);
  GeographyAPI().transformGeodeticToSpecificUTMZone({}, 32, false, none, noneOk);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(noneOk.empty());
}
