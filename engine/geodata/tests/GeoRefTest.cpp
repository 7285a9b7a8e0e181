// The georeference factory over a plain projection, and the raster
// georeference of a dataset's main raster.

#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/RasterGeoReference.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/tests/GeodataTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using geodatatest::utmHeader;

TEST(GeoRef, FactoryConvertsCellPointsThroughTheProjection) {
  std::unique_ptr<GeoRefFactory> f(GeoRefFactory::createInstance(utmHeader(), 2));
  ASSERT_TRUE(f);
  // 16 tiles a side halve four times to one, which makes five levels.
  EXPECT_EQ(f->levels(), 5u);
  EXPECT_EQ(f->crownLevels(), 2u);
  EXPECT_EQ(f->min_level(), 0u);

  const Vector2<double> p = f->getProjectedCoordinate(3, 5, 4, 0.25f, 0.75f);
  GeodCoordT<double> expected;
  ASSERT_TRUE(f->getCoordinateTransform().transformProjectedToGeodetic(p, expected));
  const GeodCoordT<double> g = f->getGeodeticCoordinate(3, 5, 4, 0.25f, 0.75f);
  EXPECT_EQ(g, expected);
  // The grid spans 10240 metres eastwards from 9 degrees, at most 0.14 degrees, so these bounds
  // hold for a point anywhere in it.
  EXPECT_NEAR(g.lat, 47.8, 0.2);
  EXPECT_NEAR(g.lon, 9.0, 0.2);
  EXPECT_EQ(f->getGeodeticCoordinate(0.5f, 0.5f), f->getGeodeticCoordinate(0, 0, 0, 0.5f, 0.5f));
}

TEST(GeoRef, CopiesShareTheRenderSpace) {
  std::unique_ptr<GeoRefFactory> f(GeoRefFactory::createInstance(utmHeader(), 0));
  ASSERT_TRUE(f);
  auto copy = std::make_unique<GeoRefFactory>(*f);
  EXPECT_EQ(&copy->getRenderSpace(), &f->getRenderSpace());
  EXPECT_EQ(&copy->getCoordinateTransform(), &f->getCoordinateTransform());
  // With the original gone, a copy holding just a reference would read freed memory below.
  f.reset();
  // The copy keeps the render space alive on its own.
  EXPECT_EQ(copy->getCoordinateTransform().getProjection().kind, PROJECTION_UTM);
  EXPECT_NEAR(copy->getGeodeticCoordinate(0.5f, 0.5f).lat, 47.8, 0.2);
}

TEST(GeoRef, UnusableProjectionsGiveNoFactory) {
  TerrainQuadtreeHeader h = utmHeader();
  h.projection.kind = PROJECTION_COMPOSED_TRANSVERSE_MERCATOR;
  EXPECT_EQ(GeoRefFactory::createInstance(h, 0), nullptr);
}

TEST(GeoRef, FailedConversionsGiveZero) {
  TerrainQuadtreeHeader h = utmHeader();
  h.projection.kind = PROJECTION_NONE; // a transform that converts nothing
  // Built through the constructor, so that a factory exists around this transform. A failed
  // conversion comes back as (0, 0), not as the invalid marker of 91 and 181.
  GeoRefFactory f(QuadtreeDomain(h, 0, 0, 0, 0), h.projection);
  EXPECT_EQ(f.getGeodeticCoordinate(1, 1, 1, 0.5f, 0.5f), GeodCoordT<double>(0, 0));
}

TEST(GeoRef, RasterCornersAndRanges) {
  // The origin is the centre of the first pixel, so the corners lie half a pixel further out: 1000
  // - 1 = 999 and 2000 + 1 = 2001. In the corner index, bit 0 picks the far side along x and bit 1
  // the far side along y.
  const RasterGeoReference r({1000, 2000}, {2, -2}, 100, 50);
  EXPECT_EQ(r.getCorner(0), Vector2<float>(999, 2001));
  EXPECT_EQ(r.getCorner(1), Vector2<float>(1199, 2001));
  EXPECT_EQ(r.getCorner(2), Vector2<float>(999, 1901));
  EXPECT_EQ(r.getCorner(3), Vector2<float>(1000 + 2 * 99.5f, 2000 - 2 * 49.5f));
  EXPECT_EQ(r.transformProjectedToRange(r.getCorner(0)), Vector2<float>(0, 0));
  EXPECT_EQ(r.transformProjectedToRange(r.getCorner(3)), Vector2<float>(1, 1));
  const Vector2<float> middle = r.transformProjectedToRange({1099, 1951});
  EXPECT_FLOAT_EQ(middle.x, 0.5f);
  EXPECT_FLOAT_EQ(middle.y, 0.5f);
}

TEST(GeoRef, SingularRasterMapsEverythingToHalfAPixel) {
  // A zero x unit leaves the pixel matrix without an inverse. The null matrix then sends a point
  // to pixel (0, 0), and the half-pixel shift divided by the raster size gives the result.
  const RasterGeoReference r({1000, 2000}, {0, -2}, 100, 50);
  EXPECT_EQ(r.inverse(), Matrix3x3T<float>::null);
  EXPECT_EQ(r.transformProjectedToRange({5, 7}), Vector2<float>(0.5f / 100, 0.5f / 50));
}
