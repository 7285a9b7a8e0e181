#pragma once
// How track lines look: a colour and a highlight colour per origin group
// (own, imported, shared) and for the track being recorded, a track's own
// colour, and the line settings made from them. Settings are made on first
// use and kept until their colours change, so that every line of a group
// shares one settings object.
//
// Threads: m_mutex guards every field. It is always the inner lock: nothing
// here calls out but to the configuration, which only reads.

#include "engine/foundation/math/Vector.h"

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class INIFile;
class ResidentLineStringRenderSettings;

class TrackLineStyles {
public:
  using Colours = std::pair<Vector4<float>, Vector4<float>>;
  using Settings = std::shared_ptr<ResidentLineStringRenderSettings>;
  // The group name of the recording track's colours.
  static constexpr const char* RecordingGroup = "Recording";

  // `configuration` gives the line sizes and outlives this.
  explicit TrackLineStyles(const INIFile& configuration);

  // False, and nothing changes, for an invalid colour; an invalid highlight
  // is derived from the colour. A group that changes makes new settings.
  bool setGroupColours(const std::string& group, const Vector4<float>& colour,
                       const Vector4<float>& highlight);
  // An unknown group answers the own tracks' colours.
  Colours groupColours(const std::string& group) const;
  // Makes new settings for the group the next time they are asked for.
  void renewGroupSettings(const std::string& group);

  Settings originSettings(const std::string& origin) const;
  // The origin's settings in `colour`; the origin's own for an invalid colour.
  Settings originSettings(const Vector4<float>& colour, const std::string& origin) const;
  Settings recordingSettings() const;
  // Gap lines between segments.
  Settings inactiveSettings() const;

  // An invalid colour clears the track's own colour.
  void setTrackColour(int trackId, const Vector4<float>& colour);
  void forgetTrack(int trackId);
  boost::optional<Vector4<float>> trackColour(int trackId) const;

private:
  Colours& coloursLocked(const std::string& group);
  Settings& settingsLocked(const std::string& group) const;
  Settings makeSettings(const Colours& colours, const char* prefix, bool disconnected) const;

  const INIFile& m_configuration;
  mutable std::mutex m_mutex;
  Colours m_own, m_imported, m_shared, m_recording;
  mutable Settings m_ownSettings, m_importedSettings, m_sharedSettings, m_recordingSettings,
      m_inactiveSettings;
  std::map<int, Vector4<float>> m_trackColours;
};
