#pragma once
// Iso files and GDAL rasters for the collision tests, written by the tests
// themselves: geographic WGS84 rasters whose pixel (c, r) has its centre at
// longitude kLon0 + (c + 0.5) * kStep, latitude kLat0 - (r + 0.5) * kStep.

#include "engine/navigation/collision/IsoFile.h"
#include "tests/support/LosslessJpegWriter.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace isotest {

constexpr double kLon0 = 11.0;
constexpr double kLat0 = 47.5;
constexpr double kStep = 0.01;

inline std::string wgs84Wkt() {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRSetWellKnownGeogCS(srs, "WGS84");
  char* text = nullptr;
  OSRExportToWkt(srs, &text);
  std::string wkt = text ? text : "";
  CPLFree(text);
  OSRDestroySpatialReference(srs);
  return wkt;
}

inline std::vector<double> geotransform(double step = kStep) {
  return {kLon0, step, 0.0, kLat0, 0.0, -step};
}

// The geodetic point at the centre of pixel (c, r), as floats.
inline GeodCoordT<float> pixelCentre(double c, double r, double step = kStep) {
  return GeodCoordT<float>(float(kLat0 - (r + 0.5) * step), float(kLon0 + (c + 0.5) * step));
}

inline IsoHeader header(int width, int height, double scale, double offset,
                        double step = kStep) {
  const std::vector<double> gt = geotransform(step);
  return isofile::makeHeader("isos", width, height, gt.data(), scale, offset, wgs84Wkt());
}

inline isofile::Bytes ljpeg(const std::vector<uint16_t>& samples, int width, int height) {
  return testsupport::ljpeg::encodeSamples(samples, width, height, testsupport::ljpeg::Options());
}

// A tiled file of the samples, cut into tiles of tw x th (edge tiles smaller).
inline isofile::Bytes tiled(const IsoHeader& h, const std::vector<uint16_t>& samples,
                            uint32_t tw, uint32_t th) {
  std::vector<isofile::Bytes> tiles;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  const uint32_t W = uint32_t(h.width), H = uint32_t(h.height);
  for (uint32_t ty = 0; ty * th < H; ++ty)
    for (uint32_t tx = 0; tx * tw < W; ++tx) {
      const uint32_t w = std::min(tw, W - tx * tw), hh = std::min(th, H - ty * th);
      std::vector<uint16_t> part;
      for (uint32_t y = 0; y < hh; ++y)
        for (uint32_t x = 0; x < w; ++x)
          part.push_back(samples[(ty * th + y) * W + tx * tw + x]);
      tiles.push_back(ljpeg(part, int(w), int(hh)));
      sizes.emplace_back(w, hh);
    }
  return isofile::writeTiled(h, tw, th, tiles, sizes);
}

// A one-band GeoTIFF; values in row-major order, converted to the type.
inline void writeGeoTiff(const std::string& path, int width, int height, GDALDataType type,
                         const std::vector<double>& values, const double* noData = nullptr) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), width, height, 1, type, nullptr);
  std::vector<double> gt = geotransform();
  GDALSetGeoTransform(ds, gt.data());
  GDALSetProjection(ds, wgs84Wkt().c_str());
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (noData)
    GDALSetRasterNoDataValue(band, *noData);
  std::vector<double> copy = values;
  const CPLErr written = GDALRasterIO(band, GF_Write, 0, 0, width, height, copy.data(), width, height,
                     GDT_Float64, 0, 0);
  EXPECT_EQ(written, CE_None);
  GDALClose(ds);
}

inline std::vector<uint16_t> constant(int width, int height, uint16_t value) {
  return std::vector<uint16_t>(std::size_t(width) * height, value);
}

// Sample (x, y) of the pattern the tiled tests use: distinct per position.
inline uint16_t pattern(uint32_t x, uint32_t y) { return uint16_t(100 + 7 * x + 131 * y); }

} // namespace isotest
