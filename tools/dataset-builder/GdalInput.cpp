#include "GdalInput.h"

#include "TexelHeights.h"
#include "engine/foundation/math/Pi.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace datasetbuilder {

namespace {

constexpr double kDstNoData = -99999.0;
using korvanemath::kPi;

// Height colours from the lowest to the highest point (fractions of the
// range): valley green, dry grass, rock, then snow.
struct ColourStop {
  double at;
  int r, g, b;
};
const ColourStop kColourRamp[] = {{0.00, 62, 104, 52},   {0.20, 110, 140, 70},
                                  {0.40, 170, 160, 108}, {0.60, 150, 122, 92},
                                  {0.78, 138, 130, 124}, {0.92, 225, 225, 225},
                                  {1.00, 255, 255, 255}};

struct DatasetCloser {
  void operator()(void* dataset) const {
    if (dataset)
      GDALClose(dataset);
  }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// A NULL-terminated argument list for the GDAL utility functions.
class Arguments {
public:
  Arguments(std::initializer_list<std::string> args) : m_args(args) {}
  void add(const std::string& arg) { m_args.push_back(arg); }
  char** get() {
    m_pointers.clear();
    for (std::string& a : m_args)
      m_pointers.push_back(&a[0]);
    m_pointers.push_back(nullptr);
    return m_pointers.data();
  }

private:
  std::vector<std::string> m_args;
  std::vector<char*> m_pointers;
};

// GDAL's progress callback onto ours; never cancels.
struct StageProgress {
  const GdalInput::Progress* progress;
  std::string stage;
  static int call(double fraction, const char*, void* self) {
    auto* p = static_cast<StageProgress*>(self);
    if (*p->progress)
      (*p->progress)(p->stage, fraction);
    return TRUE;
  }
};

std::string text(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

void registerDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Blocks of the DEM read once need not stay: a bounded cache keeps a
    // large model from filling memory (unless the user chose a size).
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr))
      CPLSetConfigOption("GDAL_CACHEMAX", "128");
    GDALAllRegister();
  });
}

