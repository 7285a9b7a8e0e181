// The shape builder over every kind of input OGR writes here: the shapes,
// their mapped fields and geometries come back through the engine's readers.

#include "CollectionReadBack.h"
#include "ShapeBuilder.h"
#include "TerrainHeights.h"
#include "DatasetBuilder.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/collision/IsoField.h"

#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/CollectionStamp.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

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
      // Stored in tenths of a metre, which the viewer scales back.
      EXPECT_NEAR(point->getZ(), s.height * 10, 1e-5);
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

namespace {

// A layer of named features from WKT, through an OGR driver; no spatial
// reference when `srs` is null.
void writeFeatures(const std::string& driverName, const std::string& path, const char* layerName,
                   const OGRSpatialReference* srs, OGRwkbGeometryType type,
                   const std::vector<std::pair<const char*, const char*>>& features) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
  ASSERT_NE(driver, nullptr) << driverName;
  std::unique_ptr<GDALDataset> out(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_NE(out, nullptr) << path;
  OGRLayer* layer = out->CreateLayer(layerName, const_cast<OGRSpatialReference*>(srs), type, nullptr);
  ASSERT_NE(layer, nullptr);
  OGRFieldDefn name("name", OFTString);
  OGRFieldDefn kind("kind", OFTInteger);
  layer->CreateField(&name);
  layer->CreateField(&kind);
  int k = 0;
  for (const auto& f : features) {
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("name", f.first);
    feature.SetField("kind", ++k);
    OGRGeometry* geometry = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(f.second, nullptr, &geometry), OGRERR_NONE) << f.second;
    feature.SetGeometryDirectly(geometry);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
}

// The ground of the test's elevation model: a plane, which bilinear
// sampling gives back exactly between samples.
double ground(double lon, double lat) { return 3000 + 2000 * (lat - 37.4) + 1000 * (lon + 105.6); }

// An elevation model over longitudes -105.6 to -105.3 and latitudes 37.4 to
// 37.7, samples of ground() at their centres, every 0.001 degrees.
std::string writeDem(const testsupport::TempDir& dir) {
  GDALAllRegister();
  const std::string path = (dir / "dem.tif").string();
  const int n = 300;
  std::unique_ptr<GDALDataset> dem(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
      path.c_str(), n, n, 1, GDT_Float32, nullptr));
  const double step = 0.3 / n;
  double gt[6] = {-105.6, step, 0, 37.7, 0, -step};
  dem->SetGeoTransform(gt);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  dem->SetSpatialRef(&wgs84);
  std::vector<float> heights(std::size_t(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      heights[std::size_t(y) * n + x] = float(ground(-105.6 + (x + 0.5) * step, 37.7 - (y + 0.5) * step));
  EXPECT_EQ(dem->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, n, n, heights.data(), n, n, GDT_Float32, 0,
                                            0, nullptr),
            CE_None);
  return path;
}

// Every vertex of every shape of a collection, by entry name ("name#2" for
// the second of that name), as stored.
std::map<std::string, std::vector<OGRPoint>> verticesOf(const std::string& base) {
  shptoc::TocFile toc;
  toc.read(base + ".toc");
  shptoc::LocalShapeDataLoader loader;
  loader.load(base + ".idx", base + ".dat");
  std::map<std::string, std::vector<OGRPoint>> vertices;
  toc.getRootGroup("").enumShapes([&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) {
    const shptoc::ShapeTemplate& t = toc.getShapeTemplates().at(e.templateIndex);
    auto defn = new OGRFeatureDefn("shapes");
    defn->Reference();
    for (const auto& field : t.getFieldDefs())
      defn->AddFieldDefn(field.get());
    {
      OGRFeature feature(defn);
      if ((t.getGeometryType() & 0xFF) == wkbPoint)
        feature.SetGeometryDirectly(new OGRPoint());
      else
        feature.SetGeometryDirectly(new OGRLineString());
      t.restoreFeatureData(&feature, loader.getData(e.id));
      const OGRGeometry* g = feature.GetGeometryRef();
      std::string key = e.name;
      for (int n = 2; vertices.count(key); ++n)
        key = e.name + "#" + std::to_string(n);
      if (wkbFlatten(g->getGeometryType()) == wkbPoint) {
        vertices[key].push_back(*g->toPoint());
      } else {
        const OGRSimpleCurve* line = g->toSimpleCurve();
        for (int i = 0; i < line->getNumPoints(); ++i) {
          OGRPoint p;
          line->getPoint(i, &p);
          vertices[key].push_back(p);
        }
      }
    }
    defn->Release();
  });
  return vertices;
}

OGRSpatialReference wgs84Srs() {
  OGRSpatialReference srs;
  srs.SetWellKnownGeogCS("WGS84");
  return srs;
}

BuildOptions optionsFor(const testsupport::TempDir& dir, const char* file) {
  BuildOptions o;
  o.input = (dir / file).string();
  o.output = (dir / "out").string();
  o.fields = {{"NAME", "name", -1}, {"KIND", "kind", -1}};
  return o;
}

} // namespace

TEST(ShapeBuilder, AnInputWithoutReferenceNeedsTheSourceOption) {
  testsupport::TempDir dir;
  // A shapefile in UTM zone 13 metres whose .prj went missing.
  const OGRPoint a = utm13(kSummits[0]), b = utm13(kSummits[1]);
  const std::string pointA = "POINT (" + std::to_string(a.getX()) + " " + std::to_string(a.getY()) + ")";
  const std::string pointB = "POINT (" + std::to_string(b.getX()) + " " + std::to_string(b.getY()) + ")";
  writeFeatures("ESRI Shapefile", (dir / "in.shp").string(), "in", nullptr, wkbPoint,
                {{kSummits[0].name, pointA.c_str()}, {kSummits[1].name, pointB.c_str()}});
  ASSERT_FALSE(boost::filesystem::exists((dir / "in.prj").string()));
  BuildOptions o = optionsFor(dir, "in.shp");
  BuildResult result;
  std::string error;
  EXPECT_FALSE(buildShapeCollection(o, result, error));
  EXPECT_EQ(error, "layer 'in' of '" + o.input +
                       "' has no spatial reference (a shapefile without its .prj?); give it with "
                       "--source-srs, e.g. --source-srs EPSG:4326");
  EXPECT_FALSE(boost::filesystem::exists((dir / "out.toc").string()));

  o.sourceSrs = "EPSG:32613";
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.shapes, 2u);
  ReadBack r;
  readBack(o.output, r);
  ASSERT_EQ(r.features.size(), 2u);
  const auto* point = dynamic_cast<const OGRPoint*>(r.features.at(kSummits[0].name)->GetGeometryRef());
  ASSERT_NE(point, nullptr);
  EXPECT_NEAR(point->getX(), a.getX(), 1e-3);
  EXPECT_NEAR(point->getY(), a.getY(), 1e-3);
}

