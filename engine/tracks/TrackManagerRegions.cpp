// The regions that contain a track, and new tracks cut from a track: the
// manager reads the track; the ranking and the cut are their own.

#include "engine/tracks/TrackManagerAPI.h"

#include "engine/tracks/model/TrackCutter.h"
#include "engine/tracks/model/TrackRegionRanking.h"

#include "engine/interfaces/GeoProcessingAPI.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

std::vector<unsigned> TrackManagerAPI::getContainingRegions(int trackId,
                                                            const DynamicRegionsAPI& regions) const {
  // The few samples that place the track, read in one pass under the lock
  // rather than one look-up by index each.
  std::vector<TrackSample> placed;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const TrackLog* track = getTrack(trackId);
    if (!track) throw std::invalid_argument("trackId does not exist.");
    const unsigned n = track->calculateSampleCount();
    if (n == 0) return {};
    const unsigned step = trackRegions::sampleStep(n);
    unsigned index = 0, next = 0;
    for (uint32_t s = 0; s < track->getTrackSegmentCount() && next < n; ++s) {
      const TrackSegment& segment = *track->getTrackSegment(s);
      const uint32_t count = segment.getSampleCount();
      while (next < n && next - index < count) {
        placed.push_back(segment.getTrackSample(next - index));
        next += step;
      }
      index += count;
    }
  }

  // The terrain's heights are asked without the lock.
  trackRegions::Footprint footprint;
  for (const TrackSample& sample : placed) {
    float height = sample.height;
    float terrain = 0;
    if (m_geoprocessing && m_geoprocessing->getHeightFieldSample(GeodCoordT<float>(sample.latitude, sample.longitude), terrain))
      height = terrain;
    footprint.add(sample.latitude, sample.longitude, height);
  }
  return trackRegions::rank(footprint, regions);
}

int TrackManagerAPI::cutTrack(const int& trackId, std::vector<unsigned> fromIndices,
                              std::vector<unsigned> toIndices, const std::string& name, bool keepInside) {
  // The source is read once under the lock, so a track being recorded is
  // cut as one consistent state.
  std::vector<std::vector<TrackSample>> source;
  std::string sourceName;
  unsigned n = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const TrackLog* track = getTrack(trackId);
    if (!track) throw std::invalid_argument("trackId does not exist.");
    sourceName = track->getName();
    source.resize(track->getTrackSegmentCount());
    for (unsigned s = 0; s < track->getTrackSegmentCount(); ++s) {
      const TrackSegment& segment = *track->getTrackSegment(s);
      source[s].reserve(segment.getSampleCount());
      for (unsigned i = 0; i < segment.getSampleCount(); ++i) source[s].push_back(segment.getTrackSample(i));
      n += segment.getSampleCount();
    }
  }
  const std::vector<std::vector<TrackSample>> segments =
      trackCut::cut(source, trackCut::keptSamples(n, std::move(fromIndices), std::move(toIndices), keepInside));

  // Written once, complete, at the end.
  const int newId = insertNewTrack(new TrackLog("Cut from " + sourceName, false), boost::none, false);
  setName(newId, name);
  for (const std::vector<TrackSample>& segment : segments) {
    bool first = true;
    for (const TrackSample& s : segment) {
      addSample(newId, s.latitude, s.longitude, s.height, s.accuracy, s.time, first, false, false, false);
      first = false;
    }
  }

  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const TrackLog* original = getTrack(trackId);
    TrackLog* copy = getTrack(newId);
    if (original && copy) {
      copy->setDescription(original->getDescription());
      copy->setCreationTime(original->getCreationTime());
      copy->setRegion(original->getRegion());
      copy->setType(original->getType());
      copy->setComment(original->getComment());
    }
  }
  store(newId);
  return newId;
}
