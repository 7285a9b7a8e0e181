// GPX documents: the export of one track, the builder, time texts and the
// import, with its failures.

#include "engine/tracks/gpx/GpxExport.h"
#include "engine/tracks/storage/TrackFileFormat.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace pt = boost::posix_time;
using tracktest::TestTrackManager;

namespace {

// Takes Boost's form with a blank between date and time, with a fraction where needed, as in
// "10:15:00.250".
pt::ptime utc(const char* text) { return pt::time_from_string(text); }
// The time an imported point gets when its own is missing or unreadable.
const pt::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

// The manager is built from config and geo, so they must be declared before it. The community host
// set here is what the exported document shows as the href of its link.
class Gpx : public ::testing::Test {
protected:
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config{{{"SERVER_COMMUNICATION/COMMUNITY_HOST", "https://community.example/"}}};
  TestTrackManager manager{config.service, geo.geo};

  // Two segments of three and zero samples, statistics without time.
  int twoSegmentTrack() {
    // The samples are chosen for their rounding. Heights are written in whole metres with halves
    // going away from zero, so -3.2, -3.5 and 2.5 become -3, -4 and 3; the longitude -11.0000038
    // becomes -11 at five decimals.
    const int id = manager.createTrack("a description", false);
    const pt::ptime t = utc("2015-01-01 10:15:00");
    manager.addSample(id, 47.12345f, -11.5f, -3.2f, 4.0f, t, true, false, false, false);
    manager.addSample(id, 47.0f, -11.0000038f, -3.5f, 4.0f, t + pt::seconds(1), false, false, false, false);
    manager.addSample(id, 46.5f, 8.25f, 2.5f, 4.0f, t + pt::milliseconds(2250), false, false, false, false);
    {
      // A segment made on the track itself stays without samples and gives the empty trkseg at the
      // end of the document. The creation time is set to a known value because the metadata's time
      // element shows it.
      TrackLog* track = manager.getTrack(id);
      track->createTrackSegment();
      track->setCreationTime(t);
    }
    manager.setName(id, "Run <1>");
    manager.setComment(id, "it's \"fast\"");
    manager.setRegion(id, "Alps");
    manager.setAuthor(id, "Anna & Bob");
    manager.setSamplingDistance(id, 12.3f);
    // Stored after the samples so that the document shows these figures. The length of 1234 has
    // nothing to do with the points, which lie many degrees apart.
    StaticTrackStatistics statistics;
    statistics.setElevationUp(12.5f);
    statistics.setElevationDown(3.0f);
    statistics.setLength(1234.0f);
    statistics.setElevationMax(2.5f);
    statistics.setElevationMin(-3.5f);
    statistics.setDuration(4.0e7f); // beyond a year: no time
    manager.storeStaticTrackStatistics(id, statistics);
    return id;
  }
};

// The expected plain form: basic ISO times without a zone, and the figures directly under
// extensions. Floats have nine significant digits, so 12.3f reads 12.3000002, and latitudes have
// seventeen, so 47.12345 reads 47.123449999999998. There is no duration and no speed, since the
// stored duration is beyond a year.
const char* const kGolden =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"3D Trailwise\">\n"
    "\t<metadata>\n"
    "\t\t<author>\n"
    "\t\t\t<name>Anna &amp; Bob</name>\n"
    "\t\t</author>\n"
    "\t\t<link href=\"https://community.example/\">\n"
    "\t\t\t<text>3D Altiplex GmbH</text>\n"
    "\t\t</link>\n"
    "\t\t<time>20150101T101500</time>\n"
    "\t\t<extensions>\n"
    "\t\t\t<ascent>12.5</ascent>\n"
    "\t\t\t<descent>3</descent>\n"
    "\t\t\t<length>1234</length>\n"
    "\t\t\t<height_max>2.5</height_max>\n"
    "\t\t\t<height_min>-3.5</height_min>\n"
    "\t\t\t<samplingDistance>12.3000002</samplingDistance>\n"
    "\t\t\t<region>Alps</region>\n"
    "\t\t\t<origin>UserTracking</origin>\n"
    "\t\t</extensions>\n"
    "\t</metadata>\n"
    "\t<trk>\n"
    "\t\t<name>Run &lt;1&gt;</name>\n"
    "\t\t<desc>a description</desc>\n"
    "\t\t<cmt>it&apos;s &quot;fast&quot;</cmt>\n"
    "\t\t<type>Undefined</type>\n"
    "\t\t<trkseg>\n"
    "\t\t\t<trkpt lat=\"47.123449999999998\" lon=\"-11.5\">\n"
    "\t\t\t\t<ele>-3</ele>\n"
    "\t\t\t\t<time>20150101T101500</time>\n"
    "\t\t\t</trkpt>\n"
    "\t\t\t<trkpt lat=\"47\" lon=\"-11\">\n"
    "\t\t\t\t<ele>-4</ele>\n"
    "\t\t\t\t<time>20150101T101501</time>\n"
    "\t\t\t</trkpt>\n"
    "\t\t\t<trkpt lat=\"46.5\" lon=\"8.25\">\n"
    "\t\t\t\t<ele>3</ele>\n"
    "\t\t\t\t<time>20150101T101502.250000</time>\n"
    "\t\t\t</trkpt>\n"
    "\t\t</trkseg>\n"
    "\t\t<trkseg/>\n"
    "\t</trk>\n"
    "</gpx>\n";

} // namespace

TEST_F(Gpx, ExportWritesTheDocumentByteForByte) {
  const int id = twoSegmentTrack();
  // Compares the whole text, so a change in indentation, in the order of elements or in the form
  // of the empty trkseg fails here too.
  EXPECT_EQ(manager.exportGPXTrack(id, false), kGolden);
}

TEST_F(Gpx, ExportWritesSpeedsOnlyWithTimeAndRefusesUnknownIds) {
  const int id = manager.createTrack("", false);
  const pt::ptime t = utc("2015-01-01 10:15:00");
  manager.addSample(id, 47.0f, 11.0f, 500.0f, 4.0f, t, true, false, false, false);
  // Ten seconds after the first sample: this gives the track a duration, without which the speed
  // elements would be left out.
  manager.addSample(id, 47.001f, 11.0f, 500.0f, 4.0f, t + pt::seconds(10), false, false, false, false);
  const std::string text = manager.exportGPXTrack(id, false);
  // Gives an element's offset, so that order is tested by comparing offsets. A missing element
  // yields npos, the largest value, which is why speed_max is asserted to be there before it is
  // compared.
  const auto at = [&](const char* element) { return text.find(element); };
  ASSERT_NE(at("<speed_max>"), std::string::npos);
  EXPECT_LT(at("<height_min>"), at("<speed_max>"));
  EXPECT_LT(at("<speed_max>"), at("<speed_avg>"));
  EXPECT_LT(at("<speed_avg>"), at("<duration>10</duration>"));
  EXPECT_LT(at("<duration>"), at("<samplingDistance>"));
  // An unknown id is reported by an exception and not by an empty document.
  EXPECT_THROW(manager.exportGPXTrack(id + 1000, false), std::invalid_argument);
}

