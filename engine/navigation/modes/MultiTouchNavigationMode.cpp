/*
 * Turns touch gestures into immediate camera changes. Each gesture callback picks a 2D or a 3D
 * handler by m_Is2DMode; the handler reads the pose from the manager's camera, computes a new one
 * and writes it straight back, so updateCamera has nothing left to do. Handlers that move the
 * camera by a drag or a pinch convert the gesture into world units and pass the result through the
 * collision info. Changes set m_redraw, which isRedrawNecessary reports once and clears. Gestures
 * arrive only between enable and disable, tracked by m_listening.
 */
#include "engine/navigation/modes/MultiTouchNavigationMode.h"

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/modes/NavigationHost.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/navigation/modes/CameraTurns.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// A vector no longer than the double epsilon yields the null vector instead of a division by
// almost zero.
Vector3<double> unit(const Vector3<double>& v) {
  const double l = v.length();
  return l <= 2.220446049250313e-16 ? Vector3<double>::null : v / l;
}

// Builds the quaternion from half the angle, real part first, so the axis must have length 1. For
// a quarter turn both cosine and sine are about 0.7071.
QuaternionT<double> rot(const Vector3<double>& axis, double angle) {
  const double s = std::sin(angle / 2.0);
  return {std::cos(angle / 2.0), axis.x * s, axis.y * s, axis.z * s};
}

// Keeps one pinch between a quarter and four times. Callers divide by the result, so zero,
// negative and NaN scales all have to end up at 0.25.
float clampScale(float scale) {
  if (std::isnan(scale))
    return 0.25f;
  return std::max(0.25f, std::min(scale, 4.0f));
}

} // namespace

MultiTouchNavigationMode::MultiTouchNavigationMode(NavigationHost* manager, bool is2D)
    : NavigationMode(manager, is2D ? "MultiTouchNavigation2D" : "MultiTouchNavigation"),
      m_Is2DMode(is2D) {}

// Covers destruction while still enabled; after disable the flag is false and nothing is
// unregistered twice.
MultiTouchNavigationMode::~MultiTouchNavigationMode() {
  if (m_listening)
    unregisterMultiTouchGestureListener(this);
}

const CollisionInfo* MultiTouchNavigationMode::collisionInfo() const {
  return getCollisionAPI().getCollisionInfo();
}

bool MultiTouchNavigationMode::enable(bool) {
  // The view is turned before the collision test, so that the test corrects the pose the mode will
  // really start from.
  if (m_Is2DMode)
    lookStraightDown();
  handleCollision();
  // Repeated enable calls without a disable between them must not register the listener twice.
  if (!m_listening) {
    registerMultiTouchGestureListener(this);
    m_listening = true;
  }
  return true;
}

void MultiTouchNavigationMode::disable(bool) {
  LOG_INFO(10, "Disabled navigation mode instance " << static_cast<const void*>(this));
  if (m_listening) {
    unregisterMultiTouchGestureListener(this);
    m_listening = false;
  }
}

void MultiTouchNavigationMode::updateCamera() { LOG_INFO(50, "UPDATING CAM!!!!!! ---------------"); }

void MultiTouchNavigationMode::setCamera(Vector3<double> position, Vector3<double> target,
                                         Vector3<double> up) {
  m_manager->getCamera().setLookAt(position, target, up);
  m_redraw = true;
}

// Reading consumes the flag: a second call returns false until another change. The first call
// after construction returns true, because m_redraw starts out set.
bool MultiTouchNavigationMode::isRedrawNecessary() {
  const bool redraw = m_redraw;
  m_redraw = false;
  return redraw;
}

void MultiTouchNavigationMode::handleCollision() {
  Camera& camera = m_manager->getCamera();
  Vector3<double> p = camera.getPosition(), f = camera.getForwardVector(),
                  u = camera.getUpVector();
  if (m_manager->handleCollision(p, f, u)) {
    // The target only fixes the direction; 1024 is a distance along f and does not move the
    // camera.
    camera.setLookAt(p, p + f * 1024.0, u);
    m_redraw = true;
  }
}

void MultiTouchNavigationMode::lookStraightDown() {
  Camera& camera = m_manager->getCamera();
  const Vector3<double> ahead =
      camera.getPosition() + camera.getForwardVector().normalized() * 250.0;
  if (cameraturns::lookStraightDown(camera, m_manager->getDatum(), ahead))
    m_redraw = true;
}

// ---- Gestures -----------------------------------------------------------------

