// Patch blobs, texture cells with decorations, LOD-mesh node blobs, vertex
// pools and whole terrain datasets, each from the writer that makes them
// for the dataset builder.

#include "Seeds.h"

#include "FuzzSupport.h"

#include "engine/terrain/dataset/TerrainDatasetWriter.h"
#include "engine/terrain/lodmesh/LODMeshBBStore.h"
#include "engine/terrain/lodmesh/MeshCellEncoder.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"
#include "engine/terrain/patch/PatchEncoder.h"
#include "engine/terrain/texture/TextureCellEncoder.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace seeds {

namespace {

// Each row of the table becomes one seed: synthetic heights are made for its grid, describeGrid
// puts them into the patch, and encode writes the patch as a blob.
void patchSeeds(SeedSet& seeds) {
  struct Grid {
    const char* name;
    // side is the number of samples along one edge, and stride is the number of grid steps between
    // two samples.
    unsigned coordinateBits, heightBits, side, stride;
    std::int32_t heightOffset;
    unsigned gapBits;
  };
  // A full patch of 2 x 2 cells; a finer grid with a negative offset; a
  // coarse stride over a fine grid with a gap before the vertex data.
  const Grid grids[] = {{"grid_3x3", 2, 8, 3, 1, 100, 0},
                        {"grid_9x9", 4, 12, 9, 1, -2000, 0},
                        {"grid_5x5_stride2", 4, 16, 5, 2, 0, 5}};
  for (const Grid& grid : grids) {
    PatchDescription patch;
    patch.coordinateBits = grid.coordinateBits;
    patch.heightBits = grid.heightBits;
    // The grid has 2^(bits - 1) cells and one more point than cells: 2 bits give 3 points, 4 bits
    // give 9. With stride 2, five samples span (5 - 1) * 2 = 8 steps and so reach across the 9
    // points.
    patch.gridSizeX = patch.gridSizeY = (1u << (grid.coordinateBits - 1)) + 1;
    patch.heightOffset = grid.heightOffset;
    patch.exponentP = 1;
    patch.exponentQ = 2;
    patch.exponentR = 3;
    patch.gapBits = grid.gapBits;
    std::vector<std::uint32_t> heights(grid.side * grid.side);
    // The remainder keeps each height within heightBits. In grid_3x3 sample 8 lies in row 2, so it
    // is 8 * 37 + 2 * 11 = 318, and 318 % 256 = 62.
    for (unsigned i = 0; i < heights.size(); ++i)
      heights[i] = (i * 37 + (i / grid.side) * 11) % (1u << grid.heightBits);
    std::string error;
    // This has to come before encode, which is handed the patch but not the heights.
    require(PatchEncoder::describeGrid(patch, heights, grid.side, grid.side, grid.stride, &error),
            "patch grid: " + error);
    Bytes blob;
    require(PatchEncoder::encode(patch, blob, &error), "patch: " + error);
    seeds.add("patch_cell", grid.name, blob);
  }
}

// Builds a triangle fan with the given number of vertices. The references are the even numbers 0,
// 2, 4 and so on, so they differ from the vertices' own positions in the face set.
Bytes faceSet(unsigned vertices) {
  std::vector<std::uint16_t> references(vertices), indices;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> st(vertices);
  for (unsigned i = 0; i < vertices; ++i) {
    references[i] = static_cast<std::uint16_t>(i * 2);
    // s climbs from 0 and t falls from 65535, so vertex 4 gets 4000 and 63535. Both stay within 16
    // bits for the small counts used here; s would wrap from vertex 66 on.
    st[i] = {static_cast<std::uint16_t>(i * 1000), static_cast<std::uint16_t>(65535 - i * 500)};
  }
  // All triangles share vertex 0: four vertices give 0 1 2 and 0 2 3. Adding 2 to i, instead of
  // taking 2 from the unsigned count, gives no triangles for counts below three where a
  // subtraction could wrap.
  for (unsigned i = 0; i + 2 < vertices; ++i)
    indices.insert(indices.end(), {0, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2)});
  Bytes out;
  require(TextureCellEncoder::encodeFaceSet(references, st, indices, out), "face set");
  return out;
}