TEST(GpxBuilder, WritesTracksSegmentsAndOptionalValues) {
  GpxExport gpx("Korvane test");
  GpxTrackExport first = gpx.createTrack("Member & one");
  // addPoint can be chained. The first point has a height and a time; the second has neither and
  // is expected as a trkpt without children.
  first.createSegment()
      .addPoint(47.1234567, 11.5, 1234.5f, utc("2015-01-01 10:15:00.250"))
      .addPoint(-0.00001234, -180.0);
  // A segment that gets no point is still written, as an empty trkseg.
  first.createSegment();
  // An empty name leaves the name element out, and boost::none leaves out the height while the
  // time stays.
  gpx.createTrack("").createSegment().addPoint(1.0, 2.0, boost::none, utc("2015-01-01 10:15:00"));
  // The builder's text differs from the manager's export in small ways that are fixed here: no
  // encoding in the declaration and a blank before the slash of an empty element. The latitude
  // -0.00001234 must appear without an exponent.
  const std::string expected =
      "<?xml version=\"1.0\"?>\n"
      "<gpx version=\"1.1\" creator=\"Korvane test\">\n"
      "\t<trk>\n"
      "\t\t<name>Member &amp; one</name>\n"
      "\t\t<trkseg>\n"
      "\t\t\t<trkpt lat=\"47.1234567\" lon=\"11.5\">\n"
      "\t\t\t\t<ele>1234.5</ele>\n"
      "\t\t\t\t<time>20150101T101500.250000</time>\n"
      "\t\t\t</trkpt>\n"
      "\t\t\t<trkpt lat=\"-0.00001234\" lon=\"-180\" />\n"
      "\t\t</trkseg>\n"
      "\t\t<trkseg />\n"
      "\t</trk>\n"
      "\t<trk>\n"
      "\t\t<trkseg>\n"
      "\t\t\t<trkpt lat=\"1\" lon=\"2\">\n"
      "\t\t\t\t<time>20150101T101500</time>\n"
      "\t\t\t</trkpt>\n"
      "\t\t</trkseg>\n"
      "\t</trk>\n"
      "</gpx>\n";
  EXPECT_EQ(gpx.toString(), expected);

  testsupport::TestEnvironment env;
  const std::string file = (env.dir() / "session.gpx").string();
  // The file must hold the same bytes as toString(), so it is read back as binary.
  gpx.saveFile(file);
  std::ifstream in(file, std::ios::binary);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), expected);
  // A folder that does not exist: nothing written, nothing thrown.
  const std::string nowhere = (env.dir() / "missing" / "x.gpx").string();
  gpx.saveFile(nowhere);
  EXPECT_FALSE(boost::filesystem::exists(nowhere));
}

// A point keeps its position to the centimetre wherever it lies: six
// significant digits left a longitude east of 100 degrees three decimals,
// a step of about 90 m.
TEST(GpxBuilder, PointsKeepTheirPositionToTheCentimetre) {
  // Chosen for the places where digits are lost first: three digits before the point, both sides
  // of the equator, next to the date line and a pole, and values so small that most of their
  // digits are zeros.
  const struct {
    double lat, lon;
  } points[] = {{47.1234567, 11.5432109}, {-33.8567844, 151.2152967}, {64.1465512, -179.9876543},
                {0.0000012, -0.0000034}, {-89.9999999, 100.0000001}};
  GpxExport gpx("Korvane test");
  GpxTrackSegmentExport segment = gpx.createTrack("precision").createSegment();
  for (const auto& p : points) segment.addPoint(p.lat, p.lon);
  // Read back with an XML parser and compared as numbers, since the test is about the position and
  // not about how many digits are written.
  pugi::xml_document read;
  ASSERT_TRUE(read.load_string(gpx.toString().c_str()));
  std::size_t n = 0;
  for (pugi::xml_node trkpt : read.child("gpx").child("trk").child("trkseg").children("trkpt")) {
    ASSERT_LT(n, std::size(points));
    // 1e-7 degrees of latitude are about 1.1 cm on the ground.
    EXPECT_NEAR(trkpt.attribute("lat").as_double(), points[n].lat, 1e-7) << n;
    EXPECT_NEAR(trkpt.attribute("lon").as_double(), points[n].lon, 1e-7) << n;
    ++n;
  }
  // Catches points that are missing from the document, which the loop alone would not notice.
  EXPECT_EQ(n, std::size(points));
}

