#include "engine/terrain/dataset/TerrainDatasetWriter.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/bbox/BBStoreWriter.h"
#include "engine/geodata/georef/QuadtreeDomain.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/terrain/dataset/ChannelNames.h"
#include "engine/terrain/dataset/TextureCellWriter.h"
#include "engine/terrain/patch/PatchEncoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <tuple>

namespace {

constexpr unsigned kGeometryChannel = 0;
constexpr unsigned kTextureChannel = 1;
// Coordinate grid steps per sample. The decoder puts interior vertices a
// quarter step off the grid; eight steps per sample keep that offset to a
// thirty-second of a sample.
constexpr unsigned kStepsPerSample = 8;

unsigned log2Exact(unsigned value) {
  unsigned bits = 0;
  while ((1u << bits) < value)
    ++bits;
  return bits;
}

unsigned bitsFor(std::uint64_t value) {
  unsigned bits = 1;
  while (bits < 32 && (value >> bits) != 0)
    ++bits;
  return bits;
}

struct Range {
  float min = std::numeric_limits<float>::max();
  float max = -std::numeric_limits<float>::max();
  void add(float v) {
    min = std::min(min, v);
    max = std::max(max, v);
  }
  void add(const Range& r) {
    min = std::min(min, r.min);
    max = std::max(max, r.max);
  }
  bool empty() const { return min > max; }
};

TerrainQuadtreeHeader makeHeader(const TerrainDatasetSpec& spec, const char* channel,
                                 unsigned levels) {
  TerrainQuadtreeHeader header;
  header.setChannelName(channel);
  header.setComment(spec.comment);
  header.setInputDataset(spec.inputDataset);
  const GridDescription& grid = spec.grid;
  header.geoTransform.unitScaleX = grid.unitScaleX;
  header.geoTransform.unitScaleY = grid.unitScaleY;
  header.geoTransform.originX = grid.originX;
  header.geoTransform.originY = grid.originY;
  header.geoTransform.extentX = grid.unitScaleX * grid.samplesX();
  header.geoTransform.extentY = grid.unitScaleY * grid.samplesY();
  header.projection = grid.projection;
  header.patchSize = grid.patchSize;
  header.firstXYRoundedLevel = 0;
  // The finest level keeps the z-factor; each coarser one doubles it.
  header.firstZRoundedLevel = levels >= 2 ? levels - 2 : 0;
  header.zFactor = grid.zFactor;
  return header;
}

// Cells in level order, then row, then column.
using CellKey = std::tuple<unsigned, unsigned, unsigned>; // level, y, x

// What every cell's encoding reads, shared by the threads.
struct CellInputs {
  const TerrainDatasetSpec& spec;
  const QuadtreeDomain& domain;
  const HeightField& heights;
  const TextureRaster* texture;
  unsigned levelCount;
  unsigned coordinateBits;
};

// One cell's blobs and height range, made on any thread; `error` set on failure.
struct EncodedCell {
  unsigned x = 0, y = 0;
  std::vector<unsigned char> geometry, texels;
  Range range;
  std::string error;
};

std::string cellName(unsigned x, unsigned y, unsigned level) {
  return std::to_string(x) + "," + std::to_string(y) + "@" + std::to_string(level);
}

// Creates the container and writes each channel's header block.
bool startContainer(quadtree::ContainerWriter& container, const TerrainDatasetSpec& spec,
                    const TerrainQuadtreeHeader& geometryHeader, unsigned levelCount, bool textured,
                    const std::string& path, std::string& error) {
  if (!container.create() || !container.writeAuxHeader(kGeometryChannel, geometryHeader.data())) {
    error = "cannot create " + path + ".wb";
    return false;
  }
  if (textured) {
    const TerrainQuadtreeHeader textureHeader = makeHeader(spec, terrainchannel::kTextureMap, levelCount);
    if (!container.writeAuxHeader(kTextureChannel, textureHeader.data())) {
      error = "cannot write the texture channel's header";
      return false;
    }
  }
  return true;
}

// The level's cells inside the domain, row by row, not yet encoded.
std::vector<EncodedCell> cellsOfLevel(const QuadtreeDomain& domain, unsigned level) {
  std::vector<EncodedCell> cells;
  for (unsigned y = 0; y < (1u << level); ++y)
    for (unsigned x = 0; x < (1u << level); ++x)
      if (domain.isInsideDomain(x, y, level, true)) {
        cells.emplace_back();
        cells.back().x = x;
        cells.back().y = y;
      }
  return cells;
}

unsigned countCells(const QuadtreeDomain& domain, unsigned levelCount) {
  unsigned total = 0;
  for (unsigned level = 0; level < levelCount; ++level)
    for (unsigned y = 0; y < (1u << level); ++y)
      for (unsigned x = 0; x < (1u << level); ++x)
        total += domain.isInsideDomain(x, y, level, true) ? 1 : 0;
  return total;
}

void encodeCell(const CellInputs& in, unsigned level, EncodedCell& cell) {
  const GridDescription& g = in.spec.grid;
  const unsigned p = g.patchSize;
  const unsigned lastColumn = in.heights.columns - 1, lastRow = in.heights.rows - 1;
  const unsigned x = cell.x, y = cell.y;
  const unsigned k = 1u << (in.levelCount - 1 - level);
  const double unit = double(p) * k * g.unitScaleX; // metres per local height unit
  const std::string name = cellName(x, y, level);
  // The vertices: every k-th sample from the cell's corner, as far as
  // the domain's extent of the cell (rounded up) and the field reach.
  const Vector2<float> extent = in.domain.getSamplePatchExtent(x, y, level);
  const unsigned x0 = x * p * k, y0 = y * p * k;
  unsigned columns = std::min(p, unsigned(std::ceil(extent.x / k))) + 1;
  unsigned rows = std::min(p, unsigned(std::ceil(extent.y / k))) + 1;
  columns = std::max(2u, std::min(columns, (lastColumn - x0) / k + 1));
  rows = std::max(2u, std::min(rows, (lastRow - y0) / k + 1));

  // Heights on the level's vertical step, a power of two in local
  // units no coarser than the domain's step for the level.
  const double wanted = in.domain.getSampleScale(x, y, level).z / unit;
  const int exponent = int(std::floor(std::log2(wanted)));
  const double step = std::ldexp(unit, exponent);
  std::vector<std::int64_t> quantised(std::size_t(columns) * rows);
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  std::int64_t highest = std::numeric_limits<std::int64_t>::min();
  // A patch has at least two vertices a side, and the second of them may
  // lie past the field's edge where the field is narrower than one step
  // of the level: it takes the edge's height, not whatever lies beyond.
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned c = 0; c < columns; ++c) {
      const unsigned column = std::min(x0 + c * k, lastColumn), row = std::min(y0 + r * k, lastRow);
      const std::int64_t q = std::llround(in.heights.at(column, row) / step);
      quantised[std::size_t(r) * columns + c] = q;
      lowest = std::min(lowest, q);
      highest = std::max(highest, q);
    }
  if (lowest <= -(std::int64_t(1) << 31) || highest - lowest >= (std::int64_t(1) << 31)) {
    cell.error = "heights of cell " + name + " do not fit the patch format";
    return;
  }
  PatchDescription patch;
  patch.coordinateBits = in.coordinateBits;
  patch.heightBits = bitsFor(std::uint64_t(highest - lowest));
  patch.heightOffset = std::int32_t(lowest);
  // Height scale 2^(q - p - r + 1 - A) = 2^exponent local units.
  const int sum = exponent - 1 + int(in.coordinateBits);
  patch.exponentQ = sum > 0 ? unsigned(sum) : 0;
  patch.exponentP = sum < 0 ? unsigned(-sum) : 0;
  if (patch.exponentP >= 64 || patch.exponentQ >= 64) {
    cell.error = "the vertical step of level " + std::to_string(level) + " is out of range";
    return;
  }
  std::vector<std::uint32_t> codes(quantised.size());
  for (std::size_t i = 0; i < quantised.size(); ++i) {
    codes[i] = std::uint32_t(quantised[i] - lowest);
    cell.range.add(float(double(quantised[i]) * step));
  }
  std::string why;
  if (!PatchEncoder::describeGrid(patch, codes, columns, rows, kStepsPerSample, &why) ||
      !PatchEncoder::encode(patch, cell.geometry, &why)) {
    cell.error = "cannot encode cell " + name + ": " + why;
    return;
  }
  if (in.texture &&
      !TextureCellWriter::encode(*in.texture, in.spec, x, y, level, in.levelCount, cell.texels, why))
    cell.error = "cannot write the texture of cell " + name + (why.empty() ? "" : ": ") + why;
}

