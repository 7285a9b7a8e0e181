/*
 * Loads a height raster into 16-bit samples and answers height queries at geodetic points. load()
 * resets the object and runs one of two loaders; both install the georeference first and then fill
 * m_samples. A query goes through toPixel, which projects the point and applies the inverse affine
 * matrix, and then through filter, whose interpolations read samples with get_height. A height is
 * the sample times m_heightScale plus m_heightOffsetTerm.
 */
#include "engine/navigation/collision/InterpolatingSurface.h"

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/geodata/geo/Projection.h"
#include "engine/image/LosslessJpegDecoder.h"
#include "engine/navigation/collision/IsoFile.h"
#include "engine/foundation/util/Log.h"

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Closes the C file on every path out of a loader.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f)
      std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct DatasetCloser {
  void operator()(void* d) const {
    if (d)
      GDALClose(static_cast<GDALDatasetH>(d));
  }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

// Returns -1 on failure, which the caller's minimum-size test also catches. The position ends at
// the start, so the next read begins with the header.
long fileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0)
    return -1;
  const long size = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0)
    return -1;
  return size;
}

// Cubic from p0 at t = 0 to p1 at t = 1, whose slope at each end is half the difference of the
// samples on either side (Catmull-Rom). It can leave the range of its samples: 0, 10, 10, 0 at t =
// 0.5 gives 5 + 0.625 + 5 + 0.625 = 11.25.
inline float hermite(float pm1, float p0, float p1, float p2, float t) {
  const float t2 = t * t, t3 = t2 * t;
  const float h00 = 1.0f - 3.0f * t2 + 2.0f * t3;
  const float h10 = t - 2.0f * t2 + t3;
  const float h01 = 3.0f * t2 - 2.0f * t3;
  const float h11 = t3 - t2;
  return h00 * p0 + h10 * (p1 - pm1) * 0.5f + h01 * p1 + h11 * (p2 - p0) * 0.5f;
}

} // namespace

InterpolatingSurface::InterpolatingSurface() = default;
InterpolatingSurface::~InterpolatingSurface() = default;

// Keeps m_regionId and leaves both matrices stale; queries cannot reach them while m_loaded is
// false.
void InterpolatingSurface::clear() {
  m_samples.clear();
  m_samples.shrink_to_fit();
  m_transform.reset();
  m_loaded = false;
  m_width = m_height = 0;
  m_heightOffsetTerm = 0.0;
  m_heightScale = 1.0;
  m_hasNoData = false;
  m_noDataHeight = 0.0;
}

// The loaders do not set m_loaded themselves, so calling one directly on a fresh object leaves a
// surface that toPixel and get_height treat as empty.
bool InterpolatingSurface::load(const char* path, bool encrypted) {
  clear();
  m_loaded = encrypted ? load_encrypted(path) : load_gdal(path);
  return m_loaded;
}

float InterpolatingSurface::getPixelWidth() const {
  if (!m_loaded)
    return std::numeric_limits<float>::infinity();
  return std::fabs(m_projectedFromPixel[0][0]);
}

