// Drawing tracks: their line renderables and gap lines, the recorded
// tracks' updates and the line styles of origin groups and single tracks.
//
// Threads: callers under m_mutex; the line thread's part is in
// TrackManagerLineThread.cpp.

#include "engine/tracks/TrackManagerAPI.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/TrackGapLines.h"

#include <algorithm>
#include <stdexcept>

namespace {

const Vector4<float> kNoColour(-1.0f, -1.0f, -1.0f, -1.0f);
// Samples' reference system, for the empty lines of pieces made before their lines.
const char* const kReservedLineSrs = "+proj=latlong +datum=wgs84 +ellps=wgs84";

bool sameVertices(const ResidentLineString3<float>& a, const ResidentLineString3<float>& b) {
  if (a.getVertexCount() != b.getVertexCount()) return false;
  for (unsigned i = 0; i < a.getVertexCount(); ++i)
    if (!(a.getVertex(i) == b.getVertex(i))) return false;
  return true;
}

} // namespace

// ---- line styles ----

void TrackManagerAPI::setUserTrackColor(const Vector4<float>& c, const Vector4<float>& h) {
  if (m_lineStyles.setGroupColours(OriginGroupOwn, c, h)) recreateTrackRenderables(OriginGroupOwn);
}

void TrackManagerAPI::setGPXImportTrackColor(const Vector4<float>& c, const Vector4<float>& h) {
  if (m_lineStyles.setGroupColours(OriginGroupImported, c, h)) recreateTrackRenderables(OriginGroupImported);
}

void TrackManagerAPI::setSharedTrackColor(const Vector4<float>& c, const Vector4<float>& h) {
  if (m_lineStyles.setGroupColours(OriginGroupShared, c, h)) recreateTrackRenderables(OriginGroupShared);
}

void TrackManagerAPI::setCurrentlyRecordingTrackColor(const Vector4<float>& c, const Vector4<float>& h) {
  if (!m_lineStyles.setGroupColours(TrackLineStyles::RecordingGroup, c, h)) return;
  if (m_renderer) m_renderer->setUserPositionMarkerColor(c);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_lineStyles.renewGroupSettings(TrackLineStyles::RecordingGroup);
  m_lineStyles.recordingSettings();
  if (m_recordingTrackId != InvalidTrackId && trackExists(m_recordingTrackId)) {
    const bool shown = isTrackRenderingEnabled(m_recordingTrackId);
    disableTrackRendering(m_recordingTrackId);
    if (shown) enableTrackRendering(m_recordingTrackId);
  }
}

std::pair<Vector4<float>, Vector4<float>> TrackManagerAPI::getGroupColours(const std::string& group) const {
  return m_lineStyles.groupColours(group);
}

void TrackManagerAPI::recreateTrackRenderables(const std::string& group) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Any other group name renews the own tracks' settings.
  m_lineStyles.renewGroupSettings(group == OriginGroupImported || group == OriginGroupShared
                                      ? group
                                      : std::string(OriginGroupOwn));
  for (const char* origin : {OriginUserTracking, OriginGPXImport, OriginShared})
    m_lineStyles.originSettings(std::string(origin));
  for (unsigned i = 0; i < m_tracks.size(); ++i) {
    if (getOriginGroup(m_tracks.at(i)->getOrigin()) != group) continue;
    const int id = trackIdFromUuid(m_tracks.at(i)->getUuid());
    const bool shown = isTrackRenderingEnabled(id);
    disableTrackRendering(id);
    if (shown) enableTrackRendering(id);
  }
}

void TrackManagerAPI::setTrackColor(int trackId, const Vector4<float>& colour) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_tracks.indexOf(trackId) == TrackTable::NotFound) {
    m_lineStyles.forgetTrack(trackId);
    return;
  }
  m_lineStyles.setTrackColour(trackId, colour);
  if (isTrackRenderingEnabled(trackId)) {
    disableTrackRendering(trackId);
    enableTrackRendering(trackId);
  }
}

