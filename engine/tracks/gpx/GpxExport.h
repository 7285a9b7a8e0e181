#pragma once
// A small GPX 1.1 document builder for any number of tracks, segments and
// points; independent of the track manager. The handles it gives out stay
// valid while the GpxExport lives.
//
// Two forms: the plain one writes times as basic ISO texts (20150101T101500)
// without a namespace; the standard one, for files a person takes to other
// programs, declares the GPX 1.1 namespace and writes times as xsd:dateTime
// in UTC (2015-01-01T10:15:00Z), the only form GPX readers accept.

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

enum class GpxForm { Plain, Standard };

class GpxTrackSegmentExport {
public:
  GpxTrackSegmentExport& addPoint(double latitude, double longitude,
                                  boost::optional<float> height = boost::none,
                                  boost::optional<boost::posix_time::ptime> time = boost::none);

private:
  friend class GpxTrackExport;
  GpxTrackSegmentExport(const pugi::xml_node& segment, GpxForm form);
  std::shared_ptr<pugi::xml_node> m_segment;
  GpxForm m_form;
  // Whether a longitude outside -180 to 180 was told of yet: once a segment.
  std::shared_ptr<bool> m_wrapToldOf;
};

class GpxTrackExport {
public:
  GpxTrackSegmentExport createSegment();

private:
  friend class GpxExport;
  GpxTrackExport(const pugi::xml_node& track, GpxForm form);
  std::shared_ptr<pugi::xml_node> m_track;
  GpxForm m_form;
};

class GpxExport {
public:
  explicit GpxExport(const std::string& creator, GpxForm form = GpxForm::Plain);
  ~GpxExport();
  GpxExport(const GpxExport&) = delete;
  GpxExport& operator=(const GpxExport&) = delete;

  // An empty name writes no name element.
  GpxTrackExport createTrack(const std::string& name);
  // Replaces the file; a file that can't be written is left alone silently.
  void saveFile(const std::string& path) const;
  // The document as saveFile writes it.
  std::string toString() const;

private:
  std::unique_ptr<pugi::xml_document> m_document;
  std::shared_ptr<pugi::xml_node> m_gpx;
  GpxForm m_form;
};

namespace gpxText {
// The number texts write an infinite or not-a-number value as 0: a GPX
// number is a decimal, and "inf" or "nan" made files other readers refuse.
// A point with such coordinates is left out by its writer.
// All three write a plain decimal without an exponent, as xsd:decimal asks
// (1e38 is written with its 39 digits).
// 32-bit float, 9 significant digits, trailing zeros dropped.
std::string floatText(float value);
// 64-bit double, 17 significant digits.
std::string doubleText(double value);
// A point's degrees: 10 significant digits keep a centimetre even at 180
// degrees, where 6 digits would round a longitude to about 90 m.
std::string coordinateText(double value);
// The same meridian within -180 to 180, which is all GPX takes (-180.5 is
// 179.5); a longitude within stays as it is.
double longitudeWithinRange(double longitude);
// UTF-8 text without what an XML document cannot hold: control characters
// other than tab, line feed and carriage return, U+FFFE and U+FFFF. Written
// raw (or as character references), they made a file no reader takes.
std::string xmlText(const std::string& text);
// The text with every byte that begins no well-formed UTF-8 character (a
// lone surrogate, an overlong form, a cut-off sequence) replaced by U+FFFD.
std::string wellFormedUtf8(const std::string& text);
// The GPX 1.1 namespace.
extern const char* const kGpxNamespace;
// A UTC time as xsd:dateTime with a Z: 2015-01-01T10:15:00Z, with the
// fraction of a second when there is one (2015-01-01T10:15:00.25Z).
std::string xsdDateTime(const boost::posix_time::ptime& time);
} // namespace gpxText
