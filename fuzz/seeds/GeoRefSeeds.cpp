// Dataset header blocks of every projection kind, and composed
// georeferences with their zone reference files.

#include "Seeds.h"

#include "FuzzSupport.h"

#include "engine/geodata/georef/ComposedGeoRefFactory.h"
#include "engine/geodata/georef/GeoRefStore.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"

#include <ogr_spatialref.h>

#include <cstring>

namespace seeds {

namespace {

// The seed is the header's block as it lies in memory, cut to the fixed block size.
std::string blockOf(const TerrainQuadtreeHeader& header) {
  return std::string(static_cast<const char*>(header.data()), TerrainQuadtreeHeader::BLOCK_SIZE);
}

// A projected grid of tilesX x tilesY patches of 64 samples of 10 m.
TerrainQuadtreeHeader projectedHeader(const trProjection& projection, double originX,
                                      double originY, unsigned tilesX, unsigned tilesY) {
  TerrainQuadtreeHeader h;
  h.setChannelName("geometry");
  h.setComment("fuzz seed");
  h.setInputDataset("seed.tif");
  h.projection = projection;
  h.geoTransform.unitScaleX = 10;
  h.geoTransform.unitScaleY = -10;
  h.geoTransform.originX = originX;
  h.geoTransform.originY = originY;
  // A patch covers 64 samples of 10 m, or 640 m, so four tiles span 2560 m. The y scale and extent
  // are negative because the rows run south from the origin at the top.
  h.geoTransform.extentX = 640.0 * tilesX;
  h.geoTransform.extentY = -640.0 * tilesY;
  h.patchSize = 64;
  h.firstXYRoundedLevel = 1;
  h.firstZRoundedLevel = 2;
  h.zFactor = 0.125;
  return h;
}

// An outer grid of tilesX x tilesY zones of 64 samples of 1/64 degree.
TerrainQuadtreeHeader composedHeader(unsigned tilesX, unsigned tilesY, const char* file) {
  TerrainQuadtreeHeader h;
  h.setChannelName("geometry");
  h.patchSize = 64;
  h.geoTransform.unitScaleX = 1.0 / 64;
  h.geoTransform.unitScaleY = -1.0 / 64;
  h.geoTransform.originX = 8;
  h.geoTransform.originY = 49;
  // A zone of 64 samples of 1/64 degree is one degree wide, so the extent equals the number of
  // zones. Two by two from 8 east, 49 north reach 10 east, 47 north.
  h.geoTransform.extentX = tilesX;
  h.geoTransform.extentY = -double(tilesY);
  h.projection = trProjection::latLon(trDatum::sphere(6378137.0));
  // The geographic projection is built first for its datum, then turned into a composed one. The
  // parameters are cleared before the file name is copied in; clearing them afterwards would erase
  // the name.
  h.projection.kind = PROJECTION_COMPOSED;
  std::memset(&h.projection.parameters, 0, sizeof(h.projection.parameters));
  std::strncpy(h.projection.parameters.composed.referenceFile, file, 255);
  return h;
}

// One record of a reference file: the zone's projection and grid.
std::string zoneRecord(const trProjection& projection, double originX, double originY) {
  // Bytes that no field below covers stay zero.
  std::string record(GeoRefStore::RECORD_SIZE, '\0');
  // The projection and the grid are copied as raw memory, so the records follow the struct layout
  // of this build.
  std::memcpy(&record[0], &projection, sizeof projection);
  trGeoTransform t;
  t.unitScaleX = 10;
  t.unitScaleY = -10;
  t.originX = originX;
  t.originY = originY;
  // 512 samples of 10 m, or eight patches of 64 samples.
  t.extentX = 5120;
  t.extentY = -5120;
  std::memcpy(&record[ComposedGeoRefFactory::RECORD_GEOTRANSFORM], &t, sizeof t);
  const std::uint32_t patchSize = 64, xyRounded = 1, zRounded = 2;
  std::memcpy(&record[ComposedGeoRefFactory::RECORD_PATCH_SIZE], &patchSize, 4);
  std::memcpy(&record[ComposedGeoRefFactory::RECORD_FIRST_XY_ROUNDED], &xyRounded, 4);
  std::memcpy(&record[ComposedGeoRefFactory::RECORD_FIRST_Z_ROUNDED], &zRounded, 4);
  return record;
}

void datasetHeaderSeeds(SeedSet& seeds) {
  const auto utm = projectedHeader(trProjection::utm(32, false), 500000, 5300000, 4, 4);
  seeds.add("dataset_header", "utm", blockOf(utm));
  // The block is followed by one extra byte with the value 2.
  seeds.add("dataset_header", "utm_south_crown",
            blockOf(projectedHeader(trProjection::utm(33, true), 400000, 7000000, 3, 5)) +
                std::string(1, '\2'));
  // The helper fills in steps of 10 m and extents of 640 per tile. These make no sense in degrees,
  // so scales and extents are replaced: 2 tiles of 64 samples of 1/64 degree are 2 degrees.
  auto latLon = projectedHeader(trProjection::latLon(), 8, 49, 2, 2);
  latLon.geoTransform.unitScaleX = 1.0 / 64;
  latLon.geoTransform.unitScaleY = -1.0 / 64;
  latLon.geoTransform.extentX = 2;
  latLon.geoTransform.extentY = -2;
  seeds.add("dataset_header", "latlon", blockOf(latLon));
  seeds.add("dataset_header", "transverse_mercator",
            blockOf(projectedHeader(trProjection::transverseMercator(0, 9, 0.9996, 500000, 0),
                                    500000, 5300000, 2, 1)));
  // A copy, so these settings do not reach the plain UTM header.
  auto lodMesh = utm;
  lodMesh.lodMeshSettings.vertexPoolState = trLodMeshSettings::ON;
  lodMesh.lodMeshSettings.vertexPoolBaseLevel = 1;
  lodMesh.lodMeshSettings.textureFlipV = trLodMeshSettings::OFF;
  seeds.add("dataset_header", "lod_mesh_settings", blockOf(lodMesh));
  // Here no reference file lies beside it.
  seeds.add("dataset_header", "composed", blockOf(composedHeader(2, 2, "zones.ref")));
}

void composedSeeds(SeedSet& seeds) {
  const trProjection zone = trProjection::utm(32, false, trDatum::sphere(6378137.0));
  // The records go row by row: i % 2 is the column and i / 2 the row. Record 3 therefore starts at
  // 405120, 5394880, one zone of 5120 m east and south of record 0. Four records match the 2 by 2
  // outer grid.
  std::string zones;
  for (unsigned i = 0; i < 4; ++i)
    zones += zoneRecord(zone, 400000 + 5120.0 * (i % 2), 5400000 - 5120.0 * (i / 2));
  seeds.add("composed_georef", "four_zones",
            fuzzsupport::frame({{"header", blockOf(composedHeader(2, 2, "zones.ref"))},
                                {"zones.ref", zones}}));

  // A zone whose own projection is composed again, from a file of one zone.
  trProjection inner = trProjection::latLon(trDatum::sphere(6378137.0));
  inner.kind = PROJECTION_COMPOSED;
  std::memset(&inner.parameters, 0, sizeof(inner.parameters));
  std::strncpy(inner.parameters.composed.referenceFile, "inner.ref", 255);
  // zoneRecord writes a grid in metres, which is overwritten below with one of one degree; patch
  // size and rounding levels stay.
  std::string nested = zoneRecord(inner, 8, 49);
  // The inner zone's grid is geographic like its outer grid.
  trGeoTransform t;
  t.unitScaleX = 1.0 / 64;
  t.unitScaleY = -1.0 / 64;
  t.originX = 8;
  t.originY = 49;
  t.extentX = 1;
  t.extentY = -1;
  std::memcpy(&nested[ComposedGeoRefFactory::RECORD_GEOTRANSFORM], &t, sizeof t);
  // The chain runs from the header over outer.ref to inner.ref, where a UTM zone ends it. The
  // names in the frame have to match those stored in the projections.
  seeds.add("composed_georef", "nested",
            fuzzsupport::frame({{"header", blockOf(composedHeader(1, 1, "outer.ref"))},
                                {"crown", std::string(1, '\1')},
                                {"outer.ref", nested},
                                {"inner.ref", zoneRecord(zone, 400000, 5400000)}}));
  // A reference file whose zone names the file itself: nesting must stop.
  trProjection self = inner;
  std::memset(&self.parameters, 0, sizeof(self.parameters));
  std::strncpy(self.parameters.composed.referenceFile, "self.ref", 255);
  std::string selfRecord = zoneRecord(self, 8, 49);
  // The one-degree grid of the nested case serves again, since this zone is geographic too.
  std::memcpy(&selfRecord[ComposedGeoRefFactory::RECORD_GEOTRANSFORM], &t, sizeof t);
  seeds.add("composed_georef", "self_reference",
            fuzzsupport::frame({{"header", blockOf(composedHeader(1, 1, "self.ref"))},
                                {"self.ref", selfRecord}}));
}

} // namespace

// Projection texts in both forms the engine reads: WKT from OGR's writer
// (mode byte 0) and PROJ.4 definitions as the engine and its tables of
// contents write them (mode byte 1).
void projectionTextSeeds(SeedSet& seeds) {
  // OGR allocates the text and the caller has to release it with CPLFree, after the seed has taken
  // its copy. The mode byte is built with an explicit count because a "\0" literal would give an
  // empty string.
  const auto wkt = [&seeds](const std::string& name, OGRSpatialReference& srs) {
    char* text = nullptr;
    require(srs.exportToWkt(&text) == OGRERR_NONE && text, "cannot write the WKT of " + name);
    seeds.add("projection_text", "wkt_" + name, std::string(1, '\0') + text);
    CPLFree(text);
  };
  OGRSpatialReference utm, tm, geographic;
  utm.SetWellKnownGeogCS("WGS84");
  utm.SetUTM(32, TRUE);
  wkt("utm32n", utm);
  tm.SetWellKnownGeogCS("WGS84");
  tm.SetTM(0.0, 10.333333, 0.9996, 1500000.0, 0.0);
  wkt("tm", tm);
  geographic.SetWellKnownGeogCS("WGS84");
  wkt("geographic", geographic);
  // The first definition writes its datum in small letters, the second in capitals, and the third
  // gives an ellipsoid with seven shift parameters instead of a datum name.
  const char* const proj4[] = {"+proj=longlat +datum=wgs84 +ellps=wgs84",
                               "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs",
                               // In parentheses: one definition over two lines, not a lost comma.
                               ("+proj=tmerc +lat_0=0 +lon_0=10.3333333333333 +k=0.9996 +x_0=1500000 +y_0=0 "
                                "+ellps=intl +towgs84=-104.1,-49.1,-9.9,0.971,-2.917,0.714,-11.68 +units=m +no_defs")};
  int n = 0;
  for (const char* text : proj4)
    seeds.add("projection_text", "proj4_" + std::to_string(n++), std::string(1, '\1') + text);
}

void georefSeeds(SeedSet& seeds) {
  projectionTextSeeds(seeds);
  datasetHeaderSeeds(seeds);
  composedSeeds(seeds);
}

} // namespace seeds
