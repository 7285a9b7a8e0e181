// GPX documents of the track manager: the table's side of an import and an
// export; the documents themselves are TrackGpx's.

#include "engine/tracks/ChallengeStatistics.h"
#include "engine/tracks/TrackGpx.h"
#include "engine/tracks/TrackManagerAPI.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/tracks/TrackClock.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <stdexcept>

namespace pt = boost::posix_time;

std::string TrackManagerAPI::exportGPXTrack(int trackId, bool challenge) const {
  // The whole document is read under the lock, so a track being recorded
  // is exported as one consistent state.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const TrackLog* track = getTrack(trackId);
  if (!track) throw std::invalid_argument("trackId does not exist.");
  const std::string host = configuration().getString("SERVER_COMMUNICATION/COMMUNITY_HOST", "");
  const TrackStatistics& statistics = getTrackStatistics(trackId);
  if (!challenge) return trackGpx::write(*track, statistics, host, nullptr);
  const ChallengeStats stats = getChallengeStats(this, m_geoprocessing, m_shapeDatabase, m_geography, trackId);
  return trackGpx::write(*track, statistics, host, &stats);
}

std::string TrackManagerAPI::exportGPXFile(int trackId) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const TrackLog* track = getTrack(trackId);
  if (!track) throw std::invalid_argument("trackId does not exist.");
  const std::string host = configuration().getString("SERVER_COMMUNICATION/COMMUNITY_HOST", "");
  return trackGpx::write(*track, getTrackStatistics(trackId), host, nullptr, GpxForm::Standard);
}

pt::ptime TrackManagerAPI::parseDateTimeString(std::string text, const pt::ptime& fallback) const {
  return trackGpx::parseTime(std::move(text), fallback);
}

std::vector<int> TrackManagerAPI::importGPXTrack(const std::string& text,
                                                 const std::vector<boost::uuids::uuid>& uuids) {
  return importGPXTrack(text, uuids, ImportProgress());
}

namespace {
// Thrown out of the import when its caller asks it to stop.
struct ImportStopped {};

std::size_t trackPointCount(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("<trkpt"); at != std::string::npos; at = text.find("<trkpt", at + 6)) ++count;
  return count;
}
} // namespace

std::vector<int> TrackManagerAPI::importGPXTrack(const std::string& text,
                                                 const std::vector<boost::uuids::uuid>& uuids,
                                                 const ImportProgress& progress) {
  std::vector<int> result;
  const std::size_t total = progress ? std::max<std::size_t>(1, trackPointCount(text)) : 1;
  std::size_t done = 0;
  const auto report = [&] {
    if (progress && !progress(std::min(1.0, double(done) / double(total)))) throw ImportStopped();
  };
  // The track of the trk being read, until it is complete: a failure part
  // way removes it again rather than leave a half-read track behind.
  int pending = InvalidTrackId;
  try {
    GpxTrackReader reader;
    if (!reader.open(text, trackClock::nowSeconds())) return result;
    report();
    const GpxTrackReader::Metadata& metadata = reader.metadata();
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));

    for (std::size_t k = 0; reader.next(); ++k) {
      const boost::uuids::uuid* paired = k < uuids.size() ? &uuids[k] : nullptr;
      if (paired) {
        int existing = InvalidTrackId;
        for (int id : getTrackIds(false)) {
          std::lock_guard<std::recursive_mutex> lock(m_mutex);
          const TrackLog* track = getTrack(id);
          if (track && track->getUuid() == *paired) {
            existing = id;
            break;
          }
        }
        if (existing != InvalidTrackId) {
          LOG_WARNING(10, "The track trying to be imported already exists. Returning its TrackId...");
          result.push_back(existing);
          continue;
        }
      }
      const GpxTrackReader::Track read = reader.read();

      boost::optional<boost::uuids::uuid> uuid;
      const bool nilPaired = paired && paired->is_nil();
      if (paired && !nilPaired) uuid = *paired;

      int id = InvalidTrackId;
      if (metadata.origin == OriginMLTSession) {
        try {
          std::size_t used = 0;
          const unsigned long group = std::stoul(read.description, &used);
          if (used == read.description.size())
            id = createMultiLiveTrackingSessionTrack(static_cast<unsigned>(group), metadata.author);
        } catch (const std::exception&) {
          id = InvalidTrackId;
        }
      } else {
        id = createTrack(read.description, false, uuid);
      }
      if (id == InvalidTrackId) continue;
      pending = id;

      {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        TrackLog* track = getTrack(id);
        track->setStatistics(metadata.statistics);
        track->setName(read.name);
        track->setComment(read.comment);
        track->setCreationTime(metadata.creationTime);
        track->setRegion(metadata.region);
        track->setAuthor(metadata.author);
      }

      for (const std::vector<TrackSample>& segment : read.segments) {
        bool first = true;
        for (const TrackSample& s : segment) {
          addSample(id, s.latitude, s.longitude, s.height, s.accuracy, s.time, first, false, false, false);
          first = false;
          if (++done % 4096 == 0) report();
        }
      }

      std::string trackOrigin = metadata.origin;
      if (trackOrigin.empty()) trackOrigin = nilPaired ? OriginGPXImport : OriginUserTracking;
      setOrigin(id, trackOrigin);
      {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        getTrack(id)->m_samplingDistance = metadata.samplingDistance;
      }
      result.push_back(id);
      pending = InvalidTrackId;
      setModificationTime(id, epoch);
      store(id);
    }
    report();
  } catch (const ImportStopped&) {
    LOG_WARNING(0, "GPX import stopped by its caller after " << result.size() << " tracks");
  } catch (const std::exception& e) {
    LOG_ERROR(e.what());
  } catch (...) {
    LOG_ERROR("Unknown error caught!!!");
  }
  if (pending != InvalidTrackId) {
    try {
      deleteTrack(pending);
    } catch (const std::exception& e) {
      LOG_ERROR(e.what());
    }
  }
  return result;
}
