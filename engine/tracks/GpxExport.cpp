#include "engine/tracks/GpxExport.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace gpxText {
namespace {
std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}
} // namespace

std::string floatText(float value) { return format("%.9g", static_cast<double>(value)); }
std::string doubleText(double value) { return format("%.17g", value); }
std::string coordinateText(double value) { return format("%.10g", value); }
} // namespace gpxText

GpxTrackSegmentExport::GpxTrackSegmentExport(const pugi::xml_node& segment)
    : m_segment(std::make_shared<pugi::xml_node>(segment)) {}

GpxTrackSegmentExport& GpxTrackSegmentExport::addPoint(double latitude, double longitude,
                                                       boost::optional<float> height,
                                                       boost::optional<boost::posix_time::ptime> time) {
  pugi::xml_node point = m_segment->append_child("trkpt");
  point.append_attribute("lat") = gpxText::coordinateText(latitude).c_str();
  point.append_attribute("lon") = gpxText::coordinateText(longitude).c_str();
  if (height) point.append_child("ele").text() = gpxText::floatText(*height).c_str();
  if (time && !time->is_special()) point.append_child("time").text() = boost::posix_time::to_iso_string(*time).c_str();
  return *this;
}

GpxTrackExport::GpxTrackExport(const pugi::xml_node& track)
    : m_track(std::make_shared<pugi::xml_node>(track)) {}

GpxTrackSegmentExport GpxTrackExport::createSegment() {
  return GpxTrackSegmentExport(m_track->append_child("trkseg"));
}

GpxExport::GpxExport(const std::string& creator) : m_document(new pugi::xml_document) {
  pugi::xml_node gpx = m_document->append_child("gpx");
  gpx.append_attribute("version") = "1.1";
  gpx.append_attribute("creator") = creator.c_str();
  m_gpx = std::make_shared<pugi::xml_node>(gpx);
}

GpxExport::~GpxExport() = default;

GpxTrackExport GpxExport::createTrack(const std::string& name) {
  pugi::xml_node track = m_gpx->append_child("trk");
  if (!name.empty()) track.append_child("name").text() = name.c_str();
  return GpxTrackExport(track);
}

std::string GpxExport::toString() const {
  std::ostringstream out;
  m_document->save(out, "\t", pugi::format_indent);
  return out.str();
}

void GpxExport::saveFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return;
  m_document->save(file, "\t", pugi::format_indent);
}
