// Loading a local shape collection of 10,000 shapes (7,000 points, 3,000
// lifts of three points with an icon) into the shape database: the TOC is
// read and walked, every record read, checked and decoded into its OGR
// feature, and ingested (octree, stage renderables, tree handles).
//
// Anchors in the same run:
// - the raw read of the same TOC, index and data files with the CRC check
//   of every record against its TOC entry (what any loader must do);
// - a loop of OGR Memory-layer CreateFeature calls alone, one feature per
//   shape with the same fields and geometry (the OGR share of the load);
// - the work a load cannot do without, in plain calls: that raw read with
//   its CRC checks, those OGR features, the same renderables entered into a
//   stage (a line, its icon and the group node joining them per lift, an
//   icon per peak), each shape's first point placed in a point octree by
//   its UTM position, each shape filed by name under its group path, and
//   each shape's renderable mapped back to the shape; the load's table row
//   is held to it. The group nodes, the octree, the filing and the mapping
//   were once left out of it, although the load cannot do without them
//   either; so were the trace line of each group the walk enters, and the
//   open status of each lift: its icon filed under its status key with its
//   icon's stem, and the state to draw it in handed on (the benchmark's
//   database records it, where the program's sets the state's overlay on
//   the icon).
//
// The raw read goes through the same local loader as the load. While that
// loader sought and read each record on its own (two system calls a record,
// and the stream's buffer refilled each time), the raw read took about 50 ms
// and the load about 215 ms. It now holds a data file of this size whole:
// the raw read takes a seventh to a tenth of its old time and the load
// about 35 to 60 % of its old time, so the ratio grew while the load got
// faster. The OGR share alone (the Memory-layer anchor) is already more
// than the raw read.

#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/PointShapeOctree.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/routing/MappedRouting.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/path.hpp>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kShapes = 10000;
constexpr std::uint32_t kLines = 3000;

const bool kQuiet = [] {
  DEBUG_INFO_LEVEL = 0;
  return true;
}();

// The collection, written once into a temporary folder.
struct Written {
  Written() : service("NO_ENTRY_0=Huts\n") {
    alps::Collection c;
    c.collection = shapebuilder::ShapeCollection();
    c.collection.toc().setSpatialReference(alps::kSrs);
    c.collection.toc().shapeTemplates()[alps::kPointTemplate] = alps::pointTemplate();
    c.collection.toc().shapeTemplates()[alps::kLineTemplate] = alps::lineTemplate();
    for (std::uint32_t i = 0; i < kShapes; ++i) {
      const double e = alps::kEast + (i % 100) * 50.0, n = alps::kNorth + (i / 100) * 50.0;
      if (i < kLines)
        c.addLine(i + 1, {"Lifts", "Group " + std::to_string(i % 50)}, "Lift " + std::to_string(i),
                  {{e, n, 1500}, {e + 10, n, 1510}, {e + 20, n, 1520}},
                  {{"ICON", std::string("lift")}, {"ICON_POS", 0.25}, {"XML_GID", std::int32_t(i)}});
      else
        c.addPoint(i + 1, {"Peaks", "Group " + std::to_string(i % 50)}, "Peak " + std::to_string(i), e, n, 2000,
                   {{"ICON", std::string("peak")}, {"ICON_LABEL", std::string("Peak")}});
    }
    folder = service.env.dir() / "shapes";
    c.write(folder);
    base = (folder / "alps").string();
    service.configuration->getConfiguration().setString("LOCAL_SHAPE_TOC_BASENAME_0", base);
    records = c.collection.records();
    toc = c.collection.toc();
  }
  shapedbtest::ConfiguredService service;
  boost::filesystem::path folder;
  std::string base;
  std::map<std::uint32_t, std::string> records;
  shptoc::TocFile toc;
};

Written& written() {
  static Written w;
  return w;
}

