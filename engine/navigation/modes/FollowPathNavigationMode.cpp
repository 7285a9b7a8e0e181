/*
 * Drives the camera along a path using two measures side by side: the playback time, which selects
 * the state to show, and the passed distance in metres, which tells whether the camera has left
 * the transition flight. enable has to succeed first, because it replaces the given path with a
 * re-timed one whose length is compared with times from then on. Each updateCamera then reads the
 * time from the shared animation clock, places the camera, and hands the clock the time for the
 * next frame. The speed state scales that advance, and a requested start position is converted
 * from metres to a time by walking the path.
 */
#include "engine/navigation/modes/FollowPathNavigationMode.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/math/VectorIO.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/GeometryHelpers.h"
#include "engine/navigation/modes/NavigationHost.h"
#include "engine/navigation/camerapath/AnimationTimeSupplier.h"
#include "engine/navigation/camerapath/CartesianPathCameraPath.h"
#include "engine/navigation/camerapath/CombinedCameraPath.h"
#include "engine/navigation/camerapath/FlightPathSettings.h"
#include "engine/navigation/camerapath/ReparameterizedCameraPath.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/modes/FlyToNavigationMode.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

using korvanemath::kPi;
constexpr float kPiF = 3.14159265f;

using navigationmath::sign;
using navigationmath::normalAt;

// The start-position search gives up here rather than stall the frame.
constexpr int kMaxSearchSteps = 1000000;

} // namespace

// A null path is accepted here and rejected by enable. The minimum flight height is read once, so
// later configuration changes do not reach an existing mode.
FollowPathNavigationMode::FollowPathNavigationMode(NavigationHost* manager,
                                                   CameraPath* path, const CollisionInfo* info)
    : NavigationMode(manager, "NM_FOLLOW_PATH"), m_path(path), m_collisionInfo(info),
      m_minFlightHeight(manager->getConfiguration().get(SETTING_FOLLOW_PATH_MIN_FLIGHT_HEIGHT)) {}

// Defined here because the header only forward-declares CameraPath, and unique_ptr needs the
// complete type to delete it.
FollowPathNavigationMode::~FollowPathNavigationMode() = default;

double FollowPathNavigationMode::getFrameTime() {
  // Milliseconds become seconds, capped so that a long stall does not make playback jump: a 2000
  // ms frame counts as 0.25 s.
  return std::min(double(m_manager->getTimeSinceRedraw()) / 1000.0, 0.25);
}

// Ends the mode through the same call as updateCamera does at the end of the path, so the object
// must not be used afterwards.
void FollowPathNavigationMode::stopFlight() { m_manager->transitionCompleted(false); }

// Signed factor on the frame time: in a 0.1 s frame, state 3 advances playback by 0.3 s and state
// 6 takes it back by 0.3 s. State 2, normal forward, falls to the default.
double FollowPathNavigationMode::speedMultiplier() const {
  switch (m_speedState) {
  case 1: return 0.0;
  case 3: return 3.0;
  case 4: return -1.0;
  case 6: return -3.0;
  default: return 1.0;
  }
}

