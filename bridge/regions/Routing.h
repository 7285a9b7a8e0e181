/*
 * The selection, the viewer and the routes are held by guarded pointers, which turn null when the
 * object dies, while the two place lists hold plain pointers that updateState renews. Routes are
 * children of this object but short-lived, so users should follow routesChanged and
 * currentRouteChanged instead of keeping a pointer. The two positions live as long as the object
 * and change only in content.
 */
#pragma once
// Routing between the places of a ski area: the user picks a source among
// the places that have routes, then a target among those reachable from it;
// the routing service's route of each difficulty is offered, plus the one of
// the chosen difficulty. Every change of source, target or shapes replaces
// all four routes by new objects.
//
// Threads: the GUI thread only.

#include "bridge/core/WrapContainer.h"
#include "bridge/regions/Route.h"
#include "bridge/shapes/ShapeObject.h"

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>

#include <vector>

namespace qmlbridge {

class BridgeViewer;
class GeoCoordinate;

class Routing : public QObject {
  Q_OBJECT
  // The viewer item (a BridgeViewer) whose engine and shapes are used.
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(bool sorted READ sorted WRITE setSorted NOTIFY sortedChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeObject> sources READ sources NOTIFY sourcesChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeObject> targets READ targets NOTIFY targetsChanged)
  Q_PROPERTY(qmlbridge::ShapeObject* source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(qmlbridge::ShapeObject* target READ target WRITE setTarget NOTIFY targetChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* sourcePosition READ sourcePosition CONSTANT)
  Q_PROPERTY(qmlbridge::GeoCoordinate* targetPosition READ targetPosition CONSTANT)
  Q_PROPERTY(Difficulty difficulty READ difficulty WRITE setDifficulty NOTIFY difficultyChanged)
  Q_PROPERTY(qmlbridge::Route* fastRoute READ fastRoute NOTIFY routesChanged)
  Q_PROPERTY(qmlbridge::Route* easyRoute READ easyRoute NOTIFY routesChanged)
  Q_PROPERTY(qmlbridge::Route* mediumRoute READ mediumRoute NOTIFY routesChanged)
  Q_PROPERTY(qmlbridge::Route* hardRoute READ hardRoute NOTIFY routesChanged)
  Q_PROPERTY(qmlbridge::Route* currentRoute READ currentRoute NOTIFY currentRouteChanged)
public:
  // The numbers index m_routes and are cast to the routing service's own difficulty, so they
  // cannot be renumbered alone.
  enum Difficulty { FastRoute = 0, EasyRoute = 1, MediumRoute = 2, HardRoute = 3 };
  Q_ENUM(Difficulty)

  explicit Routing(QObject* parent = nullptr);

  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);
  bool sorted() const { return m_sorted; }
  void setSorted(bool sorted);
  QQmlListProperty<ShapeObject> sources() { return m_sources.readOnlyProperty(); }
  QQmlListProperty<ShapeObject> targets() { return m_targets.readOnlyProperty(); }
  // This refers to the live vector, which updateState clears and refills, so iterators do not
  // survive a change of source, target or shapes.
  const std::vector<ShapeObject*>& sourceList() const { return m_sources.items; }
  const std::vector<ShapeObject*>& targetList() const { return m_targets.items; }
  ShapeObject* source() const { return m_source; }
  // With a ready dataset, a shape that is not among the sources is cleared again at once, with a
  // second sourceChanged.
  void setSource(ShapeObject* source);
  ShapeObject* target() const { return m_target; }
  // Set the source first: with a ready dataset, a target the current source does not reach is
  // cleared.
  void setTarget(ShapeObject* target);
  GeoCoordinate* sourcePosition() const { return m_sourcePosition; }
  GeoCoordinate* targetPosition() const { return m_targetPosition; }
  Difficulty difficulty() const { return m_difficulty; }
  void setDifficulty(Difficulty difficulty);
  // Null, like the three below, while a place is missing or the service has no route of this
  // difficulty.
  Route* fastRoute() const { return m_routes[FastRoute]; }
  Route* easyRoute() const { return m_routes[EasyRoute]; }
  Route* mediumRoute() const { return m_routes[MediumRoute]; }
  Route* hardRoute() const { return m_routes[HardRoute]; }
  Route* currentRoute() const { return m_currentRoute; }

signals:
  void viewerChanged();
  void sortedChanged();
  void sourcesChanged();
  void targetsChanged();
  void sourceChanged();
  void targetChanged();
  void difficultyChanged();
  // Sent once after all four routes are replaced, and before currentRouteChanged.
  void routesChanged();
  void currentRouteChanged();

private slots:
  void updateState();

private:
  BridgeViewer* bridgeViewer() const;
  void rebuildList(WrapContainer<std::vector<ShapeObject*>>& list, const std::vector<std::uint64_t>& ids);
  void rebuildRoute(Difficulty difficulty);
  void updateCurrentRoute();
  void updatePosition(ShapeObject* shape, GeoCoordinate* coordinate);

  QPointer<QObject> m_viewer;
  // Link to the current viewer's shape database, kept so that setViewer can cut it.
  QMetaObject::Connection m_shapesConnection;
  bool m_sorted = true;
  WrapContainer<std::vector<ShapeObject*>> m_sources;
  WrapContainer<std::vector<ShapeObject*>> m_targets;
  QPointer<ShapeObject> m_source;
  QPointer<ShapeObject> m_target;
  GeoCoordinate* const m_sourcePosition;
  GeoCoordinate* const m_targetPosition;
  Difficulty m_difficulty = FastRoute;
  // Indexed by Difficulty.
  QPointer<Route> m_routes[4];
  // One of m_routes or null. While updateState runs it may still point to the former route, until
  // updateCurrentRoute moves it.
  QPointer<Route> m_currentRoute;
};

} // namespace qmlbridge
