// The local dataset's channels: opening, the header checks that skip
// channels, cell delivery through the caches (synchronous, asynchronous,
// crown offsets), instance counting, reordering and the shared caches.

#include "engine/terrain/tests/TerrainTestSupport.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/RasterGeoReference.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/pipeline/QuadtreeCache.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/image/ImageBuffer.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace terraintest;
using testsupport::LogCapture;
using testsupport::TempDir;

// The metres per local height unit of a full patch at a level.
double heightUnit(const TerrainDataset& d, unsigned level) {
  // Width of a full patch in metres: samples per patch, times the sample spacing at this level,
  // which doubles with each level above the finest. With 3 levels and 64 samples, level 0 gives 64
  // * 4 = 256 finest steps. `level` must be below levels(), or the unsigned shift count wraps.
  const GeoRefFactory* f = d.getGeoRefFactory();
  return f->patchSize() * double(1u << (f->levels() - 1 - level)) * f->unitScale().x;
}

// Checks what the plane container yields on opening. The dataset adds ".wb" to the path it is
// given, so callers pass the path without it.
TEST(GeoReferencedDataset, OpensTheContainerAndItsGeoreference) {
  TempDir dir;
  const std::string path = writePlane(dir.path(), "plane");
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(path));
  EXPECT_TRUE(dataset.is_open());
  EXPECT_EQ(dataset.filePath(), path + ".wb");
  EXPECT_EQ(dataset.n_channels(), 2u);
  EXPECT_TRUE(dataset.hasChannel("geometry"));
  EXPECT_TRUE(dataset.hasChannel("texturemap"));
  EXPECT_FALSE(dataset.hasChannel("normalmap"));
  EXPECT_EQ(dataset.getChannelIndex("geometry"), 0);
  EXPECT_EQ(dataset.getChannelIndex("texturemap"), 1);
  // Unknown names give -1; the tests below cast the index to unsigned, so they rely on the channel
  // being there.
  EXPECT_EQ(dataset.getChannelIndex("normalmap"), -1);
  EXPECT_EQ(dataset.get_channel_order(), (std::vector<std::string>{"geometry", "texturemap"}));
  EXPECT_FALSE(dataset.needsStreaming());

  // Every header read is forced to a sphere of the datum's radius.
  ASSERT_NE(dataset.getDatum(), nullptr);
  EXPECT_EQ(dataset.getDatum()->kind, trDatum::SPHERE);
  EXPECT_DOUBLE_EQ(dataset.getDatum()->radius, 6378137.0);

  const GeoRefFactory* f = dataset.getGeoRefFactory();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->levels(), 3u);
  EXPECT_EQ(f->patchSize(), 64u);
  // Sample (0, 0) of the root cell is the origin that the container was written with.
  const Vector2<double> corner = f->getProjectedCoordinate(0, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(corner.x, kOriginX);
  EXPECT_DOUBLE_EQ(corner.y, kOriginY);

  const RasterGeoReference* raster = dataset.getRasterGeoReference();
  ASSERT_NE(raster, nullptr);
  // 64 samples per patch times 4 cells along a side at the finest of 3 levels.
  EXPECT_EQ(raster->width(), 256u);
  EXPECT_EQ(raster->height(), 256u);
  ASSERT_NE(dataset.getCoordinateTransform(), nullptr);
  GeodCoordT<double> g;
  ASSERT_TRUE(dataset.getCoordinateTransform()->transformProjectedToGeodetic(corner, g));
  EXPECT_NEAR(g.lon, 9.0, 0.01); // zone 32's central meridian
  EXPECT_NEAR(g.lat, 47.85, 0.05);

  TerrainQuadtreeHeader header;
  EXPECT_TRUE(dataset.get_header("texturemap", header));
  EXPECT_EQ(header.getChannelName(), "texturemap");
  // A missing channel is reported through the return value here, and as a null cache below.
  EXPECT_FALSE(dataset.get_header("normalmap", header));
  EXPECT_NE(dataset.get_cache("geometry"), nullptr);
  EXPECT_EQ(dataset.get_cache("normalmap"), nullptr);
}