std::unique_ptr<OGRSpatialReference> spatialReference(const std::string& definition) {
  auto srs = std::make_unique<OGRSpatialReference>();
  if (srs->SetFromUserInput(definition.c_str()) != OGRERR_NONE)
    return nullptr;
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

std::unique_ptr<OGRSpatialReference> wgs84() {
  auto srs = std::make_unique<OGRSpatialReference>();
  srs->SetWellKnownGeogCS("WGS84");
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using Transformation = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

Transformation transformation(const OGRSpatialReference& from, const OGRSpatialReference& to) {
  return Transformation(OGRCreateCoordinateTransformation(&from, &to));
}

Dataset memoryRaster(unsigned columns, unsigned rows, int bands, GDALDataType type,
                     const double geoTransform[6], const std::string& wkt) {
  GDALDriverH driver = GDALGetDriverByName("MEM");
  if (!driver)
    return nullptr;
  Dataset raster(GDALCreate(driver, "", int(columns), int(rows), bands, type, nullptr));
  if (!raster)
    return nullptr;
  GDALSetGeoTransform(raster.get(), const_cast<double*>(geoTransform));
  GDALSetProjection(raster.get(), wkt.c_str());
  return raster;
}

bool readBand(GDALDatasetH dataset, int band, GDALDataType type, void* out) {
  GDALRasterBandH b = GDALGetRasterBand(dataset, band);
  return b && GDALRasterIO(b, GF_Read, 0, 0, GDALGetRasterXSize(dataset),
                           GDALGetRasterYSize(dataset), out, GDALGetRasterXSize(dataset),
                           GDALGetRasterYSize(dataset), type, 0, 0) == CE_None;
}

bool writeBand(GDALDatasetH dataset, int band, GDALDataType type, void* in) {
  GDALRasterBandH b = GDALGetRasterBand(dataset, band);
  return b && GDALRasterIO(b, GF_Write, 0, 0, GDALGetRasterXSize(dataset),
                           GDALGetRasterYSize(dataset), in, GDALGetRasterXSize(dataset),
                           GDALGetRasterYSize(dataset), type, 0, 0) == CE_None;
}

// Longitude in [-180, 180]: a centre east of 180 degrees (as DEMs in 0 to
// 360 degrees have it) names the same place.
double normalisedLongitude(double lon) { return std::remainder(lon, 360.0); }

// Points along the outline of a raster's pixel area in its own coordinates,
// in order round it, `perSide` a side.
void rasterOutline(const double gt[6], int columns, int rows, int perSide, std::vector<double>& xs,
                   std::vector<double>& ys) {
  xs.clear();
  ys.clear();
  auto add = [&](double u, double v) {
    xs.push_back(gt[0] + u * gt[1] + v * gt[2]);
    ys.push_back(gt[3] + u * gt[4] + v * gt[5]);
  };
  for (int i = 0; i < perSide; ++i)
    add(double(columns) * i / perSide, 0);
  for (int i = 0; i < perSide; ++i)
    add(columns, double(rows) * i / perSide);
  for (int i = 0; i < perSide; ++i)
    add(double(columns) * (perSide - i) / perSide, rows);
  for (int i = 0; i < perSide; ++i)
    add(0, double(rows) * (perSide - i) / perSide);
}

std::string wholeNumber(double value) { return std::to_string(long(std::floor(value))); }

// Fills every sample holding `noData` from a copy of half the size, each of
// its samples the mean of the data among its four, itself filled so; false
// when there is no data at all.
bool fillFromCoarser(std::vector<float>& values, unsigned columns, unsigned rows, float noData) {
  if (std::find(values.begin(), values.end(), noData) == values.end())
    return true;
  if (columns <= 1 && rows <= 1)
    return false;
  const unsigned halfColumns = (columns + 1) / 2, halfRows = (rows + 1) / 2;
  std::vector<float> half(std::size_t(halfColumns) * halfRows, noData);
  for (unsigned r = 0; r < halfRows; ++r)
    for (unsigned c = 0; c < halfColumns; ++c) {
      double sum = 0;
      int count = 0;
      for (unsigned y = 2 * r; y < std::min(rows, 2 * r + 2); ++y)
        for (unsigned x = 2 * c; x < std::min(columns, 2 * c + 2); ++x) {
          const float v = values[std::size_t(y) * columns + x];
          if (v != noData) {
            sum += v;
            ++count;
          }
        }
      if (count)
        half[std::size_t(r) * halfColumns + c] = float(sum / count);
    }
  if (!fillFromCoarser(half, halfColumns, halfRows, noData))
    return false;
  auto at = [&](unsigned c, unsigned r) {
    return double(
        half[std::size_t(std::min(r, halfRows - 1)) * halfColumns + std::min(c, halfColumns - 1)]);
  };
  for (unsigned y = 0; y < rows; ++y)
    for (unsigned x = 0; x < columns; ++x) {
      float& v = values[std::size_t(y) * columns + x];
      if (v != noData)
        continue;
      // Bilinear between the centres of the coarse samples around.
      const double u = std::max(0.0, (x + 0.5) / 2 - 0.5), w = std::max(0.0, (y + 0.5) / 2 - 0.5);
      const unsigned c = unsigned(u), r = unsigned(w);
      const double fu = u - c, fw = w - r;
      v = float((at(c, r) * (1 - fu) + at(c + 1, r) * fu) * (1 - fw) +
                (at(c, r + 1) * (1 - fu) + at(c + 1, r + 1) * fu) * fw);
    }
  return true;
}

// Fills the samples holding `noData` from their neighbourhood. GDAL's fill
// blends the data round a hole from every side, but only within its reach:
// past it, it carries one side on flat and meets the others in a wall, and
// its time grows with the holes' area times the reach. So it fills the
// holes when it closes them all; wider ones (a sea of no-data) take the
// coarser means of fillFromCoarser, which join without walls.
bool fillHoles(std::vector<float>& values, unsigned columns, unsigned rows, float noData,
               std::string& error) {
  constexpr unsigned kReach = 32;   // samples
  constexpr double kWork = 2e8;     // holes times reach: a second or two
  const std::size_t holes = std::size_t(std::count(values.begin(), values.end(), noData));
  if (double(holes) * kReach <= kWork) {
    const double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    Dataset raster = memoryRaster(columns, rows, 1, GDT_Float32, geoTransform, "");
    if (!raster) {
      error = "cannot make an in-memory raster to fill holes in";
      return false;
    }
    GDALRasterBandH band = GDALGetRasterBand(raster.get(), 1);
    GDALSetRasterNoDataValue(band, noData);
    const char* options[] = {"TEMP_FILE_DRIVER=MEM", nullptr};
    std::vector<float> filled(values.size());
    if (!writeBand(raster.get(), 1, GDT_Float32, values.data()) ||
        GDALFillNodata(band, nullptr, double(kReach), 0, 0, const_cast<char**>(options), nullptr,
                       nullptr) != CE_None ||
        !readBand(raster.get(), 1, GDT_Float32, filled.data())) {
      error = std::string("filling the elevation model's holes failed: ") + CPLGetLastErrorMsg();
      return false;
    }
    if (std::find(filled.begin(), filled.end(), noData) == filled.end()) {
      values.swap(filled);
      return true;
    }
  }
  if (!fillFromCoarser(values, columns, rows, noData)) {
    error = "the elevation model's holes leave no height to fill them from";
    return false;
  }
  return true;
}

} // namespace

GdalInput::GdalInput(const BuildOptions& options) : m_options(options) { registerDrivers(); }

namespace {

// GDAL's reason for the last failure, as ": reason", without the file's
// name that GDAL often puts first; empty when it gave none.
std::string gdalReason(const std::string& path) {
  std::string reason = CPLGetLastErrorMsg();
  if (reason.compare(0, path.size() + 2, path + ": ") == 0)
    reason.erase(0, path.size() + 2);
  return reason.empty() ? std::string() : ": " + reason;
}

} // namespace

GdalInput::~GdalInput() {
  if (m_dem)
    GDALClose(m_dem);
}

bool GdalInput::open(std::string& error) {
  CPLErrorReset();
  m_dem = GDALOpen(m_options.dem.c_str(), GA_ReadOnly);
  if (!m_dem) {
    error = "cannot open the elevation model " + m_options.dem + gdalReason(m_options.dem);
    return false;
  }
  if (GDALGetRasterCount(m_dem) < 1) {
    error = "the elevation model has no raster band: " + m_options.dem;
    return false;
  }
  if (!m_options.sourceSrs.empty()) {
    auto srs = spatialReference(m_options.sourceSrs);
    char* wkt = nullptr;
    if (!srs || srs->exportToWkt(&wkt) != OGRERR_NONE) {
      CPLFree(wkt);
      error = "unknown spatial reference " + m_options.sourceSrs;
      return false;
    }
    m_sourceWkt = wkt;
    CPLFree(wkt);
  } else {
    const char* wkt = GDALGetProjectionRef(m_dem);
    if (!wkt || !*wkt) {
      error = "the elevation model has no spatial reference; name one with --source-srs";
      return false;
    }
    m_sourceWkt = wkt;
  }
  double geoTransform[6];
  if (GDALGetGeoTransform(m_dem, geoTransform) != CE_None) {
    error = "the elevation model is not georeferenced: " + m_options.dem;
    return false;
  }
  int hasNoData = 0;
  m_noData = GDALGetRasterNoDataValue(GDALGetRasterBand(m_dem, 1), &hasNoData);
  m_hasNoData = hasNoData != 0;
  if (m_options.noData) {
    m_noData = *m_options.noData;
    m_hasNoData = true;
  }
  return true;
}

namespace {

// The DEM's pixel area in its own coordinates.
struct DemFootprint {
  double gt[6];
  double inverse[6];
  int columns = 0, rows = 0;
  double centreX = 0, centreY = 0;
  // Geographic sources name a longitude in more than one way (0 to 360 or
  // -180 to 180): positions in them are taken within half a turn of the
  // DEM's centre. Zero for other sources.
  double turn = 0;

  double unwrap(double x) const { return turn > 0 ? x + turn * std::round((centreX - x) / turn) : x; }
  // Whether a point in source coordinates lies on the DEM's pixels.
  bool contains(double x, double y) const {
    x = unwrap(x);
    const double u = inverse[0] + inverse[1] * x + inverse[2] * y;
    const double v = inverse[3] + inverse[4] * x + inverse[5] * y;
    const double slack = 1e-6; // rounding, in pixels
    return u >= -slack && u <= columns + slack && v >= -slack && v <= rows + slack;
  }
};

bool demFootprint(GDALDatasetH dem, const OGRSpatialReference& source, DemFootprint& footprint,
                  std::string& error) {
  double* gt = footprint.gt;
  GDALGetGeoTransform(dem, gt);
  const int columns = GDALGetRasterXSize(dem), rows = GDALGetRasterYSize(dem);
  footprint.columns = columns;
  footprint.rows = rows;
  footprint.centreX = gt[0] + gt[1] * columns / 2 + gt[2] * rows / 2;
  footprint.centreY = gt[3] + gt[4] * columns / 2 + gt[5] * rows / 2;
  footprint.turn = source.IsGeographic() ? 2 * kPi / source.GetAngularUnits() : 0;
  if (!GDALInvGeoTransform(gt, footprint.inverse)) {
    error = "the elevation model's georeference cannot be inverted";
    return false;
  }
  return true;
}

// The centre: given, or the middle of the DEM.
bool chooseCentre(const BuildOptions& options, OGRCoordinateTransformation& toGeographic,
                  const DemFootprint& dem, GridPlan& plan, std::string& error) {
  if (options.center) {
    plan.center = *options.center;
  } else {
    double x = dem.centreX, y = dem.centreY;
    if (!toGeographic.Transform(1, &x, &y)) {
      error = "cannot locate the centre of the elevation model";
      return false;
    }
    plan.center = {y, x};
  }
  plan.center.lon = normalisedLongitude(plan.center.lon);
  if (!(std::fabs(plan.center.lat) < 84) || !(std::fabs(plan.center.lon) <= 180)) {
    error = "the centre lies outside the UTM zones";
    return false;
  }
  return true;
}

// The zone: given, or the one holding the centre.
bool chooseZone(const BuildOptions& options, GridPlan& plan, std::string& error) {
  plan.utmZone = options.utmZone ? options.utmZone
                                 : std::min(60, int(std::floor((plan.center.lon + 180.0) / 6.0)) + 1);
  if (plan.utmZone < 1 || plan.utmZone > 60) {
    error = "UTM zones run from 1 to 60";
    return false;
  }
  plan.southern = plan.center.lat < 0;
  return true;
}

std::unique_ptr<OGRSpatialReference> utmReference(int zone, bool southern) {
  auto srs = std::make_unique<OGRSpatialReference>();
  srs->SetWellKnownGeogCS("WGS84");
  srs->SetUTM(zone, southern ? FALSE : TRUE);
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

std::string wellKnownText(const OGRSpatialReference& srs) {
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  const std::string text = wkt ? wkt : "";
  CPLFree(wkt);
  return text;
}

// The centre in target metres (cx, cy) and in source coordinates (sx, sy),
// where it must lie on the DEM.
bool projectCentre(const LatLon& center, OGRCoordinateTransformation& project,
                   OGRCoordinateTransformation& fromGeographic, const DemFootprint& dem, double& cx,
                   double& cy, double& sx, double& sy, std::string& error) {
  cx = center.lon, cy = center.lat;
  if (!project.Transform(1, &cx, &cy)) {
    error = "cannot project the centre";
    return false;
  }
  sx = center.lon, sy = center.lat;
  if (!fromGeographic.Transform(1, &sx, &sy) || !dem.contains(sx, sy)) {
    error = "the centre lies outside the elevation model";
    return false;
  }
  sx = dem.unwrap(sx);
  return true;
}

// Spacing: given, or the size of the DEM's pixel at the centre (sx, sy in
// source coordinates).
bool chooseSpacing(const BuildOptions& options, OGRCoordinateTransformation& sourceToTarget,
                   const DemFootprint& dem, double sx, double sy, double& spacingX, double& spacingY,
                   std::string& error) {
  spacingX = options.spacingX, spacingY = options.spacingY;
  if (spacingX <= 0 || spacingY <= 0) {
    // The source pixel under the centre and its neighbours to the east and
    // south, in target metres.
    const double* gt = dem.gt;
    double px[3] = {sx, sx + gt[1], sx + gt[2]};
    double py[3] = {sy, sy + gt[4], sy + gt[5]};
    if (!sourceToTarget.Transform(3, px, py)) {
      error = "cannot find the source pixel size at the centre";
      return false;
    }
    if (spacingX <= 0)
      spacingX = std::hypot(px[1] - px[0], py[1] - py[0]);
    if (spacingY <= 0)
      spacingY = std::hypot(px[2] - px[0], py[2] - py[0]);
  }
  if (!(spacingX > 0) || !(spacingY > 0)) {
    error = "the sample spacing must be positive";
    return false;
  }
  return true;
}

// The box in target metres that holds the whole model: its outline
// projected, without the points that lie a quarter turn or more from the
// zone's meridian or do not project (they lie far off and bound nothing).
bool modelExtent(const DemFootprint& dem, OGRCoordinateTransformation& toGeographic,
                 OGRCoordinateTransformation& sourceToTarget, int utmZone, double& minX, double& maxX,
                 double& minY, double& maxY, std::string& error) {
  std::vector<double> xs, ys;
  rasterOutline(dem.gt, dem.columns, dem.rows, 1024, xs, ys);
  std::vector<double> lons = xs, lats = ys;
  std::vector<int> projected(xs.size(), FALSE), located(xs.size(), FALSE);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  toGeographic.Transform(int(xs.size()), lons.data(), lats.data(), nullptr, located.data());
  sourceToTarget.Transform(int(xs.size()), xs.data(), ys.data(), nullptr, projected.data());
  CPLPopErrorHandler();
  const double meridian = 6.0 * utmZone - 183;
  minX = minY = std::numeric_limits<double>::max();
  maxX = maxY = -minX;
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (projected[i] && located[i] && std::fabs(normalisedLongitude(lons[i] - meridian)) < 89 &&
        std::isfinite(xs[i]) && std::isfinite(ys[i])) {
      minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
      minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
    }
  if (!(maxX > minX && maxY > minY)) {
    error = "cannot project the elevation model's outline";
    return false;
  }
  return true;
}

// Less than a patch along a side (the model spans fitX, fitY samples): a
// smaller patch, so that the region is not mostly padding; refused when
// the user chose the patch size.
bool fitPatchSize(double fitX, double fitY, bool patchSizeGiven, unsigned& p,
                  std::vector<std::string>& notes, std::string& error) {
  if (!(fitX < p || fitY < p))
    return true;
  const std::string fit = "the elevation model spans only " + wholeNumber(fitX) + " x " + wholeNumber(fitY) +
                          " samples";
  unsigned fitted = 0;
  for (unsigned size = 2; size <= std::min(fitX, fitY) && size < p; size *= 2)
    fitted = size;
  if (!fitted) {
    error = fit + ", too few for a region";
    return false;
  }
  if (patchSizeGiven) {
    error = fit + ", fewer than a patch of " + std::to_string(p) + "; choose --patch-size " +
            std::to_string(fitted) + " or less";
    return false;
  }
  notes.push_back("Patch size " + std::to_string(fitted) + ": " + fit);
  p = fitted;
  return true;
}

// Heights and texels go through scratch files beside the output: a
// gigabyte each at most, and counts that fit GDAL's sizes.
bool checkRegionFits(const GridDescription& grid, const BuildOptions& options, std::string& error) {
  const unsigned p = grid.patchSize;
  const double samples = double(grid.tilesX * p + 1) * double(grid.tilesY * p + 1);
  const double texels = double(grid.tilesX) * grid.tilesY * options.textureSize * options.textureSize *
                        (options.textures ? 1 : 0);
  if (grid.tilesX > GridDescription::kMaxTiles || grid.tilesY > GridDescription::kMaxTiles ||
      samples > double(1u << 28)) {
    error = "the region is too large for one build (" + std::to_string(grid.tilesX) + " x " +
            std::to_string(grid.tilesY) + " patches); choose a smaller size or a wider spacing";
    return false;
  }
  if (texels > double(1u << 28)) {
    // The heights fit: only the texture is too large, and a smaller one helps.
    unsigned fits = options.textureSize;
    while (fits > 4 && double(grid.tilesX) * grid.tilesY * fits * fits > double(1u << 28))
      fits /= 2;
    error = "the texture of " + std::to_string(grid.tilesX) + " x " + std::to_string(grid.tilesY) +
            " patches of " + std::to_string(options.textureSize) + " texels is too large for one build; " +
            "choose --texture-size " + std::to_string(fits) + " or less, or --no-texture";
    return false;
  }
  return true;
}

// The whole grid on the DEM: heights beyond it would be made up. The
// outline suffices, as the grid's inside maps inside its outline.
bool checkGridOnDem(const GridDescription& grid, OGRCoordinateTransformation& targetToSource,
                    const DemFootprint& dem, std::string& error) {
  const double spacingX = grid.unitScaleX, spacingY = -grid.unitScaleY;
  const double gridGt[6] = {grid.originX, double(grid.samplesX()) * spacingX, 0,
                            grid.originY, 0, -double(grid.samplesY()) * spacingY};
  std::vector<double> xs, ys;
  rasterOutline(gridGt, 1, 1, 256, xs, ys);
  std::vector<int> transformed(xs.size(), FALSE);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  targetToSource.Transform(int(xs.size()), xs.data(), ys.data(), nullptr, transformed.data());
  CPLPopErrorHandler();
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (!transformed[i] || !dem.contains(xs[i], ys[i])) {
      error = "the region (" + std::to_string(grid.tilesX) + " x " + std::to_string(grid.tilesY) +
              " patches of " + std::to_string(grid.patchSize) +
              " samples) reaches past the elevation model, which has no heights there; choose "
              "a smaller --size or --tiles, or none for the largest region around the centre";
      return false;
    }
  return true;
}

} // namespace

bool GdalInput::plan(GridPlan& plan, std::string& error) const {
  auto source = spatialReference(m_sourceWkt);
  auto geographic = wgs84();
  if (!source) {
    error = "cannot use the elevation model's spatial reference";
    return false;
  }
  Transformation toGeographic = transformation(*source, *geographic);
  Transformation fromGeographic = transformation(*geographic, *source);
  if (!toGeographic || !fromGeographic) {
    error = "cannot transform the elevation model's coordinates to WGS84";
    return false;
  }
  DemFootprint dem;
  if (!demFootprint(m_dem, *source, dem, error))
    return false;

  if (!chooseCentre(m_options, *toGeographic, dem, plan, error) || !chooseZone(m_options, plan, error))
    return false;
  GridDescription& grid = plan.grid;
  grid.projection = trProjection::utm(plan.utmZone, plan.southern);
  grid.zFactor = m_options.zFactor;
  const auto target = utmReference(plan.utmZone, plan.southern);
  plan.targetWkt = wellKnownText(*target);

  Transformation project = transformation(*geographic, *target);
  Transformation sourceToTarget = transformation(*source, *target);
  Transformation targetToSource = transformation(*target, *source);
  if (!project || !sourceToTarget || !targetToSource) {
    error = "cannot project into UTM zone " + std::to_string(plan.utmZone);
    return false;
  }
  double centreX, centreY, sx, sy;
  if (!projectCentre(plan.center, *project, *fromGeographic, dem, centreX, centreY, sx, sy, error))
    return false;

  double spacingX, spacingY;
  if (!chooseSpacing(m_options, *sourceToTarget, dem, sx, sy, spacingX, spacingY, error))
    return false;
  unsigned p = m_options.patchSize.value_or(GridDescription::kDefaultPatchSize);
  grid.unitScaleX = spacingX;
  grid.unitScaleY = -spacingY;

  // Size: tiles given, or metres, or the part of the DEM around the centre.
  auto tilesFor = [&p](double metres, double spacing) {
    return unsigned(std::max(1.0, std::ceil(metres / (p * spacing))));
  };
  grid.tilesX = m_options.tilesX;
  grid.tilesY = m_options.tilesY ? m_options.tilesY : m_options.tilesX;
  // Without a size the region holds the whole model: every sample of it,
  // in whole patches whose samples past its edges are padding. West and
  // north: samples from the grid's first vertex to the centre.
  bool wholeModel = false;
  double west = 0, north = 0, spanX = 0, spanY = 0;
  if (!grid.tilesX) {
    double width = m_options.width, height = m_options.height ? m_options.height : m_options.width;
    if (width <= 0) {
      double minX, maxX, minY, maxY;
      if (!modelExtent(dem, *toGeographic, *sourceToTarget, plan.utmZone, minX, maxX, minY, maxY, error))
        return false;
      // Samples from the centre to each edge, the edge's part sample whole.
      const auto samples = [](double metres, double spacing) {
        return std::max(0.0, std::ceil(metres / spacing - 1e-6));
      };
      west = samples(centreX - minX, spacingX);
      north = samples(maxY - centreY, spacingY);
      spanX = west + samples(maxX - centreX, spacingX);
      spanY = north + samples(centreY - minY, spacingY);
      // The samples the model itself spans choose the patch size.
      if (!fitPatchSize((maxX - minX) / spacingX + 1e-6, (maxY - minY) / spacingY + 1e-6, bool(m_options.patchSize),
                        p, plan.notes, error))
        return false;
      if (spanX / p > GridDescription::kMaxTiles || spanY / p > GridDescription::kMaxTiles) {
        error = "the elevation model is too large for one build (" + wholeNumber(spanX) + " x " +
                wholeNumber(spanY) + " samples); choose a --size or a wider --spacing";
        return false;
      }
      grid.tilesX = std::max(1u, unsigned(std::ceil(spanX / p)));
      grid.tilesY = std::max(1u, unsigned(std::ceil(spanY / p)));
      wholeModel = true;
    } else {
      grid.tilesX = tilesFor(width, spacingX);
      grid.tilesY = tilesFor(height, spacingY);
    }
  }
  grid.patchSize = p;
  if (!checkRegionFits(grid, m_options, error))
    return false;
  if (!wholeModel) {
    // The centre on a sample: sample (Sx / 2, Sy / 2).
    grid.originX = centreX - double(grid.samplesX() / 2) * spacingX;
    grid.originY = centreY + double(grid.samplesY() / 2) * spacingY;
    return checkGridOnDem(grid, *targetToSource, dem, error);
  }
  // The centre on a sample, the padding shared between the two sides.
  west += std::floor((double(grid.samplesX()) - spanX) / 2);
  north += std::floor((double(grid.samplesY()) - spanY) / 2);
  grid.originX = centreX - west * spacingX;
  grid.originY = centreY + north * spacingY;
  plan.padded = double(grid.samplesX()) > spanX || double(grid.samplesY()) > spanY;
  if (plan.padded)
    plan.notes.push_back("The region holds the whole elevation model (" + wholeNumber(spanX) + " x " +
                         wholeNumber(spanY) + " samples) in whole patches of " + std::to_string(p) +
                         " (" + std::to_string(grid.samplesX()) + " x " + std::to_string(grid.samplesY()) +
                         "): the samples past its edges take the heights of their neighbourhood");
  return true;
}

namespace {

// A file GDAL writes under a name of its own beside the output, with the
// files its driver puts beside it; they go when this does.
struct ScratchName {
  std::string path;
  bool make(const std::string& output, std::uint64_t bytes, std::string& error) {
    // The output's folder, which the build makes in any case.
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    std::error_code ec;
    if (!folder.empty())
      std::filesystem::create_directories(folder, ec);
    // A name of its own with an extension of its own: the driver names
    // its header after the name less its extension.
    std::string pattern = output + "-heights-XXXXXX.raw";
    const int fd = ::mkstemps(&pattern[0], 4);
    if (fd < 0) {
      error = "cannot make a scratch file beside " + output + ": " + std::strerror(errno);
      return false;
    }
    path = pattern;
    // Claim the room up front: a full disk (or a file size limit) is then
    // told with its reason here, where the warper would later say only
    // that a scan line could not be written.
    const int reserved = bytes ? ::posix_fallocate(fd, 0, off_t(bytes)) : 0;
    ::close(fd);
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
      error = "cannot make a scratch file beside " + output + ": " + std::strerror(reserved);
      return false;
    }
    return true;
  }
  ~ScratchName() {
    if (path.empty())
      return;
    for (const std::string& file : {path, std::string(CPLResetExtension(path.c_str(), "hdr")),
                                    path + ".hdr", path + ".aux.xml"})
      VSIUnlink(file.c_str());
  }
};

// Rows per band of a pass over a scratch raster: a few megabytes.
unsigned passRowsFor(unsigned columns) {
  return std::max(1u, unsigned((std::size_t(1) << 20) / std::max(1u, columns)));
}

} // namespace

bool GdalInput::warpDem(const GridPlan& plan, double x0, double y0, double dx, double dy,
                        const char* resampling, ScratchRaster& values, std::size_t& filled,
                        std::string& error) {
  filled = 0;
  const unsigned columns = values.columns(), rows = values.rows();
  const double geoTransform[6] = {x0 - dx / 2, dx, 0, y0 - dy / 2, 0, dy};
  // A raw raster on disk of one row a block, as an in-memory one has: the
  // warper cuts its work the same way, and the heights need not fit in
  // memory (GDAL's block cache holds a bounded part of them).
  ScratchName name;
  if (!name.make(m_options.output, std::uint64_t(columns) * rows * sizeof(float), error))
    return false;
  GDALDriverH driver = GDALGetDriverByName("ENVI");
  Dataset target(driver ? GDALCreate(driver, name.path.c_str(), int(columns), int(rows), 1, GDT_Float32, nullptr)
                        : nullptr);
  if (!target) {
    error = "cannot make a raster of " + std::to_string(columns) + "x" + std::to_string(rows) +
            " beside " + m_options.output + gdalReason(name.path);
    return false;
  }
  GDALSetGeoTransform(target.get(), const_cast<double*>(geoTransform));
  GDALSetProjection(target.get(), plan.targetWkt.c_str());
  GDALRasterBandH band = GDALGetRasterBand(target.get(), 1);
  GDALSetRasterNoDataValue(band, kDstNoData);
  // Exact transformations (-et 0): every sample is projected, none
  // interpolated, so a sample's height is the source's there.
  // All cores: the warper splits the target into chunks of its own.
  Arguments args{"-r", resampling, "-et", "0", "-dstnodata", text(kDstNoData), "-wo",
                 "INIT_DEST=NO_DATA", "-s_srs", m_sourceWkt, "-multi", "-wo", "NUM_THREADS=ALL_CPUS"};
  if (m_hasNoData) {
    args.add("-srcnodata");
    args.add(text(m_noData));
  }
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.get(), nullptr);
  if (!options) {
    error = "bad warp options";
    return false;
  }
  StageProgress progress{&m_progress, "reprojecting the heights"};
  GDALWarpAppOptionsSetProgress(options, &StageProgress::call, &progress);
  GDALDatasetH source = m_dem;
  int usageError = 0;
  GDALDatasetH result = GDALWarp(nullptr, target.get(), 1, &source, options, &usageError);
  GDALWarpAppOptionsFree(options);
  if (!result) {
    error = std::string("reprojecting the elevation model failed: ") + CPLGetLastErrorMsg();
    return false;
  }
  CPLErrorReset();
  GDALClose(target.release());
  if (CPLGetLastErrorType() == CE_Failure) {
    error = std::string("cannot write the reprojected heights: ") + CPLGetLastErrorMsg();
    return false;
  }
  if (!values.adopt(name.path, error))
    return false;

  // Holes hold the no-data value (or NaN, which becomes it).
  const unsigned bandRows = passRowsFor(columns);
  std::vector<float> bandValues;
  std::size_t holes = 0;
  for (unsigned first = 0; first < rows; first += bandRows) {
    const unsigned count = std::min(bandRows, rows - first);
    if (!values.readRows(first, count, bandValues, error))
      return false;
    bool changed = false;
    for (float& v : bandValues) {
      if (std::isnan(v)) {
        v = float(kDstNoData);
        changed = true;
      }
      holes += v == float(kDstNoData);
    }
    if (changed && !values.writeRows(first, bandValues, error))
      return false;
  }
  if (holes == std::size_t(columns) * rows) {
    error = "the region holds no heights of the elevation model";
    return false;
  }
  // The grid lies on the DEM, so samples without height lie in its holes:
  // they take heights from their neighbourhood, which closes the surface
  // without pits or walls. That looks at the whole grid at once.
  if (holes) {
    std::vector<float> all;
    if (!values.readRows(0, rows, all, error) || !fillHoles(all, columns, rows, float(kDstNoData), error) ||
        !values.writeRows(0, all, error))
      return false;
    filled = holes;
  }
  // Source units to metres, the range, and where the highest sample is
  // (the first of equal ones, row by row).
  float lowest = std::numeric_limits<float>::max(), highest = -std::numeric_limits<float>::max();
  std::size_t highestAt = 0;
  for (unsigned first = 0; first < rows; first += bandRows) {
    const unsigned count = std::min(bandRows, rows - first);
    if (!values.readRows(first, count, bandValues, error))
      return false;
    if (m_options.zScale != 1.0)
      for (float& v : bandValues)
        v = float(v * m_options.zScale);
    for (std::size_t i = 0; i < bandValues.size(); ++i) {
      const float v = bandValues[i];
      lowest = std::min(lowest, v);
      if (v > highest) {
        highest = v;
        highestAt = std::size_t(first) * columns + i;
      }
    }
    if (m_options.zScale != 1.0 && !values.writeRows(first, bandValues, error))
      return false;
  }
  m_heightRange[0] = lowest;
  m_heightRange[1] = highest;
  m_highestSample[0] = x0 + double(highestAt % columns) * dx;
  m_highestSample[1] = y0 + double(highestAt / columns) * dy;
  return true;
}

