// End to end: the sample region of the build tree (the Blanca Peak massif)
// opened as a local terrain dataset, drawn from south-west of the peak
// looking north-east until nothing is left to refine, and the frame written
// to a PNG and judged by robust measures: how much of it is terrain, its
// mean colour, and no rows of the clear colour (cracks, holes) inside it.
//
// Set KORVANE_TEST_PNG_DIR to keep the picture in that folder.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/stage/ActiveQuadtreeVisitor.h"
#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/stage/TerrainSnapshot.h"
#include "tests/support/GLPixels.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <memory>

namespace {

constexpr int kRenderWidth = 320;
constexpr int kRenderHeight = 240;
const char* const kSample = KORVANE_SAMPLE_DATASET;

// South-west of Blanca Peak (37.5775 N, 105.4856 W), looking north-east.
TerrainSnapshot::View massifView() {
  TerrainSnapshot::View view;
  view.latitude = 37.515;
  view.longitude = -105.565;
  view.height = 5000;
  view.heading = 45;
  view.pitch = 6;
  view.fov = 45;
  return view;
}

struct Measures {
  double terrainShare = 0;
  double meanR = 0, meanG = 0, meanB = 0;
  int lowestSkyRow = -1;      // the lowest row (from the top) holding clear colour
  int clearRowsInside = 0;    // rows of nothing but clear colour between terrain rows
  int clearBelowHorizon = 0;  // clear pixels below the highest all-terrain row
  int skylineRange = 0;       // rows between the highest and lowest skyline point
};

bool isClear(const unsigned char* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }

Measures measure(const std::vector<unsigned char>& rgb) {
  Measures m;
  long terrain = 0;
  std::vector<int> clearPerRow(kRenderHeight, 0);
  for (int y = 0; y < kRenderHeight; ++y)
    for (int x = 0; x < kRenderWidth; ++x) {
      const unsigned char* p = &rgb[(y * kRenderWidth + x) * 3];
      if (isClear(p)) {
        ++clearPerRow[y];
        continue;
      }
      ++terrain;
      m.meanR += p[0];
      m.meanG += p[1];
      m.meanB += p[2];
    }
  m.terrainShare = double(terrain) / (kRenderWidth * kRenderHeight);
  if (terrain) {
    m.meanR /= terrain;
    m.meanG /= terrain;
    m.meanB /= terrain;
  }
  int firstTerrainRow = -1, lastTerrainRow = -1, firstFullRow = -1;
  for (int y = 0; y < kRenderHeight; ++y) {
    if (clearPerRow[y] < kRenderWidth) {
      if (firstTerrainRow < 0)
        firstTerrainRow = y;
      lastTerrainRow = y;
    }
    if (clearPerRow[y] == 0 && firstFullRow < 0)
      firstFullRow = y;
    if (clearPerRow[y] > 0)
      m.lowestSkyRow = y;
  }
  for (int y = firstTerrainRow; y >= 0 && y <= lastTerrainRow; ++y)
    m.clearRowsInside += clearPerRow[y] == kRenderWidth;
  for (int y = std::max(firstFullRow, 0); firstFullRow >= 0 && y < kRenderHeight; ++y)
    m.clearBelowHorizon += clearPerRow[y];
  int highest = kRenderHeight, lowest = 0;
  for (int x = 0; x < kRenderWidth; ++x) {
    int y = 0;
    while (y < kRenderHeight && isClear(&rgb[(y * kRenderWidth + x) * 3]))
      ++y;
    highest = std::min(highest, y);
    lowest = std::max(lowest, y);
  }
  m.skylineRange = lowest - highest;
  return m;
}

class TerrainRender : public ::testing::Test {
protected:
  void SetUp() override {
    // The build makes it (sample_dataset), or fails without the elevation model.
    ASSERT_TRUE(boost::filesystem::exists(std::string(kSample) + ".wb"))
        << "the build should have made the sample region " << kSample;
    snapshot = std::make_unique<TerrainSnapshot>(kRenderWidth, kRenderHeight);
    ASSERT_TRUE(snapshot->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_TRUE(snapshot->open(kSample));
    snapshot->setClearColour(1, 0, 1); // magenta: no terrain texel has it
    // As the renderer sets it from TERRAIN_MINLEVEL.
    LODVisitor::setMinTraversalLevel(2);
  }
  void TearDown() override {
    snapshot.reset();
    LODVisitor::setMinTraversalLevel(0);
  }

  std::unique_ptr<TerrainSnapshot> snapshot;
  testsupport::TempDir temp;
};

} // namespace

TEST_F(TerrainRender, TheMassifIsDrawnWholeAndTextured) {
  RenderingOptions options;
  Camera camera = snapshot->cameraFor(massifView());
  const int frames = snapshot->renderUntilComplete(camera, options, 20);
  EXPECT_LE(frames, 20) << "refinement must end";

  const auto png = temp / "blanca.png";
  ASSERT_TRUE(snapshot->savePNG(png.string()));
  std::unique_ptr<ImageBuffer> written(ImageCodec::loadFromFile(png.string()));
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->width(), unsigned(kRenderWidth));
  EXPECT_EQ(written->height(), unsigned(kRenderHeight));

