/*
 * Keeps the colours of each origin group and of single tracks, and builds the line settings from
 * them on demand. A group name picks both a colour pair and a cached settings object; an empty
 * cache is filled from the colours and the configured sizes, and then handed to every caller
 * asking for that group. renewGroupSettings() empties a cache, so new colours are picked up by the
 * next request, while lines already holding the old object keep it.
 */
#include "engine/tracks/drawing/TrackLineStyles.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/model/TrackKeys.h"

#include <algorithm>

TrackLineStyles::TrackLineStyles(const INIFile& configuration) : m_configuration(configuration) {}

// Callers hold m_mutex for as long as they use the reference.
TrackLineStyles::Colours& TrackLineStyles::coloursLocked(const std::string& group) {
  if (group == trackKeys::OriginGroupImported) return m_imported;
  if (group == trackKeys::OriginGroupShared) return m_shared;
  if (group == RecordingGroup) return m_recording;
  return m_own;
}

// The branches have to match those of coloursLocked(), or a group would cache settings made from
// another group's colours.
TrackLineStyles::Settings& TrackLineStyles::settingsLocked(const std::string& group) const {
  if (group == trackKeys::OriginGroupImported) return m_importedSettings;
  if (group == trackKeys::OriginGroupShared) return m_sharedSettings;
  if (group == RecordingGroup) return m_recordingSettings;
  return m_ownSettings;
}

bool TrackLineStyles::setGroupColours(const std::string& group, const Vector4<float>& colour,
                                      const Vector4<float>& highlight) {
  if (!utils::isColor(colour)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  Colours& colours = coloursLocked(group);
  colours.first = colour;
  if (utils::isColor(highlight)) {
    colours.second = highlight;
  } else {
    // Brightens only the channels above one half and caps them at 1: (0.6, 0.4, 0.95) becomes
    // (0.7, 0.4, 1.0). The fourth component stays as it is.
    Vector4<float> derived = colour;
    for (int c = 0; c < 3; ++c)
      if (derived[c] > 0.5f) derived[c] = std::min(1.0f, derived[c] + 0.1f);
    colours.second = derived;
  }
  return true;
}

TrackLineStyles::Colours TrackLineStyles::groupColours(const std::string& group) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The pair is copied while the lock is still held; the cast only reaches the non-const look-up,
  // nothing is written.
  return const_cast<TrackLineStyles*>(this)->coloursLocked(group);
}

void TrackLineStyles::renewGroupSettings(const std::string& group) {
  std::lock_guard<std::mutex> lock(m_mutex);
  settingsLocked(group).reset();
}

// Takes no lock itself; callers hold m_mutex. The prefix completes the parameter name:
// "USER_TRACK_" reads the width from TRACK_MANAGER/USER_TRACK_EXTRUSION_WIDTH, or uses 2 if that
// is not set.
TrackLineStyles::Settings TrackLineStyles::makeSettings(const Colours& colours, const char* prefix,
                                                        bool disconnected) const {
  const std::string p = std::string("TRACK_MANAGER/") + prefix;
  const bool recording = std::string(prefix) == "CURRENT_TRACKING_";
  const float height = m_configuration.get<float>(p + "EXTRUSION_HEIGHT", recording ? 6.5f : 2.0f);
  const float width = m_configuration.get<float>(p + "EXTRUSION_WIDTH", recording ? 8.0f : 2.0f);
  const float fade = m_configuration.get<float>(p + "FADE_DISTANCE", 400000.0f);
  const float cull = m_configuration.get<float>(p + "CULL_DISTANCE", 600000.0f);
  return std::make_shared<ResidentLineStringRenderSettings>(colours.first, colours.second, 0.5f, height,
                                                            width, cull, fade, false, disconnected);
}

TrackLineStyles::Settings TrackLineStyles::originSettings(const std::string& origin) const {
  // Live tracks of a session are drawn as the own ones.
  const std::string group = trackKeys::originGroup(origin);
  std::lock_guard<std::mutex> lock(m_mutex);
  Settings& cache = settingsLocked(group);
  // Own, imported and shared tracks differ in colour only; their sizes all come from the same
  // USER_TRACK_ parameters.
  if (!cache)
    cache = makeSettings(const_cast<TrackLineStyles*>(this)->coloursLocked(group), "USER_TRACK_", false);
  return cache;
}

TrackLineStyles::Settings TrackLineStyles::originSettings(const Vector4<float>& colour,
                                                          const std::string& origin) const {
  // The other overload locks m_mutex, which is not recursive, so this one must not hold it here.
  const Settings base = originSettings(origin);
  if (!utils::isColor(colour)) return base;
  // Made afresh on each call and not cached, so two calls with the same colour give separate
  // objects. The colour also serves as highlight.
  return std::make_shared<ResidentLineStringRenderSettings>(
      colour, colour, base->getExtrusionOpacity(), base->getExtrusionHeight(),
      base->getExtrusionWidth(), base->getCullDistance(), base->getFadeDistance(),
      base->enableSimplification(), base->isDisconnected());
}

TrackLineStyles::Settings TrackLineStyles::recordingSettings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_recordingSettings) m_recordingSettings = makeSettings(m_recording, "CURRENT_TRACKING_", false);
  return m_recordingSettings;
}

TrackLineStyles::Settings TrackLineStyles::inactiveSettings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Filled once and not emptied by renewGroupSettings(), so the configured colour is read on first
  // use only. Gap lines have no separate highlight.
  if (!m_inactiveSettings) {
    Vector4<float> colour(0.7f, 0.7f, 0.7f, 0.5f);
    const std::string key = "TRACK_MANAGER/USER_TRACK_INACTIVE_COLOR";
    if (m_configuration.hasParam(key))
      colour = ini_parameters::convert<Vector4<float>>(m_configuration.getString(key));
    m_inactiveSettings = makeSettings(Colours(colour, colour), "USER_TRACK_", true);
  }
  return m_inactiveSettings;
}

void TrackLineStyles::setTrackColour(int trackId, const Vector4<float>& colour) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (utils::isColor(colour))
    m_trackColours[trackId] = colour;
  else
    m_trackColours.erase(trackId);
}

void TrackLineStyles::forgetTrack(int trackId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_trackColours.erase(trackId);
}

boost::optional<Vector4<float>> TrackLineStyles::trackColour(int trackId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_trackColours.find(trackId);
  if (it == m_trackColours.end()) return boost::none;
  return it->second;
}
