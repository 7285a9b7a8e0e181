// The interface thread drives a model gizmo (time, transform, control
// point, settings, picking) while the render thread updates and draws it.
// Built to be judged by ThreadSanitizer; the gizmo's lock is what keeps
// the two apart.

#include "engine/stages/AnimatedModelGizmo.h"
#include "engine/stages/tests/ModelBuilder.h"
#include "engine/stages/tests/StagesFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace stagetest;

namespace {

class ModelGizmoConcurrencyTest : public GLFixture {};

TEST_F(ModelGizmoConcurrencyTest, InterfaceSettersDuringFrames) {
  constexpr int kSize = 64;
  constexpr int kCalls = 2000;
  makeContext(kSize, kSize);

  const GeodCoordT<double> place(47.3, 11.4);
  GeoReferencedFrame frame;
  frame.set(place, 1000);
  std::shared_ptr<AnimatedModel> model = armModel(10, 20);
  ASSERT_TRUE(model->defineControlPoint("tip", "arm"));
  auto gizmo = std::make_shared<AnimatedModelGizmo>(model);
  gizmo->setOrigin(place, 1000);
  gizmo->initializeGLContext(manager);
  const Camera camera = lookingAt(kSize, kSize, worldPoint(frame, 0, 0, 100),
                                  frame.getCartesianOrigin(), Vector3<double>(frame.getNorth()));

  std::atomic<bool> done{false};
  std::atomic<int> picks{0};
  std::thread interface([&] {
    for (int i = 0; i < kCalls; ++i) {
      gizmo->setCurrentTime(0.01 * i);
      Matrix4x4T<float> m = Matrix4x4T<float>::identity();
      m.m[14] = static_cast<float>(i % 5);
      gizmo->setTransform(m);
      gizmo->setControlPointMatrix("tip", m);
      gizmo->setSettings({true, i % 2 == 0});
      float distance = 0;
      if (gizmo->isPicked(kSize / 2, kSize / 2, distance))
        ++picks;
      if (gizmo->duration() < 0 || gizmo->currentTime() < 0)
        ADD_FAILURE() << "negative time";
    }
    done = true;
  });

  // The render thread: this one, which owns the context.
  int frames = 0;
  while (!done.load() || frames == 0) {
    clear(0, 0, 0);
    camera.activate(*manager);
    gizmo->update(camera, defaultOptions());
    gizmo->render(camera, 0);
    ++frames;
  }
  interface.join();

  EXPECT_GT(frames, 0);
  EXPECT_NEAR(gizmo->currentTime(), std::fmod(0.01 * (kCalls - 1), 10.0), 1e-9);
  EXPECT_TRUE(gizmo->settings().drawModel);
  gizmo->deinitializeGLContext();
}

} // namespace