TEST_F(Gpx, TimeTexts) {
  const pt::ptime fallback = utc("2000-02-02 02:02:02");
  // Extended and basic ISO forms are read with or without the Z and with a fraction. A text with
  // another offset, such as +02:00, is not converted but gives the fallback, as does a day field
  // with too many digits.
  const struct {
    const char* text;
    const char* expected; // nullptr: the fallback
  } cases[] = {
      {"2015-01-01T10:15:00Z", "2015-01-01 10:15:00"},
      {"20150101T101500Z", "2015-01-01 10:15:00"},
      {"2015-01-01 10:15:00", "2015-01-01 10:15:00"},
      {"2015-01-01T10:15:00.250Z", "2015-01-01 10:15:00.250"},
      {"20150101T101500.250000", "2015-01-01 10:15:00.250"},
      {"yesterday", nullptr},
      {"2015-01-01T10:15:00+02:00", nullptr},
      {"2015-01-0123456 10:15:00", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(manager.parseDateTimeString(c.text, fallback), c.expected ? utc(c.expected) : fallback);
  }
  // A text of the right shape whose month does not exist throws instead of giving the fallback. A
  // caller that wants to go on with the fallback has to catch std::out_of_range.
  EXPECT_THROW(manager.parseDateTimeString("2015-13-01T10:15:00", fallback), std::out_of_range);
}

// The common shapes are read without Boost's parsers; their edges must
// still come out as Boost reads them.
TEST_F(Gpx, TimeTextsAtTheEdgesOfTheCommonShapes) {
  const pt::ptime fallback = utc("2000-02-02 02:02:02");
  // What the edges do: a seventh fractional digit is cut off and not rounded (.1234567 gives
  // .123456), a comma serves as the decimal sign, a point without digits adds nothing, and second
  // 60 of 23:59 runs over into the next day.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"20240501T000001.1234567", "2024-05-01 00:00:01.123456"},
      {"20240501T000001,5", "2024-05-01 00:00:01.500"},
      {"2024-05-01T10:00:00.5Z", "2024-05-01 10:00:00.500"},
      {"2024-05-01T10:00:00.Z", "2024-05-01 10:00:00"},
      {"2024-05-01T23:59:60Z", "2024-05-02 00:00:00"},
      {"2024-02-29T12:00:00Z", "2024-02-29 12:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(manager.parseDateTimeString(c.text, fallback), utc(c.expected));
  }
  // The 29th exists in February 2024, as in the table above, but not in 2023; the difference is an
  // exception and not the fallback.
  EXPECT_THROW(manager.parseDateTimeString("2023-02-29T12:00:00Z", fallback), std::out_of_range);
}

TEST_F(Gpx, ImportOfTextsThatHoldNoTrack) {
  // Separates a broken or foreign document, which is named in the log, from one that merely has no
  // track. The empty text, the lone comment and the file with just a waypoint and a route stay
  // quiet.
  const struct {
    const char* text;
    const char* logged; // nullptr: nothing
  } cases[] = {
      {"", nullptr},
      {"this is not xml <", "Could not be parsed as XML!"},
      {"<gpx><trk></gpx>", "Could not be parsed as XML!"},
      {"<kml version=\"2.2\"><trk/></kml>", "There is no \"gpx\" node in the given gpxTrack. Import aborted"},
      {"<?xml version=\"1.0\"?>\n<!-- nothing -->\n", nullptr},
      {"<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"/><rte/></gpx>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::LogCapture log;
    // The result is an empty list in each case, so a caller cannot tell the reasons apart by it.
    EXPECT_TRUE(manager.importGPXTrack(c.text, {}).empty());
    if (c.logged)
      EXPECT_EQ(log.count(c.logged), 1u);
    else
      EXPECT_EQ(log.err(), "");
  }
  // Checked once after the loop: none of the texts may leave a started track behind in the
  // manager.
  EXPECT_EQ(manager.getNumberOfTracks(), 0u);
}

TEST_F(Gpx, ParseFailureKeepsTheInputOutOfTheLog) {
  // The trk is closed while its trkseg is still open, so parsing fails at a place where the
  // coordinates already stand in the text.
  const std::string secret = "<gpx><trk><trkseg><trkpt lat=\"47.123987\" lon=\"11.456987\"></trk>";
  testsupport::LogCapture log;
  EXPECT_TRUE(manager.importGPXTrack(secret, {}).empty());
  // The failure has to be told once, but the message must not quote the document, because
  // coordinates show where somebody was.
  EXPECT_EQ(log.count("Could not be parsed as XML!"), 1u);
  EXPECT_EQ(log.err().find("47.123987"), std::string::npos);
}

namespace {
// As phones and GPS devices write it: namespace, schema location, a
// waypoint, point extensions, millisecond times, two tracks.
const char* const kDeviceGpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
     xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v1"
     xsi:schemaLocation="http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd"
     version="1.1" creator="Some Watch 945">
  <metadata>
    <link href="https://device.example"><text>Device</text></link>
    <time>2023-07-14T06:12:40.000Z</time>
  </metadata>
  <wpt lat="46.9" lon="8.1"><name>Start</name></wpt>
  <trk>
    <name>Morning Hike</name>
    <type>hiking</type>
    <extensions><colour>red</colour></extensions>
    <trkseg>
      <trkpt lat="46.900001" lon="8.100002">
        <ele>1032.4</ele>
        <time>2023-07-14T06:12:41.000Z</time>
        <extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>98</gpxtpx:hr></gpxtpx:TrackPointExtension></extensions>
      </trkpt>
      <trkpt lat="46.900101" lon="8.100202">
        <ele>1033.0</ele>
        <time>2023-07-14T06:12:42.500Z</time>
      </trkpt>
    </trkseg>
    <trkseg>
      <trkpt lon="8.100402"><ele>abc</ele></trkpt>
    </trkseg>
  </trk>
  <trk><name>Second</name><trkseg><trkpt lat="46.91" lon="8.11"><time>2023-07-14T07:00:00Z</time></trkpt></trkseg></trk>
</gpx>
)";
} // namespace

TEST_F(Gpx, ImportOfADeviceFile) {
  // Set to a time after the one in the document, so a creation time taken from the clock would not
  // equal the 2023 value expected below.
  tracktest::ScopedClock clock(utc("2024-01-01 00:00:00"));
  // One nil identity for two trk elements: the first is paired with it and counts as an import,
  // the second has none and is expected as the user's own tracking.
  const std::vector<int> ids = manager.importGPXTrack(kDeviceGpx, {boost::uuids::nil_uuid()});
  ASSERT_EQ(ids.size(), 2u);
  const int id = ids[0];
  EXPECT_EQ(manager.getName(id), "Morning Hike");
  // The document says "hiking", but the type is not taken over from it; the track gets the
  // manager's default.
  EXPECT_EQ(manager.getType(id), manager.getDefaultTrackType());
  EXPECT_EQ(manager.getOrigin(id), TrackManagerAPI::OriginGPXImport);
  EXPECT_EQ(manager.getOrigin(ids[1]), TrackManagerAPI::OriginUserTracking);
  EXPECT_EQ(manager.getCreationTime(id), utc("2023-07-14 06:12:40"));
  // An import is no change by the user, so the modification time is expected at the epoch although
  // the clock says 2024.
  EXPECT_EQ(manager.getModificationTime(id), kEpoch);
  const TrackLog* track = manager.getTrack(id);
  // The waypoint before the trk and the extensions inside the points add neither segments nor
  // samples.
  ASSERT_EQ(track->getTrackSegmentCount(), 2u);
  ASSERT_EQ(track->getTrackSegment(0)->getSampleCount(), 2u);
  const TrackSample& second = track->getTrackSegment(0)->getTrackSample(1);
  EXPECT_FLOAT_EQ(second.latitude, 46.900101f);
  EXPECT_FLOAT_EQ(second.longitude, 8.100202f);
  EXPECT_FLOAT_EQ(second.height, 1033.0f);
  EXPECT_EQ(second.accuracy, 0.0f);
  EXPECT_EQ(second.time, utc("2023-07-14 06:12:42.500"));
  // A point without lat, time or a readable height.
  const TrackSample& bare = track->getTrackSegment(1)->getTrackSample(0);
  EXPECT_EQ(bare.latitude, 0.0f);
  EXPECT_FLOAT_EQ(bare.longitude, 8.100402f);
  EXPECT_EQ(bare.height, 0.0f);
  // A point without a time is read at the epoch.
  EXPECT_EQ(bare.time, kEpoch);
}

// A missing time must never cost a point its place in the line. The epoch marks such a point, and
// the statistics and the two export forms each have to know that this value is no real time.
TEST_F(Gpx, PointsWithoutATimeAreReadAtTheEpochInTheirPlace) {
  // A planned route: no point has a time; then one whose second point has
  // none and whose third has an unreadable one.
  const char* const untimed =
      "<gpx><trk><name>plan</name><trkseg>"
      "<trkpt lat=\"46.9\" lon=\"8.1\"><ele>1000</ele></trkpt>"
      "<trkpt lat=\"46.91\" lon=\"8.1\"><ele>1100</ele></trkpt>"
      "</trkseg></trk></gpx>";
  const char* const mixed =
      "<gpx><trk><name>mixed</name><trkseg>"
      "<trkpt lat=\"46.9\" lon=\"8.1\"><time>2023-07-14T06:12:41Z</time></trkpt>"
      "<trkpt lat=\"46.91\" lon=\"8.1\"></trkpt>"
      "<trkpt lat=\"46.92\" lon=\"8.1\"><time>soon</time></trkpt>"
      "<trkpt lat=\"46.93\" lon=\"8.1\"><time>2023-07-14T06:12:49Z</time></trkpt>"
      "</trkseg></trk></gpx>";
  const std::vector<int> plan = manager.importGPXTrack(untimed, {boost::uuids::nil_uuid()});
  const std::vector<int> both = manager.importGPXTrack(mixed, {boost::uuids::nil_uuid()});
  ASSERT_EQ(plan.size(), 1u);
  ASSERT_EQ(both.size(), 1u);

  const TrackSegment& planned = *manager.getTrack(plan[0])->getTrackSegment(0);
  ASSERT_EQ(planned.getSampleCount(), 2u);
  for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(planned.getTrackSample(i).time, kEpoch) << i;
  // The figures keep the way but claim no time.
  const TrackStatistics& statistics = manager.getTrackStatistics(plan[0]);
  // Both samples carry the same epoch, which must count as having no time and not as a duration of
  // zero.
  EXPECT_FALSE(statistics.hasTime());
  // The points lie 0.01 degrees of latitude apart, about 1.1 km.
  EXPECT_GT(statistics.getLength(false), 1000.0f);

  // The community's form carries the epoch as read; a file names no time.
  const std::string exported = manager.exportGPXTrack(plan[0], false);
  EXPECT_EQ(exported.find("<duration>"), std::string::npos) << exported;
  EXPECT_EQ(exported.find("<speed_avg>"), std::string::npos) << exported;
  // The search starts at the first point because the metadata can hold a time element of its own.
  const std::size_t firstPoint = exported.find("<trkpt");
  ASSERT_NE(firstPoint, std::string::npos);
  EXPECT_NE(exported.find("<time>19700101T000000</time>", firstPoint), std::string::npos) << exported;
  const std::string file = manager.exportGPXFile(plan[0]);
  const std::size_t filePoint = file.find("<trkpt");
  ASSERT_NE(filePoint, std::string::npos);
  // In the file form a point at the epoch has no time element at all, while the form above writes
  // 1970 out.
  EXPECT_EQ(file.find("<time>", filePoint), std::string::npos) << file;

  // Every point stays where the document has it.
  const TrackSegment& timed = *manager.getTrack(both[0])->getTrackSegment(0);
  ASSERT_EQ(timed.getSampleCount(), 4u);
  const float latitudes[] = {46.9f, 46.91f, 46.92f, 46.93f};
  for (unsigned i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(timed.getTrackSample(i).latitude, latitudes[i]) << i;
  EXPECT_EQ(timed.getTrackSample(0).time, utc("2023-07-14 06:12:41"));
  EXPECT_EQ(timed.getTrackSample(1).time, kEpoch);
  EXPECT_EQ(timed.getTrackSample(2).time, kEpoch);
  EXPECT_EQ(timed.getTrackSample(3).time, utc("2023-07-14 06:12:49"));
  // From 06:12:41 to 06:12:49 are 8 s. The two epoch points in between must neither end the
  // measured time nor stretch it back to 1970.
  EXPECT_NEAR(8.0, manager.getTrackStatistics(both[0]).getDuration(false), 1e-3);

  // The builder leaves a time that is none out.
  GpxExport gpx("Korvane test");
  // not_a_date_time is given as a value here, not as boost::none, and has to be left out just the
  // same.
  gpx.createTrack("").createSegment().addPoint(1.0, 2.0, boost::none, pt::ptime(pt::not_a_date_time));
  EXPECT_EQ(gpx.toString().find("<time>"), std::string::npos) << gpx.toString();
}

// A point whose time is no date, in the middle of a timed track: it keeps
// its place (the line does not run back to it), and the duration and the
// speeds come from the points that have times, its way joining the next
// timed step. So it stays when the track is stored and read again.
TEST_F(Gpx, StatisticsSkipPointsWithoutATime) {
  // Four points at even steps of 0.01 degrees. The third has a time text that is no date, so 20
  // minutes pass between the timed points on either side of it.
  const char* const text =
      "<gpx><trk><name>gaps</name><trkseg>"
      "<trkpt lat=\"46.90\" lon=\"8.1\"><ele>1000</ele><time>2023-07-14T06:00:00Z</time></trkpt>"
      "<trkpt lat=\"46.91\" lon=\"8.1\"><ele>1010</ele><time>2023-07-14T06:10:00Z</time></trkpt>"
      "<trkpt lat=\"46.92\" lon=\"8.1\"><ele>1020</ele><time>yesterday</time></trkpt>"
      "<trkpt lat=\"46.93\" lon=\"8.1\"><ele>1030</ele><time>2023-07-14T06:30:00Z</time></trkpt>"
      "</trkseg></trk></gpx>";
  const std::vector<int> ids = manager.importGPXTrack(text, {boost::uuids::nil_uuid()});
  ASSERT_EQ(ids.size(), 1u);
  const TrackSegment& segment = *manager.getTrack(ids[0])->getTrackSegment(0);
  ASSERT_EQ(segment.getSampleCount(), 4u);
  EXPECT_FLOAT_EQ(segment.getTrackSample(2).latitude, 46.92f);
  EXPECT_EQ(segment.getTrackSample(2).time, kEpoch);
  const TrackStatistics& statistics = manager.getTrackStatistics(ids[0]);
  EXPECT_TRUE(statistics.hasTime());
  // From 06:00 to 06:30 are 1800 s, taken from the first and last points that have a time.
  EXPECT_NEAR(1800.0, statistics.getDuration(false), 1e-3);
  const float length = statistics.getLength(false);
  EXPECT_NEAR(3336.0, length, 5.0); // three steps of 0.01 degrees
  // About 3336 m in 1800 s are 1.85 m/s. Both timed steps have that speed, 1112 m in 600 s and
  // 2224 m in 1200 s, so the limit of 2 below would already show a step whose way or time was
  // counted wrongly.
  EXPECT_NEAR(length / 1800.0, statistics.getAverageSpeed(false), 1e-4);
  // The fastest step is the way from the second point over the third to the
  // fourth in its 20 minutes, not a step through 1970.
  EXPECT_LT(statistics.getMaxSpeed(false), 2.0f);

  const std::string exported = manager.exportGPXTrack(ids[0], false);
  EXPECT_NE(exported.find("<duration>1800"), std::string::npos) << exported;
  EXPECT_NE(exported.find("<speed_avg>"), std::string::npos) << exported;
  std::vector<double> written;
  // The text searched for is 12 characters long, so the number begins at + 12. Twenty characters
  // are enough for seventeen digits with their point, and stod stops at the closing quote.
  for (std::size_t at = exported.find("<trkpt lat=\""); at != std::string::npos;
       at = exported.find("<trkpt lat=\"", at + 1))
    written.push_back(std::stod(exported.substr(at + 12, 20)));
  ASSERT_EQ(written.size(), 4u) << exported;
  // The latitudes must rise evenly; a third point moved to the front because of its 1970 time
  // would break the row.
  for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(written[i], 46.90 + 0.01 * i, 1e-6) << exported;

  // Stored and read back, the point is still third.
  const std::string bytes = TrackFileFormat::encodeTrack(*manager.getTrack(ids[0]));
  const std::unique_ptr<TrackLog> back =
      TrackFileFormat::decodeTrack(bytes.data(), bytes.size(), manager.getUuid(ids[0]), boost::filesystem::path());
  // A point at the epoch must be neither dropped nor moved by the storage format.
  ASSERT_EQ(back->getTrackSegment(0)->getSampleCount(), 4u);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(back->getTrackSegment(0)->getTrackSample(i), segment.getTrackSample(i)) << i;
}

TEST_F(Gpx, ImportPairsIdentifiersWithTracksInOrder) {
  // This track's uuid is given for the first trk, so the import must answer with the track that is
  // already listed instead of reading "a" into a new one.
  const int existing = manager.createTrack("", false);
  const boost::uuids::uuid existingUuid = manager.getUuid(existing);
  const std::string text = "<gpx><trk><name>a</name></trk><trk><name>b</name></trk>"
                           "<trk><name>c</name></trk></gpx>";
  std::vector<int> ids;
  {
    testsupport::LogCapture log;
    ids = manager.importGPXTrack(text, {existingUuid});
  }
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], existing);
  EXPECT_EQ(manager.getName(ids[1]), "b");
  EXPECT_EQ(manager.getName(ids[2]), "c");
  // The existing track and the new ones for "b" and "c": the paired trk has added nothing.
  EXPECT_EQ(manager.getNumberOfTracks(), 3u);

  // A fresh identifier becomes the new track's uuid.
  const boost::uuids::uuid fresh = TestTrackManager::uuidFor(0x5151);
  // Only the first trk has an identity here; the other two get tracks of their own with uuids the
  // manager finds for them.
  const std::vector<int> more = manager.importGPXTrack(text, {fresh});
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(manager.getUuid(more[0]), fresh);
}

