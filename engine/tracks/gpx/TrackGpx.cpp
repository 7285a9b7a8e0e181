#include "engine/tracks/gpx/TrackGpx.h"

#include "engine/tracks/gpx/GpxExport.h"
#include "engine/tracks/gpx/GpxImportLimits.h"
#include "engine/tracks/model/ChallengeStats.h"
#include "engine/tracks/model/TrackClock.h"

#include "engine/foundation/util/Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace pt = boost::posix_time;
namespace ptree = boost::property_tree;

namespace {

// Half away from zero, to 0.00001 degree.
double roundedDegrees(float value) {
  return std::round(static_cast<double>(value) * 100000.0) / 100000.0;
}

// A number text as a whole, finite as a float; none for anything else
// ("nan", "1e309", "12 m"), so that no point or figure carries "inf" or
// "nan" into the table or an export.
boost::optional<float> readNumber(const char* text) {
  if (!text) return boost::none;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text) return boost::none;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end || !(std::fabs(value) <= std::numeric_limits<float>::max())) return boost::none;
  return static_cast<float>(value);
}

// A document-wide figure: missing or unreadable reads as 0.
float numberOf(const char* text) { return readNumber(text).value_or(0.0f); }

pugi::xml_node path(pugi::xml_node node, std::initializer_list<const char*> names) {
  for (const char* name : names) node = node.child(name);
  return node;
}

// The text of an element; an element that holds elements has none. Only
// well-formed UTF-8 enters a track: a character reference to a lone
// surrogate decodes to bytes no reader takes back.
std::string textOf(const pugi::xml_node& node) { return gpxText::wellFormedUtf8(node.child_value()); }

// Boost's conversion of a date field overflows an int (undefined
// behaviour) on fields of six characters or more; such a field is never a
// date's, so it reads as no number.
bool longDateField(const std::string& date) {
  std::size_t run = 0;
  for (char c : date) {
    run = std::strchr(",-./", c) && c ? 0 : run + 1;
    if (run >= 6) return true;
  }
  return false;
}

// Whether a field of the time of day (between "-:,.") of six or more
// characters holds anything but digits. Such a field is never a time, and
// Boost's conversion of a minute or second overflows a signed product on
// it (a byte below '0' or above 0x7F times the sixth digit's weight).
bool strayCharacterInLongTimeField(const std::string& time) {
  std::size_t run = 0;
  bool digits = true;
  for (char c : time) {
    if (std::strchr("-:,.", c) && c) {
      run = 0;
      digits = true;
      continue;
    }
    ++run;
    digits = digits && c >= '0' && c <= '9';
    if (run >= 6 && !digits) return true;
  }
  return false;
}

bool onlyMarkup(const std::string& text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '<';
  }
  return true;
}

int digits(const char* p, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

// The two shapes nearly every GPX time has, read without Boost's general
// parsers (which cost more than the rest of an import): "20240501T103000"
// (our own export) and "2024-05-01T10:30:00", each with an optional
// fraction of a second, kept to the microsecond. Anything else, out of
// range values included, is left to the general parsers, so the result is
// always theirs.
bool parseCommonIsoTime(const std::string& text, pt::ptime& result) {
  const char* p = text.c_str();
  const std::size_t n = text.size();
  int year, month, day, hour, minute, second;
  std::size_t pos;
  bool commaFraction;
  if (n >= 15 && p[8] == 'T') {
    year = digits(p, 4), month = digits(p + 4, 2), day = digits(p + 6, 2);
    hour = digits(p + 9, 2), minute = digits(p + 11, 2), second = digits(p + 13, 2);
    pos = 15;
    commaFraction = true;
  } else if (n >= 19 && p[4] == '-' && p[7] == '-' && p[10] == 'T' && p[13] == ':' && p[16] == ':') {
    year = digits(p, 4), month = digits(p + 5, 2), day = digits(p + 8, 2);
    hour = digits(p + 11, 2), minute = digits(p + 14, 2), second = digits(p + 17, 2);
    pos = 19;
    commaFraction = false;
  } else {
    return false;
  }
  if (year < 1400 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return false;
  if (day > boost::gregorian::gregorian_calendar::end_of_month_day(static_cast<unsigned short>(year),
                                                                  static_cast<unsigned short>(month)))
    return false;
  long micro = 0;
  if (pos < n) {
    if (!(p[pos] == '.' || (commaFraction && p[pos] == ','))) return false;
    // Boost reads a longer fraction as one number, which may not fit.
    if (++pos == n || n - pos > 9) return false;
    long scale = 100000;
    for (; pos < n; ++pos) {
      if (p[pos] < '0' || p[pos] > '9') return false;
      micro += (p[pos] - '0') * scale;
      scale /= 10;
    }
  }
  result = pt::ptime(boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                            static_cast<unsigned short>(day)),
                     pt::time_duration(hour, minute, second) + pt::microseconds(micro));
  return true;
}

} // namespace

