#pragma once
// GPX documents of tracks: the reader an import walks one trk at a time,
// the writer of one track, and GPX time texts. pugixml and Boost's property
// tree stay inside.
//
// Threads: no shared state and no lock; a reader belongs to its caller.

#include "engine/tracks/gpx/GpxExport.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackStatistics.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <string>
#include <vector>

struct ChallengeStats;

namespace trackGpx {

// A GPX time text; the fallback when its fields are no numbers. Throws
// std::out_of_range for fields that are numbers but no date.
boost::posix_time::ptime parseTime(std::string text, const boost::posix_time::ptime& fallback);

// How many of a file's bytes are its text: up to its first NUL character,
// where the parser would stop, or all of them. The character's width is
// that of the encoding the bytes begin in: a byte order mark, or the "<"
// of a UTF-16 or UTF-32 document without one; else one byte (UTF-8 and the
// other byte encodings), where a NUL is one zero byte.
std::size_t textLength(const char* data, std::size_t size);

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

// What an import met that it could not take, for the person who asked for
// it: the file as a whole, and each value left out.
struct GpxImportReport {
  // The text is no complete XML document (cut off, or not XML at all).
  bool incompleteXml = false;
  std::string xmlError;
  std::size_t xmlOffset = 0;
  // The document holds more tracks or track points than an import takes
  // (gpx_import): how many it holds, 0 when within the limit. Of too many
  // tracks the first kMaxGpxImportTracks are imported; too many points
  // (in those) refuse the document.
  std::size_t tracksOverLimit = 0;
  std::size_t pointsOverLimit = 0;
  // Waypoints and routes: only tracks are imported.
  std::size_t waypointsSkipped = 0;
  std::size_t routesSkipped = 0;
  // A value that is no number (a place, a height) or no date. A place or
  // height that is no number is read as 0, a time that is no date as the
  // epoch; the point keeps its place either way.
  struct Refused {
    std::size_t track = 0, point = 0; // counted from 1 in the document
    std::string field, text;
  };
  static constexpr std::size_t kRefusedListed = 20;
  std::vector<Refused> refused; // the first kRefusedListed
  std::size_t refusedCount = 0;
  // Names longer than the import keeps (gpx_import::kMaxGpxNameCharacters),
  // shortened to their first characters: the track (counted from 1 in the
  // document) and the name's length in characters.
  struct ShortenedName {
    std::size_t track = 0, characters = 0;
  };
  std::vector<ShortenedName> shortenedNames; // the first kRefusedListed
  std::size_t shortenedNameCount = 0;
  // Ids of imported tracks whose file could not be written (a full disk):
  // they are in the table until the program ends, not on disk.
  std::vector<int> notStored;

  void refuse(Refused refusal);
};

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
    // Samples as read, in document order; no accuracy, and the epoch for a
    // point without a readable time.
    std::vector<std::vector<TrackSample>> segments;
  };

  GpxTrackReader();
  ~GpxTrackReader();
  GpxTrackReader(const GpxTrackReader&) = delete;
  GpxTrackReader& operator=(const GpxTrackReader&) = delete;

  // False when the text holds nothing to import (too large, too many
  // points, no XML, no gpx element); of too many tracks the first
  // kMaxGpxImportTracks are read; what was wrong is logged, never the
  // text. `now` stands in for a missing creation time.
  bool open(const std::string& text, const boost::posix_time::ptime& now, GpxImportReport* report = nullptr);
  const Metadata& metadata() const { return m_metadata; }
  // The track points of the document's tracks, once open.
  std::size_t pointCount() const { return m_pointCount; }
  // Moves to the next trk element (the first after open); false past the
  // last, or past the import's limit of tracks.
  bool next();
  // The current trk's fields and points. A place or height that is missing
  // or no number is read as 0, a time that is missing or no date as the
  // epoch. Each value refused is told to `report`.
  Track read(GpxImportReport* report = nullptr) const;

private:
  struct Document;
  std::unique_ptr<Document> m_document;
  Metadata m_metadata;
  std::size_t m_pointCount = 0;
};