void MultiTouchNavigationMode::onDragGesture(int x0, int y0, int x1, int y1) {
  if (x0 == x1 && y0 == y1)
    return;
  if (m_Is2DMode)
    dragGlobe(x0, y0, x1, y1);
  else
    dragAlongHeightfield(x0, y0, x1, y1);
}

// Ignored in 2D, where the view has to stay vertical; this also upholds the condition checked in
// dragViewingDirection.
void MultiTouchNavigationMode::onTwoFingerDragGesture(int x0, int y0, int x1, int y1) {
  if ((x0 == x1 && y0 == y1) || m_Is2DMode)
    return;
  dragViewingDirection(x0, y0, x1, y1);
}

// The finger coordinates are not used, so a pinch acts along the view or the vertical, not around
// the point between the fingers.
void MultiTouchNavigationMode::onPinchZoomGesture(int, int, int, int, int, int, int, int,
                                                  float scale) {
  if (m_Is2DMode)
    zoom2D(scale);
  else
    zoomWithIsos(scale);
}

void MultiTouchNavigationMode::onTwoFingerRotateGesture(int, int, float, float angle) {
  if (m_Is2DMode)
    rotate2D(angle);
  else
    rotateJustAhead(angle);
}

// ---- 2D ---------------------------------------------------------------------------

void MultiTouchNavigationMode::dragGlobe(int x0, int y0, int x1, int y1) {
  const CollisionInfo* info = collisionInfo();
  CHECK_CONDITION(info != nullptr);
  Camera& camera = m_manager->getCamera();
  const Vector3<double> p = camera.getPosition(), R = camera.getRightVector();
  const Vector3<double> n = unit(p);
  // Height above the datum's sphere, used as the viewing distance since the camera looks straight
  // down.
  const double h = p.length() - m_manager->getDatum().getRadius();
  double px = 0, py = 0;
  camera.getPixelProjection(px, py, h);
  LOG_INFO(10, "Pixels size at distance: " << h << " is " << 1.0 / px << ", " << 1.0 / py);
  // With R to the right and n upward, G points toward the bottom of the screen, the direction in
  // which pixel y grows.
  const Vector3<double> G = R.cross(n);
  const double theta = camera.getDeviceRotation();
  // px and py are pixels per world unit at that distance: 100 pixels at 0.5 pixels per metre are
  // 200 m. The next two lines turn the drag by the device rotation.
  const double dx = (x1 - x0) / px, dy = (y1 - y0) / py;
  const double a = std::cos(theta) * dx - std::sin(theta) * dy;
  const double b = std::sin(theta) * dx + std::cos(theta) * dy;
  // The camera moves against the drag, so that the ground follows the finger.
  const Vector3<double> c = p - R * a - G * b;
  const Vector3<double> next = info->findValidPosition(c, unit(c - p), -1);
  // Aiming at the globe's centre keeps the view vertical from the new position; n.cross(R) is the
  // opposite of G and keeps the top of the screen where it was.
  camera.setLookAt(next, Vector3<double>(0, 0, 0), n.cross(R));
  m_redraw = true;
}

void MultiTouchNavigationMode::zoom2D(float scale) {
  const CollisionInfo* info = collisionInfo();
  CHECK_CONDITION(info != nullptr);
  Camera& camera = m_manager->getCamera();
  const Vector3<double> p = camera.getPosition();
  const double Rd = m_manager->getDatum().getRadius();
  const double k = clampScale(scale);
  // Spreading to scale 2 halves the height, 8000 m to 4000 m. The floor takes over near the
  // ground: 150 m at scale 4 would give 37.5 m and becomes 100 m.
  const double height = std::max((p.length() - Rd) / k, 100.0);
  // Scaling p changes its length to Rd + height but not its direction, so the camera stays over
  // the same spot.
  const Vector3<double> c = p * ((Rd + height) / p.length());
  camera.setPosition(info->findValidPosition(c, unit(p), -1));
  m_redraw = true;
}

void MultiTouchNavigationMode::rotate2D(float angle) {
  Camera& camera = m_manager->getCamera();
  const Vector3<double> p = camera.getPosition();
  // Turning the up vector about the vertical through the camera rotates the map while position and
  // forward direction stay as they are.
  const Vector3<double> u = rot(unit(p), angle).rotate(camera.getUpVector());
  camera.setLookAt(p, p + camera.getForwardVector() * 1024.0, u);
  m_redraw = true;
}

