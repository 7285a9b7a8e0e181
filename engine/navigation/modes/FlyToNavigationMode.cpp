#include "engine/navigation/modes/FlyToNavigationMode.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/navigation/NavigationModeManager.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"

#include <algorithm>

FlyToNavigationMode::FlyToNavigationMode(NavigationModeManager* manager, const CollisionInfo* info,
                                         Vector3<double> target, double height, double distance,
                                         bool turnOnly)
    : CameraGlide(manager, "NM_FLYTO"), m_collisionInfo(info), m_target(target), m_height(height),
      m_finalDistance(std::max(distance, 0.0)), m_turnOnly(turnOnly),
      m_speed(std::max(1, manager->getConfiguration().get(SETTING_NM_FLYTO_SPEED))) {}

bool FlyToNavigationMode::computeGoal(const Vector3<double>& position,
                                      const Vector3<double>& forward, const Vector3<double>&,
                                      Vector3<double>& goalPosition, Vector3<double>& goalForward,
                                      Vector3<double>& goalUp) {
  const Vector3<double> n = m_target.normalized();
  if (m_turnOnly) {
    goalPosition = position;
  } else {
    // Approach along the present view, levelled, and stand back above it.
    Vector3<double> level = (forward - n * forward.dot(n)).normalized();
    if (level == Vector3<double>::null)
      level = (m_target - position - n * (m_target - position).dot(n)).normalized();
    goalPosition = m_target - level * m_finalDistance + n * m_height;
  }
  goalForward = (m_target - goalPosition).normalized();
  if (goalForward == Vector3<double>::null)
    goalForward = forward;
  goalUp = goalForward.cross(n.cross(goalForward)).normalized();
  if (goalUp == Vector3<double>::null)
    goalUp = m_manager->getCamera().getUpVector();
  return true;
}

FlyToDirectionNavigationMode::FlyToDirectionNavigationMode(NavigationModeManager* manager,
                                                           const CollisionInfo* info,
                                                           Vector3<double> position,
                                                           Vector3<double> direction,
                                                           Vector3<double> fallbackUp)
    : FlyToNavigationMode(manager, info, position, 0.0, 0.5, false),
      m_direction(direction.normalized()), m_fallbackUp(fallbackUp.normalized()) {}

bool FlyToDirectionNavigationMode::computeGoal(const Vector3<double>&,
                                               const Vector3<double>& forward,
                                               const Vector3<double>&,
                                               Vector3<double>& goalPosition,
                                               Vector3<double>& goalForward,
                                               Vector3<double>& goalUp) {
  goalPosition = m_target;
  goalForward = m_direction == Vector3<double>::null ? forward : m_direction;
  goalUp = m_fallbackUp;
  return true;
}
