// The shape gizmo against a recording renderer service reached through the
// service framework.

#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/ShapeGizmo.h"
#include "engine/stages/tests/FakeRenderer.h"
#include "engine/stages/tests/RecordingGizmo.h"
#include "engine/stages/tests/StagesFixture.h"
#include "tests/support/LogCapture.h"

using namespace stagetest;

namespace {

using Journal = std::vector<std::string>;

// Reaches onUpdate of a disabled gizmo, which Gizmo::update never does.
class ExposedShapeGizmo : public ShapeGizmo {
public:
  using ShapeGizmo::ShapeGizmo;
  using ShapeGizmo::onUpdate;
};

class ShapeGizmoTest : public ::testing::Test {
protected:
  void SetUp() override {
    application = std::make_shared<TestApplication>();
    renderer = &application->renderer();
  }
  std::weak_ptr<TestApplication> weak() const { return application; }

  RecordingRendererProvider provider;
  std::shared_ptr<TestApplication> application;
  // The provider keeps the service alive, also after the application.
  RecordingRenderer* renderer = nullptr;
  Camera camera;
};

TEST_F(ShapeGizmoTest, SwitchesTheRenderableOnEveryUpdateWhileEnabled) {
  {
    ExposedShapeGizmo gizmo(weak(), 42);
    EXPECT_EQ(gizmo.getShapeRenderableID(), 42u);
    for (int i = 0; i < 3; ++i)
      gizmo.update(camera, defaultOptions());
    EXPECT_FALSE(gizmo.isVisible()) << "never drawn";

    gizmo.setEnabled(false);
    gizmo.update(camera, defaultOptions()); // skipped: a disabled gizmo is not updated
    gizmo.onUpdate(camera, defaultOptions());
    EXPECT_EQ(renderer->journal(), (Journal{"enable 42", "enable 42", "enable 42", "disable 42"}));
  }
  EXPECT_EQ(renderer->journal().back(), "delete 42");
  EXPECT_EQ(renderer->journal().size(), 5u);
}

TEST_F(ShapeGizmoTest, LivesInTheGizmoStage) {
  auto gizmo = std::make_shared<ShapeGizmo>(weak(), 7);
  GizmoRenderStage stage;
  stage.initializeGLContext(tagManager());
  stage.setBatching(false); // a batch would ask the tag manager for its shaders
  stage.add(gizmo);
  for (int i = 0; i < 2; ++i) {
    stage.update(camera, defaultOptions());
    stage.render(camera, 0);
  }
  float n = 1, f = 2;
  EXPECT_FALSE(stage.getNearFarPlaneDistances(n, f));
  EXPECT_FALSE(gizmo->isInitialized()) << "never drawn, so never initialised";

  stage.remove(gizmo);
  stage.update(camera, defaultOptions());
  EXPECT_EQ(renderer->journal(), (Journal{"enable 7", "enable 7"}));
  gizmo.reset();
  EXPECT_EQ(renderer->journal(), (Journal{"enable 7", "enable 7", "delete 7"}));
}

TEST_F(ShapeGizmoTest, DoesNothingOnceTheApplicationHasGone) {
  auto gizmo = std::make_unique<ExposedShapeGizmo>(weak(), 9);
  gizmo->update(camera, defaultOptions());

  application.reset();
  gizmo->update(camera, defaultOptions());
  gizmo->setEnabled(false);
  gizmo->onUpdate(camera, defaultOptions());
  gizmo.reset();
  EXPECT_EQ(renderer->journal(), (Journal{"enable 9"}));
}

// The fault this guards against: an exception out of the renderer while a
// gizmo is destroyed used to leave a destructor and end the process.
TEST_F(ShapeGizmoTest, ARendererFailingToDeleteIsLoggedNotFatal) {
  renderer->throwOnDelete(true);
  testsupport::LogCapture capture;
  {
    ShapeGizmo gizmo(weak(), 11);
    gizmo.update(camera, defaultOptions());
  }
  EXPECT_EQ(renderer->journal(), (Journal{"enable 11", "delete 11"}));
  const auto lines = capture.linesContaining("Failed to delete shape renderable 11");
  ASSERT_EQ(lines.size(), 1u) << capture.err();
  EXPECT_NE(lines[0].find("renderer is shutting down"), std::string::npos);
  EXPECT_NE(lines[0].find(" [e] "), std::string::npos);
}

} // namespace
