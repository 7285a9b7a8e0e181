// LOD-mesh datasets written by LODMeshDatasetWriter and read back through
// LODMeshDataset: channel, bounding boxes, vertex pools by header and
// configuration, texture flips, and files that are missing or wrong.

#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/terrain/lodmesh/BoxModelPlacement.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"
#include "engine/terrain/lodmesh/LODMeshDatasetWriter.h"
#include "engine/terrain/lodmesh/LODMeshInstantiator.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"
#include "engine/terrain/tests/TerrainTestSupport.h"
#include "engine/terrain/texture/TextureMap.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

using terraintest::boxModel;
using terraintest::kOriginX;
using terraintest::kOriginY;
using terraintest::lodMeshSpec;
using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

// A configuration value for the life of the object.
class Setting {
public:
  // Writes to the process-wide configuration, which datasets opened without a context of their own
  // read.
  Setting(const std::string& key, const std::string& value) : m_key(key) {
    INIFile::instance()->setString(key, value);
  }
  // Removes the key instead of putting back an earlier value, so the built-in default applies
  // again afterwards. When two Settings share a key, the first one destroyed clears it for both.
  ~Setting() { INIFile::instance()->deleteParam(m_key); }

private:
  std::string m_key;
};

// Writes a dataset of two boxes; false with the writer's message on failure.
std::string writeTwoBoxes(const std::string& path, const LODMeshDatasetSpec& s) {
  LODMeshDatasetWriter writer(s);
  // Centre x and y relative to the origin, height of the foot, then the extents in x, y and
  // height. This box spans x 90 to 110, y -105 to -95 and heights 500 to 530, which puts it in
  // cell (1, 1) of the 64 m level.
  EXPECT_TRUE(writer.addBox(boxModel(100, -100, 500, 20, 10, 30)));
  // Spans x 296 to 304, y -704 to -696 and heights 520 to 528. 300 / 64 = 4.7 and 700 / 64 = 10.9,
  // so its finest cell is (4, 10).
  EXPECT_TRUE(writer.addBox(boxModel(300, -700, 520, 8, 8, 8)));
  std::string error;
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and do not
  // compile in a function that returns one.
  EXPECT_TRUE(writer.write(path, error)) << error;
  return error;
}

// The mesh of a cell, asked for synchronously; null when none came.
LODMesh* fetch(LODMeshDataset& dataset, unsigned x, unsigned y, unsigned level) {
  // The slot ends with this function, so the request below passes false for async: the mesh has to
  // be in the slot before the return. The caller then holds the instance and hands it back with
  // giveBack().
  InstanceSlot slot;
  const int channel = dataset.getChannelIndex("lod_meshes");
  // Checked before the cast below, which would turn a missing channel's -1 into a huge index.
  EXPECT_GE(channel, 0);
  EXPECT_TRUE(dataset.getInstance(unsigned(channel), x, y, level, 0, &slot, 1.5f, false));
  return slot.as<LODMesh>();
}

void giveBack(LODMeshDataset& dataset, LODMesh* mesh) {
  // The mesh carries its own cell, so it goes back under the same x, y and level it was fetched
  // with.
  EXPECT_TRUE(dataset.releaseInstance(unsigned(dataset.getChannelIndex("lod_meshes")), mesh->x(),
                                      mesh->y(), mesh->level(), mesh));
}

Vector3<float> firstPosition(const LODMesh& mesh) {
  // The three floats of a vertex are x, height and y, in that order.
  const float* p = mesh.mesh(0)->positions();
  return {p[0], p[1], p[2]};
}

} // namespace

