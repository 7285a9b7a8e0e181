// Boxes placed on a terrain by latitude and longitude (as the dataset
// builder places them) drawn by the LOD-mesh stage over the terrain stage
// on a real OpenGL context: they stand on the ground, neither floating
// above it nor hidden below it.
//
// Set KORVANE_TEST_PNG_DIR to keep the rendered frames as PNG files.

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/terrain/dataset/TerrainDatasetWriter.h"
#include "engine/terrain/lodmesh/BoxModelPlacement.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/tests/TerrainTestSupport.h"
#include "engine/terrain/tests/gl/TerrainGLTestSupport.h"

#include "tests/support/GLPixels.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>


using testsupport::Rgba;
using testsupport::colourText;
using testsupport::keepFrame;
using testsupport::nearColour;
using testsupport::windowPosition;

namespace {

constexpr int kOnTerrainWidth = 200;
constexpr int kOnTerrainHeight = 150;
const unsigned char kGround[3] = {90, 150, 70};
const testsupport::Rgb kSky = {0, 0, 64};

// On a grid 2560 m square of 10 m samples (terraintest::planeSpec), the
// ground rises 20 m per 100 m towards the east.
float groundAt(double eastMetres) { return float(1000.0 + 0.2 * eastMetres); }

class LodMeshOnTerrainGL : public ::testing::Test {
protected:
  void SetUp() override {
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kOnTerrainWidth, kOnTerrainHeight);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
    options.setFlag(RenderingOptions::FlagRenderLodMeshes, true);
    options.setFlag(RenderingOptions::FlagProgressiveRendering, false);
    options.m_lodMeshPixelError = 1.0f;
  }
  void TearDown() override {
    terraintest::releaseStages(terrain, lodMeshes);
    RenderManager::destroyInstance();
    context.reset();
  }

  // The terrain and boxes at these projected offsets from the origin.
  void build(const std::vector<Vector2<double>>& offsets, float size, float height) {
    spec = terraintest::planeSpec();
    HeightField heights;
    heights.columns = spec.grid.samplesX() + 1;
    heights.rows = spec.grid.samplesY() + 1;
    for (unsigned j = 0; j < heights.rows; ++j)
      for (unsigned i = 0; i < heights.columns; ++i)
        heights.heights.push_back(groundAt(i * spec.grid.unitScaleX));
    TextureRaster texture;
    texture.width = spec.grid.tilesX * spec.textureSize;
    texture.height = spec.grid.tilesY * spec.textureSize;
    for (unsigned n = 0; n < texture.width * texture.height; ++n)
      texture.rgb.insert(texture.rgb.end(), kGround, kGround + 3);
    const std::string terrainPath = (dir / "slope").string();
    std::string error;
    TerrainDatasetWriter writer(spec);
    ASSERT_TRUE(writer.write(terrainPath, heights, &texture, nullptr, error)) << error;

    transform = CoordinateTransform::factory()->createInstance(spec.grid.projection);
    std::vector<lodmesh::BoxPlacement> boxes;
    for (const Vector2<double>& offset : offsets) {
      GeodCoordT<double> g;
      ASSERT_TRUE(transform->transformProjectedToGeodetic(
          Vector2<double>(spec.grid.originX + offset.x, spec.grid.originY + offset.y), g));
      lodmesh::BoxPlacement box;
      box.lat = g.lat;
      box.lon = g.lon;
      box.size = size;
      box.height = height;
      boxes.push_back(box);
    }
    const std::string boxPath = (dir / "slope-models").string();
    ASSERT_TRUE(lodmesh::writeBoxModels(boxPath, spec.grid, heights, boxes, error)) << error;

    auto* terrainDataset = new TerrainDataset;
    ASSERT_TRUE(terrainDataset->open(terrainPath));
    terrain = std::make_unique<Terrain>();
    terrain->initializeGLContext(manager);
    ASSERT_TRUE(terrain->setDataset(terrainDataset));
    auto* boxDataset = new LODMeshDataset;
    ASSERT_TRUE(boxDataset->open(boxPath));
    lodMeshes = std::make_unique<LODMeshRenderer>();
    lodMeshes->initializeGLContext(manager);
    lodMeshes->initLODMesh(boxDataset);
  }

