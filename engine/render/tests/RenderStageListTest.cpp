// The render stage guards and the ordered stage list.

#include "engine/render/Camera.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/tests/RenderFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

using testsupport::LogCapture;

namespace {

// The stages only pass the options on, so the tests hand them an opaque
// reference of their own.
const RenderingOptions& options() {
  // The storage is static, so each call returns the same address.
  // UpdateSkipsDisabledStagesAndOtherPasses relies on that when it compares the pointer a stage
  // kept with &options().
  alignas(64) static unsigned char storage[1024] = {};
  return *reinterpret_cast<const RenderingOptions*>(storage);
}

// A stage whose hooks append "name.event" to a journal shared by the fakes of a test, so the order
// of calls across several stages can be compared as one vector.
class FakeStage : public RenderStage {
public:
  FakeStage(std::string name, std::vector<std::string>& journal)
      : m_name(std::move(name)), m_journal(journal) {}

  void initializeGLContext(RenderManager*) override {
    m_initialized = true;
    m_journal.push_back(m_name + ".init");
  }
  void deinitializeGLContext() override {
    m_initialized = false;
    m_journal.push_back(m_name + ".deinit");
  }
  // Being asked is journaled too, which a const method can do because m_journal is a reference.
  // Tests that care only about updates or renders therefore filter the journal first.
  bool isGLContextInitialized() const override {
    m_journal.push_back(m_name + ".asked");
    return m_initialized;
  }
  // Until setRange is called this returns false and leaves both outputs untouched, which is how a
  // stage without geometry limits answers.
  bool getNearFarPlaneDistances(float& n, float& f) const override {
    if (!m_hasRange)
      return false;
    n = m_near;
    f = m_far;
    return true;
  }
  void onUpdate(const Camera&, const RenderingOptions& o) override {
    m_journal.push_back(m_name + ".update");
    m_lastOptions = &o;
  }
  // The pass goes into the entry, so "b.render1" shows which pass number the stage was handed.
  void onRender(const Camera&, unsigned int pass) override {
    m_journal.push_back(m_name + ".render" + std::to_string(pass));
  }
  bool onReportProgress(std::pair<float, float>& progress) const override {
    if (!m_hasProgress)
      return false;
    progress = m_progress;
    return true;
  }

  void setRange(float n, float f) {
    m_hasRange = true;
    m_near = n;
    m_far = f;
  }
  void setProgress(float done, float total) {
    m_hasProgress = true;
    m_progress = {done, total};
  }
  // Starts true so that update and render get past the context guard without a set-up call; tests
  // set it to false to exercise the guard.
  bool m_initialized = true;
  const RenderingOptions* m_lastOptions = nullptr;

private:
  std::string m_name;
  std::vector<std::string>& m_journal;
  bool m_hasRange = false, m_hasProgress = false;
  float m_near = 0, m_far = 0;
  std::pair<float, float> m_progress;
};

std::vector<int> orders(const RenderStageList& list) {
  std::vector<int> result;
  for (const auto& info : list.stages())
    result.push_back(info.order);
  return result;
}

class StageListTest : public ::testing::Test {
protected:
  // Declared before the fakes because they bind a reference to it, and members are constructed in
  // declaration order. The list comes after the stages it points to and so is destroyed before
  // them.
  std::vector<std::string> journal;
  FakeStage a{"a", journal}, b{"b", journal}, c{"c", journal}, d{"d", journal};
  RenderStageList list;
  Camera camera;
};

} // namespace

TEST_F(StageListTest, EqualOrdersKeepTheOrderOfAdding) {
  list.addStage(20, &a, 0);
  list.addStage(5, &b, 0);
  list.addStage(20, &c, 0);
  list.addStage(100, &d, 0);
  // The same stage may be listed twice: d gets one record at 100 and another at -3. Sorted, the
  // stages read d, b, a, c, d, which puts a and c at indices 2 and 3.
  list.addStage(-3, &d, 0);
  EXPECT_EQ(orders(list), (std::vector<int>{-3, 5, 20, 20, 100}));
  EXPECT_EQ(list.stages()[2].stage, &a);
  EXPECT_EQ(list.stages()[3].stage, &c);
}

