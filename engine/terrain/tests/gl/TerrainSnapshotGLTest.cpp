// TerrainSnapshot on small datasets written by the test (Mesa under Xvfb):
// a camera looking straight down keeps its heading at the top of the
// picture, and cells that fail to load are reported, not passed over.

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/stage/TerrainSnapshot.h"
#include "engine/terrain/tests/TerrainTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

using namespace terraintest;

namespace {

constexpr int kSize = 128; // square pictures: a quarter turn maps them onto themselves

enum Hue { Red, Green, Blue, Yellow, Other };
// Indexed by Hue, so the names must stay in the order of the enumerators.
const char* const kHueNames[] = {"red", "green", "blue", "yellow", "other"};

// North-west red, north-east green, south-west blue, south-east yellow.
TextureRaster quadrantTexture(const TerrainDatasetSpec& spec) {
  static const std::uint8_t colours[4][3] = {
      {220, 30, 30}, {30, 220, 30}, {30, 30, 220}, {220, 220, 30}};
  TextureRaster texture;
  texture.width = spec.grid.tilesX * spec.textureSize;
  texture.height = spec.grid.tilesY * spec.textureSize;
  // Widened before multiplying, so that the byte count is not computed in 32 bits.
  texture.rgb.resize(std::size_t(texture.width) * texture.height * 3);
  for (unsigned y = 0; y < texture.height; ++y)
    for (unsigned x = 0; x < texture.width; ++x) {
      // Row 0 is the northern edge. The lower half adds 2 and the right half adds 1, so a texel at
      // the bottom right gets 2 + 1 = 3, yellow, matching the order of the colour table.
      const unsigned quadrant = (y < texture.height / 2 ? 0 : 2) + (x < texture.width / 2 ? 0 : 1);
      for (int c = 0; c < 3; ++c)
        texture.rgb[(std::size_t(y) * texture.width + x) * 3 + c] = colours[quadrant][c];
    }
  return texture;
}

// Classifies by differences between channels, which leaves room for filtering and compression. The
// order matters for mixed pixels: (250, 150, 30) meets both the red and the yellow condition and
// counts as red.
Hue hueOf(const unsigned char* p) {
  const int r = p[0], g = p[1], b = p[2];
  if (r > g + 60 && r > b + 60)
    return Red;
  if (g > r + 60 && g > b + 60)
    return Green;
  if (b > r + 60 && b > g + 60)
    return Blue;
  if (r > b + 60 && g > b + 60)
    return Yellow;
  return Other;
}

class TerrainSnapshotGL : public ::testing::Test {
protected:
  void SetUp() override {
    spec = planeSpec(); // 4 x 4 patches of 64 samples, 10 m apart: 2560 m square
    const std::string path = (dir / "quadrants").string();
    TerrainDatasetWriter writer(spec);
    const TextureRaster texture = quadrantTexture(spec);
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // dataset path.
    ASSERT_TRUE(writer.write(path, planeHeights(spec), &texture, nullptr, error)) << error;
    dataset = path;
  }

