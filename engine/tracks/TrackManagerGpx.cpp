// GPX documents of the track manager: the table's side of an import and an
// export; the documents themselves are TrackGpx's.

#include "engine/tracks/ChallengeStatistics.h"
#include "engine/tracks/TrackGpx.h"
#include "engine/tracks/TrackGpxImport.h"
#include "engine/tracks/TrackManagerAPI.h"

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
  table.create = [this](const std::string& description, const boost::optional<boost::uuids::uuid>& uuid) {
    return createTrack(description, false, uuid);
  };
  table.createSessionTrack = [this](unsigned group, const std::string& member) {
    return createMultiLiveTrackingSessionTrack(group, member);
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
  table.addSample = [this](int id, const TrackSample& s, bool newSegment) {
    addSample(id, s.latitude, s.longitude, s.height, s.accuracy, s.time, newSegment, false, false, false);
  };
  table.finish = [this](int id, const std::string& origin, float samplingDistance) {
    setOrigin(id, origin);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    getTrack(id)->m_samplingDistance = samplingDistance;
  };
  table.store = [this, epoch](int id) {
    setModificationTime(id, epoch);
    return store(id);
  };
  table.discard = [this](int id) { deleteTrack(id); };
  return GpxTrackImport::run(text, uuids, progress, table, report);
}
