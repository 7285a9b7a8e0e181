/*
 * Flies the camera to a target above the terrain; a second mode turns it to a given direction
 * while it settles at a point. Each frame updateCamera lets the movement and altitude steps change
 * the position, then the bearing, roll and elevation steps turn the view, and writes the pose to
 * the camera at the end. Until then the camera still holds the old pose, while the arguments carry
 * the new one. The flight completes once time has passed and no step reports that it is running.
 */
#include "engine/navigation/modes/FlyToNavigationMode.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/navigation/GeometryHelpers.h"
#include "engine/navigation/modes/NavigationHost.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using korvanemath::kPi;
using navigationmath::kQuarterPi;
using navigationmath::sign;

// Rounding can take the cosine of two unit vectors slightly outside -1 to 1, where acos gives NaN.
double clampedAcos(double x) { return std::acos(std::max(-1.0, std::min(1.0, x))); }

using navigationmath::horizontal;

// How far the target lies ahead of c along the level direction h. The
// chord's level part measures that near c, but beyond a quarter of the
// globe it shrinks again, to nothing at the far side, where a flight
// would not start at all: there the way is the arc over the globe.
double distanceAhead(const Vector3<double>& target, const Vector3<double>& c, const Vector3<double>& h) {
  const double chord = (target - c).dot(h);
  if (target.dot(c) >= 0.0)
    return chord;
  // Angle at the globe's centre times the target's radius: at 6,371,000 m and 2 radians this is
  // 12,742,000 m, where the level part of the chord is about 5,793,000 m.
  return std::atan2(target.cross(c).length(), target.dot(c)) * target.length();
}

Vector3<double> rotate(const Vector3<double>& axis, double angle, const Vector3<double>& v) {
  return QuaternionT<double>::fromAxisAngle(axis, angle).rotate(v);
}

} // namespace

// These values are shared by all flights and hold until a constructor calls loadParameters. The
// angular ones are in radians.
float FlyToNavigationMode::FlyTo_Max_Turning_Speed = float(0.5 * kPi);
float FlyToNavigationMode::FlyTo_Max_Pitch_Speed = float(kPi);
float FlyToNavigationMode::FlyTo_Max_Roll_Speed = float(0.5 * kPi);
int FlyToNavigationMode::FlyTo_Max_Speed = 6000;
int FlyToNavigationMode::FlyTo_Max_Climb_Speed = 3000;
int FlyToNavigationMode::FlyTo_Max_Climb_Speed_ISO = 600;
int FlyToNavigationMode::FlyTo_Max_Fall_Speed_ISO = 3000;
float FlyToNavigationMode::FlyTo_Distance_Height_Factor = 0.3f;
double FlyToNavigationMode::FlyTo_Acceleration_Time = 2.0;
double FlyToNavigationMode::FlyTo_SpeedHeightDependenceFactor = 0.5;
double FlyToNavigationMode::FlyTo_DecelerationDistance = 2000.0;
double FlyToNavigationMode::FlyTo_MaxClimbHeight = 6000.0;
float FlyToNavigationMode::FlyTo_AngularAcceleration = float(0.1 * kPi);

FlyToNavigationMode::FlyToNavigationMode(NavigationHost* manager, const CollisionInfo* info,
                                         Vector3<double> target, double height, double distance,
                                         bool turnOnly)
    : NavigationMode(manager, "NM_FLYTO"), m_collisionInfo(info), m_target(target),
      m_finalDistance(std::max(distance, 0.0)), m_height(height), m_turnOnly(turnOnly) {
  if (!info)
    throw std::runtime_error("No Collision Info Object supplied!");
  // Fixed at construction: the collision height at the target plus the wanted height above it.
  m_targetAltitude = info->getCollisionHeight(target, true) + height;
  loadParameters();
}