TEST(ShapeBuilder, SplitsMultiPartFeaturesIntoShapesTheViewerReads) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "in.geojson").string(), "lakes", &wgs84, wkbUnknown,
                {{"Twin Lakes",
                  "MULTIPOLYGON (((-105.50 37.60,-105.49 37.60,-105.49 37.61,-105.50 37.60)),"
                  "((-105.48 37.60,-105.47 37.60,-105.47 37.61,-105.48 37.60)))"},
                 {"Cairns", "MULTIPOINT ((-105.46 37.58),(-105.45 37.58),(-105.44 37.58))"},
                 {"Trail", "MULTILINESTRING ((-105.5 37.5,-105.4 37.5),(-105.4 37.5,-105.4 37.6))"},
                 {"Mixed", "GEOMETRYCOLLECTION (POINT (-105.43 37.57),"
                           "LINESTRING (-105.43 37.57,-105.42 37.57))"}});
  BuildOptions o = optionsFor(dir, "in.geojson");
  o.heightsFrom = writeDem(dir);
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  // Lakes: one outline each; the trail: one line a part.
  EXPECT_EQ(result.shapes, 2u + 3u + 2u + 2u);
  EXPECT_EQ(result.skipped, 0u);

  // Every shape is an object of the engine's that the viewer draws, with
  // its feature's fields: icons and lines with heights only.
  const ReadBackResult back = readCollectionBack(o.output);
  EXPECT_EQ(back.entries, 9u);
  EXPECT_EQ(back.readable, 9u);
  EXPECT_TRUE(back.unreadable.empty());
  shptoc::TocFile toc;
  toc.read(o.output + ".toc");
  std::map<std::string, unsigned> shapesNamed;
  std::set<std::uint32_t> types;
  for (const auto& t : toc.getShapeTemplates())
    types.insert(t.second.getGeometryType());
  EXPECT_EQ(types, (std::set<std::uint32_t>{wkbPoint25D, wkbLineString25D}));
  toc.getRootGroup("").enumShapes([&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) {
    ++shapesNamed[e.name];
  });
  // Each part says which it is, so that the search's results of one feature
  // can be told apart.
  EXPECT_EQ(shapesNamed, (std::map<std::string, unsigned>{{"Twin Lakes (part 1 of 2)", 1},
                                                          {"Twin Lakes (part 2 of 2)", 1},
                                                          {"Cairns (part 1 of 3)", 1},
                                                          {"Cairns (part 2 of 3)", 1},
                                                          {"Cairns (part 3 of 3)", 1},
                                                          {"Trail (part 1 of 2)", 1},
                                                          {"Trail (part 2 of 2)", 1},
                                                          {"Mixed (part 1 of 2)", 1},
                                                          {"Mixed (part 2 of 2)", 1}}));
  const auto vertices = verticesOf(o.output);
  // An outline is closed: it ends where it starts.
  for (const char* name : {"Twin Lakes (part 1 of 2)", "Twin Lakes (part 2 of 2)"}) {
    const std::vector<OGRPoint>& lake = vertices.at(name);
    ASSERT_GE(lake.size(), 4u) << name;
    EXPECT_NEAR(lake.front().getX(), lake.back().getX(), 1e-6) << name;
    EXPECT_NEAR(lake.front().getY(), lake.back().getY(), 1e-6) << name;
  }
}

TEST(ShapeBuilder, ReadingBackNamesWhatTheViewerCannotRead) {
  // A collection as the builder once wrote it: a multi-polygon template,
  // which the engine makes no objects of.
  testsupport::TempDir dir;
  ShapeCollection collection;
  collection.toc().setSpatialReference("+proj=utm +zone=13 +datum=WGS84 +units=m +no_defs");
  shptoc::ShapeTemplate& multi = collection.toc().shapeTemplates()[0];
  multi.setGeometryType(wkbMultiPolygon);
  shptoc::ShapeTemplate& single = collection.toc().shapeTemplates()[1];
  single.setGeometryType(wkbPoint);
  auto wkbOf = [](const char* wkt) {
    OGRGeometry* g = nullptr;
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &g);
    std::string bytes(static_cast<std::size_t>(g->WkbSize()), '\0');
    g->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&bytes[0]), wkbVariantOldOgc);
    OGRGeometryFactory::destroyGeometry(g);
    return bytes;
  };
  collection.addShape("", {}, "lakes", 7, 0,
                      encodeRecord(multi, {}, wkbOf("MULTIPOLYGON (((0 0,1 0,1 1,0 0)))")));
  collection.addShape("", {}, "cairn", 8, 1, encodeRecord(single, {}, wkbOf("POINT (1 2)")));
  // A point template whose record holds a line: no point comes of it.
  collection.addShape("", {}, "stray", 9, 1, encodeRecord(single, {}, wkbOf("LINESTRING (0 0,1 1)")));
  // Lines without heights and polygons, as it wrote them too: the viewer
  // refuses the one and draws nothing of the other.
  shptoc::ShapeTemplate& flat = collection.toc().shapeTemplates()[2];
  flat.setGeometryType(wkbLineString);
  collection.addShape("", {}, "river", 10, 2, encodeRecord(flat, {}, wkbOf("LINESTRING (0 0,1 1)")));
  shptoc::ShapeTemplate& area = collection.toc().shapeTemplates()[3];
  area.setGeometryType(wkbPolygon25D);
  collection.addShape("", {}, "lake", 11, 3,
                      encodeRecord(area, {}, wkbOf("POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))")));
  const std::string base = (dir / "old").string();
  collection.write(base, 1);
  const ReadBackResult back = readCollectionBack(base);
  EXPECT_EQ(back.entries, 5u);
  EXPECT_EQ(back.readable, 1u);
  EXPECT_EQ(back.unreadable, (std::vector<std::uint32_t>{7, 9, 10, 11}));
  ASSERT_EQ(back.reasons.size(), 4u);
  EXPECT_EQ(back.reasons[0], "the engine makes no shape object of its geometry type");
  EXPECT_EQ(back.reasons[1], "its record gives no geometry of the template's type");
  EXPECT_EQ(back.reasons[2], "SHPObjectGeometryPortLineString3fAdapter: Unsupported geometry type.");
  EXPECT_EQ(back.reasons[3], "the viewer draws nothing of a 3D Polygon");
  EXPECT_THROW(readCollectionBack((dir / "none").string()), std::runtime_error);
}

