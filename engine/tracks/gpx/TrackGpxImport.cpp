/*
 * Turns GPX text into tracks by walking its trk elements in order and driving the table's
 * callbacks for each one: find or create, describe, add samples, finish, store. The track in
 * progress is remembered, so that an exception from these steps ends in its discard while tracks
 * completed earlier stay in the result. A stop asked for by the progress callback takes the same
 * way out, as an exception.
 */
#include "engine/tracks/gpx/TrackGpxImport.h"

#include "engine/foundation/util/Log.h"
#include "engine/tracks/model/TrackClock.h"
#include "engine/tracks/model/TrackKeys.h"

#include <algorithm>
#include <exception>

namespace {

// Thrown out of the import when its caller asks it to stop.
struct ImportStopped {};

// A session track's description is its group number, whole.
bool sessionGroup(const std::string& description, unsigned& group) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(description, &used);
    // std::stoul stops quietly at the first character that is no digit: "12a" gives 12 with 2 of 3
    // characters used, and is refused here.
    if (used != description.size()) return false;
    group = static_cast<unsigned>(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace

std::vector<int> GpxTrackImport::run(const std::string& text, const std::vector<boost::uuids::uuid>& uuids,
                                     const Progress& progress, const Table& table, GpxImportReport* told) {
  std::vector<int> result;
  std::size_t total = 1;
  std::size_t done = 0;
  const auto report = [&] {
    if (progress && !progress(std::min(1.0, double(done) / double(total)))) throw ImportStopped();
  };
  // The track of the trk being read, until it is complete: a failure part
  // way removes it again rather than leave a half-read track behind.
  int pending = NoTrack;
  bool stored = false;
  try {
    GpxTrackReader reader;
    if (!reader.open(text, trackClock::nowSeconds(), told)) return result;
    // At least 1, so that a document without points does not divide by zero in the progress share.
    total = std::max<std::size_t>(1, reader.pointCount());
    report();
    const GpxTrackReader::Metadata& metadata = reader.metadata();

    for (std::size_t k = 0; reader.next(); ++k) {
      // The index counts trk elements, skipped ones too, which keeps the pairing in step.
      const boost::uuids::uuid* paired = k < uuids.size() ? &uuids[k] : nullptr;
      if (paired) {
        const int existing = table.find(*paired);
        if (existing != NoTrack) {
          LOG_WARNING(10, "The track trying to be imported already exists. Returning its TrackId...");
          result.push_back(existing);
          continue;
        }
      }
      const GpxTrackReader::Track read = reader.read(told);

      // A nil identity is not passed on to create; it only selects the import origin below.
      const bool nilPaired = paired && paired->is_nil();
      boost::optional<boost::uuids::uuid> uuid;
      if (paired && !nilPaired) uuid = *paired;

      int id = NoTrack;
      unsigned group = 0;
      if (metadata.origin == trackKeys::OriginMLTSession) {
        // A description that is no group number leaves the id at NoTrack, and the trk is skipped.
        if (sessionGroup(read.description, group)) id = table.createSessionTrack(group, metadata.author);
      } else {
        id = table.create(read.description, uuid);
      }
      if (id == NoTrack) continue;
      pending = id;
      table.describe(id, read, metadata);

      // In runs that end at every 4,096th point of the document, where the
      // caller hears of the progress.
      constexpr std::size_t kRun = 4096;
      for (const std::vector<TrackSample>& segment : read.segments) {
        for (std::size_t from = 0; from < segment.size();) {
          // With 4,000 points done and a segment of 200, the runs are 96 and 104; the first ends
          // at 4,096 and reports.
          const std::size_t count = std::min(kRun - done % kRun, segment.size() - from);
          table.addSamples(id, segment.data() + from, count, from == 0);
          from += count;
          done += count;
          if (done % kRun == 0) report();
        }
      }

      std::string origin = table.origin.empty() ? metadata.origin : table.origin;
      if (origin.empty()) origin = nilPaired ? trackKeys::OriginGPXImport : trackKeys::OriginUserTracking;
      table.finish(id, origin, metadata.samplingDistance);
      result.push_back(id);
      // Cleared before storing: the track is complete now, and a failure to store must not discard
      // it.
      pending = NoTrack;
      stored = true;
      if (!table.store(id)) {
        LOG_ERROR("GPX import: the imported track " << id << " could not be stored");
        if (told) told->notStored.push_back(id);
      }
    }
    report();
  } catch (const ImportStopped&) {
    LOG_WARNING(0, "GPX import stopped by its caller after " << result.size() << " tracks");
  } catch (const std::exception& e) {
    LOG_ERROR(e.what());
  } catch (...) {
    LOG_ERROR("Unknown error caught!!!");
  }
  if (pending != NoTrack) {
    try {
      table.discard(pending);
    } catch (const std::exception& e) {
      LOG_ERROR(e.what());
    }
  }
  // Also reached after a failure or a stop, since tracks stored before it belong in the list.
  if (stored && table.storeList) {
    try {
      table.storeList();
    } catch (const std::exception& e) {
      LOG_ERROR(e.what());
    }
  }
  return result;
}
