/*
 * Turns accepted boxes into a container of mesh cells, a bounding-box tree and, if a pool is used,
 * pool files. Writing prepares each box's bounds and meshes once, groups box indexes by cell on
 * every level, then encodes the cells and stores their extents. The same point-to-cell mapping
 * filters boxes, chooses their pools and assigns their cells. Because a box is added only after
 * passing its range test, later calls during writing can ignore the result.
 */
#include "engine/terrain/lodmesh/LODMeshDatasetWriter.h"

#include "engine/geodata/georef/QuadtreeDomain.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr unsigned kSubtreeLevels = 6;

// Widens bb to the union of both boxes. bb must already hold a real box, because leftover zeros
// would pull the extent to the origin.
void grow(lod_mesh_bb_t& bb, const lod_mesh_bb_t& box) {
  bb.minX = std::min(bb.minX, box.minX);
  bb.minY = std::min(bb.minY, box.minY);
  bb.minHeight = std::min(bb.minHeight, box.minHeight);
  bb.maxX = std::max(bb.maxX, box.maxX);
  bb.maxY = std::max(bb.maxY, box.maxY);
  bb.maxHeight = std::max(bb.maxHeight, box.maxHeight);
}

} // namespace

LODMeshDatasetWriter::LODMeshDatasetWriter(LODMeshDatasetSpec spec) : m_spec(std::move(spec)) {}

unsigned LODMeshDatasetWriter::levels() const {
  return QuadtreeDomain::levelCountFor(m_spec.grid.tilesX, m_spec.grid.tilesY);
}

bool LODMeshDatasetWriter::cellOf(double x, double y, unsigned level, unsigned& cx,
                                  unsigned& cy) const {
  const GridDescription& g = m_spec.grid;
  const unsigned count = levels();
  if (count == 0 || level >= count || g.unitScaleX == 0 || g.unitScaleY == 0)
    return false;
  // Sample coordinates of the point; the dataset covers tiles x P samples.
  const double sx = (x - g.originX) / g.unitScaleX;
  // A negative scale works as well: with origin 1000 and scale -2, y = 800 gives sample 100.
  const double sy = (y - g.originY) / g.unitScaleY;
  // Written as a negated "inside" test so that NaN fails too. The far edge is outside: two tiles
  // of 100 samples accept 0 up to, but not including, 200.
  if (!(sx >= 0 && sy >= 0 && sx < double(g.tilesX) * g.patchSize &&
        sy < double(g.tilesY) * g.patchSize))
    return false;
  // Cell size halves with each level. With 3 levels and a patch size of 256, cells span 1024, 512
  // and 256 samples, so sample 700 falls into cell 0, 1 and 2 on levels 0, 1 and 2.
  const double cellSamples = std::ldexp(double(g.patchSize), int(count - 1 - level));
  cx = static_cast<unsigned>(std::floor(sx / cellSamples));
  cy = static_cast<unsigned>(std::floor(sy / cellSamples));
  return true;
}

bool LODMeshDatasetWriter::addBox(const LODMeshBoxModel& box) {
  unsigned cx, cy;
  // The negation also refuses NaN sizes. Testing level 0 is enough, because the range test in
  // cellOf is the same for every level.
  if (!(box.width > 0 && box.depth > 0 && box.height > 0) || !cellOf(box.x, box.y, 0, cx, cy))
    return false;
  m_boxes.push_back(box);
  return true;
}

