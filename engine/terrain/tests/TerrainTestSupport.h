#pragma once
// What the terrain tests share: a walk over a quadtree's nodes, the
// smallest patch, LOD-mesh datasets of textured boxes, and small terrain
// datasets: a plane z = 1000 + 0.01 x (x in metres east of the origin) on a
// UTM zone 32 grid, with a flat red texture, written by TerrainDatasetWriter;
// and containers re-assembled from such a dataset with other channel lists.

#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/geodata/tests/GeodataTestSupport.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/dataset/TerrainDatasetWriter.h"
#include "engine/terrain/lod/QuadtreeNode.h"
#include "engine/terrain/lodmesh/LODMeshDatasetWriter.h"
#include "engine/terrain/patch/PatchEncoder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace terraintest {

// Calls f with every node of the tree below (and with) node, parents
// first, as the Node type the tree is made of.
template <typename Node, typename F> void forEachNode(QuadtreeNode* node, const F& f) {
  if (!node)
    return;
  f(static_cast<Node&>(*node));
  for (unsigned c = 0; c < 4; ++c)
    forEachNode<Node>(node->child(c), f);
}

constexpr double kOriginX = geodatatest::kUtmOriginX;
constexpr double kOriginY = geodatatest::kUtmOriginY;
constexpr float kRed[3] = {200, 50, 50};

// Two triangles over a 3 x 3 grid (A = 2, H = 8): a whole patch.
inline PatchDescription squarePatch() {
  PatchDescription p;
  p.coordinateBits = 2;
  p.heightBits = 8;
  p.gridSizeX = p.gridSizeY = 3;
  p.triangles = {{0, 1, 3}, {1, 2, 3}};
  return p;
}

inline std::vector<unsigned char> encoded(const PatchDescription& p) {
  std::vector<unsigned char> blob;
  std::string error;
  EXPECT_TRUE(PatchEncoder::encode(p, blob, &error)) << error;
  return blob;
}

// A LOD-mesh dataset of tiles x tiles patches of 64 one-metre samples from
// the origin; the header's vertex pool settings and texture flip as given.
inline LODMeshDatasetSpec lodMeshSpec(unsigned tiles, int poolState = 1, unsigned baseLevel = 0,
                                      int flip = 1) {
  LODMeshDatasetSpec s;
  s.grid.projection = trProjection::utm(32, false);
  s.grid.originX = kOriginX;
  s.grid.originY = kOriginY;
  s.grid.unitScaleX = 1;
  s.grid.unitScaleY = -1;
  s.grid.tilesX = s.grid.tilesY = tiles;
  s.vertexPoolState = poolState;
  s.vertexPoolBaseLevel = baseLevel;
  s.textureFlipV = flip;
  return s;
}

inline constexpr unsigned char kRoofColour[3] = {220, 30, 30};
inline constexpr unsigned char kWallColour[3] = {30, 30, 220};

// A box whose foot's centre lies (x, y) metres from the origin, with a
// 16 x 8 texture of roof and wall colours.
inline LODMeshBoxModel boxModel(double x, double y, double ground, float width, float depth,
                                float height,
                                ImageCodec::ImageEncoding encoding = ImageCodec::IMAGE_DXT1,
                                const unsigned char roof[3] = kRoofColour,
                                const unsigned char wall[3] = kWallColour) {
  LODMeshBoxModel b;
  b.x = kOriginX + x;
  b.y = kOriginY + y;
  b.ground = ground;
  b.width = width;
  b.depth = depth;
  b.height = height;
  ImageBuffer image;
  lodmesh::makeBoxTextureImage(image, 16, 8, roof, wall);
  b.texture = lodmesh::MeshCellTexture::encode(image, encoding);
  return b;
}

inline TerrainDatasetSpec planeSpec(unsigned tilesX = 4, unsigned tilesY = 4,
                                    double unitScale = 10, unsigned patchSize = 64) {
  TerrainDatasetSpec spec;
  spec.grid.projection = trProjection::utm(32, false);
  spec.grid.originX = kOriginX;
  spec.grid.originY = kOriginY;
  spec.grid.unitScaleX = unitScale;
  spec.grid.unitScaleY = -unitScale;
  spec.grid.tilesX = tilesX;
  spec.grid.tilesY = tilesY;
  spec.grid.patchSize = patchSize;
  spec.grid.zFactor = 0.125;
  spec.textureSize = 64;
  spec.textureFormat = TerrainDatasetSpec::TextureFormat::Raw;
  spec.comment = "test plane";
  return spec;
}

inline double planeHeight(double metresEast) { return 1000 + 0.01 * metresEast; }

inline HeightField planeHeights(const TerrainDatasetSpec& spec) {
  HeightField field;
  field.columns = spec.grid.samplesX() + 1;
  field.rows = spec.grid.samplesY() + 1;
  field.heights.resize(std::size_t(field.columns) * field.rows);
  for (unsigned r = 0; r < field.rows; ++r)
    for (unsigned c = 0; c < field.columns; ++c)
      field.heights[std::size_t(r) * field.columns + c] =
          float(planeHeight(c * spec.grid.unitScaleX));
  return field;
}

