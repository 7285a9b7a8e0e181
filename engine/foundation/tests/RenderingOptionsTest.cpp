// The rendering options record: constructor values, what setFromINI reads,
// where a bad setting stops it, and the renderer's run-time flags.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/ini/INIFile.h"

#include <gtest/gtest.h>

namespace {

// Builds a mask by or-ing 1u << n for each number, so bits({2, 13}) is 0x2004 and a repeated
// number changes nothing. Each number must be 0 to 31, since a wider shift of a 32-bit value is
// undefined.
std::uint32_t bits(std::initializer_list<int> numbers) {
  std::uint32_t flags = 0;
  for (int n : numbers)
    flags |= 1u << n;
  return flags;
}

} // namespace

TEST(RenderingOptions, ConstructorValues) {
  const RenderingOptions options;
  EXPECT_EQ(options.m_flags, 0x010B2004u);
  EXPECT_EQ(options.m_flags, bits({2, 13, 16, 17, 19, 24}));
  EXPECT_FLOAT_EQ(options.m_eyeSeparation, 10.0f);
  EXPECT_FLOAT_EQ(options.m_focalLength, 500.0f);
  EXPECT_FLOAT_EQ(options.m_progressiveTimeout, 0.05f);
  EXPECT_FLOAT_EQ(options.m_pixelError, 2.0f);
  EXPECT_FLOAT_EQ(options.m_lodMeshPixelError, 2.0f);
  EXPECT_FLOAT_EQ(options.m_lodMeshRamp, 4.0f);
  EXPECT_FLOAT_EQ(options.m_minNodeError, 0.0f);
  EXPECT_EQ(options.m_maxCellInits, 250);
}

TEST(RenderingOptions, SettingDefaultsReplaceConstructorValues) {
  RenderingOptions options;
  // These three changes disturb the record first, so the checks below show that reading starts
  // from a known state and does not build on what was there.
  options.m_minNodeError = 3.0f;
  options.setFlag(RenderingOptions::FlagShadeDecorators, true);
  options.setFlag(RenderingOptions::FlagWireframe, true);
  // With no keys stored, each read falls back to its setting's own default, which can differ from
  // the constructor value: the eye separation goes from 10 to 100, and bit 17 goes off while bits
  // 5 and 9 come on.
  const INIFile empty;
  options.setFromINI(empty);
  EXPECT_EQ(options.m_flags, 0x01092224u);
  EXPECT_EQ(options.m_flags, bits({2, 5, 9, 13, 16, 19, 24}));
  EXPECT_FLOAT_EQ(options.m_eyeSeparation, 100.0f);
  EXPECT_FLOAT_EQ(options.m_focalLength, 1000.0f);
  EXPECT_FLOAT_EQ(options.m_progressiveTimeout, 0.001f);
  EXPECT_FLOAT_EQ(options.m_pixelError, 2.0f);
  EXPECT_FLOAT_EQ(options.m_lodMeshPixelError, 1.0f);
  EXPECT_FLOAT_EQ(options.m_lodMeshRamp, 4.0f);
  EXPECT_EQ(options.m_maxCellInits, 250);
  EXPECT_FLOAT_EQ(options.m_minNodeError, 0.0f); // back to the constructor value
}