TEST_F(Gpx, RoundTripKeepsMetadataAndRoundsPoints) {
  const int id = twoSegmentTrack();
  manager.setOrigin(id, TrackManagerAPI::OriginShared);
  // The type does not travel with the document: the copy below is expected to have the manager's
  // default, whatever is set here.
  manager.setType(id, TrackManagerAPI::TypeHike);
  const std::string text = manager.exportGPXTrack(id, false);
  // The identity has to be a new one. With the uuid of the original the import would return that
  // track and nothing would be read.
  const boost::uuids::uuid other = TestTrackManager::uuidFor(0x7777);
  const std::vector<int> ids = manager.importGPXTrack(text, {other});
  ASSERT_EQ(ids.size(), 1u);
  const int copy = ids[0];
  ASSERT_NE(copy, id);
  EXPECT_EQ(manager.getName(copy), "Run <1>");
  EXPECT_EQ(manager.getTrack(copy)->getDescription(), "a description");
  EXPECT_EQ(manager.getComment(copy), "it's \"fast\"");
  EXPECT_EQ(manager.getRegion(copy), "Alps");
  EXPECT_EQ(manager.getAuthor(copy), "Anna & Bob");
  EXPECT_EQ(manager.getOrigin(copy), TrackManagerAPI::OriginShared);
  EXPECT_EQ(manager.getCreationTime(copy), utc("2015-01-01 10:15:00"));
  EXPECT_FLOAT_EQ(manager.getSamplingDistance(copy), 12.3f);
  EXPECT_EQ(manager.getType(copy), manager.getDefaultTrackType());
  const TrackLog* track = manager.getTrack(copy);
  ASSERT_EQ(track->getTrackSegmentCount(), 1u); // the empty segment is not re-created
  ASSERT_EQ(track->getTrackSegment(0)->getSampleCount(), 3u);
  // This sample shows the rounding of the export: longitude -11.0000038 returns as -11 and height
  // -3.5 as -4.
  const TrackSample& s = track->getTrackSegment(0)->getTrackSample(1);
  EXPECT_FLOAT_EQ(s.longitude, -11.0f);
  EXPECT_FLOAT_EQ(s.height, -4.0f);
  // Recorded with an accuracy of 4, but GPX text from this export has no place for it, so it
  // returns as 0.
  EXPECT_EQ(s.accuracy, 0.0f);
  EXPECT_EQ(track->getTrackSegment(0)->getTrackSample(2).time, utc("2015-01-01 10:15:02.250"));
}

