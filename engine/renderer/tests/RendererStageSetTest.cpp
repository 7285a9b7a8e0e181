// The stage set on its own, over the sample's paths and geography: the
// stages listed in their order, the sky drawn by a listed terrain stage and
// given back when that stage is replaced, a sky style only with a sky box,
// and each step of the end taking its stages off the list.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/renderer/RendererStageSet.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/SkyBoxRenderStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

class StageSet : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started) << engine.lastError();
    configuration = engine.manager->leaseAPI<ConfigurationAPI>();
    geography = engine.manager->leaseAPI<GeographyAPI>();
    ASSERT_NE(geography, nullptr);
  }
  bool makeSky() {
    return set.makeSkyBox(configuration->getPaths(), *geography, nullptr, std::vector<std::string>());
  }
  // (order, stage) as the list holds them.
  std::vector<std::pair<int, const RenderStage*>> listed() const {
    std::vector<std::pair<int, const RenderStage*>> out;
    for (const RenderStageList::StageInfo& info : set.list().stages())
      out.emplace_back(info.order, info.stage);
    return out;
  }

  renderertest::Engine engine{renderertest::sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<GeographyAPI> geography;
  RendererStageSet set;
};

} // namespace

TEST_F(StageSet, StagesAreListedInTheirOrderAndTheSkyGoesToAListedTerrain) {
  EXPECT_FALSE(makeSky()) << "no loader: no images";
  SkyBoxRenderStage* sky = set.skyBox();
  ASSERT_NE(sky, nullptr);
  EXPECT_FALSE(sky->isDeferred());
  TerrainRenderStage& terrain = set.makeTerrain("blanca", "texturemap", nullptr);
  EXPECT_FALSE(sky->isDeferred()) << "a terrain stage not yet listed does not draw the sky";
  EXPECT_EQ(set.firstTerrain(), nullptr);
  EXPECT_FALSE(set.in2D());
  set.listTerrain();
  EXPECT_TRUE(sky->isDeferred());
  GizmoRenderStage& gizmos = set.makeGizmos();
  const std::vector<std::pair<int, const RenderStage*>> expected = {
      {RendererStageSet::SkyBoxOrder, sky},
      {RendererStageSet::TerrainOrder, &terrain},
      {RendererStageSet::GizmoOrder, &gizmos}};
  EXPECT_EQ(listed(), expected);

  // A new terrain stage replaces the old one in the list and draws no sky
  // until it is listed itself.
  TerrainRenderStage& again = set.makeTerrain("blanca", "texturemap", nullptr);
  EXPECT_NE(&again, &terrain);
  EXPECT_FALSE(sky->isDeferred());
  EXPECT_EQ(listed().size(), 2u);
  set.listTerrain();
  EXPECT_TRUE(sky->isDeferred());

  // A new sky box takes the old one's place, still drawn by the terrain.
  makeSky();
  EXPECT_NE(set.skyBox(), nullptr);
  EXPECT_TRUE(set.skyBox()->isDeferred());
  const std::vector<std::pair<int, const RenderStage*>> now = listed();
  EXPECT_EQ(std::count_if(now.begin(), now.end(),
                          [](const auto& record) { return record.first == RendererStageSet::SkyBoxOrder; }),
            1);
}

TEST_F(StageSet, ASkyStyleNeedsASkyBox) {
  EXPECT_FALSE(set.askSkyStyle("night"));
  set.applySkyStyle();
  makeSky();
  EXPECT_TRUE(set.askSkyStyle("night"));
}

TEST_F(StageSet, EachStepOfTheEndTakesItsStagesOffTheList) {
  makeSky();
  set.makeTerrain("blanca", "texturemap", nullptr);
  set.listTerrain();
  set.makeGizmos();
  ASSERT_EQ(listed().size(), 3u);
  set.dropTerrain();
  EXPECT_EQ(set.terrain(), nullptr);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_FALSE(set.dropLODMesh()) << "no LOD meshes: no dataset taken";
  set.dropRest();
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(set.skyBox(), nullptr);
  EXPECT_EQ(set.gizmos(), nullptr);
  EXPECT_FALSE(set.askSkyStyle("night"));
}

TEST_F(StageSet, TheShapefileRendererNeedsATerrain) {
  EXPECT_FALSE(set.makeShapefile(nullptr, &configuration->getConfiguration(), nullptr));
  EXPECT_EQ(set.shapefile(), nullptr);
  set.makeTerrain("blanca", "texturemap", nullptr);
  EXPECT_FALSE(set.makeShapefile(nullptr, &configuration->getConfiguration(), nullptr))
      << "a terrain stage without datasets has no terrain";
}
