// The terrain dataset: its ".bb" file and bounding-box factory, the geometry
// channel it insists on, channel weights; and the writer that makes the
// datasets, read back through the dataset.

#include "engine/terrain/tests/TerrainTestSupport.h"

#include "engine/geodata/bbox/AABBFactory.h"
#include "engine/geodata/bbox/BBStoreWriter.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/terrain/dataset/TextureCellWriter.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <new>
#include <optional>

namespace {

using namespace terraintest;
using testsupport::LogCapture;
using testsupport::TempDir;

// Surface vertices of a decoded patch (the skirt follows them).
unsigned surfaceVertices(const TerrainPatch& patch) {
  // With P positions, T triangles and B border vertices, each having one skirt vertex, the surface
  // has P - B vertices. Without holes it has 2(P - B) - B - 2 triangles and the skirt 2B, so T =
  // 2P - B - 2, which is solved for B here. The square patch with P = 8 and T = 10 gives B = 4 and
  // 4 surface vertices.
  const unsigned positions = patch.mesh()->positionCount();
  const unsigned border = 2 * positions - patch.n_triangles() - 2;
  return positions - border;
}

// Channel names must match exactly: a trailing space or an added digit gives weight 0, the same as
// an unknown channel.
TEST(TerrainDataset, ChannelWeights) {
  TerrainDataset dataset;
  EXPECT_EQ(dataset.get_georeferenced_channel_selection_weight("geometry"), 1u);
  EXPECT_EQ(dataset.get_georeferenced_channel_selection_weight("texturemap"), 2u);
  EXPECT_EQ(dataset.get_georeferenced_channel_selection_weight("normalmap"), 0u);
  EXPECT_EQ(dataset.get_georeferenced_channel_selection_weight("texturemap2"), 0u);
  EXPECT_EQ(dataset.get_georeferenced_channel_selection_weight("geometry "), 0u);
  EXPECT_EQ(dataset.get_georeferenced_channel_name(), "geometry");
  dataset.set_georeferenced_channel_name("texturemap");
  EXPECT_EQ(dataset.get_georeferenced_channel_name(), "texturemap");
}

TEST(TerrainDataset, OpensWithItsBoundingBoxes) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  BBFactory* factory = dataset.getBBFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(dataset.metaDataCompleted(0, 0, 0));
  EXPECT_TRUE(dataset.metaDataCompleted(3, 3, 2));

  // The root's box holds the plane from 1000 m to 1025.6 m.
  Vector3<float> corners[8];
  // Corners 0 to 3 form the upper face and 4 to 7 the lower one. Floats near 6.4 million are 0.5 m
  // apart, which the limit of 1025.0 allows for below the plane's top of 1025.6 m.
  factory->create_bounding_box_and_transform(0, 0, 0, 0, corners, nullptr);
  const double radius = 6378137.0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(Vector3<double>(corners[i]).length() - radius, 1025.0) << i;
    EXPECT_LT(Vector3<double>(corners[i + 4]).length() - radius, 1000.0) << i;
  }
  dataset.close();
  EXPECT_EQ(dataset.getBBFactory(), nullptr);
  // With the dataset closed and the factory gone, the answer is still true, so a caller waiting
  // for meta data is not held up.
  EXPECT_TRUE(dataset.metaDataCompleted(0, 0, 0));
}

TEST(TerrainDataset, BoundingBoxesHoldEveryPatch) {
  TempDir dir;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(writePlane(dir.path(), "plane")));
  const GeoRefFactory* f = dataset.getGeoRefFactory();
  dataset.beginNextRequestFrame();
  // Levels 0 to 2 of the plane are complete, so 1 + 4 + 16 = 21 patches are compared with their
  // boxes.
  for (unsigned level = 0; level < 3; ++level)
    for (unsigned y = 0; y < (1u << level); ++y)
      for (unsigned x = 0; x < (1u << level); ++x) {
        AABB2<float> bounds;
        float min = 0, max = 0;
        dataset.getBBFactory()->getProjectedBounds(x, y, level, 0, bounds, min, max);
        InstanceSlot slot;
        ASSERT_TRUE(dataset.getInstance(0, x, y, level, 0, &slot, 1.f, false));
        auto* patch = slot.as<TerrainPatch>();
        ASSERT_NE(patch, nullptr);
        // Patch positions are fractions of the cell's width, heights included. This is that width
        // in metres: a level 2 cell spans one patch size of samples and the root spans four, hence
        // the factor 2^(2 - level).
        const double unit = f->patchSize() * double(1u << (2 - level)) * f->unitScale().x;
        // The skirt vertices come after the surface ones and are left out; the height bounds are
        // checked for the surface only.
        for (unsigned i = 0; i < surfaceVertices(*patch); ++i) {
          const double h = patch->mesh()->positions()[3 * i + 2] * unit;
          EXPECT_GE(h, min - 1e-3) << x << "," << y << "@" << level;
          EXPECT_LE(h, max + 1e-3) << x << "," << y << "@" << level;
        }
        dataset.syncChannels();
        // Each patch is given back before the next is requested, so the test holds one instance at
        // a time.
        dataset.releaseInstance(0, x, y, level, slot);
      }
}

