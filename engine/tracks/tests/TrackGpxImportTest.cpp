// The GPX import's side of the table: pairing, origins, session tracks, and
// what stays after a stop or a failure, against a table that records.

#include "engine/tracks/gpx/TrackGpxImport.h"

#include "tests/support/LogCapture.h"

#include <boost/uuid/nil_generator.hpp>
#include <gtest/gtest.h>

#include <cmath>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ImportedTrack {
  std::string description, name, origin;
  std::vector<std::vector<float>> segments; // latitudes
  std::vector<boost::posix_time::ptime> times;
  std::vector<float> heights;
  float samplingDistance = 0.0f;
  bool stored = false;
};

class ImportRecorder {
public:
  std::map<int, ImportedTrack> tracks;
  std::map<boost::uuids::uuid, int> known;
  std::vector<std::string> sessionTracks; // "group member"
  float failAtLatitude = -1; // the sample of that latitude throws
  bool diskFull = false;     // no track can be stored
  int nextId = 100;

  GpxTrackImport::Table table() {
    GpxTrackImport::Table t;
    t.find = [this](const boost::uuids::uuid& uuid) {
      const auto it = known.find(uuid);
      return it == known.end() ? GpxTrackImport::NoTrack : it->second;
    };
    t.create = [this](const std::string& description, const boost::optional<boost::uuids::uuid>& uuid) {
      const int id = nextId++;
      tracks[id].description = description;
      if (uuid) known[*uuid] = id;
      return id;
    };
    t.createSessionTrack = [this](unsigned group, const std::string& member) {
      sessionTracks.push_back(std::to_string(group) + " " + member);
      const int id = nextId++;
      tracks[id];
      return id;
    };
    t.describe = [this](int id, const GpxTrackReader::Track& read, const GpxTrackReader::Metadata&) {
      tracks.at(id).name = read.name;
    };
    t.addSamples = [this](int id, const TrackSample* samples, std::size_t count, bool newSegment) {
      auto& segments = tracks.at(id).segments;
      if (newSegment || segments.empty()) segments.emplace_back();
      for (std::size_t i = 0; i < count; ++i) {
        const TrackSample& s = samples[i];
        if (s.latitude == failAtLatitude) throw std::runtime_error("no room for the sample");
        segments.back().push_back(s.latitude);
        tracks.at(id).times.push_back(s.time);
        tracks.at(id).heights.push_back(s.height);
      }
    };
    t.finish = [this](int id, const std::string& origin, float samplingDistance) {
      tracks.at(id).origin = origin;
      tracks.at(id).samplingDistance = samplingDistance;
    };
    t.store = [this](int id) {
      tracks.at(id).stored = !diskFull;
      return !diskFull;
    };
    t.discard = [this](int id) { tracks.erase(id); };
    return t;
  }
};

std::string trkText(const std::string& name, int points, const std::string& description = "") {
  std::string out = "<trk><name>" + name + "</name><desc>" + description + "</desc><trkseg>";
  for (int i = 0; i < points; ++i) out += "<trkpt lat=\"" + std::to_string(i) + "\" lon=\"8\"/>";
  return out + "</trkseg></trk>";
}

std::string gpxText(const std::string& tracks, const std::string& extensions = "") {
  return "<gpx version=\"1.1\"><metadata><author><name>ann</name></author><extensions>" + extensions +
         "</extensions></metadata>" + tracks + "</gpx>";
}

boost::uuids::uuid importUuid(unsigned char k) {
  boost::uuids::uuid id{};
  id.data[0] = k;
  id.data[15] = 1;
  return id;
}

TEST(GpxTrackImport, PairsIdentitiesInOrderAndNamesTheOrigin) {
  ImportRecorder recorder;
  recorder.known[importUuid(2)] = 7; // the second trk's track is listed already
  const std::string text = gpxText(trkText("a", 2) + trkText("b", 3) + trkText("c", 1) + trkText("d", 1));
  const auto ids = GpxTrackImport::run(text, {importUuid(1), importUuid(2), boost::uuids::nil_uuid()}, {},
                                       recorder.table());
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[1], 7);
  EXPECT_EQ(recorder.known.at(importUuid(1)), ids[0]);
  EXPECT_EQ(recorder.tracks.size(), 3u); // the listed one is not read again
  // A given identity is the user's own track, a nil one or none an import.
  EXPECT_EQ(recorder.tracks.at(ids[0]).origin, "UserTracking");
  EXPECT_EQ(recorder.tracks.at(ids[2]).origin, "GPXImport");
  EXPECT_EQ(recorder.tracks.at(ids[3]).origin, "UserTracking");
  EXPECT_EQ(recorder.tracks.at(ids[0]).segments, (std::vector<std::vector<float>>{{0, 1}}));
  EXPECT_EQ(recorder.tracks.at(ids[3]).name, "d");
  for (int id : {ids[0], ids[2], ids[3]}) EXPECT_TRUE(recorder.tracks.at(id).stored);
}

