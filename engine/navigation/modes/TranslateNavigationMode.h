#pragma once
// A straight move to a point without turning ("translate3D"), or, in the 2D
// world, looking straight down ("translate2D").

#include "engine/navigation/modes/CameraGlide.h"

class TranslateNavigationMode : public CameraGlide {
public:
  TranslateNavigationMode(NavigationModeManager* manager, std::string name, Vector3<double> target,
                          bool is2D);

  const Vector3<double>& getTarget() const { return m_target; }

protected:
  bool computeGoal(const Vector3<double>& position, const Vector3<double>& forward,
                   const Vector3<double>& up, Vector3<double>& goalPosition,
                   Vector3<double>& goalForward, Vector3<double>& goalUp) override;

private:
  bool m_2D;
  Vector3<double> m_target;
};
