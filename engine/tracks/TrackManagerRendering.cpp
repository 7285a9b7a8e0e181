// Drawing tracks: the line styles of origin groups and single tracks, and
// the switching of a track's drawn lines (TrackLines) and photo icons.

#include "engine/tracks/TrackManagerAPI.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/drawing/TrackGapLines.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Decides how the lines of tracks look and switches them on and off. Colours and render settings
// are kept in m_lineStyles; m_lines manages the drawn lines and asks back through the callbacks of
// linesHost for settings, terrain projection and photo icons. A new colour reaches tracks already
// drawn by switching them off and on again, after the styles have been changed. Switching off goes
// through disableTrackRendering, which handles the flag, the icons and the lines under m_mutex.
const Vector4<float> kNoColour(-1.0f, -1.0f, -1.0f, -1.0f);
} // namespace

// ---- line styles ----

void TrackManagerAPI::setUserTrackColor(const Vector4<float>& c, const Vector4<float>& h) {
  // Tracks are redrawn only if setGroupColours returns true; otherwise their lines stay as they
  // are. The two setters below work alike.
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
  // The settings are renewed before the track is switched, because getLineStringRenderingSettings
  // hands out the recording settings for the recording track when its lines ask for them.
  m_lineStyles.renewGroupSettings(TrackLineStyles::RecordingGroup);
  m_lineStyles.recordingSettings();
  const int recording = m_recorder.recordingTrackId();
  if (recording != InvalidTrackId && trackExists(recording)) {
    // Read before the switch-off, which would otherwise hide the answer: a track that was hidden
    // must stay hidden.
    const bool shown = isTrackRenderingEnabled(recording);
    disableTrackRendering(recording);
    if (shown) enableTrackRendering(recording);
  }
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
    // Several origins can share a group, so the track's origin is mapped to its group before
    // comparing.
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
    // A colour is kept only for tracks in the table; for an unknown id, one set earlier is dropped
    // as well and the new one is ignored.
    m_lineStyles.forgetTrack(trackId);
    return;
  }
  m_lineStyles.setTrackColour(trackId, colour);
  // A hidden track only has its colour stored here and takes it up when it is next switched on.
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
    // The order of the checks sets the precedence: a track's own colour wins even while it is
    // being recorded, then come the recording settings, then those of its origin.
    if (const auto own = m_lineStyles.trackColour(trackId)) return m_lineStyles.originSettings(*own, origin);
    if (trackId == m_recorder.recordingTrackId()) return m_lineStyles.recordingSettings();
  }
  // Reached only by a track that has no colour of its own and is not being recorded. The
  // components of kNoColour are negative, which no real colour has. The lock is already released,
  // which is why origin is a copy.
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
  // Flights keep their recorded heights instead of being laid onto the terrain. Tracks imported
  // from IGC, a flight recorder format, do so whatever their type. The id must belong to an
  // existing track.
  if (getTrack(trackId)->getType() == TypeFlight) return false;
  return getTrack(trackId)->getOrigin() != OriginIGCImport;
}

TrackLines::Host TrackManagerAPI::linesHost() {
  TrackLines::Host host;
  host.settings = [this](int id) { return getLineStringRenderingSettings(id); };
  host.gapSettings = [this] { return getInactiveLinesRenderingSettings(); };
  host.onTerrain = [this](int id) { return shouldProjectOntoHeightField(id); };
  // Routed through the manager's own method, so that the rendering flag and the photo icons change
  // along with the lines.
  host.switchOff = [this](int id) { disableTrackRendering(id); };
  host.switchedOn = [this](int id) {
    // Icons are switched on only if TrackPhotoIcons::Shown is set, whereas disableTrackRendering
    // switches them off regardless.
    if (!TrackPhotoIcons::Shown || !m_renderer) return;
    for (unsigned long long icon : m_photoIcons.iconsOf(id)) m_renderer->enableShapeRenderable(icon);
  };
  return host;
}

void TrackManagerAPI::enableTrackRendering(int id) { m_lines.enable(id); }

void TrackManagerAPI::disableTrackRendering(int id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The index is valid only while the table does not change, so the lock is held until drop has
  // used it.
  const unsigned index = m_tracks.requireIndex(id);
  // The line thread compares this flag with its plan under the same mutex: lines planned while the
  // track was shown are discarded once it is cleared.
  m_tracks.at(index)->m_rendering = false;
  if (m_renderer) {
    for (unsigned long long icon : m_photoIcons.iconsOf(id)) m_renderer->disableShapeRenderable(icon);
  }
  m_lines.drop(id, index);
}

// Answered from m_lines, not from the m_rendering flag that disableTrackRendering clears.
bool TrackManagerAPI::isTrackRenderingEnabled(int id) const { return m_lines.shown(id); }

std::vector<unsigned long long> TrackManagerAPI::getTrackRenderableIds(int id) const {
  return m_lines.renderableIds(id);
}

int TrackManagerAPI::getTrackIDfromShapeRenderableID(unsigned long long renderableId) const {
  return m_lines.trackOf(renderableId);
}

std::vector<int> TrackManagerAPI::getTrackUpdateList() const { return m_lines.updateList(); }

void TrackManagerAPI::updateTrackRenderables() { m_lines.updateAll(); }

void TrackManagerAPI::updateTrackRenderable(int trackId, int segmentIndex) { m_lines.update(trackId, segmentIndex); }
