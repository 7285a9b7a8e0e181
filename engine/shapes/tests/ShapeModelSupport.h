#pragma once
// Fixtures of the shape model tests: OGR memory layers with chosen fields,
// features for them, INI settings that undo themselves, log thresholds and
// a height field of constant height over a fixed area.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace shapetest {

constexpr const char* kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
constexpr const char* kLongLat = "+proj=longlat +datum=WGS84 +no_defs";

using FieldList = std::vector<std::pair<std::string, OGRFieldType>>;

// A memory data source with one layer; the caller hands it to a shapefile
// (which then owns it) or closes it with GDALClose.
inline GDALDataset* makeDataSource(const FieldList& fields, OGRwkbGeometryType type,
                                   const char* proj4 = kUtm32, OGRLayer** layerOut = nullptr) {
  OGRDriverResource::RegisterAll();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
  GDALDataset* source = driver->Create("", 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReference srs;
  OGRSpatialReference* srsPointer = nullptr;
  if (proj4) {
    srs.importFromProj4(proj4);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    srsPointer = &srs;
  }
  OGRLayer* layer = source->CreateLayer("Test", srsPointer, type, nullptr);
  for (const auto& field : fields) {
    OGRFieldDefn definition(field.first.c_str(), field.second);
    layer->CreateField(&definition);
  }
  if (layerOut)
    *layerOut = layer;
  return source;
}

// A feature of the layer's definition with the given text values (OGR
// converts them to the field types) and geometry (WKT, may be empty).
inline OGRFeature* makeFeature(OGRLayer* layer, const std::map<std::string, std::string>& values,
                               const std::string& wkt = "") {
  auto* feature = new OGRFeature(layer->GetLayerDefn());
  for (const auto& value : values)
    feature->SetField(value.first.c_str(), value.second.c_str());
  if (!wkt.empty()) {
    OGRGeometry* geometry = nullptr;
    OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry);
    feature->SetGeometryDirectly(geometry);
  }
  return feature;
}

// Stores the feature in the layer (which keeps a copy) and releases it.
inline void storeFeature(OGRLayer* layer, const std::map<std::string, std::string>& values,
                         const std::string& wkt) {
  OGRFeature* feature = makeFeature(layer, values, wkt);
  const OGRErr result = layer->CreateFeature(feature);
  OGRFeature::DestroyFeature(feature);
  if (result != OGRERR_NONE)
    throw std::runtime_error("cannot store a test feature");
}

// A settings store of the test's own, for the shapefiles it hands it to;
// a key given without a value stays unset.
class IniSettings {
public:
  IniSettings() = default;
  IniSettings(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
    for (const auto& v : values)
      set(v.first, v.second);
  }
  IniSettings(const IniSettings&) = delete;
  IniSettings& operator=(const IniSettings&) = delete;
  void set(const std::string& key, const std::optional<std::string>& value) {
    if (value)
      m_store.setString(key, *value);
    else
      m_store.deleteParam(key);
  }
  const INIFile* store() const { return &m_store; }

private:
  INIFile m_store;
};

class LogLevels {
public:
  LogLevels() : m_error(DEBUG_ERROR_LEVEL), m_warning(DEBUG_WARNING_LEVEL), m_info(DEBUG_INFO_LEVEL) {
    DEBUG_ERROR_LEVEL = 10;
    DEBUG_WARNING_LEVEL = 10;
    DEBUG_INFO_LEVEL = 10;
  }
  ~LogLevels() {
    DEBUG_ERROR_LEVEL = m_error;
    DEBUG_WARNING_LEVEL = m_warning;
    DEBUG_INFO_LEVEL = m_info;
  }

private:
  int m_error, m_warning, m_info;
};

// Constant height inside a latitude/longitude box, nothing outside.
class FlatField : public IsoFieldAPI {
public:
  FlatField(float height, float south, float north, float west, float east)
      : m_height(height), m_south(south), m_north(north), m_west(west), m_east(east) {}
  bool isInMap(const GeodCoordT<float>& c) const override {
    return c.lat >= m_south && c.lat <= m_north && c.lon >= m_west && c.lon <= m_east;
  }
  float getHeightAt(const GeodCoordT<float>&, float, isoInterpolationMode, bool) const override {
    ++calls;
    return m_height;
  }
  mutable int calls = 0;

private:
  float m_height, m_south, m_north, m_west, m_east;
};

// Installed for the test's life.
class FakeTerrainInfo : public shp::SHPTerrainInfo {
public:
  explicit FakeTerrainInfo(IsoFieldAPI* field) : m_field(field) { setInstance(this); }
  ~FakeTerrainInfo() override { setInstance(nullptr); }
  IsoFieldAPI* getIsoField() override { return m_field; }
  void getMinMaxHeight(const Vector3<float>&, float&, float&) override {}

private:
  IsoFieldAPI* m_field;
};

} // namespace shapetest
