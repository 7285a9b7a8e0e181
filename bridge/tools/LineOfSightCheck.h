#pragma once
// Whether a target can be seen from an observer over the terrain, and where
// the first obstacle lies. Any number of changes within one pass of the
// event loop end in one evaluation (a dirty flag and a queued call).
//
// Threads: the GUI thread only.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/ViewerHandle.h"

#include <QObject>
#include <QPointer>

namespace qmlbridge {


class LineOfSightCheck : public QObject {
  Q_OBJECT
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* observerPoint READ observerPoint WRITE setObserverPoint NOTIFY
                 observerPointChanged)
  Q_PROPERTY(double observerHeight READ observerHeight WRITE setObserverHeight NOTIFY observerHeightChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* targetPoint READ targetPoint WRITE setTargetPoint NOTIFY targetPointChanged)
  Q_PROPERTY(double targetHeight READ targetHeight WRITE setTargetHeight NOTIFY targetHeightChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* occluderPoint READ occluderPoint WRITE setOccluderPoint NOTIFY
                 occluderPointChanged)
  Q_PROPERTY(double occluderHeight READ occluderHeight NOTIFY updated)
  Q_PROPERTY(double relativeOccluderDistance READ relativeOccluderDistance NOTIFY updated)
public:
  enum State { Inactive = 0, Undecided = 1, Occluded = 2, Visible = 3 };
  Q_ENUM(State)

  explicit LineOfSightCheck(QObject* parent = nullptr);

  State state() const { return m_state; }
  bool active() const { return m_active; }
  void setActive(bool active);
  QObject* viewer() const { return m_viewer.object(); }
  void setViewer(QObject* viewer);
  GeoCoordinate* observerPoint() const { return m_observer.data(); }
  void setObserverPoint(GeoCoordinate* point);
  double observerHeight() const { return m_observerHeight; }
  void setObserverHeight(double height);
  GeoCoordinate* targetPoint() const { return m_target.data(); }
  void setTargetPoint(GeoCoordinate* point);
  double targetHeight() const { return m_targetHeight; }
  void setTargetHeight(double height);
  GeoCoordinate* occluderPoint() const { return m_occluder.data(); }
  void setOccluderPoint(GeoCoordinate* point);
  double occluderHeight() const { return m_occluderHeight; }
  double relativeOccluderDistance() const { return m_relativeOccluderDistance; }

signals:
  void stateChanged();
  void activeChanged();
  void viewerChanged();
  void observerPointChanged();
  void observerHeightChanged();
  void targetPointChanged();
  void targetHeightChanged();
  void occluderPointChanged();
  void updated();

private slots:
  void update();
  void triggerUpdate();
  // Kept for pages that still name it: a plain re-evaluation request.
  void updateHack();

private:
  void markDirty();
  void watch(QPointer<GeoCoordinate>& slot, GeoCoordinate* point);
  // The new state, or the stored one when the evaluation stopped early.
  State evaluate();

  State m_state = Undecided;
  bool m_active = true;
  ViewerHandle m_viewer;
  bool m_dirty = false;
  QPointer<GeoCoordinate> m_observer;
  double m_observerHeight = 1.8;
  QPointer<GeoCoordinate> m_target;
  double m_targetHeight = 1.8;
  QPointer<GeoCoordinate> m_occluder;
  double m_occluderHeight = 0;
  double m_relativeOccluderDistance = 0;
};

} // namespace qmlbridge
