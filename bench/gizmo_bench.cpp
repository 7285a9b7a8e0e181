// A gizmo stage frame with 1,000 markers (point, line, or a mix with discs):
// draw calls, GL calls and time per frame. The anchors in the same run draw
// the same 1,000 point markers batched into two draws (all lines, then all
// squares, positions computed on the CPU), the fewest draw calls this
// geometry can take; and, per kind, the very lines and triangles the stage's
// batch drew in a frame, kept in buffers and drawn in the same two draws. Frames end with glFinish. Needs a display: run under
// xvfb-run (Mesa llvmpipe; compare counts more than times).

#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/foundation/config/RenderingOptions.h"
#include "engine/stages/GizmoBatch.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/MarkerGizmos.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kMarkers = 1000;
// Width and height in pixels of both the offscreen context and the camera, which have to agree.
constexpr int kSize = 256;
const GeodCoordT<double> kCentre(47.3, 11.4);

// The values matter: they travel through Arg and state.range(0) as integers, and a mixed scene
// picks each marker's kind by i % 3, where 2 falls through to the disc.
enum Kind { Points = 0, Lines = 1, Mixed = 2 };

// The context, camera and random positions the benchmarks share. manager stays null when there is
// no OpenGL context, and each benchmark tests it before touching anything else.
struct Scene {
  korvaneGL::OffscreenGLContext context{kSize, kSize};
  RenderManager* manager = nullptr;
  RenderingOptions options;
  Camera camera;
  // The seed is fixed, but the sequence runs on across benchmarks and their repeated calls, so
  // each set of markers gets new positions within the same area.
  std::mt19937 random{11};

