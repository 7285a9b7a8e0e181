/*
 * Collects position updates as longitude, latitude and height in a track that other threads may
 * read. While recording is on, onPositionUpdate appends one vertex per call and runs selfSimplify
 * on every fiftieth. The track's mutex guards the vertices and is not recursive, so code already
 * holding lock() must use getVertices() and not the locking readers.
 */
#include "engine/navigation/UserTrackRecorder.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/shapes/shp/SHPSimplify.h"

unsigned UserTrackLineString::getVertexCount() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return ResidentLineString3<float>::getVertexCount();
}

Vector3<float> UserTrackLineString::getVertex(unsigned index) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return ResidentLineString3<float>::getVertex(index);
}

LineStringData3<float> UserTrackLineString::toLineStringData() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return ResidentLineString3<float>::toLineStringData();
}

UserTrackRecorder::UserTrackRecorder(const LegacyCollisionAPI& collision)
    : m_collision(collision),
      m_track(std::make_shared<UserTrackLineString>("+proj=longlat +datum=wgs84 +ellps=wgs84")) {}

void UserTrackRecorder::enable(bool on) {
  if (on == m_enabled)
    return;
  if (on) {
    auto guard = m_track->lock();
    std::vector<Vector3<float>>().swap(m_track->getVertices());
    m_counter = 0;
  }
  m_enabled = on;
}

void UserTrackRecorder::onPositionUpdate(const GeodCoordT<double>& position, double height) {
  if (!m_enabled)
    return;
  const GeodCoordT<float> point(position);
  // Inside the iso field's map, its height replaces the reported one.
  const IsoField* field = m_collision.getIsoField();
  if (field && field->isInMap(point))
    height = double(field->getHeightAt(point, 0.0f, ISO_BILINEAR, false));
  {
    // The block releases the lock before selfSimplify takes the same mutex; holding it longer
    // would deadlock.
    auto guard = m_track->lock();
    m_track->getVertices().emplace_back(float(position.lon), float(position.lat), float(height));
  }
  ++m_counter;
  if (m_counter % 50 == 0)
    selfSimplify();
}

void UserTrackRecorder::selfSimplify() {
  auto guard = m_track->lock();
  std::vector<Vector3<float>>& vertices = m_track->getVertices();
  const std::size_t n = vertices.size();
  if (n < 50)
    return;
  // Exactly 50 vertices are taken whole; beyond that the window is the newest 51, so it overlaps
  // the stretch before by one. If a pass left 10, the next has n = 60 and start = 9, the last
  // vertex kept.
  const std::size_t start = n == 50 ? 0 : n - 51;
  const trDatum& datum = trDatum::defaultDatum();
  auto cartesian = [&](const Vector3<float>& v) {
    return datum.toCartesian(GeodCoordT<float>(v.y, v.x), v.z);
  };
  const Vector3<float> reference = cartesian(vertices[start + 25]);
  shp::SHPSimplify::Points points;
  points.reserve(n - start);
  for (std::size_t i = start; i < n; ++i)
    points.push_back(cartesian(vertices[i]) - reference);
  // The window's ends always stay: the stretch joins what came before.
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  shp::SHPSimplify::Simplify(points, keep, 2.5f, true, true, true);
  std::size_t to = start;
  // Compacts in place: the write position never passes start + i, so no vertex is overwritten
  // before it is read.
  for (std::size_t i = 0; i < points.size(); ++i)
    if (keep[i])
      vertices[to++] = vertices[start + i];
  vertices.resize(to);
}
