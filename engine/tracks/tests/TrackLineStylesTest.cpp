/*
 * Checks how colours and sizes become the render settings of track lines. Sizes and the colour of
 * gaps come from the configuration, colours from the track's origin group, and a colour set for a
 * single track goes before its group's. Tracks of one group share a settings object, and a new
 * group colour shows in it only after renewGroupSettings(). The last test reads while another
 * thread writes, to show that a colour and its highlight change together.
 */
#include "engine/tracks/drawing/TrackLineStyles.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/model/TrackKeys.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Negative channels mean "none": as a highlight this asks for a derived one, as a track colour it
// clears the entry, and in originSettings() it falls back to the group.
const Vector4<float> kNoColour(-1, -1, -1, -1);

TEST(TrackLineStyles, EachGroupKeepsItsColoursAndSharesOneSettingsObjectUntilRenewed) {
  INIFile ini;
  TrackLineStyles styles(ini);
  ASSERT_TRUE(styles.setGroupColours(trackKeys::OriginGroupImported, {0.2f, 0.3f, 0.9f, 1}, kNoColour));
  ASSERT_TRUE(styles.setGroupColours(trackKeys::OriginGroupOwn, {0.1f, 0.1f, 0.1f, 1}, {0.4f, 0.4f, 0.4f, 1}));
  // Only channels above one half brighten for a derived highlight.
  EXPECT_EQ(styles.groupColours(trackKeys::OriginGroupImported).second, Vector4<float>(0.2f, 0.3f, 1.0f, 1));
  // An alpha of 1.5 is out of range, so the call is refused and the earlier pair stays whole.
  EXPECT_FALSE(styles.setGroupColours(trackKeys::OriginGroupOwn, {0.1f, 0.1f, 0.1f, 1.5f}, kNoColour));
  EXPECT_EQ(styles.groupColours(trackKeys::OriginGroupOwn).second, Vector4<float>(0.4f, 0.4f, 0.4f, 1));

  const auto imported = styles.originSettings(trackKeys::OriginGPXImport);
  // Compares pointers, not contents: both kinds of import belong to one group and share its
  // object.
  EXPECT_EQ(imported, styles.originSettings(trackKeys::OriginIGCImport));
  EXPECT_EQ(imported->getColor(), Vector4<float>(0.2f, 0.3f, 0.9f, 1));
  // Live tracks of a session look like the own ones.
  EXPECT_EQ(styles.originSettings(trackKeys::OriginUserTracking), styles.originSettings(trackKeys::OriginMLTSession));

  styles.setGroupColours(trackKeys::OriginGroupImported, {0.9f, 0.1f, 0.1f, 1}, kNoColour);
  // Setting a colour alone leaves the shared object in place; the renewal below is what brings the
  // new colour.
  EXPECT_EQ(imported, styles.originSettings(trackKeys::OriginGPXImport));
  styles.renewGroupSettings(trackKeys::OriginGroupImported);
  EXPECT_EQ(styles.originSettings(trackKeys::OriginGPXImport)->getColor(), Vector4<float>(0.9f, 0.1f, 0.1f, 1));
}

TEST(TrackLineStyles, SizesComeFromTheConfigurationAndTheRecordingLineIsWider) {
  INIFile ini;
  ini.setString("TRACK_MANAGER/USER_TRACK_EXTRUSION_WIDTH", "3.5");
  ini.setString("TRACK_MANAGER/USER_TRACK_INACTIVE_COLOR", "(0.1,0.2,0.3,0.4)");
  TrackLineStyles styles(ini);
  EXPECT_FLOAT_EQ(3.5f, styles.originSettings(trackKeys::OriginShared)->getExtrusionWidth());
  EXPECT_FLOAT_EQ(8.0f, styles.recordingSettings()->getExtrusionWidth());
  EXPECT_FLOAT_EQ(6.5f, styles.recordingSettings()->getExtrusionHeight());
  const auto gaps = styles.inactiveSettings();
  // Gaps are drawn disconnected, unlike the lines of the tracks themselves.
  EXPECT_TRUE(gaps->isDisconnected());
  EXPECT_EQ(gaps->getColor(), Vector4<float>(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_FALSE(styles.originSettings(trackKeys::OriginShared)->isDisconnected());
}

TEST(TrackLineStyles, ATrackColourOverridesItsGroupUntilClearedOrForgotten) {
  INIFile ini;
  TrackLineStyles styles(ini);
  styles.setTrackColour(4, {1, 0, 0, 1});
  styles.setTrackColour(5, {0, 1, 0, 1});
  ASSERT_TRUE(styles.trackColour(4));
  EXPECT_EQ(*styles.trackColour(4), Vector4<float>(1, 0, 0, 1));
  const auto red = styles.originSettings(*styles.trackColour(4), trackKeys::OriginShared);
  // No highlight was given, yet it equals the colour: 1 cannot get brighter and 0 is not above one
  // half.
  EXPECT_EQ(red->getHighlightColor(), Vector4<float>(1, 0, 0, 1));
  EXPECT_EQ(red->getExtrusionWidth(), styles.originSettings(trackKeys::OriginShared)->getExtrusionWidth());
  // Without a colour the group's own shared object is returned, not an equal copy.
  EXPECT_EQ(styles.originSettings(kNoColour, trackKeys::OriginShared), styles.originSettings(trackKeys::OriginShared));
  styles.setTrackColour(4, kNoColour);
  styles.forgetTrack(5);
  EXPECT_FALSE(styles.trackColour(4));
  EXPECT_FALSE(styles.trackColour(5));
}

TEST(TrackLineStyles, ThreadsSettingAndReadingSeeWholeColourPairs) {
  INIFile ini;
  TrackLineStyles styles(ini);
  // Each value is used as both colour and highlight, so a reader that caught half a change would
  // see two different ones.
  const Vector4<float> a(0.1f, 0.1f, 0.1f, 1), b(0.2f, 0.2f, 0.2f, 1);
  styles.setGroupColours(trackKeys::OriginGroupShared, a, a);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      const Vector4<float>& c = i % 2 ? a : b;
      styles.setGroupColours(trackKeys::OriginGroupShared, c, c);
      // Renewing in each round also replaces the settings behind originSettings(), so the reader
      // tests those for mixed pairs too.
      styles.renewGroupSettings(trackKeys::OriginGroupShared);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const auto colours = styles.groupColours(trackKeys::OriginGroupShared);
    ASSERT_EQ(colours.first, colours.second);
    const auto settings = styles.originSettings(trackKeys::OriginShared);
    ASSERT_EQ(settings->getColor(), settings->getHighlightColor());
  }
  writer.join();
}

} // namespace
