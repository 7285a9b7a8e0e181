// Seeds of the track storage readers, written by the storage's own writer,
// plus the older track file versions it still reads.

#include "Seeds.h"

#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/gpx/GpxExport.h"
#include "engine/tracks/storage/TrackFileFormat.h"
#include "fuzz/MemoryTrackManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace seeds {

namespace {

// Copies the value as it lies in memory, so the byte order is that of the machine and T must be a
// plain type without pointers. The width comes from T, which is why callers cast their integers.
template <typename T> std::string raw(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}
// A 32-bit length and then the characters, with no terminator; an empty text is just four zero
// bytes.
std::string text(const std::string& s) { return raw(static_cast<std::uint32_t>(s.size())) + s; }

} // namespace

void trackSeeds(SeedSet& seeds) {
  namespace pt = boost::posix_time;
  // A fixed date instead of the clock keeps the times in the seeds the same on each run.
  const pt::ptime start(boost::gregorian::date(2024, 5, 1));

  TrackLog track("a description", false);
  track.setName("Morning walk");
  track.setComment("a comment");
  track.setType("Hike");
  track.setRegion("Alps");
  track.setAuthor("someone");
  track.setOrigin("GPXImport");
  track.setNID(4711);
  track.m_samplingDistance = 10.0f;
  // The second image has a name that climbs out of its folder and also sets the last argument.
  track.setImages({TrackImageFile(7, "/images", "IMG_1.jpg"), TrackImageFile(8, "/elsewhere", "../b.jpg", true)});
  // The second segment starts 100 seconds after the first. Its samples lie at 100 to 140 seconds
  // and those of the first at 0 to 40, so the two do not overlap in time.
  for (unsigned s = 0; s < 2; ++s) {
    TrackSegment* segment = track.getTrackSegment(track.createTrackSegment());
    for (int i = 0; i < 5; ++i)
      segment->addSample(46.0f + i * 0.001f, 7.0f, 500.0f + i, 3.0f, start + pt::seconds(10 * i + 100 * s),
                         false);
  }
  // The leading byte tells the two kinds of input apart: 0 for a track, 1 for the index at the
  // end.
  seeds.add("track_store", "v11", std::string(1, '\0') + TrackFileFormat::encodeTrack(track));
  seeds.add("track_store", "v11_empty",
            std::string(1, '\0') + TrackFileFormat::encodeTrack(TrackLog("", false)));

  // The old layouts are put together by hand, so the order and width of each field matter. Version
  // 1 holds its times as text, while version 4 below holds them as 64-bit integers and has more
  // text fields in front.
  const std::string v1 = "kcrT" + raw(std::int32_t(1)) + text("1420107300000") + text("") +
                         raw(std::uint32_t(1)) + raw(std::uint32_t(1)) + raw(46.0f) + raw(7.0f) +
                         raw(500.0f) + raw(3.0f) + text("20150101T101500");
  seeds.add("track_store", "v1", std::string(1, '\0') + v1);
  const std::string v4 = "kcrT" + raw(std::int32_t(4)) + text("name") + text("d") + text("c") +
                         text("MTB") + raw(std::int64_t(1420107300000LL)) + raw(std::uint32_t(1)) +
                         raw(std::uint32_t(1)) + raw(46.0f) + raw(7.0f) + raw(500.0f) + raw(3.0f) +
                         raw(std::int64_t(1420107300000LL));
  seeds.add("track_store", "v4", std::string(1, '\0') + v4);

  std::vector<boost::uuids::uuid> ids(3);
  // The ids start out as zeros, so setting the first byte to 1, 2 and 3 is enough to make them
  // distinct.
  for (unsigned i = 0; i < ids.size(); ++i) ids[i].data[0] = static_cast<std::uint8_t>(i + 1);
  seeds.add("track_store", "index", std::string(1, '\1') + TrackFileFormat::encodeIndex(ids));
}

void gpxSeeds(SeedSet& seeds) {
  namespace pt = boost::posix_time;
  const pt::ptime start(boost::gregorian::date(2024, 5, 1));
  MemoryTrackManager manager;
  const int id = manager.createTrack("a description", false);
  // The ampersand here and the angle brackets in the comment must be escaped in XML, so the export
  // has to contain entities.
  manager.setName(id, "Morning & evening");
  manager.setComment(id, "a <comment>");
  manager.setRegion(id, "Alps");
  manager.setAuthor(id, "someone");
  // The extra 0, 250 or 500 milliseconds give whole and fractional seconds: point 2 lies at 20.5
  // seconds.
  for (int i = 0; i < 12; ++i)
    manager.addSample(id, 46.0f + i * 0.001f, 7.0f - i * 0.0005f, 500.0f + i, 3.0f,
                      start + pt::seconds(10 * i) + pt::milliseconds(250 * (i % 3)), i == 0 || i == 6, false,
                      false, false);
  seeds.add("gpx_import", "export", manager.exportGPXTrack(id, false));
  seeds.add("gpx_import", "export_empty", manager.exportGPXTrack(manager.createTrack("", false), false));
  // The form a person's exported files have: namespaces and xsd:dateTime times.
  seeds.add("gpx_import", "export_file", manager.exportGPXFile(id));
  {
    // The export with what other programs' files may hold: a control
    // character in the name, numbers that are no decimals and a point dated
    // year 0001, which once made the whole file import nothing.
    std::string odd = manager.exportGPXTrack(id, false);
    // Changes the first match only. A text that is not found is an error; otherwise a change in
    // the exporter's output would leave the seed silently without its odd value.
    const auto replaceFirst = [&odd](const std::string& from, const std::string& to) {
      const std::size_t at = odd.find(from);
      require(at != std::string::npos, "the GPX export has no " + from);
      odd.replace(at, from.size(), to);
    };
    replaceFirst("<name>Morning", "<name>Mor&#1;ning&#x1F;");
    // 1e309 is well formed but larger than a double can hold, which ends near 1.8e308.
    replaceFirst("lat=\"46\"", "lat=\"1e309\"");
    // 501 is the height of the second point, 500 + 1.
    replaceFirst("<ele>501</ele>", "<ele>nan</ele>");
    replaceFirst("<time>20240501T", "<time>00010101T");
    seeds.add("gpx_import", "export_odd_texts_numbers_and_year_one", odd);
  }

  GpxExport session("seeds");
  // The empty name between two real ones gives a track whose member has no name.
  for (const char* member : {"anna", "", "bob"}) {
    GpxTrackSegmentExport segment = session.createTrack(member).createSegment();
    for (int i = 0; i < 4; ++i)
      segment.addPoint(47.0 + i * 0.01, 9.0, 1000.0f - i, start + pt::seconds(i));
    // The last point of each segment has neither height nor time, unlike the four before it.
    segment.addPoint(47.5, 9.5);
  }
  seeds.add("gpx_import", "builder", session.toString());
  GpxExport file("Brenko Viewer von 3D Altiplex", GpxForm::Standard);
  file.createTrack("anna").createSegment().addPoint(47.0, 9.0, 1000.0f, start + pt::milliseconds(1250)).addPoint(
      47.01, 9.0);
  seeds.add("gpx_import", "builder_file", file.toString());
  // Written by hand to pair a numeric description with one that is no number, on a track that has
  // no segment.
  seeds.add("gpx_import", "session",
            "<gpx><metadata><author><name>anna</name></author><extensions><origin>MLTSession</origin>"
            "</extensions></metadata><trk><desc>42</desc><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>"
            "<trk><desc>x</desc></trk></gpx>");
}

} // namespace seeds