namespace {

// The fields of a GPX time text read as they stand; see parseTimeText.
pt::ptime parseTimeFields(std::string text, bool& unknownYear) {
  unknownYear = false;
  const std::size_t z = text.find('Z');
  if (z != std::string::npos) text.erase(z, 1);
  pt::ptime common;
  if (parseCommonIsoTime(text, common)) return common;
  // A year outside the calendar's (1400 to 9999) is what devices write for
  // a point whose date they do not know, as 0001-01-01: no time, so that the
  // rest of the file imports.
  try {
    return boost::date_time::parse_iso_time<pt::ptime>(text, 'T');
  } catch (const boost::bad_lexical_cast&) {
  } catch (const boost::gregorian::bad_year&) {
    unknownYear = true;
    return pt::not_a_date_time;
  }
  const std::size_t t = text.find('T');
  if (t != std::string::npos) text[t] = ' ';
  const std::size_t space = text.find(' ');
  if (longDateField(text.substr(0, space)) ||
      (space != std::string::npos && strayCharacterInLongTimeField(text.substr(space + 1))))
    return pt::not_a_date_time;
  try {
    return boost::date_time::parse_delimited_time<pt::ptime>(text, ' ');
  } catch (const boost::bad_lexical_cast&) {
  } catch (const boost::gregorian::bad_year&) {
    unknownYear = true;
  }
  return pt::not_a_date_time;
}

// A GPX time text; not-a-date-time when its fields are no numbers, with
// `unknownYear` set when its year lies outside the calendar. Fields that
// are numbers but no date throw the date library's range error. A time of
// day past the calendar's ends (99999999 hours, -99 hours on its first
// day) is no date either: such a time could not be written out again.
pt::ptime parseTimeText(std::string text, bool& unknownYear) {
  const pt::ptime time = parseTimeFields(std::move(text), unknownYear);
  static const pt::ptime first(boost::gregorian::date(1400, 1, 1));
  static const pt::ptime end = pt::ptime(boost::gregorian::date(9999, 12, 31)) + pt::hours(24);
  if (time.is_special() || (time >= first && time < end)) return time;
  return pt::not_a_date_time;
}

enum class PointTime { Read, Unknown, NotADate };

// A point's time, never throwing: a text that is no date is said as such.
PointTime readPointTime(std::string text, pt::ptime& time) {
  bool unknownYear = false;
  try {
    time = parseTimeText(std::move(text), unknownYear);
  } catch (const std::exception&) {
    time = pt::not_a_date_time;
    return PointTime::NotADate;
  }
  if (!time.is_not_a_date_time()) return PointTime::Read;
  return unknownYear ? PointTime::Unknown : PointTime::NotADate;
}

} // namespace

pt::ptime trackGpx::parseTime(std::string text, const pt::ptime& fallback) {
  bool unknownYear = false;
  const pt::ptime time = parseTimeText(std::move(text), unknownYear);
  return time.is_not_a_date_time() ? fallback : time;
}