// Encodes cells [first, last) of one level on up to `threads` threads.
void encodeBatch(const CellInputs& in, unsigned level, std::vector<EncodedCell>& cells,
                 std::size_t first, std::size_t last, unsigned threads) {
  std::atomic<std::size_t> next{first};
  auto work = [&] {
    for (std::size_t i; (i = next++) < last;)
      encodeCell(in, level, cells[i]);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < last - first; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& t : pool)
    t.join();
}

// Writes an encoded cell's blobs, or reports the error its encoding met.
bool storeCell(quadtree::ContainerWriter& container, const EncodedCell& cell, unsigned level,
               bool textured, std::string& error) {
  const unsigned x = cell.x, y = cell.y;
  if (!cell.error.empty()) {
    error = cell.error;
    return false;
  }
  if (!container.writeCell(kGeometryChannel, x, y, level, cell.geometry.data(),
                           unsigned(cell.geometry.size()))) {
    error = "cannot write cell " + cellName(x, y, level);
    return false;
  }
  if (textured && !container.writeCell(kTextureChannel, x, y, level, cell.texels.data(),
                                       unsigned(cell.texels.size()))) {
    error = "cannot write the texture of cell " + cellName(x, y, level);
    return false;
  }
  return true;
}

// The cell's own range widened by its children's, which were written before.
Range rangeWithChildren(const EncodedCell& cell, unsigned level, unsigned levelCount,
                        const std::map<CellKey, Range>& ranges) {
  Range range = cell.range;
  if (level + 1 < levelCount)
    for (unsigned c = 0; c < 4; ++c) {
      auto child = ranges.find(CellKey(level + 1, 2 * cell.y + (c >> 1), 2 * cell.x + (c & 1)));
      if (child != ranges.end())
        range.add(child->second);
    }
  return range;
}

