// Gizmos added and removed from other threads while the render thread runs
// frames. Built to be judged by ThreadSanitizer: the other threads touch a
// gizmo only before handing it over and after the last frame has joined.

#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/tests/RecordingGizmo.h"
#include "engine/stages/tests/StagesFixture.h"

#include <atomic>
#include <cfloat>
#include <thread>

using namespace stagetest;

namespace {

TEST(GizmoConcurrencyTest, AddAndRemoveFromOtherThreadsDuringFrames) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 300;

  GizmoRenderStage stage;
  stage.initializeGLContext(tagManager());
  stage.setBatching(false); // a batch would ask the tag manager for its shaders
  Camera camera;

  // Every gizmo made by the workers, kept for the checks after the join.
  std::vector<std::vector<std::shared_ptr<RecordingGizmo>>> made(kThreads);
  std::atomic<int> workersDone{0};

  std::thread render([&] {
    // Frames until every worker is done, then one more to drain the queues.
    int frames = 0;
    for (;;) {
      const bool last = workersDone.load() == kThreads;
      stage.update(camera, defaultOptions());
      stage.render(camera, 0);
      float n = FLT_MAX, f = 0;
      stage.getNearFarPlaneDistances(n, f);
      ++frames;
      if (last)
        break;
      std::this_thread::yield();
    }
    EXPECT_GT(frames, 0);
  });

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      auto& mine = made[t];
      for (int i = 0; i < kPerThread; ++i) {
        auto gizmo = std::make_shared<RecordingGizmo>("g", nullptr);
        if (i % 3 == 0)
          gizmo->reportRange(1.0f + i, 100.0f + i);
        mine.push_back(gizmo);
        stage.add(gizmo);
        // Remove older ones as we go; every third stays until the end.
        const int older = i - 2;
        if (older >= 0 && older % 3 != 0)
          stage.remove(mine[older]);
        if (i % 16 == 0)
          std::this_thread::yield();
      }
      for (int j = 0; j < kPerThread; ++j)
        if (j % 3 == 0 || j > kPerThread - 3)
          stage.remove(mine[j]);
      workersDone.fetch_add(1);
    });
  for (auto& w : workers)
    w.join();
  render.join();

  EXPECT_TRUE(stage.gizmos().empty());
  for (const auto& mine : made)
    for (const auto& gizmo : mine) {
      // Each was listed once and released once, whatever the interleaving.
      EXPECT_EQ(gizmo->deinitializes, 1);
      EXPECT_FALSE(gizmo->isInitializedGlContext());
      EXPECT_EQ(gizmo->initializes, gizmo->renders > 0 ? 1 : 0);
    }
  stage.deinitializeGLContext();
}

} // namespace