std::size_t trackGpx::textLength(const char* data, std::size_t size) {
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  const auto starts = [&](std::initializer_list<unsigned char> bytes) {
    if (size < bytes.size()) return false;
    std::size_t i = 0;
    for (unsigned char c : bytes)
      if (b[i++] != c) return false;
    return true;
  };
  // The parser's own detection, in its order: UTF-32 before UTF-16, whose
  // little-endian mark begins UTF-32's.
  std::size_t width = 1;
  if (starts({0, 0, 0xFE, 0xFF}) || starts({0xFF, 0xFE, 0, 0}) || starts({0, 0, 0, '<'}) || starts({'<', 0, 0, 0}))
    width = 4;
  else if (starts({0xFE, 0xFF}) || starts({0xFF, 0xFE}) || starts({0, '<', 0, '?'}) || starts({'<', 0, '?', 0}))
    width = 2;
  if (width == 1) {
    const void* nul = std::memchr(data, 0, size);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : size;
  }
  // A character is whole code units; a trailing part of one is no character.
  const std::size_t whole = size - size % width;
  for (std::size_t at = 0; at < whole; at += width) {
    bool zero = true;
    for (std::size_t k = 0; k < width && zero; ++k) zero = b[at + k] == 0;
    if (zero) return at;
  }
  return whole;
}

void GpxImportReport::refuse(Refused refusal) {
  ++refusedCount;
  if (refused.size() < kRefusedListed) refused.push_back(std::move(refusal));
}

const char* const trackGpx::kCreator = "3D Trailwise";
const char* const trackGpx::kExtensionNamespace = "urn:korvane:gpx:track:1";