bool GdalInput::warpHeights(const GridPlan& plan, ScratchRaster& heights, std::string& error) {
  const GridDescription& grid = plan.grid;
  m_filledSamples = 0;
  if (heights.columns() != grid.samplesX() + 1 || heights.rows() != grid.samplesY() + 1) {
    error = "the heights' raster does not fit the grid";
    return false;
  }
  return warpDem(plan, grid.originX, grid.originY, grid.unitScaleX, grid.unitScaleY,
                 m_options.resampling.c_str(), heights, m_filledSamples, error);
}

bool GdalInput::warpHeights(const GridPlan& plan, HeightField& heights, std::string& error) {
  const GridDescription& grid = plan.grid;
  ScratchRaster scratch(grid.samplesX() + 1, grid.samplesY() + 1, sizeof(float), "heights");
  if (!warpHeights(plan, scratch, error) || !scratch.readRows(0, scratch.rows(), heights.heights, error))
    return false;
  heights.columns = scratch.columns();
  heights.rows = scratch.rows();
  return true;
}

bool GdalInput::renderTexture(const GridPlan& plan, unsigned textureSize, TextureRaster& texture,
                              std::string& error) {
  const GridDescription& grid = plan.grid;
  ScratchRaster scratch(grid.tilesX * textureSize, grid.tilesY * textureSize, 3, "texture");
  if (!renderTexture(plan, textureSize, scratch, error) || !scratch.readRows(0, scratch.rows(), texture.rgb, error))
    return false;
  texture.width = scratch.columns();
  texture.height = scratch.rows();
  return true;
}

