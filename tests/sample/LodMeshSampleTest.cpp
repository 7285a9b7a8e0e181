// End to end: the sample region of the build tree with the boxes the
// dataset builder placed on it ("<sample>-models"), drawn by the terrain
// and LOD-mesh stages from south-west of the first box, and judged by
// robust measures: the box shows its roof and walls, and the terrain right
// under its walls lies at the box's foot, not behind it.
//
// Set KORVANE_TEST_PNG_DIR to keep the rendered frame as a PNG file.

#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/terrain/lodmesh/BoxModelPlacement.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/tests/gl/TerrainGLTestSupport.h"
#include "tests/support/GLPixels.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kMeshWidth = 240;
constexpr int kMeshHeight = 180;
const char* const kSampleDataset = KORVANE_SAMPLE_DATASET;
// The first box of the sample: 400 m square, 250 m tall.
constexpr double kBoxLat = 37.545, kBoxLon = -105.525;
constexpr double kBoxSize = 400, kBoxHeight = 250;

class LodMeshSample : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string models = std::string(kSampleDataset) + "-models";
    // The build makes it (sample_dataset), or fails without the elevation model.
    ASSERT_TRUE(boost::filesystem::exists(models + ".wb"))
        << "the build should have made the sample models " << models;
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kMeshWidth, kMeshHeight);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
    auto* terrainDataset = new TerrainDataset(&pipeline);
    ASSERT_TRUE(terrainDataset->open(kSampleDataset));
    terrain = std::make_unique<Terrain>();
    terrain->initializeGLContext(manager);
    ASSERT_TRUE(terrain->setDataset(terrainDataset));
    auto* boxes = new LODMeshDataset(&pipeline);
    ASSERT_TRUE(boxes->open(models));
    lodMeshes = std::make_unique<LODMeshRenderer>();
    lodMeshes->initializeGLContext(manager);
    lodMeshes->initLODMesh(boxes);
    // As the renderer sets it from TERRAIN_MINLEVEL.
    LODVisitor::setMinTraversalLevel(2);
    options.setFlag(RenderingOptions::FlagRenderLodMeshes, true);
  }
  void TearDown() override {
    terraintest::releaseStages(terrain, lodMeshes);
    LODVisitor::setMinTraversalLevel(0);
    if (manager)
      RenderManager::destroyInstance();
    context.reset();
  }

  Vector3<double> cartesian(const Vector2<double>& p, double height) const {
    Vector3<double> c;
    terrain->getCoordinateTransform()->transformProjectedToCartesian(p, height, c, false);
    return c;
  }

  void frame(const Camera& c) {
    // Magenta: no texel of the region has it.
    terraintest::drawTerrainAndMeshes(*manager, *terrain, *lodMeshes, c, options, 1, 0, 1);
  }

  static bool near(const testsupport::Rgba& p, const unsigned char c[3], int tolerance = 14) {
    return testsupport::nearColour(p, c, tolerance);
  }

  // Shared by both datasets, as the viewer's are.
  PipelineContext pipeline;
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  RenderManager* manager = nullptr;
  std::unique_ptr<Terrain> terrain;
  std::unique_ptr<LODMeshRenderer> lodMeshes;
  RenderingOptions options;
};

} // namespace

TEST_F(LodMeshSample, TheFirstBoxStandsOnTheMassif) {
  const CoordinateTransform& transform = *terrain->getCoordinateTransform();
  Vector2<double> centre;
  ASSERT_TRUE(transform.transformGeodeticToProjected(GeodCoordT<double>(kBoxLat, kBoxLon), centre));
  // The box's foot height, from the extent of the deepest node holding it.
  LODMeshBBStore& store = *lodMeshes->dataset()->getBBStore();
  const unsigned deepest = store.trunkLevels() - 1;
  const Vector2<double> origin = lodMeshes->dataset()->getGeoRefFactory()->origin();
  float foot = NAN;
  for (unsigned y = 0; y < (1u << deepest) && std::isnan(foot); ++y)
    for (unsigned x = 0; x < (1u << deepest); ++x) {
      Vector2<float> lo, hi;
      float minHeight = 0, maxHeight = 0;
      if (store.getMinMax(x, y, deepest, lo, minHeight, hi, maxHeight) &&
          std::fabs(origin.x + (lo.x + hi.x) / 2 - centre.x) < 1 &&
          std::fabs(origin.y + (lo.y + hi.y) / 2 - centre.y) < 1) {
        EXPECT_NEAR(maxHeight - minHeight, kBoxHeight, 0.01);
        foot = minHeight;
      }
    }
  ASSERT_FALSE(std::isnan(foot)) << "no node holds the first box";

  // From 2.5 km south-west, 500 m above the foot, at the box's middle.
  const Vector3<double> target = cartesian(centre, foot + kBoxHeight / 2);
  const Vector3<double> eye = cartesian(centre + Vector2<double>(-1768, -1768), foot + 500);
  Camera camera;
  camera.setResolution(kMeshWidth, kMeshHeight, 0, 0, 1.0);
  camera.setFoV(40);
  camera.setLookAt(eye, target, target.normalized());
  camera.setDistanceRange(10, 60000);
  terraintest::renderUntilComplete(*terrain, [&] { frame(camera); });
  testsupport::keepFrame(*context, "lodmesh_sample");
  ASSERT_GT(lodMeshes->renderVisitor().drawnMeshes(), 0u);

  const unsigned char* roof = lodmesh::kBoxRoofColours[0];
  const unsigned char* wall = lodmesh::kBoxWallColour;
  // The column through the box's south-west corner, the one nearest to us.
  const Vector2<double> corner = centre + Vector2<double>(-kBoxSize / 2, -kBoxSize / 2);
  const Vector3<double> cornerFoot = cartesian(corner, foot);
  const int column = int(std::lround(testsupport::windowPosition(camera, cornerFoot).x));
  ASSERT_GT(column, 0);
  ASSERT_LT(column, kMeshWidth);
  int lowest = -1, walls = 0, roofs = 0;
  for (int row = 0; row < kMeshHeight; ++row) {
    const auto p = context->pixel(column, row);
    if (near(p, wall)) {
      ++walls;
      if (lowest < 0)
        lowest = row;
    }
    roofs += near(p, roof);
  }
  EXPECT_GT(walls, 20) << "the corner is a wall from foot to top";
  EXPECT_GT(roofs, 0) << "and the roof above it";
  ASSERT_GE(lowest, 3);
  // Under the corner's lowest wall pixel the terrain is at the corner (the
  // foot stands on it), not somewhere under or behind the box. Distances
  // run along the view direction.
  float distance = 0;
  ASSERT_TRUE(terrain->readZBufferDistance(unsigned(column), unsigned(kMeshHeight - 1 - (lowest - 2)),
                                           distance));
  const Vector3<double> forward = camera.getForwardVector().normalized();
  const double cornerDepth = (cornerFoot - camera.getPosition()).dot(forward);
  EXPECT_NEAR(distance, cornerDepth, 60.0);
}