TEST(ShapeBuilder, RefusesALayerOneUtmZoneCannotHold) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  // Zone 13 runs from 108 to 102 degrees west; a degree beyond still holds.
  writeFeatures("GeoJSON", (dir / "near.geojson").string(), "near", &wgs84, wkbPoint,
                {{"west", "POINT (-108.9 37.5)"}, {"east", "POINT (-101.2 37.5)"}});
  BuildOptions o = optionsFor(dir, "near.geojson");
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_NE(result.spatialReference.find("+zone=13 "), std::string::npos);

  writeFeatures("GeoJSON", (dir / "world.geojson").string(), "world", &wgs84, wkbPoint,
                {{"Blanca Peak", "POINT (-105.4856 37.5775)"},
                 {"Everest", "POINT (86.925 27.988)"},
                 {"Little Bear Peak", "POINT (-105.4972 37.5667)"},
                 {"Aconcagua", "POINT (-70.011 -32.653)"}});
  o = optionsFor(dir, "world.geojson");
  o.output = (dir / "world").string();
  EXPECT_FALSE(buildShapeCollection(o, result, error));
  EXPECT_NE(error.find("more than one UTM zone holds: 4 features"), std::string::npos) << error;
  EXPECT_NE(error.find(". Build a geographic collection, which holds them all: --target-srs EPSG:4326"),
            std::string::npos)
      << error;
  // Those that lie outside the chosen zone are named; nothing is written.
  for (const char* name : {"Blanca Peak", "Everest", "Little Bear Peak", "Aconcagua"})
    EXPECT_NE(error.find(name), std::string::npos) << name << ": " << error;
  EXPECT_NE(error.find("feature 1 of layer 'world' (Everest)"), std::string::npos) << error;
  EXPECT_FALSE(boost::filesystem::exists((dir / "world.toc").string()));

  // An explicit zone is held to the same reach.
  o.targetSrs = "EPSG:32613";
  EXPECT_FALSE(buildShapeCollection(o, result, error));
  EXPECT_NE(error.find("2 features lie outside zone 13"), std::string::npos) << error;
  EXPECT_EQ(error.find("feature 0 of layer 'world' (Blanca Peak)"), std::string::npos) << error;
  EXPECT_NE(error.find("(Everest)"), std::string::npos) << error;

  // The advice works: the geographic collection holds every one of them,
  // where they are, and the viewer reads them all.
  o.targetSrs = "EPSG:4326";
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.shapes, 4u);
  EXPECT_EQ(readCollectionBack(o.output).readable, 4u);
  const auto vertices = verticesOf(o.output);
  EXPECT_NEAR(vertices.at("Everest").at(0).getX(), 86.925, 1e-9);
  EXPECT_NEAR(vertices.at("Aconcagua").at(0).getY(), -32.653, 1e-9);
}

// Heights of lines and polygons are stored as the viewer reads them, in
// tenths of a metre; flat geometry stays flat.
TEST(ShapeBuilder, StoresHeightsOfEveryVertexInTenthsOfAMetre) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "in.geojson").string(), "ridges", &wgs84, wkbUnknown,
                {{"Ridge", "LINESTRING Z (-105.50 37.57 4000,-105.49 37.57 4100.5,-105.48 37.57 4372)"},
                 {"Basin", "POLYGON Z ((-105.50 37.60 3000,-105.49 37.60 3001,-105.49 37.61 3002,"
                           "-105.50 37.60 3000))"},
                 {"Flat", "LINESTRING (-105.50 37.50,-105.40 37.50)"}});
  BuildOptions o = optionsFor(dir, "in.geojson");
  o.heightsFrom = writeDem(dir);
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  ASSERT_EQ(result.shapes, 3u);

  shptoc::TocFile toc;
  toc.read(o.output + ".toc");
  shptoc::LocalShapeDataLoader loader;
  loader.load(o.output + ".idx", o.output + ".dat");
  std::map<std::string, std::vector<double>> heights;
  toc.getRootGroup("").enumShapes([&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) {
    const shptoc::ShapeTemplate& t = toc.getShapeTemplates().at(e.templateIndex);
    auto defn = new OGRFeatureDefn("ridges");
    defn->Reference();
    for (const auto& field : t.getFieldDefs())
      defn->AddFieldDefn(field.get());
    {
      OGRFeature feature(defn);
      if ((t.getGeometryType() & 0xFF) == wkbPolygon)
        feature.SetGeometryDirectly(new OGRPolygon());
      else
        feature.SetGeometryDirectly(new OGRLineString());
      t.restoreFeatureData(&feature, loader.getData(e.id));
      const OGRGeometry* g = feature.GetGeometryRef();
      const OGRSimpleCurve* line = wkbFlatten(g->getGeometryType()) == wkbPolygon
                                       ? g->toPolygon()->getExteriorRing()
                                       : g->toSimpleCurve();
      for (int i = 0; i < line->getNumPoints(); ++i)
        heights[e.name].push_back(line->getZ(i));
    }
    defn->Release();
  });
  // Own heights stay; the flat line takes the ground's (checked below).
  EXPECT_EQ(heights["Ridge"], (std::vector<double>{40000, 41005, 43720}));
  EXPECT_EQ(heights["Basin"], (std::vector<double>{30000, 30010, 30020, 30000}));
  EXPECT_GT(heights["Flat"].size(), 2u);
}

