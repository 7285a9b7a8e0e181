/*
 * Checks the binary layout of track and index files. Whole tracks and indexes go through encode
 * and decode, and shortened ones must end in a std::runtime_error. For single samples,
 * segmentFileBytes writes records by hand behind the encoded header of an empty track, which lets
 * odd times and values reach the decoder. What comes out is compared with a segment filled through
 * addSample, so that method sets the expected result.
 */
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/storage/TrackFileFormat.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using boost::uuids::uuid;

namespace {

// The seed must not be 0, as that gives the nil uuid, which decodeTrack refuses.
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
  // The segments' times do not overlap: seconds 0 to 2, then 10 to 12.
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
  // The encoded track was never given this uuid, so equal bytes also show that the uuid is not
  // part of the file and has to come from the caller.
  EXPECT_EQ(TrackFileFormat::encodeTrack(*track), bytes);
  // The cut can fall inside a text, a count or a sample. The remaining bytes are still in memory
  // behind it, so the decoder has to notice the end from the size it is given.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_THROW(TrackFileFormat::decodeTrack(bytes.data(), size, formatUuid(1), fs::path()), std::runtime_error);
  }
  // Complete bytes do not help when the uuid is nil.
  EXPECT_THROW(TrackFileFormat::decodeTrack(bytes.data(), bytes.size(), uuid{}, fs::path()), std::runtime_error);
}

// The longitude, height and accuracy of a test sample, from its latitude.
float longitudeOf(float latitude) { return latitude + 0.25f; }
// Latitude 1 gives longitude 1.25, height 2 and accuracy -2, so fields read in the wrong order
// would show. A NaN latitude makes all four fields NaN.
float heightOf(float latitude) { return latitude * 2.0f; }
float accuracyOf(float latitude) { return latitude - 3.0f; }

