/*
 * Moves the camera from its present pose to a goal pose that a subclass supplies. enable records
 * both poses and derives the duration; updateCamera then eases the elapsed time into a progress,
 * blends position and directions by it, and reports completion when the time is up.
 */
#include "engine/navigation/modes/CameraGlide.h"

#include "engine/navigation/NavigationModeManager.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

Vector3<double> blendDirection(const Vector3<double>& a, const Vector3<double>& b, double s) {
  const Vector3<double> v = (a * (1.0 - s) + b * s).normalized();
  // Opposite directions have no halfway: keep the nearer end.
  return v == Vector3<double>::null ? (s < 0.5 ? a : b) : v;
}

} // namespace

CameraGlide::CameraGlide(NavigationModeManager* manager, std::string name)
    : NavigationMode(manager, std::move(name)) {}

bool CameraGlide::enable(bool) {
  const Camera& camera = m_manager->getCamera();
  m_startPosition = camera.getPosition();
  m_startForward = camera.getForwardVector();
  m_startUp = camera.getUpVector();
  if (!computeGoal(m_startPosition, m_startForward, m_startUp, m_goalPosition, m_goalForward,
                   m_goalUp))
    return false;
  const double distance = (m_goalPosition - m_startPosition).length();
  const double turn = std::acos(std::max(-1.0, std::min(1.0, m_startForward.dot(m_goalForward))));
  // Travel counts for at most 8 seconds and turning for at most 1: 12000 m at 6000 m/s takes 2
  // seconds. The floor of 0.2 below keeps updateCamera from dividing by zero.
  m_duration = std::max(std::min(distance / speed(), 8.0), std::min(turn, 1.0));
  m_duration = std::max(m_duration, 0.2);
  m_progress = 0.0;
  m_elapsed = 0.0;
  return true;
}

void CameraGlide::updateCamera() {
  m_elapsed += getFrameTime();
  const double t = std::min(m_elapsed / m_duration, 1.0);
  // Starts and ends with zero slope: a quarter of the time gives 0.0625 * 2.5 = 0.156, half gives
  // 0.5.
  m_progress = t * t * (3.0 - 2.0 * t);
  Vector3<double> position = m_startPosition + (m_goalPosition - m_startPosition) * m_progress;
  Vector3<double> forward = blendDirection(m_startForward, m_goalForward, m_progress);
  Vector3<double> up = blendDirection(m_startUp, m_goalUp, m_progress);
  // Keep the up vector square to the view.
  up = forward.cross(up.cross(forward)).normalized();
  m_manager->handleCollision(position, forward, up);
  m_manager->getCamera().setLookAt(position, position + forward * 1024.0, up);
  if (t >= 1.0)
    m_manager->transitionCompleted(false);
}
