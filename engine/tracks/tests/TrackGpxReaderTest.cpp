/*
 * Runs the GPX reader over literal documents and over text from trackGpx::write, and checks where
 * a document's text ends in different encodings. A reader is opened on a text, has the metadata
 * ready from then on, and is walked with next(); after a true answer read() gives that trk's
 * segments and texts. A report can be passed along to collect the values that could not be read.
 * The tests share a fixed current time and the epoch, which stands in for a point's missing or
 * unreadable time.
 */
#include "engine/tracks/gpx/TrackGpx.h"
#include "engine/tracks/model/ChallengeStats.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace pt = boost::posix_time;

namespace {

// Given to open() as the current time, so that no result depends on the clock of the machine.
const pt::ptime kNow(boost::gregorian::date(2024, 6, 1), pt::hours(12));
const pt::ptime kReadWithoutTime(boost::gregorian::date(1970, 1, 1));

TEST(GpxTrackReader, WalksEveryTrkWithTheDocumentsMetadataAndReadsOnlyWhenAsked) {
  const std::string text = R"(<?xml version="1.0"?>
<gpx version="1.1"><metadata><author><name>ann</name></author><time>20240501T100000</time>
<extensions><length>1500.5</length><origin>Shared</origin><region>Alps</region><samplingDistance>5</samplingDistance></extensions></metadata>
<trk><name>first</name><desc>d</desc><cmt>c</cmt>
 <trkseg><trkpt lat="46.5" lon="7.25"><ele>1200</ele><time>2024-05-01T10:00:01Z</time></trkpt><trkpt lat="46.6" lon="7.26"/></trkseg>
 <trkseg/></trk>
<trk><name>second</name><trkseg><trkpt lat="1" lon="2"><time>2023-02-29T12:00:00Z</time></trkpt></trkseg></trk>
</gpx>)";
  GpxTrackReader reader;
  ASSERT_TRUE(reader.open(text, kNow));
  const GpxTrackReader::Metadata& metadata = reader.metadata();
  EXPECT_EQ(metadata.author, "ann");
  EXPECT_EQ(metadata.origin, "Shared");
  EXPECT_EQ(metadata.region, "Alps");
  EXPECT_FLOAT_EQ(metadata.samplingDistance, 5.0f);
  EXPECT_FLOAT_EQ(metadata.statistics.getLength(false), 1500.5f);
  EXPECT_EQ(metadata.creationTime, pt::ptime(boost::gregorian::date(2024, 5, 1), pt::hours(10)));

  ASSERT_TRUE(reader.next());
  const GpxTrackReader::Track first = reader.read();
  EXPECT_EQ(first.name, "first");
  EXPECT_EQ(first.description, "d");
  EXPECT_EQ(first.comment, "c");
  ASSERT_EQ(first.segments.size(), 2u);
  ASSERT_EQ(first.segments[0].size(), 2u);
  EXPECT_TRUE(first.segments[1].empty());
  // 36001 s after midnight is 10:00:01. The 0 before the time is the accuracy, which the document
  // does not carry.
  EXPECT_EQ(first.segments[0][0],
            TrackSample(46.5f, 7.25f, 1200.0f, 0.0f, pt::ptime(boost::gregorian::date(2024, 5, 1), pt::seconds(36001))));
  EXPECT_EQ(first.segments[0][1].time, kReadWithoutTime);

  // A date out of range is no date: the point keeps its place, at the epoch.
  ASSERT_TRUE(reader.next());
  GpxImportReport report;
  // 2023 is no leap year, so its 29 February is refused: one entry in the report and the epoch in
  // place of the time.
  const GpxTrackReader::Track second = reader.read(&report);
  ASSERT_FALSE(second.segments.empty());
  ASSERT_FALSE(second.segments[0].empty());
  EXPECT_EQ(second.segments[0][0].time, kReadWithoutTime);
  EXPECT_EQ(report.refusedCount, 1u);
  EXPECT_FALSE(reader.next());
}

TEST(GpxTrackReader, RefusesWhatHoldsNothingToImportAndLogsNoneOfTheText) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The last case is well-formed XML and even holds a trk, but under another root element, and
  // must still be refused.
  const Case cases[] = {
      {"empty", ""},
      {"only a declaration", "<?xml version=\"1.0\"?>"},
      {"no XML", "secret-location 46.5 7.25"},
      {"no gpx element", "<kml><trk/></kml>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    GpxTrackReader reader;
    // next() is called although open() failed: a refused text must leave a reader that simply has
    // no trk.
    EXPECT_FALSE(reader.open(c.text, kNow));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(log.count("secret-location"), 0u);
  }
}