// Overwrites the shared values, so building a new mode also changes them for one already flying.
// Angular settings are given in units of pi: 0.5 becomes a quarter turn per second.
void FlyToNavigationMode::loadParameters() {
  const INIFile& ini = m_manager->getConfiguration();
  FlyTo_Max_Turning_Speed = float(ini.get(SETTING_NM_FLYTO_TURNING_SPEED) * kPi);
  FlyTo_Max_Pitch_Speed = float(ini.get(SETTING_NM_FLYTO_PITCH_SPEED) * kPi);
  FlyTo_Max_Roll_Speed = float(ini.get(SETTING_NM_FLYTO_ROLL_SPEED) * kPi);
  FlyTo_Max_Speed = ini.get(SETTING_NM_FLYTO_SPEED);
  FlyTo_Max_Climb_Speed = ini.get(SETTING_NM_FLYTO_CLIMB_SPEED);
  FlyTo_Max_Climb_Speed_ISO = ini.get(SETTING_NM_FLYTO_ISO_CLIMB_SPEED);
  FlyTo_Max_Fall_Speed_ISO = ini.get(SETTING_NM_FLYTO_ISO_FALL_SPEED);
  FlyTo_Distance_Height_Factor = ini.get(SETTING_NM_FLYTO_ISO_DISTANCE_TO_HEIGHT_FACTOR);
  FlyTo_Acceleration_Time = ini.get(SETTING_NM_FLYTO_ACCELERATION_TIME);
  const double k = ini.get(SETTING_NM_FLYTO_SPEED_HEIGHT_DEPENDENCE_FACTOR);
  // Kept within 0 to 1 because it weighs two parts of the speed against each other; NaN fails the
  // comparison and becomes 0.
  FlyTo_SpeedHeightDependenceFactor = k > 0.0 ? std::min(k, 1.0) : 0.0;
  FlyTo_DecelerationDistance = ini.get(SETTING_NM_FLYTO_DECELERATION_DISTANCE);
  FlyTo_MaxClimbHeight = ini.get(SETTING_NM_FLYTO_MAX_CLIMB_HEIGHT);
  FlyTo_AngularAcceleration = float(ini.get(SETTING_NM_FLYTO_ANGULAR_ACCELERATION) * kPi);
}

Vector3<double> FlyToNavigationMode::normalAt(const Vector3<double>& p) const {
  const trDatum& datum = m_manager->getDatum();
  return datum.getNormalVector(datum.toGeodetic(p)).normalized();
}

double FlyToNavigationMode::heightOf(const Vector3<double>& p) const {
  double h = 0.0;
  m_manager->getDatum().toGeodetic(p, h);
  return h;
}

bool FlyToNavigationMode::enable(bool) {
  m_elapsedTime = 0.0;
  // Beyond a quarter of the globe the way is measured as the arc, and the
  // ground turns far enough under the flight to need the view turned with it.
  m_overTheGlobe = m_target.dot(m_manager->getCamera().getPosition()) < 0.0;
  // A target at an invalid position is not approached; the camera merely turns towards it.
  if (!m_collisionInfo->isValidPosition(m_target, nullptr))
    m_turnOnly = true;
  m_manager->requestRedraw();
  return true;
}

double FlyToNavigationMode::getFrameTime() {
  // Milliseconds to seconds, with a cap so that a long pause does not become one big jump: 400 ms
  // counts as 0.25 s.
  return std::min(double(m_manager->getTimeSinceRedraw()) / 1000.0, 0.25);
}

