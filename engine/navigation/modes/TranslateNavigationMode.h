#pragma once
// A straight move to a point ("translate3D"), or in the 2D world one that
// keeps looking straight down ("translate2D"). The speed rises, cruises and
// brakes to stop at the target; both acceleration and top speed grow with
// the height of the camera.

#include "engine/navigation/modes/NavigationMode.h"

class TranslateNavigationMode : public NavigationMode {
public:
  TranslateNavigationMode(NavigationHost* manager, std::string name, Vector3<double> target,
                          bool is2D);

  // False for a target outside the valid space.
  bool enable(bool flag) override;
  void updateCamera() override;
  bool isRedrawNecessary() override { return true; }
  bool isTransitionMode() override { return true; }
  void handleCollision();

  const Vector3<double>& getTarget() const { return m_target; }
  float getSpeed() const { return m_speed; }
  float getMaximumSpeed() const { return m_maximumSpeed; }
  float getAcceleration() const { return m_acceleration; }

private:
  float m_lastUpdate = 0.0f;
  bool m_2D;
  float m_speed = 0.0f;
  float m_maximumSpeed = 0.0f;
  float m_acceleration = 0.0f;
  Vector3<double> m_target;
};
