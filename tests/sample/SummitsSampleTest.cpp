// The sample region's summits, as the build generates them: the collection
// reads back through the engine's readers, every summit stands inside the
// region at its place in the region's UTM zone, at the elevation model's
// height, with the summit icon.

#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/terrain/dataset/TerrainDataset.h"

#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <zlib.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <map>
#include <memory>

namespace {

// Checks the generated collection in two stages. First the table of contents supplies the
// template, the language trees and the shape ids; each id fetches a record through the loader,
// which is checksummed and restored into a feature kept by name. Then each expected summit's
// feature is compared with values worked out independently: its position by projecting latitude
// and longitude, its height by sampling the elevation model. The terrain dataset's header supplies
// the bounds those positions must lie in.
const std::string kSummits = std::string(KORVANE_SAMPLE_DIR) + "/summits";
// Metres in one foot: a model value of 10000 becomes 3048 m.
constexpr double kFeet = 0.3048;

struct Summit {
  const char* name;
  double lat, lon;
};
const Summit kExpected[] = {{"Blanca Peak", 37.5775, -105.4856},
                            {"Ellingwood Point", 37.5826, -105.4925},
                            {"Little Bear Peak", 37.5667, -105.4972},
                            {"Mount Lindsey", 37.5836, -105.4447}};

// Returns the height in metres of the one model cell that holds the point, without interpolating
// between cells. A model that can't be opened gives NaN, which also fails the caller's
// EXPECT_NEAR.
double modelHeight(double lat, double lon) {
  GDALAllRegister();
  GDALDatasetH model = GDALOpen(KORVANE_SAMPLE_DEM, GA_ReadOnly);
  EXPECT_NE(model, nullptr);
  if (!model)
    return std::nan("");
  double gt[6];
  EXPECT_EQ(GDALGetGeoTransform(model, gt), CE_None);
  float value = 0;
  // Only origin and cell size are used, so the raster must be north up and georeferenced in
  // degrees. With a top edge at 38 and a cell height of -0.01, latitude 37.5775 gives -0.4225 /
  // -0.01 = 42.25, hence row 42.
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(model, 1), GF_Read, int(std::floor((lon - gt[0]) / gt[1])),
                         int(std::floor((lat - gt[3]) / gt[5])), 1, 1, &value, 1, 1, GDT_Float32, 0, 0),
            CE_None);
  GDALClose(model);
  return value * kFeet;
}

} // namespace