// Fills a square image of the given edge length and encodes it. The result is a complete cell
// blob, to which decorations can be appended or which can itself be the texture of a decoration.
Bytes textureBlob(unsigned size, ImageCodec::ImageEncoding encoding) {
  ImageBuffer image;
  fillImage(image, size, size, STORAGE_I888);
  Bytes blob;
  std::string error;
  require(TextureCellEncoder::encodeImage(image, encoding, blob, &error), "texture cell: " + error);
  return blob;
}

void textureSeeds(SeedSet& seeds) {
  const std::pair<const char*, ImageCodec::ImageEncoding> encodings[] = {
      {"raw", ImageCodec::IMAGE_RAW}, {"jpeg", ImageCodec::IMAGE_JPEG},
      {"png", ImageCodec::IMAGE_PNG}, {"jpc", ImageCodec::IMAGE_JPC},
      {"dxt1", ImageCodec::IMAGE_DXT1}, {"dxt5", ImageCodec::IMAGE_DXT5}};
  for (const auto& encoding : encodings)
    seeds.add("texture_cell", encoding.first, textureBlob(8, encoding.second));

  // Decorations: a face set with its own texture, an unknown type, and a
  // decoration whose texture carries a decoration again.
  Bytes decorated = textureBlob(8, ImageCodec::IMAGE_RAW);
  // appendDecoration extends the blob it is given, so decorated grows with each call and is stored
  // only after the last one.
  TextureCellEncoder::appendDecoration(
      decorated, 3,
      TextureCellEncoder::refMeshAndTexture(faceSet(4), textureBlob(4, ImageCodec::IMAGE_PNG)));
  // Type 7 comes after a decoration of type 3, so a reader has to get past a known one before it
  // meets the unknown one. Its content is five filler bytes.
  TextureCellEncoder::appendDecoration(decorated, 7, Bytes(5, 0xAA));
  seeds.add("texture_cell", "decorations", decorated);

  // The cells are built from the inside out, since refMeshAndTexture needs the finished inner
  // blob. The result is an 8 x 8 DXT1 cell holding a 4 x 4 raw cell, which in turn holds a 2 x 2
  // raw one.
  Bytes inner = textureBlob(4, ImageCodec::IMAGE_RAW);
  TextureCellEncoder::appendDecoration(
      inner, 3, TextureCellEncoder::refMeshAndTexture(faceSet(3), textureBlob(2, ImageCodec::IMAGE_RAW)));
  Bytes nested = textureBlob(8, ImageCodec::IMAGE_DXT1);
  TextureCellEncoder::appendDecoration(nested, 3,
                                       TextureCellEncoder::refMeshAndTexture(faceSet(5), inner));
  seeds.add("texture_cell", "nested_decorations", nested);
}

// Writes the same two boxes twice for each texture form, once with their vertices in the blob and
// once in pool form, so the seeds of a pair differ in how vertices are stored and in the two
// leading bytes.
void meshSeeds(SeedSet& seeds) {
  ImageBuffer image;
  const unsigned char roof[3] = {200, 40, 40}, wall[3] = {180, 180, 170};
  lodmesh::makeBoxTextureImage(image, 16, 8, roof, wall);
  // The image is encoded once per format here and shared by both boxes; the default-made texture
  // of the last entry stands for a mesh without one.
  const std::pair<const char*, lodmesh::MeshCellTexture> textures[] = {
      {"raw", lodmesh::MeshCellTexture::encode(image, ImageCodec::IMAGE_RAW)},
      {"png", lodmesh::MeshCellTexture::encode(image, ImageCodec::IMAGE_PNG)},
      {"jpeg", lodmesh::MeshCellTexture::encode(image, ImageCodec::IMAGE_JPEG)},
      {"dxt1", lodmesh::MeshCellTexture::encode(image, ImageCodec::IMAGE_DXT1)},
      {"untextured", lodmesh::MeshCellTexture()}};
  for (const auto& texture : textures) {
    lodmesh::MeshCellEncoder direct, pooled;
    // Both boxes add to this one pool. Only the encoded blob goes into the seed, not the pool
    // itself.
    std::vector<Vector3<float>> pool;
    for (int i = 0; i < 2; ++i) {
      // The boxes span x from 0 to 8 and from 10 to 18, so a gap of 2 keeps them apart.
      const lodmesh::MeshCellMesh box = lodmesh::makeBox(
          Vector3<float>(10.0f * i, 0, 5), Vector3<float>(10.0f * i + 8, 12, 9), texture.second);
      direct.add(box);
      pooled.add(lodmesh::toPoolForm(box, pool));
    }
    // Flags (bit 0 pool, bit 1 flip) and the level, then the blob.
    Bytes withoutPool = {2, 1};
    const Bytes a = direct.encode(false);
    withoutPool.insert(withoutPool.end(), a.begin(), a.end());
    seeds.add("mesh_cell", std::string(texture.first) + "_inline", withoutPool);
    Bytes withPool = {1, 2};
    const Bytes b = pooled.encode(true);
    withPool.insert(withPool.end(), b.begin(), b.end());
    seeds.add("mesh_cell", std::string(texture.first) + "_pool", withPool);
  }
}