TEST(TerrainDataset, MissingBoundingBoxFileClosesTheDataset) {
  TempDir dir;
  const std::string path = writePlane(dir.path(), "plane");
  // The file lies beside the dataset under the dataset's full path plus ".bb". Everything else
  // stays intact, so the failure can only come from the bounding boxes.
  boost::filesystem::remove(path + ".bb");
  TerrainDataset dataset;
  std::vector<std::string> errors;
  {
    LogCapture log;
    EXPECT_FALSE(dataset.open(path));
    // Keeps only the error lines, as other output may be captured too. Their order matters below:
    // the reader reports first, then its callers in turn.
    for (const std::string& line : log.errLines())
      if (line.find(" [e] ") != std::string::npos)
        errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find(" [e] error while reading bounding box file " + path + ".bb"),
            std::string::npos);
  EXPECT_NE(errors[1].find(" [e] Failed to read bounding boxes index file " + path + ".bb"),
            std::string::npos);
  EXPECT_NE(errors[2].find(" [e] Failed to load bounding box index " + path + ".bb"),
            std::string::npos);
  EXPECT_FALSE(dataset.is_open());
  EXPECT_EQ(dataset.getBBFactory(), nullptr);
  // The channels had to be closed again as well; a dataset without its boxes must not stay usable
  // in part.
  EXPECT_EQ(dataset.n_channels(), 0u);
}

TEST(TerrainDataset, BoundingBoxFileOfOtherLevelsIsRefused) {
  TempDir dir;
  const std::string path = writePlane(dir.path(), "plane");
  // A readable file, but made for 4 trunk levels and no crown levels while the plane has 3 and
  // none. It is the comparison of levels that refuses it, not the parsing.
  BBStoreWriter other(4, 0);
  other.set(0, 0, 0, 0, 1);
  ASSERT_TRUE(other.writeSparse(path + ".bb"));
  TerrainDataset dataset;
  LogCapture log;
  EXPECT_FALSE(dataset.open(path));
  EXPECT_EQ(log.count("bounding box quadtree format does not match: 4/0 instead of 3/0 "
                      "trink/crown levels found."),
            1u)
      << log.err();
  EXPECT_FALSE(dataset.is_open());
}

TEST(TerrainDataset, GeometryChannelIsRequired) {
  TempDir dir;
  const std::string source = writePlane(dir.path(), "plane");
  // Keeps only the source's channel 1 under the name "texturemap", so the new dataset has no
  // geometry channel at all.
  const std::string path = reassemble(source, (dir / "flat").string(), {1}, {"texturemap"});
  {
    // With the default main channel the base already fails.
    TerrainDataset dataset;
    LogCapture log;
    EXPECT_FALSE(dataset.open(path));
    EXPECT_EQ(log.count("The main channel (geometry), required for georeferencing"), 1u);
    // The base class refuses first, so the terrain dataset's own check is not reached and its
    // message must be absent.
    EXPECT_EQ(log.count("No valid geometry channel found."), 0u);
  }
  {
    TerrainDataset dataset;
    // Set before opening, this lets the base class find its main channel. The open then gets as
    // far as the terrain's own demand for geometry, which fails it.
    dataset.set_georeferenced_channel_name("texturemap");
    LogCapture log;
    EXPECT_FALSE(dataset.open(path));
    EXPECT_EQ(log.count(" [e] No valid geometry channel found."), 1u) << log.err();
    EXPECT_FALSE(dataset.is_open());
    EXPECT_EQ(dataset.getBBFactory(), nullptr);
  }
}

