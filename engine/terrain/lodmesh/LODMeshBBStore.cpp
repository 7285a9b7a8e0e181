/*
 * Stores a bounding-box tree behind a nine-byte magic and answers lookups of a single cell's
 * extent. Reading and writing both place the tree directly after the magic, so the two must change
 * together.
 */
#include "engine/terrain/lodmesh/LODMeshBBStore.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/FileIO.h"

#include <cmath>
#include <cstdio>
#include <cstring>

bool LODMeshBBStore::open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  file_io io(file);
  char magic[MAGIC_SIZE];
  // The && order matters: the bytes are compared only after all nine were read, and the tree is
  // read only after they match.
  const bool ok = io.read(magic, MAGIC_SIZE) && std::memcmp(magic, MAGIC, MAGIC_SIZE) == 0 &&
                  read(io, MAGIC_SIZE);
  io.close();
  return ok;
}

bool LODMeshBBStore::write(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb+");
  if (!file) {
    LOG_ERROR("Could not create LOD mesh bounding box file " << path);
    return false;
  }
  file_io io(file);
  // A tree read from or written to another file must be laid out afresh.
  resetFileStructure();
  tighten();
  bool ok = io.write(MAGIC, MAGIC_SIZE) && SparseQuadtree::write(io);
  // fclose stands first so that the file is closed even after a failed write; its own failure,
  // such as a failed flush, also makes the result false.
  ok = std::fclose(file) == 0 && ok;
  if (!ok)
    LOG_ERROR("Could not write LOD mesh bounding box file " << path);
  return ok;
}

bool LODMeshBBStore::getMinMax(unsigned x, unsigned y, unsigned level, Vector2<float>& minXY,
                               float& minHeight, Vector2<float>& maxXY, float& maxHeight) const {
  const lod_mesh_bb_t bb = getData(x, y, level);
  const float values[6] = {bb.minX, bb.minY, bb.minHeight, bb.maxX, bb.maxY, bb.maxHeight};
  // One NaN or infinity among the six values rejects the whole element.
  bool usable = !lodmesh_bb_is_empty()(bb);
  for (float v : values)
    usable = usable && std::isfinite(v);
  if (!usable) {
    minHeight = maxHeight = 0;
    return false;
  }
  minXY = Vector2<float>(bb.minX, bb.minY);
  maxXY = Vector2<float>(bb.maxX, bb.maxY);
  minHeight = bb.minHeight;
  maxHeight = bb.maxHeight;
  return true;
}