// Lines without heights the viewer cannot draw and points without them it
// buries: the builder lays both on the ground of the elevation model it is
// given, with vertices close enough to follow the ground, and without one
// refuses the lines in one line of text.
TEST(ShapeBuilder, LaysShapesWithoutHeightsOnTheGround) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "in.geojson").string(), "places", &wgs84, wkbUnknown,
                {{"River", "LINESTRING (-105.50 37.50,-105.40 37.60)"},
                 {"Lake", "POLYGON ((-105.50 37.60,-105.49 37.60,-105.49 37.61,-105.50 37.60))"},
                 {"Hut", "POINT (-105.45 37.55)"},
                 {"Summit", "POINT Z (-105.44 37.56 4100)"}});
  BuildOptions o = optionsFor(dir, "in.geojson");
  BuildResult result;
  std::string error;
  EXPECT_FALSE(buildShapeCollection(o, result, error));
  EXPECT_EQ(error, "2 features of " + o.input +
                       " have lines or outlines without heights, which the viewer cannot draw "
                       "(feature 0 of layer 'places' (River), feature 1 of layer 'places' (Lake)); "
                       "give --heights-from DEM to lay them on that elevation model's ground");
  EXPECT_FALSE(boost::filesystem::exists(o.output + ".toc"));

  o.heightsFrom = writeDem(dir);
  o.targetSrs = "EPSG:4326";
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.skipped, 0u);
  const ReadBackResult back = readCollectionBack(o.output);
  EXPECT_EQ(back.readable, 4u);
  const auto vertices = verticesOf(o.output);
  // A 0.14-degree river with a vertex every model sample or closer.
  ASSERT_GE(vertices.at("River").size(), 100u);
  for (const char* name : {"River", "Lake", "Hut"})
    for (const OGRPoint& p : vertices.at(name)) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(p.Is3D());
      EXPECT_NEAR(p.getZ(), 10 * ground(p.getX(), p.getY()), 0.5);
    }
  EXPECT_DOUBLE_EQ(vertices.at("Summit").at(0).getZ(), 41000);

  // A line that runs past the model's edge is cut there and keeps its part
  // on the model, with a line that says how many of its vertices lay off;
  // a point or a line wholly off the model has no ground and is left out.
  writeFeatures("GeoJSON", (dir / "far.geojson").string(), "far", &wgs84, wkbUnknown,
                {{"Far", "LINESTRING (-105.50 37.50,-105.40 37.50,-105.00 37.50)"},
                 {"Near", "POINT (-105.45 37.55)"},
                 {"Off", "POINT (-105.00 37.55)"},
                 {"Gone", "LINESTRING (-105.20 37.50,-105.10 37.52)"}});
  o = optionsFor(dir, "far.geojson");
  o.output = (dir / "far").string();
  o.heightsFrom = (dir / "dem.tif").string();
  o.targetSrs = "EPSG:4326";
  {
    testsupport::LogCapture log;
    ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
    EXPECT_EQ(log.count("1 vertices of 1 lines of " + o.input + " lie off the elevation model " + o.heightsFrom +
                        "; the lines are cut at its edge and their parts on it kept (feature 0 of layer 'far' "
                        "(Far))"),
              1u);
    // Features wholly off the model: one line for them all.
    EXPECT_EQ(log.count("2 features of " + o.input + " lie off the elevation model " + o.heightsFrom +
                        ", which gives them no heights there; skipped (feature 2 of layer 'far' (Off), "
                        "feature 3 of layer 'far' (Gone))"),
              1u);
    EXPECT_EQ(log.count("lies off the elevation model"), 0u);
  }
  EXPECT_EQ(result.shapes, 2u);
  EXPECT_EQ(result.skipped, 2u);
  EXPECT_EQ(result.cutVertices, 1u);
  const auto far = verticesOf(o.output);
  ASSERT_EQ(far.count("Far"), 1u);
  const std::vector<OGRPoint>& kept = far.at("Far");
  ASSERT_GE(kept.size(), 100u);
  EXPECT_DOUBLE_EQ(kept.front().getX(), -105.5);
  // Up to the model's last sample, a thousandth of a degree from its edge.
  EXPECT_NEAR(kept.back().getX(), -105.3, 0.0011);
  for (const OGRPoint& p : kept) {
    EXPECT_LE(p.getX(), -105.3 + 1e-9);
    // Beyond the last sample's centre the ground drawn is the grid's edge,
    // which the dataset builder fills from the samples around it: within a
    // sample's rise (1 m) of the edge sample's height.
    EXPECT_NEAR(p.getZ(), 10 * ground(std::min(p.getX(), -105.3005), p.getY()), p.getX() > -105.3005 ? 10.0 : 0.5);
  }

  o.heightsFrom = (dir / "none.tif").string();
  EXPECT_FALSE(buildShapeCollection(o, result, error));
  EXPECT_EQ(error, "cannot open '" + o.heightsFrom + "' as an elevation model");
}