TEST_F(StageListTest, RemovingAStageRemovesEveryRecordOfIt) {
  list.addStage(1, &a, 0);
  list.addStage(2, &b, 0);
  // A second record with another order and pass. Removal goes by the stage pointer, so both
  // records of a leave and only b remains.
  list.addStage(3, &a, 1);
  list.removeStage(&a);
  ASSERT_EQ(list.stages().size(), 1u);
  EXPECT_EQ(list.stages()[0].stage, &b);
  list.removeStage(&c); // unknown: ignored
  EXPECT_EQ(list.stages().size(), 1u);
  list.removeAll();
  EXPECT_TRUE(list.stages().empty());
}

TEST_F(StageListTest, AnEmptyListIsInitialisedAndReportsNothing) {
  EXPECT_TRUE(list.isGLContextInitialized());
  // Both start at 1 to show that the list writes its outputs even when it returns false: FLT_MAX
  // and 0 are the starting values of a minimum and maximum search that met no stage.
  float n = 1, f = 1;
  EXPECT_FALSE(list.getNearFarPlaneDistances(n, f));
  EXPECT_EQ(n, FLT_MAX);
  EXPECT_EQ(f, 0);
  std::pair<float, float> progress{5, 5};
  EXPECT_FALSE(list.onReportProgress(progress));
  EXPECT_EQ(progress, std::make_pair(0.0f, 0.0f));
}

TEST_F(StageListTest, InitialisedOnlyWhenEveryStageIsAndEveryStageIsAsked) {
  list.addStage(1, &a, 0);
  list.addStage(2, &b, 0);
  list.addStage(3, &c, 0);
  // The uninitialised stage sits in the middle, so the "c.asked" entry proves that the list does
  // not stop at the first false answer.
  b.m_initialized = false;
  EXPECT_FALSE(list.isGLContextInitialized());
  EXPECT_EQ(journal, (std::vector<std::string>{"a.asked", "b.asked", "c.asked"}));
}

TEST_F(StageListTest, ContextSetUpReachesEveryRecordWhateverItsPassOrSwitch) {
  list.addStage(1, &a, 0);
  // Pass 3 and the cleared switch would both keep b out of an update, yet it must still get its
  // context set up and torn down. The fakes ignore the manager, so null will do.
  list.addStage(2, &b, 3);
  b.enabled = false;
  list.initializeGLContext(nullptr);
  list.deinitializeGLContext();
  EXPECT_EQ(journal, (std::vector<std::string>{"a.init", "b.init", "a.deinit", "b.deinit"}));
}

TEST_F(StageListTest, UpdateSkipsDisabledStagesAndOtherPasses) {
  list.addStage(1, &a, 0);
  list.addStage(2, &b, 0);
  // Only pass 0 is updated, so c drops out for its pass and b for its switch, leaving a.
  list.addStage(3, &c, 1);
  b.enabled = false;
  list.update(camera, options());
  // The guards ask each stage about its context and so add ".asked" entries, which are filtered
  // out here.
  std::vector<std::string> updates;
  for (const auto& entry : journal)
    if (entry.find(".update") != std::string::npos)
      updates.push_back(entry);
  EXPECT_EQ(updates, (std::vector<std::string>{"a.update"}));
  EXPECT_EQ(a.m_lastOptions, &options());
}