// Each seed is one byte with the base level, followed by a frame of named pool files that were
// written to disk and read back.
void vertexPoolSeeds(SeedSet& seeds) {
  WorkFolder work;
  QuadtreeVertexPool::Pool vertices;
  // Vertex i is (i, i * i, 12 - i), so vertex 3 is (3, 9, 9) and no two vertices are equal.
  for (unsigned i = 0; i < 12; ++i)
    vertices.emplace_back(float(i), float(i * i), float(12 - i));
  // Writes the first count vertices as the pool with this index and returns the file's bytes under
  // a bare name without the folder. count must not exceed the 12 vertices, or the end iterator
  // would lie past the vector; 0 gives an empty pool.
  auto poolFile = [&](unsigned index, std::size_t count) {
    const std::string path = QuadtreeVertexPool::fileName(work / "pool-", index);
    require(QuadtreeVertexPool::writePoolFile(
                path, QuadtreeVertexPool::Pool(vertices.begin(), vertices.begin() + count)),
            "vertex pool");
    return fuzzsupport::File{"pool-" + std::to_string(index) + ".vp", readFile(path)};
  };
  seeds.add("vertex_pool", "base0", std::string(1, '\0') + fuzzsupport::frame({poolFile(0, 12)}));
  // Base level 1: three of the four pools, one of them empty.
  seeds.add("vertex_pool", "base1",
            std::string(1, '\1') + fuzzsupport::frame({poolFile(0, 3), poolFile(1, 12), poolFile(3, 0)}));
}

