// The sample summits loaded from their local collection by the shape
// database: four icons, each where its summit lies on the screen.

#include "tests/sample/SummitsDatabaseSupport.h"

using namespace summitsdb;

TEST_F(SummitsFrame, LocalCollectionShowsEverySummit) {
  shapedbtest::ConfiguredService service(kSettings);
  auto host = std::make_shared<SummitHost>();
  auto database = makeDatabase(service, host);
  ASSERT_TRUE(database->loadLocalTOCDatabase(""));
  EXPECT_EQ(4u, database->shapeIds().size());
  ShapeRenderStage& stage = *host->getNewShapeRenderStage();
  EXPECT_EQ(4u, stage.countIcons());
  // Categories start switched off.
  ASSERT_TRUE(database->enableShapeRendering("Summits"));
  const Frame shown = frame(*database, stage);
  EXPECT_EQ(4u, shown.visibleIcons);
  ASSERT_EQ(4u, shown.icons.size());
  // Blanca Peak in the middle, Mount Lindsey east of it, Little Bear Peak
  // south (screen y grows downwards).
  const auto blanca = shown.icons.at("Blanca Peak");
  EXPECT_NEAR(kSize / 2, blanca.first, 8);
  EXPECT_NEAR(kSize / 2, blanca.second, 8);
  EXPECT_GT(shown.icons.at("Mount Lindsey").first, blanca.first + 40);
  EXPECT_GT(shown.icons.at("Little Bear Peak").second, blanca.second + 10);
  for (const auto& icon : shown.icons) {
    EXPECT_GE(icon.second.first, 0) << icon.first;
    EXPECT_LT(icon.second.first, kSize) << icon.first;
    EXPECT_GE(icon.second.second, 0) << icon.first;
    EXPECT_LT(icon.second.second, kSize) << icon.first;
  }
}
