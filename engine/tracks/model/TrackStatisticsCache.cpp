/*
 * Keeps running figures per track id, made on first request and then extended sample by sample.
 * Calls that need figures go through madeLocked(), which runs a track's samples through fill()
 * when the id has none. feed() then continues from the height state that fill() left in the entry,
 * so samples must arrive in track order. Public calls take m_mutex themselves; madeLocked() and
 * fill() expect it to be held already.
 */
#include "engine/tracks/model/TrackStatisticsCache.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"

TrackStatisticsCache::TrackStatisticsCache(std::shared_ptr<GeoProcessingAPI> geoprocessing)
    : m_geoprocessing(std::move(geoprocessing)) {}

void TrackStatisticsCache::startEmpty(int trackId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An entry with statistics counts as made, so madeLocked() will not read the track's samples for
  // it. Replacing an older entry destroys its statistics, and references from figures() end with
  // it.
  m_figures[trackId] = Figures{std::make_unique<IncrementalTrackStatistics>(), 0, {}};
}

void TrackStatisticsCache::forget(int trackId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_figures.erase(trackId);
}

bool TrackStatisticsCache::has(int trackId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_figures.count(trackId) != 0;
}

void TrackStatisticsCache::fill(Figures& figures, const TrackLog& track) {
  // The samples fed later go on where the track's last one left off.
  figures.heights = trackStatistics::SampleHeights();
  // Assigned, not added: a refill starts the terrain count over.
  figures.terrainHeights = trackStatistics::feedTrack(*figures.statistics, track, *m_geoprocessing, 0, figures.heights);
}

uint32_t TrackStatisticsCache::heightSamples(int trackId, const TrackLog& track) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return madeLocked(trackId, track).statistics->getNumHeights();
}

TrackStatisticsCache::Figures& TrackStatisticsCache::madeLocked(int trackId, const TrackLog& track) {
  // A new id gets an entry with null statistics, which marks it as not made yet. Map entries do
  // not move when other ids are added, so the reference holds.
  Figures& figures = m_figures[trackId];
  if (!figures.statistics) {
    figures.statistics = std::make_unique<IncrementalTrackStatistics>();
    fill(figures, track);
  }
  return figures;
}

const IncrementalTrackStatistics& TrackStatisticsCache::figures(int trackId, const TrackLog& track) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return *madeLocked(trackId, track).statistics;
}

uint64_t TrackStatisticsCache::terrainHeights(int trackId, const TrackLog& track) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return madeLocked(trackId, track).terrainHeights;
}

void TrackStatisticsCache::rebuild(int trackId, const TrackLog& track) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Figures& figures = madeLocked(trackId, track);
  // Emptied in place, so references handed out by figures() stay valid.
  figures.statistics->reset();
  fill(figures, track);
}

void TrackStatisticsCache::feed(int trackId, const TrackLog& track, const TrackSample& sample,
                                bool startsSegment) {
  feed(trackId, track, &sample, 1, startsSegment);
}

void TrackStatisticsCache::feed(int trackId, const TrackLog& track, const TrackSample* samples, std::size_t count,
                                bool firstStartsSegment) {
  const trDatum& datum = trDatum::defaultDatum();
  std::lock_guard<std::mutex> lock(m_mutex);
  // May make the figures from the whole track first, even when count is 0.
  Figures& figures = madeLocked(trackId, track);
  for (std::size_t i = 0; i < count; ++i) {
    const TrackSample& sample = samples[i];
    bool fromTerrain = false;
    // Must run once per sample in order, since it remembers whether the track has shown a height
    // of its own.
    const double height = figures.heights.next(sample, *m_geoprocessing, fromTerrain);
    const Vector3<double> position = datum.toCartesian(GeodCoordT<double>(sample.latitude, sample.longitude), 0.0);
    figures.statistics->updateCartesianSample(position, height, sample.accuracy, sample.time,
                                              i == 0 && firstStartsSegment);
    if (fromTerrain) ++figures.terrainHeights;
  }
}

StaticTrackStatistics TrackStatisticsCache::copy(int trackId, const TrackLog& track) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Copied while the lock is held, so the result no longer depends on the entry.
  return StaticTrackStatistics(*madeLocked(trackId, track).statistics);
}

bool TrackStatisticsCache::flyTo(int trackId, const TrackLog& track, Vector3<float>& centre, float& radius) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const IncrementalTrackStatistics& figures = *madeLocked(trackId, track).statistics;
  // Without samples, centre and radius are left untouched.
  if (figures.getNumSamples() == 0) return false;
  figures.getFlyToCoordDist(centre, radius);
  return true;
}