// A world's places over one region: the places off the model are told in
// one line, with how many and the first few names, not a line each.
TEST(ShapeBuilder, PlacesOffTheModelAreToldInOneLine) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  std::vector<std::pair<std::string, std::string>> places{{"Near", "POINT (-105.45 37.55)"}};
  for (int i = 0; i < 40; ++i)
    places.emplace_back("Far" + std::to_string(i), "POINT (" + std::to_string(10 + i) + " 45)");
  std::vector<std::pair<const char*, const char*>> features;
  for (const auto& place : places)
    features.emplace_back(place.first.c_str(), place.second.c_str());
  writeFeatures("GeoJSON", (dir / "world.geojson").string(), "world", &wgs84, wkbUnknown, features);
  BuildOptions o = optionsFor(dir, "world.geojson");
  o.heightsFrom = writeDem(dir);
  o.targetSrs = "EPSG:4326";
  BuildResult result;
  std::string error;
  testsupport::LogCapture log;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.shapes, 1u);
  EXPECT_EQ(result.skipped, 40u);
  EXPECT_EQ(log.count("lie off the elevation model"), 1u);
  EXPECT_EQ(log.count("40 features of " + o.input + " lie off the elevation model " + o.heightsFrom +
                      ", which gives them no heights there; skipped (feature 1 of layer 'world' (Far0), "
                      "feature 2 of layer 'world' (Far1), feature 3 of layer 'world' (Far2), feature 4 of "
                      "layer 'world' (Far3), feature 5 of layer 'world' (Far4) and 35 more)"),
            1u);
}

// A layer written in three dimensions whose every height is 0 has none: with
// an elevation model its shapes lie on the ground, with a line saying so. A
// 0 among real heights is a height (a shore at sea level) and stays.
TEST(ShapeBuilder, LayerOfOnlyZeroHeightsIsLaidOnTheGround) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "zeros.geojson").string(), "zeros", &wgs84, wkbUnknown,
                {{"Track", "LINESTRING Z (-105.50 37.50 0,-105.45 37.55 0)"},
                 {"Hut", "POINT Z (-105.45 37.55 0)"}});
  writeFeatures("GeoJSON", (dir / "shore.geojson").string(), "shore", &wgs84, wkbUnknown,
                {{"Shore", "LINESTRING Z (-105.50 37.50 0,-105.45 37.55 0)"},
                 {"Pier", "LINESTRING Z (-105.50 37.52 0,-105.49 37.52 2.5)"}});
  writeDem(dir);
  struct Case {
    const char* input;
    std::vector<const char*> onGround, atZero;
    std::size_t lines;
  };
  for (const Case& c : {Case{"zeros.geojson", {"Track", "Hut"}, {}, 1},
                        Case{"shore.geojson", {}, {"Shore"}, 0}}) {
    SCOPED_TRACE(c.input);
    BuildOptions o = optionsFor(dir, c.input);
    o.output = (dir / c.input).string() + "-out";
    o.heightsFrom = (dir / "dem.tif").string();
    o.targetSrs = "EPSG:4326";
    BuildResult result;
    std::string error;
    {
      testsupport::LogCapture log;
      ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
      EXPECT_EQ(log.count("stores a height of 0 m at every vertex; taken as no heights, its shapes are laid on "
                          "the ground of " + o.heightsFrom),
                c.lines);
    }
    const auto vertices = verticesOf(o.output);
    for (const char* name : c.onGround) {
      SCOPED_TRACE(name);
      ASSERT_FALSE(vertices.at(name).empty());
      for (const OGRPoint& p : vertices.at(name))
        EXPECT_NEAR(p.getZ(), 10 * ground(p.getX(), p.getY()), 0.5);
    }
    for (const char* name : c.atZero) {
      SCOPED_TRACE(name);
      ASSERT_EQ(vertices.at(name).size(), 2u);
      for (const OGRPoint& p : vertices.at(name))
        EXPECT_EQ(p.getZ(), 0);
    }
  }
}

