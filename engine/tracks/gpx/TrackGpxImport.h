#pragma once
// The import of a GPX document into a table of tracks: one track per trk,
// paired in order with the identities given, each complete or not at all.
// The document is TrackGpx's; the table is the track manager's, reached
// through the calls below.
//
// Threads: no shared state and no lock. The table's calls take the table's
// own lock each; the import holds none between them.

#include "engine/tracks/gpx/TrackGpx.h"

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <functional>
#include <string>
#include <vector>

class GpxTrackImport {
public:
  static constexpr int NoTrack = -1;

  // What the import asks of the table it fills.
  struct Table {
    // The track of that identity the table lists, NoTrack for none.
    std::function<int(const boost::uuids::uuid& uuid)> find;
    // A new track (of the given identity, else a fresh one); NoTrack when
    // none could be made.
    std::function<int(const std::string& description, const boost::optional<boost::uuids::uuid>& uuid)> create;
    // A new track of a member of a live-tracking session; NoTrack when the
    // session has one of that member already.
    std::function<int(unsigned group, const std::string& member)> createSessionTrack;
    // The trk's texts and the document's figures onto a new track.
    std::function<void(int id, const GpxTrackReader::Track& read, const GpxTrackReader::Metadata& metadata)>
        describe;
    // `count` samples in document order; the first starts a segment when
    // `newSegment` is set.
    std::function<void(int id, const TrackSample* samples, std::size_t count, bool newSegment)> addSamples;
    // The last of a track's fields, once its samples are in.
    std::function<void(int id, const std::string& origin, float samplingDistance)> finish;
    // The track is complete: stored as one not changed since the import;
    // false when its file could not be written.
    std::function<bool(int id)> store;
    // After the last track stored: the list of stored tracks follows them.
    std::function<void()> storeList;
    // Removes a track left part way by a failure or a stop.
    std::function<void(int id)> discard;
    // When not empty, the origin of every new track, in place of the
    // document's and the identifiers' rule.
    std::string origin;
  };
  // Told the share of the text's track points read so far (0 to 1) now and
  // then; answering false stops the import.
  using Progress = std::function<bool(double)>;

  // The ids of the tracks of the document, in document order: the k-th
  // uuid (when given) is that of the k-th trk, and a track the table lists
  // under it is answered instead of a new one. A failure or a stop keeps
  // the tracks read before and removes the one being read; what went
  // wrong is logged, never the text.
  // What could not be taken is told to `report` when one is given.
  static std::vector<int> run(const std::string& text, const std::vector<boost::uuids::uuid>& uuids,
                              const Progress& progress, const Table& table, GpxImportReport* report = nullptr);
};