TEST(TrackGpx, AWrittenTrackReadsBackWithItsFiguresAndChallenge) {
  TrackLog track("description", false);
  track.setName("name");
  track.setAuthor("ann");
  track.setRegion("Alps");
  TrackSegment* segment = track.getTrackSegment(track.createTrackSegment());
  segment->addSample(46.123456f, 7.5f, 1200.4f, 3.0f, kNow, false);
  segment->addSample(46.2f, 7.6f, 1300.0f, 3.0f, pt::ptime(pt::not_a_date_time), false);
  // The figures are passed in beside the track and not counted from it. The two samples lie more
  // than 8 km apart, so a length of 2500 read back can only come from these figures.
  StaticTrackStatistics statistics;
  statistics.setLength(2500.0f);
  ChallengeStats challenge;
  challenge.samples = 7;
  const std::string text = trackGpx::write(track, statistics, "https://example.org", &challenge);
  EXPECT_NE(text.find("<challenge_samples>7</challenge_samples>"), std::string::npos);
  EXPECT_NE(text.find("href=\"https://example.org\""), std::string::npos);
  // Without a challenge no element or text with that word may appear, and an empty link address is
  // accepted as well.
  EXPECT_EQ(trackGpx::write(track, statistics, "", nullptr).find("challenge"), std::string::npos);

  GpxTrackReader reader;
  ASSERT_TRUE(reader.open(text, kNow));
  EXPECT_EQ(reader.metadata().author, "ann");
  EXPECT_EQ(reader.metadata().region, "Alps");
  EXPECT_FLOAT_EQ(reader.metadata().statistics.getLength(false), 2500.0f);
  ASSERT_TRUE(reader.next());
  const GpxTrackReader::Track read = reader.read();
  EXPECT_EQ(read.name, "name");
  EXPECT_EQ(read.description, "description");
  ASSERT_EQ(read.segments.size(), 1u);
  ASSERT_EQ(read.segments[0].size(), 2u);
  // Degrees to 0.00001, heights to the metre; a sample without a time
  // comes back at the epoch.
  EXPECT_NEAR(read.segments[0][0].latitude, 46.12346f, 1e-5f);
  EXPECT_FLOAT_EQ(read.segments[0][0].height, 1200.0f);
  EXPECT_EQ(read.segments[0][0].time, kNow);
  EXPECT_EQ(read.segments[0][1].time, kReadWithoutTime);
  EXPECT_FALSE(reader.next());
}

} // namespace

namespace {

// A document in each encoding XML allows, with and without its byte order
// mark, in the byte order named; a NUL character ends its text.
std::string encoded(const std::string& ascii, int width, bool bigEndian, bool mark) {
  // Each character becomes one code unit of the given width, which is enough for ASCII text and
  // the byte order mark.
  std::string bytes;
  const auto put = [&](unsigned code) {
    for (int k = 0; k < width; ++k) {
      // Big endian puts the highest byte first: with width 2 the shifts are 8 and 0, so '<' (0x3C)
      // becomes 00 3C. Little endian takes them in reverse and gives 3C 00.
      const int shift = 8 * (bigEndian ? width - 1 - k : k);
      bytes += static_cast<char>((code >> shift) & 0xFF);
    }
  };
  // The mark goes through the same byte order as the text, which is what makes it tell the order:
  // FF FE in UTF-16LE, FE FF in UTF-16BE.
  if (mark) put(0xFEFF);
  for (char c : ascii) put(static_cast<unsigned char>(c));
  return bytes;
}

TEST(GpxText, EndsAtTheFirstNulCharacterOfItsEncodingAndReadsInEach) {
  const std::string document =
      "<?xml version=\"1.0\"?><gpx><trk><name>Fluss</name><trkseg><trkpt lat=\"49\" lon=\"8.4\"/></trkseg></trk></gpx>";
  const struct {
    const char* name;
    int width;
    bool bigEndian, mark;
  } cases[] = {{"UTF-8", 1, false, false},      {"UTF-8 with mark", 1, false, true}, {"UTF-16LE", 2, false, true},
               {"UTF-16BE", 2, true, true},     {"UTF-16LE unmarked", 2, false, false},
               {"UTF-16BE unmarked", 2, true, false}, {"UTF-32LE", 4, false, true}, {"UTF-32BE", 4, true, true},
               {"UTF-32LE unmarked", 4, false, false}, {"UTF-32BE unmarked", 4, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // UTF-8 writes its mark as three bytes, which put() with width 1 could not produce, so that
    // case is joined by hand.
    std::string bytes = c.width == 1 ? (c.mark ? "\xEF\xBB\xBF" : "") + document
                                     : encoded(document, c.width, c.bigEndian, c.mark);
    const std::size_t whole = bytes.size();
    // With no NUL in the buffer the whole of it is text, a byte order mark included.
    EXPECT_EQ(whole, trackGpx::textLength(bytes.data(), bytes.size()));
    // A NUL character and what follows it are no text; a trailing part of
    // a character neither.
    bytes += c.width == 1 ? std::string(1, '\0') : encoded(std::string(1, '\0'), c.width, c.bigEndian, false);
    bytes += "junk";
    EXPECT_EQ(whole, trackGpx::textLength(bytes.data(), bytes.size()));
    // Leaves an incomplete character behind the text: three bytes at width 4, one byte at width 2.
    // Width 1 knows no partial character, so the extra 1 leaves the NUL itself there.
    bytes.resize(whole + c.width - 1 + (c.width == 1));
    EXPECT_EQ(whole, trackGpx::textLength(bytes.data(), bytes.size()));

    GpxTrackReader reader;
    GpxImportReport report;
    // The reader gets just the measured part, so a length that is wrong by some bytes would also
    // show up here as a failed parse.
    ASSERT_TRUE(reader.open(bytes.substr(0, trackGpx::textLength(bytes.data(), bytes.size())), kNow, &report));
    ASSERT_TRUE(reader.next());
    const GpxTrackReader::Track track = reader.read();
    EXPECT_EQ(track.name, "Fluss");
    ASSERT_EQ(track.segments.size(), 1u);
    ASSERT_EQ(track.segments[0].size(), 1u);
    EXPECT_FLOAT_EQ(track.segments[0][0].longitude, 8.4f);
  }
  EXPECT_EQ(0u, trackGpx::textLength("", 0));
}

} // namespace
