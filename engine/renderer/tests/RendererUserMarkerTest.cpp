// The user's own marker on its own: when a redraw is due for the user's
// moving (half a pixel, never while hidden, again after showing it anew),
// the gizmo following the user (hidden off the globe, the heading never
// below 0) and a new gizmo in the set colour taking the old one's place on
// the gizmo stage.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/renderer/RendererUserMarker.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const Vector4<float> kRed(1, 0, 0, 1);
const Vector4<float> kBlue(0, 0, 1, 1);

struct MoveStep {
  const char* what;
  bool show;            // the marker's state before the question
  double x;             // where the user stands, metres along one axis
  double pixelsPerMetre;
  bool moved;
};

} // namespace

TEST(UserMarker, AsksForARedrawOnceTheUserMovedHalfAPixelAndNeverWhileHidden) {
  RendererUserMarker marker(kRed);
  const MoveStep steps[] = {
      {"the first position is a move", true, 100.0, 1.0, true},
      {"a quarter pixel is none", true, 100.25, 1.0, false},
      {"measured from the last yes, not the last question", true, 100.49, 1.0, false},
      {"half a pixel is one", true, 100.5, 1.0, true},
      {"the pixel's size counts: 0.4 m at 2 pixels a metre", true, 100.9, 2.0, true},
      {"hidden: never", false, 500.0, 1.0, false},
      {"shown again: the old position is forgotten", true, 100.9, 1.0, true},
      {"and then it counts from there", true, 101.0, 1.0, false},
  };
  for (const MoveStep& step : steps) {
    marker.enable(step.show);
    EXPECT_EQ(marker.enabled(), step.show) << step.what;
    EXPECT_EQ(marker.takeMove(Vector3<double>(step.x, 0, 0), step.pixelsPerMetre), step.moved) << step.what;
  }
}

class UserMarkerOnAStage : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started) << engine.lastError();
    loader = engine.manager->leaseAPI<AssetLoaderAPI>();
    look.size = 30.0f;
    look.minimumSize = 12.0f;
    look.icon = "icon_user_pos.png";
  }
  // What the stage lists once it has taken its queues in.
  std::vector<std::shared_ptr<Gizmo>> listed() {
    stage.onUpdate(engine.navigation->getCamera(), RenderingOptions());
    return stage.gizmos();
  }

  renderertest::Engine engine{renderertest::sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  std::shared_ptr<AssetLoaderAPI> loader;
  GizmoRenderStage stage;
  RendererUserMarker::Look look;
};

TEST_F(UserMarkerOnAStage, ANewGizmoInTheSetColourTakesTheOldOnesPlace) {
  RendererUserMarker marker(kRed);
  EXPECT_EQ(marker.gizmo(), nullptr);
  marker.make(stage, loader, look);
  const std::shared_ptr<UserPosDirGizmo> first = marker.gizmo();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getColor(), kRed);
  std::vector<std::shared_ptr<Gizmo>> gizmos = listed();
  ASSERT_EQ(gizmos.size(), 1u);
  EXPECT_EQ(gizmos[0], first);

  marker.setColor(kBlue);
  EXPECT_EQ(marker.gizmo(), first) << "a colour alone makes no gizmo";
  marker.make(stage, loader, look);
  const std::shared_ptr<UserPosDirGizmo> second = marker.gizmo();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->getColor(), kBlue);
  gizmos = listed();
  ASSERT_EQ(gizmos.size(), 1u);
  EXPECT_EQ(gizmos[0], second);
}

TEST_F(UserMarkerOnAStage, TheGizmoFollowsTheUserAndHidesOffTheGlobe) {
  RendererUserMarker marker(kRed);
  marker.follow(GeodCoordT<double>(37.5, -105.5), 10.0f, 3000.0); // no gizmo yet: nothing to do
  marker.make(stage, loader, look);
  const std::shared_ptr<UserPosDirGizmo> gizmo = marker.gizmo();
  ASSERT_NE(gizmo, nullptr);
  struct Case {
    const char* what;
    bool show;
    GeodCoordT<double> at;
    float heading;
    bool enabled;
    float bearing;
  };
  const Case cases[] = {
      {"on the globe", true, GeodCoordT<double>(37.5, -105.5), 45.0f, true, 45.0f},
      {"no heading yet: north", true, GeodCoordT<double>(37.5, -105.5), -1.0f, true, 0.0f},
      {"hidden by the viewer", false, GeodCoordT<double>(37.5, -105.5), 90.0f, false, 90.0f},
      {"latitude off the globe", true, GeodCoordT<double>(91.0, 0.0), 30.0f, false, 90.0f},
      {"longitude off the globe", true, GeodCoordT<double>(0.0, -181.0), 30.0f, false, 90.0f},
  };
  for (const Case& c : cases) {
    marker.enable(c.show);
    marker.follow(c.at, c.heading, 3000.0);
    EXPECT_EQ(gizmo->isEnabled(), c.enabled) << c.what;
    EXPECT_FLOAT_EQ(gizmo->getBearing(), c.bearing) << c.what;
  }
}
