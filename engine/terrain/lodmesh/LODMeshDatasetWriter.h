#pragma once
// Writes a local LOD-mesh dataset that LODMeshDataset opens: the container
// "<path>.wb" with the one channel "lod_meshes" and its header block, the
// node extents "<path>.bb" and, with a vertex pool, "<path>-<i>.vp".
//
// The quadtree has the grid of a terrain dataset of the same layout: cell
// (x, y, level) covers P * 2^(T - 1 - level) samples per side from the
// origin, rows running south for a negative y scale. A model goes into the
// cell of every level that holds its centre, so each node carries all the
// models of its area and every node on the way down has data.
//
// Used by the dataset builder and by tests; one writer per output and
// thread.

#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/terrain/dataset/GridDescription.h"
#include "engine/terrain/lodmesh/LODMeshBBStore.h"
#include "engine/terrain/lodmesh/MeshCellEncoder.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

// A textured box standing on the ground.
struct LODMeshBoxModel {
  double x = 0, y = 0;  // projected centre of the foot
  double ground = 0;    // height of the foot, metres
  float width = 10;     // along x, metres
  float depth = 10;     // along y
  float height = 10;
  lodmesh::MeshCellTexture texture;
};

struct LODMeshDatasetSpec {
  GridDescription grid;
  // Header settings: 0 from the configuration, 1 off, 2 on.
  int vertexPoolState = 1;
  unsigned vertexPoolBaseLevel = 0; // with a pool: the level whose cells own the pools
  int textureFlipV = 1;
  quadtree::ContainerFormat container = quadtree::ContainerFormat::Clustered;
};

class LODMeshDatasetWriter {
public:
  explicit LODMeshDatasetWriter(LODMeshDatasetSpec spec);

  // The quadtree's level count T for the layout's tiles.
  unsigned levels() const;
  // The cell of a level that holds a projected point; false off the grid.
  bool cellOf(double x, double y, unsigned level, unsigned& cx, unsigned& cy) const;

  // False (nothing added) for a box whose centre lies off the grid or whose
  // size is not positive.
  bool addBox(const LODMeshBoxModel& box);
  std::size_t boxCount() const { return m_boxes.size(); }

  // "<path>.wb", "<path>.bb" and the pool files. The vertex pool is used
  // when the layout's state is 2 (on); state 0 leaves it to the reader's
  // configuration, so pools are written then as well.
  bool write(const std::string& path, std::string& error) const;

  // Cells written by the last write.
  unsigned cellsWritten() const { return m_cellsWritten; }

private:
  using Cell = std::tuple<unsigned, unsigned, unsigned>; // level, y, x

  bool usesPool() const { return m_spec.vertexPoolState != 1; }

  LODMeshDatasetSpec m_spec;
  std::vector<LODMeshBoxModel> m_boxes;
  mutable unsigned m_cellsWritten = 0;
};