void FlyToNavigationMode::updateCamera() {
  bool running = false;
  m_elapsedTime += getFrameTime();
  Camera& camera = m_manager->getCamera();
  Vector3<double> p = camera.getPosition();
  Vector3<double> f = camera.getForwardVector();
  Vector3<double> u = camera.getUpVector();
  const Vector3<double> n = normalAt(p);

  // Taken before anything moves and passed by value, so the steps work from the same figures even
  // after the position has changed.
  CameraHelpParameters r;
  getTargetDirection(p, r.targetDirection, r.horizontalDirection);
  r.projectedDirection = getProjectedDirection();
  r.distanceAhead = distanceAhead(m_target, p, r.horizontalDirection);
  r.speed = getAccelerationFactor() * FlyTo_Max_Speed;
  r.horizontalDistance = horizontal(m_target - p, n).length();
  r.collisionHeight = m_collisionInfo->getCollisionHeight(p, true);
  r.normal = n;

  if (!m_turnOnly) {
    bool movedA = false, movedB = false;
    controlCameraMovement(p, movedA, r);
    controlCameraAltitude(p, movedB, r);
    running = movedA || movedB;
    // The view travels with the camera over the globe: there the ground
    // turns under it (half the globe turns it upside down), and a view left
    // as it was would tilt the horizon, steer by a heading it no longer has
    // and pitch about a tilted axis, never coming to rest.
    if (m_overTheGlobe) {
      const Vector3<double> turned = normalAt(p);
      const Vector3<double> axis = n.cross(turned);
      // Sine and cosine together keep the tiny angle of one frame accurate, which acos near 1
      // would not.
      const double angle = std::atan2(axis.length(), n.dot(turned));
      if (angle > 0.0) {
        f = rotate(axis.normalized(), angle, f);
        u = rotate(axis.normalized(), angle, u);
      }
    }
  }
  // From here on the steps can set running but do not clear it, so movement found above still
  // counts. Elevation comes after bearing because it pitches about the side axis of the turned
  // view.
  controlCameraBearing(p, f, u, running, r);
  controlCameraRoll(p, f, u, running);
  controlCameraElevation(p, f, u, running);
  camera.setLookAt(p, p + f * 1000000.0, u);
  // In a frame without elapsed time nothing moves, which must not be taken for arrival.
  if (!running && m_elapsedTime > 0.0)
    m_manager->transitionCompleted(false); // deletes this mode
}

void FlyToNavigationMode::getTargetDirection(Vector3<double> p, Vector3<double>& d,
                                             Vector3<double>& h) {
  d = (m_target - p).normalized();
  h = horizontal(d, normalAt(p)).normalized();
}

// Reads the camera and not the pose being worked out, so during a frame it gives the heading the
// frame started with. The limit of 0.995 is about 5.7 degrees from the vertical.
Vector3<double> FlyToNavigationMode::getProjectedDirection() {
  const Camera& camera = m_manager->getCamera();
  const Vector3<double> n = normalAt(camera.getPosition());
  const Vector3<double> F = camera.getForwardVector().normalized();
  // Looking almost straight up, the forward vector says nothing of the heading.
  if (F.dot(n) > 0.995)
    return horizontal(camera.getUpVector(), n).normalized();
  return horizontal(F, n).normalized();
}

// The angle carries no sign, and anything below about 2.6 degrees counts as 0.
double FlyToNavigationMode::calculateBearingDifference(Vector3<double>, Vector3<double> d) {
  const double x = getProjectedDirection().dot(d);
  return x <= 0.999 ? clampedAcos(x) : 0.0;
}

// Signed angle about n that turns the level part of v onto t, limited to maxAngle either way. When
// v is within about 26 degrees of the vertical, alt stands in for it. With n = (0,0,1), v =
// (1,0,0) and t = (0,1,0) the result is +pi/2. NaN becomes 0, so a degenerate direction causes no
// turn.
double FlyToNavigationMode::getClampedPlaneVectorAngle(Vector3<double> v, Vector3<double> alt,
                                                       Vector3<double> t, Vector3<double> n,
                                                       double maxAngle) {
  Vector3<double> w = std::abs(v.dot(n)) < 0.9 ? horizontal(v, n) : horizontal(alt, n);
  w = w.normalized();
  const double x = w.dot(t);
  if (x >= 1.0)
    return 0.0;
  double angle = clampedAcos(x) * sign(w.cross(t).dot(n));
  angle = std::max(-maxAngle, std::min(angle, maxAngle));
  return std::isnan(angle) ? 0.0 : angle;
}

