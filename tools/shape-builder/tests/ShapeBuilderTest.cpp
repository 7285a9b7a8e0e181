// The shape builder over every kind of input OGR writes here: the shapes,
// their mapped fields and geometries come back through the engine's readers.

#include "ShapeBuilder.h"

#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "tests/support/TestEnvironment.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace shapebuilder;

namespace {

struct Summit {
  const char* name;
  double lat, lon, height;
};
const Summit kSummits[] = {{"Blanca Peak", 37.5775, -105.4856, 4372},
                           {"Little Bear Peak", 37.5667, -105.4972, 4278}};

// Writes the summits as points with "name" and "ele" through an OGR driver.
void writeInput(const std::string& driverName, const std::string& path, const char* layerName) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
  ASSERT_NE(driver, nullptr) << driverName;
  std::unique_ptr<GDALDataset> out(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_NE(out, nullptr) << path;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  OGRLayer* layer = out->CreateLayer(layerName, &wgs84, wkbPoint25D, nullptr);
  ASSERT_NE(layer, nullptr);
  OGRFieldDefn name("name", OFTString);
  OGRFieldDefn ele("ele", OFTReal);
  layer->CreateField(&name);
  layer->CreateField(&ele);
  for (const Summit& s : kSummits) {
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("name", s.name);
    feature.SetField("ele", s.height);
    OGRPoint point(s.lon, s.lat, s.height);
    feature.SetGeometry(&point);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
}

struct ReadBack {
  shptoc::TocFile toc;
  std::map<std::string, std::unique_ptr<OGRFeature>> features; // by entry name
  std::map<std::string, shptoc::GroupEntry::Path> paths;
};

void readBack(const std::string& base, ReadBack& r, const std::string& key = "") {
  r.toc.read(base + ".toc");
  shptoc::LocalShapeDataLoader loader;
  loader.load(base + ".idx", base + ".dat");
  const shptoc::ShapeTemplate& t = r.toc.getShapeTemplates().at(0);
  auto defn = new OGRFeatureDefn("shapes");
  defn->Reference();
  for (const auto& field : t.getFieldDefs())
    defn->AddFieldDefn(field.get());
  std::map<unsigned, std::string> records;
  loader.setCallback([&records](unsigned id, std::string data) { records[id] = data; });
  r.toc.getRootGroup(key).enumShapes([&](const shptoc::GroupEntry::Path& path, const shptoc::ShapeEntry& e) {
    loader.enqueueRequest(e.id, 1.0f);
    auto feature = std::make_unique<OGRFeature>(defn);
    feature->SetGeometryDirectly(new OGRPoint());
    t.restoreFeatureData(feature.get(), records.at(e.id));
    r.features[e.name] = std::move(feature);
    r.paths[e.name] = path;
    EXPECT_EQ(e.checksum, r.toc.getChecksumForShape(e.id));
  });
  defn->Release();
}

// Where the summit lies in UTM zone 13 north, as OGR puts it.
OGRPoint utm13(const Summit& s) {
  OGRSpatialReference wgs84, utm;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.SetWellKnownGeogCS("WGS84");
  utm.SetUTM(13, TRUE);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRPoint p(s.lon, s.lat, s.height);
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&wgs84, &utm));
  p.transform(t.get());
  return p;
}

} // namespace

