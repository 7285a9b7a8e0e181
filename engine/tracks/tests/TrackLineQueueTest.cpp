/*
 * Checks how line work passes from producer threads to the frame that talks to the stage. Steps
 * are pushed with a shared TrackLineSlot; drain() carries them out in order and binds each slot to
 * the id the stage returns, so a step can refer to a renderable that does not exist yet. Dropping
 * a slot cancels its waiting steps. The queue is bounded: a full one blocks its producer until a
 * frame makes room or close() ends the wait. The last test covers TrackLineWorker, which runs a
 * job on its own thread when woken.
 */
#include "engine/tracks/drawing/TrackLineQueue.h"
#include "engine/tracks/drawing/TrackLineWorker.h"

#include "engine/geodata/geo/LineString.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/stages/tests/FakeRenderer.h"

#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using testsupport::holdsFor;
using testsupport::waitFor;

namespace {

using Kind = TrackLineWork::Kind;

// A shape stage as the frame meets it: every call written down in order.
class StageJournal : public stagetest::RecordingRenderer {
public:
  std::vector<std::string> calls;
  // Starts at 1 because 0 names no renderable, and a slot refuses to bind to it.
  ShapeRenderableID next = 1;
  // Called while a renderable is made, as another thread might act then.
  std::function<void()> duringCreate;

  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                               std::shared_ptr<LineStringRenderSettings>) override {
    // Runs before the id is returned, so the slot is still pending when the hook acts, which is
    // the moment a drop from another thread is hardest to handle.
    if (duringCreate) duringCreate();
    calls.push_back("create " + std::to_string(next) + " of " + std::to_string(line->getVertexCount()));
    return next++;
  }
  void updateLineStringRenderable(ShapeRenderableID id, std::shared_ptr<LineString3<float>> line) override {
    calls.push_back("update " + std::to_string(id) + " to " + std::to_string(line->getVertexCount()));
  }
  void addToParent(ShapeRenderableID parent, ShapeRenderableID child) override {
    calls.push_back("parent " + std::to_string(parent) + " of " + std::to_string(child));
  }
  void deleteShapeRenderable(ShapeRenderableID id) override { calls.push_back("delete " + std::to_string(id)); }
  bool isShapeRenderableEnabled(ShapeRenderableID) const override { return true; }
};

// The vertices are identical; the journal writes down their number, which is how a test recognises
// a line.
std::shared_ptr<LineString3<float>> line(unsigned vertices) {
  return std::make_shared<ResidentLineString3<float>>(std::vector<Vector3<float>>(vertices, Vector3<float>(7, 46, 800)),
                                                      "+proj=longlat +datum=WGS84");
}

std::shared_ptr<LineStringRenderSettings> style() {
  return std::make_shared<ResidentLineStringRenderSettings>(Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1),
                                                            0.5f, 50, 20, 60000, 50000, false, false);
}

// The step shares its slot with the test, so a later drop() by the test reaches work that is
// already queued.
TrackLineWork create(std::shared_ptr<TrackLineSlot> slot, unsigned vertices,
                     std::shared_ptr<TrackLineSlot> parent = nullptr) {
  return {Kind::Create, std::move(slot), std::move(parent), line(vertices), style()};
}

TrackLineWork update(std::shared_ptr<TrackLineSlot> slot, unsigned vertices) {
  return {Kind::Update, std::move(slot), nullptr, line(vertices), nullptr};
}

} // namespace

TEST(TrackLineQueueTest, ASlotIsBoundOnceOrDroppedForGood) {
  using State = TrackLineSlot::State;
  TrackLineSlot bound;
  EXPECT_EQ(bound.state(), State::Pending);
  EXPECT_EQ(bound.id(), 0u);
  EXPECT_FALSE(bound.bind(0)) << "0 names no renderable";
  EXPECT_TRUE(bound.bind(5));
  EXPECT_EQ(bound.state(), State::Bound);
  EXPECT_EQ(bound.id(), 5u);
  EXPECT_FALSE(bound.bind(6)) << "bound once";
  // drop() hands out the id exactly once, which makes that caller the one to delete the
  // renderable; a second call gets 0 and deletes nothing.
  EXPECT_EQ(bound.drop(), 5u) << "the renderable to delete";
  EXPECT_EQ(bound.state(), State::Dropped);
  EXPECT_EQ(bound.id(), 0u);
  EXPECT_EQ(bound.drop(), 0u) << "deleted once";

  TrackLineSlot pending;
  // Nothing was made yet, so there is nothing to delete, but the slot must still refuse a later
  // bind.
  EXPECT_EQ(pending.drop(), 0u);
  EXPECT_EQ(pending.state(), State::Dropped);
  EXPECT_FALSE(pending.bind(7)) << "a dropped slot stays dropped";
}

