/*
 * Builds a GPX 1.1 document as a pugixml tree and writes it to a string or a file. GpxExport makes
 * the root, createTrack and createSegment append below it, and addPoint adds the points, so
 * elements appear in the order of the calls. The track and segment objects hold only handles into
 * the document's tree and must not be used once it is gone. The form chosen at the start is passed
 * down and decides the namespace and the time format.
 */
#include "engine/tracks/GpxExport.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace gpxText {
namespace {
// Infinity and NaN would print as words that are not XML decimal numbers, so they become 0.
std::string format(const char* pattern, double value) {
  if (!std::isfinite(value))
    return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}
} // namespace

// Nine significant digits bring back the same float and seventeen the same double. Ten are enough
// for coordinates: 46.12345678 degrees resolves about a millimetre.
std::string floatText(float value) { return format("%.9g", static_cast<double>(value)); }
std::string doubleText(double value) { return format("%.17g", value); }
std::string coordinateText(double value) { return format("%.10g", value); }

// Drops characters that XML 1.0 does not allow even when escaped. Escaping of markup characters is
// left to pugixml when it saves.
std::string xmlText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
      continue;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      // Together with the loop's own increment this skips all three bytes.
      i += 2;
      continue;
    }
    result += text[i];
  }
  return result;
}

const char* const kGpxNamespace = "http://www.topografix.com/GPX/1/1";

// Expects a time that is not special; addPoint filters those out. The clock is written as it
// stands and labelled UTC, without conversion.
std::string xsdDateTime(const boost::posix_time::ptime& time) {
  const boost::gregorian::date day = time.date();
  const boost::posix_time::time_duration clock = time.time_of_day();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(day.year()),
                static_cast<int>(day.month()), static_cast<int>(day.day()), static_cast<int>(clock.hours()),
                static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
  std::string text = buffer;
  const long long micros = clock.total_microseconds() % 1000000LL;
  // A fraction of 250000 microseconds becomes ".250000" and then ".25". Since it is above zero,
  // trimming stops at a digit before it reaches the point.
  if (micros > 0) {
    std::snprintf(buffer, sizeof buffer, ".%06lld", micros);
    std::string fraction = buffer;
    while (fraction.back() == '0') fraction.pop_back();
    text += fraction;
  }
  return text + "Z";
}

namespace {
std::string timeText(const boost::posix_time::ptime& time, GpxForm form) {
  return form == GpxForm::Standard ? xsdDateTime(time) : boost::posix_time::to_iso_string(time);
}
} // namespace
} // namespace gpxText

GpxTrackSegmentExport::GpxTrackSegmentExport(const pugi::xml_node& segment, GpxForm form)
    : m_segment(std::make_shared<pugi::xml_node>(segment)), m_form(form) {}

GpxTrackSegmentExport& GpxTrackSegmentExport::addPoint(double latitude, double longitude,
                                                       boost::optional<float> height,
                                                       boost::optional<boost::posix_time::ptime> time) {
  // A point without finite coordinates is dropped and the segment goes on with the next one.
  if (!std::isfinite(latitude) || !std::isfinite(longitude))
    return *this;
  pugi::xml_node point = m_segment->append_child("trkpt");
  point.append_attribute("lat") = gpxText::coordinateText(latitude).c_str();
  point.append_attribute("lon") = gpxText::coordinateText(longitude).c_str();
  // The GPX schema wants the elevation before the time.
  if (height) point.append_child("ele").text() = gpxText::floatText(*height).c_str();
  if (time && !time->is_special()) point.append_child("time").text() = gpxText::timeText(*time, m_form).c_str();
  return *this;
}

GpxTrackExport::GpxTrackExport(const pugi::xml_node& track, GpxForm form)
    : m_track(std::make_shared<pugi::xml_node>(track)), m_form(form) {}

GpxTrackSegmentExport GpxTrackExport::createSegment() {
  return GpxTrackSegmentExport(m_track->append_child("trkseg"), m_form);
}

GpxExport::GpxExport(const std::string& creator, GpxForm form) : m_document(new pugi::xml_document), m_form(form) {
  pugi::xml_node gpx = m_document->append_child("gpx");
  if (form == GpxForm::Standard) gpx.append_attribute("xmlns") = gpxText::kGpxNamespace;
  gpx.append_attribute("version") = "1.1";
  gpx.append_attribute("creator") = creator.c_str();
  m_gpx = std::make_shared<pugi::xml_node>(gpx);
}

GpxExport::~GpxExport() = default;

GpxTrackExport GpxExport::createTrack(const std::string& name) {
  pugi::xml_node track = m_gpx->append_child("trk");
  // Added before any segment, as the schema orders them; an empty name gets no element.
  if (!name.empty()) track.append_child("name").text() = gpxText::xmlText(name).c_str();
  return GpxTrackExport(track, m_form);
}

std::string GpxExport::toString() const {
  std::ostringstream out;
  m_document->save(out, "\t", pugi::format_indent);
  return out.str();
}

void GpxExport::saveFile(const std::string& path) const {
  // Binary mode keeps the line ends as pugixml writes them. An existing file is emptied on
  // opening, and if opening fails nothing is written.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return;
  m_document->save(file, "\t", pugi::format_indent);
}
