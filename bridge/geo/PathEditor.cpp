/*
 * Keeps an ordered list of coordinate objects that can be edited and reordered, and searches it by
 * distance. Incoming coordinates are copied into objects parented to the editor, so the list does
 * not share them with the caller. Methods that change which points are listed, or their order,
 * finish with m_points.changed(), which the constructor wires to pointsChanged. pickLinePoint
 * answers an index that insert accepts, so a segment can be split at the spot found.
 */
#include "bridge/geo/PathEditor.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/GeoCoordinateSource.h"
#include "engine/geodata/geo/Datum.h"

#include <QQmlEngine>

#include <algorithm>

namespace qmlbridge {

PathEditor::PathEditor(QObject* parent) : QObject(parent), m_points(this) {
  m_points.changed = [this] { emit pointsChanged(); };
}

GeoCoordinate* PathEditor::copyOf(GeoCoordinate* coordinate) {
  auto* copy = new GeoCoordinate(this);
  // With C++ ownership the QML engine does not garbage-collect the object, though append and
  // insert hand it to script; its life ends through release() or with the editor.
  QQmlEngine::setObjectOwnership(copy, QQmlEngine::CppOwnership);
  copy->set(coordinate);
  return copy;
}

void PathEditor::release(GeoCoordinate* point) { point->deleteLater(); }

void PathEditor::reset() {
  for (GeoCoordinate* point : m_points.items)
    release(point);
  m_points.items.clear();
  m_points.changed();
}

// The same objects change places, so pointers to them stay valid while their indexes change: with
// 4 points, index 0 becomes 3.
void PathEditor::reverse() {
  std::reverse(m_points.items.begin(), m_points.items.end());
  m_points.changed();
}

void PathEditor::setPoints(const QVariant& points) {
  // Without a viewer the heights stay as given.
  GeoCoordinateSource source(points, nullptr);
  for (GeoCoordinate* point : m_points.items)
    release(point);
  m_points.items.clear();
  for (const GeoCoordinateSource::Entry& e : source.getEntries()) {
    auto* point = new GeoCoordinate(this);
    QQmlEngine::setObjectOwnership(point, QQmlEngine::CppOwnership);
    point->setLatLonHeight(e.lat, e.lon, e.height);
    m_points.items.push_back(point);
  }
  m_points.changed();
}

GeoCoordinate* PathEditor::append(GeoCoordinate* coordinate) {
  if (!coordinate || !coordinate->valid())
    return nullptr;
  GeoCoordinate* copy = copyOf(coordinate);
  m_points.items.push_back(copy);
  m_points.changed();
  return copy;
}

GeoCoordinate* PathEditor::insert(int index, GeoCoordinate* coordinate) {
  // An index equal to count is refused, so adding at the end, or to an empty list, goes through
  // append.
  if (index < 0 || index >= count() || !coordinate || !coordinate->valid())
    return nullptr;
  GeoCoordinate* copy = copyOf(coordinate);
  m_points.items.insert(m_points.items.begin() + index, copy);
  m_points.changed();
  return copy;
}

void PathEditor::updateLast(GeoCoordinate* coordinate) {
  // The last object stays in the list and only its value changes, so pointsChanged is not emitted.
  if (coordinate && coordinate->valid() && !m_points.items.empty())
    m_points.items.back()->set(coordinate);
}

void PathEditor::remove(const QVariant& v) {
  if (auto* coordinate = qobject_cast<GeoCoordinate*>(v.value<QObject*>())) {
    const int index = findIndex(coordinate);
    if (index < 0)
      return;
    m_points.items.erase(m_points.items.begin() + index);
    release(coordinate);
    m_points.changed();
    return;
  }
  if (v.canConvert<QObject*>() && v.value<QObject*>())
    return; // some other object: no index
  bool ok = false;
  const int index = v.toInt(&ok);
  if (!ok || index < 0 || index >= count())
    return;
  GeoCoordinate* point = m_points.items[static_cast<size_t>(index)];
  m_points.items.erase(m_points.items.begin() + index);
  release(point);
  m_points.changed();
}

int PathEditor::findIndex(GeoCoordinate* coordinate) const {
  if (!coordinate)
    return -1;
  const auto it = std::find(m_points.items.begin(), m_points.items.end(), coordinate);
  return it == m_points.items.end() ? -1 : static_cast<int>(it - m_points.items.begin());
}

GeoCoordinate* PathEditor::pickPoint(GeoCoordinate* coordinate, bool ignoreLast, double maxDistance) const {
  if (!coordinate || !coordinate->valid())
    return nullptr;
  const trDatum& datum = trDatum::defaultDatum();
  const auto cartesian = [&datum](const GeoCoordinate* c) {
    return datum.toCartesian(GeodCoordT<double>(c->lat(), c->lon()), c->height());
  };
  const Vector3<double> target = cartesian(coordinate);
  size_t candidates = m_points.items.size();
  if (ignoreLast && candidates > 0)
    --candidates;
  GeoCoordinate* best = nullptr;
  double bestDistance = 0.0;
  for (size_t i = 0; i < candidates; ++i) {
    const Vector3<double> d = cartesian(m_points.items[i]) - target;
    const double distance = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!best || distance < bestDistance) {
      best = m_points.items[i];
      bestDistance = distance;
    }
  }
  // Both sides are squared: with maxDistance 5, a point 4 m away passes as 25 > 16, and one
  // exactly 5 m away does not. The default limit squares to infinity, so the nearest point then
  // passes.
  return best && maxDistance * maxDistance > bestDistance ? best : nullptr;
}

