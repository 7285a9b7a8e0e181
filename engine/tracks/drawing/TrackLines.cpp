#include "engine/tracks/drawing/TrackLines.h"

#include "engine/foundation/util/Log.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/drawing/TrackGapLines.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackTable.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Samples' reference system (TrackSegment::getGeometry's), for the empty
// lines of pieces made before their lines and for the lone points.
const char* const kReservedLineSrs = "+proj=latlong +datum=wgs84 +ellps=wgs84";

bool sameVertices(const ResidentLineString3<float>& a, const ResidentLineString3<float>& b) {
  if (a.getVertexCount() != b.getVertexCount()) return false;
  for (unsigned i = 0; i < a.getVertexCount(); ++i)
    if (!(a.getVertex(i) == b.getVertex(i))) return false;
  return true;
}

// The ends of a track's segments as their samples lie, for telling how many
// gap lines their drawn lines will make (only the heights differ).
std::vector<TrackLineEnds> sampleEnds(const TrackLog& track) {
  std::vector<TrackLineEnds> ends;
  for (unsigned i = 0; i < track.getTrackSegmentCount(); ++i) {
    const TrackSegment& segment = *track.getTrackSegment(i);
    const unsigned count = segment.getSampleCount();
    if (count == 0) continue;
    TrackLineEnds end;
    segment.getLatLonHeight(0, end.first.y, end.first.x, end.first.z);
    segment.getLatLonHeight(count - 1, end.last.y, end.last.x, end.last.z);
    end.drawn = count > 1;
    ends.push_back(end);
  }
  return ends;
}

} // namespace

TrackLines::TrackLines(std::recursive_mutex& tracksMutex, TrackTable& tracks,
                       std::shared_ptr<KorvaneRendererAPI> renderer,
                       std::shared_ptr<GeoProcessingAPI> geoprocessing, Host host)
    : m_tracksMutex(tracksMutex), m_tracks(tracks), m_renderer(std::move(renderer)),
      m_geoprocessing(std::move(geoprocessing)), m_host(std::move(host)) {}

TrackLines::~TrackLines() { stop(); }

void TrackLines::stop() {
  // The line thread may wait for room in the queue: closing it lets go.
  m_lineWorker.stop([this] { m_frameLines->close(); });
}

// ---- the table ----

void TrackLines::trackAdded() { m_pieces.emplace_back(); }

void TrackLines::trackRemoved(unsigned index, int id) {
  if (index < m_pieces.size()) m_pieces.erase(m_pieces.begin() + index);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_updateList.erase(std::remove(m_updateList.begin(), m_updateList.end(), id), m_updateList.end());
  m_linesToRebuild.erase(id);
}

void TrackLines::clear() { m_pieces.clear(); }

void TrackLines::listLocked(int id) {
  if (std::find(m_updateList.begin(), m_updateList.end(), id) == m_updateList.end()) m_updateList.push_back(id);
}

// ---- making the lines ----

std::shared_ptr<ResidentLineString3<float>>
TrackLines::drawnLine(const ResidentLineString3<float>& samples, float samplingDistance, bool onTerrain) const {
  std::shared_ptr<ResidentLineString3<float>> sampled;
  if (samplingDistance > 0.0f) sampled = m_geoprocessing->sampleLineString(samples, samplingDistance, -1);
  const ResidentLineString3<float>& line = sampled ? *sampled : samples;
  if (onTerrain) return m_geoprocessing->projectOntoHeightfield(line, 1.0f / m_renderer->getShapeZScale());
  return std::make_shared<ResidentLineString3<float>>(line);
}

std::shared_ptr<ResidentLineString3<float>> TrackLines::segmentLine(int id, const TrackLog& track, unsigned segment,
                                                                     const MadeLines* made) const {
  if (made) {
    const auto found = made->segments.find(segment);
    if (found != made->segments.end()) return found->second;
  }
  return drawnLine(*track.getTrackSegment(segment)->getGeometry(), track.m_samplingDistance, m_host.onTerrain(id));
}

std::vector<unsigned> TrackLines::takenSegments(const TrackLog& track) {
  std::vector<unsigned> taken;
  for (unsigned i = 0; i < track.getTrackSegmentCount(); ++i)
    if (i == 0 || track.getTrackSegment(i)->getSampleCount() > 1) taken.push_back(i);
  return taken;
}