TEST_F(StageListTest, GuardsRefuseStagesWithoutAContext) {
  a.m_initialized = false;
  LogCapture capture;
  a.update(camera, options());
  a.render(camera, 0);
  EXPECT_EQ(capture.count("[e] Update called on uninitialized context."), 1u);
  EXPECT_EQ(capture.count("[e] Render called on uninitialized context."), 1u);
  for (const auto& entry : journal)
    EXPECT_EQ(entry.find(".update"), std::string::npos);
  // A disabled stage is skipped without a word.
  a.m_initialized = true;
  a.enabled = false;
  // A fresh capture, so the two errors provoked above do not count against the silence expected
  // here.
  LogCapture quiet;
  a.update(camera, options());
  a.render(camera, 0);
  EXPECT_TRUE(quiet.errLines().empty());
}

TEST_F(StageListTest, DistancesCoverEveryReportingStageEnabledOrNot) {
  list.addStage(1, &a, 0);
  list.addStage(2, &b, 2);
  list.addStage(3, &c, 0);
  a.setRange(50, 400);
  // Neither pass 2 nor the cleared switch excludes b: near is min(50, 10) = 10 and far is max(400,
  // 300) = 400. c has no range and adds nothing.
  b.setRange(10, 300);
  b.enabled = false;
  float n = 0, f = 0;
  ASSERT_TRUE(list.getNearFarPlaneDistances(n, f));
  EXPECT_EQ(n, 10);
  EXPECT_EQ(f, 400);
}

TEST_F(StageListTest, ProgressSumsPass0EnabledStagesComponentWise) {
  list.addStage(1, &a, 0);
  list.addStage(2, &b, 0);
  list.addStage(3, &c, 1);
  list.addStage(4, &d, 0);
  a.setProgress(1, 4);
  b.setProgress(2, 5);
  // The large values of c (pass 1) and d (disabled) would show at once if they were counted. What
  // remains is 1 + 2 = 3 done of 4 + 5 = 9.
  c.setProgress(100, 100);
  d.setProgress(1000, 1000);
  d.enabled = false;
  std::pair<float, float> progress;
  ASSERT_TRUE(list.onReportProgress(progress));
  EXPECT_EQ(progress, std::make_pair(3.0f, 9.0f));
}

namespace {
class StageListRender : public rendertest::RenderFixture {};
} // namespace

TEST_F(StageListRender, RenderActivatesTheCameraAndHandsEachStageItsOwnPass) {
  std::vector<std::string> journal;
  FakeStage a{"a", journal}, b{"b", journal}, c{"c", journal};
  RenderStageList list;
  list.addStage(1, &a, 0);
  list.addStage(2, &b, 1);
  list.addStage(3, &c, 0);
  c.enabled = false;
  Camera camera;
  camera.setResolution(32, 32, 0, 0, 1);
  // Once this camera is current, the model-view matrix carries the negated position, so m[12]
  // turns from 0 to -7. That tells whether render activated the camera.
  camera.setPosition({7, 8, 9});
  {
    // Without a manager the list has nowhere to make the camera current.
    LogCapture capture;
    list.render(camera, 5);
    EXPECT_EQ(capture.count("[e] Rendering invoked without initialized GL context."), 1u);
    EXPECT_EQ(manager->modelViewMatrix().m[12], 0.0f);
  }
  list.setRenderManager(manager);
  journal.clear();
  // The 5 given to the list does not reach the stages: a gets 0 and b gets 1, the passes they were
  // added with.
  list.render(camera, 5);
  std::vector<std::string> renders;
  for (const auto& entry : journal)
    if (entry.find(".render") != std::string::npos)
      renders.push_back(entry);
  EXPECT_EQ(renders, (std::vector<std::string>{"a.render0", "b.render1"}));
  EXPECT_EQ(manager->modelViewMatrix().m[12], -7.0f);
  // The list itself is guarded like any stage.
  a.m_initialized = false;
  // One uninitialised stage makes the whole list uninitialised, so b is not rendered either,
  // although its own context is ready.
  journal.clear();
  LogCapture capture;
  list.render(camera, 0);
  EXPECT_EQ(capture.count("[e] Render called on uninitialized context."), 1u);
  for (const auto& entry : journal)
    EXPECT_EQ(entry.find(".render"), std::string::npos);
}
