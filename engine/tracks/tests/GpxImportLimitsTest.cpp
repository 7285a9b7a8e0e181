// The GPX import's limits: a text past the size limit or holding more track
// points than the point limit is refused before it is parsed.

#include "engine/tracks/GpxImportLimits.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class GpxImportLimits : public ::testing::Test {
protected:
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config{{{"SERVER_COMMUNICATION/COMMUNITY_HOST", "https://community.example/"}}};
  tracktest::TestTrackManager manager{config.service, geo.geo};

  static std::string document(std::size_t points, const std::string& padding = "") {
    std::string text = "<?xml version=\"1.0\"?><gpx><trk><name>big</name><trkseg>";
    const std::string point = "<trkpt lat=\"46.5\" lon=\"11.25\"/>";
    text.reserve(text.size() + points * point.size() + padding.size() + 32);
    for (std::size_t i = 0; i < points; ++i)
      text += point;
    text += "</trkseg></trk></gpx>";
    return text + padding;
  }
};

TEST_F(GpxImportLimits, TextsPastTheLimitsAreRefusedWithTheLimit) {
  ASSERT_EQ(64u << 20, gpx_import::kMaxGpxImportBytes);
  ASSERT_EQ(1000000u, gpx_import::kMaxGpxImportPoints);
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"points", document(gpx_import::kMaxGpxImportPoints + 1),
       "holds more than the import limit of 1000000 track points. Import refused"},
      {"size", document(3, std::string(gpx_import::kMaxGpxImportBytes, ' ')),
       "bytes is larger than the import limit of 67108864 bytes. Import refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = manager.getTrackIds(false).size();
    testsupport::LogCapture log;
    EXPECT_TRUE(manager.importGPXTrack(c.text, {}).empty());
    EXPECT_EQ(1u, log.count(c.message)) << log.err();
    EXPECT_EQ(before, manager.getTrackIds(false).size());
  }
}

} // namespace