TrackLines::LonePoints TrackLines::lonePoints(const TrackLog& track) {
  LonePoints lone;
  lone.samples = std::make_shared<ResidentLineString3<float>>(kReservedLineSrs);
  for (unsigned i = 0; i < track.getTrackSegmentCount(); ++i) {
    const TrackSegment& segment = *track.getTrackSegment(i);
    if (i == 0 || segment.getSampleCount() > 1) {
      lone.after.push_back(0);
      continue;
    }
    if (segment.getSampleCount() == 0) continue;
    Vector3<float> point;
    segment.getLatLonHeight(0, point.y, point.x, point.z);
    lone.samples->getVertices().push_back(point);
    ++lone.after.back();
  }
  return lone;
}

std::shared_ptr<ResidentLineString3<float>> TrackLines::laidPoints(const ResidentLineString3<float>& samples,
                                                                   bool onTerrain) const {
  if (onTerrain && samples.getVertexCount() > 0)
    return m_geoprocessing->projectOntoHeightfield(samples, 1.0f / m_renderer->getShapeZScale());
  return std::make_shared<ResidentLineString3<float>>(samples);
}

std::vector<std::shared_ptr<ResidentLineString3<float>>>
TrackLines::gapLines(int id, const TrackLog& track, const std::vector<std::shared_ptr<ResidentLineString3<float>>>& lines,
                     const MadeLines* made) const {
  const LonePoints lone = lonePoints(track);
  std::shared_ptr<ResidentLineString3<float>> laid;
  if (made && made->lone && made->loneSamples && sameVertices(*made->loneSamples, *lone.samples))
    laid = made->lone;
  else
    laid = laidPoints(*lone.samples, m_host.onTerrain(id));
  const std::string srs = lines.empty() ? laid->getSRS() : lines.front()->getSRS();
  return trackGapLines(trackLineEnds(lines, lone.after, laid->getVertices()), srs);
}

void TrackLines::emitLineWork(TrackLineWork step, std::vector<TrackLineWork>* queued) {
  if (queued)
    queued->push_back(std::move(step));
  else if (m_renderer)
    applyTrackLineWork(*m_renderer, step);
}

std::vector<unsigned> TrackLines::drawnSegments(unsigned index) const {
  std::vector<unsigned> drawn;
  if (index < m_pieces.size())
    for (const auto& entry : m_pieces[index])
      if (entry.second.segment >= 0) drawn.push_back(static_cast<unsigned>(entry.second.segment));
  return drawn;
}

TrackLines::LineChange TrackLines::lineChange(unsigned index, const std::vector<unsigned>& taken) const {
  if (index >= m_pieces.size() || m_pieces[index].empty()) return LineChange::Build;
  // The list holds the drawn segments first, then the gaps. Recording only
  // appends samples and segments; anything else is built anew.
  const std::vector<unsigned> drawn = drawnSegments(index);
  bool prefix = !drawn.empty() && drawn.size() <= taken.size();
  for (std::size_t j = 0; prefix && j < drawn.size(); ++j) prefix = drawn[j] == taken[j];
  return prefix ? LineChange::Extend : LineChange::Rebuild;
}

// Every later segment's line is a child of the first segment's, so that
// the track picks, highlights and switches as one. A chain (each the child
// of the one before) did the same at a cost quadratic in segments (each
// switch or delete walks down the chain, each new child's place up it) and
// recursed as deep as the track has segments.
void TrackLines::buildPieces(int id, unsigned index, std::vector<TrackLineWork>* queued, const MadeLines* made) {
  TrackLog& track = *m_tracks.at(index);
  auto& list = m_pieces[index];
  std::vector<std::shared_ptr<ResidentLineString3<float>>> lines;
  for (unsigned segment : takenSegments(track)) {
    std::shared_ptr<ResidentLineString3<float>> line = segmentLine(id, track, segment, made);
    Settings settings = m_host.settings(id);
    auto slot = std::make_shared<TrackLineSlot>();
    std::shared_ptr<TrackLineSlot> parent = list.empty() ? nullptr : list.front().first;
    list.emplace_back(slot, TrackData{line, settings, static_cast<int>(segment)});
    emitLineWork({TrackLineWork::Kind::Create, slot, parent, line, settings}, queued);
    lines.push_back(line);
  }
  if (track.m_temporary) return;
  const auto inactive = m_host.gapSettings();
  for (const auto& gap : gapLines(id, track, lines, made)) {
    auto slot = std::make_shared<TrackLineSlot>();
    list.emplace_back(slot, TrackData{gap, inactive, -1});
    emitLineWork({TrackLineWork::Kind::Create, slot, nullptr, gap, inactive}, queued);
  }
}

