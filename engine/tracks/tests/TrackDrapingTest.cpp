// Points added between a track's own before it takes the terrain's heights.

#include "engine/tracks/TrackDraping.h"

#include <gtest/gtest.h>

namespace {

const char* const kLatLong = "+proj=latlong +datum=wgs84 +ellps=wgs84";

TEST(TrackDraping, LongPiecesGetEvenPointsAndTheOwnPointsStay) {
  // 0.01 degrees of latitude is about 1112 m; the second piece is short.
  ResidentLineString3<float> line({{-105.5f, 37.50f, 3000.0f}, {-105.5f, 37.51f, 3100.0f}, {-105.5f, 37.5101f, 3101.0f}},
                                  kLatLong);
  auto out = trackdraping::densified(line, 20.0f, 100000);
  const auto& v = out->getVertices();
  ASSERT_EQ(v.size(), 58u); // 56 pieces of under 20 m, then the short one
  EXPECT_EQ(out->getSRS(), kLatLong);
  EXPECT_EQ(v.front(), line.getVertex(0));
  EXPECT_EQ(v[56], line.getVertex(1));
  EXPECT_EQ(v.back(), line.getVertex(2));
  for (std::size_t i = 1; i < 56; ++i) {
    EXPECT_GT(v[i].y, v[i - 1].y);
    EXPECT_NEAR(v[i].y - v[i - 1].y, 0.01f / 56, 1e-5f);
    EXPECT_NEAR(v[i].z, 3000.0f + 100.0f * float(i) / 56, 0.01f);
  }
}

TEST(TrackDraping, MetresCapsAndTooShortLines) {
  ResidentLineString3<float> metres({{0, 0, 0}, {100, 0, 10}}, "+proj=utm +zone=13 +datum=WGS84");
  EXPECT_EQ(trackdraping::densified(metres, 20.0f, 1000)->getVertexCount(), 6u);
  // At most this many points: the spacing grows.
  EXPECT_LE(trackdraping::densified(metres, 1.0f, 12)->getVertexCount(), 12u);
  EXPECT_EQ(trackdraping::densified(metres, 1.0f, 2)->getVertexCount(), 2u);
  ResidentLineString3<float> one({{1, 2, 3}}, kLatLong);
  EXPECT_EQ(trackdraping::densified(one, 20.0f, 1000)->getVertexCount(), 1u);
  EXPECT_EQ(trackdraping::densified(metres, 0.0f, 1000)->getVertexCount(), 2u);
}

} // namespace
