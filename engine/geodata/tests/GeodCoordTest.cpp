/*
 * Pins down the geodetic coordinate types: the out-of-range default that marks a failure, the
 * range check that rejects it, and the field order and size that raw memory access relies on.
 */
#include "engine/geodata/geo/GeodCoord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(GeodCoord, StartsAsTheFailureMarker) {
  GeodCoordT<double> g;
  EXPECT_EQ(g.lat, 91.0);
  EXPECT_EQ(g.lon, 181.0);
  EXPECT_FALSE(g.isValid());
  EXPECT_EQ(g, GeodCoordT<double>::invalid());

  GeodCoordHT<float> h;
  EXPECT_EQ(h.lat, 91.0f);
  EXPECT_EQ(h.lon, 181.0f);
  EXPECT_EQ(h.height, 0.0f);
}

TEST(GeodCoord, ValidityCoversTheGlobeOnly) {
  struct Case {
    double lat, lon;
    bool valid;
  } cases[] = {{0, 0, true},      {90, 180, true},   {-90, -180, true}, {90.5, 0, false},
               {0, -180.5, false}, {91, 181, false},
               {std::numeric_limits<double>::quiet_NaN(), 0, false},
               {0, std::numeric_limits<double>::infinity(), false}};
  // NaN compares false with every limit, so validity has to be asked as lying within the range;
  // the limits themselves, 90 and 180, count as valid.
  for (const Case& c : cases)
    EXPECT_EQ(GeodCoordT<double>(c.lat, c.lon).isValid(), c.valid) << c.lat << ", " << c.lon;
}

TEST(GeodCoord, LatitudeComesFirstInMemory) {
  GeodCoordT<double> g(47.5, 11.25);
  const double* raw = reinterpret_cast<const double*>(&g);
  EXPECT_EQ(raw[0], 47.5);
  EXPECT_EQ(raw[1], 11.25);
  EXPECT_EQ(sizeof(GeodCoordT<double>), 2 * sizeof(double));

  GeodCoordT<float> f(g);
  EXPECT_EQ(f.lat, 47.5f);
  EXPECT_EQ(f.lon, 11.25f);
}
