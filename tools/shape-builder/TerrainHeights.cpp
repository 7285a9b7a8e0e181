#include "TerrainHeights.h"

#include "GdalInput.h"

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace shapebuilder {

namespace {

// The most grid samples held in memory (a quarter gigabyte of floats): a model
// larger than that keeps its own samples.
constexpr double kMaxGridSamples = double(1u << 26);

} // namespace

struct TerrainHeights::Impl {
  // The dataset builder's grid of the model: heights in metres, vertex
  // (column, row) at the grid's origin + (column, row) times its spacing.
  GridDescription grid;
  HeightField heights;
  std::unique_ptr<OGRCoordinateTransformation> toGrid;

  std::optional<double> onGrid(double lon, double lat) const {
    double x = lon, y = lat;
    if (!toGrid || !toGrid->Transform(1, &x, &y))
      return std::nullopt;
    const double column = (x - grid.originX) / grid.unitScaleX, row = (y - grid.originY) / grid.unitScaleY;
    if (!(column >= 0 && row >= 0 && column <= heights.columns - 1.0 && row <= heights.rows - 1.0))
      return std::nullopt;
    const unsigned c0 = std::min(unsigned(column), heights.columns - 2);
    const unsigned r0 = std::min(unsigned(row), heights.rows - 2);
    const double fx = column - c0, fy = row - r0;
    const double h00 = heights.at(c0, r0), h10 = heights.at(c0 + 1, r0), h01 = heights.at(c0, r0 + 1),
                 h11 = heights.at(c0 + 1, r0 + 1);
    // The terrain's two triangles of a cell, split along its diagonal from
    // sample (0, 0) to (1, 1).
    return fx >= fy ? h00 + fx * (h10 - h00) + fy * (h11 - h10) : h00 + fy * (h01 - h00) + fx * (h11 - h01);
  }

  std::unique_ptr<GDALDataset> raster;
  GDALRasterBand* band = nullptr;
  double inverse[6] = {};
  std::unique_ptr<OGRCoordinateTransformation> fromWgs84;
  std::optional<double> noData;
  double scale = 1, offset = 0;
  int columns = 0, rows = 0;

  std::optional<double> sample(int column, int row) {
    float value = 0;
    if (band->RasterIO(GF_Read, column, row, 1, 1, &value, 1, 1, GDT_Float32, 0, 0, nullptr) != CE_None)
      return std::nullopt;
    if (std::isnan(value) || (noData && double(value) == *noData))
      return std::nullopt;
    return double(value) * scale + offset;
  }
};

TerrainHeights::TerrainHeights() : m_impl(std::make_unique<Impl>()) {}
TerrainHeights::~TerrainHeights() = default;

bool TerrainHeights::open(const std::string& path, std::string& error) {
  GDALAllRegister();
  Impl& d = *m_impl;
  d.raster.reset(static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  double gt[6];
  if (!d.raster || d.raster->GetRasterCount() < 1) {
    error = "cannot open '" + path + "' as an elevation model";
    return false;
  }
  const OGRSpatialReference* srs = d.raster->GetSpatialRef();
  if (!srs || d.raster->GetGeoTransform(gt) != CE_None || !GDALInvGeoTransform(gt, d.inverse)) {
    error = "the elevation model '" + path + "' has no georeferencing";
    return false;
  }
  OGRSpatialReference wgs84, target(*srs);
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  d.fromWgs84.reset(OGRCreateCoordinateTransformation(&wgs84, &target));
  if (!d.fromWgs84) {
    error = "cannot transform geographic coordinates into those of '" + path + "'";
    return false;
  }
  d.band = d.raster->GetRasterBand(1);
  int hasNoData = FALSE;
  const double noData = d.band->GetNoDataValue(&hasNoData);
  if (hasNoData)
    d.noData = double(float(noData));
  d.scale = d.band->GetScale();
  d.offset = d.band->GetOffset();
  // Feet are common in national models; the viewer wants metres.
  const std::string unit = d.band->GetUnitType();
  if (unit == "ft" || unit == "foot" || unit == "feet")
    d.scale *= 0.3048;
  else if (unit == "US survey foot")
    d.scale *= 1200.0 / 3937.0;
  d.columns = d.raster->GetRasterXSize();
  d.rows = d.raster->GetRasterYSize();
  const double step = std::min(std::hypot(gt[1], gt[4]), std::hypot(gt[2], gt[5]));
  m_spacingDegrees = srs->IsGeographic() ? step : step / 111320.0;
  return buildGrid(path, error);
}

bool TerrainHeights::buildGrid(const std::string& path, std::string& error) {
  Impl& d = *m_impl;
  m_ownSamplesReason.clear();
  datasetbuilder::BuildOptions options;
  options.dem = path;
  options.quiet = true;
  // The builder's heights in metres, as these are.
  options.zScale = d.scale;
  // The reprojected heights pass through a scratch file, unlinked at once.
  options.output = (std::filesystem::temp_directory_path() /
                    ("korvane-shape-builder-" + std::to_string(::getpid())))
                       .string();
  datasetbuilder::GdalInput input(options);
  datasetbuilder::GridPlan plan;
  std::string reason;
  if (!input.open(reason) || !input.plan(plan, reason)) {
    m_ownSamplesReason = reason;
    return true;
  }
  if (double(plan.grid.samplesX() + 1) * double(plan.grid.samplesY() + 1) > kMaxGridSamples) {
    m_ownSamplesReason = "the dataset builder's grid of it is too large to hold";
    return true;
  }
  HeightField heights;
  if (!input.warpHeights(plan, heights, reason) || heights.columns < 2 || heights.rows < 2) {
    error = "cannot reproject the elevation model '" + path + "' as the dataset builder does: " + reason;
    return false;
  }
  OGRSpatialReference wgs84, target;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (target.importFromWkt(plan.targetWkt.c_str()) != OGRERR_NONE) {
    error = "cannot use the grid's spatial reference for '" + path + "'";
    return false;
  }
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  d.toGrid.reset(OGRCreateCoordinateTransformation(&wgs84, &target));
  if (!d.toGrid) {
    error = "cannot transform geographic coordinates onto the grid of '" + path + "'";
    return false;
  }
  // The offset the builder does not know of.
  if (d.offset != 0)
    for (float& h : heights.heights)
      h = float(h + d.offset);
  d.grid = plan.grid;
  d.heights = std::move(heights);
  return true;
}

std::optional<double> TerrainHeights::at(double lon, double lat) {
  Impl& d = *m_impl;
  double x = lon, y = lat;
  if (!d.fromWgs84->Transform(1, &x, &y))
    return std::nullopt;
  // Pixel coordinates with sample centres on whole numbers.
  const double px = d.inverse[0] + x * d.inverse[1] + y * d.inverse[2] - 0.5;
  const double py = d.inverse[3] + x * d.inverse[4] + y * d.inverse[5] - 0.5;
  if (!(px >= -0.5 && py >= -0.5 && px <= d.columns - 0.5 && py <= d.rows - 0.5))
    return std::nullopt;
  const int c0 = std::max(0, std::min(d.columns - 1, int(std::floor(px))));
  const int r0 = std::max(0, std::min(d.rows - 1, int(std::floor(py))));
  const int c1 = std::min(d.columns - 1, c0 + 1), r1 = std::min(d.rows - 1, r0 + 1);
  const double fx = std::max(0.0, std::min(1.0, px - c0)), fy = std::max(0.0, std::min(1.0, py - r0));
  const auto h00 = d.sample(c0, r0), h10 = d.sample(c1, r0), h01 = d.sample(c0, r1),
             h11 = d.sample(c1, r1);
  std::optional<double> own;
  if (!h00 || !h10 || !h01 || !h11)
    // At a hole's edge the nearest sample still has a height.
    own = d.sample(fx < 0.5 ? c0 : c1, fy < 0.5 ? r0 : r1);
  else
    own = (*h00 * (1 - fx) + *h10 * fx) * (1 - fy) + (*h01 * (1 - fx) + *h11 * fx) * fy;
  // The model says where it has ground, the grid what height the viewer
  // draws there.
  if (!own)
    return own;
  if (const auto drawn = d.onGrid(lon, lat))
    return drawn;
  return own;
}

void TerrainHeights::densify(OGRSimpleCurve& line) {
  if (!(m_spacingDegrees > 0) || line.getNumPoints() >= kMaxDrapedVertices)
    return;
  double length = 0;
  for (int i = 1; i < line.getNumPoints(); ++i)
    length += std::hypot(line.getX(i) - line.getX(i - 1), line.getY(i) - line.getY(i - 1));
  const std::size_t wanted = std::size_t(std::ceil(length / m_spacingDegrees));
  const std::size_t ownBound = std::size_t(kMaxDrapedVertices - line.getNumPoints());
  const std::size_t allowed = std::min(ownBound, m_budget);
  if (m_budget < std::min(wanted, ownBound))
    ++m_sparseLines;
  if (allowed == 0)
    return;
  // Each segment gets at most its share of the new vertices, plus one.
  const double step = length / double(allowed);
  if (!std::isfinite(step))
    return;
  const int before = line.getNumPoints();
  line.segmentize(std::max(m_spacingDegrees, step));
  const std::size_t added = std::size_t(std::max(0, line.getNumPoints() - before));
  m_budget -= std::min(m_budget, added);
}

bool TerrainHeights::drape(OGRGeometry& geometry) {
  switch (wkbFlatten(geometry.getGeometryType())) {
  case wkbPoint: {
    OGRPoint& point = *geometry.toPoint();
    const auto h = at(point.getX(), point.getY());
    if (!h)
      return false;
    point.setZ(*h);
    return true;
  }
  case wkbLineString:
  case wkbLinearRing: {
    OGRSimpleCurve& line = *geometry.toSimpleCurve();
    densify(line);
    for (int i = 0; i < line.getNumPoints(); ++i) {
      const auto h = at(line.getX(i), line.getY(i));
      if (!h)
        return false;
      line.setZ(i, *h);
    }
    return true;
  }
  default:
    return false;
  }
}

void TerrainHeights::drapeCut(const OGRLineString& line, std::vector<std::unique_ptr<OGRLineString>>& pieces,
                              unsigned& offVertices) {
  pieces.clear();
  offVertices = 0;
  for (int i = 0; i < line.getNumPoints(); ++i)
    if (!at(line.getX(i), line.getY(i)))
      ++offVertices;
  OGRLineString dense(line);
  densify(dense);
  // The densified vertices lie a sample apart at most, so a cut loses no
  // more than one sample's length at the edge.
  // A run's points are gathered first and handed over at once: a line
  // grown a point at a time is reallocated to its exact size at every point.
  std::vector<double> xs, ys, zs;
  const auto endRun = [&] {
    if (xs.size() >= 2) {
      auto run = std::make_unique<OGRLineString>();
      run->setPoints(static_cast<int>(xs.size()), xs.data(), ys.data(), zs.data());
      pieces.push_back(std::move(run));
    }
    xs.clear();
    ys.clear();
    zs.clear();
  };
  for (int i = 0; i < dense.getNumPoints(); ++i) {
    const auto h = at(dense.getX(i), dense.getY(i));
    if (!h) {
      endRun();
      continue;
    }
    xs.push_back(dense.getX(i));
    ys.push_back(dense.getY(i));
    zs.push_back(*h);
  }
  endRun();
}

} // namespace shapebuilder
