/*
 * Builds a GPX document as a pugixml tree and turns numbers, times and texts into the forms it
 * takes. GpxExport owns the tree; the track and segment handles point into it, so addPoint changes
 * the document at once, and toString and saveFile write out what it holds by then. The form given
 * to the constructor is passed down from export to track to segment, where it decides how times
 * are written.
 */
#include "engine/tracks/gpx/GpxExport.h"

#include "engine/foundation/util/Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gpxText {
namespace {
// `significant` digits as a plain decimal, never with an exponent (which
// xsd:decimal, the type of every GPX number, does not allow): trailing
// zeros of the fraction and a trailing point dropped.
std::string decimal(double value, int significant) {
  if (!std::isfinite(value))
    return "0";
  char buffer[64];
  // The exponent form gives exactly the wanted count of digits whatever the magnitude; the code
  // below only moves the point. 179.5 with 10 digits is 1.795000000e+02: digits 1795000000,
  // exponent 2, so whole 179 and fraction 5000000, which ends as 179.5.
  std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, value);
  const std::string text = buffer;
  const std::size_t e = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (text[i] != '.')
      digits += text[i];
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string whole, fraction;
  if (exponent >= 0) {
    const std::size_t wholeDigits = static_cast<std::size_t>(exponent) + 1;
    // The digits end before the units place: 1e12 with 10 digits needs 13 whole digits, so three
    // zeros are added.
    if (wholeDigits >= digits.size()) {
      whole = digits + std::string(wholeDigits - digits.size(), '0');
    } else {
      whole = digits.substr(0, wholeDigits);
      fraction = digits.substr(wholeDigits);
    }
  } else {
    whole = "0";
    // 0.00123 has exponent -3, so two zeros go before its digits: 0.00123 once the trailing zeros
    // are dropped.
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  std::string result = negative ? "-" : "";
  result += whole;
  if (!fraction.empty())
    result += "." + fraction;
  return result;
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t sequenceAt(const std::string& text, std::size_t at) {
  // Read as unsigned, since a plain char may be negative and would fail the range checks.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80)
    return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // The second byte's range is narrowed for some first bytes: after E0 and F0 a lower one would
    // be an overlong form, after F4 a higher one would pass U+10FFFF.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F; // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past a sequence cut off by the end
  // of the text.
  if (at + length > text.size())
    return 0;
  if (byte(at + 1) < low || byte(at + 1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
      return 0;
  return length;
}
} // namespace

std::string floatText(float value) { return decimal(static_cast<double>(value), 9); }
std::string doubleText(double value) { return decimal(value, 17); }
std::string coordinateText(double value) { return decimal(value, 10); }

double longitudeWithinRange(double longitude) {
  // Written as a negation so that not-a-number is returned as it is. Both ends stay: 180 is not
  // turned into -180.
  if (!(longitude < -180.0 || longitude > 180.0)) return longitude;
  // Takes off the nearest multiple of 360, so any number of turns is undone: 190 gives -170, and
  // 725 gives 5.
  return std::remainder(longitude, 360.0);
}

std::string wellFormedUtf8(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceAt(text, i);
    if (length == 0) {
      result += "\xEF\xBF\xBD"; // U+FFFD for each byte that starts no character
      // One byte only, so that a good character right after a broken sequence is kept: E2 82 41
      // becomes two U+FFFD and an "A".
      ++i;
    } else {
      result.append(text, i, length);
      i += length;
    }
  }
  return result;
}

std::string xmlText(const std::string& raw) {
  // Repaired first, so that EF below is always the start of a whole character. Markup characters
  // such as "<" pass unchanged; escaping them is left to the XML writer.
  const std::string text = wellFormedUtf8(raw);
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
      continue;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      // Two here and one by the loop step over the three bytes.
      i += 2;
      continue;
    }
    result += text[i];
  }
  return result;
}

const char* const kGpxNamespace = "http://www.topografix.com/GPX/1/1";

// Needs a real time: a special value has no calendar fields to print, so addPoint leaves such
// times out.
std::string xsdDateTime(const boost::posix_time::ptime& time) {
  const boost::gregorian::date day = time.date();
  const boost::posix_time::time_duration clock = time.time_of_day();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(day.year()),
                static_cast<int>(day.month()), static_cast<int>(day.day()), static_cast<int>(clock.hours()),
                static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
  std::string text = buffer;
  const long long micros = clock.total_microseconds() % 1000000LL;
  if (micros > 0) {
    // Padded to six digits so that leading zeros count: 5000 microseconds give .005000, then .005.
    // As micros is above 0, a digit other than 0 stops the trimming.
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

// Copies of a handle share the node and the warning flag, so the warning comes once for the
// segment, not once for each copy.
GpxTrackSegmentExport::GpxTrackSegmentExport(const pugi::xml_node& segment, GpxForm form)
    : m_segment(std::make_shared<pugi::xml_node>(segment)), m_form(form), m_wrapToldOf(std::make_shared<bool>(false)) {}

GpxTrackSegmentExport& GpxTrackSegmentExport::addPoint(double latitude, double longitude,
                                                       boost::optional<float> height,
                                                       boost::optional<boost::posix_time::ptime> time) {
  // The number texts would turn such a coordinate into 0 and put the point in a wrong place.
  if (!std::isfinite(latitude) || !std::isfinite(longitude))
    return *this;
  const double within = gpxText::longitudeWithinRange(longitude);
  if (within != longitude && !*m_wrapToldOf) {
    *m_wrapToldOf = true;
    LOG_WARNING(0, "GPX export: longitude " << gpxText::coordinateText(longitude)
                                            << " lies outside -180 to 180 and is written as "
                                            << gpxText::coordinateText(within)
                                            << "; further such points of the segment likewise");
  }
  // GPX 1.1 fixes the order of a point's children: ele comes before time.
  pugi::xml_node point = m_segment->append_child("trkpt");
  point.append_attribute("lat") = gpxText::coordinateText(latitude).c_str();
  point.append_attribute("lon") = gpxText::coordinateText(within).c_str();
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
  // A node is only a reference into m_document, which owns the memory.
  m_gpx = std::make_shared<pugi::xml_node>(gpx);
}

// Defined here, where xml_document is a complete type, as the unique_ptr needs to delete it.
GpxExport::~GpxExport() = default;

GpxTrackExport GpxExport::createTrack(const std::string& name) {
  pugi::xml_node track = m_gpx->append_child("trk");
  // Added before any trkseg can be, as the GPX order of elements asks.
  if (!name.empty()) track.append_child("name").text() = gpxText::xmlText(name).c_str();
  return GpxTrackExport(track, m_form);
}

std::string GpxExport::toString() const {
  std::ostringstream out;
  m_document->save(out, "\t", pugi::format_indent);
  return out.str();
}

void GpxExport::saveFile(const std::string& path) const {
  // Binary mode keeps line ends untranslated, so the file's bytes match toString.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return;
  m_document->save(file, "\t", pugi::format_indent);
}