double FlyToNavigationMode::getAccelerationFactor() {
  const Vector3<double> c = m_manager->getCamera().getPosition();
  Vector3<double> d, h;
  getTargetDirection(c, d, h);
  const double heightC = heightOf(c);
  const double ahead = distanceAhead(m_target, c, h);
  const double ch = m_collisionInfo->getCollisionHeight(c, true);
  // Ramps up linearly from 0: one second into an acceleration time of 2 gives 0.5.
  const double accelerate = std::min(m_elapsedTime / FlyTo_Acceleration_Time, 1.0);
  // The 0.2 keeps the flight from creeping ever more slowly towards its goal. With a deceleration
  // distance of 2000, braking starts 1600 m out, and 1000 m gives 0.7.
  const double decelerate = std::min(ahead / FlyTo_DecelerationDistance + 0.2, 1.0);
  const double k = FlyTo_SpeedHeightDependenceFactor;
  // k is the share of the speed that depends on the height above the collision surface; at 0.5
  // half the speed is kept at any height.
  const double heightFactor = getSpeedAtHeight(heightC - ch) * k + (1.0 - k);
  return heightFactor * decelerate * accelerate;
}

// The flight sets off once the heading is within a quarter pi of the target; m_moving then lets it
// go on even if the bearing error grows again. The factor 0.99 leaves a tolerance at the end: for
// a final distance of 100 m it stops from about 101 m.
void FlyToNavigationMode::controlCameraMovement(Vector3<double>& p, bool& moved,
                                                CameraHelpParameters r) {
  // The camera advances along its own heading; the bearing control steers.
  if ((calculateBearingDifference(p, r.horizontalDirection) < kQuarterPi || m_moving) &&
      0.99 * r.distanceAhead > m_finalDistance) {
    const Vector3<double> heading = getProjectedDirection();
    const double remaining = r.distanceAhead - m_finalDistance;
    double step = std::min(getFrameTime() * r.speed, remaining);
    // The last step along a heading a little off lands beside the target.
    // Where the flight does not end there (on a target it must reach
    // itself, at no distance, the next step lands beside it again, for
    // ever), the step goes no further than the point of the heading
    // nearest the target.
    const double along = heading.dot(r.horizontalDirection);
    // For example, 100 m remaining on a heading 20 degrees off becomes a step of 94 m.
    if (step == remaining && along > 0.0 && !endsAt(p + heading * step))
      step = remaining * along;
    p += heading * step;
    moved = true;
    m_moving = true;
  }
  const Vector3<double> current = m_manager->getCamera().getPosition();
  // An invalid step is taken back entirely and counts as no movement, so a blocked flight can end.
  // A camera that already stands at an invalid position may move on, or it could not get out.
  if (!m_collisionInfo->isValidPosition(p, nullptr) &&
      m_collisionInfo->isValidPosition(current, nullptr)) {
    p = current;
    moved = false;
  }
}

bool FlyToNavigationMode::endsAt(const Vector3<double>& p) {
  Vector3<double> d, h;
  getTargetDirection(p, d, h);
  // The negation of the distance test in controlCameraMovement; the two must stay in step. Written
  // this way, NaN counts as arrived.
  return !(0.99 * distanceAhead(m_target, p, h) > m_finalDistance);
}