  const Measures m = measure(snapshot->pixels());
  const std::string keep = testsupport::keepFolder();
  if (!keep.empty())
    boost::filesystem::copy_file(png, boost::filesystem::path(keep) / "terrain-render.png",
                                 boost::filesystem::copy_options::overwrite_existing);
  RecordProperty("terrain_share", std::to_string(m.terrainShare));
  RecordProperty("mean_colour", std::to_string(m.meanR) + " " + std::to_string(m.meanG) + " " +
                                    std::to_string(m.meanB));
  // Terrain below a band of sky.
  EXPECT_GT(m.terrainShare, 0.45);
  EXPECT_LT(m.terrainShare, 0.75);
  // Textured in the massif's browns and greys with some green: neither the
  // untextured grey nor an unbound (black) texture.
  EXPECT_GT(m.meanR, 85);
  EXPECT_LT(m.meanR, 150);
  EXPECT_GT(m.meanG, 80);
  EXPECT_LT(m.meanG, 140);
  EXPECT_GT(m.meanB, 45);
  EXPECT_LT(m.meanB, 115);
  EXPECT_GT(m.meanR, m.meanB) << "earth, not sky";
  // Peaks against the sky, not a flat edge.
  EXPECT_GE(m.skylineRange, 6);
  // No cracks or holes: below the horizon not one pixel of clear colour,
  // and no row of it between terrain rows.
  EXPECT_EQ(m.clearRowsInside, 0);
  EXPECT_EQ(m.clearBelowHorizon, 0);
  EXPECT_LT(m.lowestSkyRow, kRenderHeight * 2 / 3);

  // The terrain reports sensible planes and progress.
  float nearDistance = 0, farDistance = 0;
  ASSERT_TRUE(snapshot->terrain()->getNearFarPlaneDistances(nearDistance, farDistance));
  EXPECT_LT(nearDistance, farDistance);
  EXPECT_GT(farDistance, 10000.0f);
  EXPECT_GT(snapshot->terrain()->drawingVisitor()->progress(), 4.0f);
}

TEST_F(TerrainRender, ProgressiveRenderingEndsInTheSamePicture) {
  Camera camera = snapshot->cameraFor(massifView());
  RenderingOptions options;
  snapshot->renderUntilComplete(camera, options, 20);
  const std::vector<unsigned char> synchronous = snapshot->pixels();

  // A fresh stage, drawn coarse first.
  ASSERT_TRUE(snapshot->open(kSample));
  options.setFlag(RenderingOptions::FlagProgressiveRendering, true);
  Camera again = snapshot->cameraFor(massifView());
  snapshot->frame(again, options);
  const Measures first = measure(snapshot->pixels());
  const int frames = snapshot->renderUntilComplete(again, options, 40);
  EXPECT_LE(frames, 40);
  EXPECT_FALSE(snapshot->terrain()->renderingNeedsRefinement());
  const std::vector<unsigned char> progressive = snapshot->pixels();
  ASSERT_EQ(progressive.size(), synchronous.size());
  long different = 0;
  for (std::size_t i = 0; i < progressive.size(); i += 3)
    different += std::abs(int(progressive[i]) - int(synchronous[i])) > 8 ||
                 std::abs(int(progressive[i + 1]) - int(synchronous[i + 1])) > 8 ||
                 std::abs(int(progressive[i + 2]) - int(synchronous[i + 2])) > 8;
  EXPECT_LT(double(different) / (kRenderWidth * kRenderHeight), 0.01);
  // Even the first, coarse frame has no holes.
  EXPECT_EQ(first.clearBelowHorizon, 0);
}

TEST_F(TerrainRender, DepthUnderTheMassifAndOverTheSky) {
  RenderingOptions options;
  Camera camera = snapshot->cameraFor(massifView());
  snapshot->renderUntilComplete(camera, options, 20);
  float distance = 0;
  // The bottom middle looks down the slope below the camera.
  ASSERT_TRUE(snapshot->terrain()->readZBufferDistance(kRenderWidth / 2, kRenderHeight - 10, distance));
  EXPECT_GT(distance, 1000.0f);
  EXPECT_LT(distance, 20000.0f);
  float nearer = 0;
  ASSERT_TRUE(snapshot->terrain()->readZBufferDistance(kRenderWidth / 2, kRenderHeight * 2 / 3, nearer));
  EXPECT_GT(nearer, distance) << "higher in the picture is farther away";
  float farDistance = 0, nearDistance = 0;
  camera.getDistanceRange(nearDistance, farDistance);
  EXPECT_FALSE(snapshot->terrain()->readZBufferDistance(kRenderWidth / 2, 5, distance));
  EXPECT_FLOAT_EQ(distance, farDistance);
}
