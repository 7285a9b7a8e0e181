// Gizmo lifecycle and the gizmo stage's queues, list and depth range. The
// gizmos here draw nothing, so no GL is needed beyond a tag for the manager.

#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/tests/RecordingGizmo.h"
#include "engine/stages/tests/StagesFixture.h"
#include "tests/support/LogCapture.h"

#include <cfloat>
#include <thread>

using namespace stagetest;

namespace {

using Journal = std::vector<std::string>;

// The fixture drives one stage frame by frame and checks two things: the stage's list, and one
// journal shared by the gizmos from make(), so the order of calls across gizmos shows up as the
// order of lines.
class GizmoStageTest : public ::testing::Test {
protected:
  GizmoStageTest() { stage.setBatching(false); } // a batch would ask the tag manager for its shaders

  // The gizmo keeps a plain pointer to the fixture's journal, so the journal must outlive it.
  std::shared_ptr<RecordingGizmo> make(const std::string& name) {
    return std::make_shared<RecordingGizmo>(name, &journal);
  }
  // One frame as the stage list runs it: update, then draw.
  void frame() {
    stage.update(camera, defaultOptions());
    stage.render(camera, 0);
  }
  // Plain pointers in list order with duplicates kept, so a test can compare identity, order and
  // repeated entries in one go.
  std::vector<Gizmo*> listed() const {
    std::vector<Gizmo*> out;
    for (const auto& g : stage.gizmos())
      out.push_back(g.get());
    return out;
  }