std::string trackGpx::write(const TrackLog& track, const TrackStatistics& statistics,
                            const std::string& communityHost, const ChallengeStats* challenge, GpxForm form) {
  const bool standard = form == GpxForm::Standard;
  const auto timeText = [standard](const pt::ptime& time) {
    return standard ? gpxText::xsdDateTime(time) : pt::to_iso_string(time);
  };
  ptree::ptree tree;
  ptree::ptree& gpx = tree.add_child("gpx", ptree::ptree());
  if (standard) {
    gpx.put("<xmlattr>.xmlns", gpxText::kGpxNamespace);
    gpx.put("<xmlattr>.xmlns:korvane", kExtensionNamespace);
  }
  // The schema takes only elements of other namespaces in extensions.
  const std::string ext = standard ? "korvane:" : "";
  gpx.put("<xmlattr>.version", "1.1");
  gpx.put("<xmlattr>.creator", kCreator);

  ptree::ptree& metadata = gpx.add_child("metadata", ptree::ptree());
  metadata.put("author.name", gpxText::xmlText(track.getAuthor()));
  ptree::ptree& link = metadata.add_child("link", ptree::ptree());
  link.put("<xmlattr>.href", gpxText::xmlText(communityHost));
  link.put("text", "3D Altiplex GmbH");
  if (!standard || !track.getCreationTime().is_special())
    metadata.put("time", timeText(track.getCreationTime()));

  ptree::ptree& extensions = metadata.add_child("extensions", ptree::ptree());
  extensions.add(ext + "ascent", gpxText::floatText(statistics.getElevationUp(false)));
  extensions.add(ext + "descent", gpxText::floatText(statistics.getElevationDown(false)));
  extensions.add(ext + "length", gpxText::floatText(statistics.getLength(false)));
  extensions.add(ext + "height_max", gpxText::floatText(statistics.getElevationMax(false)));
  extensions.add(ext + "height_min", gpxText::floatText(statistics.getElevationMin(false)));
  if (statistics.hasTime()) {
    extensions.add(ext + "speed_max", gpxText::floatText(statistics.getMaxSpeed(false)));
    extensions.add(ext + "speed_avg", gpxText::floatText(statistics.getAverageSpeed(false)));
    extensions.add(ext + "duration", gpxText::floatText(statistics.getDuration(false)));
  }
  extensions.add(ext + "samplingDistance", gpxText::floatText(track.m_samplingDistance));
  extensions.add(ext + "region", gpxText::xmlText(track.getRegion()));
  extensions.add(ext + "origin", gpxText::xmlText(track.getOrigin()));

  ptree::ptree& trk = gpx.add_child("trk", ptree::ptree());
  // Texts as a person or another program gave them, without what XML
  // cannot hold.
  trk.add("name", gpxText::xmlText(track.getName()));
  if (standard) {
    trk.add("cmt", gpxText::xmlText(track.getComment()));
    trk.add("desc", gpxText::xmlText(track.getDescription()));
  } else {
    trk.add("desc", gpxText::xmlText(track.getDescription()));
    trk.add("cmt", gpxText::xmlText(track.getComment()));
  }
  trk.add("type", gpxText::xmlText(track.getType()));

  if (challenge) {
    extensions.add(ext + "challenge_version", 1);
    extensions.add(ext + "challenge_distance", gpxText::floatText(challenge->distance));
    extensions.add(ext + "challenge_descent", gpxText::floatText(challenge->descent));
    extensions.add(ext + "challenge_samples", challenge->samples);
    extensions.add(ext + "challenge_seconds", challenge->seconds);
  }

  // The points are written straight into the text: as tree nodes they
  // cost several allocations each, four times the writing itself. A
  // segment with points stands in the tree as a trkseg holding a marker
  // text, replaced by its points in the tree's own layout. Nothing else
  // in the text can read "<trkseg>": the writer escapes every "<" of a text.
  const unsigned segments = track.getTrackSegmentCount();
  for (unsigned s = 0; s < segments; ++s) {
    ptree::ptree& trkseg = trk.add_child("trkseg", ptree::ptree());
    if (track.getTrackSegment(s)->getSampleCount() > 0) trkseg.put_value("points");
  }

  std::ostringstream out;
  ptree::write_xml(out, tree, ptree::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
  const std::string skeleton = out.str();
  static const std::string kMarked = "<trkseg>points</trkseg>";
  std::string text;
  text.reserve(skeleton.size() + std::size_t(track.calculateSampleCount()) * 120);
  std::size_t from = 0;
  std::size_t wrapped = 0;
  double firstWrapped = 0.0;
  for (unsigned s = 0; s < segments; ++s) {
    const TrackSegment& segment = *track.getTrackSegment(s);
    if (segment.getSampleCount() == 0) continue;
    const std::size_t at = skeleton.find(kMarked, from);
    if (at == std::string::npos) throw std::logic_error("GPX writer: a segment's place is missing");
    text.append(skeleton, from, at - from);
    text += "<trkseg>\n";
    for (unsigned i = 0; i < segment.getSampleCount(); ++i) {
      const TrackSample& sample = segment.getTrackSample(i);
      // A GPX point has a place: one without is no point of the file.
      if (!std::isfinite(sample.latitude) || !std::isfinite(sample.longitude)) continue;
      text += "\t\t\t<trkpt lat=\"";
      text += gpxText::doubleText(roundedDegrees(sample.latitude));
      text += "\" lon=\"";
      const double longitude = roundedDegrees(sample.longitude);
      const double within = gpxText::longitudeWithinRange(longitude);
      if (within != longitude && wrapped++ == 0) firstWrapped = longitude;
      text += gpxText::doubleText(within);
      text += "\">\n\t\t\t\t<ele>";
      text += gpxText::floatText(std::round(sample.height));
      text += "</ele>\n";
      // The community's plain form carries the epoch of a point without a
      // time, as it came; a file for other programs names no time it lacks.
      if (!sample.time.is_special() && !(standard && trackClock::isUntimed(sample.time))) {
        text += "\t\t\t\t<time>";
        text += timeText(sample.time);
        text += "</time>\n";
      }
      text += "\t\t\t</trkpt>\n";
    }
    text += "\t\t</trkseg>";
    from = at + kMarked.size();
  }
  text.append(skeleton, from, std::string::npos);
  if (wrapped > 0)
    LOG_WARNING(0, "GPX export of track \"" << track.getName() << "\": " << wrapped
                                            << " longitude(s) outside -180 to 180 written as the same meridian within"
                                            << " (the first, " << firstWrapped << ", as "
                                            << gpxText::longitudeWithinRange(firstWrapped) << ")");
  return text;
}

// ---- reading ----

struct GpxTrackReader::Document {
  pugi::xml_document document;
  pugi::xml_node gpx;
  pugi::xml_node trk;
  bool started = false;
  std::size_t trkNumber = 0;
};

GpxTrackReader::GpxTrackReader() = default;
GpxTrackReader::~GpxTrackReader() = default;

bool GpxTrackReader::open(const std::string& text, const pt::ptime& now, GpxImportReport* report) {
  m_document.reset();
  m_metadata = Metadata();
  m_pointCount = 0;
  if (text.empty()) return false;
  // Refused before the document takes memory: a parse costs several times the text.
  if (text.size() > gpx_import::kMaxGpxImportBytes) {
    LOG_ERROR("GPX text of " << text.size() << " bytes is larger than the import limit of " << gpx_import::kMaxGpxImportBytes
                             << " bytes. Import refused");
    return false;
  }
  auto document = std::make_unique<Document>();
  const pugi::xml_parse_result parsed =
      document->document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
  if (!parsed) {
    if (parsed.status == pugi::status_no_document_element && onlyMarkup(text)) return false;
    // The text itself stays out of the log: it is a user's location history.
    LOG_ERROR("GPX text of " << text.size() << " bytes: " << parsed.description() << " at offset "
                             << parsed.offset << "\n\nCould not be parsed as XML!");
    if (report) {
      report->incompleteXml = true;
      report->xmlError = parsed.description();
      report->xmlOffset = static_cast<std::size_t>(parsed.offset);
    }
    return false;
  }
  if (!document->document.document_element()) return false;

  const pugi::xml_node metadata = document->document.child("gpx").child("metadata");
  const pugi::xml_node extensions = metadata.child("extensions");
  const pugi::xml_node timeNode = metadata.child("time");
  m_metadata.creationTime = trackGpx::parseTime(timeNode ? textOf(timeNode) : pt::to_iso_string(now), now);
  // Our own files put these in our namespace (any prefix); the server's
  // documents have them plain.
  auto extension = [&extensions](const char* name) {
    if (pugi::xml_node plain = extensions.child(name)) return plain;
    const std::string suffix = std::string(":") + name;
    for (pugi::xml_node child : extensions.children()) {
      const std::string childName = child.name();
      if (childName.size() > suffix.size() &&
          childName.compare(childName.size() - suffix.size(), suffix.size(), suffix) == 0)
        return child;
    }
    return pugi::xml_node();
  };
  auto number = [&](const char* name) { return numberOf(extension(name).child_value()); };
  StaticTrackStatistics& statistics = m_metadata.statistics;
  statistics.setElevationUp(number("ascent"));
  statistics.setElevationDown(number("descent"));
  statistics.setLength(number("length"));
  statistics.setElevationMax(number("height_max"));
  statistics.setElevationMin(number("height_min"));
  statistics.setMaxSpeed(number("speed_max"));
  statistics.setAverageSpeed(number("speed_avg"));
  statistics.setDuration(number("duration"));
  m_metadata.samplingDistance = number("samplingDistance");
  m_metadata.region = textOf(extension("region"));
  m_metadata.origin = textOf(extension("origin"));
  m_metadata.author = textOf(path(metadata, {"author", "name"}));

  document->gpx = document->document.child("gpx");
  if (!document->gpx) {
    LOG_ERROR("There is no \"gpx\" node in the given gpxTrack. Import aborted");
    return false;
  }
  // Counted as the parser read them, whatever the text's encoding: the
  // tracks and points the import would make. Past the limit of tracks the
  // first ones are imported and the rest only counted: one track too many
  // must not cost the others.
  std::size_t tracks = 0, points = 0;
  for (pugi::xml_node child = document->gpx.first_child(); child; child = child.next_sibling()) {
    const char* name = child.name();
    if (std::strcmp(name, "trk") == 0) {
      if (++tracks > gpx_import::kMaxGpxImportTracks) continue;
      for (pugi::xml_node trkseg = child.child("trkseg"); trkseg; trkseg = trkseg.next_sibling("trkseg"))
        for (pugi::xml_node trkpt = trkseg.child("trkpt"); trkpt; trkpt = trkpt.next_sibling("trkpt")) ++points;
    } else if (report && std::strcmp(name, "wpt") == 0) {
      ++report->waypointsSkipped;
    } else if (report && std::strcmp(name, "rte") == 0) {
      ++report->routesSkipped;
    }
  }
  if (tracks > gpx_import::kMaxGpxImportTracks) {
    LOG_WARNING(0, "GPX text of " << text.size() << " bytes holds " << tracks << " tracks, more than the import limit of "
                                  << gpx_import::kMaxGpxImportTracks << " tracks: the first "
                                  << gpx_import::kMaxGpxImportTracks << " are imported, "
                                  << tracks - gpx_import::kMaxGpxImportTracks << " left out");
    if (report) report->tracksOverLimit = tracks;
  }
  if (points > gpx_import::kMaxGpxImportPoints) {
    LOG_ERROR("GPX text of " << text.size() << " bytes holds " << points
                             << " track points, more than the import limit of " << gpx_import::kMaxGpxImportPoints
                             << " track points. Import refused");
    if (report) {
      report->pointsOverLimit = points;
      report->tracksOverLimit = 0;
      report->waypointsSkipped = report->routesSkipped = 0;
    }
    return false;
  }
  m_pointCount = points;
  m_document = std::move(document);
  return true;
}

bool GpxTrackReader::next() {
  if (!m_document) return false;
  Document& d = *m_document;
  if (d.trkNumber >= gpx_import::kMaxGpxImportTracks) return false;
  d.trk = d.started ? d.trk.next_sibling("trk") : d.gpx.child("trk");
  d.started = true;
  ++d.trkNumber;
  return bool(d.trk);
}

GpxTrackReader::Track GpxTrackReader::read(GpxImportReport* report) const {
  Track track;
  if (!m_document || !m_document->trk) return track;
  const pugi::xml_node trk = m_document->trk;
  track.name = textOf(trk.child("name"));
  // Counted in characters of the well-formed UTF-8: every byte but the
  // continuation bytes begins one.
  std::size_t characters = 0, cut = track.name.size();
  for (std::size_t i = 0; i < track.name.size(); ++i) {
    if ((static_cast<unsigned char>(track.name[i]) & 0xC0) == 0x80) continue;
    if (characters++ == gpx_import::kMaxGpxNameCharacters) cut = i;
  }
  if (characters > gpx_import::kMaxGpxNameCharacters) {
    track.name.resize(cut);
    track.name.shrink_to_fit();
    if (report) {
      if (report->shortenedNames.size() < GpxImportReport::kRefusedListed)
        report->shortenedNames.push_back({m_document->trkNumber, characters});
      ++report->shortenedNameCount;
    }
    LOG_WARNING(0, "GPX track " << m_document->trkNumber << ": a name of " << characters
                                << " characters, shortened to its first " << gpx_import::kMaxGpxNameCharacters);
  }
  track.description = textOf(trk.child("desc"));
  track.comment = textOf(trk.child("cmt"));
  std::size_t number = 0;
  const auto refuse = [&](const char* field, const char* text) {
    if (report) report->refuse({m_document->trkNumber, number, field, gpxText::wellFormedUtf8(text)});
  };
  for (pugi::xml_node trkseg = trk.child("trkseg"); trkseg; trkseg = trkseg.next_sibling("trkseg")) {
    std::vector<TrackSample> samples;
    for (pugi::xml_node trkpt = trkseg.child("trkpt"); trkpt; trkpt = trkpt.next_sibling("trkpt")) {
      ++number;
      // A missing place or height reads as 0, and so does one that is
      // there but no number (nor a finite float): the point keeps its place
      // in the segment, and the value is named in the report.
      float values[3] = {0.0f, 0.0f, 0.0f};
      const std::pair<const char*, const char*> fields[3] = {
          {"lat", trkpt.attribute("lat") ? trkpt.attribute("lat").value() : nullptr},
          {"lon", trkpt.attribute("lon") ? trkpt.attribute("lon").value() : nullptr},
          {"ele", trkpt.child("ele") ? trkpt.child("ele").child_value() : nullptr}};
      for (int i = 0; i < 3; ++i) {
        if (!fields[i].second) continue;
        if (const boost::optional<float> value = readNumber(fields[i].second))
          values[i] = *value;
        else
          refuse(fields[i].first, fields[i].second);
      }
      // A point without a readable time is read at the epoch; it keeps its
      // place in the segment, and the figures take it as one without a time.
      pt::ptime stamp = trackClock::epoch();
      if (const pugi::xml_node time = trkpt.child("time")) {
        // Read as it stands: a text that is no well-formed UTF-8 is no date
        // either, and the check costs more than the parse.
        const PointTime read = readPointTime(time.child_value(), stamp);
        if (read != PointTime::Read) stamp = trackClock::epoch();
        if (read == PointTime::NotADate) refuse("time", time.child_value());
      }
      samples.emplace_back(values[0], values[1], values[2], 0.0f, stamp);
    }
    track.segments.push_back(std::move(samples));
  }
  return track;
}