void BM_LoadCollection(benchmark::State& state) {
  Written& w = written();
  auto geography = std::make_shared<GeographyAPI>();
  auto i18n = shapedbtest::languages("de");
  for (auto _ : state) {
    state.PauseTiming();
    auto renderer = std::make_shared<shapedbtest::HostRenderer>();
    auto database =
        shapedbtest::startedDatabase<shapedbtest::TestDatabase>(w.service.configuration, nullptr, geography, renderer, i18n);
    state.ResumeTiming();
    if (!database->loadLocalTOCDatabase(""))
      state.SkipWithError("load failed");
    state.PauseTiming();
    if (renderer->getNewShapeRenderStage()->countIcons() != kShapes)
      state.SkipWithError("not every shape was drawn");
    database.reset();
    renderer.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond);

// The three files read and every record checked; the good records.
std::size_t readAndCheck(const Written& w) {
  shptoc::TocFile toc;
  toc.read(w.base + ".toc");
  std::map<std::uint32_t, std::uint32_t> checksums;
  toc.getRootGroup("DE").enumShapes(
      [&checksums](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& entry) {
        checksums[entry.id] = entry.checksum;
      });
  shptoc::LocalShapeDataLoader loader;
  loader.load(w.base + ".idx", w.base + ".dat");
  std::size_t good = 0;
  for (const auto& entry : checksums) {
    const std::string record = loader.getData(entry.first);
    good += utils::calculateCrc32(record.data(), record.size()) == entry.second;
  }
  return good;
}

// The anchor: the three files read and every record checked.
void BM_RawReadWithCrc(benchmark::State& state) {
  Written& w = written();
  for (auto _ : state) {
    const std::size_t good = readAndCheck(w);
    if (good != kShapes)
      state.SkipWithError("checksum mismatch");
    benchmark::DoNotOptimize(good);
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_RawReadWithCrc)->Unit(benchmark::kMillisecond);

// The shapes' geometries as WKB, in the order of the collection.
struct ShapeWkb {
  std::vector<std::string> points, lines;
  ShapeWkb() {
    for (std::uint32_t i = 0; i < kShapes; ++i) {
      const double e = alps::kEast + (i % 100) * 50.0, n = alps::kNorth + (i / 100) * 50.0;
      if (i < kLines)
        lines.push_back(alps::wkbOf(alps::line({{e, n, 1500}, {e + 10, n, 1510}, {e + 20, n, 1520}})));
      else
        points.push_back(alps::wkbOf(alps::point(e, n, 2000)));
    }
  }
};

// One Memory layer per template, one CreateFeature per shape with its
// fields set and its geometry imported from the record's WKB; the failures.
std::size_t createFeatures(const ShapeWkb& wkbs, OGRSpatialReference& srs) {
  std::unique_ptr<GDALDataset> points(
      GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  std::unique_ptr<GDALDataset> lines(
      GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer* pointLayer = points->CreateLayer("MyLayer", &srs, wkbPoint25D, nullptr);
  OGRLayer* lineLayer = lines->CreateLayer("MyLayer", &srs, wkbLineString25D, nullptr);
  for (const auto& def : alps::pointTemplate().getFieldDefs())
    pointLayer->CreateField(def.get());
  for (const auto& def : alps::lineTemplate().getFieldDefs())
    lineLayer->CreateField(def.get());
  std::uint32_t i = 0;
  std::size_t failed = 0;
  for (const std::string& wkb : wkbs.lines) {
    OGRFeature feature(lineLayer->GetLayerDefn());
    feature.SetField("NAME", ("Lift " + std::to_string(i++)).c_str());
    feature.SetField("ICON", "lift");
    feature.SetField("ICON_POS", 0.25);
    feature.SetField("XML_GID", static_cast<int>(i));
    OGRGeometry* geometry = nullptr;
    OGRGeometryFactory::createFromWkb(wkb.data(), nullptr, &geometry, wkb.size());
    feature.SetGeometryDirectly(geometry);
    failed += lineLayer->CreateFeature(&feature) != OGRERR_NONE;
  }
  for (const std::string& wkb : wkbs.points) {
    OGRFeature feature(pointLayer->GetLayerDefn());
    feature.SetField("NAME", ("Peak " + std::to_string(i++)).c_str());
    feature.SetField("ICON", "peak");
    feature.SetField("ICON_LABEL", "Peak");
    OGRGeometry* geometry = nullptr;
    OGRGeometryFactory::createFromWkb(wkb.data(), nullptr, &geometry, wkb.size());
    feature.SetGeometryDirectly(geometry);
    failed += pointLayer->CreateFeature(&feature) != OGRERR_NONE;
  }
  benchmark::DoNotOptimize(pointLayer->GetFeatureCount() + lineLayer->GetFeatureCount());
  return failed;
}

// The anchor: one Memory layer per template, one CreateFeature per shape with
// its fields set and its geometry imported from the record's WKB.
void BM_MemoryLayerCreateFeature(benchmark::State& state) {
  GDALAllRegister();
  const ShapeWkb wkbs;
  OGRSpatialReference srs;
  srs.importFromProj4(alps::kSrs);
  for (auto _ : state)
    if (createFeatures(wkbs, srs) != 0)
      state.SkipWithError("CreateFeature failed");
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_MemoryLayerCreateFeature)->Unit(benchmark::kMillisecond);

// The anchor the load is held to: the raw read with its checks, the OGR
// features, the same renderables entered into a stage of its own, the
// octree of the shapes' first points, the shapes filed under their group
// paths, and their renderables mapped back to them.
void BM_ReadFeaturesAndRenderables(benchmark::State& state) {
  Written& w = written();
  GDALAllRegister();
  const ShapeWkb wkbs;
  OGRSpatialReference srs;
  srs.importFromProj4(alps::kSrs);
  const trDatum datum = trDatum::wgs84();
  const GeodCoordT<double> middle(47.0, 9.0);
  const Vector3<double> centre = datum.toCartesian(middle, 0.0);
  const Vector3<double> e = datum.getEastVector(middle), n = datum.getNorthVector(middle),
                        u = datum.getNormalVector(middle);
  const Matrix3x3T<double> orientation(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z);
  const auto settings = std::make_shared<ResidentIconRenderSettings>(
      32.0f, 10.0f, 0.0f, 100000.0f, "DejaVu Sans", 14, Vector4<float>(1, 1, 1, 1), true, 0.5f);
  GeographyAPI geography;
  for (auto _ : state) {
    state.PauseTiming();
    auto stage = std::make_unique<ShapeRenderStage>(centre, orientation, datum);
    auto liftIcons = std::make_unique<std::map<std::int32_t, std::vector<ShapeRenderableID>>>();
    auto iconStems = std::make_unique<std::unordered_map<ShapeRenderableID, std::string>>();
    auto statusDraws = std::make_unique<std::vector<std::pair<ShapeRenderableID, unsigned char>>>();
    auto octree = std::make_unique<PointShapeOctree>();
    // Group path to the names and identifiers of its shapes.
    auto tree = std::make_unique<std::map<std::vector<std::string>, std::vector<std::pair<std::string, std::uint32_t>>>>();
    auto shapeOf = std::make_unique<std::unordered_map<ShapeRenderableID, std::uint32_t>>();
    state.ResumeTiming();
    if (readAndCheck(w) != kShapes)
      state.SkipWithError("checksum mismatch");
    if (createFeatures(wkbs, srs) != 0)
      state.SkipWithError("CreateFeature failed");
    for (const char* top : {"Lifts", "Peaks"}) {
      korvaneLog::writeLine(korvaneLog::Kind::Info, 0, std::string("enumerating subgroup: ") + top);
      for (int g = 0; g < 50; ++g)
        korvaneLog::writeLine(korvaneLog::Kind::Info, 0, "enumerating subgroup: Group " + std::to_string(g));
    }
    for (std::uint32_t i = 0; i < kShapes; ++i) {
      const float east = static_cast<float>(alps::kEast + (i % 100) * 50.0);
      const float north = static_cast<float>(alps::kNorth + (i / 100) * 50.0);
      Vector3<double> position(0.0, 0.0, 0.0);
      const double height = i < kLines ? 1500.0 : 2000.0;
      if (!geography.transformUTMtoCartesian(Vector3<double>(east, north, height * 0.1), 32, false, position))
        state.SkipWithError("no UTM position");
      octree->insert(position, i + 1);
      const std::string name = (i < kLines ? "Lift " : "Peak ") + std::to_string(i);
      (*tree)[{i < kLines ? "Lifts" : "Peaks", "Group " + std::to_string(i % 50)}].emplace_back(name, i + 1);
      if (i < kLines) {
        const ShapeRenderableID line = stage->addLinestring(std::make_shared<ResidentLineString3<float>>(
                                 std::vector<Vector3<float>>{{east, north, 1500},
                                                             {east + 10, north, 1510},
                                                             {east + 20, north, 1520}},
                                 alps::kSrs),
                             {1, 0, 0, 1}, {1, 1, 0, 1}, 0.5f, 20.0f, 10.0f, 1e6f, 1e5f, false,
                             false);
        const ShapeRenderableID icon = stage->addShapeIcon(std::make_shared<ResidentPoint3<float>>(
                                Vector3<float>(east + 5, north, 1505), alps::kSrs),
                            "lift.png", name, settings);
        const ShapeRenderableID group = stage->addGroupNode();
        stage->addToParent(group, line);
        stage->addToParent(group, icon);
        (*shapeOf)[group] = i + 1;
        (*iconStems)[icon] = boost::filesystem::path("lift").stem().string();
        (*liftIcons)[static_cast<std::int32_t>(i)].push_back(icon);
        // The benchmark's database records the state to draw, as here.
        statusDraws->emplace_back(icon, OpenStatusTracker::kUnknownState);
      } else {
        (*shapeOf)[stage->addShapeIcon(std::make_shared<ResidentPoint3<float>>(
                                           Vector3<float>(east, north, 2000), alps::kSrs),
                                       "peak.png", name, settings)] = i + 1;
      }
    }
    state.PauseTiming();
    if (stage->countIcons() != kShapes || octree->size() != kShapes || shapeOf->size() != kShapes)
      state.SkipWithError("not every icon, point or renderable was entered");
    if (liftIcons->size() != kLines || iconStems->size() != kLines)
      state.SkipWithError("not every lift's status was filed");
    stage.reset();
    octree.reset();
    tree.reset();
    shapeOf.reset();
    liftIcons.reset();
    iconStems.reset();
    statusDraws.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_ReadFeaturesAndRenderables)->Unit(benchmark::kMillisecond);

// A streamed table of contents of 100,000 point entries, walked into the
// shape database with a network loader that takes the requests and answers
// none: all in one group, one group each, and one id shared by all. Each
// row against the anchor below, a bare walk over the same entries. One
// group each once took a scan of all the groups filed before for every
// entry (a million groups were still being filed after 300 s), one shared
// id a tree entry per repeat.
constexpr std::uint32_t kTocEntries = 100000;

class IgnoringLoader : public shptoc::ShapeDataLoader {
public:
  void setCallback(Callback) override {}
  void enqueueRequest(std::uint32_t, float) override {}
};

shptoc::TocFile generatedToc(std::uint32_t groups, bool sharedId) {
  shptoc::TocFile toc;
  toc.setSpatialReference(alps::kSrs);
  toc.shapeTemplates()[alps::kPointTemplate] = alps::pointTemplate();
  shptoc::GroupEntry& root = toc.getRootGroup("DE");
  for (std::uint32_t i = 0; i < kTocEntries; ++i) {
    shptoc::ShapeEntry entry;
    entry.id = sharedId ? 1 : i + 1;
    entry.name = "Place " + std::to_string(i);
    entry.templateIndex = alps::kPointTemplate;
    root.subGroups()["Group " + std::to_string(i % groups)].entries().push_back(entry);
  }
  return toc;
}

void walkToc(benchmark::State& state, std::uint32_t groups, bool sharedId) {
  Written& w = written();
  const shptoc::TocFile toc = generatedToc(groups, sharedId);
  auto i18n = shapedbtest::languages("de");
  for (auto _ : state) {
    state.PauseTiming();
    auto renderer = std::make_shared<shapedbtest::HostRenderer>();
    auto database =
        shapedbtest::startedDatabase<shapedbtest::TestDatabase>(w.service.configuration, nullptr, nullptr, renderer, i18n);
    IgnoringLoader loader;
    state.ResumeTiming();
    if (!database->loadNetworkTOCFile(loader, toc))
      state.SkipWithError("load failed");
    state.PauseTiming();
    database.reset();
    renderer.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTocEntries);
}

void BM_WalkTocOneGroup(benchmark::State& state) { walkToc(state, 1, false); }
BENCHMARK(BM_WalkTocOneGroup)->Unit(benchmark::kMillisecond);
void BM_WalkTocGroupEach(benchmark::State& state) { walkToc(state, kTocEntries, false); }
BENCHMARK(BM_WalkTocGroupEach)->Unit(benchmark::kMillisecond);
void BM_WalkTocSharedId(benchmark::State& state) { walkToc(state, 1, true); }
BENCHMARK(BM_WalkTocSharedId)->Unit(benchmark::kMillisecond);

// Reading every declared place of such a table as a list and routing read
// them, before any record arrives: each place's label, asked place by
// place or in one pass a slice at a time (as the interface's list asks),
// and routing's two identifiers with its update over all shapes. Timed is the read alone,
// over a database loaded anew (untimed) each time; "made" counts the shape
// objects the read made per place. Every read once made the place's object
// with its OGR feature (about 1.15 KB a place, 2.3 GB for two million).
struct DeclaredTable {
  explicit DeclaredTable(benchmark::State& state) {
    auto i18n = shapedbtest::languages("de");
    renderer = std::make_shared<shapedbtest::HostRenderer>();
    database = shapedbtest::startedDatabase<shapedbtest::TestDatabase>(written().service.configuration, nullptr,
                                                                        nullptr, renderer, i18n);
    if (!database->loadNetworkTOCFile(loader, toc()))
      state.SkipWithError("load failed");
    ids = database->shapeIds();
    declared = declaredCount();
  }
  static const shptoc::TocFile& toc() {
    static const shptoc::TocFile table = generatedToc(kTocEntries / 50, false);
    return table;
  }
  std::size_t declaredCount() const {
    const auto shapefile = database->catalogue().current().shapefile;
    return shapefile ? shapefile->declaredCount() : 0;
  }

  IgnoringLoader loader;
  std::shared_ptr<shapedbtest::HostRenderer> renderer;
  std::shared_ptr<shapedbtest::TestDatabase> database;
  std::vector<ShapeDatabaseAPI::ShapeId> ids;
  std::size_t declared = 0;
};

enum class DeclaredRead { LabelEach, LabelsInOnePass, Routing };

void readDeclared(benchmark::State& state, DeclaredRead read) {
  double made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<DeclaredTable>(state);
    state.ResumeTiming();
    if (read == DeclaredRead::Routing) {
      MappedRouting mapped(*table->database, "fuk_db_id", "r_id");
      mapped.updateShapes();
      benchmark::DoNotOptimize(mapped.shapesByMainId.size());
    } else if (read == DeclaredRead::LabelEach) {
      ShapeLabel label;
      std::size_t seen = 0;
      for (const ShapeDatabaseAPI::ShapeId id : table->ids)
        seen += table->database->getShapeLabel(id, label) ? label.name.size() : 0;
      benchmark::DoNotOptimize(seen);
    } else {
      // As the interface's list reads them: a slice at a time.
      std::size_t seen = 0;
      constexpr std::size_t kSlice = 4096;
      for (std::size_t begin = 0; begin < table->ids.size(); begin += kSlice) {
        const auto first = table->ids.begin() + static_cast<std::ptrdiff_t>(begin);
        const std::vector<ShapeDatabaseAPI::ShapeId> slice(
            first, first + static_cast<std::ptrdiff_t>(std::min(kSlice, table->ids.size() - begin)));
        table->database->readShapeLabels(
            slice, [&seen](const ShapeDatabaseAPI::ShapeId&, const ShapeLabel& label) { seen += label.name.size(); });
      }
      benchmark::DoNotOptimize(seen);
    }
    state.PauseTiming();
    made += double(table->declared - table->declaredCount()) / double(table->ids.size());
    table.reset();
    state.ResumeTiming();
  }
  state.counters["made"] = made / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kTocEntries);
}

void BM_LabelDeclaredPlaces(benchmark::State& state) { readDeclared(state, DeclaredRead::LabelEach); }
BENCHMARK(BM_LabelDeclaredPlaces)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_LabelDeclaredPlacesInOnePass(benchmark::State& state) { readDeclared(state, DeclaredRead::LabelsInOnePass); }
BENCHMARK(BM_LabelDeclaredPlacesInOnePass)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_RouteDeclaredPlaces(benchmark::State& state) { readDeclared(state, DeclaredRead::Routing); }
BENCHMARK(BM_RouteDeclaredPlaces)->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor: the same entries of one group each, walked with their paths
// and counted.
void BM_BareTocWalk(benchmark::State& state) {
  const shptoc::TocFile toc = generatedToc(kTocEntries, false);
  shptoc::TocFile copy = toc;
  const shptoc::GroupEntry& root = copy.getRootGroup("DE");
  for (auto _ : state) {
    std::size_t seen = 0;
    root.enumShapes([&seen](const shptoc::GroupEntry::Path& path, const shptoc::ShapeEntry& entry) {
      seen += path.size() + entry.name.size();
    });
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * kTocEntries);
}
BENCHMARK(BM_BareTocWalk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
