// Colour picking on a 13 x 13 rectangle with 1,000 and 8,000 visible shape
// renderables (three icons to every line), against one plain frame of the
// same set in the same run: a pick draws the visible set again in flat
// colours, so it should cost no more than a frame. Frames and picks end
// with glFinish. Needs a display: run under xvfb-run (Mesa llvmpipe).

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/image/ImageBuffer.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/ShapeRenderStage.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

// Measures a colour pick against a plain frame on the same cached stage. The Scene is made on
// first use and owns the GL context, the camera and one stage per renderable count. Both
// benchmarks call ready() first, because without a context the manager stays null and no stage can
// be built; stage() then builds and warms up the set outside the timed loop. Whichever benchmark
// asks first for a count pays for building it, the other finds it made.
constexpr int kSize = 512;
constexpr double kLat = 47.0, kLon = 11.0;
const char* const kSRS = "+proj=longlat +datum=WGS84 +no_defs";

class SolidImages : public ShapeRenderStage::ImageLoader {
public:
  bool loadImage(const std::string&, ImageBuffer*& image) const override {
    image = new ImageBuffer;
    image->init(32, 32, STORAGE_I8888);
    // Every byte gets the same value, the fourth of each pixel included, so the icons' alpha is
    // 200 of 255 and they blend rather than cover.
    for (unsigned i = 0; i < 32 * 32 * 4; ++i)
      image->pixels()[i] = 200;
    return true;
  }
};

struct Scene {
  // Must stay the first member: members are destroyed in reverse order, so the stages go while the
  // context they drew in still exists.
  korvaneGL::OffscreenGLContext context{kSize, kSize};
  RenderManager* manager = nullptr;
  RenderingOptions options;
  Camera camera;
  trDatum datum = trDatum::sphere(trDatum::wgs84().getRadius());
  std::map<int, std::unique_ptr<ShapeRenderStage>> stages;

  Scene() {
    if (!context.valid())
      return;
    manager = RenderManager::instance();
    const GeodCoordT<double> g(kLat, kLon);
    const Vector3<double> n = datum.getNorthVector(g), u = datum.getNormalVector(g);
    camera.setResolution(kSize, kSize, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setDistanceRange(10, 1e6);
    // Looks straight down from 4,000 above the centre, hence north as the up vector: the normal
    // would be parallel to the view. With 60 degrees the view reaches about 4000 * tan(30) = 2,309
    // m each way, and the shapes lie at most 0.015 degrees (about 1,670 m) north or south, so they
    // stay in view.
    camera.setLookAt(datum.toCartesian(g, 0.0) + u * 4000.0, datum.toCartesian(g, 0.0), n);
    camera.update();
  }

  // count visible renderables, built and drawn once.
  ShapeRenderStage& stage(int count) {
    // A reference into the map, so the assignment below fills the slot that later calls find.
    auto& stage = stages[count];
    if (stage)
      return *stage;
    const GeodCoordT<double> g(kLat, kLon);
    const Vector3<double> e = datum.getEastVector(g), n = datum.getNorthVector(g),
                          u = datum.getNormalVector(g);
    stage = std::make_unique<ShapeRenderStage>(
        datum.toCartesian(g, 0.0), Matrix3x3T<double>(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z),
        datum);
    stage->setImageLoader(new SolidImages);
    stage->initializeGLContext(manager);
    // The fixed seed gives the same layout in every run, and the 8,000 set starts with the
    // positions of the 1,000 set.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> d(-0.015f, 0.015f);
    auto settings = std::make_shared<ResidentIconRenderSettings>(
        40.0f, 10.0f, 0.0f, 100000.0f, "DejaVu Sans", 14, Vector4<float>(1, 1, 1, 1), true, 0.5f);
    const float lon = static_cast<float>(kLon), lat = static_cast<float>(kLat);
    for (int i = 0; i < count; ++i) {
      const float x = lon + d(random), y = lat + d(random);
      // Every fourth shape is a line: 1,000 shapes make 250 lines and 750 icons.
      if (i % 4 == 3)
        stage->addLinestring(std::make_shared<ResidentLineString3<float>>(
                                 std::vector<Vector3<float>>{{x, y, 0}, {x + 0.001f, y, 0}}, kSRS),
                             {1, 0, 0, 1}, {1, 1, 0, 1}, 0.5f, 20.0f, 10.0f, 1e6f, 1e5f, false,
                             false);
      else
        stage->addShapeIcon(std::make_shared<ResidentPoint3<float>>(Vector3<float>(x, y, 0), kSRS),
                            "icon" + std::to_string(i % 10) + ".png", "", settings);
    }
    // Draws at least once, then for as long as the stage asks for another frame; the cap of 400
    // ends the loop even if it never stops asking.
    for (int i = 0; i < 400 && (i == 0 || stage->redrawRequested()); ++i)
      frame(*stage);
    return *stage;
  }

  void frame(ShapeRenderStage& stage) {
    auto& gl = korvaneGL::gl();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    stage.onUpdate(camera, options);
    stage.onRender(camera, 0);
    gl.Finish();
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

bool ready(benchmark::State& state) {
  if (scene().manager)
    return true;
  state.SkipWithError("no OpenGL context (run under xvfb-run)");
  return false;
}

void visibleCounter(benchmark::State& state, const ShapeRenderStage& stage) {
  state.counters["visible"] =
      static_cast<double>(stage.getVisibleIcons().size() + stage.getVisibleLineStrings().size());
}

// Anchor: one plain frame of the same set.
void BM_Frame(benchmark::State& state) {
  if (!ready(state))
    return;
  ShapeRenderStage& stage = scene().stage(static_cast<int>(state.range(0)));
  for (auto _ : state)
    scene().frame(stage);
  visibleCounter(state, stage);
}
BENCHMARK(BM_Frame)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_Pick13x13(benchmark::State& state) {
  if (!ready(state))
    return;
  ShapeRenderStage& stage = scene().stage(static_cast<int>(state.range(0)));
  // A pick works on the visible set, which onUpdate() settles, so one frame is drawn before the
  // timing starts.
  scene().frame(stage);
  std::size_t found = 0;
  for (auto _ : state) {
    // From 250 to 262, which is 13 pixels with both ends counted. Set anew in each pass, so
    // nothing a call does to them carries over.
    unsigned x0 = kSize / 2 - 6, y0 = kSize / 2 - 6, x1 = kSize / 2 + 6, y1 = kSize / 2 + 6;
    if (!stage.setupPicking(x0, y0, x1, y1)) {
      state.SkipWithError("no picking buffer");
      break;
    }
    found = stage.pickShapeID(x0, y0, x1, y1).size();
    korvaneGL::gl().Finish();
  }
  state.counters["picked"] = static_cast<double>(found);
  visibleCounter(state, stage);
}
BENCHMARK(BM_Pick13x13)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
