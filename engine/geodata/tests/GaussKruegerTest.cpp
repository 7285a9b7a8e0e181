// Gauss-Krueger (German grid, Bessel ellipsoid, seven-parameter shift) to
// WGS84, against an independent PROJ pipeline built from the same published
// parameters step by step. No look-up table is involved: both are PROJ's
// series, so they agree to 1e-8 degrees (about a millimetre).

#include "engine/geodata/geo/TerrainUtils.h"

#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <string>

namespace {

constexpr double kToleranceDeg = 1e-8;

struct Anchor {
  double lat, lon;
};

Anchor pipeline(int zone, double easting, double northing) {
  PJ_CONTEXT* ctx = proj_context_create();
  const std::string text =
      "+proj=pipeline +step +inv +proj=tmerc +lat_0=0 +lon_0=" + std::to_string(3 * zone) +
      " +k=1 +x_0=" + std::to_string(zone * 1000000 + 500000) +
      " +y_0=0 +ellps=bessel +step +proj=cart +ellps=bessel"
      " +step +proj=helmert +x=598.1 +y=73.7 +z=418.2 +rx=0.202 +ry=0.045 +rz=-2.455 +s=6.7"
      " +convention=position_vector +step +inv +proj=cart +ellps=WGS84"
      " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
  PJ* op = proj_create(ctx, text.c_str());
  EXPECT_NE(op, nullptr);
  PJ_COORD c = proj_trans(op, PJ_FWD, proj_coord(easting, northing, 0, 0));
  proj_destroy(op);
  proj_context_destroy(ctx);
  return {c.xy.y, c.xy.x};
}

} // namespace

TEST(GaussKrueger, AgreesWithAnIndependentPipeline) {
  struct Case {
    const char* name;
    double easting, northing;
    int zone;
  } cases[] = {
      {"Munich, zone 4", 4468000, 5333000, 4},
      {"Berlin, zone 4", 4595000, 5821000, 4},
      {"Hamburg, zone 3", 3566000, 5935000, 3},
      {"Cologne, zone 2", 2567000, 5644000, 2},
      {"Dresden, zone 5", 5411000, 5655000, 5},
      {"zone 0", 468000, 5333000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double lat = 0, lon = 0;
    ASSERT_TRUE(TerrainUtils::GKToLatLon(c.easting, c.northing, lat, lon));
    const Anchor a = pipeline(c.zone, c.easting, c.northing);
    EXPECT_NEAR(lat, a.lat, kToleranceDeg);
    EXPECT_NEAR(lon, a.lon, kToleranceDeg);
  }
}

TEST(GaussKrueger, ZoneFourUsesCentralMeridianTwelve) {
  // 32 km west of the zone's false easting: just west of 12 degrees east.
  double lat, lon;
  ASSERT_TRUE(TerrainUtils::GKToLatLon(4468000, 5333000, lat, lon));
  EXPECT_GT(lon, 11.5);
  EXPECT_LT(lon, 12.0);
  EXPECT_GT(lat, 48.0);
  EXPECT_LT(lat, 48.3);
  // Below 1000000 the zone is 0: central meridian 0, false easting 500000.
  ASSERT_TRUE(TerrainUtils::GKToLatLon(468000, 5333000, lat, lon));
  EXPECT_LT(lon, 0.0);
  EXPECT_GT(lon, -0.5);
}

TEST(GaussKrueger, FailureIsReportedNotReturnedAsACoordinate) {
  for (double easting : {std::nan(""), 1e300}) {
    double lat = 0, lon = 0;
    EXPECT_FALSE(TerrainUtils::GKToLatLon(easting, 5333000, lat, lon));
    EXPECT_EQ(lat, 91.0);
    EXPECT_EQ(lon, 181.0);
  }
}