bool FollowPathNavigationMode::enable(bool) {
  AnimationTimeSupplier::getSupplier()->suggestTime(0.0f);
  m_passedDistance = 0.0;
  m_playbackTime = 0.0;
  m_pastTransition = false;
  m_manager->requestRedraw();
  m_yawOffset = 0.0f;
  m_pitchOffset = 0.0f;
  if (!m_path || m_path->getPointCount() < 2 || !m_collisionInfo) {
    LOG_ERROR("A camera path to follow needs collision info and at least two states.");
    return false;
  }
  const Camera& camera = m_manager->getCamera();
  const trDatum& datum = m_manager->getDatum();
  // Built only once: m_path is replaced by its own wrapper below, so repeating this when the mode
  // is enabled again after the turn would wrap it a second time.
  if (!m_prepared) {
    const INIFile& ini = m_manager->getConfiguration();
    const double acceleration = ini.get(SETTING_NM_FLYTO_ACCELERATION);
    const double turning = ini.get(SETTING_NM_FLYTO_TURNING_SPEED) * kPi;
    const CameraState s0 = m_path->state(0);
    const CameraState s1 = m_path->state(1);
    ReparameterizedCameraPath* timed = nullptr;
    if ((camera.getPosition() - s0.position).length() > 1.0) {
      CartesianPathCameraPath* transition = CartesianPathCameraPath::createTransitionPath(
          s0.position, (s1.position - s0.position).normalized(), s0.target,
          (s1.target - s0.target).normalized(), m_collisionInfo, datum, &camera,
          FlightPathSettings(m_manager->getSettings()));
      m_transitionLength = transition->getPathLength();
      auto* combined = new CombinedCameraPath();
      combined->addCameraPath(transition);
      // The transition is added first, so time 0 lies at its start. From release() until the reset
      // below m_path is empty and must not be used.
      combined->addCameraPath(m_path.release());
      timed = new ReparameterizedCameraPath(combined, datum);
      timed->addSpeedSection(0.0, ini.get(SETTING_NM_FLYTO_SPEED_TRANSITION), acceleration,
                             turning, true);
    } else {
      m_transitionLength = 0.0;
      timed = new ReparameterizedCameraPath(m_path.release(), datum);
      timed->addSpeedSection(0.0, ini.get(SETTING_NM_FLYTO_SPEED), acceleration, turning, true);
    }
    m_path.reset(timed);
    timed->getPathLength();
    m_prepared = true;
  }

  // Turn toward the path first; the manager resumes this mode afterwards.
  const CameraState start = m_path->state(0);
  const Vector3<double> d = (start.target - start.position).normalized();
  // For unit vectors a difference of 0.01 is an angle of about 0.57 degrees; smaller deviations
  // start playback without a turn.
  if ((d - camera.getForwardVector()).length() > 0.01) {
    auto* turn = new FlyToDirectionNavigationMode(m_manager, m_collisionInfo, start.position, d,
                                                  normalAt(datum, start.position));
    m_manager->startTransition(turn, this, nullptr);
    return false;
  }
  return true;
}

// Walks the path, summing straight chords until the sum reaches goal, and returns the time there.
// A step that overshoots is halved and retried. With 100 m per time unit and a goal of 12, the
// walk accepts 5 and 10, rejects 15 and 12.5, accepts 11.25, and closes in from there.
double FollowPathNavigationMode::findStartTime(double goal) const {
  if (!(goal > 0.0))
    return 0.0;
  const double end = m_path->getPathLength();
  double p = 0.0, a = 0.0, step = 0.05;
  Vector3<double> here = m_path->interpolatedState(p).position;
  // A goal beyond the end of the path starts playback at the end.
  for (int i = 0; a < goal && p < end && i < kMaxSearchSteps; ++i) {
    const Vector3<double> next = m_path->interpolatedState(p + step).position;
    const double reached = a + (next - here).length();
    // An overshoot is accepted once it is within 1e-6 or the step is down to about 2e-6, which
    // keeps the halving from going on forever.
    if (step > 2e-6 && reached - goal > 1e-6) {
      step /= 2.0;
      continue;
    }
    p += step;
    a = reached;
    here = next;
    // Grow again after a halving, so that a slow stretch is not crossed in
    // the smallest steps.
    step = std::min(step * 2.0, 0.05);
  }
  // The last step may have run past the end of the path.
  return std::min(p, end);
}

// Sums chords between samples, with a shorter last one ending exactly at to: from 0 to 0.12 with
// step 0.05 it samples 0.05, 0.10 and 0.12. Yields 0 for an empty or reversed range, so callers
// must order the bounds.
double FollowPathNavigationMode::computePassedDistance(double from, double to, double step) const {
  if (!m_path || !(step > 0.0) || !std::isfinite(from) || !std::isfinite(to) || !(to > from))
    return 0.0;
  double sum = 0.0;
  Vector3<double> previous = m_path->interpolatedState(from).position;
  for (double x = from + step; x < to; x += step) {
    const Vector3<double> here = m_path->interpolatedState(x).position;
    sum += (here - previous).length();
    previous = here;
  }
  return sum + (m_path->interpolatedState(to).position - previous).length();
}

