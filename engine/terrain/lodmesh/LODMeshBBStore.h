#pragma once
// The extent of every LOD-mesh node: the ".bb" file beside a LOD-mesh
// dataset, "LODMeshBB" followed by a sparse quadtree of six floats per cell.
// x and y are projected coordinates relative to the dataset's georeference
// origin.
//
// Read-only after open: the render thread's nodes and visitors read it.
// Lookups go through the tree's one-entry cache, so one thread at a time.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/quadtree/SparseQuadtree.h"

#include <string>

struct lod_mesh_bb_t {
  float minX, minY, minHeight;
  float maxX, maxY, maxHeight;
};
static_assert(sizeof(lod_mesh_bb_t) == 24, "lod_mesh_bb_t is stored as six float32");

// Empty: every byte 0xFF, as for every quadtree element.
struct lodmesh_bb_is_empty {
  bool operator()(const lod_mesh_bb_t& value) const { return quadtree::allBitsSet(value); }
};

class LODMeshBBStore : public SparseQuadtree<lod_mesh_bb_t, lodmesh_bb_is_empty, false> {
public:
  static constexpr char MAGIC[10] = "LODMeshBB";
  static constexpr unsigned MAGIC_SIZE = 9;

  // False when the file does not open, does not start with "LODMeshBB" or
  // holds no readable tree.
  bool open(const std::string& path);
  // Writes the tree behind the magic, as open reads it (builder and tests).
  bool write(const std::string& path);

  // With an element for the cell: its six values and true. Otherwise both
  // heights 0, the vectors untouched, false. An element with a value that
  // is not finite counts as missing.
  bool getMinMax(unsigned x, unsigned y, unsigned level, Vector2<float>& minXY, float& minHeight,
                 Vector2<float>& maxXY, float& maxHeight) const;
};
