// What the stages rely on of the renderer service's interface: it is
// abstract, its flag values, the record of an empty terrain pick, and the
// key under which the framework registers and leases it.

#include "engine/foundation/framework/ServiceKey.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/stages/tests/FakeRenderer.h"

#include <gtest/gtest.h>

#include <type_traits>

static_assert(std::is_abstract<KorvaneRendererAPI>::value, "an interface without data");
static_assert(std::has_virtual_destructor<KorvaneRendererAPI>::value, "released through the interface");
static_assert(std::is_same<ShapeRenderableID, unsigned long long>::value, "64-bit renderable ids");

TEST(RendererInterfaceTest, FlagsTerrainRecordAndServiceKey) {
  EXPECT_EQ(KorvaneRendererAPI::RenderDecorators, 256u);
  EXPECT_EQ(KorvaneRendererAPI::ShadeDecorators, 512u);
  EXPECT_EQ(KorvaneRendererAPI::SteepIndicator, 1024u);

  const TerrainCoordinates none;
  EXPECT_EQ(none.latitude, 91);
  EXPECT_EQ(none.longitude, 181);
  EXPECT_EQ(none.height + none.utmEasting + none.utmNorthing, 0);
  EXPECT_EQ(none.utmZone, 0u);

  EXPECT_EQ(serviceTypeKey<KorvaneRendererAPI>(), "18KorvaneRendererAPI");
}

TEST(RendererInterfaceTest, TheProviderRegistersTheServiceUnderItsName) {
  stagetest::RecordingRendererProvider provider;
  EXPECT_EQ(provider.getSubsystemName(), "KorvaneRendererAPI");
  EXPECT_EQ(provider.getSubsystemFlavor(), "vanilla");
  stagetest::TestApplication application;
  KorvaneRendererAPI* renderer = application.getKorvaneRendererAPI();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(application.getKorvaneRendererAPI(), renderer) << "leased once and kept";
  EXPECT_NE(dynamic_cast<stagetest::RecordingRenderer*>(renderer), nullptr);
}