bool writeBoundingBoxes(const std::map<CellKey, Range>& ranges, unsigned levelCount,
                        const TerrainDatasetSpec& spec, const std::string& path, std::string& error) {
  BBStoreWriter boxes(levelCount, 0);
  for (const auto& cell : ranges)
    boxes.set(std::get<2>(cell.first), std::get<1>(cell.first), std::get<0>(cell.first),
              cell.second.min, cell.second.max);
  const std::string bbPath = path + ".bb";
  const bool boxesWritten =
      spec.boundingBoxFormat == TerrainDatasetSpec::BoundingBoxFormat::Sparse
          ? boxes.writeSparse(bbPath)
          : boxes.writeCompressed(bbPath, float(spec.grid.zFactor));
  if (!boxesWritten) {
    error = "cannot write " + bbPath;
    return false;
  }
  return true;
}

} // namespace

TerrainDatasetWriter::TerrainDatasetWriter(TerrainDatasetSpec spec) : m_spec(std::move(spec)) {}

unsigned TerrainDatasetWriter::levels() const {
  return QuadtreeDomain::levelCountFor(m_spec.grid.tilesX, m_spec.grid.tilesY);
}

bool TerrainDatasetWriter::check(const HeightField& heights, const TextureRaster* texture,
                                 std::string& error) const {
  const TerrainDatasetSpec& s = m_spec;
  const GridDescription& g = s.grid;
  if (!g.check(error))
    return false;
  if (heights.columns != g.samplesX() + 1 || heights.rows != g.samplesY() + 1 ||
      heights.heights.size() != std::size_t(heights.columns) * heights.rows) {
    error = "the height field must hold " + std::to_string(g.samplesX() + 1) + " x " +
            std::to_string(g.samplesY() + 1) + " samples";
    return false;
  }
  for (float h : heights.heights)
    if (!std::isfinite(h) || std::fabs(h) > 1e6f) {
      error = "the height field holds a height that is not finite or beyond 1000 km";
      return false;
    }
  if (texture) {
    if (s.textureSize < 4 || s.textureSize > 4096 || (s.textureSize & (s.textureSize - 1))) {
      error = "the texture size must be a power of two from 4 to 4096";
      return false;
    }
    if (texture->width != g.tilesX * s.textureSize ||
        texture->height != g.tilesY * s.textureSize ||
        texture->rgb.size() != std::size_t(texture->width) * texture->height * 3) {
      error = "the texture must hold " + std::to_string(g.tilesX * s.textureSize) + " x " +
              std::to_string(g.tilesY * s.textureSize) + " RGB texels";
      return false;
    }
  }
  return true;
}