  // Through the dataset's own transform: datasets are drawn on a sphere.
  Vector3<double> cartesian(double x, double height, double y) const {
    Vector3<double> c;
    terrain->getCoordinateTransform()->transformProjectedToCartesian(
        Vector2<double>(spec.grid.originX + x, spec.grid.originY + y), height, c, false);
    return c;
  }

  Camera camera(const Vector3<double>& eye, const Vector3<double>& target) const {
    Camera c;
    c.setResolution(kOnTerrainWidth, kOnTerrainHeight, 0, 0, 1.0);
    c.setFoV(50);
    c.setLookAt(eye, target, target.normalized());
    c.setDistanceRange(10, 20000);
    return c;
  }

  void frame(const Camera& c) {
    terraintest::drawTerrainAndMeshes(*manager, *terrain, *lodMeshes, c, options,
                                      kSky[0] / 255.0f, kSky[1] / 255.0f, kSky[2] / 255.0f);
  }

  Rgba pixel(int x, int y) const { return context->pixel(x, y); }
  static bool near(const Rgba& p, const unsigned char c[3], int tolerance = 16) {
    return nearColour(p, c, tolerance);
  }

  testsupport::TempDir dir;
  TerrainDatasetSpec spec;
  std::unique_ptr<CoordinateTransform> transform;
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  RenderManager* manager = nullptr;
  std::unique_ptr<Terrain> terrain;
  std::unique_ptr<LODMeshRenderer> lodMeshes;
  RenderingOptions options;
};

} // namespace

TEST_F(LodMeshOnTerrainGL, BoxesStandOnTheSlope) {
  // Two boxes of 100 m, 60 m tall, side by side across the slope.
  build({{950, -1300}, {1250, -1300}}, 100, 60);
  // From 450 m south of them, 70 m above the ground between them: a box
  // 10 m off the ground would be 3 pixels off.
  const double midX = 1100, y = -1300;
  const Vector3<double> target = cartesian(midX, groundAt(midX) + 30, y);
  const Camera c = camera(cartesian(midX, groundAt(midX) + 70, y - 450), target);
  terraintest::renderUntilComplete(*terrain, [&] { frame(c); });
  keepFrame(*context, "lodmesh_on_terrain");
  ASSERT_GT(lodMeshes->renderVisitor().drawnMeshes(), 0u);

  const unsigned char* wall = lodmesh::kBoxWallColour;
  for (double boxX : {950.0, 1250.0}) {
    // Columns through the south wall: in the middle, where the slope buries
    // the foot by 10 m, and near the downhill corner, where the foot is the
    // ground itself and a floating box would show a gap.
    for (double along : {0.0, -44.0}) {
      const double x = boxX + along;
      const Vector3<double> foot = cartesian(x, groundAt(x), y - 50);
      const Vector3<double> top = cartesian(x, groundAt(boxX - 50) + 60, y - 50);
      const Vector2<double> footPixel = windowPosition(c, foot);
      const Vector2<double> topPixel = windowPosition(c, top);
      const int column = int(std::lround(footPixel.x));
      ASSERT_GT(column, 0);
      ASSERT_LT(column, kOnTerrainWidth);
      ASSERT_GT(topPixel.y, footPixel.y + 10) << "the wall spans some rows";
      // The lowest wall pixel of the column sits where the terrain meets
      // the wall; right under it is ground, never sky.
      int lowest = -1;
      for (int row = 0; row < kOnTerrainHeight && lowest < 0; ++row)
        if (near(pixel(column, row), wall))
          lowest = row;
      ASSERT_GE(lowest, 2) << "no wall in column " << column;
      EXPECT_NEAR(lowest, footPixel.y, 2.0) << "box at " << boxX << ", column " << along;
      EXPECT_TRUE(near(pixel(column, lowest - 2), kGround)) << colourText(pixel(column, lowest - 2));
      // From the foot to the top of the wall: wall all the way.
      for (int row = lowest; row < int(topPixel.y) - 2; ++row)
        EXPECT_TRUE(near(pixel(column, row), wall))
            << "row " << row << ": " << colourText(pixel(column, row));
    }
  }
}