// One segment of the given records (a latitude and a stored time each)
// after the header of an empty track.
std::string segmentFileBytes(const std::vector<std::pair<float, std::int64_t>>& records) {
  TrackLog empty("", false);
  std::string bytes = TrackFileFormat::encodeTrack(empty);
  // No segments follow in an empty track, so the count is the last thing in its bytes and can be
  // cut off and written anew.
  bytes.resize(bytes.size() - 4); // its segment count, 0
  // Copies the value as it lies in memory, so the argument's type sets the field's width. That is
  // why the counts are cast to 32 bits.
  const auto put = [&bytes](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
  put(std::uint32_t(1));
  put(std::uint32_t(records.size()));
  // Each record is four floats and a 64-bit time, 24 bytes, so three records add 72 bytes after
  // the two counts.
  for (const auto& record : records) {
    put(record.first);
    put(longitudeOf(record.first));
    put(heightOf(record.first));
    put(accuracyOf(record.first));
    put(record.second);
  }
  return bytes;
}

// The counts are asserted first because the loop reads both segments up to the count of the
// second.
void expectSameSamples(const TrackSegment& decoded, const TrackSegment& added) {
  ASSERT_EQ(decoded.getSampleCount(), added.getSampleCount());
  for (unsigned i = 0; i < added.getSampleCount(); ++i) {
    const TrackSample& a = decoded.getTrackSample(i);
    const TrackSample& b = added.getTrackSample(i);
    // Bit for bit: a NaN is never equal as a float.
    for (const auto field : {&TrackSample::latitude, &TrackSample::longitude, &TrackSample::height, &TrackSample::accuracy})
      EXPECT_EQ(std::memcmp(&(a.*field), &(b.*field), sizeof(float)), 0) << i << ": " << a.*field << " " << b.*field;
    // Boost treats two not_a_date_time values as equal, so samples without a time need no case of
    // their own.
    EXPECT_EQ(a.time, b.time) << i;
    EXPECT_FALSE(a.flag) << i;
  }
}

// A decoded segment holds what adding its samples one by one gives, in the
// same order, and takes a late sample afterwards as that segment does
// (which shows it knows alike whether equal neighbours and samples without
// a time are among them).
TEST(TrackFileFormat, DecodedSamplesAreWhatAddingThemOneByOneGives) {
  constexpr std::int64_t none = TrackFileFormat::NotATimeMilliseconds;
  constexpr std::int64_t minus = TrackFileFormat::MinusInfinityMilliseconds;
  // These are the first and last dates Boost's calendar can hold. A ptime made from a date alone
  // is that day's midnight.
  const std::int64_t first = TrackFileFormat::toMilliseconds(pt::ptime(boost::gregorian::date(1400, 1, 1)));
  const std::int64_t last = TrackFileFormat::toMilliseconds(pt::ptime(boost::gregorian::date(9999, 12, 31)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using Records = std::vector<std::pair<float, std::int64_t>>;
  // Long enough to span chunks: in order, one copy across a chunk's end.
  Records long1;
  for (int i = 0; i < 2500; ++i) long1.emplace_back(float(i), 1000 * std::int64_t(i + 1));
  // Makes records 1023 and 1024 equal. A decoder that compares neighbours only within a block of
  // 1024 would miss this pair.
  long1[1024] = long1[1023];
  Records long2 = long1;
  // Its time lies between the second record (2000) and the third (3000), so it belongs near the
  // very start, far outside the chunk being read.
  long2.emplace_back(5.5f, 2500); // late, at the very end
  // The rows name no expected result. If addSample changes how it treats late, equal or timeless
  // samples, the decoder has to change with it or these rows fail.
  struct Case {
    const char* what;
    Records records;
  } cases[] = {
      {"in order", {{1, 1000}, {2, 2000}, {3, 3000}}},
      {"late ones", {{1, 3000}, {2, 1000}, {3, 2000}}},
      {"equal neighbours", {{1, 1000}, {1, 1000}, {2, 2000}, {2, 2000}, {2, 2000}}},
      {"one time, two places", {{1, 1000}, {2, 1000}, {1, 1000}}},
      {"no times among them", {{1, 1000}, {2, none}, {3, 0}, {4, 500}, {5, 2000}, {6, none}, {6, none}}},
      {"beyond the calendar", {{1, INT64_MAX}, {2, INT64_MIN}, {3, last + 1}, {4, first - 1}, {5, 1000}, {6, last + 2}}},
      {"calendar's ends", {{1, first}, {2, last}, {3, last}, {4, first}}},
      {"minus infinity", {{1, minus}, {2, minus}, {3, 1000}, {4, minus}}},
      {"minus infinity, then before the calendar", {{1, minus}, {2, first - 1}, {3, 1000}}},
      {"before 1970, then the epoch", {{1, -5000}, {2, -1000}, {3, 0}, {4, -2000}, {5, 1000}}},
      {"the epoch in order", {{1, -1000}, {2, 0}, {3, 1000}}},
      {"NaN never equal", {{nan, 1000}, {nan, 1000}, {2, 2000}}},
      {"zero and minus zero equal", {{0.0f, 1000}, {-0.0f, 1000}, {1, 2000}}},
      {"long", long1},
      {"long with a late end", long2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = segmentFileBytes(c.records);
    auto track = TrackFileFormat::decodeTrack(bytes.data(), bytes.size(), formatUuid(1), fs::path());
    ASSERT_EQ(track->getTrackSegmentCount(), 1u);
    TrackSegment& decoded = *track->getTrackSegment(0);
    TrackSegment added(nullptr, 0);
    for (const auto& record : c.records)
      added.addSample(record.first, longitudeOf(record.first), heightOf(record.first), accuracyOf(record.first),
                      TrackFileFormat::fromMilliseconds(record.second), false);
    expectSameSamples(decoded, added);
    // 1500 falls between the 1000 and 2000 of many rows and 500 before them. The second round
    // works on segments the first has already changed, so a difference in hidden state has two
    // chances to show.
    for (std::int64_t late : {1500, 500}) {
      for (TrackSegment* segment : {&decoded, &added})
        segment->addSample(9.0f, 7.0f, 500.0f, 3.0f, TrackFileFormat::fromMilliseconds(late), false);
      expectSameSamples(decoded, added);
    }
  }
}

TEST(TrackFileFormat, AnIndexComesBackInOrderAndAShortOneIsRefused) {
  // Deliberately unsorted, so a decoder or encoder that sorts would fail.
  const std::vector<uuid> uuids{formatUuid(3), formatUuid(1), formatUuid(2)};
  const std::string bytes = TrackFileFormat::encodeIndex(uuids);
  EXPECT_EQ(TrackFileFormat::decodeIndex(bytes.data(), bytes.size()), uuids);
  // An empty file, one of a few bytes and one that lacks just its last byte.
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
  // Track and backup go by the extension alone, in either case of letters, while valid also needs
  // a well-formed uuid in front. The invalid rows have a digit too few, a 0 in place of a hyphen,
  // and a g that is no hex digit.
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
    // A name must pass isValidTrackFilename before trackFileUuid is called. Passing isTrackFile is
    // not enough, as three of the rows do so and still throw.
    if (c.valid)
      EXPECT_FALSE(TrackFileFormat::trackFileUuid(c.name).is_nil());
    else
      EXPECT_THROW(TrackFileFormat::trackFileUuid(c.name), std::runtime_error);
  }
}

} // namespace
