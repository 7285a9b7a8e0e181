#pragma once
// Height surfaces: a raster of 16-bit samples with an affine georeference, a
// projection and a linear scale to metres, queried with bilinear or bicubic
// interpolation (or as the terrain's triangles run).

#include "engine/geodata/geo/GeodCoord.h"
#include "engine/interfaces/IsoFieldAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CoordinateTransform;

class IsoSurface {
public:
  virtual ~IsoSurface() = default;
  virtual bool queryHeightAt(const GeodCoordT<float>& point, isoInterpolationMode mode,
                             float& height) const = 0;
  virtual bool isInMap(const GeodCoordT<float>& point) const = 0;
};

class InterpolatingSurface : public IsoSurface {
public:
  InterpolatingSurface();
  ~InterpolatingSurface() override;
  InterpolatingSurface(const InterpolatingSurface&) = delete;
  InterpolatingSurface& operator=(const InterpolatingSurface&) = delete;

  bool queryHeightAt(const GeodCoordT<float>& point, isoInterpolationMode mode,
                     float& height) const override;
  bool isInMap(const GeodCoordT<float>& point) const override;
  // Clears any previous state; engine iso file when encrypted, else GDAL.
  virtual bool load(const char* path, bool encrypted);
  // Clamped to the raster; metres.
  virtual float get_height(int x, int y) const;

  bool load_gdal(const char* path);
  bool load_encrypted(const char* path);
  bool initializeRasterGeoInformation(unsigned width, unsigned height, const double* geotransform,
                                      std::string wkt, double heightOffsetTerm, double heightScale,
                                      bool hasNoData, double noDataValue);

  bool filter(float x, float y, isoInterpolationMode mode, float& height) const;
  bool filter_bilinear(float x, float y, bool honourNoData, float& height) const;
  bool filter_bicubic(float x, float y, bool honourNoData, float& height) const;
  bool filter_triangulated(float x, float y, float& height) const;

  bool isLoaded() const { return m_loaded; }
  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  double getHeightOffsetTerm() const { return m_heightOffsetTerm; }
  double getHeightScale() const { return m_heightScale; }
  bool hasNoData() const { return m_hasNoData; }
  double getNoDataHeight() const { return m_noDataHeight; }
  int getRegionId() const { return m_regionId; }
  void setRegionId(int regionId) { m_regionId = regionId; }
  // |x pixel size| of the geotransform; infinite while not loaded.
  float getPixelWidth() const;
  // Pixel coordinates of a geodetic point (sample centres at integers);
  // false without a transform or when the projection fails.
  bool toPixel(const GeodCoordT<float>& point, float& x, float& y) const;

protected:
  void clear();
  float sampleHeight(uint16_t sample) const {
    return static_cast<float>(sample * m_heightScale + m_heightOffsetTerm);
  }

  int32_t m_width = 0;
  int32_t m_height = 0;
  double m_heightOffsetTerm = 0.0;
  double m_heightScale = 1.0;
  bool m_loaded = false;
  int32_t m_regionId = -1;
  std::vector<uint16_t> m_samples;
  bool m_hasNoData = false;
  double m_noDataHeight = 0.0;
  float m_pixelFromProjected[3][3] = {};
  float m_projectedFromPixel[3][3] = {};
  std::unique_ptr<CoordinateTransform> m_transform;
};