// ---- 3D ---------------------------------------------------------------------------

void MultiTouchNavigationMode::dragAlongHeightfield(int x0, int y0, int x1, int y1) {
  const CollisionInfo* info = collisionInfo();
  CHECK_CONDITION(info != nullptr);
  Camera& camera = m_manager->getCamera();
  const Vector3<double> p = camera.getPosition(), f = camera.getForwardVector(),
                        R = camera.getRightVector();
  const Vector3<double> n = unit(p);
  const double i0 = info->getHeightDependentIsoSurfaceHeight(p, 256.0) - 156.0;
  LOG_INFO(10, "Iso 256 - 156 height is currently: " << i0 << " terrainHeight is "
                                                     << info->getTerrainHeight(p, false));
  double hc = 0.0;
  m_manager->getDatum().toGeodetic(p, hc);
  LOG_INFO(10, "Cam height is currently: " << (hc - i0) << " above Iso");
  // Estimates how far along the view the dragged ground lies, 100 units below the i0 level. At 300
  // above i0 and looking 30 degrees down this is (300 + 100) / 0.5 = 800. The floor of 0.25 limits
  // level or upward views, here to 1600, where the division would otherwise run toward infinity or
  // turn negative.
  const double D = (std::max(hc - i0, 0.0) + 100.0) / std::max(-(n.dot(f)), 0.25);
  double px = 0, py = 0;
  camera.getPixelProjection(px, py, D);
  LOG_INFO(10, "Pixels size at distance: " << D << " is " << 1.0 / px << ", " << 1.0 / py);
  const Vector3<double> G = R.cross(n);
  const double theta = camera.getDeviceRotation();
  const double dx = (x1 - x0) / px, dy = (y1 - y0) / py;
  const double a = std::cos(theta) * dx - std::sin(theta) * dy;
  const double b = std::sin(theta) * dx + std::cos(theta) * dy;
  const Vector3<double> c = p - R * a - G * b;
  Vector3<double> next = info->findValidPosition(c, unit(c - p), -1);
  const double i1 = info->getHeightDependentIsoSurfaceHeight(next, 256.0) - 156.0;
  LOG_INFO(10, "Iso 256 - 156 of next camera: " << i1);
  // Lifts the camera when the surface at the new place is higher than its old height: hc 500 and
  // i1 540 add 40. Lower ground does not pull it down.
  if (i1 > hc)
    next = next + n * (i1 - hc);
  camera.setPosition(next);
  m_redraw = true;
}

void MultiTouchNavigationMode::dragViewingDirection(int x0, int y0, int x1, int y1) {
  CHECK_CONDITION(!m_Is2DMode);
  Camera& camera = m_manager->getCamera();
  int w = 1, hgt = 1;
  camera.getResolution(w, hgt);
  camera.update();
  const Matrix4x4T<double> inv = camera.getProjectionMatrix().inverse();
  auto eyeDirection = [&](int x, int y) {
    // Maps pixels to -1..1 with y pointing up: x = 600 in a width of 800 gives 0.5, and y = 0
    // gives 1. The lambda then applies the inverse projection at depth -1.
    const double X = 2.0 * x / w - 1.0, Y = 1.0 - 2.0 * y / hgt;
    return Vector3<double>(X * inv[0] + Y * inv[4] - inv[8] + inv[12],
                           X * inv[1] + Y * inv[5] - inv[9] + inv[13],
                           X * inv[2] + Y * inv[6] - inv[10] + inv[14]);
  };
  const Vector3<double> e0 = eyeDirection(x0, y0), e1 = eyeDirection(x1, y1);
  // Dropping y leaves the horizontal part of each direction, so the angle between the two is pure
  // yaw; dropping x below does the same for pitch.
  const Vector3<double> h0 = unit({e0.x, 0, e0.z}), h1 = unit({e1.x, 0, e1.z});
  const double hd = h0.dot(h1);
  // Rounding can push the dot product of unit vectors just past 1, where acos returns NaN; such
  // values count as no turn.
  float yaw = (hd > -1.0 && hd < 1.0) ? float(std::acos(hd)) : 0.0f;
  if (e1.x < e0.x)
    yaw = -yaw;
  const Vector3<double> w0 = unit({0, e0.y, e0.z}), w1 = unit({0, e1.y, e1.z});
  const double wd = w0.dot(w1);
  float pitch = (wd > -1.0 && wd < 1.0) ? float(std::acos(wd)) : 0.0f;
  if (e0.y < e1.y)
    pitch = -pitch;

  const Vector3<double> p = camera.getPosition(), R = camera.getRightVector();
  const trDatum& datum = m_manager->getDatum();
  const Vector3<double> nv = datum.getNormalVector(datum.toGeodetic(p)).normalized();
  const QuaternionT<double> qYaw = rot(nv, yaw);
  Vector3<double> f = qYaw.rotate(camera.getForwardVector());
  Vector3<double> u = qYaw.rotate(camera.getUpVector());
  const QuaternionT<double> qPitch = rot(R, pitch);
  const Vector3<double> u2 = qPitch.rotate(u);
  // The up vector never turns below the horizon: such a pitch is dropped.
  if (u2.dot(nv) >= 0.0) {
    f = qPitch.rotate(f);
    u = u2;
  }
  // Removes roll. Away from straight down, the horizontal side vector comes from f, and u loses
  // its part along it. Within about 11 degrees of straight down f.cross(nv) becomes too short to
  // rely on, so the side vector comes from u and f is adjusted instead: f.dot(nv) = -0.99 gives
  // 0.01 and takes that branch.
  if (f.dot(nv) + 1.0 >= 0.02) {
    const Vector3<double> s = unit(f.cross(nv));
    u = unit(u - s * u.dot(s));
    if (u.dot(nv) <= 0.0)
      u = -u;
  } else {
    const Vector3<double> s = unit(u.cross(nv));
    f = unit(f - s * f.dot(s));
  }
  m_redraw = true;
  camera.setLookAt(p, p + f * 1000.0, u);
  // Works on the camera's stored pose, so it has to follow setLookAt.
  handleCollision();
}