TEST(TrackLineQueueTest, StepsReachTheStageInOrderAndDroppedSlotsAreSkipped) {
  StageJournal stage;
  TrackLineQueue queue;
  auto first = std::make_shared<TrackLineSlot>(), second = std::make_shared<TrackLineSlot>(),
       gone = std::make_shared<TrackLineSlot>(), late = std::make_shared<TrackLineSlot>();
  // `second` names `first` as its parent before either has an id. That works because the parent's
  // step comes earlier and has bound its slot by then.
  ASSERT_TRUE(queue.push({create(first, 3), create(second, 2, first), update(first, 4), create(gone, 9),
                          update(gone, 10)}));
  gone->drop();
  // Dropped while the stage makes it: the renderable is deleted at once.
  ASSERT_TRUE(queue.push({create(late, 5)}));
  std::size_t calls = 0;
  stage.duringCreate = [&] {
    // The third creation is the one for `late`, as the steps of `gone` never reach the stage.
    if (++calls == 3) late->drop();
  };
  EXPECT_EQ(queue.drain(stage, 100), 0u);
  // "delete 3" follows at once because the dropped slot refuses the new id; without it the
  // renderable would stay with no owner.
  EXPECT_EQ(stage.calls, (std::vector<std::string>{"create 1 of 3", "create 2 of 2", "parent 1 of 2", "update 1 to 4",
                                                   "create 3 of 5", "delete 3"}));
  EXPECT_EQ(first->id(), 1u);
  EXPECT_EQ(second->id(), 2u);
  EXPECT_EQ(late->state(), TrackLineSlot::State::Dropped);
  const TrackLineQueue::Counters counters = queue.counters();
  // Five steps and one more make 6. Applied are two creations and an update; skipped are both
  // steps of `gone` and the creation for `late`, although the stage did make that one.
  EXPECT_EQ(counters.pushed, 6u);
  EXPECT_EQ(counters.applied, 3u);
  EXPECT_EQ(counters.skipped, 3u);
  EXPECT_EQ(counters.waiting, 0u);
}

TEST(TrackLineQueueTest, AFrameTakesNoMoreThanItsBudget) {
  StageJournal stage;
  TrackLineQueue queue;
  std::vector<TrackLineWork> steps;
  for (int i = 0; i < 5; ++i) steps.push_back(create(std::make_shared<TrackLineSlot>(), 2));
  ASSERT_TRUE(queue.push(std::move(steps)));
  // drain() returns how many steps are left: 5 with a budget of 2 gives 3, then 1, then 0.
  EXPECT_EQ(queue.drain(stage, 2), 3u);
  EXPECT_EQ(stage.calls.size(), 2u);
  EXPECT_EQ(queue.drain(stage, 2), 1u);
  EXPECT_EQ(queue.drain(stage, 2), 0u);
  EXPECT_EQ(stage.calls.back(), "create 5 of 2") << "first in, first made";
  EXPECT_EQ(queue.drain(stage, 2), 0u);
  EXPECT_EQ(stage.calls.size(), 5u);

  // The default budget leaves the rest of a big batch to later frames.
  steps.clear();
  // Sized from the constant, so the check holds if the budget changes.
  for (std::size_t i = 0; i < TrackLineQueue::FrameBudget + 3; ++i)
    steps.push_back(create(std::make_shared<TrackLineSlot>(), 2));
  ASSERT_TRUE(queue.push(std::move(steps)));
  EXPECT_EQ(queue.drain(stage), 3u);
}

TEST(TrackLineQueueTest, AFullQueueHoldsItsProducerUntilAFrameTakesSomeOrItCloses) {
  StageJournal stage;
  TrackLineQueue queue(2);
  std::atomic<bool> pushed{false};
  // Three steps for two places: push() puts in two and waits inside the same call, so `pushed`
  // stays false until a frame has taken one.
  std::thread producer([&] {
    pushed = queue.push({create(std::make_shared<TrackLineSlot>(), 2), create(std::make_shared<TrackLineSlot>(), 2),
                         create(std::make_shared<TrackLineSlot>(), 2)});
  });
  ASSERT_TRUE(waitFor([&] { return queue.counters().pushed == 2; }));
  EXPECT_TRUE(holdsFor([&] { return queue.counters().pushed == 2; }, 0.3)) << "no room, no third step";
  EXPECT_EQ(queue.drain(stage, 1), 1u);
  producer.join();
  EXPECT_TRUE(pushed);
  // One of three was drawn and the third moved into the free place, so the queue is full again for
  // the next part.
  EXPECT_EQ(queue.counters().waiting, 2u);

  std::atomic<bool> refused{false};
  // Blocks at once on the full queue; close() must wake it and make push() return false, or the
  // join below would never end.
  std::thread blocked([&] { refused = !queue.push({create(std::make_shared<TrackLineSlot>(), 2)}); });
  EXPECT_TRUE(holdsFor([&] { return !refused; }, 0.2));
  queue.close();
  blocked.join();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(queue.push({create(std::make_shared<TrackLineSlot>(), 2)}));
  EXPECT_EQ(queue.drain(stage, 10), 0u) << "what was in still reaches the stage";
  // One creation before the close and the two still queued after it.
  EXPECT_EQ(stage.calls.size(), 3u);
}

TEST(TrackLineQueueTest, TheWorkerRunsOnceMoreForWakesDuringItsJobAndStopsForGood) {
  TrackLineWorker worker;
  std::atomic<int> runs{0};
  std::atomic<bool> hold{true}, inside{false};
  worker.wake(); // before the start: remembered
  // The job spins until `hold` is cleared, so both wakes below surely arrive while it is running.
  worker.start([&] {
    inside = true;
    while (hold) std::this_thread::yield();
    inside = false;
    ++runs;
  });
  EXPECT_TRUE(worker.running());
  ASSERT_TRUE(waitFor([&] { return inside.load(); }));
  worker.wake();
  worker.wake();
  hold = false;
  ASSERT_TRUE(waitFor([&] { return runs == 2; }));
  EXPECT_TRUE(holdsFor([&] { return runs == 2; }, 0.2)) << "two wakes in one job make one more run";

  bool interrupted = false;
  // The callable passed to stop() is where an owner can interrupt a job; it is called even though
  // none is running now.
  worker.stop([&] { interrupted = true; });
  EXPECT_TRUE(interrupted);
  EXPECT_FALSE(worker.running());
  worker.wake();
  // Adding 100 would make even a single unwanted run visible in the count.
  worker.start([&] { runs += 100; });
  EXPECT_FALSE(worker.running()) << "a stopped worker does not start again";
  EXPECT_TRUE(holdsFor([&] { return runs == 2; }, 0.1));
}
