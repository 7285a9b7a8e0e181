/*
 * Moves the camera in a straight line to a fixed target with a speed profile that accelerates,
 * cruises and brakes. enable() must succeed first, because it sets the clock start, the zero speed
 * and the limits that updateCamera() works with. Each update splits the elapsed time into phases,
 * moves the camera, lets the collision handling correct it, then either reports completion or asks
 * for another frame.
 */
#include "engine/navigation/modes/TranslateNavigationMode.h"

#include "engine/foundation/util/Log.h"
#include "engine/navigation/modes/NavigationHost.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/navigation/modes/CameraTurns.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

TranslateNavigationMode::TranslateNavigationMode(NavigationHost* manager, std::string name,
                                                 Vector3<double> target, bool is2D)
    : NavigationMode(manager, std::move(name)), m_2D(is2D), m_target(target) {}

bool TranslateNavigationMode::enable(bool) {
  const CollisionInfo* info = getCollisionAPI().getCollisionInfo();
  // A refused target returns before any member is touched, so the state of an earlier run stays as
  // it was.
  if (!info || !info->isValidPosition(m_target, nullptr))
    return false;
  m_lastUpdate = m_manager->getClockTime();
  m_speed = 0.0f;
  const double height =
      m_manager->getCamera().getPosition().length() - m_manager->getDatum().getRadius();
  // A height of 2000 gives k = 4, so acceleration 1200 and top speed 3200. Below 500 k stays 1,
  // above 4000 it stays 8.
  float k = float(height / 500.0);
  if (std::isnan(k))
    k = 1.0f;
  k = std::max(1.0f, std::min(k, 8.0f));
  m_acceleration = 300.0f * k;
  m_maximumSpeed = 800.0f * k;
  m_manager->requestRedraw();
  return true;
}

void TranslateNavigationMode::handleCollision() {
  Camera& camera = m_manager->getCamera();
  Vector3<double> p = camera.getPosition(), f = camera.getForwardVector(),
                  u = camera.getUpVector();
  if (m_manager->handleCollision(p, f, u))
    camera.setLookAt(p, p + f * 1024.0, u);
}

void TranslateNavigationMode::updateCamera() {
  Camera& camera = m_manager->getCamera();
  Vector3<double> p = camera.getPosition();
  const float now = m_manager->getClockTime();
  float remaining = float(std::trunc(double(now - m_lastUpdate))) / 1000.0f;
  // Each sub-step uses up a phase of the profile; a handful covers a frame.
  for (int step = 0; remaining > 0.0f && step < 64; ++step) {
    const float D = float((m_target - p).length());
    // Leaves before the divisions by D further down.
    if (D <= 0.0f) {
      p = m_target;
      break;
    }
    const float v = m_speed, a = m_acceleration, vmax = m_maximumSpeed;
    const float dist = D - 1.0f;
    float acc = 0.0f, tau = remaining;
    // v * v / 2a is the stopping distance: at speed 800 and acceleration 300 it is about 1067.
    if (dist <= v * v * 0.5f / a) {
      // Braking is spread over the full D, so the speed reaches zero at the target and not 1 short
      // of it.
      acc = -v * v * 0.5f / D;
      tau = remaining;
    } else if (dist <= (2.0f * vmax * vmax - v * v) / a) {
      const float brakeAt = std::sqrt(v * v + 2.0f * a * D) / 1.4142135381698608f;
      tau = std::min((brakeAt - v) / a, remaining);
      acc = a;
    } else if (v < vmax) {
      tau = std::min((vmax - v) / a, remaining);
      acc = a;
    } else {
      LOG_ERROR("max speed");
      acc = 0.0f;
      // Cruise only up to the braking point, so that a long frame brakes too.
      tau = std::min(remaining, (dist - v * v * 0.5f / a) / v);
    }
    const float next = v + acc * tau;
    // If the frame outlasts the stop, next turns negative; snapping to the target keeps the camera
    // from moving backwards.
    if (acc < 0.0f && next < 1.0f) {
      p = m_target;
      break;
    }
    m_speed = std::min(next, vmax);
    p = p + ((m_target - p) / double(D)) * double(acc * 0.5f * tau * tau + v * tau);
    remaining -= tau;
  }
  // Completion is judged by the point the profile reached, even if the collision handling then
  // moves the camera elsewhere.
  const Vector3<double> reached = p;
  camera.setPosition(p);
  handleCollision();
  if (m_2D)
    cameraturns::lookStraightDown(camera, m_manager->getDatum(), camera.getPosition());
  m_lastUpdate = now;
  if ((reached - m_target).lengthSquared() < 1.0)
    m_manager->transitionCompleted(false);
  else
    m_manager->requestRedraw();
}