TEST_F(Gpx, StatisticsFromTheDocumentStayOnATrackWithoutPoints) {
  const std::string text =
      "<gpx><metadata><extensions><ascent>100</ascent><descent>50</descent><length>x</length>"
      "<duration>3600</duration></extensions></metadata><trk><name>empty</name></trk></gpx>";
  const std::vector<int> ids = manager.importGPXTrack(text, {});
  ASSERT_EQ(ids.size(), 1u);
  // With no points there is nothing to count figures from, so those of the document stand. The
  // length "x" is no number and reads as 0 without harm to its neighbours.
  const StaticTrackStatistics s = manager.getTrackStatisticsCopy(ids[0]);
  EXPECT_FLOAT_EQ(s.getElevationUp(false), 100.0f);
  EXPECT_FLOAT_EQ(s.getElevationDown(false), 50.0f);
  EXPECT_FLOAT_EQ(s.getLength(false), 0.0f);
  EXPECT_FLOAT_EQ(s.getDuration(false), 3600.0f);
}

// A date out of range costs that point its time, not the file its tracks.
TEST_F(Gpx, ADateOutOfRangeCostsOnlyThatPointsTime) {
  const std::string text =
      "<gpx><trk><name>good</name><trkseg><trkpt lat=\"47\" lon=\"11\"><time>2015-01-01T10:15:00Z</time>"
      "</trkpt></trkseg></trk>"
      "<trk><name>bad</name><trkseg><trkpt lat=\"47\" lon=\"11\"><time>2015-13-01T10:15:00</time>"
      "</trkpt><trkpt lat=\"47.1\" lon=\"11\"><time>2015-01-01T10:16:00Z</time></trkpt></trkseg></trk>"
      "<trk><name>after</name></trk></gpx>";
  GpxImportReport report;
  const std::vector<int> ids = manager.importGPXTrack(text, {}, {}, &report);
  // The trk after the bad one has no points and is still imported as a track.
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(manager.getName(ids[1]), "bad");
  const TrackSegment& segment = *manager.getTrack(ids[1])->getTrackSegment(0);
  // Both points of "bad" must be there: the month 13 of the first costs neither that point nor the
  // one after it.
  ASSERT_EQ(segment.getSampleCount(), 2u);
  EXPECT_EQ(manager.getNumberOfTracks(), 3u);
  ASSERT_EQ(report.refusedCount, 1u);
  // The report counts tracks from 1, so "bad", which is ids[1], is track 2.
  EXPECT_EQ(report.refused[0].track, 2u);
  EXPECT_EQ(report.refused[0].field, "time");
}