TEST(GpxTrackImport, SessionTracksGoToTheMembersSessionByTheirGroupNumber) {
  ImportRecorder recorder;
  const std::string text =
      gpxText(trkText("a", 1, "42") + trkText("b", 1, "42x") + trkText("c", 1, "") + trkText("d", 1, "7"), "<origin>MLTSession</origin>");
  const auto ids = GpxTrackImport::run(text, {}, {}, recorder.table());
  EXPECT_EQ(recorder.sessionTracks, (std::vector<std::string>{"42 ann", "7 ann"}));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(recorder.tracks.at(ids[0]).origin, "MLTSession");
}

TEST(GpxTrackImport, AStopOrAFailureKeepsTheTracksBeforeAndRemovesTheOneBeingRead) {
  // 10,000 points: the progress is asked after every 4,096.
  const std::string text = gpxText(trkText("small", 3) + trkText("large", 10000) + trkText("after", 1));
  {
    ImportRecorder recorder;
    std::vector<double> shares;
    const auto ids = GpxTrackImport::run(text, {}, [&](double share) {
      shares.push_back(share);
      return shares.size() < 2; // stops part way through the large track
    }, recorder.table());
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(recorder.tracks.size(), 1u);
    EXPECT_EQ(recorder.tracks.at(ids[0]).name, "small");
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_DOUBLE_EQ(shares[0], 0.0);
    EXPECT_DOUBLE_EQ(shares[1], 4096.0 / 10004.0);
  }
  {
    testsupport::LogCapture log;
    ImportRecorder recorder;
    recorder.failAtLatitude = 5000;
    const auto ids = GpxTrackImport::run(text, {}, {}, recorder.table());
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(recorder.tracks.size(), 1u);
    EXPECT_EQ(recorder.tracks.at(ids[0]).name, "small");
    EXPECT_EQ(log.count("no room for the sample"), 1u);
  }
  {
    // A progress that always goes on ends at the whole.
    ImportRecorder recorder;
    double last = -1;
    EXPECT_EQ(GpxTrackImport::run(text, {}, [&](double share) { last = share; return true; }, recorder.table()).size(),
              3u);
    EXPECT_DOUBLE_EQ(last, 1.0);
  }
}

// A file cut off part way is said to be no complete XML, not a file
// without tracks; the tracks of a whole file are counted apart from the
// waypoints and routes it also holds, which are not imported.
TEST(GpxTrackImport, TellsACutOffFileAndTheWaypointsItSkips) {
  const std::string whole = gpxText("<wpt lat=\"1\" lon=\"2\"/><wpt lat=\"3\" lon=\"4\"/><rte/>" + trkText("a", 3) +
                                    "<wpt lat=\"5\" lon=\"6\"/>");
  {
    ImportRecorder recorder;
    GpxImportReport report;
    EXPECT_EQ(GpxTrackImport::run(whole, {}, {}, recorder.table(), &report).size(), 1u);
    EXPECT_FALSE(report.incompleteXml);
    EXPECT_EQ(report.waypointsSkipped, 3u);
    EXPECT_EQ(report.routesSkipped, 1u);
    EXPECT_EQ(report.refusedCount, 0u);
  }
  for (std::size_t cut : {whole.size() - 3, whole.size() / 2, std::size_t(40)}) {
    testsupport::LogCapture log;
    ImportRecorder recorder;
    GpxImportReport report;
    EXPECT_TRUE(GpxTrackImport::run(whole.substr(0, cut), {}, {}, recorder.table(), &report).empty());
    EXPECT_TRUE(report.incompleteXml) << cut;
    EXPECT_FALSE(report.xmlError.empty());
    EXPECT_TRUE(recorder.tracks.empty());
  }
}