TEST(LodMeshDataset, WrittenDatasetOpensAndDecodes) {
  TempDir dir;
  const std::string path = (dir / "city").string();
  // The second argument is the header's vertex pool state, the third the pool base level and the
  // fourth the texture flip state. This writer only answers questions about cells; the files come
  // from the one inside writeTwoBoxes().
  LODMeshDatasetWriter writer(lodMeshSpec(16, 1, 0, 1)); // 5 levels of 64 m at the finest
  ASSERT_EQ(writer.levels(), 5u);
  unsigned cx = 0, cy = 0;
  // Cells count east and south from the origin: 100 / 64 = 1.56 gives index 1 on both axes.
  ASSERT_TRUE(writer.cellOf(kOriginX + 100, kOriginY - 100, 4, cx, cy));
  EXPECT_EQ(cx, 1u);
  EXPECT_EQ(cy, 1u);
  // One metre west of the origin is already off the grid; there is no clamping to cell 0.
  EXPECT_FALSE(writer.cellOf(kOriginX - 1, kOriginY - 100, 4, cx, cy));
  // The centre lies 50 m west of the origin, so the box belongs to no cell and is refused when
  // added, not when written.
  EXPECT_FALSE(writer.addBox(boxModel(-50, -50, 0, 1, 1, 1)));
  writeTwoBoxes(path, lodMeshSpec(16, 1, 0, 1));
  EXPECT_TRUE(boost::filesystem::exists(path + ".wb"));
  EXPECT_TRUE(boost::filesystem::exists(path + ".bb"));

  LODMeshDataset dataset;
  ASSERT_TRUE(dataset.open(path));
  EXPECT_TRUE(dataset.is_open());
  // The file name in upper case. The dataset's own configuration keys start with it, as in
  // CITY_VP_DIR.
  EXPECT_EQ(dataset.datasetName(), "CITY");
  EXPECT_EQ(dataset.get_georeferenced_channel_name(), "lod_meshes");
  // State 1 in the header means inline vertices, so no pool exists even though FORCE_VERTEX_POOL
  // defaults to true.
  EXPECT_EQ(dataset.vertexPoolState(), 1);
  EXPECT_EQ(dataset.vertexPool(), nullptr);
  ASSERT_NE(dataset.getGeoRefFactory(), nullptr);
  EXPECT_EQ(dataset.getGeoRefFactory()->levels(), 5u);

  LODMeshBBStore* store = dataset.getBBStore();
  EXPECT_EQ(store->trunkLevels(), 5u);
  Vector2<float> lo, hi;
  float minHeight = 0, maxHeight = 0;
  // Boxes are stored relative to the origin. The y axis points north, so the southern edge, -105,
  // is the minimum.
  ASSERT_TRUE(store->getMinMax(1, 1, 4, lo, minHeight, hi, maxHeight));
  EXPECT_EQ(lo, Vector2<float>(90, -105));
  EXPECT_EQ(hi, Vector2<float>(110, -95));
  EXPECT_EQ(minHeight, 500);
  EXPECT_EQ(maxHeight, 530);
  // The root holds both boxes.
  ASSERT_TRUE(store->getMinMax(0, 0, 0, lo, minHeight, hi, maxHeight));
  // The minimum is taken per axis: x = 90 comes from the first box and y = -704 from the second.
  // The top of 530 is again the first box's, as the second ends at 528.
  EXPECT_EQ(lo, Vector2<float>(90, -704));
  EXPECT_EQ(maxHeight, 530);
  const int channel = dataset.getChannelIndex("lod_meshes");
  EXPECT_TRUE(dataset.hasNode(unsigned(channel), 1, 1, 4));
  // Cell (2, 1) covers x 128 to 192, between the two boxes, and an empty cell has no node.
  EXPECT_FALSE(dataset.hasNode(unsigned(channel), 2, 1, 4));
  // Cell (0, 0) of level 3 has (1, 1) of level 4 among its children, while level 4 is the finest
  // and has none.
  EXPECT_TRUE(dataset.hasChildren(unsigned(channel), 0, 0, 3));
  EXPECT_FALSE(dataset.hasChildren(unsigned(channel), 1, 1, 4));

  LODMesh* leaf = fetch(dataset, 1, 1, 4);
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(leaf->count(), 1u);
  // 30 positions are ten triangles, as four walls and a roof make at two triangles each. Vertices
  // are not shared between triangles.
  EXPECT_EQ(leaf->mesh(0)->positionCount(), 30u);
  auto* texture = dynamic_cast<TextureMapS3TC*>(leaf->texture(0));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getWidth(), 16u);
  LODMesh* root = fetch(dataset, 0, 0, 0);
  ASSERT_NE(root, nullptr);
  // A coarser cell keeps one mesh per box; the boxes are not merged into one.
  EXPECT_EQ(root->count(), 2u);
  giveBack(dataset, leaf);
  giveBack(dataset, root);
  dataset.finishSync();
  // Reaches zero only if both fetched meshes were given back, so every fetch in these tests needs
  // its giveBack().
  EXPECT_EQ(dataset.n_instances(), 0u);
}

