// The sample region the build generates (Blanca Peak massif, from the
// Sangre de Cristo elevation model of libncarg-data): it opens, its root
// cell decodes, and the finest level carries the summit's height as GDAL
// reads it from the model, converted to metres.

#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"
#include "tests/support/SampleSummit.h"

#include <gdal.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <limits>

namespace {

const std::string kSample = std::string(KORVANE_SAMPLE_DIR) + "/blanca";
using testsupport::kSummitLat;
using testsupport::kSummitLon;
constexpr double kFeet = 0.3048;

// GDAL's reading of the model at a point: the pixel holding it.
double modelHeight(double lat, double lon) {
  GDALAllRegister();
  GDALDatasetH model = GDALOpen(KORVANE_SAMPLE_DEM, GA_ReadOnly);
  EXPECT_NE(model, nullptr);
  if (!model)
    return std::nan("");
  double gt[6];
  EXPECT_EQ(GDALGetGeoTransform(model, gt), CE_None);
  const int px = int(std::floor((lon - gt[0]) / gt[1]));
  const int py = int(std::floor((lat - gt[3]) / gt[5]));
  float value = 0;
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(model, 1), GF_Read, px, py, 1, 1, &value, 1, 1,
                         GDT_Float32, 0, 0),
            CE_None);
  GDALClose(model);
  return value * kFeet;
}

class SampleRegion : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(boost::filesystem::exists(kSample + ".wb")) << "build the sample_dataset target";
    ASSERT_TRUE(dataset.open(kSample));
    geometry = unsigned(dataset.getChannelIndex("geometry"));
    dataset.beginNextRequestFrame();
  }
  void TearDown() override {
    dataset.syncChannels();
    for (auto& held : held)
      dataset.releaseInstance(held.first, 0, 0, 0, held.second);
    dataset.finishSync();
  }
  void* cell(unsigned channel, unsigned x, unsigned y, unsigned level) {
    InstanceSlot slot;
    EXPECT_TRUE(dataset.getInstance(channel, x, y, level, 0, &slot, 1.5f, false));
    if (slot)
      held.emplace_back(channel, slot);
    return slot;
  }

  PipelineContext pipeline;
  TerrainDataset dataset{&pipeline};
  unsigned geometry = 0;
  std::vector<std::pair<unsigned, void*>> held;
};

TEST_F(SampleRegion, OpensWithItsChannelsAndConfiguration) {
  EXPECT_TRUE(dataset.is_open());
  EXPECT_TRUE(dataset.hasChannel("texturemap"));
  const GeoRefFactory* f = dataset.getGeoRefFactory();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->levels(), 4u);
  EXPECT_EQ(f->tileCountX(), 8u);
  // The model's own spacing at 37.6 degrees north, in UTM zone 13.
  EXPECT_NEAR(f->unitScale().x, 73.6, 0.5);
  EXPECT_NEAR(f->unitScale().y, -92.5, 0.5);
  EXPECT_TRUE(boost::filesystem::exists(kSample + ".ini"));
  // The region covers the summit.
  GeodCoordT<double> centre = f->getGeodeticCoordinate(0.5f, 0.5f);
  EXPECT_NEAR(centre.lat, kSummitLat, 1e-4);
  EXPECT_NEAR(centre.lon, kSummitLon, 1e-4);
}

TEST_F(SampleRegion, RootCellDecodes) {
  auto* patch = static_cast<TerrainPatch*>(cell(geometry, 0, 0, 0));
  ASSERT_NE(patch, nullptr);
  // 65 x 65 vertices: 8192 surface triangles, 512 in the skirt.
  EXPECT_EQ(patch->n_triangles(), 8704u);
  const unsigned texture = unsigned(dataset.getChannelIndex("texturemap"));
  auto* map =
      dynamic_cast<TextureMapInstantiator*>(static_cast<TextureMap*>(cell(texture, 0, 0, 0)));
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->isDecoded());
  EXPECT_EQ(map->encoding(), unsigned(ImageCodec::IMAGE_DXT1));
}

TEST_F(SampleRegion, SummitHeightMatchesTheModel) {
  const double reference = modelHeight(kSummitLat, kSummitLon);
  // The summit pixel at 3 arc-seconds; the peak itself is 4372 m.
  EXPECT_NEAR(reference, 4235, 2);

  const GeoRefFactory* f = dataset.getGeoRefFactory();
  ASSERT_NE(f, nullptr);
  Vector2<double> projected;
  ASSERT_TRUE(dataset.getCoordinateTransform()->transformGeodeticToProjected(
      GeodCoordT<double>(kSummitLat, kSummitLon), projected));
  // Fractions of the root patch, then the finest cell and the place in it.
  const unsigned finest = f->levels() - 1;
  const Vector2<float> root = f->getCellCoordinate(projected);
  const double fx = root.x * double(1u << finest), fy = root.y * double(1u << finest);
  const unsigned x = unsigned(fx), y = unsigned(fy);
  const double u = fx - x, v = fy - y;

  auto* patch = static_cast<TerrainPatch*>(cell(geometry, x, y, finest));
  ASSERT_NE(patch, nullptr);
  const TerrainPatch::MeshType* mesh = patch->mesh();
  const unsigned positions = mesh->positionCount();
  const unsigned surface = positions - (2 * positions - patch->n_triangles() - 2);
  double nearest = std::numeric_limits<double>::max();
  double height = 0;
  for (unsigned i = 0; i < surface; ++i) {
    const float* p = mesh->positions() + 3 * i;
    const double d = std::hypot(p[0] - u, -p[1] - v);
    if (d < nearest) {
      nearest = d;
      height = p[2];
    }
  }
  // The summit is a vertex (the builder centres the grid on it).
  const double sample = 1.0 / f->patchSize();
  EXPECT_LT(nearest, 0.05 * sample);
  const double metresPerUnit = f->patchSize() * f->unitScale().x;
  height *= metresPerUnit;

  TerrainQuadtreeHeader header;
  ASSERT_TRUE(dataset.get_header("geometry", header));
  EXPECT_NEAR(height, reference, header.zFactor) << "summit cell " << x << "," << y;

  // The cell's bounding box holds it.
  AABB2<float> bounds;
  float min = 0, max = 0;
  dataset.getBBFactory()->getProjectedBounds(x, y, finest, 0, bounds, min, max);
  EXPECT_LE(min, height);
  EXPECT_GE(max, height);
  EXPECT_TRUE(bounds.contains(float(projected.x), float(projected.y)));
}

} // namespace