bool GdalInput::renderTexture(const GridPlan& plan, unsigned textureSize, ScratchRaster& texture,
                              std::string& error) {
  const GridDescription& grid = plan.grid;
  const unsigned columns = grid.tilesX * textureSize, rows = grid.tilesY * textureSize;
  if (texture.columns() != columns || texture.rows() != rows) {
    error = "the texture's raster does not fit the grid";
    return false;
  }
  if (!texture.open(m_options.output, error))
    return false;
  m_imageCoverage = 1;
  if (!m_options.image.empty())
    return warpImage(plan, texture, m_imageCoverage, error);
  const double dx = grid.unitScaleX * grid.patchSize / textureSize;
  const double dy = grid.unitScaleY * grid.patchSize / textureSize;
  // Texel centres half a texel inside the dataset's edge.
  TexelHeights heights(columns, rows);
  if (!heights.open(m_options.output, error) ||
      !warpTexelHeights(plan, grid.originX + dx / 2, grid.originY + dy / 2, dx, dy, heights, error))
    return false;
  return shadeAndColour(heights, dx, dy, texture, error);
}

namespace {

// Rows per band of the texture: a few megabytes of heights a band, many
// bands a core.
unsigned bandRowsFor(unsigned columns) {
  return std::max(1u, unsigned((std::size_t(1) << 20) / std::max(1u, columns)));
}

} // namespace