TEST(LodMeshDataset, PoolFromTheHeaderGivesTheSamePositions) {
  TempDir dir;
  const std::string inlinePath = (dir / "plain").string(), pooledPath = (dir / "pooled").string();
  writeTwoBoxes(inlinePath, lodMeshSpec(16, 1, 0, 1));
  writeTwoBoxes(pooledPath, lodMeshSpec(16, 2, 2, 1));
  // A pool file's number is x + (y << baseLevel). Cells of level 2 are 256 m wide, so the first
  // box falls into (0, 0), file 0, and the second into (1, 2), file 1 + 2 * 4 = 9. Cells without
  // boxes get no file.
  EXPECT_TRUE(boost::filesystem::exists(pooledPath + "-0.vp")); // (0, 0) of level 2
  EXPECT_TRUE(boost::filesystem::exists(pooledPath + "-9.vp")); // (1, 2) of level 2
  EXPECT_FALSE(boost::filesystem::exists(pooledPath + "-1.vp"));

  LODMeshDataset plain, pooled;
  ASSERT_TRUE(plain.open(inlinePath));
  ASSERT_TRUE(pooled.open(pooledPath));
  EXPECT_EQ(pooled.vertexPoolState(), 2);
  EXPECT_EQ(pooled.vertexPoolBaseLevel(), 2u);
  ASSERT_NE(pooled.vertexPool(), nullptr);
  // A finer cell uses the pool of its ancestor at the base level: (1, 1, 4) shifts down by 2 to
  // (0, 0), and (4, 10, 4) to (1, 2).
  EXPECT_TRUE(pooled.vertexPool()->hasVertexPool(1, 1, 4));
  EXPECT_TRUE(pooled.vertexPool()->hasVertexPool(4, 10, 4));
  // At the base level itself (1, 1) would be file 1 + 1 * 4 = 5, which was not written.
  EXPECT_FALSE(pooled.vertexPool()->hasVertexPool(1, 1, 2));
  // Pooled below the base level, inline above it: the same boxes either way.
  for (unsigned level : {4u, 3u, 2u, 1u}) {
    // Shifting the leaf (1, 1) right gives its ancestor at each level, (0, 0) from level 3 up, so
    // the first box is in every cell visited.
    const unsigned shift = 4 - level;
    LODMesh* a = fetch(plain, 1 >> shift, 1 >> shift, level);
    LODMesh* b = fetch(pooled, 1 >> shift, 1 >> shift, level);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->count(), b->count());
    EXPECT_EQ(firstPosition(*a), firstPosition(*b)) << level;
    giveBack(plain, a);
    giveBack(pooled, b);
  }
}