// Builds projection and transform before touching any member, so a failure here changes nothing.
// After success a loader that fails later must drop m_transform again.
bool InterpolatingSurface::initializeRasterGeoInformation(unsigned width, unsigned height,
                                                          const double* gt, std::string wkt,
                                                          double heightOffsetTerm,
                                                          double heightScale, bool hasNoData,
                                                          double noDataValue) {
  trProjection projection;
  if (!projection.fromWKT(wkt.c_str()) || projection.kind == PROJECTION_NONE) {
    LOG_ERROR("Could not construct projection from WKT projection definition " << wkt);
    return false;
  }
  CoordinateTransformFactory factory(true);
  std::unique_ptr<CoordinateTransform> transform = factory.createInstance(projection);
  if (!transform || !transform->isInitialised()) {
    LOG_ERROR("Could not construct transform for WKT projection definition " << wkt);
    return false;
  }
  const double m[3][3] = {{gt[1], gt[2], gt[0]}, {gt[4], gt[5], gt[3]}, {0.0, 0.0, 1.0}};
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  double inv[3][3] = {};
  // A singular matrix leaves the inverse at zero. toPixel then yields (-0.5, -0.5) for each point
  // it can project, and isInMap rejects that.
  if (std::fabs(det) >= 1e-10) {
    inv[0][0] = m[1][1] / det;
    inv[0][1] = -m[0][1] / det;
    inv[1][0] = -m[1][0] / det;
    inv[1][1] = m[0][0] / det;
    inv[0][2] = -(inv[0][0] * m[0][2] + inv[0][1] * m[1][2]);
    inv[1][2] = -(inv[1][0] * m[0][2] + inv[1][1] * m[1][2]);
    inv[2][2] = 1.0;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      m_projectedFromPixel[r][c] = static_cast<float>(m[r][c]);
      m_pixelFromProjected[r][c] = static_cast<float>(inv[r][c]);
    }
  m_transform = std::move(transform);
  m_width = static_cast<int32_t>(width);
  m_height = static_cast<int32_t>(height);
  m_heightOffsetTerm = heightOffsetTerm;
  m_heightScale = heightScale;
  m_hasNoData = hasNoData;
  m_noDataHeight = noDataValue;
  return true;
}

bool InterpolatingSurface::toPixel(const GeodCoordT<float>& point, float& x, float& y) const {
  if (!m_loaded || !m_transform)
    return false;
  Vector2<double> p;
  if (!m_transform->transformGeodeticToProjected(GeodCoordT<double>(point.lat, point.lon), p))
    return false;
  const auto& m = m_pixelFromProjected;
  // The matrix counts from the pixel corner, so half a pixel is taken off to put sample centres at
  // whole numbers. With origin (500000, 5600000) and 10 m pixels, rows running south, the point
  // (500025, 5599985) lies 2.5 and 1.5 pixels from the corner and becomes about x = 2, y = 1.
  // Large terms nearly cancel here, hence the double arithmetic.
  x = static_cast<float>(double(m[0][0]) * p.x + double(m[0][1]) * p.y + double(m[0][2]) - 0.5);
  y = static_cast<float>(double(m[1][0]) * p.x + double(m[1][1]) * p.y + double(m[1][2]) - 0.5);
  return true;
}

bool InterpolatingSurface::isInMap(const GeodCoordT<float>& point) const {
  float x = 0, y = 0;
  if (!toPixel(point, x, y))
    return false;
  // The limits are the centres of the outer samples, so the raster's outer half pixel counts as
  // outside. NaN fails the comparisons and is outside too.
  return x >= 0.0f && x <= float(m_width - 1) && y >= 0.0f && y <= float(m_height - 1);
}

// A point without a pixel position, as on an unloaded surface, counts as answered with height 0. A
// false result comes only from filter.
bool InterpolatingSurface::queryHeightAt(const GeodCoordT<float>& point, isoInterpolationMode mode,
                                         float& height) const {
  float x = 0, y = 0;
  if (!toPixel(point, x, y)) {
    height = 0.0f;
    return true;
  }
  return filter(x, y, mode, height);
}

// Clamping repeats the border samples outwards, so the filters can ask for column -1 without
// checks of their own. Samples lie row by row: in a raster 100 wide, (3, 2) is index 203.
float InterpolatingSurface::get_height(int x, int y) const {
  if (!m_loaded || m_samples.empty())
    return 0.0f;
  x = std::clamp(x, 0, m_width - 1);
  y = std::clamp(y, 0, m_height - 1);
  return sampleHeight(m_samples[std::size_t(y) * std::size_t(m_width) + std::size_t(x)]);
}

bool InterpolatingSurface::filter(float x, float y, isoInterpolationMode mode,
                                  float& height) const {
  // NaN or a far-off point would overflow the integer pixel indices.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f)
    return false;
  // The plain modes blend no-data samples like any height. The NODATA modes pass m_hasNoData and
  // so act like the plain ones on a raster that defines no such value.
  switch (mode) {
  case ISO_BILINEAR: return filter_bilinear(x, y, false, height);
  case ISO_BICUBIC: return filter_bicubic(x, y, false, height);
  case ISO_TRIANGULATED: return filter_triangulated(x, y, height);
  case ISO_BILINEAR_NODATA: return filter_bilinear(x, y, m_hasNoData, height);
  case ISO_BICUBIC_NODATA: return filter_bicubic(x, y, m_hasNoData, height);
  default: return false;
  }
}