inline TextureRaster redTexture(const TerrainDatasetSpec& spec) {
  TextureRaster texture;
  texture.width = spec.grid.tilesX * spec.textureSize;
  texture.height = spec.grid.tilesY * spec.textureSize;
  texture.rgb.resize(std::size_t(texture.width) * texture.height * 3);
  for (std::size_t i = 0; i < texture.rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c)
      texture.rgb[i + c] = std::uint8_t(kRed[c]);
  return texture;
}

// Writes "<dir>/<name>.wb" and ".bb"; returns the path without suffix.
inline std::string writePlane(const boost::filesystem::path& dir, const std::string& name,
                              const TerrainDatasetSpec& spec = planeSpec(),
                              bool withTexture = true) {
  const std::string path = (dir / name).string();
  const HeightField heights = planeHeights(spec);
  const TextureRaster texture = redTexture(spec);
  TerrainDatasetWriter writer(spec);
  std::string error;
  EXPECT_TRUE(writer.write(path, heights, withTexture ? &texture : nullptr, nullptr, error))
      << error;
  return path;
}

// Given to reassemble: may change a cell's bytes (channel i of the new
// container); false leaves the cell out.
using CellEdit = std::function<bool(unsigned channel, unsigned x, unsigned y, unsigned level,
                                    std::vector<char>& bytes)>;

// A new container beside `source` (a dataset path without suffix) whose
// channels are copies of the source's channels `from[i]`, renamed to
// `names[i]`; the ".bb" file is copied too. Returns the new path.
inline std::string reassemble(const std::string& source, const std::string& target,
                              const std::vector<unsigned>& from,
                              const std::vector<std::string>& names,
                              const CellEdit& edit = nullptr) {
  std::vector<std::unique_ptr<MultiChannelIO>> inputs;
  std::vector<quadtree::ChannelShape> shapes;
  for (unsigned channel : from) {
    inputs.emplace_back(MultiChannelIO::createIO((source + ".wb").c_str(), channel, true));
    EXPECT_TRUE(inputs.back() && inputs.back()->isInitialized());
    shapes.push_back({inputs.back()->trunk_levels(), inputs.back()->crown_levels()});
  }
  quadtree::ContainerWriter writer(target + ".wb", quadtree::ContainerFormat::Clustered, shapes,
                                   TerrainQuadtreeHeader::BLOCK_SIZE);
  EXPECT_TRUE(writer.create());
  for (unsigned i = 0; i < from.size(); ++i) {
    TerrainQuadtreeHeader header;
    EXPECT_TRUE(inputs[i]->readAuxHeader(header.data()));
    header.setChannelName(names[i]);
    EXPECT_TRUE(writer.writeAuxHeader(i, header.data()));
    const unsigned levels = inputs[i]->trunk_levels();
    for (unsigned level = 0; level < levels; ++level)
      for (unsigned y = 0; y < (1u << level); ++y)
        for (unsigned x = 0; x < (1u << level); ++x) {
          unsigned size = 0;
          char* data = inputs[i]->readCellData(x, y, level, size);
          if (data && size) {
            std::vector<char> bytes(data, data + size);
            if (!edit || edit(i, x, y, level, bytes)) {
              EXPECT_TRUE(writer.writeCell(i, x, y, level, bytes.data(), unsigned(bytes.size())));
            }
          }
          if (data)
            inputs[i]->releaseCellData(x, y, level, data);
        }
  }
  EXPECT_TRUE(writer.finish());
  boost::filesystem::copy_file(source + ".bb", target + ".bb",
                               boost::filesystem::copy_option::overwrite_if_exists);
  return target;
}

// A back end that hands every call to a real one, for fakes that make one
// part of it go wrong the way a damaged file would. Writes are refused.
class ForwardingIO : public MultiChannelIO {
public:
  explicit ForwardingIO(MultiChannelIO* inner) : m_inner(inner) {}
  ~ForwardingIO() override { stopAsyncThread(); }
  bool isInitialized() const override { return m_inner->isInitialized(); }
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override {
    return m_inner->readCellData(x, y, level, size);
  }
  void releaseCellData(unsigned x, unsigned y, unsigned level, char* data) override {
    m_inner->releaseCellData(x, y, level, data);
  }
  bool hasCellData(unsigned x, unsigned y, unsigned level) override {
    return m_inner->hasCellData(x, y, level);
  }
  void writeCellData(unsigned, unsigned, unsigned, char*, unsigned) override {}
  unsigned levels() const override { return trunk_levels() + crown_levels(); }
  unsigned trunk_levels() const override { return m_inner->trunk_levels(); }
  unsigned crown_levels() const override { return m_inner->crown_levels(); }
  unsigned getAuxHeaderSize() const override { return m_inner->getAuxHeaderSize(); }
  bool writeAuxHeader(void*) override { return false; }
  bool readAuxHeader(void* block) override { return m_inner->readAuxHeader(block); }
  bool open(const char*, unsigned, bool) override { return true; }
  unsigned channels() const override { return m_inner->channels(); }

protected:
  std::unique_ptr<MultiChannelIO> m_inner;
};

} // namespace terraintest
