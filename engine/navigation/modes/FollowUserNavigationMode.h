#pragma once
// "FollowUserNavigation": keeps the camera 1000 m behind the user's newest
// position, looking 70 degrees down in the direction of travel (in 2D:
// straight down from 1000 m, north up). It listens to positions and
// headings from its construction on, so it knows where the user went before
// it becomes current.

#include "engine/geodata/geo/GeodCoord.h"
#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/modes/NavigationMode.h"

#include <deque>
#include <vector>

class FollowUserNavigationMode : public NavigationMode,
                                 public UserPositionListener,
                                 public UserAttitudeListener {
public:
  FollowUserNavigationMode(NavigationHost* manager, const std::string& name);
  ~FollowUserNavigationMode() override;

  void initialize(const INIFile&) override;
  bool enable(bool flag) override;
  bool enable2DNavigation(bool on) override;
  void disable(bool) override {}
  void updateCamera() override;
  bool isRedrawNecessary() override { return false; }

  void onPositionUpdateEnabled() override;
  void onPositionUpdateDisabled() override {}
  void onPositionUpdate(const GeodCoordT<double>& position, double) override;
  void onAttitudeUpdateEnabled() override {}
  void onAttitudeUpdateDisabled() override {}
  void onUpdateHeading(float) override;
  void onUpdatePitch(float) override {}
  void onUpdateRoll(float) override {}

  // The direction of travel between the two newest positions, or the
  // camera's heading while there is only one.
  float calculateUserHeading() const;

  const std::deque<GeodCoordT<double>>& getRecentPositions() const { return m_recent; }
  std::size_t getSampleCount() const { return m_samples.size(); }
  bool isDirty() const { return m_dirty; }

private:
  float isoHeightAt(const GeodCoordT<double>& position) const;

  // Latitude, longitude and iso height of every position received; only
  // whether there are any matters for the camera.
  std::vector<GeodCoordHT<float>> m_samples;
  std::deque<GeodCoordT<double>> m_recent;
  std::size_t m_maxRecent = 3;
  float m_followDistance = 1000.0f;
  float m_followPitch = 1.2217305f;
  bool m_dirty = false;
};
