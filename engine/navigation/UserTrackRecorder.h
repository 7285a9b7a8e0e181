#pragma once
// Records the user's positions as a line while tracking is on, and keeps it
// short by simplifying every 50 new points.
//
// The track is shared and live: the renderer keeps drawing the object it
// was handed while new points arrive from the interface thread. Its
// LineString3 readers therefore take the track's own lock, and code that
// reads several values in a row holds lock() around them.

#include "engine/geodata/geo/GeodCoord.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/navigation/NavigationListeners.h"

#include <memory>
#include <mutex>

class LegacyCollisionAPI;

class UserTrackLineString : public ResidentLineString3<float> {
public:
  explicit UserTrackLineString(std::string srs) : ResidentLineString3<float>(std::move(srs)) {}

  unsigned getVertexCount() const override;
  Vector3<float> getVertex(unsigned index) const override;
  LineStringData3<float> toLineStringData() const override;

  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(m_mutex); }

private:
  mutable std::mutex m_mutex;
};

class UserTrackRecorder : public UserPositionListener {
public:
  explicit UserTrackRecorder(const LegacyCollisionAPI& collision);

  void onPositionUpdateEnabled() override {}
  void onPositionUpdateDisabled() override {}
  void onPositionUpdate(const GeodCoordT<double>& position, double height) override;

  // Switching on empties the track; switching off keeps it.
  void enable(bool on);
  bool isEnabled() const { return m_enabled; }
  std::shared_ptr<ResidentLineString3<float>> getTrack() const { return m_track; }
  int getCounter() const { return m_counter; }

  // Simplifies the newest stretch in place; earlier points stay.
  void selfSimplify();

private:
  const LegacyCollisionAPI& m_collision;
  bool m_enabled = false;
  std::shared_ptr<UserTrackLineString> m_track;
  int m_counter = 0;
};