bool TerrainDatasetWriter::write(const std::string& path, const HeightField& heights,
                                 const TextureRaster* texture, const Progress& progress,
                                 std::string& error) {
  m_cells = 0;
  if (!check(heights, texture, error))
    return false;
  const TerrainDatasetSpec& s = m_spec;
  const GridDescription& g = s.grid;
  const unsigned levelCount = levels();
  const unsigned p = g.patchSize;

  const TerrainQuadtreeHeader geometryHeader = makeHeader(s, terrainchannel::kGeometry, levelCount);
  const QuadtreeDomain domain(geometryHeader.geoTransform, float(g.zFactor), p, 0,
                              geometryHeader.firstZRoundedLevel, 0, 0, 0, 0);
  if (domain.levels() != levelCount) {
    error = "the quadtree domain does not match the tiles";
    return false;
  }

  std::vector<quadtree::ChannelShape> channels{{levelCount, 0}};
  if (texture)
    channels.push_back({levelCount, 0});
  quadtree::ContainerWriter container(path + ".wb", s.container, channels,
                                      TerrainQuadtreeHeader::BLOCK_SIZE);
  if (!startContainer(container, s, geometryHeader, levelCount, texture != nullptr, path, error))
    return false;

  const unsigned total = countCells(domain, levelCount);
  const CellInputs inputs{s, domain, heights, texture, levelCount, log2Exact(p * kStepsPerSample) + 1};
  std::map<CellKey, Range> ranges;
  unsigned done = 0;

  // Cells are made on every core a batch at a time and written in order,
  // so the files do not depend on the number of cores.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Finest level first: a cell's range includes its children's.
  for (unsigned level = levelCount; level-- > 0;) {
    const std::string stage = "level " + std::to_string(level);
    std::vector<EncodedCell> cells = cellsOfLevel(domain, level);
    const std::size_t batch = std::size_t(threads) * 16;
    for (std::size_t first = 0; first < cells.size(); first += batch) {
      const std::size_t last = std::min(cells.size(), first + batch);
      encodeBatch(inputs, level, cells, first, last, threads);
      for (std::size_t i = first; i < last; ++i) {
        EncodedCell& cell = cells[i];
        if (!storeCell(container, cell, level, texture != nullptr, error))
          return false;
        ranges[CellKey(level, cell.y, cell.x)] = rangeWithChildren(cell, level, levelCount, ranges);
        ++m_cells;
        // The blobs are written: their memory goes now.
        cell = EncodedCell();
        if (progress)
          progress(stage, ++done, total);
      }
    }
  }

  if (!writeBoundingBoxes(ranges, levelCount, s, path, error))
    return false;
  if (!container.finish()) {
    error = "cannot finish " + path + ".wb";
    return false;
  }
  LOG_INFO(1, "terrain dataset " << path << ".wb: " << levelCount << " levels, " << m_cells << " cells of "
                                 << p << " samples" << (texture ? ", textured" : ""));
  return true;
}
