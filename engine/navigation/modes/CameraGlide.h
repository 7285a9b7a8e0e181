#pragma once
// A transition that glides the camera from its pose at enable to a goal
// pose over a time that grows with the distance, easing in and out, and
// completes by itself. The fly-to and translate transitions use it until
// their own flight profiles replace it.

#include "engine/navigation/modes/NavigationMode.h"

class CameraGlide : public NavigationMode {
public:
  CameraGlide(NavigationModeManager* manager, std::string name);

  bool enable(bool flag) override;
  void updateCamera() override;
  bool isRedrawNecessary() override { return true; }
  bool isTransitionMode() override { return true; }

  double getProgress() const { return m_progress; }
  double getDuration() const { return m_duration; }

protected:
  // The goal pose, from the camera's pose at enable; false refuses the start.
  virtual bool computeGoal(const Vector3<double>& position, const Vector3<double>& forward,
                           const Vector3<double>& up, Vector3<double>& goalPosition,
                           Vector3<double>& goalForward, Vector3<double>& goalUp) = 0;
  // Metres per second of the glide.
  virtual double speed() const { return 6000.0; }

private:
  Vector3<double> m_startPosition, m_startForward, m_startUp;
  Vector3<double> m_goalPosition, m_goalForward, m_goalUp;
  double m_duration = 0.0;
  double m_progress = 0.0;
  double m_elapsed = 0.0;
};