bool InterpolatingSurface::filter_bilinear(float x, float y, bool honourNoData,
                                           float& height) const {
  const int x0 = int(std::floor(x)), x1 = int(std::ceil(x));
  const int y0 = int(std::floor(y)), y1 = int(std::ceil(y));
  const float fx = x - float(x0), fy = y - float(y0);
  const float h00 = get_height(x0, y0), h10 = get_height(x1, y0);
  const float h01 = get_height(x0, y1), h11 = get_height(x1, y1);
  if (honourNoData) {
    for (float h : {h00, h10, h01, h11})
      if (double(h) == m_noDataHeight)
        return false;
  }
  // Blends along x in both rows, then along y. Corners h00 = 10, h10 = 20, h01 = 30, h11 = 40 with
  // fx = 0.25, fy = 0.5 give 0.5 * 32.5 + 0.5 * 12.5 = 22.5.
  height = fy * (fx * h11 + (1.0f - fx) * h01) + (1.0f - fy) * (fx * h10 + (1.0f - fx) * h00);
  return true;
}

// Treats the cell as two flat triangles. Where fx = fy = f both formulas reduce to h00 + f * (h11
// - h00), so there is no step along the diagonal. No-data samples are not looked for in this mode.
bool InterpolatingSurface::filter_triangulated(float x, float y, float& height) const {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  const float h00 = get_height(x0, y0), h10 = get_height(x0 + 1, y0);
  const float h01 = get_height(x0, y0 + 1), h11 = get_height(x0 + 1, y0 + 1);
  // Above the diagonal the triangle (00, 10, 11), below it (00, 11, 01).
  height = fx >= fy ? h00 + fx * (h10 - h00) + fy * (h11 - h10)
                    : h00 + fy * (h01 - h00) + fx * (h11 - h01);
  return true;
}

// Interpolates four rows along x, then the four results along y. The 4 by 4 block starts one
// sample before the cell because hermite interpolates between its second and third sample.
bool InterpolatingSurface::filter_bicubic(float x, float y, bool honourNoData,
                                          float& height) const {
  const int xi = int(std::floor(x)), yi = int(std::floor(y));
  const float fx = x - float(xi), fy = y - float(yi);
  float rows[4];
  for (int r = 0; r < 4; ++r) {
    float p[4];
    for (int c = 0; c < 4; ++c) {
      p[c] = get_height(xi - 1 + c, yi - 1 + r);
      if (honourNoData && double(p[c]) == m_noDataHeight)
        return false;
    }
    rows[r] = hermite(p[0], p[1], p[2], p[3], fx);
  }
  height = hermite(rows[0], rows[1], rows[2], rows[3], fy);
  return true;
}

