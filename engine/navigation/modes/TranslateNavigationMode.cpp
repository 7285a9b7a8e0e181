#include "engine/navigation/modes/TranslateNavigationMode.h"

TranslateNavigationMode::TranslateNavigationMode(NavigationModeManager* manager, std::string name,
                                                 Vector3<double> target, bool is2D)
    : CameraGlide(manager, std::move(name)), m_2D(is2D), m_target(target) {}

bool TranslateNavigationMode::computeGoal(const Vector3<double>&, const Vector3<double>& forward,
                                          const Vector3<double>& up,
                                          Vector3<double>& goalPosition,
                                          Vector3<double>& goalForward, Vector3<double>& goalUp) {
  goalPosition = m_target;
  goalForward = forward;
  goalUp = up;
  if (m_2D) {
    const Vector3<double> n = m_target.normalized();
    goalForward = -n;
    const Vector3<double> level = (up - n * up.dot(n)).normalized();
    if (level != Vector3<double>::null)
      goalUp = level;
  }
  return true;
}
