/*
 * Turns geodetic box placements into boxes standing on a height field and hands them to a LOD-mesh
 * writer. Overloads taking a HeightField wrap it in a reading function and forward to the general
 * ones. For each placement the centre is projected, the ground found through terrainHeight(), and
 * a coloured texture encoded. The first placement that fails ends the call with its number and
 * position in the error.
 */
#include "engine/terrain/lodmesh/BoxModelPlacement.h"

#include "engine/geodata/georef/QuadtreeDomain.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/image/ImageBuffer.h"
#include "engine/terrain/lodmesh/LODMeshDatasetWriter.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace lodmesh {

namespace {
constexpr unsigned kMinimumLevels = 5;
}

const unsigned char kBoxRoofColours[4][3] = {
    {210, 40, 30}, {240, 200, 40}, {240, 240, 240}, {40, 170, 60}};
const unsigned char kBoxWallColour[3] = {120, 120, 130};

bool terrainHeight(const GridDescription& terrain, const HeightField& heights, double x,
                   double y, float& height) {
  return terrainHeight(
      terrain, heights.columns, heights.rows,
      [&heights](unsigned column, unsigned row) { return heights.at(column, row); }, x, y, height);
}

bool terrainHeight(const GridDescription& terrain, unsigned columns, unsigned rows, const HeightAt& at,
                   double x, double y, float& height) {
  // Zero scales would divide by zero below, and bilinear interpolation needs two samples in each
  // direction.
  if (terrain.unitScaleX == 0 || terrain.unitScaleY == 0 || columns < 2 || rows < 2)
    return false;
  const double i = (x - terrain.originX) / terrain.unitScaleX;
  const double j = (y - terrain.originY) / terrain.unitScaleY;
  // Written as a negated conjunction so that NaN coordinates fail too. Points exactly on the last
  // column or row are accepted.
  if (!(i >= 0 && j >= 0 && i <= columns - 1 && j <= rows - 1))
    return false;
  // Capped so that i0 + 1 stays in the field. With 5 columns and i = 4, i0 is 3 and fx is 1, which
  // puts the full weight on column 4.
  const unsigned i0 = std::min(unsigned(i), columns - 2);
  const unsigned j0 = std::min(unsigned(j), rows - 2);
  const double fx = i - i0, fy = j - j0;
  const double top = at(i0, j0) * (1 - fx) + at(i0 + 1, j0) * fx;
  const double bottom = at(i0, j0 + 1) * (1 - fx) + at(i0 + 1, j0 + 1) * fx;
  height = static_cast<float>(top * (1 - fy) + bottom * fy);
  return true;
}

bool writeBoxModels(const std::string& path, const GridDescription& terrain,
                    const HeightField& heights, const std::vector<BoxPlacement>& boxes,
                    std::string& error) {
  return writeBoxModels(
      path, terrain, heights.columns, heights.rows,
      [&heights](unsigned column, unsigned row) { return heights.at(column, row); }, boxes, error);
}

bool writeBoxModels(const std::string& path, const GridDescription& terrain, unsigned columns,
                    unsigned rows, const HeightAt& at, const std::vector<BoxPlacement>& boxes,
                    std::string& error) {
  const std::unique_ptr<CoordinateTransform> transform =
      CoordinateTransform::factory()->createInstance(terrain.projection);
  if (!transform || !transform->isInitialised()) {
    error = "the terrain's projection has no coordinate transform";
    return false;
  }
  LODMeshDatasetSpec spec;
  // The same grid, cut into smaller patches until the tree is deep enough:
  // nodes above level 3 are never drawn as leaves and those above the
  // minimum level (4) are always refined, so the boxes need level 4 and up.
  spec.grid = terrain;
  GridDescription& grid = spec.grid;
  // Each turn keeps the area while adding tiles: patches of 64 in 2 x 2 tiles become patches of 32
  // in 4 x 4. The loop also ends once patchSize is below 8, whatever the depth reached.
  while (grid.patchSize >= 8 &&
         QuadtreeDomain::levelCountFor(grid.tilesX, grid.tilesY) < kMinimumLevels) {
    grid.patchSize /= 2;
    grid.tilesX *= 2;
    grid.tilesY *= 2;
  }
  spec.vertexPoolState = 1;
  spec.textureFlipV = 1;
  spec.container = quadtree::ContainerFormat::Clustered;
  // Created after the loop because it takes the spec with the final grid and flags.
  LODMeshDatasetWriter writer(spec);

  for (std::size_t n = 0; n < boxes.size(); ++n) {
    const BoxPlacement& placement = boxes[n];
    std::ostringstream where;
    where << "box " << n + 1 << " at " << placement.lat << "," << placement.lon;
    Vector2<double> centre;
    // The negated test rejects NaN sizes as well as zero and negative ones, and then the transform
    // is not tried.
    if (!(placement.size > 0 && placement.height > 0) ||
        !transform->transformGeodeticToProjected(GeodCoordT<double>(placement.lat, placement.lon),
                                                 centre)) {
      error = where.str() + ": no size or no position";
      return false;
    }
    // The lowest terrain under the foot: its corners, edge middles and centre.
    const double half = placement.size / 2.0;
    float ground = 0;
    bool first = true;
    // Nine points, at -half, 0 and half in each direction: a size of 200 samples at -100, 0 and
    // 100 around the centre. One point off the height field fails the whole call.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        float h = 0;
        if (!terrainHeight(terrain, columns, rows, at, centre.x + dx * half, centre.y + dy * half, h)) {
          error = where.str() + " is not on the terrain";
          return false;
        }
        // The first height is taken as it is, because starting the minimum from 0 would put a box
        // on ground of 290 to 310 at 0 instead of 290.
        ground = first ? h : std::min(ground, h);
        first = false;
      }
    LODMeshBoxModel box;
    box.x = centre.x;
    box.y = centre.y;
    box.ground = ground;
    box.width = box.depth = placement.size;
    box.height = placement.height;
    ImageBuffer image;
    // Colours repeat after four boxes, so the fifth gets the first roof colour again. Both 16 and
    // 8 are multiples of 4, the block size of DXT1.
    makeBoxTextureImage(image, 16, 8, kBoxRoofColours[n % 4], kBoxWallColour);
    box.texture = MeshCellTexture::encode(image, ImageCodec::IMAGE_DXT1);
    if (!writer.addBox(box)) {
      error = where.str() + " is not on the terrain";
      return false;
    }
  }
  // Reached once the writer has accepted the boxes, so an error in the loop returns before write()
  // is called. An empty list goes straight here.
  return writer.write(path, error);
}

} // namespace lodmesh