void FlyToNavigationMode::controlCameraAltitude(Vector3<double>& p, bool& moved,
                                                CameraHelpParameters r) {
  // p already includes this frame's horizontal move, while the distances in r are from before it.
  const double hp = heightOf(p);
  const double dh = m_targetAltitude - hp;
  const double remaining = r.distanceAhead - m_finalDistance;
  const double ch = m_collisionInfo->getCollisionHeight(p, true);
  const double bearing = calculateBearingDifference(p, r.horizontalDirection);
  const double accel = getAccelerationFactor();

  // The farther the target, the higher the iso surface the flight follows.
  const double iso = m_collisionInfo->getHeightDependentIsoSurfaceHeight(
      p, std::max(remaining, 0.0) * FlyTo_Distance_Height_Factor);
  // A height difference from the present position, like dh. It takes over when it lies above the
  // target altitude; a value that is not finite is ignored.
  const double cruise = std::min(iso + m_height, FlyTo_MaxClimbHeight) - hp;
  const bool cruising = std::isfinite(cruise) && cruise > dh;

  // Acts when the camera is below the collision height, when it roughly faces the target and is
  // more than 5 off in altitude, or when it cruises outside the deceleration distance. Otherwise
  // moved stays as it was, so a remaining error of up to 5 does not hold the flight open.
  if (!(ch > hp || (bearing < kQuarterPi && std::abs(dh) > 5.0) ||
        (cruising && r.distanceAhead > FlyTo_DecelerationDistance)))
    return;

  double rate = FlyTo_Max_Climb_Speed * accel;
  if (!(m_finalDistance > r.distanceAhead))
    // Reach the target altitude when the horizontal flight arrives.
    rate = std::min(rate, std::abs(dh) * r.speed / std::abs(remaining));
  // Without cruising the step heads straight for the target altitude. The limit above makes both
  // motions end together: 300 m of altitude with 3000 m to go at 1000 m/s gives 100 m/s.
  double goal = dh;
  if (cruising) {
    goal = cruise;
    rate = accel * (cruise < 0.0 ? FlyTo_Max_Fall_Speed_ISO : FlyTo_Max_Climb_Speed_ISO);
  }
  double step = sign(goal) * rate * getFrameTime();
  if (std::abs(goal) < std::abs(step))
    step = goal;
  // Staying out of the ground outranks the rate limit: at height 90 over a collision height of
  // 100, a step of 2 becomes 10.
  step = std::max(step, ch - hp);
  p += r.normal * step;
  moved = std::abs(step) > 0.0001;
}

void FlyToNavigationMode::controlCameraBearing(Vector3<double> p, Vector3<double>& f,
                                               Vector3<double>& u, bool& running,
                                               CameraHelpParameters r) {
  const double theta =
      getClampedPlaneVectorAngle(f, u, r.horizontalDirection, r.normal, 2.0 * kPi);
  // An infinite value marks the first frame; the error found then is the reference for speeding up
  // below.
  if (std::isinf(m_initialBearingError))
    m_initialBearingError = std::abs(theta);

  // In the first frame the acceleration limit below comes out as 0, so without a minimum the turn
  // would not start.
  double minimumRate = 0.01;
  if (!(m_finalDistance > r.distanceAhead)) {
    const Vector3<double> n = normalAt(m_manager->getCamera().getPosition());
    const double hd = horizontal(m_target - p, n).length();
    // The sine of the angle between heading and target. At 1000 m/s, 4000 m away and a sine of 0.5
    // the radius is 4000 m and the minimum rate 0.25 radians per second; turning more slowly, the
    // flight would circle the target without reaching it.
    const double s = r.normal.cross(r.projectedDirection).normalized().dot(r.horizontalDirection);
    // The speed over the radius of the circle tangent to the heading through the target.
    minimumRate = r.speed / std::abs(hd / (2.0 * s));
  }
  const double alpha = FlyTo_AngularAcceleration;
  // The highest rate from which the turn can still brake to rest within the remaining angle: with
  // 0.314 as acceleration and 0.5 radians left, the root of 0.314, or 0.56.
  double omega = std::min(std::sqrt(2.0 * alpha * std::abs(theta)), double(FlyTo_Max_Turning_Speed));
  // The same rule measured from the start, giving a smooth run-up. It is negative when the error
  // has grown past the first one; the limit is then skipped, as there is no root to take.
  const double rest = 2.0 * alpha * (m_initialBearingError - std::abs(theta));
  if (rest >= 0.0)
    omega = std::min(omega, std::sqrt(rest));
  omega = std::max(omega, minimumRate);

  if (std::abs(theta) <= 0.00005)
    return;
  const double dt = getFrameTime();
  // The last step takes exactly the remaining angle, so the view does not swing past the target.
  double step = std::abs(theta) <= dt * omega ? theta : sign(theta) * omega * dt;
  if (std::isnan(step))
    step = 0.0;
  // Turning both vectors about the same normal leaves the elevation and the angle between them
  // unchanged.
  f = rotate(r.normal, step, f.normalized());
  u = rotate(r.normal, step, u);
  // Smaller errors are still corrected above but no longer keep the flight running.
  if (std::abs(theta) > 0.005)
    running = true;
}