TEST_F(Gpx, SessionTracksImportOncePerMember) {
  // For a session document the description of the trk holds the group number and the author in the
  // metadata is the member.
  const auto session = [](const char* group, const char* author) {
    return std::string("<gpx><metadata><author><name>") + author +
           "</name></author><extensions><origin>MLTSession</origin></extensions></metadata>"
           "<trk><name>x</name><desc>" + group + "</desc></trk></gpx>";
  };
  std::vector<int> first, again, bob, bad;
  // Kept outside the block because the messages are checked after the capture has ended.
  std::string logged;
  {
    testsupport::LogCapture log;
    first = manager.importGPXTrack(session("42", "anna"), {});
    // The same group and member a second time: nothing is imported and the list is empty, with no
    // complaint in the log.
    again = manager.importGPXTrack(session("42", "anna"), {});
    // Another member of the same group is a track of its own, so session 42 ends with two.
    bob = manager.importGPXTrack(session("42", "bob"), {});
    // A description that is no number names no group, so this trk gives no track and no log line.
    bad = manager.importGPXTrack(session("forty-two", "carl"), {});
    logged = log.err();
  }
  ASSERT_EQ(first.size(), 1u) << logged;
  EXPECT_EQ(manager.getOrigin(first[0]), TrackManagerAPI::OriginMLTSession);
  EXPECT_EQ(manager.getAuthor(first[0]), "anna");
  EXPECT_EQ(manager.getMultiLiveTrackingSession(42).front(), first[0]);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(bob.size(), 1u);
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(logged, "");
  EXPECT_EQ(manager.getMultiLiveTrackingSessionIds(), std::set<unsigned>{42});
  EXPECT_EQ(manager.getMultiLiveTrackingSession(42).size(), 2u);
  // Asking for a session that does not exist gives an empty list and does not throw.
  EXPECT_TRUE(manager.getMultiLiveTrackingSession(7).empty());
}