bool InterpolatingSurface::load_encrypted(const char* path) {
  GDALDriverResource::RegisterAll();
  FilePtr file(std::fopen(path, "rb"));
  if (!file) {
    LOG_WARNING(1, "Could not open Isofield " << path);
    return false;
  }
  const long size = fileSize(file.get());
  IsoHeader header;
  if (size < long(sizeof header) || std::fread(&header, sizeof header, 1, file.get()) != 1) {
    LOG_ERROR("Could not read Isofield header from " << path);
    return false;
  }
  if (std::memcmp(header.magic, "iso", 3) != 0) {
    LOG_ERROR("Invalid Isofield header in " << path);
    return false;
  }
  // The text is later read as a C string, so it must end inside its array even if the file fills
  // every byte.
  header.wkt[sizeof header.wkt - 1] = '\0';
  const uint64_t samples = uint64_t(uint32_t(header.width)) * uint64_t(uint32_t(header.height));
  if (!isofile::headerValuesUsable(header)) {
    LOG_ERROR("Invalid Isofield header in " << path);
    return false;
  }
  const char format = header.magic[3];
  if (format == 'P') {
    LOG_ERROR("requested Format (PNG) not yet supported for IsoField " << path);
    return false;
  }
  if (format != 's' && format != 'J') {
    LOG_ERROR("Unknown Format : iso" << format << " of IsoField " << path);
    return false;
  }
  const uint64_t payload = uint64_t(size) - sizeof header;
  // A raw image needs its words in the file; a lossless JPEG stream codes at
  // least one bit per sample. Checked before anything is allocated.
  const bool fits = format == 's' ? payload >= 2 * samples : payload * 8 >= samples;
  if (!fits) {
    LOG_ERROR("Could not read IsoField from" << path);
    return false;
  }
  double gt[6];
  isofile::geotransformOf(header, gt);
  // The header's offset is subtracted: offset 100 and scale 0.5 turn sample 400 into 400 * 0.5 -
  // 100 = 100 m.
  if (!initializeRasterGeoInformation(unsigned(header.width), unsigned(header.height), gt,
                                      header.wkt, -header.offset, header.scale, false, 0.0))
    return false;
  // A failed allocation throws as well and ends like a short read: samples and transform are
  // dropped and the load fails.
  try {
    m_samples.assign(samples, 0);
    if (format == 's') {
      std::vector<unsigned char> words(2 * samples);
      if (std::fread(words.data(), 1, words.size(), file.get()) != words.size())
        throw std::runtime_error("short");
      isofile::descrambleWords(words.data(), samples);
      // After descrambling, words are low byte first whatever the machine's own order: bytes 0x34,
      // 0x12 give 0x1234.
      for (uint64_t i = 0; i < samples; ++i)
        m_samples[i] = uint16_t(words[2 * i] | (words[2 * i + 1] << 8));
    } else {
      std::vector<unsigned char> data(payload);
      if (payload && std::fread(data.data(), 1, payload, file.get()) != payload)
        throw std::runtime_error("short");
      if (payload >= 2)
        isofile::descrambleWords(data.data(), payload / 2);
      if (threadsafe_decode_ljpeg(reinterpret_cast<const char*>(data.data()), data.size(),
                                  m_samples.data(), unsigned(header.width),
                                  unsigned(header.height)) != LJPEG_OK)
        throw std::runtime_error("decode");
    }
  } catch (const std::exception&) {
    LOG_ERROR("Could not read IsoField from" << path);
    m_samples.clear();
    m_transform.reset();
    return false;
  }
  return true;
}