std::shared_ptr<ResidentLineStringRenderSettings>
TrackManagerAPI::getLineStringRenderingSettings(const std::string& origin) const {
  return m_lineStyles.originSettings(origin);
}

std::shared_ptr<ResidentLineStringRenderSettings>
TrackManagerAPI::getLineStringRenderingSettings(const Vector4<float>& colour, const std::string& origin) const {
  return m_lineStyles.originSettings(colour, origin);
}

std::shared_ptr<ResidentLineStringRenderSettings>
TrackManagerAPI::getLineStringRenderingSettings(const int& trackId) const {
  std::string origin;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    origin = m_tracks.require(trackId)->getOrigin();
    if (const auto own = m_lineStyles.trackColour(trackId)) return m_lineStyles.originSettings(*own, origin);
    if (trackId == m_recordingTrackId) return m_lineStyles.recordingSettings();
  }
  return m_lineStyles.originSettings(kNoColour, origin);
}

std::shared_ptr<ResidentLineStringRenderSettings>
TrackManagerAPI::getCurrentTrackingLineStringRenderingSettings() const {
  return m_lineStyles.recordingSettings();
}

std::shared_ptr<ResidentLineStringRenderSettings> TrackManagerAPI::getInactiveLinesRenderingSettings() const {
  return m_lineStyles.inactiveSettings();
}

// ---- rendering ----

bool TrackManagerAPI::shouldProjectOntoHeightField(const int& trackId) const {
  if (getTrack(trackId)->getType() == TypeFlight) return false;
  return getTrack(trackId)->getOrigin() != OriginIGCImport;
}

std::shared_ptr<ResidentLineString3<float>>
TrackManagerAPI::drawnLine(const ResidentLineString3<float>& samples, float samplingDistance, bool onTerrain) const {
  std::shared_ptr<ResidentLineString3<float>> sampled;
  if (samplingDistance > 0.0f) sampled = m_geoprocessing->sampleLineString(samples, samplingDistance, -1);
  const ResidentLineString3<float>& line = sampled ? *sampled : samples;
  if (onTerrain) return m_geoprocessing->projectOntoHeightfield(line, 1.0f / m_renderer->getShapeZScale());
  return std::make_shared<ResidentLineString3<float>>(line);
}

std::shared_ptr<ResidentLineString3<float>> TrackManagerAPI::segmentLine(int id, const TrackLog& track,
                                                                          unsigned segment,
                                                                          const MadeLines* made) const {
  if (made) {
    const auto found = made->find(segment);
    if (found != made->end()) return found->second;
  }
  return drawnLine(*track.getTrackSegment(segment)->getGeometry(), track.m_samplingDistance,
                   shouldProjectOntoHeightField(id));
}

std::vector<unsigned> TrackManagerAPI::takenSegments(const TrackLog& track) const {
  std::vector<unsigned> taken;
  for (unsigned i = 0; i < track.getTrackSegmentCount(); ++i)
    if (i == 0 || track.getTrackSegment(i)->getSampleCount() > 0) taken.push_back(i);
  return taken;
}

void TrackManagerAPI::emitLineWork(TrackLineWork step, std::vector<TrackLineWork>* queued) {
  if (queued)
    queued->push_back(std::move(step));
  else if (m_renderer)
    applyTrackLineWork(*m_renderer, step);
}

std::vector<unsigned> TrackManagerAPI::drawnSegments(unsigned index) const {
  std::vector<unsigned> drawn;
  if (index < m_renderables.size())
    for (const auto& entry : m_renderables[index])
      if (entry.second.segment >= 0) drawn.push_back(static_cast<unsigned>(entry.second.segment));
  return drawn;
}

TrackManagerAPI::LineChange TrackManagerAPI::lineChange(unsigned index, const std::vector<unsigned>& taken) const {
  if (index >= m_renderables.size() || m_renderables[index].empty()) return LineChange::Build;
  // The list holds the drawn segments first, then the gaps. Recording only
  // appends samples and segments; anything else is built anew.
  const std::vector<unsigned> drawn = drawnSegments(index);
  bool prefix = !drawn.empty() && drawn.size() <= taken.size();
  for (std::size_t j = 0; prefix && j < drawn.size(); ++j) prefix = drawn[j] == taken[j];
  return prefix ? LineChange::Extend : LineChange::Rebuild;
}