// Writes a small but complete dataset for each variant, packs all its files into one seed, and
// then reuses the container files for a second target.
void datasetSeeds(SeedSet& seeds) {
  using Format = quadtree::ContainerFormat;
  struct Variant {
    const char* name;
    Format container;
    TerrainDatasetSpec::TextureFormat texture;
    TerrainDatasetSpec::BoundingBoxFormat boxes;
    bool textured;
  };
  const Variant variants[] = {
      {"clustered_raw", Format::Clustered, TerrainDatasetSpec::TextureFormat::Raw,
       TerrainDatasetSpec::BoundingBoxFormat::Compressed, true},
      {"sparse_dxt1", Format::MultiIndexedSparse, TerrainDatasetSpec::TextureFormat::Dxt1,
       TerrainDatasetSpec::BoundingBoxFormat::Sparse, true},
      {"dense_untextured", Format::MultiIndexedDense, TerrainDatasetSpec::TextureFormat::Raw,
       TerrainDatasetSpec::BoundingBoxFormat::Compressed, false},
  };
  for (const Variant& v : variants) {
    TerrainDatasetSpec spec;
    spec.grid.projection = trProjection::utm(32, false);
    spec.grid.originX = 500000;
    spec.grid.originY = 5300000;
    spec.grid.unitScaleX = 10;
    spec.grid.unitScaleY = -10;
    // Two tiles of 8 texels each way make the texture raster below 16 x 16 pixels.
    spec.grid.tilesX = 2;
    spec.grid.tilesY = 2;
    spec.grid.patchSize = 8;
    spec.textureSize = 8;
    spec.textureFormat = v.texture;
    spec.boundingBoxFormat = v.boxes;
    spec.container = v.container;
    spec.comment = "fuzz seed";
    HeightField heights;
    heights.columns = spec.grid.samplesX() + 1;
    heights.rows = spec.grid.samplesY() + 1;
    // Heights are stored row by row, so the row loop must be the outer one. Row 2, column 1 gets
    // 1000 + 3 + 14 % 5 = 1007.
    for (unsigned r = 0; r < heights.rows; ++r)
      for (unsigned c = 0; c < heights.columns; ++c)
        heights.heights.push_back(1000.0f + 3.0f * float(c) + float((r * 7) % 5));
    TextureRaster texture;
    texture.width = spec.grid.tilesX * spec.textureSize;
    texture.height = spec.grid.tilesY * spec.textureSize;
    // The 256 pixels give red each byte value once, while green wraps round: pixel 100 has 300 -
    // 256 = 44.
    for (unsigned i = 0; i < texture.width * texture.height; ++i)
      texture.rgb.insert(texture.rgb.end(), {std::uint8_t(i), std::uint8_t(i * 3), 90});

    // A new folder for each variant keeps the listing below to that variant's files. It is deleted
    // at the end of the loop body, so the files must be read into memory before then.
    WorkFolder work;
    TerrainDatasetWriter writer(spec);
    std::string error;
    // The raster is built for every variant, but a null pointer is passed when the variant is
    // untextured.
    require(writer.write(work / "t", heights, v.textured ? &texture : nullptr, nullptr, error),
            "terrain dataset: " + error);
    std::vector<fuzzsupport::File> files;
    for (boost::filesystem::directory_iterator it(work.path()), end; it != end; ++it)
      files.push_back({it->path().filename().string(), readFile(it->path().string())});
    // A directory is listed in no fixed order; sorting by name keeps the seed's bytes independent
    // of it.
    std::sort(files.begin(), files.end(),
              [](const fuzzsupport::File& a, const fuzzsupport::File& b) { return a.name < b.name; });
    const std::string framed = fuzzsupport::frame(files);
    seeds.add("terrain_dataset", v.name, framed);

    // The dataset's container and header are seeds of their readers too.
    std::vector<fuzzsupport::File> container;
    // Only the container files are kept, with their leading t changed to c: t.wb becomes c.wb, and
    // a name starting with t_c becomes one starting with c_c. The other dataset files are left
    // out.
    for (const fuzzsupport::File& file : files) {
      if (file.name == "t.wb")
        container.push_back({"c.wb", file.bytes});
      else if (file.name.compare(0, 3, "t_c") == 0)
        container.push_back({"c" + file.name.substr(1), file.bytes});
    }
    seeds.add("container_read", std::string("dataset_") + v.name, fuzzsupport::frame(container));
  }
}

} // namespace

// Bounding-box stores of LOD-mesh datasets: a root alone, and a deeper tree
// with cells on several levels.
void lodMeshBoxSeeds(SeedSet& seeds) {
  WorkFolder work;
  const struct {
    const char* name;
    unsigned levels;
  } stores[] = {{"root", 1}, {"deep", 5}};
  for (const auto& entry : stores) {
    LODMeshBBStore store;
    store.init(6, entry.levels, 0);
    // The root box is set for both stores. With one level the loop below does not run, so this is
    // the only box of the first store.
    store.setData(0, 0, 0, lod_mesh_bb_t{-10, -20, 100, 500, 600, 180});
    // Fills every second cell of the diagonal on which the two indices add up to 2^level - 1.
    // Level 2 gets (0, 3) and (2, 1); level 4 gets 8 of its 256 cells, and the rest are not set.
    for (unsigned level = 1; level < entry.levels; ++level)
      for (unsigned i = 0; i < (1u << level); i += 2)
        store.setData(i, (1u << level) - 1 - i, level,
                      lod_mesh_bb_t{float(i), float(level), 100.0f + i, float(i + 10), float(level + 10), 180.0f});
    const std::string path = work / (std::string(entry.name) + ".bb");
    require(store.write(path), "cannot write the bounding-box store " + path);
    seeds.add("lodmesh_bbox", entry.name, readFile(path));
  }
}

void terrainSeeds(SeedSet& seeds) {
  lodMeshBoxSeeds(seeds);
  patchSeeds(seeds);
  textureSeeds(seeds);
  meshSeeds(seeds);
  vertexPoolSeeds(seeds);
  datasetSeeds(seeds);
}

} // namespace seeds
