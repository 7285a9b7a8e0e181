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

// The inputs under a band of a level's cell rows, from `firstCellRow` on,
// at the level's step of k samples: height row r is field row
// min((firstCellRow * P + r) * k, last), height column c field column
// min(c * k, last); texel (c, r) averages the raster's k x k texels from
// ((c, firstCellRow * size + r) * k), and there are `textureColumns` x
// `textureRows` of them that cover any raster texel.
struct LevelStrip {
  unsigned firstCellRow = 0;
  HeightField heights;
  unsigned textureColumns = 0, textureRows = 0;
  std::vector<std::uint8_t> rgb;
};

// What every cell's encoding reads, shared by the threads.
struct CellInputs {
  const TerrainDatasetSpec& spec;
  const QuadtreeDomain& domain;
  unsigned fieldColumns, fieldRows; // the whole height field
  const LevelStrip& strip;
  bool textured;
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
  const unsigned lastColumn = in.fieldColumns - 1, lastRow = in.fieldRows - 1;
  const unsigned x = cell.x, y = cell.y;
  const HeightField& strip = in.strip.heights;
  const unsigned stripTop = (y - in.strip.firstCellRow) * p;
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
      const std::int64_t q = std::llround(strip.at(std::min(x * p + c, strip.columns - 1), stripTop + r) / step);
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
  if (in.textured) {
    // Texels outside the raster (the part of an edge patch beyond the
    // dataset) are grey.
    const unsigned size = in.spec.textureSize;
    std::vector<std::uint8_t> rgb(std::size_t(size) * size * 3, TextureCellWriter::kOutside);
    const LevelStrip& s = in.strip;
    const unsigned top = (y - s.firstCellRow) * size;
    const unsigned left = x * size;
    for (unsigned ty = 0; ty < size && top + ty < s.textureRows; ++ty) {
      if (left >= s.textureColumns)
        break;
      const unsigned count = std::min(size, s.textureColumns - left);
      std::copy_n(&s.rgb[(std::size_t(top + ty) * s.textureColumns + left) * 3], std::size_t(count) * 3,
                  &rgb[std::size_t(ty) * size * 3]);
    }
    if (!TextureCellWriter::encodeTexels(rgb, in.spec, cell.texels, why))
      cell.error = "cannot write the texture of cell " + name + (why.empty() ? "" : ": ") + why;
  }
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

// The heights of a strip (see LevelStrip) for cell rows [firstCellRow,
// lastCellRow] at the level's step k.
bool readHeightStrip(const TerrainDatasetSource& source, unsigned p, unsigned k, unsigned firstCellRow,
                     unsigned lastCellRow, LevelStrip& strip, std::string& error) {
  const unsigned lastColumn = source.heightColumns() - 1, lastRow = source.heightRows() - 1;
  HeightField& field = strip.heights;
  field.columns = (lastColumn + k - 1) / k + 1;
  field.rows = (lastCellRow - firstCellRow + 1) * p + 1;
  field.heights.resize(std::size_t(field.columns) * field.rows);
  const std::uint64_t top = std::uint64_t(firstCellRow) * p * k;
  std::vector<float> rows;
  if (k == 1) {
    // Every row: the rows that exist at once, the last repeated past them.
    const unsigned first = unsigned(std::min<std::uint64_t>(top, lastRow));
    const unsigned count = std::min(field.rows, lastRow - first + 1);
    if (!source.readHeights(first, count, rows, error))
      return false;
    if (rows.size() != std::size_t(count) * field.columns) {
      error = "the height source handed out rows of another size";
      return false;
    }
    std::copy(rows.begin(), rows.end(), field.heights.begin());
    for (unsigned r = count; r < field.rows; ++r)
      std::copy_n(&field.heights[std::size_t(count - 1) * field.columns], field.columns,
                  &field.heights[std::size_t(r) * field.columns]);
  } else {
    for (unsigned r = 0; r < field.rows; ++r) {
      const unsigned row = unsigned(std::min<std::uint64_t>(top + std::uint64_t(r) * k, lastRow));
      if (!source.readHeights(row, 1, rows, error))
        return false;
      if (rows.size() != std::size_t(lastColumn) + 1) {
        error = "the height source handed out rows of another size";
        return false;
      }
      for (unsigned c = 0; c < field.columns; ++c)
        field.heights[std::size_t(r) * field.columns + c] = rows[std::min(std::size_t(c) * k, std::size_t(lastColumn))];
    }
  }
  for (float h : field.heights)
    if (!std::isfinite(h) || std::fabs(h) > 1e6f) {
      error = "the height field holds a height that is not finite or beyond 1000 km";
      return false;
    }
  return true;
}

// The texels of a strip (see LevelStrip): each the rounded mean of the
// raster texels it covers, read a few megabytes at a time.
bool readTextureStrip(const TerrainDatasetSource& source, unsigned size, unsigned k, unsigned firstCellRow,
                      unsigned lastCellRow, LevelStrip& strip, std::string& error) {
  const std::uint64_t width = source.textureWidth(), height = source.textureHeight();
  strip.textureColumns = unsigned((width + k - 1) / k);
  const std::uint64_t levelRows = (height + k - 1) / k;
  const std::uint64_t first = std::uint64_t(firstCellRow) * size;
  const std::uint64_t last = std::min(std::uint64_t(lastCellRow + 1) * size, levelRows);
  strip.textureRows = last > first ? unsigned(last - first) : 0;
  strip.rgb.assign(std::size_t(strip.textureColumns) * strip.textureRows * 3, 0);
  if (!strip.textureRows)
    return true;
  const unsigned rasterFirst = unsigned(first * k);
  const unsigned rasterEnd = unsigned(std::min(last * k, height));
  const unsigned chunk = std::max(1u, unsigned((std::size_t(1) << 22) / (width * 3)));
  std::vector<std::uint8_t> rows;
  auto readRows = [&](unsigned from, unsigned count) {
    if (!source.readTexture(from, count, rows, error))
      return false;
    if (rows.size() != std::size_t(count) * width * 3) {
      error = "the texture source handed out rows of another size";
      return false;
    }
    return true;
  };
  if (k == 1) {
    for (unsigned from = rasterFirst; from < rasterEnd; from += chunk) {
      const unsigned count = std::min(chunk, rasterEnd - from);
      if (!readRows(from, count))
        return false;
      std::copy(rows.begin(), rows.end(), &strip.rgb[std::size_t(from - rasterFirst) * width * 3]);
    }
    return true;
  }
  // Sums of each strip row's texels, one strip row at a time.
  const std::size_t columns = strip.textureColumns;
  std::vector<std::uint64_t> sums(columns * 3);
  for (unsigned from = rasterFirst; from < rasterEnd; from += chunk) {
    const unsigned count = std::min(chunk, rasterEnd - from);
    if (!readRows(from, count))
      return false;
    for (unsigned i = 0; i < count; ++i) {
      const unsigned row = from + i;
      const std::uint8_t* texel = &rows[std::size_t(i) * width * 3];
      for (std::size_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          sums[(x / k) * 3 + c] += texel[x * 3 + c];
      if ((row + 1) % k != 0 && row + 1 != rasterEnd)
        continue;
      // The strip row is complete.
      const std::uint64_t stripRow = row / k - first;
      const std::uint64_t rowsCovered = std::min<std::uint64_t>(std::uint64_t(row / k + 1) * k, height) -
                                        std::uint64_t(row / k) * k;
      std::uint8_t* out = &strip.rgb[std::size_t(stripRow) * columns * 3];
      for (std::size_t j = 0; j < columns; ++j) {
        const std::uint64_t covered = rowsCovered * (std::min<std::uint64_t>((j + 1) * k, width) - j * k);
        for (int c = 0; c < 3; ++c)
          out[j * 3 + c] = std::uint8_t((sums[j * 3 + c] + covered / 2) / covered);
      }
      std::fill(sums.begin(), sums.end(), 0);
    }
  }
  return true;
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


namespace {

// A height field and a texture in memory as a source.
class InMemorySource : public TerrainDatasetSource {
public:
  InMemorySource(const HeightField& heights, const TextureRaster* texture)
      : m_heights(heights), m_texture(texture) {}
  unsigned heightColumns() const override { return m_heights.columns; }
  unsigned heightRows() const override { return m_heights.rows; }
  bool readHeights(unsigned first, unsigned count, std::vector<float>& heights, std::string&) const override {
    const auto begin = m_heights.heights.begin() + std::ptrdiff_t(std::size_t(first) * m_heights.columns);
    heights.assign(begin, begin + std::ptrdiff_t(std::size_t(count) * m_heights.columns));
    return true;
  }
  bool textured() const override { return m_texture != nullptr; }
  unsigned textureWidth() const override { return m_texture ? m_texture->width : 0; }
  unsigned textureHeight() const override { return m_texture ? m_texture->height : 0; }
  bool readTexture(unsigned first, unsigned count, std::vector<std::uint8_t>& rgb, std::string&) const override {
    const std::size_t row = std::size_t(m_texture->width) * 3;
    const auto begin = m_texture->rgb.begin() + std::ptrdiff_t(first * row);
    rgb.assign(begin, begin + std::ptrdiff_t(count * row));
    return true;
  }

private:
  const HeightField& m_heights;
  const TextureRaster* m_texture;
};

} // namespace

bool TerrainDatasetWriter::write(const std::string& path, const HeightField& heights,
                                 const TextureRaster* texture, const Progress& progress,
                                 std::string& error) {
  m_cells = 0;
  if (!check(heights, texture, error))
    return false;
  return write(path, InMemorySource(heights, texture), progress, error);
}

bool TerrainDatasetWriter::write(const std::string& path, const TerrainDatasetSource& source,
                                 const Progress& progress, std::string& error) {
  m_cells = 0;
  const TerrainDatasetSpec& s = m_spec;
  const GridDescription& g = s.grid;
  if (!g.check(error))
    return false;
  if (source.heightColumns() != g.samplesX() + 1 || source.heightRows() != g.samplesY() + 1) {
    error = "the height field must hold " + std::to_string(g.samplesX() + 1) + " x " +
            std::to_string(g.samplesY() + 1) + " samples";
    return false;
  }
  const bool textured = source.textured();
  if (textured) {
    if (s.textureSize < 4 || s.textureSize > 4096 || (s.textureSize & (s.textureSize - 1))) {
      error = "the texture size must be a power of two from 4 to 4096";
      return false;
    }
    if (source.textureWidth() != g.tilesX * s.textureSize || source.textureHeight() != g.tilesY * s.textureSize) {
      error = "the texture must hold " + std::to_string(g.tilesX * s.textureSize) + " x " +
              std::to_string(g.tilesY * s.textureSize) + " RGB texels";
      return false;
    }
  }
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
  if (textured)
    channels.push_back({levelCount, 0});
  quadtree::ContainerWriter container(path + ".wb", s.container, channels,
                                      TerrainQuadtreeHeader::BLOCK_SIZE);
  if (!startContainer(container, s, geometryHeader, levelCount, textured, path, error))
    return false;

  const unsigned total = countCells(domain, levelCount);
  LevelStrip strip;
  const CellInputs inputs{s, domain, source.heightColumns(), source.heightRows(), strip, textured,
                          levelCount, log2Exact(p * kStepsPerSample) + 1};
  std::map<CellKey, Range> ranges;
  unsigned done = 0;

  // Cells are made on every core a batch at a time and written in order,
  // so the files do not depend on the number of cores.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t batch = std::size_t(threads) * 16;
  // Finest level first: a cell's range includes its children's.
  for (unsigned level = levelCount; level-- > 0;) {
    const std::string stage = "level " + std::to_string(level);
    const unsigned k = 1u << (levelCount - 1 - level);
    std::vector<EncodedCell> cells = cellsOfLevel(domain, level);
    // A band of whole cell rows at a time, about a batch of cells: only
    // its heights and texels are read.
    for (std::size_t bandFirst = 0; bandFirst < cells.size();) {
      std::size_t bandLast = bandFirst;
      while (bandLast < cells.size() &&
             (bandLast - bandFirst < batch || cells[bandLast].y == cells[bandLast - 1].y))
        ++bandLast;
      const unsigned firstRow = cells[bandFirst].y, lastRow = cells[bandLast - 1].y;
      strip.firstCellRow = firstRow;
      if (!readHeightStrip(source, p, k, firstRow, lastRow, strip, error) ||
          (textured && !readTextureStrip(source, s.textureSize, k, firstRow, lastRow, strip, error)))
        return false;
      for (std::size_t first = bandFirst; first < bandLast; first += batch) {
        const std::size_t last = std::min(bandLast, first + batch);
        encodeBatch(inputs, level, cells, first, last, threads);
        for (std::size_t i = first; i < last; ++i) {
          EncodedCell& cell = cells[i];
          if (!storeCell(container, cell, level, textured, error))
            return false;
          ranges[CellKey(level, cell.y, cell.x)] = rangeWithChildren(cell, level, levelCount, ranges);
          ++m_cells;
          // The blobs are written: their memory goes now.
          cell = EncodedCell();
          if (progress)
            progress(stage, ++done, total);
        }
      }
      bandFirst = bandLast;
    }
  }

  if (!writeBoundingBoxes(ranges, levelCount, s, path, error))
    return false;
  if (!container.finish()) {
    error = "cannot finish " + path + ".wb";
    return false;
  }
  LOG_INFO(1, "terrain dataset " << path << ".wb: " << levelCount << " levels, " << m_cells << " cells of "
                                 << p << " samples" << (textured ? ", textured" : ""));
  return true;
}