TEST(RenderingOptions, EachSettingReachesItsBitOrMember) {
  const struct {
    const char* key;
    const char* value;
    int bit;
  } flags[] = {
      {"BOUNDING_BOXES", "1", 1},       {"FOG", "1", 4},
      {"LABELS", "0", 5},               {"NORMAL_MAPPING", "1", 6},
      {"PROGRESSIVE_RENDERING", "0", 9}, {"SHAPE_MAPPING", "1", 11},
      {"STEREO_RENDERING", "1", 12},    {"TEXTURE_MAPPING", "0", 13},
      {"WIREFRAME", "1", 14},           {"RENDER_LODMESHES", "1", 17},
      {"LODMESH_BOUNDING_BOXES", "1", 18}, {"LODMESH_TEXTURE_MAPPING", "0", 19},
      {"LODMESH_WIREFRAME", "1", 20},   {"VIEW_DEPENDENT_LODMESHES", "1", 21},
  };
  const std::uint32_t defaults = 0x01092224u;
  for (const auto& f : flags) {
    INIFile store;
    store.setString(f.key, f.value);
    RenderingOptions options;
    options.setFromINI(store);
    // Each value in the table is the opposite of that setting's default, so exactly one bit may
    // differ. For FOG this is 0x01092224 ^ 0x10 = 0x01092234; for LABELS, on by default, it is
    // 0x01092204. A fresh record per row keeps the rows independent.
    EXPECT_EQ(options.m_flags, defaults ^ (1u << f.bit)) << f.key;
  }

  INIFile store;
  store.setString("MAX_CELL_INITS", "17");
  store.setString("PIXEL_ERROR", "3.5");
  // Given in thousandths of the stored unit: 250 becomes 0.25.
  store.setString("PROGRESSIVE_TIMEOUT", "250");
  store.setString("EYE_SEPARATION", "65");
  store.setString("FOCAL_LENGTH", "700");
  store.setString("LODMESH_PIXEL_ERROR", "1.5");
  store.setString("LODMESH_RAMP", "8");
  RenderingOptions options;
  options.setFromINI(store);
  EXPECT_EQ(options.m_maxCellInits, 17);
  EXPECT_FLOAT_EQ(options.m_pixelError, 3.5f);
  EXPECT_FLOAT_EQ(options.m_progressiveTimeout, 0.25f);
  EXPECT_FLOAT_EQ(options.m_eyeSeparation, 65.0f);
  EXPECT_FLOAT_EQ(options.m_focalLength, 700.0f);
  EXPECT_FLOAT_EQ(options.m_lodMeshPixelError, 1.5f);
  EXPECT_FLOAT_EQ(options.m_lodMeshRamp, 8.0f);
}

TEST(RenderingOptions, ABadSettingStopsTheReadWhereItIs) {
  INIFile store;
  store.setString("MAX_CELL_INITS", "9");
  store.setString("FOG", "1");
  store.setString("STEREO_RENDERING", "true"); // only digit forms are bools
  store.setString("EYE_SEPARATION", "1");
  RenderingOptions options;
  try {
    options.setFromINI(store);
    FAIL() << "the spelled-out bool must be refused";
  } catch (const std::runtime_error& e) {
    // rfind with start 0 can match at the front alone, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(std::string(e.what()).rfind("value of 'STEREO_RENDERING' could not be converted", 0), 0u);
  }
  // Read before the error: new values; after it: constructor values.
  EXPECT_EQ(options.m_maxCellInits, 9);
  EXPECT_TRUE(options.hasFlag(RenderingOptions::FlagFog));
  // Labels are off in the constructor and on by setting default, so seeing them on proves that
  // this missing key was read before the error.
  EXPECT_TRUE(options.hasFlag(RenderingOptions::FlagLabels));
  EXPECT_FLOAT_EQ(options.m_progressiveTimeout, 0.001f);
  EXPECT_FALSE(options.hasFlag(RenderingOptions::FlagStereoRendering));
  EXPECT_FLOAT_EQ(options.m_eyeSeparation, 10.0f);
  // Still on from the constructor; its setting default would have cleared it had the read gone on.
  EXPECT_TRUE(options.hasFlag(RenderingOptions::FlagRenderLodMeshes));
}

TEST(RenderingOptions, RunTimeFlagsTouchOnlyTheirBits) {
  const struct {
    unsigned int flags;
    std::uint32_t set;
  } cases[] = {
      {0, 0},
      {256, bits({24})},
      {512, bits({25})},
      {1024, bits({15})},
      {256 | 512 | 1024, bits({15, 24, 25})},
      {1 | 2 | 2048, 0}, // other values carry nothing
  };
  for (const auto& c : cases) {
    RenderingOptions options;
    options.setFlag(RenderingOptions::FlagFog, true);
    // Bit 24 is on after construction, so the cases without 256 also check that setRenderFlags
    // clears a bit, not just that it sets one.
    const std::uint32_t others = options.m_flags & ~bits({15, 24, 25});
    options.setRenderFlags(c.flags);
    EXPECT_EQ(options.m_flags, others | c.set) << c.flags;
    EXPECT_EQ(options.getRenderFlags(), c.flags & (256u | 512u | 1024u));
  }
}