bool GdalInput::warpTexelHeights(const GridPlan& plan, double x0, double y0, double dx, double dy,
                                 TexelHeights& heights, std::string& error) {
  const unsigned columns = heights.columns(), rows = heights.rows();
  std::mutex mutex; // guards the range, the hole count and the progress
  float lowest = std::numeric_limits<float>::max(), highest = -std::numeric_limits<float>::max();
  std::size_t holes = 0;
  const std::string stage = "reprojecting the texture's heights";
  bool ok = forEachBand(
      rows, bandRowsFor(columns),
      [&](unsigned first, unsigned count, std::string& why) {
        // GDAL handles are not shared between threads: one source each.
        Dataset source(GDALOpenEx(m_options.dem.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                  nullptr, nullptr));
        if (!source) {
          why = "cannot open the elevation model " + m_options.dem;
          return false;
        }
        std::vector<float> values;
        std::size_t bandHoles = 0;
        if (!warpBand(plan, source.get(), x0, y0 + double(first) * dy, dx, dy, columns, count, "bilinear",
                      values, bandHoles, why))
          return false;
        float low = std::numeric_limits<float>::max(), high = -std::numeric_limits<float>::max();
        for (float v : values)
          if (v != float(kDstNoData)) {
            const float scaled = float(v * m_options.zScale);
            low = std::min(low, scaled);
            high = std::max(high, scaled);
          }
        if (!heights.writeRows(first, values, why))
          return false;
        std::lock_guard<std::mutex> lock(mutex);
        lowest = std::min(lowest, low);
        highest = std::max(highest, high);
        holes += bandHoles;
        return true;
      },
      [&](unsigned done, unsigned bands) {
        std::lock_guard<std::mutex> lock(mutex);
        if (m_progress)
          m_progress(stage, double(done) / bands);
      },
      error);
  if (!ok)
    return false;
  const std::size_t texels = std::size_t(columns) * rows;
  if (holes == texels) {
    error = "the region holds no heights of the elevation model";
    return false;
  }
  if (holes) {
    // Holes are filled from their whole neighbourhood, which a band does
    // not see: this takes the texture's heights into memory at once.
    std::vector<float> values;
    if (!heights.readRows(0, rows, values, error) ||
        !fillHoles(values, columns, rows, float(kDstNoData), error))
      return false;
    lowest = std::numeric_limits<float>::max();
    highest = -std::numeric_limits<float>::max();
    for (float& v : values) {
      lowest = std::min(lowest, float(v * m_options.zScale));
      highest = std::max(highest, float(v * m_options.zScale));
    }
    if (!heights.writeRows(0, values, error))
      return false;
  }
  m_texelRange[0] = lowest;
  m_texelRange[1] = highest;
  return true;
}

