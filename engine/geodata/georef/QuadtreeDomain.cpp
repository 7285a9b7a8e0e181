/*
 * Computes the grid geometry of a quadtree dataset from its extent, unit scale and patch size.
 * Construction stores the inputs and derive() turns them into tile, level and sample counts; the
 * queries then combine these with levelShift(), which gives the number of finest-level steps a
 * coarser cell spans as a power of two. Extents are worked out in samples first and scaled to
 * patch fractions or projection units afterwards. Conversions and products saturate, so extreme
 * header values end at a limit instead of wrapping.
 */
#include "engine/geodata/georef/QuadtreeDomain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Header values are outside input: a NaN, negative or huge quotient must not
// reach an integer conversion, which would be undefined.
unsigned toUnsigned(double v) {
  // Written as a negation so that NaN, which fails every comparison, also ends at 0.
  if (!(v > 0))
    return 0;
  if (v >= static_cast<double>(std::numeric_limits<unsigned>::max()))
    return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(v);
}

int32_t toInt32(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Shifts of 64 or more bits give 0 instead of undefined behaviour.
uint64_t shiftRight(uint64_t v, unsigned s) { return s >= 64 ? 0 : v >> s; }
uint64_t pow2(unsigned s) { return s >= 64 ? 0 : uint64_t(1) << s; }

// Sample positions of cells, a * b: header values can make them exceed 64
// signed bits. They are only compared with sample counts (below 2^33), so
// a product that does not fit may stand at INT64_MAX.
int64_t samplesOf(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product) ||
      product > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(product);
}

// Rounds up to whole tiles but forgives up to half a sample of excess. With unit scale 1 and patch
// size 256, an extent of 1024.3 gives 1023.8 / 256, so 4 tiles, while 1025 gives 1024.5 / 256, so
// 5. A negative extent with a negative scale cancels out; opposite signs give a quotient below
// zero and therefore no tiles.
unsigned tileCount(double extent, double unitScale, unsigned patchSize) {
  return toUnsigned(std::ceil((extent - 0.5 * unitScale) / (patchSize * unitScale)));
}

} // namespace

QuadtreeDomain::QuadtreeDomain(const TerrainQuadtreeHeader& header, unsigned crownLevels,
                               unsigned tileOffsetX, unsigned tileOffsetY, unsigned minLevel)
    : QuadtreeDomain(header.geoTransform, static_cast<float>(header.zFactor), header.patchSize,
                     header.firstXYRoundedLevel, header.firstZRoundedLevel, crownLevels,
                     tileOffsetX, tileOffsetY, minLevel) {}

QuadtreeDomain::QuadtreeDomain(const trGeoTransform& t, float zFactor, unsigned patchSize,
                               unsigned firstXYRoundedLevel, unsigned firstZRoundedLevel,
                               unsigned crownLevels, unsigned tileOffsetX, unsigned tileOffsetY,
                               unsigned minLevel)
    : m_unitScaleX(t.unitScaleX), m_unitScaleY(t.unitScaleY), m_originX(t.originX),
      m_originY(t.originY), m_extentX(t.extentX), m_extentY(t.extentY),
      m_zFactor(zFactor), m_patchSize(patchSize),
      m_firstXYRoundedLevel(firstXYRoundedLevel), m_firstZRoundedLevel(firstZRoundedLevel),
      m_crownLevels(crownLevels), m_tileOffsetX(tileOffsetX), m_tileOffsetY(tileOffsetY),
      m_minLevel(minLevel) {
  derive();
}

// The level count needs both tile counts, so they come first. Sample counts are rounded to the
// nearest whole sample and stay signed, unlike tile counts, which stop at 0.
void QuadtreeDomain::derive() {
  m_tileCountX = tileCount(m_extentX, m_unitScaleX, m_patchSize);
  m_tileCountY = tileCount(m_extentY, m_unitScaleY, m_patchSize);
  m_levels = levelCountFor(m_tileCountX, m_tileCountY);
  m_sampleCountX = toInt32(std::round(m_extentX / m_unitScaleX));
  m_sampleCountY = toInt32(std::round(m_extentY / m_unitScaleY));
  setTileOffset(m_tileOffsetX, m_tileOffsetY);
}

unsigned QuadtreeDomain::levelCountFor(unsigned tileCountX, unsigned tileCountY) {
  const unsigned tiles = std::max(tileCountX, tileCountY);
  if (tiles == 0)
    return 0;
  // Bits of (tiles - 1) is ceil(log2(tiles)), without rounding trouble.
  unsigned bits = 0;
  // Five tiles: 4 is binary 100, so 3 bits and 4 levels, whose finest grid is 8 by 8. Four tiles:
  // 3 is binary 11, so 3 levels. One tile leaves the loop unentered and gives 1 level.
  for (unsigned rest = tiles - 1; rest != 0; rest >>= 1)
    ++bits;
  return bits + 1;
}

