// Attribute reads of the shape model. A data port looks every field up by
// its (mapped) name on each read; the shape object therefore caches what
// drawing needs per frame and refreshes only when a transaction number
// grew. Measured: the refresh of an object after an attribute change (nine
// typed reads through the port), the same nine reads straight from the OGR
// feature by precomputed index (the anchor: what the lookups cost on top),
// and the per-frame cached reads of an unchanged object. Features of 8 and
// 40 fields, field mapping on.

#include "engine/geodata/geo/OgrLock.h"
#include "engine/shapes/shp/SHPDrawables.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kReadFields[] = {"COLOR", "SEL_COLOR", "HIG_COLOR", "DISTANCE", "DIST_OUT",
                                   "POINT_SIZE", "LINE_WIDTH", "SHOW_ICON", "DE_NAME"};

// A point layer with the read fields and filler fields up to `count`, one
// feature with every field set, and an object over it.
struct Fixture {
  explicit Fixture(int count) : shapefile(nullptr, false, true) {
    OGRDriverResource::RegisterAll();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
    GDALDataset* source = driver->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference srs;
    srs.importFromProj4("+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs");
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = source->CreateLayer("bench", &srs, wkbPoint25D, nullptr);
    std::vector<std::pair<std::string, OGRFieldType>> fields;
    for (int i = 0; static_cast<int>(fields.size()) + 9 < count; ++i)
      fields.emplace_back("FILLER_" + std::to_string(i), OFTString);
    for (const char* name : {"COLOR", "SEL_COLOR", "HIG_COLOR", "DE_NAME"})
      fields.emplace_back(name, OFTString);
    for (const char* name : {"DISTANCE", "DIST_OUT", "POINT_SIZE", "LINE_WIDTH"})
      fields.emplace_back(name, OFTReal);
    fields.emplace_back("SHOW_ICON", OFTInteger);
    for (const auto& field : fields) {
      OGRFieldDefn definition(field.first.c_str(), field.second);
      (void)layer->CreateField(&definition);
    }
    shapefile.attach(source, layer, false);
    auto* feature = new OGRFeature(layer->GetLayerDefn());
    for (int i = 0; i < feature->GetFieldCount(); ++i)
      feature->SetField(i, "1");
    feature->SetField("COLOR", "#ff0000");
    feature->SetGeometryDirectly(new OGRPoint(700000, 5200000, 10));
    port = new shp::SHPObjectPersistentDataPort(&shapefile, feature);
    object = new shp::SHPPoint(&shapefile, port);
    shapefile.addSHPObject(object);
    for (const char* name : kReadFields)
      indices.push_back(feature->GetFieldIndex(name));
  }
  shp::SHPRenderableShapefile shapefile;
  shp::SHPObjectPersistentDataPort* port = nullptr;
  shp::SHPObject* object = nullptr;
  std::vector<int> indices;
};

void BM_ObjectRefreshThroughPort(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ++f.port->m_uiTransactionNumbers[shp::TRANSACTION_ATTRIBUTES];
    f.object->syncWithDataPort();
    benchmark::DoNotOptimize(f.object->getCullDistance());
  }
}

// Anchor: the same reads by index, colour text decoded the same way.
void BM_FeatureReadsByIndex(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  OGRFeature* feature = f.port->m_pFeature;
  for (auto _ : state) {
    float sum = 0;
    // Normal, selected, highlight and the current colour.
    for (int i : {0, 1, 2, 0})
      sum += shp::SHPObject::decodeColor(feature->GetFieldAsString(f.indices[i])).x;
    for (int i = 3; i < 7; ++i)
      sum += static_cast<float>(feature->GetFieldAsDouble(f.indices[i]));
    sum += static_cast<float>(feature->GetFieldAsInteger(f.indices[7]));
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ObjectCachedReads(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    f.object->syncWithDataPort();
    benchmark::DoNotOptimize(f.object->getColor());
    benchmark::DoNotOptimize(f.object->getCullDistance());
  }
}

void BM_PortNameRead(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(f.port->getName());
}

} // namespace

BENCHMARK(BM_ObjectRefreshThroughPort)->Arg(8)->Arg(40);
BENCHMARK(BM_FeatureReadsByIndex)->Arg(8)->Arg(40);
BENCHMARK(BM_ObjectCachedReads)->Arg(8)->Arg(40);
BENCHMARK(BM_PortNameRead)->Arg(8)->Arg(40);

BENCHMARK_MAIN();