bool InterpolatingSurface::load_gdal(const char* path) {
  GDALDriverResource::RegisterAll();
  DatasetPtr dataset(GDALOpen(path, GA_ReadOnly));
  if (!dataset) {
    LOG_ERROR("Could not open Isofield " << path);
    return false;
  }
  GDALDatasetH ds = static_cast<GDALDatasetH>(dataset.get());
  double gt[6];
  if (GDALGetGeoTransform(ds, gt) != CE_None) {
    LOG_ERROR(path << " - Could not get GeoTransform.");
    return false;
  }
  if (GDALGetRasterCount(ds) < 1) {
    LOG_ERROR(path << " - Could not fetch first rasterband.");
    return false;
  }
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (!band) {
    LOG_ERROR(path << " - Could not fetch first rasterband.");
    return false;
  }
  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  const int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds);
  const char* wkt = GDALGetProjectionRef(ds);
  const double bandOffset = GDALGetRasterOffset(band, nullptr);
  const double bandScale = GDALGetRasterScale(band, nullptr);
  const uint64_t samples = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
  if (samples == 0 || samples > isofile::kMaxSamples) {
    LOG_ERROR(path << " - RasterIO failed.");
    return false;
  }
  if (!initializeRasterGeoInformation(unsigned(width), unsigned(height), gt, wkt ? wkt : "",
                                      -bandOffset, bandScale, hasNoData != 0, noData))
    return false;

  // The transform is installed by now, so each later failure has to remove it along with the
  // samples.
  auto fail = [this]() {
    m_samples.clear();
    m_transform.reset();
    return false;
  };
  const GDALDataType type = GDALGetRasterDataType(band);
  double minimum = 0, maximum = 0;
  bool remap = false;
  switch (type) {
  case GDT_Byte: minimum = 0; maximum = 255; break;
  case GDT_UInt16: minimum = 0; maximum = 65535; break;
  // The full type range makes the factor below exactly 1, so nothing is lost: with scale 1 and
  // offset 0, -5 is stored as 32763 and the offset term of -32768 brings it back.
  case GDT_Int16: minimum = -32768; maximum = 32767; remap = true; break;
  case GDT_UInt32:
  case GDT_Int32:
  case GDT_Float32: {
    // These types can exceed 16 bits, so the real range is needed. If the band does not supply
    // both limits, FALSE makes GDAL scan all of it instead of approximating.
    int hasMin = 0, hasMax = 0;
    minimum = GDALGetRasterMinimum(band, &hasMin);
    maximum = GDALGetRasterMaximum(band, &hasMax);
    if (!hasMin || !hasMax) {
      double range[2] = {0, 0};
      if (GDALComputeRasterMinMax(band, FALSE, range) != CE_None)
        return fail();
      minimum = range[0];
      maximum = range[1];
    }
    // The no-data value must lie inside the range or the clamp below would move it onto a real
    // height. The cost is resolution: heights 100 to 500 with no-data -9999 spread 10499 units
    // over 65535 steps, about 0.16 each.
    if (hasNoData && std::isfinite(noData)) {
      minimum = std::min(minimum, noData);
      maximum = std::max(maximum, noData);
    }
    break;
  }
  default:
    LOG_ERROR("Unsupported GDALRasterBandType: " << int(type));
    return fail();
  }
  if (minimum < 0 || maximum > 65535)
    remap = true;

  m_samples.assign(samples, 0);
  if (!remap) {
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, m_samples.data(), width, height,
                     GDT_UInt16, 0, 0) != CE_None) {
      LOG_ERROR(path << " - RasterIO failed.");
      return fail();
    }
    const double truncated = std::isfinite(noData) ? std::trunc(noData) : 0.0;
    // Clamped first because converting a double beyond the range of int64_t is undefined.
    const uint16_t raw = uint16_t(int64_t(std::clamp(truncated, -9e15, 9e15)) & 0xFFFF);
    m_noDataHeight = raw * m_heightScale + m_heightOffsetTerm;
    return true;
  }
  std::vector<float> values(samples);
  if (GDALRasterIO(band, GF_Read, 0, 0, width, height, values.data(), width, height,
                   GDT_Float32, 0, 0) != CE_None) {
    LOG_ERROR("Could not read temporary buffer for height remapping: " << int(type));
    return fail();
  }
  // A flat raster would divide by zero. With factor 1 each sample becomes 0 and the offset term
  // alone carries the height.
  const double factor = maximum > minimum ? 65535.0 / (maximum - minimum) : 1.0;
  for (uint64_t i = 0; i < samples; ++i) {
    const double v = (double(values[i]) - minimum) * factor;
    // The cast truncates, so a value can come back lower by up to one step. NaN is caught first
    // because clamp lets it through and its conversion to an integer is undefined.
    m_samples[i] = std::isfinite(v) ? uint16_t(std::clamp(v, 0.0, 65535.0)) : 0;
  }
  const double remappedNoData = (noData - minimum) * factor;
  // As value = sample / factor + minimum, the height is sample * (scale / factor) + (offset +
  // scale * minimum). The offset needs the old scale, so it has to change before the division.
  m_heightOffsetTerm += m_heightScale * minimum;
  m_heightScale /= factor;
  if (std::isfinite(remappedNoData)) {
    const uint16_t raw =
        uint16_t(int64_t(std::clamp(std::trunc(remappedNoData), -9e15, 9e15)) & 0xFFFF);
    m_noDataHeight = raw * m_heightScale + m_heightOffsetTerm;
  } else {
    m_noDataHeight = std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}