// Offsets count tiles of the finest level. The sample offsets are derived from them and must
// change with them, because isInsideDomain uses both forms.
void QuadtreeDomain::setTileOffset(unsigned x, unsigned y) {
  m_tileOffsetX = x;
  m_tileOffsetY = y;
  m_sampleOffsetX = toInt32(double(x) * m_patchSize);
  m_sampleOffsetY = toInt32(double(y) * m_patchSize);
}

// Replaces the level count that derive() found. Tile and sample counts stay, but the span of a
// cell at a given level changes, since levelShift() works from m_levels.
void QuadtreeDomain::setLevels(unsigned levels, unsigned crownLevels, unsigned minLevel) {
  m_levels = levels;
  m_crownLevels = crownLevels;
  m_minLevel = minLevel;
}

unsigned QuadtreeDomain::levelShift(unsigned level) const {
  // Without levels, m_levels - 1 would wrap round to the largest unsigned value.
  if (m_levels == 0)
    return 0;
  return m_levels - 1 - std::min(level, m_levels - 1);
}

int64_t QuadtreeDomain::wholeSamples(int32_t samples, uint64_t k) {
  // pow2() gives 0 for shifts of 64 or more; dividing by it must be avoided, so the count is
  // returned unrounded.
  if (k == 0)
    return samples;
  const int64_t kk = static_cast<int64_t>(k);
  // Floor division, also for a negative count.
  int64_t q = samples / kk;
  // Division truncates towards zero, so -5 with k = 4 gives -1 and needs one step down to -2,
  // which makes -8.
  if (samples % kk != 0 && samples < 0)
    --q;
  return q * kk;
}

// A cell is inside when it is not before the tile offset and its first sample lies before the end
// of the data. Take 1025 samples, patch size 256, 4 levels and no offset: at level 1, k is 4 and a
// cell spans 1024 samples. Cell 1 starts at 1024, which is below 1025 when exact, but not below
// the count rounded down to 1024 otherwise.
bool QuadtreeDomain::isInsideDomain(unsigned x, unsigned y, unsigned level, bool exact) const {
  if (level >= m_levels || x >= pow2(level) || y >= pow2(level))
    return false;
  const unsigned s = levelShift(level);
  const uint64_t k = pow2(s);
  const int64_t sx = exact ? m_sampleCountX : wholeSamples(m_sampleCountX, k);
  const int64_t sy = exact ? m_sampleCountY : wholeSamples(m_sampleCountY, k);
  const int64_t span = samplesOf(m_patchSize, k);
  // Shifting the offset down keeps a coarse cell that merely contains the first tile: offset 5 at
  // shift 1 admits cells from 2 on, and cell 2 covers tiles 4 and 5.
  return x >= shiftRight(m_tileOffsetX, s) && y >= shiftRight(m_tileOffsetY, s) &&
         samplesOf(x, span) < sx + m_sampleOffsetX && samplesOf(y, span) < sy + m_sampleOffsetY;
}

bool QuadtreeDomain::isDatasetBorder(unsigned x, unsigned y, unsigned level, bool& lowY,
                                     bool& highY, bool& lowX, bool& highX) const {
  const uint64_t k = pow2(levelShift(level));
  const int64_t sx = wholeSamples(m_sampleCountX, k);
  const int64_t sy = wholeSamples(m_sampleCountY, k);
  const int64_t span = samplesOf(m_patchSize, k);
  // The low borders are row and column 0 of the quadtree, not the offset.
  lowY = y == 0;
  // A cell is on the high border when its successor would start at or past the rounded end,
  // matching isInsideDomain with exact = false. The sum is widened first so that the largest index
  // cannot wrap to 0.
  highY = samplesOf(uint64_t(y) + 1, span) >= sy + m_sampleOffsetY;
  lowX = x == 0;
  highX = samplesOf(uint64_t(x) + 1, span) >= sx + m_sampleOffsetX;
  return lowY || highY || lowX || highX;
}

Vector2<float> QuadtreeDomain::getSamplePatchExtent(unsigned x, unsigned y, unsigned level) const {
  const uint64_t k = pow2(levelShift(level));
  const int64_t sx = wholeSamples(m_sampleCountX, k);
  const int64_t sy = wholeSamples(m_sampleCountY, k);
  const int64_t span = samplesOf(m_patchSize, k);
  const int64_t x0 = samplesOf(x, span);
  const int64_t y0 = samplesOf(y, span);
  // A cell starting at or past the rounded end still gets one step of k, not a zero or negative
  // extent. Otherwise the data left limits it: 1000 samples at k = 1 with patch size 256 leave
  // cell 3 with 1000 - 768 = 232.
  const int64_t ex = x0 >= sx ? int64_t(k) : std::min(span, sx - x0);
  // One sample fewer along y than along x.
  const int64_t ey = y0 >= sy ? int64_t(k) : std::min(span, sy - y0 - 1);
  return {static_cast<float>(ex), static_cast<float>(ey)};
}