// A value that is no number or no date costs only itself, never its point
// nor the file: a place or a height is read as 0, a time as the epoch; each
// is named.
TEST(GpxTrackImport, ReadsWhatIsNoNumberOrNoDateAsZeroOrTheEpochAndKeepsThePoint) {
  struct Case {
    const char* point;
    const char* field;
    const char* text;
  };
  const Case cases[] = {
      {"<trkpt lat=\"1e309\" lon=\"8\"/>", "lat", "1e309"},
      {"<trkpt lat=\"nan\" lon=\"8\"/>", "lat", "nan"},
      {"<trkpt lat=\"47\" lon=\"NaN\"/>", "lon", "NaN"},
      {"<trkpt lat=\"47\" lon=\"inf\"/>", "lon", "inf"},
      {"<trkpt lat=\"north\" lon=\"8\"/>", "lat", "north"},
      {"<trkpt lat=\"47\" lon=\"8\"><ele>12 m</ele></trkpt>", "ele", "12 m"},
      {"<trkpt lat=\"47\" lon=\"8\"><ele>1e39</ele></trkpt>", "ele", "1e39"},
      {"<trkpt lat=\"47\" lon=\"8\"><ele>nan</ele></trkpt>", "ele", "nan"},
      {"<trkpt lat=\"47\" lon=\"8\"><time>2020-02-30T10:00:00Z</time></trkpt>", "time", "2020-02-30T10:00:00Z"},
      {"<trkpt lat=\"47\" lon=\"8\"><time>2020-13-01T10:00:00Z</time></trkpt>", "time", "2020-13-01T10:00:00Z"},
      {"<trkpt lat=\"47\" lon=\"8\"><time>x</time></trkpt>", "time", "x"},
      {"<trkpt lat=\"47\" lon=\"8\"><time>20201301T100000</time></trkpt>", "time", "20201301T100000"},
      // a byte above 0x7F or below '0' in a time field of six or more characters
      {"<trkpt lat=\"47\" lon=\"8\"><time>2024-05-01T00:00\xC2\xB0" "30Z028-05-01T00:00:50.5Z</time></trkpt>", "time",
       "2024-05-01T00:00\xC2\xB0" "30Z028-05-01T00:00:50.5Z"},
      {"<trkpt lat=\"47\" lon=\"8\"><time>2020-02-28T10:!00000:00Z</time></trkpt>", "time", "2020-02-28T10:!00000:00Z"},
      // times of day that carry the date past the calendar's ends
      {"<trkpt lat=\"47\" lon=\"8\"><time>2024-05-01T0099999999:01:20.5Z</time></trkpt>", "time",
       "2024-05-01T0099999999:01:20.5Z"},
      {"<trkpt lat=\"47\" lon=\"8\"><time>99991231T990000</time></trkpt>", "time", "99991231T990000"},
      {"<trkpt lat=\"47\" lon=\"8\"><time>1400-01-01 -99:00:00</time></trkpt>", "time", "1400-01-01 -99:00:00"},
  };
  for (const Case& c : cases) {
    ImportRecorder recorder;
    GpxImportReport report;
    const std::string good = "<trkpt lat=\"46\" lon=\"8\"><time>2020-02-28T10:00:00Z</time></trkpt>";
    const std::string text = gpxText("<trk><name>t</name><trkseg>" + good + c.point + good + "</trkseg></trk>");
    const auto ids = GpxTrackImport::run(text, {}, {}, recorder.table(), &report);
    ASSERT_EQ(ids.size(), 1u) << c.point;
    const ImportedTrack& track = recorder.tracks.at(ids[0]);
    ASSERT_EQ(track.segments.size(), 1u);
    ASSERT_EQ(track.segments[0].size(), 3u) << c.point;
    const std::string field = c.field;
    if (field == "time") {
      EXPECT_EQ(track.times[1], boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))) << c.point;
    }
    if (field == "ele") {
      EXPECT_EQ(track.heights[1], 0.0f) << c.point;
    }
    // Every place read is a finite number: none carries "nan" into the
    // bounds of the track.
    for (float latitude : track.segments[0]) EXPECT_TRUE(std::isfinite(latitude)) << c.point;
    EXPECT_EQ(track.segments[0][1], field == "lat" ? 0.0f : 47.0f) << c.point;
    ASSERT_EQ(report.refusedCount, 1u) << c.point;
    EXPECT_EQ(report.refused[0].track, 1u);
    EXPECT_EQ(report.refused[0].point, 2u);
    EXPECT_EQ(report.refused[0].field, c.field);
    EXPECT_EQ(report.refused[0].text, c.text);
  }
}

// A track whose file could not be written (a full disk) is said, not counted
// as stored.
TEST(GpxTrackImport, TellsTracksThatCouldNotBeStored) {
  ImportRecorder recorder;
  recorder.diskFull = true;
  GpxImportReport report;
  const auto ids = GpxTrackImport::run(gpxText(trkText("a", 2) + trkText("b", 2)), {}, {}, recorder.table(), &report);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(report.notStored, ids);
}

} // namespace