// The failure is logged twice, first by the reader of the quadtree and then by the dataset, so the
// last two lines are checked in that order.
TEST(GeoReferencedDataset, MissingContainerFails) {
  TerrainDataset dataset;
  LogCapture log;
  EXPECT_FALSE(dataset.open("/nonexistent/region"));
  EXPECT_FALSE(dataset.is_open());
  EXPECT_EQ(dataset.n_channels(), 0u);
  const auto errors = log.errLines();
  // Must stop the test if it fails, since the next check indexes size() - 2.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_NE(errors[errors.size() - 2].find(" [e] Error reading terrain quadtree /nonexistent/region.wb"),
            std::string::npos)
      << log.err();
  EXPECT_NE(errors.back().find(" [e] Failed to open dataset /nonexistent/region.wb"),
            std::string::npos)
      << log.err();
}

// Follows one root patch from request to release, checking the decoded heights against the plane
// and the instance count at each stage.
TEST(GeoReferencedDataset, SynchronousCellsDecodeAndAreCounted) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  const unsigned geometry = unsigned(dataset.getChannelIndex("geometry"));

  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(geometry, 0, 0, 0, 0, &slot, 1.5f, false));
  ASSERT_NE(slot, nullptr);
  // The count rises with the request itself, not with the sync that follows.
  EXPECT_EQ(dataset.n_instances(), 1u);
  auto* patch = slot.as<TerrainPatch>();
  // 65 x 65 vertices: 8192 surface triangles and a skirt of 2 x 256.
  EXPECT_EQ(patch->n_triangles(), 8192u + 512u);

  // Heights come back as the plane, within the level's vertical step.
  const TerrainPatch::MeshType* mesh = patch->mesh();
  ASSERT_NE(mesh, nullptr);
  const double unit = heightUnit(dataset, 0);
  const double fullWidth = unit; // metres across a full root patch
  // Finds the number of skirt vertices from the counts alone. A triangulated sheet without holes
  // has T = 2V - B - 2 triangles, B being its border vertices, and with a skirt the border is the
  // skirt's lower edge. Here V = 65 * 65 + 256 = 4481 and T = 8704, so B = 8962 - 8704 - 2 = 256.
  const unsigned border = 2 * mesh->positionCount() - patch->n_triangles() - 2;
  // Leaves 4481 - 256 = 4225 vertices, the 65 x 65 grid. The loop relies on the surface coming
  // first in the array and the skirt last, as lowered skirt vertices would not match the plane.
  const unsigned surface = mesh->positionCount() - border;
  // The height of one vertical step at the root level; a stored height can be off by that much.
  const double step = dataset.getGeoRefFactory()->getSampleScale(0, 0, 0).z;
  for (unsigned i = 0; i < surface; ++i) {
    // Positions are packed as x, y, z and are relative to the patch width, so both x and z are
    // scaled to metres before comparing.
    const float* p = mesh->positions() + 3 * i;
    EXPECT_NEAR(p[2] * unit, planeHeight(p[0] * fullWidth), step + 0.02) << i;
  }

  dataset.syncChannels();
  // Needs the same channel and cell as the request, along with the pointer.
  EXPECT_TRUE(dataset.releaseInstance(geometry, 0, 0, 0, slot));
  EXPECT_EQ(dataset.n_instances(), 0u);
  // A second release, or one of a foreign pointer, is refused.
  EXPECT_FALSE(dataset.releaseInstance(geometry, 0, 0, 0, slot));
  int foreign = 0;
  EXPECT_FALSE(dataset.releaseInstance(geometry, 0, 0, 0, &foreign));
  // A channel index that does not exist is refused rather than used.
  EXPECT_FALSE(dataset.releaseInstance(7, 0, 0, 0, slot));
  dataset.finishSync();
  // The refused releases have not pulled the count below zero, and finishing the sync does not
  // lower it again.
  EXPECT_EQ(dataset.n_instances(), 0u);
}

// Asks for a texture cell away from the root and reads the decoded image back.
TEST(GeoReferencedDataset, TextureCellsDecodeToTheirImage) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  const unsigned texture = unsigned(dataset.getChannelIndex("texturemap"));
  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(texture, 1, 1, 1, 0, &slot, 1.5f, false));
  ASSERT_NE(slot, nullptr);
  // The slot carries the instance as a TextureMap, and image() belongs to the derived class, hence
  // the second cast; null would mean another kind of texture came back.
  auto* map = dynamic_cast<TextureMapInstantiator*>(slot.as<TextureMap>());
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->image(), nullptr);
  EXPECT_EQ(map->image()->width(), 64u);
  EXPECT_EQ(map->image()->height(), 64u);
  const unsigned char* texel = map->image()->pixels();
  // The colour has to come back exactly, with no tolerance.
  EXPECT_EQ(texel[0], 200);
  EXPECT_EQ(texel[1], 50);
  EXPECT_EQ(texel[2], 50);
  dataset.syncChannels();
  EXPECT_TRUE(dataset.releaseInstance(texture, 1, 1, 1, slot));
}