  // Declared before the stage, so it is destroyed after it and gizmos the stage still holds never
  // point at a dead journal.
  Journal journal;
  GizmoRenderStage stage;
  Camera camera;
};

TEST(GizmoTest, RenderInitialisesOnceAndRefreshesWhenDirty) {
  Journal journal;
  RecordingGizmo gizmo("g", &journal);
  Camera camera;
  gizmo.initializeGLContext(tagManager());
  gizmo.render(camera, 0);
  EXPECT_TRUE(journal.empty()) << "not visible before its first update";

  gizmo.update(camera, defaultOptions());
  // The dirty mark is used up by one refresh: the first render gives initialize, refresh, render,
  // and the second gives render alone.
  gizmo.markDirty();
  gizmo.render(camera, 0);
  gizmo.render(camera, 0);
  EXPECT_EQ(journal, (Journal{"g.update", "g.initialize", "g.refresh", "g.render", "g.render"}));
  EXPECT_TRUE(gizmo.isInitialized());
  EXPECT_FALSE(gizmo.isDirty());

  // A second context first releases the data of the first.
  journal.clear();
  // Setting a context again drops the gizmo's own data at once but rebuilds nothing here, so
  // isInitialized turns false while the context itself is set.
  gizmo.initializeGLContext(tagManager());
  EXPECT_EQ(journal, (Journal{"g.deinitialize"}));
  EXPECT_FALSE(gizmo.isInitialized());
  EXPECT_TRUE(gizmo.isInitializedGlContext());
}

TEST(GizmoTest, DeinitialiseReachesAGizmoThatWasNeverDrawn) {
  RecordingGizmo gizmo("g", nullptr);
  // The release hook runs even with no context and no data, so a gizmo's hook must cope with
  // having nothing to free.
  gizmo.deinitializeGLContext();
  EXPECT_EQ(gizmo.deinitializes, 1);
  gizmo.initializeGLContext(tagManager());
  EXPECT_EQ(gizmo.deinitializes, 1) << "a first context has nothing to release";
  gizmo.deinitializeGLContext();
  EXPECT_EQ(gizmo.deinitializes, 2);
  EXPECT_FALSE(gizmo.isInitializedGlContext());
}

TEST(GizmoTest, VisibilityAndDepthRange) {
  RecordingGizmo gizmo("g", nullptr);
  // -7 is a value no case reports, so finding it afterwards proves the call left the near distance
  // alone.
  float n = -7, f = -7;
  const struct {
    const char* what;
    std::function<void()> mark;
    bool reports;
  } cases[] = {{"base visible", [&] { gizmo.markVisible(); }, false},
               {"range", [&] { gizmo.markVisible(2, 9); }, true},
               {"near == far", [&] { gizmo.markVisible(4, 4); }, false},
               {"near > far", [&] { gizmo.markVisible(5, 4); }, false},
               {"culled", [&] { gizmo.markVisible(2, 9), gizmo.markCulled(); }, false}};
  for (const auto& c : cases) {
    // One gizmo goes through the cases in order, so "near == far" also shows that marking 4, 4
    // drops the range 2 to 9 left by the case before.
    n = f = -7;
    c.mark();
    EXPECT_EQ(gizmo.getNearFarPlaneDistances(n, f), c.reports) << c.what;
    if (c.reports) {
      EXPECT_EQ(n, 2);
      EXPECT_EQ(f, 9);
    } else {
      EXPECT_EQ(n, -7) << c.what;
    }
  }
}

TEST(GizmoTest, DisabledGizmoKeepsItsFlagsAndIsSkipped) {
  RecordingGizmo gizmo("g", nullptr);
  Camera camera;
  gizmo.initializeGLContext(tagManager());
  gizmo.update(camera, defaultOptions());
  ASSERT_TRUE(gizmo.isVisible());
  // Disabled only after an update has made it visible, so the render below is skipped because of
  // the switch and not for lack of visibility.
  gizmo.setEnabled(false);
  gizmo.update(camera, defaultOptions());
  gizmo.render(camera, 0);
  EXPECT_EQ(gizmo.updates, 1);
  EXPECT_EQ(gizmo.renders, 0);
  EXPECT_TRUE(gizmo.isVisible()) << "flags stay as they were";
}

TEST_F(GizmoStageTest, AdditionFromAnotherThreadTakesEffectAtTheNextUpdate) {
  stage.initializeGLContext(tagManager());
  auto gizmo = make("a");
  // Joined at once, so the test is about the queue and not about timing: add leaves the list alone
  // until an update takes the gizmo over and gives it the manager.
  std::thread([&] { stage.add(gizmo); }).join();
  EXPECT_TRUE(stage.gizmos().empty());
  frame();
  EXPECT_EQ(listed(), std::vector<Gizmo*>{gizmo.get()});
  EXPECT_EQ(gizmo->getRenderManager(), tagManager());
  EXPECT_EQ(journal, (Journal{"a.update", "a.initialize", "a.render"}));
}

TEST_F(GizmoStageTest, AddedAndRemovedBeforeOneUpdateIsNeverDrawn) {
  stage.initializeGLContext(tagManager());
  auto gizmo = make("a");
  stage.add(gizmo);
  // Both requests wait for the same update. The gizmo is listed, then taken out and released
  // before gizmos are updated, hence no "a.update" line.
  stage.remove(gizmo);
  frame();
  EXPECT_TRUE(stage.gizmos().empty());
  EXPECT_EQ(journal, (Journal{"a.deinitialize"})) << "additions go first, then removals";
}

TEST_F(GizmoStageTest, RemovalQueuedBeforeItsAdditionIsLost) {
  stage.initializeGLContext(tagManager());
  auto gizmo = make("a");
  stage.remove(gizmo);
  // This update uses up the removal although it matches nothing, so it cannot hit the addition
  // queued afterwards.
  frame();
  stage.add(gizmo);
  frame();
  EXPECT_EQ(listed(), std::vector<Gizmo*>{gizmo.get()});
  EXPECT_EQ(gizmo->renders, 1);
}

TEST_F(GizmoStageTest, GizmoAddedTwiceIsListedTwiceAndOneRemovalTakesTheFirst) {
  stage.initializeGLContext(tagManager());
  auto a = make("a"), b = make("b");
  stage.add(a);
  stage.add(b);
  stage.add(a);
  frame();
  EXPECT_EQ(listed(), (std::vector<Gizmo*>{a.get(), b.get(), a.get()}));
  EXPECT_EQ(a->renders, 2);
  // One removal takes out one entry, the first match: a, b, a becomes b, a.
  stage.remove(a);
  frame();
  EXPECT_EQ(listed(), (std::vector<Gizmo*>{b.get(), a.get()}));
}

TEST_F(GizmoStageTest, GizmoAddedBeforeAContextIsDrawnOnlyAfterIt) {
  testsupport::LogCapture log;
  auto gizmo = make("a");
  stage.add(gizmo);
  // Moves the queued gizmo into the list while the stage has no context, so listing does not
  // depend on one.
  stage.onUpdate(camera, defaultOptions());
  EXPECT_EQ(listed(), std::vector<Gizmo*>{gizmo.get()});
  EXPECT_FALSE(gizmo->isInitializedGlContext());
  stage.render(camera, 0);
  EXPECT_EQ(gizmo->renders, 0);
  EXPECT_EQ(log.count("Render called on uninitialized context."), 1u);

  // The stage hands its new manager to gizmos already listed, not just to those added later.
  stage.initializeGLContext(tagManager());
  EXPECT_EQ(gizmo->getRenderManager(), tagManager());
  frame();
  EXPECT_EQ(gizmo->renders, 1);
  stage.deinitializeGLContext();
  EXPECT_FALSE(gizmo->isInitializedGlContext());
  EXPECT_FALSE(stage.isGLContextInitialized());
}

TEST_F(GizmoStageTest, DisabledGizmoIsNeitherUpdatedNorDrawn) {
  stage.initializeGLContext(tagManager());
  auto gizmo = make("a");
  gizmo->setEnabled(false);
  stage.add(gizmo);
  frame();
  EXPECT_EQ(gizmo->updates, 0);
  EXPECT_EQ(gizmo->renders, 0);
  EXPECT_FALSE(gizmo->isVisible());
}

TEST_F(GizmoStageTest, DepthRangeCombinesTheGizmosThatReportOne) {
  stage.initializeGLContext(tagManager());
  auto plain = make("plain"), near = make("near"), far = make("far"), flat = make("flat"),
       culled = make("culled");
  near->reportRange(5, 40);
  far->reportRange(12, 900);
  // Near equals far, so this counts as no range; otherwise the near distance would come out as 3.
  flat->reportRange(3, 3);
  culled->reportRange(1, 5000);
  // Its range of 1 to 5000 is wider than the others, so it would show in both results if culled
  // gizmos were counted.
  culled->cullEveryFrame();

  stage.add(plain);
  stage.add(flat);
  frame();
  float n = 100, f = 200;
  EXPECT_FALSE(stage.getNearFarPlaneDistances(n, f)) << "base updates and flat ranges add nothing";
  EXPECT_EQ(n, 100);
  EXPECT_EQ(f, 200);

  for (const auto& g : {near, far, culled})
    stage.add(g);
  frame();
  // Neutral starting values: the result is then the gizmos' own, min(5, 12) = 5 and max(40, 900) =
  // 900.
  n = FLT_MAX, f = 0;
  EXPECT_TRUE(stage.getNearFarPlaneDistances(n, f));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(f, 900);
  // Already wider than 5 to 900, so both values stay, yet the call returns true because gizmos did
  // report a range.
  n = 1, f = 2000;
  EXPECT_TRUE(stage.getNearFarPlaneDistances(n, f)) << "the caller's values take part";
  EXPECT_EQ(n, 1);
  EXPECT_EQ(f, 2000);
}

TEST_F(GizmoStageTest, ClearDropsTheListButNotTheQueues) {
  stage.initializeGLContext(tagManager());
  auto a = make("a"), b = make("b"), later = make("later");
  stage.add(a);
  stage.add(b);
  frame();
  // Still queued when clear runs, so it survives and joins the list at the next update.
  stage.add(later);
  journal.clear();
  stage.clear();
  EXPECT_TRUE(stage.gizmos().empty());
  EXPECT_EQ(journal, (Journal{"a.deinitialize", "b.deinitialize"}));
  frame();
  EXPECT_EQ(listed(), std::vector<Gizmo*>{later.get()});
}

// Without a context clear only empties the list.
TEST_F(GizmoStageTest, ClearWithoutAContextReleasesNothing) {
  auto a = make("a");
  stage.add(a);
  stage.onUpdate(camera, defaultOptions());
  // Emptied so that the check below sees only what clear itself causes.
  journal.clear();
  stage.clear();
  EXPECT_TRUE(stage.gizmos().empty());
  EXPECT_TRUE(journal.empty());
}

} // namespace
