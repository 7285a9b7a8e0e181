#pragma once
// The partner route planner's engine. While enabled it lays a clickable
// item from the page's delegate over every routing point of the map (the
// shapes whose attribute "area" is "#proxy#") that is on screen, takes
// picked points as targets with a numbered marker each, and asks the
// partner service for one route leg per pair of consecutive targets. Once
// every leg is in, the legs are joined in target order whatever order they
// arrived in; the route's lifts and slopes turn bold, everything else
// fades, and the viewer's overlays mark the route's points.
//
// States: off (disabled), choosing (enabled), routing (enabled and
// querying: legs pending, then the result). Disabling returns to off from
// either and wipes targets, items, markers, the result, fading and overlays.
//
// Threads: the GUI thread only. Camera updates arrive as queued copies; the
// routing legs are read on the manager's network thread and reach the
// chooser through queued calls.

#include "bridge/core/WrapContainer.h"
#include "partner/RoutingData.h"

#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QVariant>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Camera;
class QQmlComponent;

namespace qmlbridge {
class BridgeViewer;
class ShapeObject;
}

namespace pistora {

class DeepsearchGetRouting;
class DeepsearchId;
class DeepsearchHost;
class DeepsearchTask;

class OverlayPointChooser : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(bool querying READ querying NOTIFY queryingChanged)
  Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
  Q_PROPERTY(QQmlComponent* markerDelegate READ markerDelegate WRITE setMarkerDelegate NOTIFY markerDelegateChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeObject> selectedShapes READ selectedShapes NOTIFY selectedShapesChanged)
  Q_PROPERTY(pistora::RoutingData* routingData READ routingData NOTIFY routingDataChanged)

public:
  OverlayPointChooser(qmlbridge::BridgeViewer* viewer, DeepsearchHost* manager, QObject* parent = nullptr);
  ~OverlayPointChooser() override;

  bool enabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  bool querying() const { return m_querying; }
  QQmlComponent* delegate() const { return m_delegate; }
  void setDelegate(QQmlComponent* delegate);
  QQmlComponent* markerDelegate() const { return m_markerDelegate; }
  void setMarkerDelegate(QQmlComponent* markerDelegate);
  QQmlListProperty<qmlbridge::ShapeObject> selectedShapes() { return m_selected.readOnlyProperty(); }
  const std::vector<qmlbridge::ShapeObject*>& selectedShapeList() const { return m_selected.items; }
  RoutingData* routingData() { return &m_routingData; }

  // What the tests look at: the routing points with their items (null while
  // off screen), the pooled items, the markers and the legs under way.
  const std::map<qmlbridge::ShapeObject*, QObject*>& candidates() const { return m_candidates; }
  std::size_t pooledItemCount() const { return m_pool.size(); }
  const std::vector<QObject*>& markers() const { return m_markers; }
  std::size_t pendingLegCount() const { return m_legs.size(); }

  // One leg per pair of consecutive targets; nothing with fewer than two
  // targets or while a calculation runs.
  Q_INVOKABLE void calculate(const QString& skill);
  // Starts afresh with the single shapes of the two identifiers as targets
  // and calculates; nothing unless each names exactly one shape.
  Q_INVOKABLE void calculate(pistora::DeepsearchId* from, pistora::DeepsearchId* to, const QString& skill);
  Q_INVOKABLE void removeSelectedShape(int index);
  // Flies to the shape of the route point overlay at that row of the route's
  // points; nothing for a row without an overlay.
  Q_INVOKABLE void flyTo(int visualItemIndex);
  Q_INVOKABLE void setHover(int visualItemIndex, bool hover);

public slots:
  void updatePositions(const Camera& camera);

signals:
  void enabledChanged();
  void queryingChanged();
  void delegateChanged();
  void markerDelegateChanged();
  void selectedShapesChanged();
  void routingDataChanged();

protected slots:
  void processPickedShape();
  void processMouseEntered(int x, int y, const QVariant& shapeVariant);
  void processMouseExited();
  void finishRequest(pistora::DeepsearchTask* task);

private slots:
  void processFailedRequest(pistora::DeepsearchTask* task);
  void forgetShape(QObject* shape);

private:
  // One routing request between targets i and i + 1.
  struct Leg {
    DeepsearchGetRouting* task;  // compared against only: the manager owns and deletes it
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::optional<RouteLeg> result;
    bool failed = false;
    bool finished = false;
  };

  void start();
  void end();
  void addShapeTarget(qmlbridge::ShapeObject* shape);
  QObject* acquireItem();
  void retireItem(QObject* item);
  void watch(qmlbridge::ShapeObject* shape);
  void abortQueries();
  void receiveLeg(const std::shared_ptr<std::atomic<bool>>& cancelled, const RouteLeg* leg);
  void completeRoute();
  void setQuerying(bool querying);
  QObject* viewerItem() const;

  qmlbridge::BridgeViewer* m_viewer;
  DeepsearchHost* m_manager;
  bool m_enabled = false;
  bool m_querying = false;
  QQmlComponent* m_delegate = nullptr;
  QQmlComponent* m_markerDelegate = nullptr;
  RoutingData m_routingData;
  qmlbridge::WrapContainer<std::vector<qmlbridge::ShapeObject*>> m_selected;
  std::vector<QObject*> m_markers;
  std::map<qmlbridge::ShapeObject*, QObject*> m_candidates;
  std::deque<QObject*> m_pool;
  std::vector<Leg> m_legs;  // in target order
};

} // namespace pistora