void TrackManagerAPI::buildTrackRenderables(int id, unsigned index, std::vector<TrackLineWork>* queued,
                                            const MadeLines* made) {
  TrackLog& track = *m_tracks.at(index);
  auto& list = m_renderables[index];
  std::vector<std::shared_ptr<ResidentLineString3<float>>> lines;
  for (unsigned segment : takenSegments(track)) {
    std::shared_ptr<ResidentLineString3<float>> line = segmentLine(id, track, segment, made);
    std::shared_ptr<ResidentLineStringRenderSettings> settings = getLineStringRenderingSettings(id);
    auto slot = std::make_shared<TrackLineSlot>();
    std::shared_ptr<TrackLineSlot> parent = list.empty() ? nullptr : list.back().first;
    list.emplace_back(slot, TrackData{line, settings, static_cast<int>(segment)});
    emitLineWork({TrackLineWork::Kind::Create, slot, parent, line, settings}, queued);
    lines.push_back(line);
  }
  if (track.m_temporary) return;
  const auto inactive = getInactiveLinesRenderingSettings();
  for (const auto& gap : trackGapLines(lines)) {
    auto slot = std::make_shared<TrackLineSlot>();
    list.emplace_back(slot, TrackData{gap, inactive, -1});
    emitLineWork({TrackLineWork::Kind::Create, slot, nullptr, gap, inactive}, queued);
  }
}

void TrackManagerAPI::deleteTrackRenderables(unsigned index) {
  for (const auto& entry : m_renderables[index]) {
    const unsigned long long id = entry.first->drop();
    if (id != 0 && m_renderer) m_renderer->deleteShapeRenderable(id);
  }
  m_renderables[index].clear();
}

void TrackManagerAPI::enableTrackRendering(int id) {
  // Planned under the lock, made after it: the shape stage's lock (and OGR's
  // under it) is not taken inside the manager's, unless the caller holds that.
  // Once a frame takes lines, the line thread makes them: the pieces are
  // made here empty, so that their ids are known when this returns.
  const bool reserve = m_lineWorker.running();
  std::vector<TrackLineWork> steps;
  enableTrackLines(id, &steps, nullptr, reserve);
  if (!m_renderer) return;
  for (const TrackLineWork& step : steps) applyTrackLineWork(*m_renderer, step);
  if (!reserve || steps.empty()) return;
  // Queued only now that the pieces have their ids: their lines reach the
  // frame as updates of them, which an unbound piece would miss.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_linesToFill.count(id) == 0) return; // switched off or made anew meanwhile
  if (std::find(m_updateList.begin(), m_updateList.end(), id) == m_updateList.end()) m_updateList.push_back(id);
  m_lineWorker.wake();
}

void TrackManagerAPI::reserveTrackRenderables(int id, unsigned index, std::vector<TrackLineWork>& steps) {
  const TrackLog& track = *m_tracks.at(index);
  auto& list = m_renderables[index];
  std::size_t drawn = 0;
  for (unsigned segment : takenSegments(track)) {
    // A segment with samples has a line with vertices; only those are joined by gaps.
    if (track.getTrackSegment(segment)->getSampleCount() > 0) ++drawn;
    auto line = std::make_shared<ResidentLineString3<float>>(kReservedLineSrs);
    std::shared_ptr<ResidentLineStringRenderSettings> settings = getLineStringRenderingSettings(id);
    auto slot = std::make_shared<TrackLineSlot>();
    std::shared_ptr<TrackLineSlot> parent = list.empty() ? nullptr : list.back().first;
    list.emplace_back(slot, TrackData{line, settings, static_cast<int>(segment)});
    steps.push_back({TrackLineWork::Kind::Create, slot, parent, line, settings});
  }
  if (track.m_temporary) return;
  const auto inactive = getInactiveLinesRenderingSettings();
  for (std::size_t g = 1; g < drawn; ++g) {
    auto line = std::make_shared<ResidentLineString3<float>>(kReservedLineSrs);
    auto slot = std::make_shared<TrackLineSlot>();
    list.emplace_back(slot, TrackData{line, inactive, -1});
    steps.push_back({TrackLineWork::Kind::Create, slot, nullptr, line, inactive});
  }
}