  // Uses EXPECT and not ASSERT because a gtest ASSERT returns without a value, which a function
  // with a result cannot do. A snapshot that failed to open is therefore still returned.
  std::unique_ptr<TerrainSnapshot> open(const std::string& path) {
    auto snapshot = std::make_unique<TerrainSnapshot>(kSize, kSize);
    EXPECT_TRUE(snapshot->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    EXPECT_TRUE(snapshot->open(path)) << path;
    return snapshot;
  }

  // 1500 m above the middle of the dataset.
  TerrainSnapshot::View above(const TerrainSnapshot& snapshot, double heading, double pitch) {
    // Half the extent from the origin: 2560 m / 2 = 1280 m along x.
    const double x = kOriginX + spec.grid.unitScaleX * spec.grid.samplesX() / 2;
    const double y = kOriginY + spec.grid.unitScaleY * spec.grid.samplesY() / 2;
    GeodCoordT<double> centre;
    const CoordinateTransform* transform = snapshot.terrain()->getCoordinateTransform();
    EXPECT_TRUE(transform &&
                transform->transformProjectedToGeodetic(Vector2<double>(x, y), centre));
    TerrainSnapshot::View view;
    view.latitude = centre.lat;
    view.longitude = centre.lon;
    // planeHeight takes the distance from the dataset's edge, so kOriginX is left out here. The
    // 1500 m count from the ground at the centre, not from height zero.
    view.height = planeHeight(spec.grid.unitScaleX * spec.grid.samplesX() / 2) + 1500;
    view.heading = heading;
    view.pitch = pitch;
    // Over level ground a 60 degree view from 1500 m reaches 1500 * tan(30°), about 866 m, to each
    // side. That is short of the 1280 m to the edge, so the sampled points lie on the texture.
    view.fov = 60;
    return view;
  }

  testsupport::TempDir dir;
  TerrainDatasetSpec spec;
  std::string dataset;
};

} // namespace

TEST_F(TerrainSnapshotGL, StraightDownKeepsTheHeadingAtTheTop) {
  struct Case {
    double heading, pitch;
    Hue topLeft, topRight, bottomLeft, bottomRight;
  };
  // Expected corners follow from turning the map. With heading 90 east is up and north is on the
  // left, so the top left shows the north-east (green) and the top right the south-east (yellow).
  // Heading -90 must give the same picture as 270.
  const Case cases[] = {
      {0, 90, Red, Green, Blue, Yellow},    // north up
      {90, 90, Green, Yellow, Red, Blue},   // east up
      {180, 90, Yellow, Blue, Green, Red},  // south up
      {270, 90, Blue, Red, Yellow, Green},  // west up
      {-90, 90, Blue, Red, Yellow, Green},
      {0, 89.5, Red, Green, Blue, Yellow},  // as just short of straight down
  };
  std::unique_ptr<TerrainSnapshot> snapshot = open(dataset);
  RenderingOptions options;
  for (const Case& c : cases) {
    Camera camera = snapshot->cameraFor(above(*snapshot, c.heading, c.pitch));
    EXPECT_LE(snapshot->renderUntilComplete(camera, options, 20), 20);
    const std::vector<unsigned char> rgb = snapshot->pixels();
    // Pixels are packed RGB triples, and the row with the smaller y is the one checked as the top
    // of the picture.
    auto hueAt = [&](int x, int y) { return hueOf(&rgb[(std::size_t(y) * kSize + x) * 3]); };
    // 32 and 96 are the middles of the quadrants, 32 pixels away from the seams at 64, where
    // filtering could mix two colours.
    const int near = kSize / 4, far = kSize * 3 / 4;
    const std::string at = "heading " + std::to_string(c.heading) + ", pitch " +
                           std::to_string(c.pitch) + ": ";
    // Compared by name, so a failure prints "red" and "green" and not two enum numbers.
    EXPECT_STREQ(kHueNames[hueAt(near, near)], kHueNames[c.topLeft]) << at << "top left";
    EXPECT_STREQ(kHueNames[hueAt(far, near)], kHueNames[c.topRight]) << at << "top right";
    EXPECT_STREQ(kHueNames[hueAt(near, far)], kHueNames[c.bottomLeft]) << at << "bottom left";
    EXPECT_STREQ(kHueNames[hueAt(far, far)], kHueNames[c.bottomRight]) << at << "bottom right";
  }
}

TEST_F(TerrainSnapshotGL, CellsThatFailToLoadAreReported) {
  struct Case {
    const char* what;
    CellEdit edit;
    bool complete;
  };
  // Channel 0 holds the patches, channel 1 the texture.
  const Case cases[] = {
      {"intact", nullptr, true},
      {"patches of garbage",
       [](unsigned channel, unsigned, unsigned, unsigned, std::vector<char>& bytes) {
         // Replaces the whole cell, so neither its size nor its content is that of a patch.
         if (channel == 0)
           bytes.assign(64, char(0xA5));
         return true;
       },
       false},
      {"textures cut short",
       [](unsigned channel, unsigned, unsigned, unsigned, std::vector<char>& bytes) {
         // Keeps the first half as written, so the damage shows up only once reading gets past the
         // start of the cell.
         if (channel == 1)
           bytes.resize(bytes.size() / 2);
         return true;
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case writes its own copy (copy0, copy1, copy2), and the dataset from SetUp stays the
    // intact source for the next one.
    const std::string path = reassemble(dataset, (dir / ("copy" + std::to_string(n++))).string(),
                                        {0, 1}, {"geometry", "texturemap"}, c.edit);
    std::unique_ptr<TerrainSnapshot> snapshot = open(path);
    RenderingOptions options;
    Camera camera = snapshot->cameraFor(above(*snapshot, 0, 90));
    // The limit holds for the damaged copies too: a cell that fails must end the refinement, not
    // keep it waiting.
    EXPECT_LE(snapshot->renderUntilComplete(camera, options, 20), 20) << c.what;
    const TerrainSnapshot::CellReport report = snapshot->cellReport();
    // Without a leaf the comparison for the damaged copies would hold as 0 == 0 and prove nothing.
    EXPECT_GT(report.leaves, 0u) << c.what;
    // Damage to either channel is enough to count a leaf as incomplete, so both damaged copies
    // expect the two numbers to be equal.
    if (c.complete)
      EXPECT_EQ(report.incomplete, 0u) << c.what;
    else
      EXPECT_EQ(report.incomplete, report.leaves) << c.what;
  }
}
