// GPX documents of the track manager: the table's side of an import and an
// export; the documents themselves are TrackGpx's.

#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/ChallengeStatistics.h"
#include "engine/tracks/gpx/TrackGpx.h"
#include "engine/tracks/gpx/TrackGpxImport.h"

#include "engine/foundation/ini/INIFile.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid.hpp>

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

std::vector<int> TrackManagerAPI::importGPXTrack(const std::string& text,
                                                 const std::vector<boost::uuids::uuid>& uuids,
                                                 const ImportProgress& progress) {
  return importGPXTrack(text, uuids, progress, nullptr);
}

std::vector<int> TrackManagerAPI::importGPXTrack(const std::string& text,
                                                 const std::vector<boost::uuids::uuid>& uuids,
                                                 const ImportProgress& progress, GpxImportReport* report) {
  return importGPXTrack(text, uuids, progress, report, std::string());
}

std::vector<int> TrackManagerAPI::importGPXTrack(const std::string& text,
                                                 const std::vector<boost::uuids::uuid>& uuids,
                                                 const ImportProgress& progress, GpxImportReport* report,
                                                 const std::string& origin) {
  const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
  GpxTrackImport::Table table;
  table.find = [this](const boost::uuids::uuid& uuid) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (int id : getTrackIds(false)) {
      const TrackLog* track = getTrack(id);
      if (track && track->getUuid() == uuid) return id;
    }
    return int(InvalidTrackId);
  };
  table.origin = origin;
  // Each new track, a session's too, is written once, by table.store, when
  // complete.
  table.create = [this](const std::string& description, const boost::optional<boost::uuids::uuid>& uuid) {
    return insertNewTrack(new TrackLog(description, false), uuid, false);
  };
  table.createSessionTrack = [this](unsigned group, const std::string& member) {
    return insertSessionTrack(group, member, false);
  };
  table.describe = [this](int id, const GpxTrackReader::Track& read, const GpxTrackReader::Metadata& metadata) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    TrackLog* track = getTrack(id);
    track->setStatistics(metadata.statistics);
    track->setName(read.name);
    track->setComment(read.comment);
    track->setCreationTime(metadata.creationTime);
    track->setRegion(metadata.region);
    track->setAuthor(metadata.author);
  };
  // As adding each sample with addSample(…, newSegment, rejectOlder false,
  // mayStore false, filter false) does, in one step per run.
  table.addSamples = [this](int id, const TrackSample* samples, std::size_t count, bool newSegment) {
    m_recorder.addSamples(id, samples, count, newSegment);
  };
  table.finish = [this](int id, const std::string& origin, float samplingDistance) {
    setOrigin(id, origin);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    getTrack(id)->m_samplingDistance = samplingDistance;
  };
  // Each track's file as it is complete, the index once after the last:
  // rewriting the index for every track made an import of many tracks
  // quadratic in their number.
  table.store = [this, epoch](int id) {
    setModificationTime(id, epoch);
    return m_storage->storeUnlisted(id);
  };
  table.storeList = [this] { m_storage->storeList(); };
  table.discard = [this](int id) { deleteTrack(id); };
  return GpxTrackImport::run(text, uuids, progress, table, report);
}