// A back end over the real one that goes wrong the way damaged files make
// the readers go wrong.
class FaultyIO : public terraintest::ForwardingIO {
public:
  enum Fault { HugeCrown, HeaderOutOfMemory, HeaderThrowsNoException };
  FaultyIO(MultiChannelIO* inner, Fault fault) : ForwardingIO(inner), m_fault(fault) {}
  unsigned crown_levels() const override {
    // The count itself does no harm here; the exception comes from the cache that is to be built
    // for so many levels.
    return m_fault == HugeCrown ? 900000000u : m_inner->crown_levels();
  }
  bool readAuxHeader(void* block) override {
    if (m_fault == HeaderOutOfMemory)
      throw std::bad_alloc();
    if (m_fault == HeaderThrowsNoException)
      throw 42;
    return m_inner->readAuxHeader(block);
  }

private:
  Fault m_fault;
};

class FaultyDataset : public TerrainDataset {
public:
  // Empty means no fault, in which case the back ends are passed on unchanged.
  std::optional<FaultyIO::Fault> fault;

protected:
  MultiChannelIO* createBackEnd(const std::string& path, unsigned channel) override {
    MultiChannelIO* io = TerrainDataset::createBackEnd(path, channel);
    // The whole conjunction is the condition. Channel 0 alone is wrapped, and a null back end is
    // returned as null, so an ordinary failure to open remains one.
    return io && channel == 0 && fault ? new FaultyIO(io, *fault) : io;
  }
};

TEST(TerrainDataset, ExceptionsWhileOpeningFailTheOpen) {
  TempDir dir;
  const std::string path = writePlane(dir.path(), "plane");
  const struct {
    FaultyIO::Fault fault;
    const char* message;
  } cases[] = {
      {FaultyIO::HugeCrown, ": QuadtreeCache: 3 trunk and 900000000 crown levels"},
      {FaultyIO::HeaderOutOfMemory, ": std::bad_alloc"},
      {FaultyIO::HeaderThrowsNoException, ": unknown exception"},
  };
  // One object serves all cases, so anything left over from a failed open would disturb the next
  // case or the final good one.
  FaultyDataset dataset;
  for (const auto& c : cases) {
    dataset.fault = c.fault;
    LogCapture log;
    // Starts as true so that an exception escaping from open(), which would skip the assignment,
    // also fails the check below.
    bool opened = true;
    EXPECT_NO_THROW(opened = dataset.open(path)) << c.message;
    EXPECT_FALSE(opened) << c.message;
    EXPECT_EQ(log.count(" [e] Failed to open dataset " + path + c.message), 1u)
        << c.message << "\n" << log.err();
    EXPECT_FALSE(dataset.is_open());
    EXPECT_EQ(dataset.n_channels(), 0u);
    EXPECT_EQ(dataset.getBBFactory(), nullptr);
  }
  // Nothing half-open stays behind: the same object opens a sound file.
  dataset.fault.reset();
  EXPECT_TRUE(dataset.open(path));
  EXPECT_NE(dataset.getBBFactory(), nullptr);
}

TEST(TerrainDataset, LazyBoundingBoxes) {
  TempDir dir;
  const std::string path = writePlane(dir.path(), "plane");
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(path));
  // The "@lazy@" prefix asks for a store that is not loaded in full at once. The call replaces the
  // factory made by open(), so the pointer is fetched only afterwards.
  ASSERT_TRUE(dataset.init_bb_factory("@lazy@" + path + ".bb"));
  auto* factory = dynamic_cast<AABBFactory*>(dataset.getBBFactory());
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(factory->getStore().isLazy());
  float min = 0, max = 0;
  EXPECT_TRUE(factory->getStore().getMinMax(0, 0, 0, min, max));
  EXPECT_NEAR(min, 1000.f, 0.5f);
}

