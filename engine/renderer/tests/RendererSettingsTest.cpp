// The renderer's settings: defaults, and the terrain dataset lists as the
// renderer reads them from a configuration.

#include "engine/foundation/ini/INIFile.h"
#include "engine/renderer/RendererSettings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Parses the text from a string stream, so these tests need no file on disk. A text that does not
// load is reported here, and the calling test still carries on with the file it gets back.
INIFile ini(const std::string& text) {
  INIFile file;
  std::istringstream in(text);
  EXPECT_TRUE(file.loadINI(in));
  return file;
}

} // namespace

TEST(RendererSettings, DefaultsOfAnEmptyConfiguration) {
  // With no key present, every value read below comes from the default carried by the setting
  // itself, so changing a default means changing it here too.
  const INIFile empty = ini("");
  EXPECT_FLOAT_EQ(empty.get(SETTING_VERTICAL_FOV), 60.0f);
  EXPECT_FLOAT_EQ(empty.get(SETTING_MIN_NEAR_PLANE), 25.0f);
  EXPECT_FLOAT_EQ(empty.get(SETTING_USER_POSITION_MARKER_SIZE), 8.0f);
  EXPECT_FLOAT_EQ(empty.get(SETTING_USER_POSITION_MARKER_MIN_SIZE), 12.0f);
  EXPECT_EQ(empty.get(SETTING_USER_POSITION_MARKER_ICON), "icon_user_pos.png");
  EXPECT_EQ(empty.get(SETTING_DEFAULT_TEXTURE_CHANNEL), "texturemap");
  EXPECT_EQ(empty.get(SETTING_FIXED_FONT_SIZE), 35u);
  EXPECT_FLOAT_EQ(empty.get(SETTING_MINIMUM_ICON_HEIGHT_FACTOR), 0.25f);
  EXPECT_FALSE(empty.get(SETTING_ONLY_SYNC_ONCE_PER_DAY));
  EXPECT_FLOAT_EQ(empty.get(SETTING_USER_TRACK_FADE_DISTANCE), 400000.0f);
  EXPECT_FLOAT_EQ(empty.get(SETTING_USER_TRACK_CULL_DISTANCE), 1000000.0f);
  const Vector4<float> marker = empty.get(SETTING_USER_POSITION_MARKER_COLOR);
  EXPECT_FLOAT_EQ(marker.x, 0.9f);
  EXPECT_FLOAT_EQ(marker.w, 1.0f);
  const Vector4<float> height = empty.get(SETTING_TERRAIN_HEIGHT_MARKER_COLOR);
  // Only some components of each colour are pinned: x and w of the marker, y of the height marker.
  EXPECT_FLOAT_EQ(height.y, 0.42f);
  // The network keys.
  EXPECT_FALSE(empty.get(SETTING_NETWORK_ACTIVE));
  EXPECT_EQ(empty.get(SETTING_NETWORK_SERVER_PORT), 4242);
  EXPECT_EQ(empty.get(SETTING_NETWORK_LANGUAGE_ID), "DE");
  EXPECT_EQ(empty.get(SETTING_NETWORK_SERVER_COLLECTION_ID), "default_collection");
  EXPECT_EQ(empty.get(SETTING_DATASET_BBNAME), "");
  // Keys without default raise when read.
  EXPECT_THROW(empty.get(SETTING_LODMESH_NAME), std::runtime_error);
  EXPECT_THROW(empty.get(SETTING_FILE_STREAMING_INFO_URL), std::runtime_error);
}

TEST(RendererSettings, TerrainDatasetLists) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    std::vector<bool> encrypted;
  };
  // Each case gives the text, then the names and the flags expected from it. The lists run in
  // parallel: item 1 with an empty name still takes a place and a flag, so "c" keeps index 2.
  const Case cases[] = {
      {"", {}, {}},
      // Without item 0 the list is empty rather than an error.
      {"TERRAIN_NAME_1=b\n", {}, {}},
      {"TERRAIN_NAME_0=a\nTERRAIN_NAME_1=\nTERRAIN_NAME_2=c\n", {"a", "", "c"}, {false, false, false}},
      // A partial flag list is filled from the plain key, false without it.
      {"TERRAIN_NAME_0=a\nTERRAIN_NAME_1=b\nTERRAIN_DATASET_ENCRYPTED_0=1\n", {"a", "b"}, {true, false}},
      {"TERRAIN_NAME_0=a\nTERRAIN_NAME_1=b\nTERRAIN_DATASET_ENCRYPTED=1\n", {"a", "b"}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The INIFile is a temporary that is gone after this statement, so the settings must hold
    // copies and no references into it.
    const TerrainDatasetSettings settings = TerrainDatasetSettings::read(ini(c.text));
    EXPECT_EQ(settings.names, c.names);
    EXPECT_EQ(settings.encrypted, c.encrypted);
    // No case names a mesh, yet both mesh lists must be as long as the names, so that one index
    // serves the four lists.
    EXPECT_EQ(settings.meshes.size(), c.names.size());
    EXPECT_EQ(settings.instancedMeshes.size(), c.names.size());
  }
}