TEST(LodMeshDataset, PoolSettingsFromTheConfiguration) {
  TempDir dir;
  const std::string path = (dir / "city").string();
  // State 0: the configuration decides; the writer lays pools for level 4.
  writeTwoBoxes(path, lodMeshSpec(16, 0, 4, 1));
  // 1 + (1 << 4) = 17.
  EXPECT_TRUE(boost::filesystem::exists(path + "-17.vp")); // (1, 1) of level 4

  {
    LODMeshDataset dataset; // FORCE_VERTEX_POOL true, VERTEX_POOL_BASELEVEL 4
    ASSERT_TRUE(dataset.open(path));
    EXPECT_EQ(dataset.vertexPoolPrefix(), path + "-");
    EXPECT_EQ(dataset.vertexPoolBaseLevel(), 4u);
    ASSERT_NE(dataset.vertexPool(), nullptr);
    EXPECT_TRUE(dataset.vertexPool()->hasVertexPool(1, 1, 4));
    LODMesh* mesh = fetch(dataset, 1, 1, 4);
    ASSERT_NE(mesh, nullptr);
    // The foot corner at the lowest x and y of the first box, here read through the pool.
    EXPECT_EQ(firstPosition(*mesh), Vector3<float>(90, 500, -105));
    giveBack(dataset, mesh);
  }
  {
    // Set before the open, because that is when the dataset decides on its pool and loads it.
    Setting force("FORCE_VERTEX_POOL", "0");
    LODMeshDataset dataset;
    ASSERT_TRUE(dataset.open(path));
    EXPECT_EQ(dataset.vertexPool(), nullptr);
  }
  {
    // The dataset's own keys are named after its upper-case file name.
    Setting level("CITY_VP_BASELEVEL", "2");
    LODMeshDataset dataset;
    LogCapture log; // files 0 to 15 of level 2 do not exist: the dataset refuses to open
    EXPECT_THROW(dataset.open(path), std::runtime_error);
    // The base level can still be asked after the failed open. It shows that the dataset's own key
    // wins over VERTEX_POOL_BASELEVEL's default of 4.
    EXPECT_EQ(dataset.vertexPoolBaseLevel(), 2u);
    EXPECT_FALSE(dataset.is_open());
  }
  // Directories: VERTEX_POOL_DIR first, then CITY_VP_DIR, relative to the
  // dataset's folder.
  boost::filesystem::create_directories(dir / "vp");
  boost::filesystem::create_directories(dir / "own");
  // In a folder of their own the files are named by number alone, because the prefix then ends in
  // a slash and no longer holds the dataset's name.
  for (const char* folder : {"vp", "own"})
    boost::filesystem::copy_file(path + "-17.vp", dir / folder / "17.vp");
  // With the file beside the dataset gone, a pool can only come from one of the folders.
  boost::filesystem::remove(path + "-17.vp");
  {
    Setting own("CITY_VP_DIR", "own");
    LODMeshDataset dataset;
    ASSERT_TRUE(dataset.open(path));
    EXPECT_EQ(dataset.vertexPoolPrefix(), (dir / "own").string() + "/");
    EXPECT_TRUE(dataset.vertexPool()->hasVertexPool(1, 1, 4));
    // The prefix follows a setting made after the open, so it is worked out when asked and not
    // remembered. CITY_VP_DIR is still set here, which shows the order of the two keys.
    Setting shared("VERTEX_POOL_DIR", "vp");
    EXPECT_EQ(dataset.vertexPoolPrefix(), (dir / "vp").string() + "/");
    // Replaces the value of the same key. An absolute directory is taken as it stands, not
    // appended to the dataset's folder.
    Setting absolute("VERTEX_POOL_DIR", (dir / "own").string());
    EXPECT_EQ(dataset.vertexPoolPrefix(), (dir / "own").string() + "/");
  }
}

TEST(LodMeshDataset, ADatasetReadsTheSettingsOfItsOwnContext) {
  TempDir dir;
  const std::string path = (dir / "city").string();
  writeTwoBoxes(path, lodMeshSpec(16, 0, 4, 1));
  // A separate INIFile object, not the one behind instance(). Settings, context and dataset are
  // declared in this order so that none is destroyed before what was built from it.
  INIFile settings;
  settings.setString("FORCE_VERTEX_POOL", "0");
  PipelineContext context(settings);
  {
    LODMeshDataset dataset(&context);
    ASSERT_TRUE(dataset.open(path));
    EXPECT_EQ(dataset.vertexPool(), nullptr);
  }
  // The process-wide context's settings are not these.
  LODMeshDataset shared;
  ASSERT_TRUE(shared.open(path));
  // The same files give a pool here, so the setting above stayed within its context.
  EXPECT_NE(shared.vertexPool(), nullptr);
}

TEST(LodMeshDataset, HeaderStatesDecideOverTheConfiguration) {
  TempDir dir;
  const std::string path = (dir / "set").string();
  writeTwoBoxes(path, lodMeshSpec(16, 1, 0, 1));
  // Asks for a pool that header state 1 rules out. Only state 0 leaves the choice to the
  // configuration.
  Setting force("FORCE_VERTEX_POOL", "1");
  LODMeshDataset dataset;
  ASSERT_TRUE(dataset.open(path));
  EXPECT_EQ(dataset.vertexPool(), nullptr);
}