namespace {

// A shape's stored fields by name, read as the viewer reads the record.
std::map<std::string, std::map<std::string, std::string>> fieldsOf(const std::string& base,
                                                                   const std::string& key = "") {
  shptoc::TocFile toc;
  toc.read(base + ".toc");
  shptoc::LocalShapeDataLoader loader;
  loader.load(base + ".idx", base + ".dat");
  std::map<std::string, std::map<std::string, std::string>> fields;
  toc.getRootGroup(key).enumShapes([&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) {
    const shptoc::ShapeTemplate& t = toc.getShapeTemplates().at(e.templateIndex);
    auto defn = new OGRFeatureDefn("shapes");
    defn->Reference();
    for (const auto& field : t.getFieldDefs())
      defn->AddFieldDefn(field.get());
    {
      OGRFeature feature(defn);
      if ((t.getGeometryType() & 0xFF) == wkbPoint)
        feature.SetGeometryDirectly(new OGRPoint());
      else
        feature.SetGeometryDirectly(new OGRLineString());
      t.restoreFeatureData(&feature, loader.getData(e.id));
      for (int i = 0; i < feature.GetFieldCount(); ++i)
        fields[e.name][feature.GetFieldDefnRef(i)->GetNameRef()] = feature.GetFieldAsString(i);
    }
    defn->Release();
  });
  return fields;
}

// Metres between two geographic points on a sphere; enough for a few
// hundred kilometres at the precision a test of drawing distances needs.
double metresBetween(double lon0, double lat0, double h0, double lon1, double lat1, double h1) {
  constexpr double r = 6371000.0, k = 3.14159265358979323846 / 180.0;
  const auto cartesian = [&](double lon, double lat, double h, double out[3]) {
    out[0] = (r + h) * std::cos(lat * k) * std::cos(lon * k);
    out[1] = (r + h) * std::cos(lat * k) * std::sin(lon * k);
    out[2] = (r + h) * std::sin(lat * k);
  };
  double a[3], b[3];
  cartesian(lon0, lat0, h0, a);
  cartesian(lon1, lat1, h1, b);
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

// The viewer draws a line while the camera is within the line's DISTANCE
// of the centre of its box, fading it over the last tenth. A river 1.5 km
// from the camera whose box centre lies 36 km away (a long one, seen from
// near its end) must be drawn fully: its DISTANCE reaches past the centre
// by what the camera stands from the line, plus the fading. Short lines
// keep about the viewer's own 20 km; points keep the viewer's default; a
// DISTANCE the command line sets is kept.
TEST(ShapeBuilder, LinesAreDrawnWhereverTheCameraIsNearAnyPartOfThem) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  // Westward along the Rhine's valley, about 80 km, descending.
  writeFeatures("GeoJSON", (dir / "rivers.geojson").string(), "rivers", &wgs84, wkbUnknown,
                {{"Rhine", "LINESTRING Z (9.95 46.62 1600,9.70 46.75 1000,9.53 46.85 590,9.50 47.05 420,"
                           "9.52 47.20 410)"},
                 {"Brook", "LINESTRING Z (9.53 46.85 590,9.535 46.852 595)"},
                 {"Hut", "POINT Z (9.53 46.86 700)"}});
  BuildOptions o = optionsFor(dir, "rivers.geojson");
  o.targetSrs = "EPSG:32632";
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  auto fields = fieldsOf(o.output);
  ASSERT_EQ(fields.count("Rhine"), 1u);
  const double rhine = std::stod(fields["Rhine"]["DISTANCE"]);
  const double brook = std::stod(fields["Brook"]["DISTANCE"]);
  EXPECT_EQ(fields["Hut"].count("DISTANCE"), 0u) << "a point keeps the viewer's default";

  // The box's centre, and cameras 1.5 km from each vertex, on the side
  // away from the centre (the farthest a camera that near can stand).
  const double centreLon = (9.50 + 9.95) / 2, centreLat = (46.62 + 47.20) / 2, centreH = (410 + 1600) / 2.0;
  const double vertices[][3] = {{9.95, 46.62, 1600}, {9.70, 46.75, 1000}, {9.53, 46.85, 590},
                                {9.50, 47.05, 420}, {9.52, 47.20, 410}};
  double farthest = 0;
  for (const auto& v : vertices) {
    const double d = metresBetween(v[0], v[1], v[2], centreLon, centreLat, centreH) + 1500;
    farthest = std::max(farthest, d);
    SCOPED_TRACE(v[0]);
    EXPECT_LT(d, 0.9 * rhine) << "a camera 1.5 km from the line sees it faded or not at all";
  }
  EXPECT_GT(farthest, 36000.0) << "the test's river is as long as the case it stands for";
  EXPECT_LT(rhine, 2.5 * farthest) << "drawn from far beyond where it is near";
  // A short line: the viewer's 20 km, from any part of it.
  EXPECT_GE(brook * 0.9, 20000.0);
  EXPECT_LT(brook, 24000.0);

  o.constants = {{"DISTANCE", "5000", shptoc::ShapeTemplate::Real}};
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  fields = fieldsOf(o.output);
  EXPECT_EQ(std::stod(fields["Rhine"]["DISTANCE"]), 5000.0);
  EXPECT_EQ(std::stod(fields["Hut"]["DISTANCE"]), 5000.0);
}

// Without a mapping or constant for them, points get an icon and its size,
// every shape a colour and its innermost group as its category; a field
// the command line gives wins over its default.
TEST(ShapeBuilder, DefaultsGiveShapesALookTheViewerShows) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "mine.geojson").string(), "mine", &wgs84, wkbUnknown,
                {{"Hut", "POINT Z (-105.45 37.55 3500)"}, {"Path", "LINESTRING Z (-105.50 37.50 3000,-105.45 37.55 3500)"}});
  BuildOptions o = optionsFor(dir, "mine.geojson");
  o.group = {"Mine", "Huts"};
  o.languages = {"DE", "EN", "IT"};
  o.defaultIcon = "place.png";
  o.defaultSize = 400;
  o.defaultColor = "#d62818";
  o.categoryFromGroup = true;
  o.iconsOnTheirPoint = true;
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.topGroups, std::vector<std::string>{"Mine"});
  EXPECT_EQ(result.rootShapes, 0u);
  for (const char* key : {"DE", "EN", "IT"}) {
    SCOPED_TRACE(key);
    auto fields = fieldsOf(o.output, key);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields["Hut"]["ICON"], "place.png");
    EXPECT_EQ(std::stod(fields["Hut"]["SIZE"]), 400.0);
    EXPECT_EQ(fields["Hut"]["COLOR"], "#d62818");
    EXPECT_EQ(fields["Hut"]["CATEGORY"], "Huts");
    // The pin stands on its point (the viewer's default raised it 100 m)
    // and stays whole up to the camera (the default hid it within 500 m).
    EXPECT_EQ(std::stod(fields["Hut"]["ICON_HOEHE"]), 0.0);
    EXPECT_EQ(std::stod(fields["Hut"]["DIST_OUT"]), -500.0);
    EXPECT_EQ(fields["Path"].count("DIST_OUT"), 0u) << "a line's DIST_OUT is its far distance";
    EXPECT_EQ(fields["Path"]["ICON"], "") << "a line without an icon of its own has none";
    EXPECT_EQ(fields["Path"]["COLOR"], "#d62818");
    EXPECT_EQ(fields["Path"]["CATEGORY"], "Huts");
  }

  o.constants = {{"ICON", "summit.png", shptoc::ShapeTemplate::String},
                 {"CATEGORY", "Summits", shptoc::ShapeTemplate::String}};
  o.fields.push_back({"COLOR", "name", -1});
  o.group = {};
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.rootShapes, 2u);
  o.constants.push_back({"ICON_HOEHE", "30", shptoc::ShapeTemplate::Real});
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  auto fields = fieldsOf(o.output, "EN");
  EXPECT_EQ(std::stod(fields["Hut"]["ICON_HOEHE"]), 30.0) << "a height given wins";
  EXPECT_EQ(fields["Hut"]["ICON"], "summit.png");
  EXPECT_EQ(fields["Hut"]["CATEGORY"], "Summits");
  EXPECT_EQ(fields["Hut"]["COLOR"], "Hut");
}