// The last argument of getInstance() is true here, so a request may return before its slot is
// filled, and the sync is what makes the slots ready.
TEST(GeoReferencedDataset, AsynchronousCellsArriveBySync) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  // The dataset keeps the address of each slot to fill it later, so the array must stay in place
  // until the sync is over.
  InstanceSlot slots[4];
  dataset.beginNextRequestFrame();
  // The two bits of i give the cell: 0 to 3 become (0, 0), (1, 0), (0, 1) and (1, 1), all of level
  // 1.
  for (unsigned i = 0; i < 4; ++i)
    ASSERT_TRUE(dataset.getInstance(0, i & 1, i >> 1, 1, 0, &slots[i], 1.5f, true));
  // Pending requests count as instances before their data is there.
  EXPECT_EQ(dataset.n_instances(), 4u);
  EXPECT_TRUE(dataset.syncChannels());
  for (const InstanceSlot& slot : slots) {
    ASSERT_NE(slot, nullptr);
    EXPECT_GT(slot.as<TerrainPatch>()->n_triangles(), 0u);
  }
  dataset.finishSync();
  // finishSync() completes work but releases nothing; the instances are still held by the caller.
  EXPECT_EQ(dataset.n_instances(), 4u);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_TRUE(dataset.releaseInstance(0, i & 1, i >> 1, 1, slots[i]));
  dataset.finishSync();
  EXPECT_EQ(dataset.n_instances(), 0u);
}

TEST(GeoReferencedDataset, TimedSyncWaitsForTheFrame) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(0, 0, 0, 2, 0, &slot, 1.5f, true));
  // A generous budget: the one cell arrives in it.
  EXPECT_TRUE(dataset.syncChannels(60.f));
  EXPECT_NE(slot, nullptr);
  // Nothing pending: nothing to wait for, whatever the budget.
  EXPECT_TRUE(dataset.syncChannels(0.f));
  dataset.releaseInstance(0, 0, 0, 2, slot);
}

// Cell coordinates are those of the final level. Level 1 has only 0 and 1 along a side, yet (3, 2)
// is valid with offset 1, because the lookup is made at level 1 + 1 = 2.
TEST(GeoReferencedDataset, CrownOffsetIsAddedToTheLevel) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  InstanceSlot viaCrown, direct;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(0, 3, 2, 1, 1, &viaCrown, 1.5f, false));
  ASSERT_TRUE(dataset.getInstance(0, 3, 2, 2, 0, &direct, 1.5f, false));
  // Both asked the cache for cell (3, 2, 2): the same instance.
  EXPECT_NE(direct, nullptr);
  EXPECT_EQ(viaCrown, direct);
  dataset.syncChannels();
  // One instance was handed out twice, so it takes two releases, and both name the final level 2
  // with no mention of the crown offset.
  EXPECT_TRUE(dataset.releaseInstance(0, 3, 2, 2, direct));
  EXPECT_TRUE(dataset.releaseInstance(0, 3, 2, 2, viaCrown));
}

// Three levels give 4 x 4 cells at level 2, so (3, 3) is the last one there and (4, 0) is outside.
// Unknown channels answer false, by index as well as by name.
TEST(GeoReferencedDataset, NodeQuestions) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  EXPECT_TRUE(dataset.hasNode(0, 0, 0, 0));
  EXPECT_TRUE(dataset.hasNode(0, 3, 3, 2));
  EXPECT_FALSE(dataset.hasNode(0, 4, 0, 2));
  EXPECT_FALSE(dataset.hasNode(0, 0, 0, 3));
  EXPECT_TRUE(dataset.hasChildren(0, 0, 0, 1));
  // Level 2 is the finest, so its cells have no children.
  EXPECT_FALSE(dataset.hasChildren(0, 0, 0, 2));
  EXPECT_FALSE(dataset.hasNode(5, 0, 0, 0));
  EXPECT_FALSE(dataset.hasChildren(5, 0, 0, 0));
  EXPECT_TRUE(dataset.hasNode("texturemap", 1, 1, 1));
  EXPECT_FALSE(dataset.hasNode("normalmap", 0, 0, 0));
  // No crown levels in this container.
  EXPECT_EQ(dataset.crown_levels(0, 0, 2, "geometry"), 0u);
  EXPECT_EQ(dataset.crown_levels(0, 0, 2, "normalmap"), 0u);
  // The null destination is harmless only because the unknown channel is refused before anything
  // is written.
  EXPECT_FALSE(dataset.getInstance(5, 0, 0, 0, 0, nullptr, 1.f, false));
}