namespace {

// Bytes no XML document holds: controls other than tab, line feed and
// carriage return, raw or as character references.
bool holdsOnlyXmlCharacters(const std::string& text) {
  // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative and
  // pass for controls below 0x20.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
      return false;
  // EF BF BE is U+FFFE in UTF-8, which XML excludes. A numeric character reference counts as a
  // failure whatever it names, since the exports are expected to write their characters directly.
  return text.find("&#") == std::string::npos && text.find("\xEF\xBF\xBE") == std::string::npos;
}

// Well-formed UTF-8 by the standard's table, checked here on its own.
bool wellFormedUtf8(const std::string& text) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned c = at(i);
    unsigned cp;
    std::size_t n;
    if (c < 0x80) { ++i; continue; }
    // The high bits of the first byte give the length of the sequence: 110 for two bytes, 1110 for
    // three, 11110 for four. The rest are the first bits of the code point. A continuation byte
    // such as 0x80 in this place matches none of them and ends the check.
    if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
    else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
    else return false;
    // A sequence cut off by the end of the text is malformed; the check also keeps the loop below
    // from reading past the end.
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      // A following byte must begin with the bits 10 and adds its lower six bits to the code
      // point.
      if ((at(i + k) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // The smallest code point that needs n bytes. C0 AF decodes to 0x2F with n = 2, which is below
    // 0x80: a form longer than needed, and so refused.
    const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Beside such long forms this refuses values past the end of Unicode and the surrogates: ED A0
    // 80 decodes to 0xD800.
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// A decimal written with an exponent ("1e+38"), which xsd:decimal refuses.
bool holdsAnExponent(const std::string& text) {
  // Begins at 1 and ends one before the last character, so both neighbours exist; written as i + 1
  // < size() it also holds for an empty text. Since a digit must stand before the letter, tags
  // such as <ele> do not match.
  for (std::size_t i = 1; i + 1 < text.size(); ++i)
    if ((text[i] == 'e' || text[i] == 'E') && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
        (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '+' || text[i + 1] == '-'))
      return true;
  return false;
}

// A lone surrogate taken in by a character reference, and figures beyond
// the plain range of %g, come out as a file every reader takes.
TEST_F(Gpx, ExportsOnlyWellFormedUtf8AndDecimalsWithoutExponent) {
  // The references D800 and DFFF name surrogates, which have no valid UTF-8. The numbers are very
  // large or very small, where %g would change to an exponent.
  const std::string text =
      "<gpx><metadata><extensions><length>1e20</length></extensions></metadata>"
      "<trk><name>n&#xD800;</name><cmt>a&#xD800;b&#xDFFF;</cmt><trkseg>"
      "<trkpt lat=\"47.00001\" lon=\"0.00001\"><ele>1e38</ele><time>2015-01-01T10:15:00Z</time></trkpt>"
      "<trkpt lat=\"-0.00002\" lon=\"0.00003\"><ele>0.000001</ele><time>2015-01-01T10:15:01Z</time></trkpt>"
      "</trkseg></trk></gpx>";
  const std::vector<int> ids = manager.importGPXTrack(text, {});
  ASSERT_EQ(ids.size(), 1u);
  // The text is already put right on import, so what the manager holds is well formed before an
  // export touches it.
  EXPECT_TRUE(wellFormedUtf8(manager.getComment(ids[0])));
  for (const bool standard : {true, false}) {
    SCOPED_TRACE(standard);
    const std::string exported = standard ? manager.exportGPXFile(ids[0]) : manager.exportGPXTrack(ids[0], false);
    EXPECT_TRUE(wellFormedUtf8(exported)) << exported;
    EXPECT_FALSE(holdsAnExponent(exported)) << exported;
    // As a float 1e38 is about 9.99999968e37. Nine significant digits are written and the
    // remaining places filled with zeros.
    EXPECT_NE(exported.find("<ele>99999996800000000000000000000000000000</ele>"), std::string::npos) << exported;
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(exported.c_str()));
    // The export is imported again without an identity, so each round adds a new track and leaves
    // the first one as it was.
    const std::vector<int> again = manager.importGPXTrack(exported, {});
    ASSERT_EQ(again.size(), 1u);
    const TrackSample& first = manager.getTrack(again[0])->getTrackSegment(0)->getTrackSample(0);
    EXPECT_FLOAT_EQ(first.height, 1e38f);
    EXPECT_NEAR(first.longitude, 0.00001f, 1e-9);
  }
  GpxExport builder("Korvane", GpxForm::Standard);
  // The builder gets malformed bytes directly: ED A0 80 is an encoded surrogate and C0 AF an
  // overlong slash. The coordinates are small enough that %g would print them as 1e-05 and -2e-07.
  builder.createTrack("x\xED\xA0\x80y\xC0\xAF").createSegment().addPoint(0.00001, -0.0000002, 1e38f);
  EXPECT_TRUE(wellFormedUtf8(builder.toString())) << builder.toString();
  EXPECT_FALSE(holdsAnExponent(builder.toString())) << builder.toString();
  // Zeros before the first significant digit do not count towards the nine, which is why this text
  // is longer than the others.
  EXPECT_EQ(gpxText::floatText(1e-7f), "0.000000100000001");
  EXPECT_EQ(gpxText::floatText(-2.5e9f), "-2500000000");
  EXPECT_EQ(gpxText::floatText(12.3f), "12.3000002");
  EXPECT_EQ(gpxText::floatText(1234.0f), "1234");
  EXPECT_EQ(gpxText::doubleText(47.12345), "47.123449999999998");
  EXPECT_EQ(gpxText::floatText(0.0f), "0");
}

TEST_F(Gpx, TextsWithControlCharactersExportAsWellFormedXml) {
  const int id = twoSegmentTrack();
  // The literals are split because a hex escape takes in the hex digits that follow: "\x01b" would
  // be one character. The NUL is added as a string of its own, since it would end the literal. EF
  // BF BF is U+FFFF, which XML does not allow either.
  const std::string controls = std::string("a\x01" "b\x1F" "c\td\x7F" "e") + "\xEF\xBF\xBF" + std::string(1, '\0') + "f";
  manager.setName(id, "Run" + controls);
  manager.setComment(id, controls);
  manager.setRegion(id, controls);
  manager.setAuthor(id, controls);
  for (const bool standard : {true, false}) {
    SCOPED_TRACE(standard);
    const std::string text = standard ? manager.exportGPXFile(id) : manager.exportGPXTrack(id, false);
    EXPECT_TRUE(holdsOnlyXmlCharacters(text));
    const std::vector<int> ids = manager.importGPXTrack(text, {});
    ASSERT_EQ(ids.size(), 1u);
    // 0x01, 0x1F, U+FFFF and the NUL are dropped; the tab and 0x7F are allowed in XML 1.0 and
    // stay. The "f" at the end shows that the text is not cut at the NUL.
    EXPECT_EQ(manager.getName(ids[0]), "Runabc\td\x7F" "ef");
    EXPECT_EQ(manager.getRegion(ids[0]), "abc\td\x7F" "ef");
  }
  GpxExport builder("Korvane", GpxForm::Standard);
  builder.createTrack("x\x02y").createSegment().addPoint(1, 2);
  EXPECT_TRUE(holdsOnlyXmlCharacters(builder.toString()));
  EXPECT_NE(builder.toString().find("<name>xy</name>"), std::string::npos);
}

TEST_F(Gpx, PlacesThatAreNoNumbersReadAsZeroAndNeverExportAsInfOrNan) {
  // The values fail at different stages: 1e309 is too large for a double, 1e39 fits a double but
  // not a float, which ends near 3.4e38, and the words for infinity and no number are accepted by
  // common number parsers.
  const std::string text =
      "<gpx><metadata><extensions><ascent>1e309</ascent><length>nan</length></extensions></metadata>"
      "<trk><name>far</name><trkseg>"
      "<trkpt lat=\"1e309\" lon=\"nan\"><ele>-inf</ele></trkpt>"
      "<trkpt lat=\"1e39\" lon=\"11\"><ele>INF</ele></trkpt>"
      "<trkpt lat=\"47.5\" lon=\"11.25\"><ele>1000</ele></trkpt>"
      "</trkseg></trk></gpx>";
  const std::vector<int> ids = manager.importGPXTrack(text, {});
  ASSERT_EQ(ids.size(), 1u);
  // A place or height that is no number (nor a finite float) reads as 0, as
  // a missing one does; the point keeps its place in the segment.
  const TrackSegment& segment = *manager.getTrack(ids[0])->getTrackSegment(0);
  ASSERT_EQ(segment.getSampleCount(), 3u);
  EXPECT_EQ(segment.getTrackSample(0).latitude, 0.0f);
  EXPECT_EQ(segment.getTrackSample(0).longitude, 0.0f);
  EXPECT_EQ(segment.getTrackSample(0).height, 0.0f);
  EXPECT_EQ(segment.getTrackSample(1).latitude, 0.0f);
  // Each value is judged by itself: the latitude of this point is refused while its longitude of
  // 11 stays.
  EXPECT_EQ(segment.getTrackSample(1).longitude, 11.0f);
  EXPECT_EQ(segment.getTrackSample(2).latitude, 47.5f);
  EXPECT_EQ(segment.getTrackSample(2).height, 1000.0f);
  for (const std::string& exported : {manager.exportGPXFile(ids[0]), manager.exportGPXTrack(ids[0], false)}) {
    // The words are looked for in the whole text, names included, so the track's name must not
    // contain one of them.
    for (const char* word : {"inf", "nan", "INF", "NAN"})
      EXPECT_EQ(exported.find(word), std::string::npos) << word << " in\n" << exported;
  }
  // A point recorded without a place is no point of the file.
  const int recorded = manager.createTrack("recorded", false);
  // This sample has no latitude and is left out of the file. The next one lacks only its height
  // and stays.
  manager.addSample(recorded, std::nanf(""), 11.0f, 1.0f, 4.0f, utc("2015-01-01 10:15:00"), true, false, false,
                    false);
  manager.addSample(recorded, 47.0f, 11.0f, std::nanf(""), 4.0f, utc("2015-01-01 10:15:01"), false, false, false,
                    false);
  const std::string exported = manager.exportGPXFile(recorded);
  EXPECT_EQ(exported.find("nan"), std::string::npos) << exported;
  // The first and the last match are at the same position, so there is no second trkpt.
  EXPECT_EQ(exported.find("<trkpt"), exported.rfind("<trkpt"));
  GpxExport builder("Korvane", GpxForm::Standard);
  // The second point keeps its place although its height is no number; the height is written as 0.
  builder.createTrack("t").createSegment().addPoint(std::nan(""), 2).addPoint(1, 2, std::nanf(""));
  EXPECT_EQ(builder.toString().find("nan"), std::string::npos) << builder.toString();
  EXPECT_NE(builder.toString().find("<ele>0</ele>"), std::string::npos) << builder.toString();
}

// GPX takes longitudes from -180 to 180: one outside is written as the same
// meridian within, in both forms and by the builder, and said in a line.
TEST_F(Gpx, LongitudesOutsideTheRangeAreWrittenWithinIt) {
  // Whole turns of 360 degrees are added or taken away: -180.5 + 360 = 179.5, 200 - 360 = -160,
  // and -540.25 needs two turns to reach 179.75. The ends -180 and 180 both lie within the range
  // and are not turned into each other.
  const struct {
    float lon;
    double written;
  } cases[] = {{-180.5f, 179.5}, {180.5f, -179.5}, {-540.25f, 179.75}, {200.0f, -160.0},
               {-180.0f, -180.0}, {180.0f, 180.0}, {-11.5f, -11.5}};
  // Reads the longitudes of the first segment back in document order, so they can be compared with
  // the table by index.
  const auto longitudes = [](const std::string& text) {
    pugi::xml_document read;
    EXPECT_TRUE(read.load_string(text.c_str())) << text;
    std::vector<double> out;
    for (pugi::xml_node trkpt : read.child("gpx").child("trk").child("trkseg").children("trkpt"))
      out.push_back(trkpt.attribute("lon").as_double());
    return out;
  };
  const int id = manager.createTrack("far east", false);
  // The samples go in one second apart and in one segment, begun by the first of them, because the
  // lambda above looks at a single trkseg.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    manager.addSample(id, 47.0f, cases[i].lon, 1.0f, 4.0f, utc("2015-01-01 10:15:00") + pt::seconds(long(i)), i == 0,
                      false, false, false);
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "community");
    testsupport::LogCapture log;
    const std::vector<double> written =
        longitudes(file ? manager.exportGPXFile(id) : manager.exportGPXTrack(id, false));
    ASSERT_EQ(written.size(), std::size(cases));
    // The longitudes in the table are multiples of a quarter and therefore exact as floats, which
    // allows so small a tolerance.
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_NEAR(written[i], cases[i].written, 1e-9) << i;
    // -180.5, 180.5, -540.25 and 200 are the four. The manager's export counts them and says so in
    // one line, however many points it had to move.
    EXPECT_EQ(log.count("4 longitude(s) outside -180 to 180 written as the same meridian within"), 1u) << log.err() << log.out();
  }
  // A second capture for the builder, which has no summary line: its message names the longitude
  // and what it was written as.
  testsupport::LogCapture log;
  GpxExport builder("Korvane", GpxForm::Standard);
  GpxTrackSegmentExport segment = builder.createTrack("t").createSegment();
  for (const auto& c : cases) segment.addPoint(47.0, c.lon);
  const std::vector<double> built = longitudes(builder.toString());
  ASSERT_EQ(built.size(), std::size(cases));
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_NEAR(built[i], cases[i].written, 1e-9) << i;
  EXPECT_EQ(log.count("GPX export: longitude -180.5 lies outside -180 to 180 and is written as 179.5"), 1u)
      << log.err() << log.out();
}

