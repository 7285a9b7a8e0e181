#pragma once
// The GDAL side of the dataset builder: reads the elevation model (and an
// optional image), plans the target grid in UTM, reprojects the heights
// onto it and renders the texture (a hillshade over height colours, or the
// image). One object per build, on one thread.

#include "BuildOptions.h"
#include "engine/terrain/dataset/TerrainDatasetWriter.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

typedef void* GDALDatasetH;

namespace datasetbuilder {

class ScratchRaster;
class TexelHeights;

struct GridPlan {
  int utmZone = 0;
  bool southern = false;
  LatLon center;
  GridDescription grid; // in the UTM zone; y scale negative
  std::string targetWkt;
  // The grid reaches past the model's edges to whole patches; the samples
  // there are filled as holes are.
  bool padded = false;
  // Choices the plan made that the user did not ask for, one line each.
  std::vector<std::string> notes;
};

class GdalInput {
public:
  explicit GdalInput(const BuildOptions& options);
  ~GdalInput();
  GdalInput(const GdalInput&) = delete;
  GdalInput& operator=(const GdalInput&) = delete;

  // Told how far each long GDAL step is (reprojecting, shading, colouring),
  // as a fraction from 0 to 1; called on the building thread.
  using Progress = std::function<void(const std::string& stage, double fraction)>;
  void setProgress(Progress progress) { m_progress = std::move(progress); }

  bool open(std::string& error);
  // The grid: centre, size, spacing, zone, patch size and z-factor from
  // the options, defaults from the DEM. The centre lies exactly on a sample.
  // Without a size the grid holds every sample of the DEM, padded to whole
  // patches; a size or tiles given must lie on the DEM (a region reaching
  // past it is refused, as its heights there would be made up).
  bool plan(GridPlan& plan, std::string& error) const;
  // Heights in metres on the vertex grid (samples + 1 columns and rows)
  // into `heights` of floats, not yet open. No-data holes are filled from
  // their neighbourhood (filledSamples()), which takes the heights into
  // memory at once; otherwise they go through memory a band at a time.
  bool warpHeights(const GridPlan& plan, ScratchRaster& heights, std::string& error);
  // The same in memory whole.
  bool warpHeights(const GridPlan& plan, HeightField& heights, std::string& error);
  // textureSize texels per finest patch side over the whole dataset, into
  // `texture` of RGB texels, not yet open. An image that does not overlap
  // the region is refused; imageCoverage() says how much of the region it
  // covers. An image is reprojected in memory whole.
  bool renderTexture(const GridPlan& plan, unsigned textureSize, ScratchRaster& texture,
                     std::string& error);
  // The same in memory whole.
  bool renderTexture(const GridPlan& plan, unsigned textureSize, TextureRaster& texture,
                     std::string& error);

  // The lowest and highest height of the last warpHeights, metres.
  float lowestHeight() const { return m_heightRange[0]; }
  float highestHeight() const { return m_heightRange[1]; }
  // Where the highest sample of the last warpHeights lies, in the grid's
  // UTM coordinates (metres east and north).
  double highestSampleX() const { return m_highestSample[0]; }
  double highestSampleY() const { return m_highestSample[1]; }

  // Height samples of the last warpHeights that lay in holes of the DEM.
  std::size_t filledSamples() const { return m_filledSamples; }
  // The share of texels the image covered in the last renderTexture (1
  // without an image).
  double imageCoverage() const { return m_imageCoverage; }

  // The DEM's spatial reference as WKT (the given one when it has none).
  const std::string& sourceWkt() const { return m_sourceWkt; }

private:
  // Reprojects the DEM (heights scaled to metres) onto a grid whose pixel
  // centres start at (x0, y0), on every core, into `values`. Holes are
  // filled from their neighbourhood; `filled` counts them.
  bool warpDem(const GridPlan& plan, double x0, double y0, double dx, double dy, const char* resampling,
               ScratchRaster& values, std::size_t& filled, std::string& error);
  // The heights under the texels, a band of rows at a time on every core,
  // into `heights`; their range is kept for the colours.
  bool warpTexelHeights(const GridPlan& plan, double x0, double y0, double dx, double dy,
                        TexelHeights& heights, std::string& error);
  // One band of a warp: pixel centres from (x0, y0); holes hold the target's no-data value.
  bool warpBand(const GridPlan& plan, GDALDatasetH source, double x0, double y0, double dx, double dy,
                unsigned columns, unsigned rows, const char* resampling, std::vector<float>& values,
                std::size_t& holes, std::string& error) const;
  bool shadeAndColour(const TexelHeights& heights, double dx, double dy, ScratchRaster& texture,
                      std::string& error) const;
  // `coverage`: the share of texels the image covers.
  bool warpImage(const GridPlan& plan, ScratchRaster& texture, double& coverage, std::string& error) const;

  BuildOptions m_options;
  Progress m_progress;
  GDALDatasetH m_dem = nullptr;
  std::string m_sourceWkt;
  double m_noData = -999;
  bool m_hasNoData = false;
  std::size_t m_filledSamples = 0;
  double m_imageCoverage = 1;
  float m_texelRange[2] = {0, 0}; // lowest and highest texel height, metres
  float m_heightRange[2] = {0, 0}; // lowest and highest grid height, metres
  double m_highestSample[2] = {0, 0};
};

} // namespace datasetbuilder