bool GdalInput::warpBand(const GridPlan& plan, GDALDatasetH source, double x0, double y0, double dx,
                         double dy, unsigned columns, unsigned rows, const char* resampling,
                         std::vector<float>& values, std::size_t& holes, std::string& error) const {
  const double geoTransform[6] = {x0 - dx / 2, dx, 0, y0 - dy / 2, 0, dy};
  Dataset target = memoryRaster(columns, rows, 1, GDT_Float32, geoTransform, plan.targetWkt);
  if (!target) {
    error = "cannot make an in-memory raster of " + std::to_string(columns) + "x" + std::to_string(rows);
    return false;
  }
  GDALSetRasterNoDataValue(GDALGetRasterBand(target.get(), 1), kDstNoData);
  // Exact transformations, as for the heights; one thread a band.
  Arguments args{"-r", resampling, "-et", "0", "-dstnodata", text(kDstNoData), "-wo",
                 "INIT_DEST=NO_DATA", "-s_srs", m_sourceWkt};
  if (m_hasNoData) {
    args.add("-srcnodata");
    args.add(text(m_noData));
  }
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.get(), nullptr);
  if (!options) {
    error = "bad warp options";
    return false;
  }
  int usageError = 0;
  GDALDatasetH result = GDALWarp(nullptr, target.get(), 1, &source, options, &usageError);
  GDALWarpAppOptionsFree(options);
  if (!result) {
    error = std::string("reprojecting the elevation model failed: ") + CPLGetLastErrorMsg();
    return false;
  }
  values.resize(std::size_t(columns) * rows);
  if (!readBand(target.get(), 1, GDT_Float32, values.data())) {
    error = "cannot read the reprojected heights";
    return false;
  }
  holes = 0;
  for (float& v : values) {
    if (std::isnan(v))
      v = float(kDstNoData);
    holes += v == float(kDstNoData);
  }
  return true;
}