void TrackLines::deletePieces(unsigned index) {
  for (const auto& entry : m_pieces[index]) {
    const unsigned long long id = entry.first->drop();
    if (id != 0 && m_renderer) m_renderer->deleteShapeRenderable(id);
  }
  m_pieces[index].clear();
}

// ---- switching on and off ----

void TrackLines::enable(int id) {
  // Planned under the lock, made after it: the shape stage's lock (and OGR's
  // under it) is not taken inside the manager's, unless the caller holds that.
  // Once a frame takes lines, the line thread makes them: the pieces are
  // made here empty, so that their ids are known when this returns.
  const bool reserve = m_lineWorker.running();
  std::vector<TrackLineWork> steps;
  enableLines(id, &steps, nullptr, reserve);
  if (!m_renderer) return;
  for (const TrackLineWork& step : steps) applyTrackLineWork(*m_renderer, step);
  if (!reserve || steps.empty()) return;
  // Queued only now that the pieces have their ids: their lines reach the
  // frame as updates of them, which an unbound piece would miss.
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_linesToFill.count(id) == 0) return; // switched off or made anew meanwhile
    listLocked(id);
  }
  m_lineWorker.wake();
}

void TrackLines::reservePieces(int id, unsigned index, std::vector<TrackLineWork>& steps) {
  const TrackLog& track = *m_tracks.at(index);
  auto& list = m_pieces[index];
  for (unsigned segment : takenSegments(track)) {
    auto line = std::make_shared<ResidentLineString3<float>>(kReservedLineSrs);
    Settings settings = m_host.settings(id);
    auto slot = std::make_shared<TrackLineSlot>();
    std::shared_ptr<TrackLineSlot> parent = list.empty() ? nullptr : list.front().first;
    list.emplace_back(slot, TrackData{line, settings, static_cast<int>(segment)});
    steps.push_back({TrackLineWork::Kind::Create, slot, parent, line, settings});
  }
  if (track.m_temporary) return;
  const auto inactive = m_host.gapSettings();
  // As many as the samples make; drawn lines that make another number
  // have the pieces made anew (makeQueuedLines).
  const std::size_t gaps = trackGapLineCount(sampleEnds(track));
  for (std::size_t g = 0; g < gaps; ++g) {
    auto line = std::make_shared<ResidentLineString3<float>>(kReservedLineSrs);
    auto slot = std::make_shared<TrackLineSlot>();
    list.emplace_back(slot, TrackData{line, inactive, -1});
    steps.push_back({TrackLineWork::Kind::Create, slot, nullptr, line, inactive});
  }
}

void TrackLines::enableLines(int id, std::vector<TrackLineWork>* queued, const MadeLines* made, bool reserve) {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  const unsigned index = m_tracks.requireIndex(id);
  m_tracks.at(index)->m_rendering = true;
  if (m_host.switchedOn) m_host.switchedOn(id);
  while (m_pieces.size() < m_tracks.size()) m_pieces.emplace_back();
  while (m_pieces.size() > m_tracks.size()) {
    deletePieces(static_cast<unsigned>(m_pieces.size() - 1));
    m_pieces.pop_back();
  }
  if (!m_renderer) return;
  if (m_pieces[index].empty()) {
    if (reserve && queued) {
      reservePieces(id, index, *queued);
      if (!m_pieces[index].empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_linesToFill.insert(id);
      }
    } else {
      buildPieces(id, index, queued, made);
    }
    return;
  }
  for (const auto& entry : m_pieces[index]) {
    // A piece still on its way to the frame is made enabled.
    if (entry.first->state() == TrackLineSlot::State::Pending) continue;
    if (!m_renderer->enableShapeRenderable(entry.first->id())) {
      // The renderer has forgotten it: drop the list; the next enable builds anew.
      m_host.switchOff(id);
      return;
    }
  }
}

void TrackLines::drop(int id, unsigned index) {
  if (index >= m_pieces.size()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_updateList.erase(std::remove(m_updateList.begin(), m_updateList.end(), id), m_updateList.end());
    m_linesToRebuild.erase(id);
    m_linesToFill.erase(id);
  }
  deletePieces(index);
}