Vector2<float> QuadtreeDomain::getLocalPatchExtent(unsigned x, unsigned y, unsigned level) const {
  const Vector2<float> e = getSamplePatchExtent(x, y, level);
  const float span = static_cast<float>(double(m_patchSize) * double(pow2(levelShift(level))));
  return {e.x / span, e.y / span};
}

Vector2<float> QuadtreeDomain::getProjectedPatchExtent(unsigned x, unsigned y,
                                                       unsigned level) const {
  // getSamplePatchExtent clamps deep levels itself, but isInsideDomain rejects them, so the level
  // is clamped before asking. With no levels at all the test fails and the extent is zero.
  const unsigned clamped = m_levels == 0 ? 0 : std::min(level, m_levels - 1);
  if (!isInsideDomain(x, y, clamped, true))
    return {0.0f, 0.0f};
  const Vector2<float> e = getSamplePatchExtent(x, y, level);
  return {static_cast<float>(double(e.x) * m_unitScaleX),
          static_cast<float>(double(e.y) * m_unitScaleY)};
}

Vector3<float> QuadtreeDomain::getSampleScale(unsigned, unsigned, unsigned level) const {
  const float k = static_cast<float>(pow2(levelShift(level)));
  float z = m_zFactor;
  // Heights get coarser towards the root, starting with one doubling at the rounded level itself.
  // With m_zFactor 0.5 and rounded level 3, level 4 keeps 0.5, level 3 has 1 and level 1 has 4.
  if (m_firstZRoundedLevel >= level) {
    // The rounded level comes from the header and may lie near 2^32, beyond
    // an int; a few thousand doublings already make any step infinite.
    const unsigned doublings = std::min(m_firstZRoundedLevel - level, 4096u) + 1;
    z = static_cast<float>(std::ldexp(double(m_zFactor), int(doublings)));
  }
  return {k, k, z};
}

// Dividing by the cell's full span cancels k in x and y, leaving 1 / patch size at any level; the
// height step is divided by the same span and so still depends on the level.
Vector3<float> QuadtreeDomain::getLocalScale(unsigned x, unsigned y, unsigned level) const {
  const Vector3<float> s = getSampleScale(x, y, level);
  const float span = static_cast<float>(double(m_patchSize) * double(pow2(levelShift(level))));
  return {s.x / span, s.y / span, s.z / span};
}

Vector3<float> QuadtreeDomain::getProjectedScale(unsigned x, unsigned y, unsigned level) const {
  const Vector3<float> s = getSampleScale(x, y, level);
  // Heights take the size of the x scale without its sign, so a negative unit scale mirrors x but
  // leaves up as up.
  return {static_cast<float>(s.x * m_unitScaleX), static_cast<float>(s.y * m_unitScaleY),
          static_cast<float>(s.z * std::fabs(m_unitScaleX))};
}

Vector2<float> QuadtreeDomain::getDatasetExtent() const {
  return {static_cast<float>(m_extentX), static_cast<float>(m_extentY)};
}

Vector2<float> QuadtreeDomain::getDatasetOrigin() const {
  return {static_cast<float>(m_originX), static_cast<float>(m_originY)};
}

Vector2<double> QuadtreeDomain::getProjectedCoordinate(unsigned x, unsigned y, unsigned level,
                                                       float u, float v) const {
  const float k = static_cast<float>(pow2(levelShift(level)));
  // Single precision here, as the patch transforms compute it.
  const float px = (static_cast<float>(x) + u) * k - static_cast<float>(m_tileOffsetX);
  const float py = (static_cast<float>(y) + v) * k - static_cast<float>(m_tileOffsetY);
  return {double(px) * m_unitScaleX * m_patchSize + m_originX,
          double(py) * m_unitScaleY * m_patchSize + m_originY};
}

Vector2<float> QuadtreeDomain::getCellCoordinate(Vector2<double> p) const {
  // Samples along one edge of the root cell: patch size 256 and 4 levels give 256 * 2^3 = 2048, so
  // a point 1024 samples from the origin maps to 0.5.
  const double root = std::ldexp(double(m_patchSize), int(m_levels) - 1);
  return {static_cast<float>((p.x - m_originX) / (root * m_unitScaleX)),
          static_cast<float>((p.y - m_originY) / (root * m_unitScaleY))};
}

unsigned QuadtreeDomain::min_level() const { return m_minLevel; }

float QuadtreeDomain::getMeterPerSample() const {
  return static_cast<float>(std::fabs(m_unitScaleX));
}
