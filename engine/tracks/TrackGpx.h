#pragma once
// GPX documents of tracks: the reader an import walks one trk at a time,
// the writer of one track, and GPX time texts. pugixml and Boost's property
// tree stay inside.
//
// Threads: no shared state and no lock; a reader belongs to its caller.

#include "engine/tracks/GpxExport.h"
#include "engine/tracks/TrackLog.h"
#include "engine/tracks/TrackStatistics.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <string>
#include <vector>

struct ChallengeStats;

namespace trackGpx {

// A GPX time text; the fallback when its fields are no numbers. Throws
// std::out_of_range for fields that are numbers but no date.
boost::posix_time::ptime parseTime(std::string text, const boost::posix_time::ptime& fallback);

// One track as a complete GPX 1.1 document; `challenge` adds its figures.
// The plain form is what the community server reads; the standard form
// (GpxExport.h) is for files: namespace, xsd:dateTime times and the schema's
// order of a trk's texts. Both name the same creator.
std::string write(const TrackLog& track, const TrackStatistics& statistics,
                  const std::string& communityHost, const ChallengeStats* challenge,
                  GpxForm form = GpxForm::Plain);

// The creator a track's document names, and the namespace of the track's
// figures in a standard document's metadata extensions.
extern const char* const kCreator;
extern const char* const kExtensionNamespace;

} // namespace trackGpx

class GpxTrackReader {
public:
  // What the document's metadata says of every track in it.
  struct Metadata {
    boost::posix_time::ptime creationTime;
    StaticTrackStatistics statistics;
    float samplingDistance = 0.0f;
    std::string region, origin, author;
  };
  struct Track {
    std::string name, description, comment;
    // Samples as read, in document order; no accuracy, and not-a-date-time
    // for a point without a readable time.
    std::vector<std::vector<TrackSample>> segments;
  };

  GpxTrackReader();
  ~GpxTrackReader();
  GpxTrackReader(const GpxTrackReader&) = delete;
  GpxTrackReader& operator=(const GpxTrackReader&) = delete;

  // False when the text holds nothing to import (too large, too many points,
  // no XML, no gpx element); what was wrong is logged, never the text.
  // `now` stands in for a missing creation time.
  bool open(const std::string& text, const boost::posix_time::ptime& now);
  const Metadata& metadata() const { return m_metadata; }
  // Moves to the next trk element (the first after open); false past the last.
  bool next();
  // The current trk's fields and points; std::out_of_range as parseTime.
  Track read() const;

private:
  struct Document;
  std::unique_ptr<Document> m_document;
  Metadata m_metadata;
};
