#pragma once
// The sample region's terrain for the tools' end-to-end tests: the real
// geoprocessing service over the region's collision height field (as the
// dataset configuration the builder wrote names it), and the elevation
// model the region was built from, read directly.

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/collision/LegacyCollision.h"
#include "engine/tracks/GeoProcessing.h"

#include <gdal.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace toolstest {

class SampleTerrain {
public:
  SampleTerrain() {
    std::ifstream file(std::string(KORVANE_SAMPLE_DIR) + "/blanca.ini");
    std::stringstream text;
    text << "PACKAGENAME=korvane-test\n" << file.rdbuf();
    std::istringstream in(text.str());
    ready = m_config.loadINI(in);
    m_paths = std::make_unique<PathConfig>(KORVANE_SAMPLE_DIR, &m_config);
    m_paths->registerFolders();
    auto geography = std::make_shared<GeographyAPI>();
    m_collision = std::make_shared<LegacyCollision>(m_config, *m_paths, geography, m_settings);
    ready = ready && m_collision->delayedInit();
    field = m_collision->getHeightField();
    service = std::make_shared<GeoProcessing>(geography, m_collision);
  }

  bool ready = false;
  const IsoFieldAPI* field = nullptr;
  std::shared_ptr<GeoProcessing> service;

private:
  INIFile m_config;
  INIFile m_settings;
  std::unique_ptr<PathConfig> m_paths;
  std::shared_ptr<LegacyCollision> m_collision;
};

// The elevation model in memory: heights in metres, bilinear between the
// pixel centres.
class ElevationModel {
public:
  ElevationModel() {
    GDALAllRegister();
    GDALDatasetH model = GDALOpen(KORVANE_SAMPLE_DEM, GA_ReadOnly);
    if (!model)
      return;
    GDALGetGeoTransform(model, m_gt);
    m_columns = GDALGetRasterXSize(model);
    m_rows = GDALGetRasterYSize(model);
    m_values.resize(std::size_t(m_columns) * m_rows);
    ready = GDALRasterIO(GDALGetRasterBand(model, 1), GF_Read, 0, 0, m_columns, m_rows, m_values.data(), m_columns,
                         m_rows, GDT_Float32, 0, 0) == CE_None;
    GDALClose(model);
  }

  double height(double lat, double lon) const {
    const double px = (lon - m_gt[0]) / m_gt[1] - 0.5;
    const double py = (lat - m_gt[3]) / m_gt[5] - 0.5;
    const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= m_columns || y0 + 1 >= m_rows)
      return std::nan("");
    const double fx = px - x0, fy = py - y0;
    const auto at = [this](int x, int y) { return double(m_values[std::size_t(y) * m_columns + x]); };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    // The model's heights are feet.
    return (top * (1 - fy) + bottom * fy) * 0.3048;
  }

  bool ready = false;

private:
  double m_gt[6] = {0, 1, 0, 0, 0, 1};
  int m_columns = 0;
  int m_rows = 0;
  std::vector<float> m_values;
};

} // namespace toolstest