TEST(ShapeBuilder, BuildsCollectionsFromEveryInputKind) {
  struct Case {
    const char* driver;
    const char* file;
    const char* layer;
    const char* zField;
  } cases[] = {
      {"GeoJSON", "in.geojson", "summits", ""},
      {"ESRI Shapefile", "in.shp", "in", ""},
      {"GPKG", "in.gpkg", "summits", ""},
      // Waypoints keep their height in "ele" only.
      {"GPX", "in.gpx", "waypoints", "ele"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    testsupport::TempDir dir;
    writeInput(c.driver, (dir / c.file).string(), c.layer);
    BuildOptions o;
    o.input = (dir / c.file).string();
    o.output = (dir / "out").string();
    o.layers = {c.layer};
    o.fields = {{"NAME", "name", -1}, {"HEIGHT", "ele", -1}, {"SIZE", "ele", shptoc::ShapeTemplate::Integer}};
    o.constants = {{"COLOR", "#ff8000", 4}};
    o.group = {"Summits", "Sangre de Cristo"};
    o.collection = 3;
    o.zField = c.zField;
    BuildResult result;
    std::string error;
    ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
    EXPECT_EQ(result.shapes, 2u);
    ASSERT_EQ(result.templates, 1u);

    ReadBack r;
    readBack(o.output, r);
    EXPECT_NE(r.toc.getSpatialReference().find("+proj=utm +zone=13"), std::string::npos);
    EXPECT_EQ(r.toc.getShapeTemplates().at(0).getGeometryType(), 0x80000001u);
    ASSERT_EQ(r.features.size(), 2u);
    std::uint32_t id = 3u << 16;
    for (const Summit& s : kSummits) {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(r.toc.getRootGroup("").findShapeById(++id).name, s.name);
      const OGRFeature& f = *r.features.at(s.name);
      EXPECT_STREQ(f.GetFieldAsString("NAME"), s.name);
      EXPECT_DOUBLE_EQ(f.GetFieldAsDouble("HEIGHT"), s.height);
      EXPECT_EQ(f.GetFieldAsInteger("SIZE"), int(s.height));
      EXPECT_STREQ(f.GetFieldAsString("COLOR"), "#ff8000");
      const auto* point = dynamic_cast<const OGRPoint*>(f.GetGeometryRef());
      ASSERT_NE(point, nullptr);
      const OGRPoint expected = utm13(s);
      EXPECT_NEAR(point->getX(), expected.getX(), 1e-3);
      EXPECT_NEAR(point->getY(), expected.getY(), 1e-3);
      EXPECT_NEAR(point->getZ(), s.height, 1e-6);
      EXPECT_EQ(r.paths.at(s.name), (shptoc::GroupEntry::Path{"Summits", "Sangre de Cristo"}));
    }
  }
}

TEST(ShapeBuilder, WritesOneTreePerLanguageAndRefusesWhatItCannotRead) {
  testsupport::TempDir dir;
  writeInput("GeoJSON", (dir / "in.geojson").string(), "summits");
  BuildOptions o;
  o.input = (dir / "in.geojson").string();
  o.output = (dir / "out").string();
  o.fields = {{"NAME", "name", -1}};
  o.languages = {"DE", "EN"};
  o.targetSrs = "EPSG:32613";
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  for (const char* key : {"DE", "EN"}) {
    ReadBack r;
    readBack(o.output, r, key);
    EXPECT_EQ(r.features.size(), 2u) << key;
    EXPECT_EQ(r.toc.getGroups().size(), 2u);
  }

  struct Case {
    const char* name;
    BuildOptions options;
    std::string error;
  } cases[] = {
      {"missing input", [&] { BuildOptions b = o; b.input = (dir / "none.geojson").string(); return b; }(),
       "cannot open '" + (dir / "none.geojson").string() + "' as a vector file"},
      {"unknown target", [&] { BuildOptions b = o; b.targetSrs = "nowhere"; return b; }(),
       "unknown spatial reference 'nowhere'"},
      {"unwritable output", [&] { BuildOptions b = o; b.output = (dir / "no/such/out").string(); return b; }(),
       "cannot write " + (dir / "no/such/out.toc").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(buildShapeCollection(c.options, result, why));
    EXPECT_EQ(why, c.error);
  }
}

TEST(ShapeBuilder, ParsesFieldMappings) {
  struct Case {
    const char* text;
    bool ok;
    std::string target, source;
    int type;
  } cases[] = {
      {"NAME=name", true, "NAME", "name", -1},
      {"SIZE=ele:int", true, "SIZE", "ele", 0},
      {"HEIGHT=ele:real", true, "HEIGHT", "ele", 2},
      {"URL=a:b", true, "URL", "a:b", -1},
      {"=name", false, "", "", -1},
      {"NAME", false, "", "", -1},
      {"NAME=", false, "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FieldMapping m;
    ASSERT_EQ(parseFieldMapping(c.text, m), c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(m.target, c.target);
    EXPECT_EQ(m.source, c.source);
    EXPECT_EQ(m.type, c.type);
  }
  FieldConstant k;
  ASSERT_TRUE(parseFieldConstant("COLOR=#ff0000", k));
  EXPECT_EQ(k.value, "#ff0000");
  EXPECT_EQ(k.type, 4);
  ASSERT_TRUE(parseFieldConstant("SIZE=3:int", k));
  EXPECT_EQ(k.value, "3");
  EXPECT_EQ(k.type, 0);
}