bool GdalInput::shadeAndColour(const TexelHeights& heights, double dx, double dy, ScratchRaster& texture,
                               std::string& error) const {
  const unsigned columns = heights.columns(), rows = heights.rows();
  // Absolute heights: with percentages GDAL would scan the raster again and
  // say so on standard output.
  const double range[2] = {m_texelRange[0], m_texelRange[1]};
  const std::string ramp = "/vsimem/korvane-dataset-builder-colours.txt";
  VSILFILE* file = VSIFOpenL(ramp.c_str(), "wb");
  if (!file) {
    error = "cannot write the colour ramp";
    return false;
  }
  std::ostringstream stops;
  stops.precision(10);
  stops << "nv 0 0 0 0\n";
  for (const ColourStop& stop : kColourRamp)
    stops << range[0] + stop.at * (range[1] - range[0]) << " " << stop.r << " " << stop.g << " "
          << stop.b << "\n";
  const std::string rampText = stops.str();
  VSIFWriteL(rampText.data(), 1, rampText.size(), file);
  VSIFCloseL(file);
  struct RampRemover {
    std::string path;
    ~RampRemover() { VSIUnlink(path.c_str()); }
  } remover{ramp};

  std::mutex mutex;
  const std::string stage = "shading and colouring the texture";
  return forEachBand(
      rows, bandRowsFor(columns),
      [&](unsigned first, unsigned count, std::string& why) {
        // One row more on either side where there is one: the shade of a
        // texel looks at its neighbours, as it does over the whole raster.
        const unsigned top = first > 0 ? first - 1 : 0;
        const unsigned bottom = std::min(rows, first + count + 1);
        std::vector<float> values;
        if (!heights.readRows(top, bottom - top, values, why))
          return false;
        if (m_options.zScale != 1.0)
          for (float& v : values)
            v = float(v * m_options.zScale);
        const double geoTransform[6] = {0, dx, 0, double(top) * dy, 0, dy};
        Dataset dem = memoryRaster(columns, bottom - top, 1, GDT_Float32, geoTransform, "");
        if (!dem) {
          why = "cannot make an in-memory raster for shading";
          return false;
        }
        GDALSetRasterNoDataValue(GDALGetRasterBand(dem.get(), 1), kDstNoData);
        if (!writeBand(dem.get(), 1, GDT_Float32, values.data())) {
          why = "cannot store the heights for shading";
          return false;
        }
        values = std::vector<float>();
        int usageError = 0;
        Arguments shadeArgs{"-of", "MEM", "-compute_edges", "-z", "1.5", "-az", "315", "-alt", "45"};
        GDALDEMProcessingOptions* shadeOptions = GDALDEMProcessingOptionsNew(shadeArgs.get(), nullptr);
        Dataset shade(GDALDEMProcessing("", dem.get(), "hillshade", nullptr, shadeOptions, &usageError));
        GDALDEMProcessingOptionsFree(shadeOptions);
        if (!shade) {
          why = std::string("hillshade failed: ") + CPLGetLastErrorMsg();
          return false;
        }
        Arguments colourArgs{"-of", "MEM"};
        GDALDEMProcessingOptions* colourOptions = GDALDEMProcessingOptionsNew(colourArgs.get(), nullptr);
        Dataset colour(GDALDEMProcessing("", dem.get(), "color-relief", ramp.c_str(), colourOptions, &usageError));
        GDALDEMProcessingOptionsFree(colourOptions);
        if (!colour || GDALGetRasterCount(colour.get()) < 3) {
          why = std::string("height colouring failed: ") + CPLGetLastErrorMsg();
          return false;
        }
        const std::size_t texels = std::size_t(columns) * (bottom - top);
        const std::size_t skip = std::size_t(first - top) * columns; // the row above
        const std::size_t kept = std::size_t(count) * columns;
        std::vector<std::uint8_t> light(texels), channel(texels);
        if (!readBand(shade.get(), 1, GDT_Byte, light.data())) {
          why = "cannot read the hillshade";
          return false;
        }
        std::vector<std::uint8_t> rgb(kept * 3);
        std::uint8_t* out = rgb.data();
        for (int band = 0; band < 3; ++band) {
          if (!readBand(colour.get(), band + 1, GDT_Byte, channel.data())) {
            why = "cannot read the height colours";
            return false;
          }
          // Shade multiplies the colour, with some ambient light so that
          // slopes facing away keep their colour.
          for (std::size_t i = 0; i < kept; ++i) {
            const double lit = 0.3 + 0.85 * light[skip + i] / 255.0;
            out[i * 3 + band] = std::uint8_t(std::min(255.0, channel[skip + i] * lit + 0.5));
          }
        }
        return texture.writeRows(first, rgb, why);
      },
      [&](unsigned done, unsigned bands) {
        std::lock_guard<std::mutex> lock(mutex);
        if (m_progress)
          m_progress(stage, double(done) / bands);
      },
      error);
}