// A river that leaves the elevation model and comes back is cut into pieces,
// each a shape of its own: their entries and NAMEs say which piece each is,
// so that the search's results for the river can be told apart. A feature
// of one shape keeps its name; so does a feature without one.
TEST(ShapeBuilder, ThePiecesOfOneFeatureSayWhichPieceTheyAre) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "rivers.geojson").string(), "rivers", &wgs84, wkbUnknown,
                {{"Rhein", "LINESTRING (-105.50 37.50,-105.35 37.50,-105.20 37.50,-105.35 37.52,-105.40 37.52,"
                           "-105.20 37.54,-105.35 37.56)"},
                 {"Inn", "LINESTRING (-105.50 37.45,-105.40 37.45)"},
                 {"", "MULTILINESTRING ((-105.50 37.60,-105.45 37.60),(-105.44 37.60,-105.40 37.60))"}});
  BuildOptions o = optionsFor(dir, "rivers.geojson");
  o.heightsFrom = writeDem(dir);
  o.targetSrs = "EPSG:4326";
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.shapes, 3u + 1u + 2u);
  std::vector<std::string> entries;
  shptoc::TocFile toc;
  toc.read(o.output + ".toc");
  toc.getRootGroup("").enumShapes(
      [&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) { entries.push_back(e.name); });
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 4),
            (std::vector<std::string>{"Rhein (part 1 of 3)", "Rhein (part 2 of 3)", "Rhein (part 3 of 3)", "Inn"}));
  EXPECT_NE(entries[4], entries[5]) << "nameless parts are named by their ids";
  auto fields = fieldsOf(o.output);
  for (const char* name : {"Rhein (part 1 of 3)", "Rhein (part 2 of 3)", "Rhein (part 3 of 3)", "Inn"})
    EXPECT_EQ(fields[name]["NAME"], name);
}

// A collection's three files carry one stamp, from their content, so that a
// reader tells a table from another build's index and data; two builds of
// other shapes differ, two of the same shapes write the same bytes.
TEST(ShapeBuilder, TheThreeFilesOfABuildCarryOneStamp) {
  testsupport::TempDir dir;
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "a.geojson").string(), "a", &wgs84, wkbUnknown, {{"Hut", "POINT Z (-105.45 37.55 3500)"}});
  writeFeatures("GeoJSON", (dir / "b.geojson").string(), "b", &wgs84, wkbUnknown, {{"Hut", "POINT Z (-105.45 37.56 3500)"}});
  std::vector<std::uint32_t> stamps;
  for (const char* input : {"a.geojson", "b.geojson", "a.geojson"}) {
    BuildOptions o = optionsFor(dir, input);
    o.output = (dir / (std::string("out-") + std::to_string(stamps.size()))).string();
    BuildResult result;
    std::string error;
    ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
    shptoc::TocFile toc;
    toc.read(o.output + ".toc");
    EXPECT_NE(toc.getHeaderWord(), 0u);
    EXPECT_EQ(shptoc::indexStamp(o.output + ".idx"), toc.getHeaderWord());
    EXPECT_EQ(shptoc::dataStamp(o.output + ".dat"), toc.getHeaderWord());
    EXPECT_TRUE(shptoc::filesBelongTogether(toc.getHeaderWord(), o.output + ".idx", o.output + ".dat"));
    EXPECT_EQ(fieldsOf(o.output).count("Hut"), 1u) << "the records still read";
    stamps.push_back(toc.getHeaderWord());
  }
  EXPECT_NE(stamps[0], stamps[1]);
  EXPECT_EQ(stamps[0], stamps[2]);
  const std::string first = (dir / "out-0").string(), second = (dir / "out-1").string();
  EXPECT_FALSE(shptoc::filesBelongTogether(stamps[0], second + ".idx", first + ".dat"));
  EXPECT_FALSE(shptoc::filesBelongTogether(stamps[0], first + ".idx", second + ".dat"));
}

// Rows 1e-7 degrees apart under columns of 0.001: three rows of 300.
std::string writeFineModel(const testsupport::TempDir& dir) {
  GDALAllRegister();
  const std::string dem = (dir / "fine.tif").string();
  std::unique_ptr<GDALDataset> raster(
      GetGDALDriverManager()->GetDriverByName("GTiff")->Create(dem.c_str(), 300, 3, 1, GDT_Float32, nullptr));
  EXPECT_TRUE(raster);
  if (!raster)
    return dem;
  double gt[6] = {-105.6, 0.001, 0, 37.7, 0, -1e-7};
  raster->SetGeoTransform(gt);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  raster->SetSpatialRef(&wgs84);
  std::vector<float> heights(900, 2000.0f);
  EXPECT_EQ(raster->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 300, 3, heights.data(), 300, 3, GDT_Float32, 0, 0,
                                               nullptr),
            CE_None);
  return dem;
}

// A model whose samples are 1e-7 degrees apart once gave a line of 0.1
// degrees a million vertices (9.9 million and a gigabyte for a degree).
TEST(ShapeBuilder, ALineOnAModelOfTinySamplesGetsABoundedNumberOfVertices) {
  testsupport::TempDir dir;
  const std::string dem = writeFineModel(dir);
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "in.geojson").string(), "places", &wgs84, wkbUnknown,
                {{"Path", "LINESTRING (-105.55 37.69999985,-105.5 37.69999985,-105.45 37.69999985)"}});
  BuildOptions o = optionsFor(dir, "in.geojson");
  o.heightsFrom = dem;
  o.targetSrs = "EPSG:4326";
  BuildResult result;
  std::string error;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.skipped, 0u);
  const auto vertices = verticesOf(o.output);
  EXPECT_GE(vertices.at("Path").size(), std::size_t(shapebuilder::TerrainHeights::kMaxDrapedVertices) / 2);
  EXPECT_LE(vertices.at("Path").size(), std::size_t(shapebuilder::TerrainHeights::kMaxDrapedVertices) + 3);
}

