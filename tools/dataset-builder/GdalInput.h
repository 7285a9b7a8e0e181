#pragma once
// The GDAL side of the dataset builder: reads the elevation model (and an
// optional image), plans the target grid in UTM, reprojects the heights
// onto it and renders the texture (a hillshade over height colours, or the
// image). One object per build, on one thread.

#include "BuildOptions.h"
#include "engine/terrain/dataset/TerrainDatasetWriter.h"

#include <string>

typedef void* GDALDatasetH;

namespace datasetbuilder {

struct GridPlan {
  int utmZone = 0;
  bool southern = false;
  LatLon center;
  GridDescription grid; // in the UTM zone; y scale negative
  std::string targetWkt;
};

class GdalInput {
public:
  explicit GdalInput(const BuildOptions& options);
  ~GdalInput();
  GdalInput(const GdalInput&) = delete;
  GdalInput& operator=(const GdalInput&) = delete;

  bool open(std::string& error);
  // The grid: centre, size, spacing, zone, patch size and z-factor from
  // the options, defaults from the DEM. The centre lies exactly on a sample.
  bool plan(GridPlan& plan, std::string& error) const;
  // Heights in metres on the vertex grid: samples + 1 columns and rows.
  bool warpHeights(const GridPlan& plan, HeightField& heights, std::string& error) const;
  // textureSize texels per finest patch side over the whole dataset.
  bool renderTexture(const GridPlan& plan, unsigned textureSize, TextureRaster& texture,
                     std::string& error) const;

  // The DEM's spatial reference as WKT (the given one when it has none).
  const std::string& sourceWkt() const { return m_sourceWkt; }

private:
  // Reprojects the DEM (heights scaled to metres) onto a new in-memory
  // grid; pixel centres of that grid start at (x0, y0).
  GDALDatasetH warpDem(const GridPlan& plan, double x0, double y0, double dx, double dy,
                       unsigned columns, unsigned rows, const char* resampling,
                       std::string& error) const;
  bool shadeAndColour(GDALDatasetH dem, TextureRaster& texture, std::string& error) const;
  bool warpImage(const GridPlan& plan, unsigned columns, unsigned rows, TextureRaster& texture,
                 std::string& error) const;

  BuildOptions m_options;
  GDALDatasetH m_dem = nullptr;
  std::string m_sourceWkt;
  double m_noData = -999;
  bool m_hasNoData = false;
};

} // namespace datasetbuilder
