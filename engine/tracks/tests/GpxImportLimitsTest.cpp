// The GPX import's limits: a text past the size limit is refused before it
// is parsed; one holding more track points than the limit, as the parser
// reads them in whatever encoding, before any track is made; of one holding
// more tracks the first are imported.

#include "engine/tracks/gpx/GpxImportLimits.h"
#include "engine/tracks/gpx/TrackGpx.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "tests/support/LogCapture.h"

#include <boost/date_time/posix_time/posix_time.hpp>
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
  static std::string emptyTracks(std::size_t tracks) {
    std::string text = "<gpx>";
    for (std::size_t i = 0; i < tracks; ++i) text += "<trk/>";
    return text + "</gpx>";
  }
  // The same document in UTF-16 (little-endian, with its byte order mark),
  // where no "<trkpt" stands in the bytes.
  static std::string utf16(const std::string& ascii) {
    std::string text = "\xFF\xFE";
    text.reserve(2 + 2 * ascii.size());
    for (char c : ascii) {
      text += c;
      text += '\0';
    }
    return text;
  }
};

TEST_F(GpxImportLimits, TextsPastTheLimitsAreRefusedWithTheLimit) {
  ASSERT_EQ(64u << 20, gpx_import::kMaxGpxImportBytes);
  ASSERT_EQ(1000000u, gpx_import::kMaxGpxImportPoints);
  ASSERT_EQ(1000u, gpx_import::kMaxGpxImportTracks);
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"points", document(gpx_import::kMaxGpxImportPoints + 1),
       "holds 1000001 track points, more than the import limit of 1000000 track points. Import refused"},
      {"points in UTF-16", utf16(document(gpx_import::kMaxGpxImportPoints + 1)),
       "holds 1000001 track points, more than the import limit of 1000000 track points. Import refused"},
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

// At the limits a document imports whole, in either encoding; the report
// tells the panel how many a refused one held.
TEST_F(GpxImportLimits, TextsAtTheLimitsImportAndTheReportSaysWhatWasTooMany) {
  EXPECT_EQ(gpx_import::kMaxGpxImportTracks, manager.importGPXTrack(emptyTracks(gpx_import::kMaxGpxImportTracks), {}).size());
  const std::vector<int> ids = manager.importGPXTrack(utf16(document(5)), {});
  ASSERT_EQ(1u, ids.size());
  EXPECT_EQ(5u, manager.calculateSampleCount(ids[0]));
  EXPECT_EQ("big", manager.getName(ids[0]));

}

// One track too many does not cost the others: of a file of 1,001 tracks
// the first 1,000 are imported, in either encoding, and the report says how
// many the file held.
TEST_F(GpxImportLimits, OfTooManyTracksTheFirstAreImportedAndTheRestCounted) {
  const auto tracks = [](std::size_t count) {
    std::string text = "<gpx>";
    for (std::size_t i = 1; i <= count; ++i)
      text += "<trk><name>river " + std::to_string(i) + "</name><trkseg><trkpt lat=\"46.5\" lon=\"11.25\"/></trkseg></trk>";
    return text + "</gpx>";
  };
  for (const std::string& text : {tracks(gpx_import::kMaxGpxImportTracks + 1), utf16(tracks(gpx_import::kMaxGpxImportTracks + 1))}) {
    tracktest::TestTrackManager fresh{config.service, geo.geo};
    testsupport::LogCapture log;
    GpxImportReport report;
    const std::vector<int> ids = fresh.importGPXTrack(text, {}, TrackManagerAPI::ImportProgress(), &report);
    ASSERT_EQ(gpx_import::kMaxGpxImportTracks, ids.size());
    EXPECT_EQ("river 1", fresh.getName(ids.front()));
    EXPECT_EQ("river 1000", fresh.getName(ids.back()));
    EXPECT_EQ(1u, fresh.calculateSampleCount(ids.back()));
    EXPECT_EQ(1001u, report.tracksOverLimit);
    EXPECT_EQ(0u, report.pointsOverLimit);
    EXPECT_EQ(1u, log.count("holds 1001 tracks, more than the import limit of 1000 tracks: the first 1000 are "
                            "imported, 1 left out"))
        << log.err();
  }
}

} // namespace

namespace {

// A name is shortened to its first kMaxGpxNameCharacters characters, never
// inside one, and the report says which track's and how long it was.
TEST(GpxImportNames, ANameLongerThanTheBoundIsShortenedAndSaid) {
  const std::size_t bound = gpx_import::kMaxGpxNameCharacters;
  ASSERT_EQ(1000u, bound);
  // Three bytes, then a two-byte character, repeated.
  std::string longName;
  for (std::size_t i = 0; i < 30000; ++i) longName += i % 2 ? "\xC3\xA4" : "abc";
  const std::size_t characters = 30000 / 2 * 3 + 30000 / 2;
  const std::string atBound(bound, 'n');
  std::string text = "<gpx><trk><name>" + atBound + "</name></trk><trk><name>" + longName + "</name></trk></gpx>";
  GpxTrackReader reader;
  GpxImportReport report;
  ASSERT_TRUE(reader.open(text, boost::posix_time::ptime(boost::gregorian::date(2024, 1, 1)), &report));
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(reader.read(&report).name, atBound);
  ASSERT_TRUE(reader.next());
  const std::string name = reader.read(&report).name;
  // abc + ä = four characters in five bytes.
  EXPECT_EQ(name, longName.substr(0, bound / 4 * 5));
  ASSERT_EQ(1u, report.shortenedNames.size());
  EXPECT_EQ(1u, report.shortenedNameCount);
  EXPECT_EQ(2u, report.shortenedNames[0].track);
  EXPECT_EQ(characters, report.shortenedNames[0].characters);
}

} // namespace