// Builds a container with the shape of three trunk and two crown levels. Only the root cell is
// written, because the question is about the shape and not about the data.
TEST(GeoReferencedDataset, CrownLevelsOfTheLastTrunkLevel) {
  TempDir dir;
  const std::string source = writePlane(dir.path(), "plane");
  // A copy whose geometry channel has two crown levels below its three
  // trunk levels.
  std::unique_ptr<MultiChannelIO> in(MultiChannelIO::createIO((source + ".wb").c_str(), 0, true));
  // The pair {3, 2} is the one channel's trunk and crown level count.
  quadtree::ContainerWriter writer((dir / "crown.wb").string(),
                                   quadtree::ContainerFormat::Clustered, {{3, 2}},
                                   TerrainQuadtreeHeader::BLOCK_SIZE);
  ASSERT_TRUE(writer.create());
  TerrainQuadtreeHeader header;
  // The geometry header is taken over unchanged, which gives the copy a valid georeference to open
  // with.
  ASSERT_TRUE(in->readAuxHeader(header.data()));
  ASSERT_TRUE(writer.writeAuxHeader(0, header.data()));
  unsigned size = 0;
  char* root = in->readCellData(0, 0, 0, size);
  ASSERT_TRUE(writer.writeCell(0, 0, 0, 0, root, size));
  // The buffer belongs to the reader and goes back to it once the writer has stored the cell.
  in->releaseCellData(0, 0, 0, root);
  // The container has to be finished before the dataset below opens it.
  ASSERT_TRUE(writer.finish());

  TerrainDataset dataset;
  // Only the channel part: the crown shape has no ".bb" of its own.
  ASSERT_TRUE(dataset.GeoReferencedDataset::open((dir / "crown").string()));
  // Level 2 is the last trunk level, the one the crown hangs from. The levels above and below it
  // answer 0.
  EXPECT_EQ(dataset.crown_levels(0, 0, 2, "geometry"), 2u);
  EXPECT_EQ(dataset.crown_levels(0, 0, 1, "geometry"), 0u);
  EXPECT_EQ(dataset.crown_levels(0, 0, 3, "geometry"), 0u);
}

// A back end that reports a header block of the wrong size.
class ShortHeaderIO : public terraintest::ForwardingIO {
public:
  using ForwardingIO::ForwardingIO;
  unsigned getAuxHeaderSize() const override { return 8192; }
};

// Replaces the back end of one chosen channel and leaves the others as they are, so a single
// header can be made to fail inside an otherwise good container.
class ShortHeaderDataset : public TerrainDataset {
public:
  explicit ShortHeaderDataset(unsigned channel) : m_channel(channel) {}

protected:
  MultiChannelIO* createBackEnd(const std::string& path, unsigned channel) override {
    MultiChannelIO* io = TerrainDataset::createBackEnd(path, channel);
    // A null from the base class is passed on as it is, so a failed open is not hidden behind a
    // wrapper.
    return io && channel == m_channel ? new ShortHeaderIO(io) : io;
  }

private:
  unsigned m_channel;
};

TEST(GeoReferencedDataset, ChannelWithBadHeaderIsSkipped) {
  TempDir dir;
  const std::string source = writePlane(dir.path(), "plane");
  // The list {0, 1, 1} names source channels: the third channel is a second copy of the texture
  // under the name "normalmap". Its data is fine, and only the wrapper's header size spoils it.
  const std::string path = reassemble(source, (dir / "three").string(), {0, 1, 1},
                                      {"geometry", "texturemap", "normalmap"});
  ShortHeaderDataset dataset(2);
  LogCapture log;
  ASSERT_TRUE(dataset.open(path));
  EXPECT_EQ(log.count(" [e] Header size is: 8192, should be 16384"), 1u) << log.err();
  EXPECT_EQ(log.count("Error reading header for channel 2 in " + path + ".wb. Skipping channel."),
            1u);
  // The skipped channel keeps its number, so the indices of the others do not shift. Its name is
  // not in the index, and its place in the order is empty.
  EXPECT_EQ(dataset.n_channels(), 3u);
  EXPECT_FALSE(dataset.hasChannel("normalmap"));
  EXPECT_EQ(dataset.get_channel_order(),
            (std::vector<std::string>{"geometry", "texturemap", ""}));
  InstanceSlot slot;
  EXPECT_FALSE(dataset.getInstance(2, 0, 0, 0, 0, &slot, 1.f, false));
  // A refused request leaves the slot as it was.
  EXPECT_EQ(slot, nullptr);
}