  Scene() {
    if (!context.valid())
      return;
    manager = RenderManager::instance();
    GeoReferencedFrame centre;
    centre.set(kCentre, 1000);
    const Vector3<double> up(centre.getUp());
    camera.setResolution(kSize, kSize, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setDistanceRange(10, 1e5);
    // The camera hangs 4000 m above the centre and looks straight down. The local up is then
    // parallel to the view, so north serves as the up direction of the picture.
    camera.setLookAt(centre.getCartesianOrigin() + up * 4000.0, centre.getCartesianOrigin(),
                     Vector3<double>(centre.getNorth()));
  }

  // Up to 0.01 degrees from the centre, about 1.1 km north or south and 750 m east or west. That
  // fits the view, which reaches some 2.3 km to each side at 4000 m. The braces fix the order:
  // latitude takes the first random number.
  GeodCoordT<double> somewhere() {
    std::uniform_real_distribution<double> d(-0.01, 0.01);
    return {kCentre.lat + d(random), kCentre.lon + d(random)};
  }

  std::shared_ptr<Gizmo> make(Kind kind, int i) {
    // In a mixed scene markers 0, 1 and 2 are a point, a line and a disc, and so on: 334 points,
    // 333 lines and 333 discs out of 1,000.
    const Kind k = kind == Mixed ? static_cast<Kind>(i % 3) : kind;
    switch (k) {
    case Points:
      return std::make_shared<PointMarkerGizmo>(std::make_tuple(somewhere(), 1000.0f));
    case Lines:
      return std::make_shared<LineMarkerGizmo>(std::make_tuple(somewhere(), 1000.0f),
                                               std::make_tuple(somewhere(), 1100.0f));
    default:
      return std::make_shared<DiscGizmo>(somewhere(), 1000.0f, 30.0f);
    }
  }

  // One whole frame, in the order the stage needs: camera, update, render. Finish returns only
  // when the GL has completed the work, so the time covers the drawing and not just the queueing
  // of commands.
  void frame(GizmoRenderStage& stage) {
    camera.activate(*manager);
    stage.update(camera, options);
    stage.render(camera, 0);
    korvaneGL::gl().Finish();
  }
};

// Made on first use and kept to the end of the program, so the context outlives the stages and
// arrays the benchmarks create.
Scene& scene() {
  static Scene instance;
  return instance;
}

void BM_GizmoStageFrame(benchmark::State& state) {
  Scene& s = scene();
  if (!s.manager) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  // Each call sets up its own stage with 1,000 markers, draws one frame to warm up, counts the
  // calls of a second and times the rest.
  const auto kind = static_cast<Kind>(state.range(0));
  GizmoRenderStage stage;
  stage.initializeGLContext(s.manager);
  for (int i = 0; i < kMarkers; ++i)
    stage.add(s.make(kind, i));
  s.frame(stage); // builds every marker's buffers

  double draws = 0, calls = 0;
  {
    // The log lives only in this block, so the timed frames below run without it.
    korvaneGL::CallLog log(false);
    s.frame(stage);
    // Both kinds of draw call are added up, so the count holds however the stage submits its
    // geometry.
    draws = static_cast<double>(log.count(korvaneGL::Fn::DrawArrays) +
                                log.count(korvaneGL::Fn::DrawElements));
    calls = static_cast<double>(log.total());
  }
  for (auto _ : state)
    s.frame(stage);
  stage.deinitializeGLContext();

  state.SetLabel(kind == Points ? "point markers" : kind == Lines ? "line markers"
                                                                  : "discs, points, lines");
  // Taken from the one counted frame, not averaged over the timed ones. Two draws for 1,000
  // markers would show as 0.002 per marker.
  state.counters["draws_per_frame"] = draws;
  state.counters["draws_per_marker"] = draws / kMarkers;
  state.counters["gl_calls_per_frame"] = calls;
}

// The anchor: the lines and squares of 1,000 point markers, each square
// turned to the screen and sized on the CPU, in one draw each.
void BM_BatchedPointMarkersAnchor(benchmark::State& state) {
  Scene& s = scene();
  if (!s.manager) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  std::vector<PointMarkerGizmo> markers;
  std::vector<Vector3<float>> lines, squares;
  // Positions are subtracted from the eye in double and narrowed to float afterwards. A float
  // keeps only about seven digits, so narrowing the large Cartesian values first would make the
  // markers jump.
  const Vector3<double> eye = s.camera.getPosition();
  const Vector3<float> right(s.camera.getRightVector()), upAxis(s.camera.getUpVector());
  std::vector<Vector3<double>> points;
  for (int i = 0; i < kMarkers; ++i) {
    GeoReferencedFrame f;
    f.set(s.somewhere(), 1000);
    points.push_back(f.getCartesianOrigin());
    const Vector3<float> u = f.getUp();
    const Vector3<float> base(f.getCartesianOrigin() - eye);
    // The line reaches 64 m below and above the point, and the square sits on its upper end.
    lines.push_back(base - u * 64.0f);
    lines.push_back(base + u * 64.0f);
    const Vector3<float> top = base + u * 64.0f;
    double px = 0, py = 0;
    s.camera.getPixelProjection(px, py, (f.getCartesianOrigin() - eye).length());
    // px and py act as pixels per metre at the point's distance, so half is the length that covers
    // 4 pixels. At 0.05 pixels per metre it is 80 m, and the square is 8 pixels wide. The size
    // holds only for this camera position.
    const float half = 4.0f / static_cast<float>(std::max(px, py));
    const Vector3<float> corners[4] = {top + (right + upAxis) * half, top + (upAxis - right) * half,
                                       top - (right + upAxis) * half, top + (right - upAxis) * half};
    // Two triangles sharing the diagonal from corner 0 to corner 2, so six vertices a square:
    // 6,000 for the squares beside 2,000 for the lines.
    for (int k : {0, 1, 2, 0, 2, 3})
      squares.push_back(corners[k]);
  }
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  s.manager->findGLSLVertexShader("WorldTransform", vertex);
  s.manager->findGLSLFragmentShader("SolidColor", fragment);
  auto lineArray = s.manager->createStaticArray(static_cast<unsigned>(lines.size()), 3, GL_FLOAT,
                                                lines.data());
  auto squareArray = s.manager->createStaticArray(static_cast<unsigned>(squares.size()), 3,
                                                  GL_FLOAT, squares.data());
  // Eye-relative positions: the camera moved to the origin.
  Camera relative(s.camera);
  // The vertices already have the eye subtracted, so the camera must sit at the origin or the
  // offset would be applied twice. The copy keeps the view direction, and the shared camera stays
  // where it is for the other benchmarks.
  relative.setPosition(Vector3<double>(0, 0, 0));
  relative.update();

  auto frame = [&] {
    relative.activate(*s.manager);
    s.manager->enableGLSLVertexShader(vertex);
    s.manager->enableGLSLFragmentShader(fragment);
    s.manager->enableState(GL_BLEND);
    s.manager->disableState(GL_CULL_FACE);
    s.manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
    s.manager->setUniform("mvp", s.manager->modelViewProjectionMatrix());
    s.manager->enableVertexArray(lineArray, RenderManager::PositionArray);
    s.manager->setUniform("solidColor", Vector4<float>(1, 1, 1, 0.5f));
    s.manager->drawArrays(GL_LINES, 0, static_cast<int>(lines.size()));
    // The squares replace the lines in the position slot. vertex_pos stays bound to that slot, so
    // only the array and the colour change between the two draws.
    s.manager->enableVertexArray(squareArray, RenderManager::PositionArray);
    s.manager->setUniform("solidColor", Vector4<float>(1, 0, 0, 1));
    s.manager->drawArrays(GL_TRIANGLES, 0, static_cast<int>(squares.size()));
    s.manager->disableVertexArrays();
    korvaneGL::gl().Finish();
  };
  // A first frame outside both the count and the timing, as in the stage benchmark, so that
  // one-time work falls on neither.
  frame();
  double draws = 0, calls = 0;
  {
    korvaneGL::CallLog log(false);
    frame();
    // DrawArrays alone is enough here, as the frame above draws with nothing else.
    draws = static_cast<double>(log.count(korvaneGL::Fn::DrawArrays));
    calls = static_cast<double>(log.total());
  }
  for (auto _ : state)
    frame();
  state.SetLabel("point markers, batched");
  state.counters["draws_per_frame"] = draws;
  state.counters["draws_per_marker"] = draws / kMarkers;
  state.counters["gl_calls_per_frame"] = calls;
}

// The anchor per kind: the stage's own frame geometry, taken once from its
// batch, in buffers, drawn in two draws with the batch's state.
void BM_KeptMarkerGeometryAnchor(benchmark::State& state) {
  Scene& s = scene();
  if (!s.manager) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  const auto kind = static_cast<Kind>(state.range(0));
  // Declared outside the block so that the recorded geometry survives the stage it came from.
  GizmoBatch::Drawn drawn;
  {
    GizmoRenderStage stage;
    stage.initializeGLContext(s.manager);
    for (int i = 0; i < kMarkers; ++i)
      stage.add(s.make(kind, i));
    s.frame(stage);
    // Recording starts after the first frame, so what is kept is a warmed-up frame like those
    // BM_GizmoStageFrame times. The pointer is taken back before the stage is shut down.
    stage.batch().keepDrawn(&drawn);
    s.frame(stage);
    stage.batch().keepDrawn(nullptr);
    stage.deinitializeGLContext();
  }
  // The array wants a count of vertices, not floats: 12 floats of 3 components are 4 vertices.
  // Empty data gives a null array, which the count checks in the loop keep from being enabled.
  const auto make = [&s](const std::vector<float>& values, unsigned components) {
    return values.empty() ? nullptr
                          : s.manager->createStaticArray(
                                static_cast<unsigned>(values.size() / components), components,
                                GL_FLOAT, values.data());
  };
  const auto linePositions = make(drawn.linePositions, 3), lineColours = make(drawn.lineColours, 4);
  const auto trianglePositions = make(drawn.trianglePositions, 3),
             triangleColours = make(drawn.triangleColours, 4);
  // Counted from the positions; the colours, four floats to a vertex, must describe the same
  // number of vertices.
  const int lineCount = static_cast<int>(drawn.linePositions.size() / 3);
  const int triangleCount = static_cast<int>(drawn.trianglePositions.size() / 3);
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  s.manager->findGLSLVertexShader("WorldTransformColor", vertex);
  s.manager->findGLSLFragmentShader("ColorGradient", fragment);
  auto& gl = korvaneGL::gl();
  for (auto _ : state) {
    s.camera.activate(*s.manager);
    // With depth writes off, blended markers do not hide one another through the depth buffer. The
    // state is set and put back inside the loop, so its cost counts towards the frame.
    gl.DepthMask(GL_FALSE);
    s.manager->enableState(GL_BLEND);
    s.manager->disableState(GL_CULL_FACE);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    s.manager->enableGLSLVertexShader(vertex);
    s.manager->enableGLSLFragmentShader(fragment);
    s.manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
    s.manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
    // The matrix was recorded with the vertices and belongs to them; one taken from another frame
    // need not match these positions.
    s.manager->setUniform("mvp", drawn.mvp);
    if (lineCount > 0) {
      s.manager->enableVertexArray(linePositions, RenderManager::PositionArray);
      s.manager->enableVertexArray(lineColours, RenderManager::ColorArray);
      s.manager->drawArrays(GL_LINES, 0, lineCount);
    }
    if (triangleCount > 0) {
      s.manager->enableVertexArray(trianglePositions, RenderManager::PositionArray);
      s.manager->enableVertexArray(triangleColours, RenderManager::ColorArray);
      s.manager->drawArrays(GL_TRIANGLES, 0, triangleCount);
    }
    s.manager->disableVertexArrays();
    s.manager->enableState(GL_CULL_FACE);
    s.manager->disableState(GL_BLEND);
    gl.DepthMask(GL_TRUE);
    gl.Finish();
  }
  state.counters["vertices"] = lineCount + triangleCount;
}

} // namespace

BENCHMARK(BM_BatchedPointMarkersAnchor)->Unit(benchmark::kMillisecond);
// Each Arg is a run of its own. The same three kinds are listed for the stage below, so each of
// its figures has an anchor to compare with.
BENCHMARK(BM_KeptMarkerGeometryAnchor)->Arg(Points)->Arg(Lines)->Arg(Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GizmoStageFrame)->Arg(Points)->Arg(Lines)->Arg(Mixed)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
