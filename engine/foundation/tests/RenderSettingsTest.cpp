// The render, terrain and shape settings and the proxy settings: keys,
// defaults, the one validator and the settings without default.

#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/ini/INIFile.h"

#include <gtest/gtest.h>

namespace {

// Checks a setting in two ways: the default it carries, and the value an empty store yields for
// it. T is deduced from both the setting and the value, so numeric literals must have exactly the
// setting's type, such as 2u, 2.0f or 3.0.
template <typename T>
void expectSetting(const ini_parameters::IniParameter<T>& setting, const std::string& key, const T& value) {
  EXPECT_EQ(setting.getKey(), key);
  // Ends only this helper, before a default is asked of a setting that has none; the calling test
  // goes on with its next setting.
  ASSERT_TRUE(setting.hasDefault()) << key;
  EXPECT_EQ(setting.getDefault(), value) << key;
  INIFile empty;
  EXPECT_EQ(empty.get(setting), value) << key;
}

} // namespace

TEST(RenderSettings, KeysAndDefaults) {
  // The type is spelled out for text settings because a literal would be deduced as a character
  // array and clash with std::string.
  expectSetting<std::string>(SETTING_VERTEX_POOL_DIR, "VERTEX_POOL_DIR", "vp");
  expectSetting(SETTING_TERRAIN_MINLEVEL, "TERRAIN_MINLEVEL", 2u);
  expectSetting(SETTING_PIXEL_ERROR, "PIXEL_ERROR", 2.0f);
  expectSetting<std::string>(SETTING_DEFAULT_REGIONNAME, "DEFAULT_REGIONNAME", "<overview>");
  expectSetting(SETTING_EYE_SEPARATION, "EYE_SEPARATION", 100.0f);
  expectSetting(SETTING_FOCAL_LENGTH, "FOCAL_LENGTH", 1000.0f);
  expectSetting(SETTING_FIELD_OF_VIEW, "FIELD_OF_VIEW", 45.0f);
  expectSetting(SETTING_PROGRESSIVE_RENDERING, "PROGRESSIVE_RENDERING", true);
  expectSetting(SETTING_RENDER_LODMESHES, "RENDER_LODMESHES", false);
  expectSetting(SETTING_MAX_CELL_INITS, "MAX_CELL_INITS", 250);
  expectSetting(SETTING_LABELS, "LABELS", true);
  expectSetting(SETTING_PROGRESSIVE_TIMEOUT, "PROGRESSIVE_TIMEOUT", 1.0f);
  expectSetting(SETTING_LODMESH_PIXEL_ERROR, "LODMESH_PIXEL_ERROR", 1.0f);
  expectSetting(SETTING_LODMESH_MIN_LEVEL, "LODMESH_MIN_LEVEL", 4);
  expectSetting(SETTING_FLIP_LODMESH_TEXCOORD_V, "FLIP_LODMESH_TEXCOORD_V", true);
  expectSetting(SETTING_SHAPE_ZSCALE, "SHAPE_ZSCALE", 0.1f);
  expectSetting(SETTING_SHAPE_SIMPLIFICATION_ERROR, "SHAPE_SIMPLIFICATION_ERROR", 0.5f);
  expectSetting(SETTING_SHOW_POI_POINTS, "SHOW_POI_POINTS", true);
  expectSetting(SETTING_SHAPE_LINEWIDTH, "SHAPE_LINEWIDTH", 3.0);
  expectSetting(SETTING_SHAPE_MINIMUM_ICON_HEIGHT_FACTOR, "SHAPE_MINIMUM_ICON_HEIGHT_FACTOR", 0.125f);
  expectSetting(SETTING_ICON_HIGHLIGHT_SCALE_FACTOR, "ICON_HIGHLIGHT_SCALE_FACTOR", 1.15f);
  expectSetting(SETTING_TMAP_BLEND_VALUE, "TMAP_BLEND_VALUE", 0);
  expectSetting<std::string>(SETTING_TMAP_BLEND_DST_CHN, "TMAP_BLEND_DST_CHN", "texturemap2");
  expectSetting(SETTING_TMAP_BLEND_CHN_DST_START, "TMAP_BLEND_CHN_DST_START", 1);
  expectSetting(SETTING_INSTANCE_CACHE_NODES, "INSTANCE_CACHE_NODES", 16384u);
  expectSetting(SETTING_COMPRESSED_CACHE_SIZE_MB, "COMPRESSED_CACHE_SIZE_MB", 256);
  expectSetting<std::string>(SETTING_GPX_TREE_ENTRY, "GPX_TREE_ENTRY", "Eigene Touren");
  expectSetting(SETTING_MEASURE_PRECISION_HIGH, "MEASURE_PRECISION_HIGH", 10.0f);
  expectSetting(SETTING_FORCE_VERTEX_POOL, "FORCE_VERTEX_POOL", true);
  expectSetting(SETTING_TOOLTIP_DELAY, "TOOLTIP_DELAY", 300);
  expectSetting(SETTING_SHAPE_DEFAULT_CULL_DISTANCE, "SHAPE_DEFAULT_CULL_DISTANCE", 50000.0f);
  expectSetting(SETTING_USE_LOCAL_TEMP_DIR, "USE_LOCAL_TEMP_DIR", true);
  expectSetting<std::string>(SETTING_TEMP_DIR, "TEMP_DIR", "tmp");
  expectSetting<std::string>(SETTING_NETWORK_PROXY_SERVER_NAME, "NETWORK/PROXY_SERVER_NAME", "");
  expectSetting(SETTING_NETWORK_PROXY_SERVER_PORT, "NETWORK/PROXY_SERVER_PORT", 0);
}

