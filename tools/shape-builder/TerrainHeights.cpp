#include "TerrainHeights.h"

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>

namespace shapebuilder {

struct TerrainHeights::Impl {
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
  if (!h00 || !h10 || !h01 || !h11) {
    // At a hole's edge the nearest sample still has a height.
    const auto nearest = d.sample(fx < 0.5 ? c0 : c1, fy < 0.5 ? r0 : r1);
    return nearest;
  }
  return (*h00 * (1 - fx) + *h10 * fx) * (1 - fy) + (*h01 * (1 - fx) + *h11 * fx) * fy;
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