bool LODMeshDatasetWriter::write(const std::string& path, std::string& error) const {
  // Reset before the first check, so a call that fails early reports 0 cells.
  m_cellsWritten = 0;
  const unsigned count = levels();
  if (count == 0 || count > 16) {
    error = "the grid needs between 1 and 16 levels";
    return false;
  }
  const GridDescription& g = m_spec.grid;
  const bool pooled = usesPool();
  const unsigned base = m_spec.vertexPoolBaseLevel;
  if (pooled && base >= count) {
    error = "the vertex pool base level must lie below the level count";
    return false;
  }

  // Meshes of every box, inline and (with a pool) indexed into its pool.
  std::vector<lodmesh::MeshCellMesh> inlineMeshes, pooledMeshes;
  std::vector<lod_mesh_bb_t> boxBounds;
  std::map<unsigned, QuadtreeVertexPool::Pool> pools;
  for (const LODMeshBoxModel& box : m_boxes) {
    // The origin is subtracted in double before narrowing to float, which would lose precision on
    // large projected coordinates. A box 10 wide at 500010 with origin 500000 spans 5 to 15.
    const double x0 = box.x - box.width / 2.0 - g.originX;
    const double x1 = box.x + box.width / 2.0 - g.originX;
    const double y0 = box.y - box.depth / 2.0 - g.originY;
    const double y1 = box.y + box.depth / 2.0 - g.originY;
    const lod_mesh_bb_t bounds{float(x0), float(y0), float(box.ground),
                               float(x1), float(y1), float(box.ground + box.height)};
    boxBounds.push_back(bounds);
    // The mesh takes height as its second coordinate, whereas the bounds keep it third.
    inlineMeshes.push_back(lodmesh::makeBox({bounds.minX, bounds.minHeight, bounds.minY},
                                            {bounds.maxX, bounds.maxHeight, bounds.maxY},
                                            box.texture));
    if (pooled) {
      unsigned bx = 0, by = 0;
      cellOf(box.x, box.y, base, bx, by);
      // A pool is created on the first box of its base-level cell and numbered x + y * 2^base:
      // with base 2, cell (1, 3) owns pool 13.
      pooledMeshes.push_back(lodmesh::toPoolForm(inlineMeshes.back(), pools[bx + (by << base)]));
    }
  }

  // The boxes of every cell.
  std::map<Cell, std::vector<std::size_t>> cells;
  for (std::size_t i = 0; i < m_boxes.size(); ++i)
    for (unsigned level = 0; level < count; ++level) {
      unsigned cx = 0, cy = 0;
      cellOf(m_boxes[i].x, m_boxes[i].y, level, cx, cy);
      // The key puts level first, then row, then column, so the map later yields the cells from
      // the coarsest level down, row by row.
      cells[Cell(level, cy, cx)].push_back(i);
    }

  TerrainQuadtreeHeader header;
  header.setChannelName("lod_meshes");
  header.setComment("LOD meshes");
  header.geoTransform.unitScaleX = g.unitScaleX;
  header.geoTransform.unitScaleY = g.unitScaleY;
  header.geoTransform.originX = g.originX;
  header.geoTransform.originY = g.originY;
  header.geoTransform.extentX = double(g.tilesX) * g.patchSize * g.unitScaleX;
  header.geoTransform.extentY = double(g.tilesY) * g.patchSize * g.unitScaleY;
  header.projection = g.projection;
  header.patchSize = g.patchSize;
  header.zFactor = g.zFactor;
  header.lodMeshSettings.vertexPoolState = m_spec.vertexPoolState;
  header.lodMeshSettings.vertexPoolBaseLevel = base;
  header.lodMeshSettings.textureFlipV = m_spec.textureFlipV;

  quadtree::ContainerWriter container(path + ".wb", m_spec.container, {{count, 0}},
                                      TerrainQuadtreeHeader::BLOCK_SIZE);
  if (!container.create() || !container.writeAuxHeader(0, header.data())) {
    error = "cannot create " + path + ".wb";
    return false;
  }
  LODMeshBBStore store;
  store.init(kSubtreeLevels, count, 0);
  for (const auto& cell : cells) {
    const unsigned level = std::get<0>(cell.first);
    const unsigned cy = std::get<1>(cell.first), cx = std::get<2>(cell.first);
    // A cell above the base level can span several base cells and thus several pools, so it stores
    // its vertices inline. LODMeshInstantiator makes the same level test when reading, and the two
    // must agree.
    const bool cellPooled = pooled && level >= base;
    lodmesh::MeshCellEncoder encoder;
    // Starts from a real box, which grow requires; a cell in the map holds at least one.
    lod_mesh_bb_t bb = boxBounds[cell.second.front()];
    for (std::size_t i : cell.second) {
      encoder.add(cellPooled ? pooledMeshes[i] : inlineMeshes[i]);
      grow(bb, boxBounds[i]);
    }
    const std::vector<unsigned char> blob = encoder.encode(cellPooled);
    if (!container.writeCell(0, cx, cy, level, blob.data(), static_cast<unsigned>(blob.size()))) {
      std::ostringstream text;
      text << "cannot write cell " << cx << "," << cy << "@" << level << " to " << path << ".wb";
      error = text.str();
      return false;
    }
    store.setData(cx, cy, level, bb);
    // Counted only after the cell was written, so after a failure it tells how many succeeded.
    ++m_cellsWritten;
  }
  if (!container.finish()) {
    error = "cannot finish " + path + ".wb";
    return false;
  }
  if (!store.write(path + ".bb")) {
    error = "cannot write " + path + ".bb";
    return false;
  }
  if (pooled) {
    // A pool must load for the dataset to open, even one without models.
    if (pools.empty())
      pools[0];
    // The prefix matches the one LODMeshDataset falls back to when no pool directory is
    // configured.
    for (const auto& pool : pools)
      if (!QuadtreeVertexPool::writePoolFile(QuadtreeVertexPool::fileName(path + "-", pool.first),
                                             pool.second)) {
        error = "cannot write the vertex pools of " + path;
        return false;
      }
  }
  return true;
}