int PathEditor::pickLinePoint(GeoCoordinate* coordinate, GeoCoordinate* result) const {
  if (!coordinate || !result || !coordinate->valid() || count() < 2)
    return -1;
  result->reset();
  const double cx = coordinate->utmX(), cy = coordinate->utmY();
  int found = -1;
  double bestDistance = 0.0, bestX = 0.0, bestY = 0.0;
  for (size_t i = 0; i + 1 < m_points.items.size(); ++i) {
    const GeoCoordinate* a = m_points.items[i];
    const GeoCoordinate* b = m_points.items[i + 1];
    const double abx = b->utmX() - a->utmX(), aby = b->utmY() - a->utmY();
    const double length2 = abx * abx + aby * aby;
    // Coinciding neighbours would divide by zero below; the negated test skips NaN lengths as
    // well.
    if (!(length2 > 0.0))
      continue;
    // t is where the perpendicular from the coordinate meets the line from a to b: for a (0,0), b
    // (10,0) and the coordinate (4,3), t is 40 / 100 = 0.4 and the foot is (4,0). Values outside 0
    // to 1 are clamped to the nearer end.
    const double t = ((cx - a->utmX()) * abx + (cy - a->utmY()) * aby) / length2;
    double px = a->utmX() + t * abx, py = a->utmY() + t * aby;
    if (t < 0.0) {
      px = a->utmX();
      py = a->utmY();
    } else if (t > 1.0) {
      px = b->utmX();
      py = b->utmY();
    }
    const double distance = (px - cx) * (px - cx) + (py - cy) * (py - cy);
    if (found < 0 || distance < bestDistance) {
      // Segment i runs from point i to i + 1, so a new point belongs before i + 1; the answer lies
      // between 1 and count - 1.
      found = static_cast<int>(i) + 1;
      bestDistance = distance;
      bestX = px;
      bestY = py;
    }
  }
  if (found < 0)
    return -1;
  const GeoCoordinate* first = m_points.items.front();
  result->setUtm(bestX, bestY, first->utmZone(), first->utmSouth());
  return found;
}

GeoCoordinate* PathEditor::front() const { return m_points.items.empty() ? nullptr : m_points.items.front(); }

GeoCoordinate* PathEditor::back() const { return m_points.items.empty() ? nullptr : m_points.items.back(); }

} // namespace qmlbridge