// The same bad header is fatal in channel 0, because the georeference is taken from the geometry
// channel and nothing else can stand in for it.
TEST(GeoReferencedDataset, BadMainChannelHeaderFailsTheDataset) {
  TempDir dir;
  ShortHeaderDataset dataset(0);
  LogCapture log;
  EXPECT_FALSE(dataset.open(writePlane(dir.path(), "plane")));
  EXPECT_EQ(log.count("The main channel (geometry), required for georeferencing, has not been "
                      "found."),
            1u)
      << log.err();
  EXPECT_FALSE(dataset.is_open());
}

// The name index can hold "texturemap" once only. The first channel with the name wins, and the
// second gets no place in the order.
TEST(GeoReferencedDataset, DuplicateChannelNameKeepsTheFirst) {
  TempDir dir;
  const std::string source = writePlane(dir.path(), "plane");
  const std::string path = reassemble(source, (dir / "twice").string(), {0, 1, 1},
                                      {"geometry", "texturemap", "texturemap"});
  TerrainDataset dataset;
  LogCapture log;
  ASSERT_TRUE(dataset.open(path));
  EXPECT_EQ(log.count(" [w 1] Channel with name texturemap encountered twice! Skipping!"), 1u)
      << log.err();
  // Index 1, not 2: the later channel does not overwrite the entry.
  EXPECT_EQ(dataset.getChannelIndex("texturemap"), 1);
  EXPECT_EQ(dataset.get_channel_order(),
            (std::vector<std::string>{"geometry", "texturemap", ""}));
}

// The header is fine here, but no instantiator exists for "elevation". Unlike a channel with a bad
// header it stays findable by name, so callers must not take hasChannel() as proof that cells can
// be had.
TEST(GeoReferencedDataset, ChannelWithoutDecoderGetsNoCache) {
  TempDir dir;
  const std::string source = writePlane(dir.path(), "plane");
  const std::string path = reassemble(source, (dir / "odd").string(), {0, 1},
                                      {"geometry", "elevation"});
  TerrainDataset dataset;
  LogCapture log;
  ASSERT_TRUE(dataset.open(path));
  EXPECT_EQ(log.count(" [w 1] Error initialising instantiator for channel 1(elevation)! Skipping!"),
            1u)
      << log.err();
  EXPECT_TRUE(dataset.is_open());
  // Still in the index, but without cache.
  EXPECT_TRUE(dataset.hasChannel("elevation"));
  EXPECT_EQ(dataset.get_cache("elevation"), nullptr);
  EXPECT_EQ(dataset.get_channel_order(), (std::vector<std::string>{"geometry", ""}));
  // Refused for want of a cache, before the null destination could matter.
  EXPECT_FALSE(dataset.getInstance(1, 0, 0, 0, 0, nullptr, 1.f, false));
}

// Reordering is refused in two states: before the dataset is open, and while an instance is out. A
// refusal leaves the order as it was.
TEST(GeoReferencedDataset, ReorderOnlyWhileOpenAndIdle) {
  TempDir dir;
  TerrainDataset closed;
  EXPECT_FALSE(closed.reorder_channels({"texturemap", "geometry"}));

  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(0, 0, 0, 0, 0, &slot, 1.f, false));
  EXPECT_FALSE(dataset.reorder_channels({"texturemap", "geometry"}));
  EXPECT_EQ(dataset.get_channel_order(), (std::vector<std::string>{"geometry", "texturemap"}));
  // The way back to idle: sync the frame, release the instance, then finish the sync. The same
  // call then succeeds.
  dataset.syncChannels();
  dataset.releaseInstance(0, 0, 0, 0, slot);
  dataset.finishSync();
  ASSERT_TRUE(dataset.reorder_channels({"texturemap", "geometry"}));
  EXPECT_EQ(dataset.get_channel_order(), (std::vector<std::string>{"texturemap", "geometry"}));
}

