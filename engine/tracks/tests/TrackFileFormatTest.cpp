#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/storage/TrackFileFormat.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using boost::uuids::uuid;

namespace {

uuid formatUuid(std::uint8_t seed) {
  uuid id{};
  for (std::uint8_t& b : id.data) b = seed;
  return id;
}

// A track with every field set: two segments, a photo record, figures.
std::string fullTrackBytes() {
  TrackLog track("description", false);
  track.setName("name");
  track.setComment("comment");
  track.setType("Hike");
  track.setRegion("region");
  track.setAuthor("author");
  track.setOrigin("GPXImport");
  track.setNID(77);
  track.setImages({TrackImageFile(3, "/images", "a.jpg")});
  StaticTrackStatistics statistics;
  statistics.setLength(12.5f);
  track.setStatistics(statistics);
  track.m_samplingDistance = 4.0f;
  const pt::ptime start(boost::gregorian::date(2024, 5, 1));
  for (int s = 0; s < 2; ++s) {
    TrackSegment* segment = track.getTrackSegment(track.createTrackSegment());
    for (int i = 0; i < 3; ++i)
      segment->addSample(46.0f + i, 7.0f, 500.0f, 3.0f, start + pt::seconds(10 * s + i), false);
  }
  return TrackFileFormat::encodeTrack(track);
}

TEST(TrackFileFormat, ATrackComesBackByteForByteAndEveryShorterFileIsRefused) {
  const std::string bytes = fullTrackBytes();
  auto track = TrackFileFormat::decodeTrack(bytes.data(), bytes.size(), formatUuid(1), fs::path());
  ASSERT_TRUE(track);
  EXPECT_EQ(formatUuid(1), track->getUuid());
  ASSERT_EQ(2u, track->getTrackSegmentCount());
  EXPECT_EQ(3u, track->getTrackSegment(1)->getSampleCount());
  EXPECT_EQ(TrackFileFormat::encodeTrack(*track), bytes);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_THROW(TrackFileFormat::decodeTrack(bytes.data(), size, formatUuid(1), fs::path()), std::runtime_error);
  }
  EXPECT_THROW(TrackFileFormat::decodeTrack(bytes.data(), bytes.size(), uuid{}, fs::path()), std::runtime_error);
}

TEST(TrackFileFormat, AnIndexComesBackInOrderAndAShortOneIsRefused) {
  const std::vector<uuid> uuids{formatUuid(3), formatUuid(1), formatUuid(2)};
  const std::string bytes = TrackFileFormat::encodeIndex(uuids);
  EXPECT_EQ(TrackFileFormat::decodeIndex(bytes.data(), bytes.size()), uuids);
  for (std::size_t size : {std::size_t(0), std::size_t(7), bytes.size() - 1}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(TrackFileFormat::decodeIndex(bytes.data(), size), std::runtime_error);
  }
}

TEST(TrackFileFormat, TrackFileNames) {
  struct Case {
    const char* name;
    bool valid, track, backup;
  };
  const Case cases[] = {
      {"0a1b2c3d-0000-4000-8000-00000000abcd.track", true, true, false},
      {"0A1B2C3D-0000-4000-8000-00000000ABCD.TRACK", true, true, false},
      {"0a1b2c3d-0000-4000-8000-00000000abcd.TrackBak", true, false, true},
      {"0a1b2c3d-0000-4000-8000-00000000abc.track", false, true, false},
      {"0a1b2c3d00000-4000-8000-00000000abcd.track", false, true, false},
      {"0a1b2c3d-0000-4000-8000-00000000abcg.track", false, true, false},
      {"index.dat", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.valid, TrackFileFormat::isValidTrackFilename(c.name));
    EXPECT_EQ(c.track, TrackFileFormat::isTrackFile(c.name));
    EXPECT_EQ(c.backup, TrackFileFormat::isTrackBackup(c.name));
    if (c.valid)
      EXPECT_FALSE(TrackFileFormat::trackFileUuid(c.name).is_nil());
    else
      EXPECT_THROW(TrackFileFormat::trackFileUuid(c.name), std::runtime_error);
  }
}

} // namespace