TEST(TerrainDatasetWriter, RefusesBadInput) {
  // Valid input from which each case departs in a single point, so a refusal can be put down to
  // that point.
  const TerrainDatasetSpec good = planeSpec(2, 2, 10, 16);
  const HeightField heights = planeHeights(good);
  struct Case {
    const char* what;
    std::function<void(TerrainDatasetSpec&, HeightField&)> change;
  };
  const Case cases[] = {
      {"patch size not a power of two",
       [](TerrainDatasetSpec& s, HeightField&) { s.grid.patchSize = 48; }},
      {"no tiles", [](TerrainDatasetSpec& s, HeightField&) { s.grid.tilesX = 0; }},
      {"y scale not negative", [](TerrainDatasetSpec& s, HeightField&) { s.grid.unitScaleY = 10; }},
      {"zero z-factor", [](TerrainDatasetSpec& s, HeightField&) { s.grid.zFactor = 0; }},
      {"short field", [](TerrainDatasetSpec&, HeightField& h) { h.rows -= 1; }},
      {"not a number",
       [](TerrainDatasetSpec&, HeightField& h) { h.heights[5] = std::nanf(""); }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Fresh copies for every case, as the change functions modify what they are given and must not
    // add up.
    TerrainDatasetSpec spec = good;
    HeightField field = heights;
    c.change(spec, field);
    // The constructor takes the bad specification without complaint; it is write() that refuses
    // and fills in the error.
    TerrainDatasetWriter writer(spec);
    std::string error;
    EXPECT_FALSE(writer.write((dir / "bad").string(), field, nullptr, nullptr, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A texture of the wrong size.
  TerrainDatasetSpec spec = good;
  TextureRaster texture = redTexture(spec);
  // Only the stated height changes, not the pixel data, so the raster no longer fits the tiles
  // times the texture size.
  texture.height -= 1;
  std::string error;
  EXPECT_FALSE(TerrainDatasetWriter(spec).write((dir / "bad").string(), heights, &texture,
                                                nullptr, error));
}

// A field one patch high and many wide: at coarse levels a cell's second
// row of vertices lies past the field's last row. Its heights are the
// edge's, never what memory holds beyond the field (here made absurd, so
// a read past the end fails the write every time instead of now and then).
TEST(TerrainDatasetWriter, NarrowFieldReadsNothingBeyondItsEdge) {
  for (const auto& tiles : {std::make_pair(36u, 1u), std::make_pair(1u, 31u)}) {
    SCOPED_TRACE(std::to_string(tiles.first) + " x " + std::to_string(tiles.second));
    const TerrainDatasetSpec spec = planeSpec(tiles.first, tiles.second, 90, 8);
    HeightField field = planeHeights(spec);
    const std::size_t size = field.heights.size();
    // Growing fills the storage with huge values, and shrinking again does not reallocate. The
    // values thus stay in memory directly behind the field's last height, where a read too far
    // would pick them up.
    field.heights.resize(size * 40, 3e38f);
    field.heights.resize(size);
    TempDir dir;
    std::string error;
    TerrainDatasetWriter writer(spec);
    ASSERT_TRUE(writer.write((dir / "narrow").string(), field, nullptr, nullptr, error)) << error;
    // The longer side decides: 36 tiles need 64 = 2^6 cells at the finest level, so 7 levels; 31
    // tiles fit into 32 = 2^5, so 6.
    EXPECT_EQ(writer.levels(), 7u - (tiles.second == 31u ? 1u : 0u));
  }
}

// A field and a raster in memory, handed out by rows as a builder's files
// would be; it keeps the most rows of heights asked for at once.
class CountingSource : public TerrainDatasetSource {
public:
  // Keeps references only, so the field and the raster must outlive the source.
  CountingSource(const HeightField& heights, const TextureRaster& texture)
      : m_heights(heights), m_texture(texture) {}
  unsigned heightColumns() const override { return m_heights.columns; }
  unsigned heightRows() const override { return m_heights.rows; }
  bool readHeights(unsigned first, unsigned count, std::vector<float>& heights, std::string& error) const override {
    // A band covers the rows from first to first + count - 1. One that ends exactly at the last
    // row is fine, and a longer one is an error instead of a short answer.
    if (first + count > m_heights.rows) {
      error = "rows past the field";
      return false;
    }
    mostHeightRows = std::max(mostHeightRows, count);
    // The row is widened before the multiplication, so the offset into a large field is not
    // computed in unsigned int.
    heights.assign(m_heights.heights.begin() + std::ptrdiff_t(first) * m_heights.columns,
                   m_heights.heights.begin() + std::ptrdiff_t(first + count) * m_heights.columns);
    return true;
  }
  bool textured() const override { return true; }
  unsigned textureWidth() const override { return m_texture.width; }
  unsigned textureHeight() const override { return m_texture.height; }
  bool readTexture(unsigned first, unsigned count, std::vector<std::uint8_t>& rgb, std::string& error) const override {
    if (first + count > m_texture.height) {
      error = "rows past the raster";
      return false;
    }
    const std::ptrdiff_t row = std::ptrdiff_t(m_texture.width) * 3;
    rgb.assign(m_texture.rgb.begin() + first * row, m_texture.rgb.begin() + (first + count) * row);
    return true;
  }
  // Mutable because the reading functions are const and yet have to record the largest band.
  mutable unsigned mostHeightRows = 0;

private:
  const HeightField& m_heights;
  const TextureRaster& m_texture;
};

// Read a band of cell rows at a time, the texture of every cell of every
// level is still the rounded mean of the raster texels under it (grey past
// the raster's edge), as averaging over the whole raster gives it, and the
// heights are never asked for whole. Layouts whose edge cells reach past
// the field, wide and tall.
TEST(TerrainDatasetWriter, StreamedSourceGivesEveryCellTheMeanOfItsTexels) {
  struct Layout {
    unsigned tilesX, tilesY, patchSize, textureSize;
  };
  for (const Layout& layout : {Layout{64, 100, 2, 4}, Layout{100, 3, 4, 8}, Layout{5, 3, 16, 8}}) {
    SCOPED_TRACE(std::to_string(layout.tilesX) + " x " + std::to_string(layout.tilesY));
    TerrainDatasetSpec spec = planeSpec(layout.tilesX, layout.tilesY, 10, layout.patchSize);
    spec.textureSize = layout.textureSize;
    const HeightField heights = planeHeights(spec);
    TextureRaster texture;
    texture.width = spec.grid.tilesX * spec.textureSize;
    texture.height = spec.grid.tilesY * spec.textureSize;
    texture.rgb.resize(std::size_t(texture.width) * texture.height * 3);
    // A fixed pattern with varied neighbours. In a raster of one colour, a mean taken over the
    // wrong texels would go unnoticed.
    for (std::size_t i = 0; i < texture.rgb.size(); ++i)
      texture.rgb[i] = std::uint8_t((i * 2654435761u) >> 13);
    TempDir dir;
    const std::string path = (dir / "streamed").string();
    CountingSource source(heights, texture);
    TerrainDatasetWriter writer(spec);
    std::string error;
    ASSERT_TRUE(writer.write(path, source, nullptr, error)) << error;
    // The limit of a quarter makes sense only for the tall layout: with 3 tile rows, a band of a
    // single row of tiles is a third of the field already.
    if (layout.tilesY >= 100) {
      EXPECT_GT(source.mostHeightRows, 0u);
      EXPECT_LT(source.mostHeightRows, heights.rows / 4);
    }

    // Reads the texture channel, number 1, straight from the container, so the stored bytes are
    // compared without a decoder in between.
    std::unique_ptr<MultiChannelIO> io(MultiChannelIO::createIO((path + ".wb").c_str(), 1, true));
    ASSERT_TRUE(io);
    const unsigned levels = writer.levels();
    unsigned compared = 0;
    for (unsigned level = 0; level < levels; ++level) {
      // The number of finest cells along one side of a cell of this level. For 5 x 3 tiles there
      // are 4 levels, so k is 8 at level 0 and 1 at level 3.
      const unsigned k = 1u << (levels - 1 - level);
      // A cell exists if its first tile lies inside the field, even when the rest reaches past the
      // edge. With 5 x 3 tiles and k = 2 that gives 3 x 2 cells.
      for (unsigned y = 0; y * k < spec.grid.tilesY; ++y)
        for (unsigned x = 0; x * k < spec.grid.tilesX; ++x) {
          std::vector<unsigned char> expected;
          // The reference is computed from the whole raster at once, so a difference points to the
          // writer's reading in bands.
          ASSERT_TRUE(TextureCellWriter::encode(texture, spec, x, y, level, levels, expected, error)) << error;
          const std::string stored = geodatatest::readCell(*io, x, y, level);
          ASSERT_EQ(stored, std::string(expected.begin(), expected.end()))
              << "cell " << x << "," << y << "@" << level;
          ++compared;
        }
    }
    // Guards against cells written outside the loops' range as well as missing ones. For 5 x 3
    // tiles both counts are 15 + 6 + 2 + 1 = 24.
    EXPECT_EQ(compared, writer.cellsWritten());
  }
}

TEST(TerrainDatasetWriter, PartialTilesAndProgress) {
  // 3 x 2 tiles: a quadtree of 3 levels whose right and bottom cells are
  // partly outside; sparse bounding boxes and a multi-indexed container.
  TerrainDatasetSpec spec = planeSpec(3, 2, 25, 32);
  spec.boundingBoxFormat = TerrainDatasetSpec::BoundingBoxFormat::Sparse;
  spec.container = quadtree::ContainerFormat::MultiIndexedSparse;
  spec.textureFormat = TerrainDatasetSpec::TextureFormat::Dxt1;
  spec.textureSize = 16;
  TempDir dir;
  const std::string path = (dir / "partial").string();
  TerrainDatasetWriter writer(spec);
  const HeightField heights = planeHeights(spec);
  const TextureRaster texture = redTexture(spec);
  std::vector<std::pair<std::string, unsigned>> seen;
  unsigned totalSeen = 0;
  std::string error;
  ASSERT_TRUE(writer.write(path, heights, &texture,
                           [&](const std::string& stage, unsigned done, unsigned total) {
                             // Called once per cell. The done count runs on across the levels
                             // instead of starting again with each.
                             seen.emplace_back(stage, done);
                             totalSeen = total;
                           },
                           error))
      << error;
  EXPECT_EQ(writer.levels(), 3u);
  // Level 2: 3 x 2 cells; level 1: 2 x 1; level 0: 1.
  EXPECT_EQ(writer.cellsWritten(), 9u);
  EXPECT_EQ(totalSeen, 9u);
  ASSERT_EQ(seen.size(), 9u);
  // The finest level is written first and the root last, so the ninth and final call belongs to
  // level 0.
  EXPECT_EQ(seen.front(), std::make_pair(std::string("level 2"), 1u));
  EXPECT_EQ(seen.back(), std::make_pair(std::string("level 0"), 9u));

  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(path));
  // Tile (2, 1) is the last one of the 3 x 2. Column 3 is past the right edge, and cell (0, 1) of
  // level 1 would begin at tile row 2, below the last row.
  EXPECT_TRUE(dataset.hasNode(0, 2, 1, 2));
  EXPECT_FALSE(dataset.hasNode(0, 3, 0, 2));
  EXPECT_FALSE(dataset.hasNode(0, 0, 1, 1));
  const GeoRefFactory* f = dataset.getGeoRefFactory();
  dataset.beginNextRequestFrame();
  // The patch of the partial cell (1, 0, 1) reaches as far as the domain
  // says the cell does.
  InstanceSlot slot;
  // This cell covers tile columns 2 and 3, of which only column 2 exists, so its patch ends
  // halfway across.
  ASSERT_TRUE(dataset.getInstance(0, 1, 0, 1, 0, &slot, 1.f, false));
  auto* patch = slot.as<TerrainPatch>();
  ASSERT_NE(patch, nullptr);
  float maxX = 0, minY = 0;
  for (unsigned i = 0; i < surfaceVertices(*patch); ++i) {
    maxX = std::max(maxX, patch->mesh()->positions()[3 * i]);
    // Local y runs downwards from 0 into the negative, so the smallest value marks the lower edge
    // and its negation is the extent.
    minY = std::min(minY, patch->mesh()->positions()[3 * i + 1]);
  }
  const Vector2<float> extent = f->getLocalPatchExtent(1, 0, 1);
  EXPECT_FLOAT_EQ(maxX, extent.x);
  // Allows a difference of one grid step, 1/32 of a patch of 32 samples, plus a little for
  // rounding.
  EXPECT_NEAR(-minY, extent.y, 1.0 / 32 + 1e-6);
  dataset.syncChannels();
  dataset.releaseInstance(0, 1, 0, 1, slot);
  // The multi-indexed container chosen above leaves this index file beside the dataset.
  EXPECT_TRUE(boost::filesystem::exists(path + "_c0.idx"));
}

} // namespace
