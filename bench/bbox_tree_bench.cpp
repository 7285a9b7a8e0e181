// The shapefile bounding-box tree's visible-object query against the plain
// per-object frustum test over the same boxes, for 1k and 10k objects
// scattered over 10 x 10 km and a camera that sees about a fifth of them.
// Each run checks that the tree returns every object the plain test finds.

#include "engine/geodata/geo/OgrLock.h"
#include "engine/render/Camera.h"
#include "engine/shapes/shp/SHPBBoxTree.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <benchmark/benchmark.h>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// Carries a ready-made box and nothing else. The overrides are empty because nothing here draws or
// recomputes geometry, so both queries work on the box given to the constructor.
class BoxObject : public shp::SHPObject {
public:
  BoxObject(shp::SHPShapefile* shapefile, shp::SHPObjectDataPort* port, const OBB<float>& box)
      : SHPObject(shapefile, port) {
    // The object keeps its own heap copy, so the caller may pass a local, as Scene's constructor
    // does.
    m_pBoundingBox = new OBB<float>(box);
    m_bBoundingBoxDirty = false;
  }
  VertexList& updateVolumeGeometry(shp::SHPShapefileRenderer*) override { return m_none; }
  void updateBoundingBox() override {}
  void renderTexture() override {}
  void renderVolume() override {}
  void renderTextureEditable() override {}
  void renderVolumeEditable() override {}

private:
  VertexList m_none;
};

struct Scene {
  explicit Scene(int n) : shapefile(false, false) {
    OGRDriverResource::RegisterAll();
    definition = new OGRFeatureDefn("bench");
    // A new OGRFeatureDefn has a reference count of zero. This takes the scene's own reference,
    // each feature below adds another, and the destructor gives the scene's back.
    definition->Reference();
    definition->SetGeomType(wkbPoint25D);
    // The fixed seed gives the same boxes on each run with the same standard library, so timings
    // can be compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(-5000.0f, 5000.0f);
    std::uniform_real_distribution<float> size(5.0f, 60.0f);
    for (int i = 0; i < n; ++i) {
      OBB<float> box;
      box.centre = Vector3<float>(along(random), along(random), -300.0f);
      box.halfExtents = Vector3<float>(size(random), size(random), 20.0f);
      auto* feature = new OGRFeature(definition);
      // The feature takes ownership of the point; it must not be deleted here.
      feature->SetGeometryDirectly(new OGRPoint(box.centre.x, box.centre.y, box.centre.z));
      auto* port = new shp::SHPObjectPersistentDataPort(&shapefile, feature);
      auto* object = new BoxObject(&shapefile, port, box);
      shapefile.addSHPObject(object);
      objects.push_back(object);
    }
    // Centres stay within 5000 and half extents within 60, so boxes reach at most 5060 along x and
    // y, inside 5100; vertically 20 fits in 30. Widen the root if those ranges grow.
    root.halfExtents = Vector3<float>(5100.0f, 5100.0f, 30.0f);
    root.centre = Vector3<float>(0, 0, -300.0f);
    // Above the plane, looking down at a slant.
    camera.setLookAt(Vector3<double>(0, -2000, 1000), Vector3<double>(0, 0, -300), Vector3<double>(0, 0, 1));
    camera.setFoV(40);
    camera.setDistanceRange(1, 20000);
    camera.setResolution(1920, 1080, 0, 0, 1.0);
    camera.update();
  }
  ~Scene() {
    // Closing comes before the release, so the definition is still held by the scene while the
    // shapefile closes.
    shapefile.close();
    definition->Release();
  }
  std::vector<shp::SHPObject*> bruteForce() const {
    std::vector<shp::SHPObject*> out;
    for (shp::SHPObject* object : objects) {
      // Reset for each object, so that nothing the call may leave in the mask carries over to the
      // next test.
      unsigned mask = 15;
      if (object->getBoundingBox()->isVisibleFrom(camera, mask))
        out.push_back(object);
    }
    return out;
  }
  OGRFeatureDefn* definition;
  shp::SHPShapefile shapefile;
  std::vector<shp::SHPObject*> objects;
  OBB<float> root;
  Camera camera;
};

// Builds one scene per object count on first use and keeps it until the program ends. Both
// benchmarks, and repeated calls of either, thus query the same objects without paying for the
// setup again.
Scene& scene(int n) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  auto& s = scenes[n];
  if (!s)
    s = std::make_unique<Scene>(n);
  return *s;
}

void BM_TreeVisibleObjects(benchmark::State& state) {
  Scene& s = scene(int(state.range(0)));
  shp::SHPBBoxTree tree(nullptr, false);
  // The tree is built outside the timed loop, so only the query is measured. The second benchmark
  // argument, 8 or 12, goes to the build.
  tree.build(s.objects, &s.root, unsigned(state.range(1)), false);
  std::vector<shp::SHPObject*> out;
  for (auto _ : state) {
    tree.getVisibleObjects(s.camera, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Runs after timing has ended. The check goes one way: a missed object fails the run, while
  // extra ones only show as "returned" exceeding "visible".
  const std::vector<shp::SHPObject*> plain = s.bruteForce();
  for (shp::SHPObject* object : plain)
    if (std::find(out.begin(), out.end(), object) == out.end()) {
      state.SkipWithError("the tree misses an object the plain test sees");
      break;
    }
  state.counters["visible"] = double(plain.size());
  state.counters["returned"] = double(out.size());
}

void BM_PlainFrustumTest(benchmark::State& state) {
  Scene& s = scene(int(state.range(0)));
  for (auto _ : state) {
    // A fresh vector per iteration, so its allocation and growth count towards the plain test's
    // time.
    std::vector<shp::SHPObject*> out = s.bruteForce();
    benchmark::DoNotOptimize(out.data());
  }
}

} // namespace

BENCHMARK(BM_PlainFrustumTest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeVisibleObjects)->Args({1000, 8})->Args({10000, 8})->Args({10000, 12})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