TEST(LodMeshDataset, MissingPoolFilesStopTheOpen) {
  TempDir dir;
  const std::string path = (dir / "town").string();
  writeTwoBoxes(path, lodMeshSpec(16, 2, 2, 1));
  // Base level 2 has 4 * 4 = 16 cells, so this covers every possible pool file. Only 0 and 9
  // exist, and removing a missing file is no error. Both must go, since a set with some files
  // present still loads.
  for (int i = 0; i < 16; ++i)
    boost::filesystem::remove(path + "-" + std::to_string(i) + ".vp");
  LODMeshDataset dataset;
  LogCapture log;
  // A try block and not EXPECT_THROW, because the message is compared as well as the type.
  try {
    dataset.open(path);
    FAIL() << "open did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "loading vertex pool failed in dataset 'TOWN'");
  }
  // One line for the whole set with a wildcard in the name, not one for each missing file.
  EXPECT_EQ(log.count("[e] Error opening vertex pool " + path + "-*.vp"), 1u);
  EXPECT_FALSE(dataset.is_open());
  EXPECT_EQ(dataset.vertexPool(), nullptr);
}

TEST(LodMeshDataset, TextureFlipFromHeaderOrConfiguration) {
  TempDir dir;
  struct Case {
    // 1 keeps the stored coordinate, 2 flips it and 0 asks the configuration. The case {2, "0",
    // true} shows that the header wins over a contrary setting.
    int header;
    const char* configured; // null: the default (true)
    bool flipped;
  } cases[] = {{1, nullptr, false}, {2, "0", true}, {0, nullptr, true}, {0, "0", false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = (dir / ("flip" + std::to_string(n++))).string();
    writeTwoBoxes(path, lodMeshSpec(16, 1, 0, c.header));
    // Declared before the dataset, so the setting outlasts it; destroyed at the end of the round,
    // so a case with a null value really meets the default.
    std::unique_ptr<Setting> setting;
    if (c.configured)
      setting.reset(new Setting("FLIP_LODMESH_TEXCOORD_V", c.configured));
    LODMeshDataset dataset;
    ASSERT_TRUE(dataset.open(path));
    LODMesh* mesh = fetch(dataset, 1, 1, 4);
    ASSERT_NE(mesh, nullptr);
    // The first wall's first corner has the stored coordinate (0.5625, 0.125).
    const float t = mesh->mesh(0)->texCoords()[1];
    // The flip is 1 - t, 1 - 0.125 = 0.875. These values are exact in binary, so plain equality is
    // enough.
    EXPECT_EQ(t, c.flipped ? 0.875f : 0.125f) << c.header;
    giveBack(dataset, mesh);
  }

  const std::string bad = (dir / "bad").string();
  // One past the known states 0 to 2. The writer stores it unchecked; the refusal comes from the
  // open.
  writeTwoBoxes(bad, lodMeshSpec(16, 1, 0, 3));
  LODMeshDataset dataset;
  try {
    dataset.open(bad);
    FAIL() << "open did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "invalid value in header (lod_mesh_settings.texture_flip_v)");
  }
  EXPECT_FALSE(dataset.is_open());
  // The failed open leaves no channel behind that could hand out an instantiator.
  EXPECT_THROW(dataset.get_instantiator(std::string("lod_meshes")), std::runtime_error);
}

TEST(LodMeshDataset, BadOrMissingFilesFailTheOpen) {
  TempDir dir;
  const std::string path = (dir / "city").string();
  {
    LogCapture log;
    LODMeshDataset dataset;
    // Nothing has been written yet. A missing or damaged file makes open() return false, while
    // unusable pools or header values make it throw.
    EXPECT_FALSE(dataset.open(path));
    EXPECT_EQ(log.count("Failed to open dataset " + path + ".wb"), 1u);
  }
  writeTwoBoxes(path, lodMeshSpec(16, 1, 0, 1));
  std::string bytes = testsupport::readFile(path + ".bb");
  // The .wb file stays intact, so the failure can only come from the bounding boxes.
  bytes[8] = 'X';
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the open below.
  std::ofstream(path + ".bb", std::ios::binary | std::ios::trunc) << bytes;
  LogCapture log;
  LODMeshDataset dataset;
  EXPECT_FALSE(dataset.open(path));
  EXPECT_EQ(log.count("[e] Error opening LOD mesh bounding box file " + path + ".bb"), 1u);
  EXPECT_FALSE(dataset.is_open());
  boost::filesystem::remove(path + ".bb");
  // The same object is opened again after a failure, this time with the file missing altogether.
  EXPECT_FALSE(dataset.open(path));
}

TEST(LodMeshDataset, BoxesPlacedByLatitudeStandOnTheLowestGround) {
  TempDir dir;
  GridDescription terrain;
  terrain.projection = trProjection::utm(32, false);
  terrain.originX = kOriginX;
  terrain.originY = kOriginY;
  terrain.unitScaleX = 10;
  terrain.unitScaleY = -10;
  terrain.tilesX = terrain.tilesY = 2;
  terrain.patchSize = 64;
  HeightField heights; // 100 m plus 1 m per 10 m east and 2 m per 10 m south
  // Two tiles of 64 samples plus one closing row and column. At 10 m per sample the field spans
  // 1280 m, which is why 1281 m is refused below.
  heights.columns = heights.rows = 129;
  // Row by row from the north, with i running east within each row; terrainHeight() expects this
  // order.
  for (unsigned j = 0; j < heights.rows; ++j)
    for (unsigned i = 0; i < heights.columns; ++i)
      heights.heights.push_back(100.0f + i + 2.0f * j);
  float h = 0;
  ASSERT_TRUE(lodmesh::terrainHeight(terrain, heights, kOriginX + 15, kOriginY - 25, h));
  // 15 m east is 1.5 samples and 25 m south is 2.5 rows of 2 m each, giving 106.5. Both lie
  // between samples, so the height is interpolated.
  EXPECT_FLOAT_EQ(h, 100 + 1.5f + 5.0f);
  EXPECT_FALSE(lodmesh::terrainHeight(terrain, heights, kOriginX - 1, kOriginY, h));
  EXPECT_FALSE(lodmesh::terrainHeight(terrain, heights, kOriginX + 1281, kOriginY, h));

  const std::unique_ptr<CoordinateTransform> transform =
      CoordinateTransform::factory()->createInstance(terrain.projection);
  // The placement takes latitude and longitude, so the test converts back from a projected point
  // it knows. With a size of 100 m around (600, -400) the box must span x 550 to 650 and y -450 to
  // -350.
  GeodCoordT<double> at;
  ASSERT_TRUE(transform->transformProjectedToGeodetic(
      Vector2<double>(kOriginX + 600, kOriginY - 400), at));
  lodmesh::BoxPlacement placement;
  placement.lat = at.lat;
  placement.lon = at.lon;
  placement.size = 100;
  placement.height = 40;
  std::string error;
  const std::string path = (dir / "models").string();
  ASSERT_TRUE(lodmesh::writeBoxModels(path, terrain, heights, {placement}, error)) << error;

  LODMeshDataset dataset;
  ASSERT_TRUE(dataset.open(path));
  // Two tiles of 64 samples give two levels; smaller patches give five.
  EXPECT_EQ(dataset.getBBStore()->trunkLevels(), 5u);
  Vector2<float> lo, hi;
  float minHeight = 0, maxHeight = 0;
  // The only box makes the root's bounds the bounds of the box itself.
  ASSERT_TRUE(dataset.getBBStore()->getMinMax(0, 0, 0, lo, minHeight, hi, maxHeight));
  // A centimetre of tolerance for the way to latitude and longitude and back.
  EXPECT_NEAR(lo.x, 550, 0.01);
  EXPECT_NEAR(hi.y, -350, 0.01);
  // The lowest ground under the foot is its north-west corner (550, -350).
  EXPECT_NEAR(minHeight, 100 + 55 + 70, 0.01);
  // The top is measured from the lowest ground, so the whole box is 40 m high and its other
  // corners sink into the slope.
  EXPECT_NEAR(maxHeight, minHeight + 40, 0.01);

  // A box reaching over the edge is refused.
  ASSERT_TRUE(transform->transformProjectedToGeodetic(
      Vector2<double>(kOriginX + 20, kOriginY - 400), at));
  placement.lat = at.lat;
  placement.lon = at.lon;
  // Centred 20 m from the western edge, the box would span x -30 to 70. The error counts
  // placements from 1.
  EXPECT_FALSE(lodmesh::writeBoxModels(path, terrain, heights, {placement}, error));
  EXPECT_NE(error.find("box 1 at"), std::string::npos) << error;
}