void TrackLines::rebuildLines(int id, std::vector<TrackLineWork>* queued, const MadeLines* made) {
  m_host.switchOff(id);
  enableLines(id, queued, made);
}

bool TrackLines::shown(int id) const {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  const unsigned index = m_tracks.indexOf(id);
  if (index == TrackTable::NotFound || index >= m_pieces.size() || !m_renderer) return false;
  for (const auto& entry : m_pieces[index]) {
    if (entry.first->state() == TrackLineSlot::State::Pending) return true;
    if (m_renderer->isShapeRenderableEnabled(entry.first->id())) return true;
  }
  return false;
}

std::vector<unsigned long long> TrackLines::renderableIds(int id) const {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  const unsigned index = m_tracks.requireIndex(id);
  std::vector<unsigned long long> ids;
  if (index < m_pieces.size())
    for (const auto& entry : m_pieces[index])
      if (entry.first->id() != 0) ids.push_back(entry.first->id());
  return ids;
}

int TrackLines::trackOf(unsigned long long renderableId) const {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  if (renderableId == 0) return -1;
  for (unsigned i = 0; i < m_tracks.size() && i < m_pieces.size(); ++i) {
    for (const auto& entry : m_pieces[i]) {
      if (entry.first->id() != renderableId) continue;
      const int id = TrackTable::idOf(m_tracks.at(i)->getUuid());
      m_tracks.remember(id, i);
      return id;
    }
  }
  return -1;
}

// ---- updates on the caller's thread ----

void TrackLines::queue(int id) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    listLocked(id);
  }
  m_lineWorker.wake();
}

std::vector<int> TrackLines::updateList() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_updateList;
}

void TrackLines::updateAll() {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  // Taken out first, so that a rebuild that drops a track from the list
  // cannot make the pass skip another one.
  std::vector<int> pending;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    pending.swap(m_updateList);
  }
  for (int id : pending) updateLines(id, -1, nullptr, nullptr);
}

void TrackLines::update(int id, int segment) { updateLines(id, segment, nullptr, nullptr); }

void TrackLines::updateLines(int trackId, int segmentIndex, std::vector<TrackLineWork>* queued,
                             const MadeLines* made) {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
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
  bool filling;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    filling = m_linesToFill.count(trackId) != 0;
  }
  // Pieces still waiting for their lines have none to extend.
  const LineChange change = filling ? LineChange::Rebuild : lineChange(index, taken);
  switch (change) {
  case LineChange::Build:
    enableLines(trackId, queued, made);
    return;
  case LineChange::Fill:
  case LineChange::Rebuild:
    rebuildLines(trackId, queued, made);
    return;
  case LineChange::Extend:
    break;
  }
  auto& list = m_pieces[index];
  std::vector<Pieces::iterator> segments, gaps;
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
    Settings settings = m_host.settings(trackId);
    auto slot = std::make_shared<TrackLineSlot>();
    std::shared_ptr<TrackLineSlot> parent = list.front().first;
    list.insert(insertAt, std::make_pair(slot, TrackData{line, settings, static_cast<int>(taken[j])}));
    emitLineWork({TrackLineWork::Kind::Create, slot, parent, line, settings}, queued);
  }
  if (track.m_temporary) return;

  const auto wanted = gapLines(trackId, track, lines, made);
  if (wanted.size() < gaps.size()) {
    rebuildLines(trackId, queued, made);
    return;
  }
  const auto inactive = m_host.gapSettings();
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

// ---- the line thread ----
// From frameLines() until stop(): it plans the lines of recorded and newly
// switched-on tracks under the tracks' lock, makes them without it
// (resampling and laying them onto the terrain), takes them in under it and
// hands them to the frame's queue after letting it go. Frames never call in.

std::shared_ptr<TrackLineQueue> TrackLines::frameLines() {
  m_lineWorker.start([this] { prepareQueuedLines(); });
  // Samples may have arrived before the frame asked.
  m_lineWorker.wake();
  return m_frameLines;
}