// The difference of the two angles from the vertical, positive when the view is below the target.
// A level view (90 degrees) with the target 10 degrees below the horizon (100 degrees) gives -10
// degrees, so the view must pitch down.
double FlyToNavigationMode::calculateElevationDifference(Vector3<double> p, Vector3<double> f,
                                                         Vector3<double>, Vector3<double>) {
  const Vector3<double> n = normalAt(p);
  Vector3<double> d, h;
  getTargetDirection(p, d, h);
  const Vector3<double> fh = horizontal(f, n).normalized();
  // A target behind the camera counts at the same elevation in front of it.
  if (fh.dot(h) < 0.0)
    d = (n * (2.0 * d.dot(n)) - d).normalized();
  return clampedAcos(f.dot(n)) - clampedAcos(d.dot(n));
}

void FlyToNavigationMode::controlCameraElevation(Vector3<double> p, Vector3<double>& f,
                                                 Vector3<double>& u, bool& running) {
  const Vector3<double> F = f.normalized();
  const Vector3<double> U = u.normalized();
  // Points to the side, so a positive angle about it raises the view towards the up vector,
  // matching the sign of the elevation difference.
  const Vector3<double> axis = F.cross(U).normalized();
  const Vector3<double> none;
  // Both errors use the already turned view and differ only in position, so their difference is
  // what the move added. Growing from 0.010 to 0.014 within 0.02 s adds 0.2 radians per second to
  // the rate.
  const double e1 =
      calculateElevationDifference(m_manager->getCamera().getPosition(), f, none, none);
  const double e2 = calculateElevationDifference(p, f, none, none);
  if (std::isinf(m_initialElevationError))
    m_initialElevationError = std::abs(e2);
  const double dt = getFrameTime();
  // Make up for the error this frame's move added.
  const double compensation = dt > 0.0 ? std::max(std::abs(e2) - std::abs(e1), 0.0) / dt : 0.0;
  if (std::abs(e2) <= 0.001)
    return;
  const double alpha = FlyTo_AngularAcceleration;
  // The same braking and run-up limits as for the bearing, with the pitch speed as the cap.
  double omega = std::min(std::sqrt(2.0 * alpha * std::abs(e2)), double(FlyTo_Max_Pitch_Speed));
  const double rest = 2.0 * alpha * (m_initialElevationError - std::abs(e2));
  if (rest >= 0.0)
    omega = std::min(omega, std::sqrt(rest));
  // The compensation comes on top of the limited rate; otherwise a fast approach could tilt the
  // target away quicker than the view follows.
  omega = compensation + std::max(omega, 0.01);
  if (std::abs(e2) > 0.002)
    running = true;
  double step = std::abs(e2) <= dt * omega ? e2 : sign(e2) * dt * omega;
  if (std::isnan(step))
    step = 0.0;
  f = rotate(axis, step, F);
  u = rotate(axis, step, u);
}

// A plain flight leaves the roll alone; the direction mode overrides this step.
void FlyToNavigationMode::controlCameraRoll(Vector3<double>, Vector3<double>&, Vector3<double>&,
                                            bool&) {}

// ---- FlyToDirectionNavigationMode ------------------------------------------

FlyToDirectionNavigationMode::FlyToDirectionNavigationMode(NavigationHost* manager,
                                                           const CollisionInfo* info,
                                                           Vector3<double> target,
                                                           Vector3<double> direction,
                                                           Vector3<double> fallback)
    : FlyToNavigationMode(manager, info, target, 0.0, 0.5, false),
      m_desiredDirection(direction.normalized()), m_fallbackDirection(fallback.normalized()) {}

bool FlyToDirectionNavigationMode::enable(bool flag) {
  // Replaces the altitude the constructor derived from the collision height with the target's own
  // height, since the target is the exact place to settle at.
  m_targetAltitude = heightOf(m_target);
  // Has to come before the flag is cleared, because the base call sets it.
  const bool result = FlyToNavigationMode::enable(flag);
  // Turning to a direction stays near where it is.
  m_overTheGlobe = false;
  const Vector3<double> c = m_manager->getCamera().getPosition();
  // Both start values feed the height blend in controlCameraAltitude.
  m_initialHorizontalDistance = horizontal(m_target - c, normalAt(c)).length();
  m_initialCameraHeight = heightOf(c);
  return result;
}