void TrackManagerAPI::enableTrackLines(int id, std::vector<TrackLineWork>* queued, const MadeLines* made,
                                       bool reserve) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned index = m_tracks.requireIndex(id);
  m_tracks.at(index)->m_rendering = true;
  if (TrackPhotoIcons::Shown && m_renderer) {
    for (unsigned long long icon : m_photoIcons.iconsOf(id)) m_renderer->enableShapeRenderable(icon);
  }
  while (m_renderables.size() < m_tracks.size()) m_renderables.emplace_back();
  while (m_renderables.size() > m_tracks.size()) {
    deleteTrackRenderables(static_cast<unsigned>(m_renderables.size() - 1));
    m_renderables.pop_back();
  }
  if (!m_renderer) return;
  if (m_renderables[index].empty()) {
    if (reserve && queued) {
      reserveTrackRenderables(id, index, *queued);
      if (!m_renderables[index].empty()) m_linesToFill.insert(id);
    } else {
      buildTrackRenderables(id, index, queued, made);
    }
    return;
  }
  for (const auto& entry : m_renderables[index]) {
    // A piece still on its way to the frame is made enabled.
    if (entry.first->state() == TrackLineSlot::State::Pending) continue;
    if (!m_renderer->enableShapeRenderable(entry.first->id())) {
      // The renderer has forgotten it: drop the list; the next enable builds anew.
      disableTrackRendering(id);
      return;
    }
  }
}

void TrackManagerAPI::disableTrackRendering(int id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned index = m_tracks.requireIndex(id);
  m_tracks.at(index)->m_rendering = false;
  if (m_renderer) {
    for (unsigned long long icon : m_photoIcons.iconsOf(id)) m_renderer->disableShapeRenderable(icon);
  }
  if (index < m_renderables.size()) {
    m_updateList.erase(std::remove(m_updateList.begin(), m_updateList.end(), id), m_updateList.end());
    m_linesToRebuild.erase(id);
    m_linesToFill.erase(id);
    deleteTrackRenderables(index);
  }
}

void TrackManagerAPI::rebuildTrackLines(int id, std::vector<TrackLineWork>* queued, const MadeLines* made) {
  disableTrackRendering(id);
  enableTrackLines(id, queued, made);
}

bool TrackManagerAPI::isTrackRenderingEnabled(int id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned index = m_tracks.indexOf(id);
  if (index == TrackTable::NotFound || index >= m_renderables.size() || !m_renderer) return false;
  for (const auto& entry : m_renderables[index]) {
    if (entry.first->state() == TrackLineSlot::State::Pending) return true;
    if (m_renderer->isShapeRenderableEnabled(entry.first->id())) return true;
  }
  return false;
}

std::vector<unsigned long long> TrackManagerAPI::getTrackRenderableIds(int id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned index = m_tracks.requireIndex(id);
  std::vector<unsigned long long> ids;
  if (index < m_renderables.size())
    for (const auto& entry : m_renderables[index])
      if (entry.first->id() != 0) ids.push_back(entry.first->id());
  return ids;
}

int TrackManagerAPI::getTrackIDfromShapeRenderableID(unsigned long long renderableId) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (renderableId == 0) return InvalidTrackId;
  for (unsigned i = 0; i < m_tracks.size() && i < m_renderables.size(); ++i) {
    for (const auto& entry : m_renderables[i]) {
      if (entry.first->id() != renderableId) continue;
      const int id = trackIdFromUuid(m_tracks.at(i)->getUuid());
      m_tracks.remember(id, i);
      return id;
    }
  }
  return InvalidTrackId;
}

std::vector<int> TrackManagerAPI::getTrackUpdateList() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_updateList;
}

