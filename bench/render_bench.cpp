// A frame of 10,000 small meshes drawn through the render manager, against
// the same draws issued straight to OpenGL with every piece of state set for
// each draw (the anchor). Both go through the engine's GL dispatch table, so
// the GL calls per frame are counted the same way; the time per frame ends
// with glFinish. Needs a display: run under xvfb-run (Mesa llvmpipe).

#include "engine/render/Mesh.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using korvaneGL::gl;

namespace {

constexpr int kMeshes = 10000;
constexpr int kSize = 64;

struct Scene {
  korvaneGL::OffscreenGLContext context{kSize, kSize};
  RenderManager* manager = nullptr;
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  std::vector<std::unique_ptr<Mesh<4>>> meshes;
  std::vector<RenderManager::Matrix> mvps;
  Vector4<float> colour{0.2f, 0.8f, 0.4f, 1.0f};

  // The direct path's own objects: the same program and the same vertices.
  GLuint program = 0;
  GLint mvpLocation = -1, colourLocation = -1, positionLocation = -1;
  std::vector<GLuint> buffers;

  double managerCalls = 0, directCalls = 0;

  Scene() {
    if (!context.valid())
      return;
    manager = RenderManager::instance();
    manager->findGLSLVertexShader("WorldTransform", vertexShader);
    manager->findGLSLFragmentShader("SolidColor", fragmentShader);
    auto linked = manager->retrieveGLSLProgram(vertexShader, fragmentShader);
    program = linked->getProgramHandle();
    auto& f = gl();
    mvpLocation = f.GetUniformLocation(program, "mvp");
    colourLocation = f.GetUniformLocation(program, "solidColor");
    positionLocation = f.GetAttribLocation(program, "vertex_pos");

    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-0.9f, 0.9f);
    const float triangle[9] = {0, 0, 0, 0.05f, 0, 0, 0, 0.05f, 0};
    buffers.resize(kMeshes);
    f.GenBuffers(kMeshes, buffers.data());
    for (int i = 0; i < kMeshes; ++i) {
      auto mesh = std::make_unique<Mesh<4>>();
      mesh->initVertices(3, false, false, false);
      for (unsigned v = 0; v < 3; ++v)
        mesh->setPosition(v, {triangle[3 * v], triangle[3 * v + 1], triangle[3 * v + 2]});
      meshes.push_back(std::move(mesh));
      mvps.push_back(RenderManager::Matrix::translation(place(random), place(random), 0));
      f.BindBuffer(GL_ARRAY_BUFFER, buffers[i]);
      f.BufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    }
    f.BindBuffer(GL_ARRAY_BUFFER, 0);

    // Warm both paths up (uploads, links), then count one frame of each.
    managerFrame();
    directFrame();
    {
      korvaneGL::CallLog log(false);
      managerFrame();
      managerCalls = static_cast<double>(log.total());
    }
    {
      korvaneGL::CallLog log(false);
      directFrame();
      directCalls = static_cast<double>(log.total());
    }
  }

  ~Scene() {
    if (!buffers.empty())
      gl().DeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  }

  // What every stage does per draw: describe the state, then draw.
  void managerFrame() {
    for (int i = 0; i < kMeshes; ++i) {
      manager->enableGLSLVertexShader(vertexShader);
      manager->enableGLSLFragmentShader(fragmentShader);
      manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
      manager->setUniform("mvp", mvps[i]);
      manager->setUniform("solidColor", colour);
      manager->enableState(GL_DEPTH_TEST);
      manager->disableState(GL_BLEND);
      manager->disableState(GL_CULL_FACE);
      manager->setViewport(0, 0, kSize, kSize);
      meshes[i]->render(manager);
    }
    gl().Finish();
  }

  // The same draws with program, capabilities, viewport, uniforms and
  // arrays all set every time.
  void directFrame() {
    auto& f = gl();
    const GLuint position = static_cast<GLuint>(positionLocation);
    for (int i = 0; i < kMeshes; ++i) {
      f.UseProgram(program);
      f.Enable(GL_DEPTH_TEST);
      f.Disable(GL_BLEND);
      f.Disable(GL_CULL_FACE);
      f.Viewport(0, 0, kSize, kSize);
      f.UniformMatrix4fv(mvpLocation, 1, GL_FALSE, mvps[i].m);
      f.Uniform4fv(colourLocation, 1, &colour.x);
      f.BindBuffer(GL_ARRAY_BUFFER, buffers[i]);
      f.EnableVertexAttribArray(position);
      f.VertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
      f.DrawArrays(GL_TRIANGLES, 0, 3);
      f.DisableVertexAttribArray(position);
      f.BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    f.Finish();
    // The manager's record of OpenGL no longer holds after foreign calls.
    manager->invalidateState();
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

void report(benchmark::State& state, double calls) {
  state.counters["gl_calls_per_frame"] = calls;
  state.counters["gl_calls_per_draw"] = calls / kMeshes;
  state.counters["draws_per_frame"] = kMeshes;
}

void BM_FrameDirectAllStateSet(benchmark::State& state) {
  Scene& s = scene();
  if (!s.manager) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  for (auto _ : state)
    s.directFrame();
  report(state, s.directCalls);
}

void BM_FrameThroughRenderManager(benchmark::State& state) {
  Scene& s = scene();
  if (!s.manager) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  for (auto _ : state)
    s.managerFrame();
  report(state, s.managerCalls);
}

} // namespace

BENCHMARK(BM_FrameDirectAllStateSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameThroughRenderManager)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