bool GdalInput::warpImage(const GridPlan& plan, ScratchRaster& texture, double& coverage,
                          std::string& error) const {
  const unsigned columns = texture.columns(), rows = texture.rows();
  CPLErrorReset();
  Dataset image(GDALOpen(m_options.image.c_str(), GA_ReadOnly));
  if (!image) {
    error = "cannot open the image " + m_options.image + gdalReason(m_options.image);
    return false;
  }
  // A colour table makes the band's values indices, not greys.
  const bool paletted = GDALGetRasterCount(image.get()) >= 1 &&
                        GDALGetRasterColorTable(GDALGetRasterBand(image.get(), 1)) != nullptr;
  const int bands = paletted || GDALGetRasterCount(image.get()) >= 3 ? 3 : 1;
  const char* wkt = GDALGetProjectionRef(image.get());
  const std::string imageWkt = wkt && *wkt ? wkt : m_sourceWkt;
  const GridDescription& grid = plan.grid;
  const double dx = grid.unitScaleX * grid.patchSize * grid.tilesX / columns;
  const double dy = grid.unitScaleY * grid.patchSize * grid.tilesY / rows;
  const double geoTransform[6] = {grid.originX, dx, 0, grid.originY, 0, dy};
  // The colour bands and an alpha band that tells where the image lies.
  Dataset target = memoryRaster(columns, rows, bands + 1, GDT_Byte, geoTransform, plan.targetWkt);
  if (!target) {
    error = "cannot make the texture raster";
    return false;
  }
  // Only the colour bands: an alpha band would not fit the target.
  Arguments translateArgs{"-of", "VRT", "-b", "1"};
  if (paletted) {
    translateArgs.add("-expand");
    translateArgs.add("rgb");
  } else if (bands == 3) {
    for (const char* b : {"-b", "2", "-b", "3"})
      translateArgs.add(b);
  }
  GDALTranslateOptions* translateOptions = GDALTranslateOptionsNew(translateArgs.get(), nullptr);
  int usageError = 0;
  Dataset colours(GDALTranslate("", image.get(), translateOptions, &usageError));
  GDALTranslateOptionsFree(translateOptions);
  if (!colours) {
    error = std::string("cannot select the image's colour bands: ") + CPLGetLastErrorMsg();
    return false;
  }
  Arguments warpArgs{"-r", "bilinear", "-et", "0", "-dstalpha", "-s_srs", imageWkt, "-multi", "-wo",
                     "NUM_THREADS=ALL_CPUS"};
  GDALWarpAppOptions* warpOptions = GDALWarpAppOptionsNew(warpArgs.get(), nullptr);
  StageProgress progress{&m_progress, "reprojecting the image"};
  if (warpOptions)
    GDALWarpAppOptionsSetProgress(warpOptions, &StageProgress::call, &progress);
  GDALDatasetH source = colours.get();
  GDALDatasetH result = GDALWarp(nullptr, target.get(), 1, &source, warpOptions, &usageError);
  GDALWarpAppOptionsFree(warpOptions);
  if (!result) {
    error = std::string("reprojecting the image failed: ") + CPLGetLastErrorMsg();
    return false;
  }
  const std::size_t texels = std::size_t(columns) * rows;
  std::vector<std::uint8_t> channel(texels);
  if (!readBand(target.get(), bands + 1, GDT_Byte, channel.data())) {
    error = "cannot read the reprojected image";
    return false;
  }
  const std::size_t covered =
      texels - std::size_t(std::count(channel.begin(), channel.end(), std::uint8_t(0)));
  coverage = double(covered) / double(texels);
  if (!covered) {
    error = "the image " + m_options.image + " does not overlap the region";
    if (!(wkt && *wkt))
      error += " (it names no spatial reference and was taken to share the elevation model's)";
    return false;
  }
  std::vector<std::uint8_t> rgb(texels * 3, 0);
  for (int band = 0; band < 3; ++band) {
    if (band < bands && !readBand(target.get(), band + 1, GDT_Byte, channel.data())) {
      error = "cannot read the reprojected image";
      return false;
    }
    for (std::size_t i = 0; i < texels; ++i)
      rgb[i * 3 + band] = channel[i];
  }
  return texture.writeRows(0, rgb, error);
}

} // namespace datasetbuilder
