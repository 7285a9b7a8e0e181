// The shape renderables on their own, over a shape stage of the test's:
// the user's track made once and switched with the tracking, made again on
// a new stage rather than reached through the old one's handle, and the
// answers without a stage.

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/renderer/ShapeRenderables.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using renderertest::Engine;
using renderertest::sampleConfiguration;

namespace {

constexpr float kSummitLat = 37.5775f, kSummitLon = -105.4856f;
const char* const kWGS84 = "+proj=longlat +datum=wgs84 +ellps=wgs84";

class Shapes : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(engine.started) << engine.lastError(); }

  std::unique_ptr<ShapeRenderStage> newStage() const {
    return std::make_unique<ShapeRenderStage>(Vector3<double>(0, 0, 0), Matrix3x3T<double>::identity(),
                                              engine.manager->leaseAPI<GeographyAPI>()->getRenderSpaceDatum());
  }
  std::shared_ptr<ResidentLineString3<float>> track(unsigned points) const {
    std::vector<Vector3<float>> vertices;
    for (unsigned i = 0; i < points; ++i)
      vertices.emplace_back(kSummitLon + 0.001f * static_cast<float>(i), kSummitLat, 4000);
    return std::make_shared<ResidentLineString3<float>>(vertices, kWGS84);
  }
  // Counts the settings asked for: they are wanted once per renderable.
  std::function<std::shared_ptr<LineStringRenderSettings>()> settings() {
    return [this]() -> std::shared_ptr<LineStringRenderSettings> {
      ++settingsMade;
      return std::make_shared<ResidentLineStringRenderSettings>(Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1),
                                                                0.5f, 10, 5, 60000, 50000, false, false);
    };
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  ShapeRenderables shapes{nullptr};
  int settingsMade = 0;
};

} // namespace

TEST_F(Shapes, TheUsersTrackIsMadeOnceAndFollowsTheTracking) {
  shapes.setStage(newStage());
  const auto line = track(3);
  shapes.showUserTrack(line, settings());
  const ShapeRenderableID id = ShapeRenderStage::s_CurrentRenderableID;
  ASSERT_EQ(settingsMade, 1);
  EXPECT_TRUE(shapes.isEnabled(id));

  shapes.hideUserTrack();
  EXPECT_FALSE(shapes.isEnabled(id));
  // Tracked again, longer: the same renderable, shown again.
  shapes.showUserTrack(track(4), settings());
  EXPECT_EQ(settingsMade, 1);
  EXPECT_EQ(ShapeRenderStage::s_CurrentRenderableID, id);
  EXPECT_TRUE(shapes.isEnabled(id));

  // A new stage: the old handle went with the old stage, the track is made
  // anew on the new one.
  shapes.setStage(newStage());
  EXPECT_FALSE(shapes.isEnabled(id));
  shapes.hideUserTrack();
  shapes.showUserTrack(line, settings());
  EXPECT_EQ(settingsMade, 2);
  const ShapeRenderableID again = ShapeRenderStage::s_CurrentRenderableID;
  EXPECT_NE(again, id);
  EXPECT_TRUE(shapes.isEnabled(again));
  shapes.setStage(nullptr);
  shapes.hideUserTrack();
}

TEST_F(Shapes, WithoutAStageEveryAnswerIsEmpty) {
  testsupport::LogCapture log;
  EXPECT_EQ(shapes.createLineString(track(2), settings()()), 0u);
  EXPECT_EQ(shapes.createIcon(kSummitLon, kSummitLat, "compass.png", "", 40, 30, 0, 1000, 20, Vector4<float>(1, 1, 1, 1),
                              false, true),
            0u);
  EXPECT_EQ(log.count("Tried to create linestring without renderstage."), 2u);
  EXPECT_TRUE(shapes.enable(1));
  EXPECT_FALSE(shapes.isEnabled(1));
  EXPECT_FALSE(shapes.isVisible(1));
  EXPECT_FALSE(shapes.hasFlags(1, ShapeStyle::Fade));
  EXPECT_TRUE(shapes.highlighted().empty());
  EXPECT_EQ(shapes.style(1), ShapeStyle());
  EXPECT_EQ(shapes.estimatedDistance(1, Vector3<double>(0, 0, 0)), -1.0f);
  EXPECT_EQ(shapes.zScale(), 0.0f);
  float x = 0, y = 0;
  EXPECT_FALSE(shapes.suggestMarkerPosition(engine.navigation->getCamera(), 1, x, y));
  // The track waits for a stage without making anything.
  shapes.showUserTrack(track(2), settings());
  shapes.hideUserTrack();
  EXPECT_EQ(shapes.stage(), nullptr);

  // The same calls reach a stage once there is one.
  shapes.setStage(newStage());
  const ShapeRenderableID line = shapes.createLineString(track(2), settings()());
  ASSERT_NE(line, 0u);
  EXPECT_TRUE(shapes.isEnabled(line));
  shapes.setFlags(line, ShapeStyle::Bold, true);
  EXPECT_TRUE(shapes.hasFlags(line, ShapeStyle::Bold));
  shapes.highlight(line);
  EXPECT_EQ(shapes.highlighted(), std::vector<ShapeRenderableID>{line});
  shapes.unhighlightAll();
  EXPECT_TRUE(shapes.highlighted().empty());
  shapes.remove(line);
  EXPECT_FALSE(shapes.enable(line));
}