struct TrackLines::QueuedLines {
  int id = -1;
  LineChange change = LineChange::Extend;
  // What the plan was made for: taken in only while the track still looks so.
  bool rendering = false;
  bool rebuildAsked = false;
  bool fillAsked = false;
  std::vector<unsigned> taken;
  std::vector<std::pair<std::shared_ptr<TrackLineSlot>, int>> pieces;
  // The samples of the segments whose lines are made, and those lines.
  std::map<unsigned, std::shared_ptr<ResidentLineString3<float>>> samples;
  MadeLines made;
  float samplingDistance = 0.0f;
  bool onTerrain = false;
  // Extend: the lines of the drawn segments that stay. Extend and Fill: how
  // many gap lines are drawn, for telling whether the gaps can follow.
  std::vector<std::shared_ptr<ResidentLineString3<float>>> kept;
  std::size_t gaps = 0;
  // Not for temporary tracks, which have no gaps.
  LonePoints lone;
  bool temporary = false;
  bool needsRebuild = false;
};

bool TrackLines::planQueuedLines(QueuedLines& plan) const {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  const unsigned index = m_tracks.indexOf(plan.id);
  if (index == TrackTable::NotFound) {
    LOG_ERROR("Update of non-existing track requested.");
    return false;
  }
  if (!m_renderer) return false;
  const TrackLog& track = *m_tracks.at(index);
  plan.rendering = track.m_rendering;
  plan.temporary = track.m_temporary;
  plan.samplingDistance = track.m_samplingDistance;
  plan.onTerrain = m_host.onTerrain(plan.id);
  plan.taken = takenSegments(track);
  if (!plan.temporary) plan.lone = lonePoints(track);
  if (index < m_pieces.size())
    for (const auto& entry : m_pieces[index]) plan.pieces.emplace_back(entry.first, entry.second.segment);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    plan.rebuildAsked = m_linesToRebuild.count(plan.id) != 0;
    plan.fillAsked = m_linesToFill.count(plan.id) != 0;
  }
  if (plan.fillAsked && !plan.rebuildAsked)
    for (const auto& piece : plan.pieces)
      // Not yet bound by the switch-on that made it, which queues the track once it is.
      if (piece.first->state() == TrackLineSlot::State::Pending) return false;
  if (plan.rebuildAsked)
    plan.change = LineChange::Rebuild;
  else if (plan.fillAsked)
    plan.change = drawnSegments(index) == plan.taken ? LineChange::Fill : LineChange::Rebuild;
  else
    plan.change = lineChange(index, plan.taken);
  if (plan.change == LineChange::Fill)
    for (const auto& piece : plan.pieces) plan.gaps += piece.second < 0;
  std::size_t first = 0;
  if (plan.change == LineChange::Extend) {
    // The last drawn segment may have grown; the ones before it stay.
    for (const auto& entry : m_pieces[index]) {
      if (entry.second.segment >= 0)
        plan.kept.push_back(entry.second.geometry);
      else
        ++plan.gaps;
    }
    plan.kept.pop_back();
    first = plan.kept.size();
  }
  for (std::size_t j = first; j < plan.taken.size(); ++j)
    plan.samples[plan.taken[j]] = track.getTrackSegment(plan.taken[j])->getGeometry();
  return true;
}

void TrackLines::makeQueuedLines(QueuedLines& plan) const {
  for (const auto& segment : plan.samples)
    plan.made.segments[segment.first] = drawnLine(*segment.second, plan.samplingDistance, plan.onTerrain);
  if (plan.temporary) return;
  plan.made.loneSamples = plan.lone.samples;
  plan.made.lone = laidPoints(*plan.lone.samples, plan.onTerrain);
  if (plan.change == LineChange::Fill) {
    // The pieces were made for as many gaps as the samples make; lines that
    // make another number all the same need the pieces made anew.
    std::vector<std::shared_ptr<ResidentLineString3<float>>> lines;
    for (const auto& line : plan.made.segments) lines.push_back(line.second);
    plan.needsRebuild =
        trackGapLineCount(trackLineEnds(lines, plan.lone.after, plan.made.lone->getVertices())) != plan.gaps;
    return;
  }
  if (plan.change != LineChange::Extend) return;
  // Fewer gaps than drawn ones: rebuilt in full, which needs every segment's line.
  std::vector<std::shared_ptr<ResidentLineString3<float>>> lines = plan.kept;
  for (const auto& line : plan.made.segments) lines.push_back(line.second);
  plan.needsRebuild =
      trackGapLineCount(trackLineEnds(lines, plan.lone.after, plan.made.lone->getVertices())) < plan.gaps;
}