void MultiTouchNavigationMode::zoomWithIsos(float scale) {
  const CollisionInfo* info = collisionInfo();
  CHECK_CONDITION(info != nullptr);
  Camera& camera = m_manager->getCamera();
  const Vector3<double> p = camera.getPosition(), f = camera.getForwardVector();
  const Vector3<double> n = unit(p);
  const double Rd = m_manager->getDatum().getRadius();
  const double h = p.length() - Rd;
  const double i0 = info->getHeightDependentIsoSurfaceHeight(p, 256.0) - 156.0;
  LOG_INFO(10, "Iso 256 - 156 height is currently: " << i0);
  LOG_INFO(10, "Cam height is currently: " << (h - i0) << " above Iso");
  const double D = (std::max(h - i0, 0.0) + 100.0) / std::max(-(n.dot(f)), 0.25);
  const double k = clampScale(scale);
  // Moves so that the distance D to the estimated point becomes D / k. With D = 800, scale 2
  // advances 400 and scale 0.5 backs off 800; even scale 4 covers only three quarters of the way.
  const double step = D - D / k;
  Vector3<double> next = info->findValidPosition(p + f * step, f, -1);
  const double i1 = info->getHeightDependentIsoSurfaceHeight(next, 256.0) - 156.0;
  const double h1 = next.length() - Rd;
  if (h1 < i1)
    next = next + n * (i1 - h1);
  camera.setPosition(next);
  handleCollision();
  m_redraw = true;
}

void MultiTouchNavigationMode::rotateJustAhead(float angle) {
  const CollisionInfo* info = collisionInfo();
  CHECK_CONDITION(info != nullptr);
  Camera& camera = m_manager->getCamera();
  const Vector3<double> p = camera.getPosition(), f = camera.getForwardVector(),
                        u = camera.getUpVector();
  const double Rd = m_manager->getDatum().getRadius();
  const double i = info->getHeightDependentIsoSurfaceHeight(p, 512.0);
  LOG_INFO(10, "Iso 512 height is currently: " << i);
  LOG_INFO(10, "Cam is currently: " << ((p.length() - Rd) - i) << " above 512 Iso");
  // Distance to the pivot: a height of 1000 over a surface at 700 gives 812. Below the surface the
  // sum can shrink or turn negative, so 256 is the least.
  const double D = std::max((p.length() - Rd) - i + 512.0, 256.0);
  const Vector3<double> c = p + f * D;
  const QuaternionT<double> q = rot(unit(c), angle);
  const Vector3<double> f2 = q.rotate(f), u2 = q.rotate(u);
  // Stepping back by D along the turned direction keeps the camera at its old distance from the
  // pivot, which therefore stays in the middle of the view.
  camera.setLookAt(c - f2 * D, c, u2);
  handleCollision();
  m_redraw = true;
}
