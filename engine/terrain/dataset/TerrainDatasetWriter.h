#pragma once
// Writes a complete local terrain dataset that TerrainDataset opens: the
// container "<path>.wb" with a "geometry" channel of mesh patches and,
// given a texture, a "texturemap" channel, every channel with its header
// block, and the bounding-box file "<path>.bb". Every level of detail is
// made from one height field at the finest resolution.
//
// The dataset covers the grid's tilesX x tilesY finest patches of P
// samples; the height field holds one more column and row than that, so
// that every patch has its closing edge.
//
// The inputs may be in memory whole or come from a source that hands
// them out a band of rows at a time: the writer reads only the rows a row
// of cells needs, so neither need fit in memory.
//
// Used by the dataset builder and by tests; one writer per output and
// thread.

#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/terrain/dataset/GridDescription.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Heights in metres on the vertex grid, row 0 at the top (north).
struct HeightField {
  unsigned columns = 0;
  unsigned rows = 0;
  std::vector<float> heights;

  float at(unsigned column, unsigned row) const { return heights[std::size_t(row) * columns + column]; }
};

// RGB texels over the dataset's area, row 0 at the top. Texel (0, 0) has
// its top-left corner at the grid origin.
struct TextureRaster {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> rgb;
};

// Heights and texels handed out by rows, for inputs too large to hold.
// Read from the writer's thread only.
class TerrainDatasetSource {
public:
  virtual ~TerrainDatasetSource() = default;
  virtual unsigned heightColumns() const = 0;
  virtual unsigned heightRows() const = 0;
  // Rows [first, first + count) of the height field, every column.
  virtual bool readHeights(unsigned first, unsigned count, std::vector<float>& heights,
                           std::string& error) const = 0;
  // No texture: no texture channel.
  virtual bool textured() const = 0;
  virtual unsigned textureWidth() const = 0;
  virtual unsigned textureHeight() const = 0;
  // Rows [first, first + count) of the texture, RGB, every column.
  virtual bool readTexture(unsigned first, unsigned count, std::vector<std::uint8_t>& rgb,
                           std::string& error) const = 0;
};

struct TerrainDatasetSpec {
  enum class TextureFormat { Raw, Dxt1 };
  enum class BoundingBoxFormat { Compressed, Sparse };

  GridDescription grid;
  std::string comment;
  std::string inputDataset;

  unsigned textureSize = 256; // texels per cell side
  TextureFormat textureFormat = TextureFormat::Dxt1;
  BoundingBoxFormat boundingBoxFormat = BoundingBoxFormat::Compressed;
  quadtree::ContainerFormat container = quadtree::ContainerFormat::Clustered;
};

class TerrainDatasetWriter {
public:
  // Stage name, cells done, cells of the stage.
  using Progress = std::function<void(const std::string& stage, unsigned done, unsigned total)>;

  explicit TerrainDatasetWriter(TerrainDatasetSpec spec);

  // Checks the layout and the inputs; the text says what is wrong.
  bool check(const HeightField& heights, const TextureRaster* texture, std::string& error) const;
  // Writes "<path>.wb" and "<path>.bb". No texture: no texture channel.
  bool write(const std::string& path, const HeightField& heights, const TextureRaster* texture,
             const Progress& progress, std::string& error);
  // The same from a source; heights that are not finite or beyond 1000 km
  // are found as they are read, when part of the files is written.
  bool write(const std::string& path, const TerrainDatasetSource& source, const Progress& progress,
             std::string& error);

  // The quadtree's level count for the layout's tiles.
  unsigned levels() const;
  // Cells written per channel, available after write().
  unsigned cellsWritten() const { return m_cells; }

private:
  TerrainDatasetSpec m_spec;
  unsigned m_cells = 0;
};