void TrackLines::fillLines(int id, unsigned index, const MadeLines& made, std::vector<TrackLineWork>& steps) {
  auto& list = m_pieces[index];
  std::vector<std::shared_ptr<ResidentLineString3<float>>> lines;
  for (auto& entry : list) {
    if (entry.second.segment < 0) continue;
    entry.second.geometry = made.segments.at(static_cast<unsigned>(entry.second.segment));
    lines.push_back(entry.second.geometry);
    steps.push_back({TrackLineWork::Kind::Update, entry.first, nullptr, entry.second.geometry, nullptr, true});
  }
  const TrackLog& track = *m_tracks.at(index);
  if (track.m_temporary) return;
  const auto gaps = gapLines(id, track, lines, &made);
  std::size_t g = 0;
  for (auto& entry : list) {
    if (entry.second.segment >= 0 || g >= gaps.size()) continue;
    entry.second.geometry = gaps[g++];
    steps.push_back({TrackLineWork::Kind::Update, entry.first, nullptr, entry.second.geometry, nullptr, true});
  }
}

void TrackLines::commitQueuedLines(const QueuedLines& plan, std::vector<TrackLineWork>& steps) {
  std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
  const unsigned index = m_tracks.indexOf(plan.id);
  if (index == TrackTable::NotFound) return;
  const TrackLog& track = *m_tracks.at(index);
  std::vector<std::pair<std::shared_ptr<TrackLineSlot>, int>> pieces;
  if (index < m_pieces.size())
    for (const auto& entry : m_pieces[index]) pieces.emplace_back(entry.first, entry.second.segment);
  bool rebuildAsked, fillAsked;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    rebuildAsked = m_linesToRebuild.count(plan.id) != 0;
    fillAsked = m_linesToFill.count(plan.id) != 0;
  }
  bool unchanged = track.m_rendering == plan.rendering && pieces == plan.pieces &&
                   takenSegments(track) == plan.taken && rebuildAsked == plan.rebuildAsked &&
                   fillAsked == plan.fillAsked;
  if (unchanged && plan.lone.samples) {
    // The gaps planned for pass through the same lone points.
    const LonePoints lone = lonePoints(track);
    unchanged = lone.after == plan.lone.after && sameVertices(*lone.samples, *plan.lone.samples);
  }
  if (!unchanged || plan.needsRebuild) {
    // Switched off meanwhile: its lines are no longer wanted. Else planned
    // again on the next run, which this wake makes sure of.
    if (!track.m_rendering && !unchanged) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (plan.needsRebuild) m_linesToRebuild.insert(plan.id);
      listLocked(plan.id);
    }
    m_lineWorker.wake();
    return;
  }
  switch (plan.change) {
  case LineChange::Build:
    enableLines(plan.id, &steps, &plan.made);
    break;
  case LineChange::Rebuild: {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_linesToRebuild.erase(plan.id);
    }
    rebuildLines(plan.id, &steps, &plan.made);
    break;
  }
  case LineChange::Extend:
    updateLines(plan.id, -1, &steps, &plan.made);
    break;
  case LineChange::Fill: {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_linesToFill.erase(plan.id);
    }
    fillLines(plan.id, index, plan.made, steps);
    break;
  }
  }
}

void TrackLines::prepareQueuedLines() {
  std::vector<int> pending;
  {
    std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    pending.swap(m_updateList);
    m_linesInHand = pending.size();
  }
  // Resampling and laying lines onto the terrain are the slow part: they
  // run without the tracks' lock, so the manager's callers never wait for them.
  std::vector<TrackLineWork> steps;
  for (int id : pending) {
    QueuedLines plan;
    plan.id = id;
    if (!planQueuedLines(plan)) continue;
    makeQueuedLines(plan);
    commitQueuedLines(plan, steps);
  }
  // Outside the tracks' lock: a full queue waits for frames, not the
  // manager's callers.
  const bool pushed = !steps.empty() && m_frameLines->push(std::move(steps));
  {
    std::lock_guard<std::recursive_mutex> tracksLock(m_tracksMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_linesInHand = 0;
  }
  if (pushed && m_renderer) m_renderer->requestRedraw();
}

bool TrackLines::pending() const {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_updateList.empty() || !m_linesToFill.empty() || !m_linesToRebuild.empty() || m_linesInHand != 0)
      return true;
  }
  return m_frameLines->counters().waiting != 0;
}