// Each line within its own bound still took gigabytes for a file of many
// short lines: the whole collection gains at most its budget of vertices,
// and a line says how many lines follow the ground more loosely.
TEST(ShapeBuilder, ManyLinesOnAModelOfTinySamplesStayWithinTheCollectionsBound) {
  testsupport::TempDir dir;
  const std::string dem = writeFineModel(dir);
  const OGRSpatialReference wgs84 = wgs84Srs();
  std::vector<std::string> names, lines;
  for (int i = 0; i < 12; ++i) {
    names.push_back("Path" + std::to_string(i));
    const double west = -105.59 + 0.02 * i;
    lines.push_back("LINESTRING (" + std::to_string(west) + " 37.69999985," + std::to_string(west + 0.015) +
                    " 37.69999985)");
  }
  std::vector<std::pair<const char*, const char*>> features;
  for (std::size_t i = 0; i < names.size(); ++i)
    features.emplace_back(names[i].c_str(), lines[i].c_str());
  writeFeatures("GeoJSON", (dir / "in.geojson").string(), "paths", &wgs84, wkbUnknown, features);
  BuildOptions o = optionsFor(dir, "in.geojson");
  o.heightsFrom = dem;
  o.targetSrs = "EPSG:4326";
  o.drapedVertexBudget = 100000;
  BuildResult result;
  std::string error;
  testsupport::LogCapture log;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  EXPECT_EQ(result.shapes, 12u);
  std::size_t total = 0;
  for (const auto& line : verticesOf(o.output))
    total += line.second.size();
  // The budget, and each line's own two vertices and one per segment.
  EXPECT_LE(total, o.drapedVertexBudget + 12 * 3);
  // The first lines are as dense as the bound per line allows.
  EXPECT_GE(verticesOf(o.output).at("Path0").size(), std::size_t(shapebuilder::TerrainHeights::kMaxDrapedVertices) / 2);
  EXPECT_EQ(log.count("lines of " + o.input + " follow the ground of " + dem +
                      " more loosely than its samples: the 100000 vertices a collection may gain from the "
                      "ground were spent"),
            1u);
}

namespace {

// A steep model of samples 5' apart, as whole alpine models come: 16 x 16
// heights from 500 to 3800 m at random, from 10.5 degrees east and 47.75
// north. `heights` gets them row by row, north first.
constexpr double kSteepStep = 1.0 / 12.0;
std::string writeSteepModel(const testsupport::TempDir& dir, std::vector<float>& heights) {
  GDALAllRegister();
  const std::string path = (dir / "steep.tif").string();
  const int n = 16;
  std::unique_ptr<GDALDataset> dem(
      GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), n, n, 1, GDT_Float32, nullptr));
  double gt[6] = {10.5, kSteepStep, 0, 47.75, 0, -kSteepStep};
  dem->SetGeoTransform(gt);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  dem->SetSpatialRef(&wgs84);
  heights.resize(std::size_t(n) * n);
  std::uint32_t state = 12345;
  for (float& h : heights) {
    state = state * 1664525u + 1013904223u;
    h = float(500.0 + 3300.0 * double(state >> 8) / double(1u << 24));
  }
  EXPECT_EQ(dem->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, n, n, heights.data(), n, n, GDT_Float32, 0, 0, nullptr),
            CE_None);
  return path;
}

// The model's own height, bilinear between its samples.
double ownHeight(const std::vector<float>& heights, double lon, double lat) {
  const double x = (lon - 10.5) / kSteepStep - 0.5, y = (47.75 - lat) / kSteepStep - 0.5;
  const int c = int(std::floor(x)), r = int(std::floor(y));
  const double fx = x - c, fy = y - r;
  const auto at = [&](int col, int row) { return double(heights[std::size_t(row) * 16 + std::size_t(col)]); };
  return (at(c, r) * (1 - fx) + at(c + 1, r) * fx) * (1 - fy) + (at(c, r + 1) * (1 - fx) + at(c + 1, r + 1) * fx) * fy;
}

} // namespace

// Places given their heights from a model stand on the ground the viewer
// draws of it: the dataset builder's grid of the model, flat between its
// samples. The model's own samples, bilinear, part from that ground by
// hundreds of metres in steep terrain, leaving places under it, unseen.
TEST(ShapeBuilder, PlacesFromAModelStandOnTheGroundTheViewerDrawsOfIt) {
  testsupport::TempDir dir;
  std::vector<float> samples;
  const std::string dem = writeSteepModel(dir, samples);
  // The dataset the own-data steps build first: korvane-dataset-builder --dem.
  datasetbuilder::BuildOptions region;
  region.dem = dem;
  region.output = (dir / "region").string();
  region.quiet = true;
  region.textures = false;
  datasetbuilder::BuildResult built;
  std::string error;
  ASSERT_TRUE(datasetbuilder::DatasetBuilder(region).run(built, error)) << error;

  // Places inside the model, away from its edges.
  std::vector<std::string> names, wkts;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      names.push_back("P" + std::to_string(i) + "-" + std::to_string(j));
      wkts.push_back("POINT (" + std::to_string(10.7 + i * 0.1493) + " " + std::to_string(47.55 - j * 0.1031) + ")");
    }
  std::vector<std::pair<const char*, const char*>> features;
  for (std::size_t k = 0; k < names.size(); ++k)
    features.emplace_back(names[k].c_str(), wkts[k].c_str());
  const OGRSpatialReference wgs84 = wgs84Srs();
  writeFeatures("GeoJSON", (dir / "places.geojson").string(), "places", &wgs84, wkbPoint, features);
  BuildOptions o = optionsFor(dir, "places.geojson");
  o.heightsFrom = dem;
  o.targetSrs = "EPSG:4326";
  BuildResult result;
  ASSERT_TRUE(buildShapeCollection(o, result, error)) << error;
  const auto vertices = verticesOf(o.output);
  ASSERT_EQ(vertices.size(), names.size());

  // The ground the viewer draws: the dataset's, flat between its samples.
  IsoField drawn(trDatum::wgs84());
  ASSERT_TRUE(drawn.addSurface((region.output + "-iso.fld").c_str(), 0.0f, true, 0));
  double farthestOwn = 0;
  for (const auto& [name, points] : vertices) {
    SCOPED_TRACE(name);
    const OGRPoint& p = points.at(0);
    const float ground =
        drawn.getHeightAt(GeodCoordT<float>(float(p.getY()), float(p.getX())), 0.0f, ISO_TRIANGULATED, false);
    EXPECT_NEAR(p.getZ() / 10.0, double(ground), 1.0);
    farthestOwn = std::max(farthestOwn, std::abs(ownHeight(samples, p.getX(), p.getY()) - double(ground)));
  }
  // The fixture shows the fault: the model's own heights lie far off the drawn ground.
  EXPECT_GT(farthestOwn, 100.0);
}