// Gives the wanted view and not the way to the target, so the inherited bearing and elevation
// steps turn the camera to that view. The limit of 0.05 is about 2.9 degrees from the vertical.
void FlyToDirectionNavigationMode::getTargetDirection(Vector3<double> p, Vector3<double>& d,
                                                      Vector3<double>& h) {
  const Vector3<double> n = normalAt(p);
  d = m_desiredDirection;
  h = horizontal(m_desiredDirection, n);
  // A nearly vertical view has no heading of its own.
  if (h.length() < 0.05)
    h = horizontal(m_fallbackDirection, n);
  h = h.normalized();
}

// Moves straight towards the target whatever the heading, at full speed and without a run-up. The
// step is capped by the distance left, so it cannot overshoot.
void FlyToDirectionNavigationMode::controlCameraMovement(Vector3<double>& p, bool& moved,
                                                         CameraHelpParameters) {
  const Vector3<double> offset = horizontal(m_target - p, normalAt(p));
  const double hd = offset.length();
  if (0.99 * hd > m_finalDistance) {
    p += offset.normalized() * std::min(getFrameTime() * FlyTo_Max_Speed, hd);
    moved = true;
  }
  const Vector3<double> current = m_manager->getCamera().getPosition();
  if (!m_collisionInfo->isValidPosition(p, nullptr) &&
      m_collisionInfo->isValidPosition(current, nullptr)) {
    p = current;
    moved = false;
  }
}

void FlyToDirectionNavigationMode::controlCameraAltitude(Vector3<double>& p, bool& moved,
                                                         CameraHelpParameters) {
  const double hp = heightOf(p);
  double desired = m_targetAltitude;
  // Also keeps the division below away from a distance near 0. From 100 m away at height 500 to a
  // target at 200, 25 m left gives 200 + 0.25 * 300 = 275.
  if (m_initialHorizontalDistance > 0.5) {
    Vector3<double> d, h;
    getTargetDirection(p, d, h);
    // Blend linearly from the start height to the target height.
    desired += ((m_target - p).dot(h) / m_initialHorizontalDistance) *
               (m_initialCameraHeight - m_targetAltitude);
  }
  const double ch = m_collisionInfo->getCollisionHeight(p, true);
  double goal = desired;
  // Lifted by the ground, the camera may never reach the target altitude; moved is left alone then
  // so that the flight can still end.
  if (ch > desired)
    goal = ch;
  else
    moved = std::abs(hp - m_targetAltitude) > 5.0;
  // Sets the height in one go, with no climb rate.
  p += normalAt(p) * (goal - hp);
}

void FlyToDirectionNavigationMode::controlCameraRoll(Vector3<double>, Vector3<double>& f,
                                                     Vector3<double>& u, bool& running) {
  // Rolling waits until the view is within about 0.002 radians of the wanted direction, as turning
  // the view would change the roll again.
  if (!(m_desiredDirection.dot(f) > 0.999998))
    return;
  // Both up vectors are reduced to their parts square to the view, where the angle between them is
  // the roll. If either part is too short to give a direction, the error stays 0 and no roll takes
  // place.
  const Vector3<double> upNow = u - f * u.dot(f);
  const Vector3<double> want = m_fallbackDirection - f * m_fallbackDirection.dot(f);
  double error = 0.0;
  if (upNow.length() >= 0.001 && want.length() >= 0.1)
    error = clampedAcos(want.normalized().dot(upNow.normalized())) *
            (upNow.cross(want).dot(f) < 0.0 ? -1.0 : 1.0);
  if (std::abs(error) <= 0.0005)
    return;
  // At half a pi per second and a frame of 0.02 s the roll is limited to about 0.031 radians.
  const double limit = getFrameTime() * FlyTo_Max_Roll_Speed;
  const double step = std::abs(error) <= limit ? error : sign(error) * limit;
  u = rotate(f, step, u);
  if (std::abs(error) > 0.005)
    running = true;
}