void FollowPathNavigationMode::updateCamera() {
  AnimationTimeSupplier* clock = AnimationTimeSupplier::getSupplier();
  if (m_startPosition > 0.0) {
    // The start position counts from the given path, so the transition flight in front of it is
    // added. Resetting it to -1 makes the jump happen once.
    const double goal = m_startPosition + m_transitionLength;
    m_playbackTime = findStartTime(goal);
    m_passedDistance = goal;
    m_startPosition = -1.0;
    m_pastTransition = true;
  } else {
    m_playbackTime = clock->getCurrentTime();
  }

  const double t = m_playbackTime * clock->getAnimationSpeed();
  const double m = speedMultiplier();
  const double T = m_path->getPathLength();
  // Besides running off either end, playback finishes when rewinding would re-enter the transition
  // flight after the camera had left it.
  if (t < 0.0 || t >= T || (m_pastTransition && m < 0.0 && m_transitionLength > m_passedDistance)) {
    m_manager->transitionCompleted(false); // deletes this mode
    return;
  }

  const CameraState st = m_path->interpolatedState(t);
  const trDatum& datum = m_manager->getDatum();
  const Vector3<double> n = normalAt(datum, st.position);
  Vector3<double> position = st.position;
  int side = -1;
  if (!m_collisionInfo->isValidPosition(position, &side)) {
    LOG_WARNING(10, "collisionInfo clamps " << position);
    position = m_collisionInfo->findValidPosition(position, side);
  }
  // Measured after the clamp, so the lift applies to the corrected position: with a minimum of 20
  // and a clearance of 5, the camera rises 15 along the datum normal.
  const double clearance = m_collisionInfo->getHeightOverTerrain(position, true);
  if (m_minFlightHeight > clearance)
    position += normalAt(datum, position) * (m_minFlightHeight - clearance);

  // Look around relative to the path's view.
  m_yawOffset -= float(getAxis(GenericInputDevice::Axis5) * 180.0 / kPi);
  m_pitchOffset -= float(getAxis(GenericInputDevice::Axis3) * 180.0 / kPi);
  // Keeps the accumulated angles small enough for float precision; fmod keeps the sign, so -370
  // becomes -10.
  m_yawOffset = std::fmod(m_yawOffset, 360.0f);
  m_pitchOffset = std::fmod(m_pitchOffset, 360.0f);

  Camera& camera = m_manager->getCamera();
  // Aims from the corrected position, so the target stays in view after a clamp or lift. This also
  // resets the orientation every frame, which is why the accumulated offsets can be applied in
  // full below without compounding.
  camera.setLookAt(position, position + (st.target - position).normalized() * 10000.0, n);
  const float y = m_yawOffset * kPiF / 180.0f;
  const float p = m_pitchOffset * kPiF / 180.0f;
  const float cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p);
  // Yaw times pitch; the loop multiplies its transpose onto the orientation. With both offsets 0
  // it is the identity and the path's view is unchanged.
  const float R[3][3] = {{cy, sy * sp, sy * cp}, {0.0f, cp, -sp}, {-sy, cy * sp, cy * cp}};
  const Matrix3x3T<double> O = camera.getOrientation();
  Matrix3x3T<double> turned;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k)
        sum += R[k][i] * float(O.at(k, j));
      turned.at(i, j) = double(sum);
    }
  camera.setOrientation(turned);

  const double previous = m_playbackTime;
  if (m_fixedTimeStep)
    m_playbackTime += m_manager->getConfiguration().get(SETTING_BENCHMARK_STEP_SIZE);
  else
    m_playbackTime += getFrameTime() * m;
  // Rewinding stops at the start of the path; a negative time would end the mode in the next
  // frame.
  if (m_playbackTime < 0.0)
    m_playbackTime = 0.0;
  clock->suggestTime(float(m_playbackTime));

  // The bounds are sorted because computePassedDistance yields 0 for a reversed range; the sign
  // then subtracts the distance when rewinding. While paused both times are equal and nothing is
  // added.
  m_passedDistance += sign(m) * computePassedDistance(std::min(previous, m_playbackTime),
                                                      std::max(previous, m_playbackTime), 0.05);
  // Stays set once reached, until enable clears it, so a later rewind can tell that the transition
  // was already behind the camera.
  if (m_passedDistance > m_transitionLength)
    m_pastTransition = true;
}