TEST(RenderSettings, SettingsWithoutDefaultRaiseWhenMissing) {
  INIFile empty;
  // The list holds plain pointers, so the settings in it must all have one type.
  for (const auto* setting : {&SETTING_NO_ENTRY, &SETTING_FONT, &SETTING_TMAP_CHN_INT_NAME, &SETTING_TMAP_CHN_EXT_NAME}) {
    try {
      empty.get(*setting);
      // Unlike FAIL, this lets the loop go on, so one run reports each setting that did not raise.
      ADD_FAILURE() << setting->getKey();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "no default value available for INI parameter '" + setting->getKey() + "'");
    }
  }
  INIFile store;
  // A stored value is enough to make such a setting readable; the error is only for a missing one.
  store.setString("FONT", "DejaVuSans.ttf");
  EXPECT_EQ(store.get(SETTING_FONT), "DejaVuSans.ttf");
}

TEST(RenderSettings, BlendValueIsClampedAndNumbersAreStrict) {
  const struct {
    std::string text;
    int value;
  } cases[] = {{"250", 100}, {"-3", 0}, {"42", 42}, {"100", 100}};
  // The setting's validator brings values into 0 to 100 instead of refusing them: 250 becomes 100
  // and -3 becomes 0, while 42 and the limit 100 pass unchanged. Each case has a store of its own,
  // so no earlier text can be read back.
  for (const auto& c : cases) {
    INIFile store;
    store.setString("TMAP_BLEND_VALUE", c.text);
    EXPECT_EQ(store.get(SETTING_TMAP_BLEND_VALUE), c.value) << c.text;
  }
  INIFile store;
  store.setString("TERRAIN_MINLEVEL", "-1");
  // The minus sign is accepted for this unsigned setting and the value wraps around: 2^32 - 1 =
  // 4294967295. No range check steps in, unlike for the blend value above.
  EXPECT_EQ(store.get(SETTING_TERRAIN_MINLEVEL), 4294967295u);
  store.setString("STEREO_RENDERING", "true");
  try {
    // Text that is present but cannot be converted raises an error naming the key; get does not
    // fall back to a default. The word "true" is such a text here.
    store.get(SETTING_STEREO_RENDERING);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "value of 'STEREO_RENDERING' could not be converted to the correct type (bad lexical cast: "
                           "source type value could not be interpreted as target)");
  }
}
