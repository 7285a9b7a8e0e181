#pragma once
// Heights of the ground under geographic points, from an elevation model
// GDAL reads: what lays flat lines and points on the terrain the viewer
// draws. One GDAL handle; one thread.

#include <memory>
#include <optional>
#include <string>

class OGRGeometry;

namespace shapebuilder {

class TerrainHeights {
public:
  TerrainHeights();
  ~TerrainHeights();
  TerrainHeights(const TerrainHeights&) = delete;
  TerrainHeights& operator=(const TerrainHeights&) = delete;

  // False with `error` set when `path` is no georeferenced raster.
  bool open(const std::string& path, std::string& error);

  // Metres at WGS84 longitude and latitude, bilinear between the model's
  // samples; none off the model or in its holes.
  std::optional<double> at(double lon, double lat);

  // The model's sample spacing in degrees of latitude, about: the longest
  // step a draped line may take between two heights.
  double spacingDegrees() const { return m_spacingDegrees; }

  // Every vertex of a geographic point, line string or ring given the
  // ground's height; lines first get vertices at most one spacing apart,
  // so that they follow the ground between their own. False when a vertex
  // lies off the model.
  bool drape(OGRGeometry& geometry);

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  double m_spacingDegrees = 0;
};

} // namespace shapebuilder