void TrackManagerAPI::updateTrackRenderables() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Taken out first, so that a rebuild that drops a track from the list
  // cannot make the pass skip another one.
  std::vector<int> pending;
  pending.swap(m_updateList);
  for (int id : pending) updateTrackLines(id, -1, nullptr, nullptr);
}

void TrackManagerAPI::updateTrackRenderable(int trackId, int segmentIndex) {
  updateTrackLines(trackId, segmentIndex, nullptr, nullptr);
}

void TrackManagerAPI::updateTrackLines(int trackId, int segmentIndex, std::vector<TrackLineWork>* queued,
                                       const MadeLines* made) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned index = m_tracks.indexOf(trackId);
  if (index == TrackTable::NotFound) {
    LOG_ERROR("Update of non-existing track requested.");
    return;
  }
  TrackLog& track = *m_tracks.at(index);
  if (segmentIndex >= static_cast<int>(track.getTrackSegmentCount())) {
    LOG_ERROR("Update of non-existing track segment requested.");
    return;
  }
  if (!m_renderer) return;
  const std::vector<unsigned> taken = takenSegments(track);
  // Pieces still waiting for their lines have none to extend.
  const LineChange change = m_linesToFill.count(trackId) != 0 ? LineChange::Rebuild : lineChange(index, taken);
  switch (change) {
  case LineChange::Build:
    enableTrackLines(trackId, queued, made);
    return;
  case LineChange::Fill:
  case LineChange::Rebuild:
    rebuildTrackLines(trackId, queued, made);
    return;
  case LineChange::Extend:
    break;
  }
  auto& list = m_renderables[index];
  std::vector<std::list<std::pair<std::shared_ptr<TrackLineSlot>, TrackData>>::iterator> segments, gaps;
  for (auto it = list.begin(); it != list.end(); ++it) (it->second.segment >= 0 ? segments : gaps).push_back(it);

  // The last drawn segment may have grown; later ones are new.
  auto insertAt = std::next(segments.back());
  std::vector<std::shared_ptr<ResidentLineString3<float>>> lines;
  for (std::size_t j = 0; j < taken.size(); ++j) {
    if (j + 1 < segments.size()) {
      lines.push_back(segments[j]->second.geometry);
      continue;
    }
    std::shared_ptr<ResidentLineString3<float>> line = segmentLine(trackId, track, taken[j], made);
    lines.push_back(line);
    if (j < segments.size()) {
      segments[j]->second.geometry = line;
      emitLineWork({TrackLineWork::Kind::Update, segments[j]->first, nullptr, line, nullptr}, queued);
      continue;
    }
    std::shared_ptr<ResidentLineStringRenderSettings> settings = getLineStringRenderingSettings(trackId);
    auto slot = std::make_shared<TrackLineSlot>();
    std::shared_ptr<TrackLineSlot> parent = std::prev(insertAt)->first;
    list.insert(insertAt, std::make_pair(slot, TrackData{line, settings, static_cast<int>(taken[j])}));
    emitLineWork({TrackLineWork::Kind::Create, slot, parent, line, settings}, queued);
  }
  if (track.m_temporary) return;

  const auto wanted = trackGapLines(lines);
  if (wanted.size() < gaps.size()) {
    rebuildTrackLines(trackId, queued, made);
    return;
  }
  const auto inactive = getInactiveLinesRenderingSettings();
  for (std::size_t g = 0; g < wanted.size(); ++g) {
    if (g < gaps.size()) {
      if (!sameVertices(*gaps[g]->second.geometry, *wanted[g])) {
        gaps[g]->second.geometry = wanted[g];
        emitLineWork({TrackLineWork::Kind::Update, gaps[g]->first, nullptr, wanted[g], nullptr}, queued);
      }
      continue;
    }
    auto slot = std::make_shared<TrackLineSlot>();
    list.emplace_back(slot, TrackData{wanted[g], inactive, -1});
    emitLineWork({TrackLineWork::Kind::Create, slot, nullptr, wanted[g], inactive}, queued);
  }
}
