#pragma once
// "FollowUserNavigation": keeps the camera behind the user's position. It
// listens to positions and headings from its construction on, so it knows
// where the user went before it becomes current.
//
// This build collects the positions; following them with the camera is
// still to come.

#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/modes/NavigationMode.h"

#include <deque>

class FollowUserNavigationMode : public NavigationMode,
                                 public UserPositionListener,
                                 public UserAttitudeListener {
public:
  explicit FollowUserNavigationMode(NavigationModeManager* manager);
  ~FollowUserNavigationMode() override;

  void initialize(const INIFile&) override {}
  bool enable2DNavigation(bool on) override;
  void updateCamera() override {}
  bool isRedrawNecessary() override;

  void onPositionUpdateEnabled() override {}
  void onPositionUpdateDisabled() override {}
  void onPositionUpdate(const GeodCoordT<double>& position, double height) override;
  void onAttitudeUpdateEnabled() override {}
  void onAttitudeUpdateDisabled() override {}
  void onUpdateHeading(float) override {}
  void onUpdatePitch(float) override {}
  void onUpdateRoll(float) override {}

  const std::deque<GeodCoordT<double>>& getRecentPositions() const { return m_recent; }

private:
  std::deque<GeodCoordT<double>> m_recent;
  std::size_t m_maxRecent = 3;
  bool m_dirty = false;
};
