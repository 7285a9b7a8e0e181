#pragma once
// The editable, ordered points behind the path drawing tools. Every point is
// a coordinate the editor made and owns; points taken out are released
// later (deleteLater), so a page may still hold one for the current pass.
//
// Threads: the GUI thread only.

#include "bridge/core/WrapContainer.h"

#include <QObject>
#include <QQmlListProperty>
#include <QVariant>

#include <limits>
#include <vector>

namespace qmlbridge {

class GeoCoordinate;

class PathEditor : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY pointsChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::GeoCoordinate> points READ points NOTIFY pointsChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* lastPoint READ back NOTIFY pointsChanged)
public:
  explicit PathEditor(QObject* parent = nullptr);

  int count() const { return static_cast<int>(m_points.items.size()); }
  QQmlListProperty<GeoCoordinate> points() { return m_points.readOnlyProperty(); }

  Q_INVOKABLE void reset();
  Q_INVOKABLE void reverse();
  // Anything a coordinate source reads; heights stay as given.
  Q_INVOKABLE void setPoints(const QVariant& points);
  // A copy; null for a null or invalid argument.
  Q_INVOKABLE qmlbridge::GeoCoordinate* append(qmlbridge::GeoCoordinate* coordinate);
  // A copy before position index (0 <= index < count); null otherwise.
  Q_INVOKABLE qmlbridge::GeoCoordinate* insert(int index, qmlbridge::GeoCoordinate* coordinate);
  Q_INVOKABLE void updateLast(qmlbridge::GeoCoordinate* coordinate);
  // A point given as the object itself or as its index.
  Q_INVOKABLE void remove(const QVariant& v);
  Q_INVOKABLE int findIndex(qmlbridge::GeoCoordinate* coordinate) const;
  // The nearest point in Cartesian metres when closer than maxDistance.
  Q_INVOKABLE qmlbridge::GeoCoordinate* pickPoint(qmlbridge::GeoCoordinate* coordinate, bool ignoreLast = false,
                                                  double maxDistance = std::numeric_limits<double>::max()) const;
  // The nearest point on the path in the UTM plane goes into result; answers
  // the index at which a point there would be inserted, or -1.
  Q_INVOKABLE int pickLinePoint(qmlbridge::GeoCoordinate* coordinate, qmlbridge::GeoCoordinate* result) const;
  Q_INVOKABLE qmlbridge::GeoCoordinate* front() const;
  Q_INVOKABLE qmlbridge::GeoCoordinate* back() const;

signals:
  void pointsChanged();

private:
  GeoCoordinate* copyOf(GeoCoordinate* coordinate);
  void release(GeoCoordinate* point);

  WrapContainer<std::vector<GeoCoordinate*>> m_points;
};

} // namespace qmlbridge
