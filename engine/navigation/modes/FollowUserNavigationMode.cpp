/*
 * Places the camera behind a moving user. Position updates land in m_samples and m_recent and set
 * m_dirty, but the camera stays put until updateCamera runs. That call takes the newest position,
 * derives a heading from the last two and passes the pose to the manager. enable uses up the
 * positions gathered before it and then empties both containers, so following starts afresh with
 * the next update.
 */
#include "engine/navigation/modes/FollowUserNavigationMode.h"

#include "engine/navigation/modes/NavigationHost.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/render/Camera.h"

FollowUserNavigationMode::FollowUserNavigationMode(NavigationHost* manager,
                                                   const std::string& name)
    : NavigationMode(manager, name) {
  m_manager->registerUserPositionListener(this);
  m_manager->registerUserAttitudeListener(this);
}

FollowUserNavigationMode::~FollowUserNavigationMode() {
  m_manager->unregisterUserPositionListener(this);
  m_manager->unregisterUserAttitudeListener(this);
}

// The base version is not called, so this mode reads neither speed factors nor ignored input
// devices from the configuration.
void FollowUserNavigationMode::initialize(const INIFile&) {
  m_maxRecent = 3;
  m_followDistance = 1000.0f;
  m_followPitch = 1.2217305f;
}

bool FollowUserNavigationMode::enable(bool) {
  if (!m_samples.empty())
    updateCamera();
  // Must come after updateCamera, which returns at once when the containers are empty.
  onPositionUpdateEnabled();
  return true;
}

// The flag can be ignored because updateCamera asks is2DWorld each time; a dirty pose is enough to
// have it rebuilt.
bool FollowUserNavigationMode::enable2DNavigation(bool) {
  m_dirty = true;
  m_manager->requestRedraw();
  return true;
}

void FollowUserNavigationMode::onPositionUpdateEnabled() {
  m_samples.clear();
  m_recent.clear();
}

float FollowUserNavigationMode::isoHeightAt(const GeodCoordT<double>& position) const {
  const IsoField* field = getCollisionAPI().getIsoField();
  return field ? field->getHeightAt(GeodCoordT<float>(position), 0.0f, ISO_BILINEAR, false) : 0.0f;
}

void FollowUserNavigationMode::onPositionUpdate(const GeodCoordT<double>& position, double) {
  const float height = isoHeightAt(position);
  m_samples.emplace_back(float(position.lat), float(position.lon), height);
  // Dropping before adding keeps at most m_maxRecent entries: with 3, A B C plus D becomes B C D.
  if (m_recent.size() >= m_maxRecent)
    m_recent.pop_front();
  m_recent.push_back(position);
  m_dirty = true;
  m_manager->requestRedraw();
}

void FollowUserNavigationMode::onUpdateHeading(float) {
  m_dirty = true;
  m_manager->requestRedraw();
}

float FollowUserNavigationMode::calculateUserHeading() const {
  if (m_recent.size() < 2)
    return m_manager->calculateHeading();
  const trDatum& datum = m_manager->getDatum();
  const GeodCoordT<double>& g1 = m_recent.back();
  const GeodCoordT<double>& g0 = m_recent[m_recent.size() - 2];
  const Vector3<double> c1 = datum.toCartesian(g1, double(isoHeightAt(g1)));
  const Vector3<double> c0 = datum.toCartesian(g0, double(isoHeightAt(g0)));
  const Vector3<double> dd = c1 - c0;
  const double length = dd.length();
  const Vector3<float> d(length <= 2.220446049250313e-16 ? Vector3<double>::null : dd / length);
  const Vector3<float> nv = datum.getNormalVector(GeodCoordT<float>(g1));
  const Vector3<float> r = d.cross(nv).normalized();
  return m_manager->calculateHeading(GeodCoordT<float>(g1), d, r);
}

void FollowUserNavigationMode::updateCamera() {
  if (m_samples.empty() || !m_dirty || m_recent.empty())
    return;
  const trDatum& datum = m_manager->getDatum();
  const GeodCoordT<double> g = m_recent.back();
  const float heading = calculateUserHeading();
  Camera& camera = m_manager->getCamera();
  if (m_manager->is2DWorld()) {
    const Vector3<double> c = datum.toCartesian(g, double(m_followDistance));
    // The target lies on the line from c to the globe's centre, which makes the view vertical.
    camera.setLookAt(c, c * 0.9, datum.getNorthVector(g));
    m_manager->setHeading(heading);
  } else {
    // The factor lifts the point by a hundred-thousandth of its distance from the centre, about 64
    // m at a radius of 6371 km.
    const Vector3<double> t = datum.toCartesian(g, double(isoHeightAt(g))) * 1.00001;
    const Vector3<double> c =
        m_manager->getPositionFromHeadingPitchDistance(g, heading, m_followPitch,
                                                       m_followDistance) *
        1.00001;
    camera.setPosition(c);
    m_manager->setHeading(heading);
    m_manager->setPitch(m_followPitch);
    Camera& now = m_manager->getCamera();
    // Read back after heading and pitch are set, so that the collision test sees the final pose; t
    // becomes the target only if that test changed it.
    Vector3<double> p = now.getPosition(), f = now.getForwardVector(), u = now.getUpVector();
    if (m_manager->handleCollision(p, f, u))
      now.setLookAt(p, t, u);
  }
  m_dirty = false;
}
