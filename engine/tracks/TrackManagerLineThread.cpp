// The track manager's line thread ("track-lines", from frameLines() until
// the destructor): it plans the lines of recorded and newly switched-on
// tracks under m_mutex, makes them without it (resampling and laying them
// onto the terrain), takes them in under it and hands them to the frame's
// queue after letting it go. Frames never call the manager.

#include "engine/tracks/TrackManagerAPI.h"

#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/tracks/TrackGapLines.h"

#include <algorithm>

std::shared_ptr<TrackLineQueue> TrackManagerAPI::frameLines() {
  m_lineWorker.start([this] { prepareQueuedLines(); });
  // Samples may have arrived before the frame asked.
  m_lineWorker.wake();
  return m_frameLines;
}

struct TrackManagerAPI::QueuedLines {
  int id = InvalidTrackId;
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
  bool temporary = false;
  bool needsRebuild = false;
};

bool TrackManagerAPI::planQueuedLines(QueuedLines& plan) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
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
  plan.onTerrain = shouldProjectOntoHeightField(plan.id);
  plan.taken = takenSegments(track);
  if (index < m_renderables.size())
    for (const auto& entry : m_renderables[index]) plan.pieces.emplace_back(entry.first, entry.second.segment);
  plan.rebuildAsked = m_linesToRebuild.count(plan.id) != 0;
  plan.fillAsked = m_linesToFill.count(plan.id) != 0;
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
    for (const auto& entry : m_renderables[index]) {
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

void TrackManagerAPI::makeQueuedLines(QueuedLines& plan) const {
  for (const auto& segment : plan.samples)
    plan.made[segment.first] = drawnLine(*segment.second, plan.samplingDistance, plan.onTerrain);
  if (plan.temporary) return;
  if (plan.change == LineChange::Fill) {
    // The pieces were made for as many gaps as segments with samples; a line
    // that came out empty all the same needs the pieces made anew.
    std::vector<std::shared_ptr<ResidentLineString3<float>>> lines;
    for (const auto& line : plan.made) lines.push_back(line.second);
    plan.needsRebuild = trackGapLines(lines).size() != plan.gaps;
    return;
  }
  if (plan.change != LineChange::Extend) return;
  // Fewer gaps than drawn ones: rebuilt in full, which needs every segment's line.
  std::vector<std::shared_ptr<ResidentLineString3<float>>> lines = plan.kept;
  for (const auto& line : plan.made) lines.push_back(line.second);
  plan.needsRebuild = trackGapLines(lines).size() < plan.gaps;
}

void TrackManagerAPI::fillTrackLines(unsigned index, const MadeLines& made, std::vector<TrackLineWork>& steps) {
  auto& list = m_renderables[index];
  std::vector<std::shared_ptr<ResidentLineString3<float>>> lines;
  for (auto& entry : list) {
    if (entry.second.segment < 0) continue;
    entry.second.geometry = made.at(static_cast<unsigned>(entry.second.segment));
    lines.push_back(entry.second.geometry);
    steps.push_back({TrackLineWork::Kind::Update, entry.first, nullptr, entry.second.geometry, nullptr, true});
  }
  if (m_tracks.at(index)->m_temporary) return;
  const auto gaps = trackGapLines(lines);
  std::size_t g = 0;
  for (auto& entry : list) {
    if (entry.second.segment >= 0 || g >= gaps.size()) continue;
    entry.second.geometry = gaps[g++];
    steps.push_back({TrackLineWork::Kind::Update, entry.first, nullptr, entry.second.geometry, nullptr, true});
  }
}

void TrackManagerAPI::commitQueuedLines(const QueuedLines& plan, std::vector<TrackLineWork>& steps) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned index = m_tracks.indexOf(plan.id);
  if (index == TrackTable::NotFound) return;
  const TrackLog& track = *m_tracks.at(index);
  std::vector<std::pair<std::shared_ptr<TrackLineSlot>, int>> pieces;
  if (index < m_renderables.size())
    for (const auto& entry : m_renderables[index]) pieces.emplace_back(entry.first, entry.second.segment);
  const bool unchanged = track.m_rendering == plan.rendering && pieces == plan.pieces &&
                         takenSegments(track) == plan.taken &&
                         (m_linesToRebuild.count(plan.id) != 0) == plan.rebuildAsked &&
                         (m_linesToFill.count(plan.id) != 0) == plan.fillAsked;
  if (!unchanged || plan.needsRebuild) {
    // Switched off meanwhile: its lines are no longer wanted. Else planned
    // again on the next run, which this wake makes sure of.
    if (!track.m_rendering && !unchanged) return;
    if (plan.needsRebuild) m_linesToRebuild.insert(plan.id);
    if (std::find(m_updateList.begin(), m_updateList.end(), plan.id) == m_updateList.end())
      m_updateList.push_back(plan.id);
    m_lineWorker.wake();
    return;
  }
  switch (plan.change) {
  case LineChange::Build:
    enableTrackLines(plan.id, &steps, &plan.made);
    break;
  case LineChange::Rebuild:
    m_linesToRebuild.erase(plan.id);
    rebuildTrackLines(plan.id, &steps, &plan.made);
    break;
  case LineChange::Extend:
    updateTrackLines(plan.id, -1, &steps, &plan.made);
    break;
  case LineChange::Fill:
    m_linesToFill.erase(plan.id);
    fillTrackLines(index, plan.made, steps);
    break;
  }
}

void TrackManagerAPI::prepareQueuedLines() {
  std::vector<int> pending;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    pending.swap(m_updateList);
    m_linesInHand = pending.size();
  }
  // Resampling and laying lines onto the terrain are the slow part: they
  // run without the manager's lock, so its callers never wait for them.
  std::vector<TrackLineWork> steps;
  for (int id : pending) {
    QueuedLines plan;
    plan.id = id;
    if (!planQueuedLines(plan)) continue;
    makeQueuedLines(plan);
    commitQueuedLines(plan, steps);
  }
  // Outside the manager's lock: a full queue waits for frames, not the
  // manager's callers.
  const bool pushed = !steps.empty() && m_frameLines->push(std::move(steps));
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_linesInHand = 0;
  }
  if (pushed && m_renderer) m_renderer->requestRedraw();
}

bool TrackManagerAPI::linesPending() const {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_updateList.empty() || !m_linesToFill.empty() || !m_linesToRebuild.empty() || m_linesInHand != 0)
      return true;
  }
  return m_frameLines->counters().waiting != 0;
}