TEST(SampleSummits, ReadBackInsideTheRegionAtTheModelsHeights) {
  ASSERT_TRUE(boost::filesystem::exists(kSummits + ".toc")) << "build the sample_summits target";
  shptoc::TocFile toc;
  toc.read(kSummits + ".toc");
  // Zone 13 spans 108 to 102 degrees west, which takes in all four expected longitudes.
  EXPECT_NE(toc.getSpatialReference().find("+proj=utm +zone=13 "), std::string::npos);
  ASSERT_EQ(toc.getShapeTemplates().size(), 1u);
  const shptoc::ShapeTemplate& t = toc.getShapeTemplates().begin()->second;
  // This is the value of OGR's wkbPoint25D, the type the layer below is created with.
  EXPECT_EQ(t.getGeometryType(), 0x80000001u);

  // A layer as the shape database makes one per template.
  GDALAllRegister();
  std::unique_ptr<GDALDataset> memory(
      GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  // The layer only lends its field definitions to the features made below; none is added to it.
  OGRLayer* layer = memory->CreateLayer("summits", nullptr, wkbPoint25D, nullptr);
  for (const auto& def : t.getFieldDefs())
    ASSERT_EQ(layer->CreateField(def.get()), OGRERR_NONE);

  shptoc::LocalShapeDataLoader loader;
  loader.load(kSummits + ".idx", kSummits + ".dat");
  std::map<unsigned, std::string> records;
  loader.setCallback([&records](unsigned id, std::string data) { records[id] = std::move(data); });
  std::map<std::string, std::unique_ptr<OGRFeature>> summits;
  // One tree per language the viewer offers, the same in each.
  std::map<std::string, std::set<std::string>> names;
  for (const char* key : {"DE", "EN", "IT"})
    toc.getRootGroup(key).enumShapes(
        [&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) { names[key].insert(e.name); });
  // The names are sets, so a name repeated within a tree counts once and four means four different
  // summits.
  EXPECT_EQ(names["DE"].size(), 4u);
  EXPECT_EQ(names["DE"], names["EN"]);
  EXPECT_EQ(names["DE"], names["IT"]);
  toc.getRootGroup("EN").enumShapes([&](const shptoc::GroupEntry::Path& path, const shptoc::ShapeEntry& e) {
    EXPECT_EQ(path, (shptoc::GroupEntry::Path{"Summits"}));
    loader.enqueueRequest(e.id, 1.0f);
    // The callback must have stored the record by the time enqueueRequest returns; otherwise at()
    // throws and the test fails.
    const std::string& record = records.at(e.id);
    EXPECT_EQ(e.checksum, crc32(0, reinterpret_cast<const Bytef*>(record.data()), uInt(record.size())));
    auto feature = std::make_unique<OGRFeature>(layer->GetLayerDefn());
    // The feature takes ownership of this empty point, whose coordinates are checked further down.
    feature->SetGeometryDirectly(new OGRPoint());
    toc.getShapeTemplates().at(e.templateIndex).restoreFeatureData(feature.get(), record);
    summits[e.name] = std::move(feature);
  });
  ASSERT_EQ(summits.size(), 4u);

  PipelineContext pipeline;
  TerrainDataset terrain(&pipeline);
  ASSERT_TRUE(terrain.open(std::string(KORVANE_SAMPLE_DIR) + "/blanca"));
  TerrainQuadtreeHeader header;
  ASSERT_TRUE(terrain.get_header("geometry", header));
  // Copied out byte for byte: the header is packed, its doubles may sit
  // unaligned.
  trGeoTransform g;
  std::memcpy(&g, &header.geoTransform, sizeof g);

  OGRSpatialReference wgs84, utm;
  wgs84.SetWellKnownGeogCS("WGS84");
  // Keeps longitude first, as the Transform call below passes it; newer GDAL versions would
  // otherwise follow the authority's latitude-first order.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.importFromProj4(toc.getSpatialReference().c_str());
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs84, &utm));
  ASSERT_NE(toUtm, nullptr);
  for (const Summit& s : kExpected) {
    SCOPED_TRACE(s.name);
    // Must come before the lookup, since operator[] would insert a null pointer for a missing name
    // and the next line dereferences it.
    ASSERT_EQ(summits.count(s.name), 1u);
    const OGRFeature& f = *summits[s.name];
    EXPECT_STREQ(f.GetFieldAsString("NAME"), s.name);
    EXPECT_STREQ(f.GetFieldAsString("COLOR"), "#8b4513");
    EXPECT_STREQ(f.GetFieldAsString("ICON"), "summit.png");
    EXPECT_STREQ(f.GetFieldAsString("CATEGORY"), "Summits");
    EXPECT_STREQ(f.GetFieldAsString("DE_CATEGORY"), "Gipfel");
    const double height = modelHeight(s.lat, s.lon);
    // Both height checks allow 1 mm: 0.001 here in metres, 0.01 on the geometry's z in tenths. A
    // 4000 m summit has 4000 here and 40000 there.
    EXPECT_NEAR(f.GetFieldAsDouble("HEIGHT"), height, 1e-3);
    const auto* point = dynamic_cast<const OGRPoint*>(f.GetGeometryRef());
    ASSERT_NE(point, nullptr);
    // Transform overwrites both in place, turning degrees into UTM metres that serve the position
    // and the region checks.
    double x = s.lon, y = s.lat;
    ASSERT_TRUE(toUtm->Transform(1, &x, &y));
    EXPECT_NEAR(point->getX(), x, 1e-3);
    EXPECT_NEAR(point->getY(), y, 1e-3);
    // Geometry heights in tenths of a metre, as the viewer reads them.
    EXPECT_NEAR(point->getZ(), height * 10, 1e-2);
    // An extent may be negative, so the bounds are sorted first: origin 100 with extent -30 means
    // 70 to 100.
    EXPECT_GE(x, std::min(g.originX, g.originX + g.extentX));
    EXPECT_LE(x, std::max(g.originX, g.originX + g.extentX));
    EXPECT_GE(y, std::min(g.originY, g.originY + g.extentY));
    EXPECT_LE(y, std::max(g.originY, g.originY + g.extentY));
  }
  // Blanca Peak is the highest of them in the model too.
  for (const auto& s : summits)
    EXPECT_LE(s.second->GetFieldAsDouble("HEIGHT"), summits["Blanca Peak"]->GetFieldAsDouble("HEIGHT"));
}