TEST_F(Gpx, APointDatedYearOneHasNoTimeAndTheRestOfTheFileImports) {
  // Devices write 0001-01-01 for a date they do not know; it once ended the
  // import of the whole file.
  for (const char* date : {"0001-01-01T00:00:00Z", "00010101T000000", "0001-01-01 00:00:00", "1399-12-31T23:59:59"}) {
    SCOPED_TRACE(date);
    // A year before 1400, where Boost's calendar begins, gives the fallback, unlike a month 13,
    // which throws.
    EXPECT_EQ(manager.parseDateTimeString(date, kEpoch), kEpoch);
    const std::string text = std::string("<gpx><trk><name>one</name><trkseg>") +
                             "<trkpt lat=\"47\" lon=\"11\"><time>" + date + "</time></trkpt>"
                             "<trkpt lat=\"47.1\" lon=\"11\"><time>2015-01-01T10:15:00Z</time></trkpt>"
                             "</trkseg></trk><trk><name>two</name></trk></gpx>";
    testsupport::LogCapture log;
    const std::vector<int> ids = manager.importGPXTrack(text, {});
    // The trk after the one with the unknown date must be there too, which shows that the import
    // went on to the end.
    ASSERT_EQ(ids.size(), 2u) << log.err();
    const TrackSegment& segment = *manager.getTrack(ids[0])->getTrackSegment(0);
    ASSERT_EQ(segment.getSampleCount(), 2u);
    // The point without a known date keeps its place, at the epoch.
    EXPECT_EQ(segment.getTrackSample(0).time, kEpoch);
    EXPECT_EQ(segment.getTrackSample(1).time, utc("2015-01-01 10:15:00"));
  }
}

} // namespace