// The shared caches are the process's, made by the first dataset that opens,
// so this case runs in a new process: the threadsafe style starts the test
// binary again for it alone. Its exit code says whether all held.
TEST(GeoReferencedDatasetDeathTest, SharedCachesAreMadeOnceWithTheirLimits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Returns a bool instead of using EXPECT macros, because it runs in the child process and only
  // the exit code reaches the parent. Returning before std::exit() also lets the destructors run,
  // so the datasets are closed and the directory is removed.
  const auto madeOnce = [] {
    TempDir dir;
    const std::string path = writePlane(dir.path(), "plane");
    std::string out;
    bool held = true;
    {
      LogCapture log;
      TerrainDataset first;
      held = first.open(path) &&
             log.count(" [i 1] Shared instance cache initialized with size: 256MB and max "
                       "16384nodes.") == 1u &&
             log.count(" [i 1] Shared compressed cache initialized with size: 256MB and max "
                       "16384nodes.") == 1u;
      // Opened while the first is still open; both counts staying at 1 shows that it uses the
      // caches already there.
      TerrainDataset second;
      held = held && second.open(path) && log.count("Shared instance cache initialized") == 1u &&
             log.count("Shared compressed cache initialized") == 1u;
      // Copied while the capture is alive, so that it can be printed after the capture has ended.
      out = log.out();
    }
    if (!held)
      std::fprintf(stderr, "%s", out.c_str());
    return held;
  };
  EXPECT_EXIT(std::exit(madeOnce() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The limit is a 32-bit byte count, so a size in MiB has to be clamped before it is shifted.
TEST(GeoReferencedDataset, HugeCacheSettingsDoNotWrapToZero) {
  // 4096 MiB is 2^32 bytes: kept at the largest 32-bit limit instead of 0.
  EXPECT_EQ(GeoReferencedDataset::cacheByteLimit(4096), 0xFFFFFFFFu);
  // 2^30 MiB would be 2^50 bytes, which is clamped in the same way.
  EXPECT_EQ(GeoReferencedDataset::cacheByteLimit(1 << 30), 0xFFFFFFFFu);
  EXPECT_EQ(GeoReferencedDataset::cacheByteLimit(256), 256u << 20);
  // Zero and negative settings are raised to 1 MiB, so a cache has some room whatever the setting.
  EXPECT_EQ(GeoReferencedDataset::cacheByteLimit(0), 1u << 20);
  EXPECT_EQ(GeoReferencedDataset::cacheByteLimit(-3), 1u << 20);

  TempDir dir;
  const std::string path = writePlane(dir.path(), "plane");
  // Settings are strings in an instance shared by the process. They must be set before the dataset
  // opens, and are deleted again below so that later tests do not see them.
  INIFile::instance()->setString("INSTANCE_CACHE_SIZE_MB", "4096");
  INIFile::instance()->setString("INSTANCE_CACHE_NODES", "100");
  LogCapture log;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(path));
  // 0xFFFFFFFF bytes is one short of 4096 MiB, so whole megabytes round down to 4095.
  EXPECT_EQ(log.count("Shared instance cache initialized with size: 4095MB and max 100nodes."),
            1u)
      << log.out();
  INIFile::instance()->deleteParam("INSTANCE_CACHE_SIZE_MB");
  INIFile::instance()->deleteParam("INSTANCE_CACHE_NODES");
  // The cache still holds what it decodes.
  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(0, 0, 0, 0, 0, &slot, 1.f, false));
  EXPECT_NE(slot, nullptr);
  dataset.syncChannels();
  dataset.releaseInstance(0, 0, 0, 0, slot);
}

// close() must undo all that open() set: channels, georeference and datum. The file path is the
// exception. It outlives close(), and the test reopens from it after cutting off the three
// characters of ".wb", which open() adds again.
TEST(GeoReferencedDataset, CloseReturnsToTheEmptyState) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  dataset.close();
  EXPECT_FALSE(dataset.is_open());
  EXPECT_EQ(dataset.n_channels(), 0u);
  EXPECT_EQ(dataset.getGeoRefFactory(), nullptr);
  EXPECT_EQ(dataset.getRasterGeoReference(), nullptr);
  EXPECT_EQ(dataset.getCoordinateTransform(), nullptr);
  EXPECT_EQ(dataset.getDatum(), nullptr);
  EXPECT_FALSE(dataset.hasChannel("geometry"));
  // And opens again.
  ASSERT_TRUE(dataset.open(dataset.filePath().substr(0, dataset.filePath().size() - 3)));
  EXPECT_TRUE(dataset.is_open());
}

} // namespace
