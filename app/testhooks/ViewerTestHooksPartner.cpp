// The partner steps of the viewer's test hooks: the route planner's page
// opened in the partner tool, which lays the chooser's items and markers,
// and picks made by clicking the items in the window.

#include "app/testhooks/ViewerTestHooks.h"

#include "app/KorvaneViewer.h"
#include "bridge/core/FindItem.h"
#include "bridge/geo/Navigation.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "engine/foundation/util/Log.h"
#include "partner/DeepsearchManager.h"
#include "partner/OverlayPointChooser.h"
#include "partner/RoutingData.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Reads the item's "shape" property and casts it to a ShapeObject. An item without that property,
// or with another kind of object in it, gives an empty name, but the item itself must not be null.
std::string nameOf(QObject* item) {
  auto* shape = qobject_cast<qmlbridge::ShapeObject*>(item->property("shape").value<QObject*>());
  return shape ? shape->name().toStdString() : std::string();
}

} // namespace

// Finds the chooser through the QML engine's root context, where the manager is published under
// "deepsearch". The result is null when the viewer has no engine, or when that property is absent
// or of another type; driveChooser ends the step on null.
pistora::OverlayPointChooser* ViewerTestHooks::chooser() const {
  QQmlEngine* engine = qmlEngine(m_viewer);
  auto* manager = engine ? qobject_cast<pistora::DeepsearchManager*>(
                               engine->rootContext()->contextProperty(QStringLiteral("deepsearch")).value<QObject*>())
                         : nullptr;
  return manager ? manager->overlayPointChooser() : nullptr;
}

// Splits the step text at its prefix: "pick:Summit" passes mid(5), "Summit", and "route:easy"
// passes mid(6), "easy". The paths that fail at once queue finish by name, so it runs from the
// event loop after this call has returned, and finish must stay invokable through the meta-object.
void ViewerTestHooks::driveChooser(const QString& what) {
  pistora::OverlayPointChooser* chooser = this->chooser();
  if (!chooser) {
    LOG_INFO(0, "viewer test: no partner module");
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  if (what == "on")
    enableChooser(chooser);
  else if (what.startsWith("pick:"))
    pickChooserItem(chooser, what.mid(5));
  else if (what.startsWith("route:"))
    calculateRoute(chooser, what.mid(6));
  else {
    LOG_ERROR("viewer test: unknown chooser step " << what.toStdString());
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
  }
}

void ViewerTestHooks::enableChooser(pistora::OverlayPointChooser* chooser) {
  // The program has linked the manager to the map's shapes and made the
  // viewer's overlays over its index already, at the dataset's start; the
  // planner's page gives the chooser its items and markers and switches it
  // on while it shows.
  QQuickItem* root = m_viewer->window() ? m_viewer->window()->contentItem() : nullptr;
  QQuickItem* ui = qmlbridge::findItem(root, QStringLiteral("defaultUI"));
  if (ui)
    ui->setProperty("openTool", QStringLiteral("partner"));
  // A missing defaultUI is not an error by itself: this lookup alone decides whether the step can
  // go on.
  QQuickItem* tool = qmlbridge::findItem(root, QStringLiteral("partnerTool"));
  if (!tool) {
    LOG_ERROR("viewer test: no partner tool");
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  tool->setProperty("page", QStringLiteral("planner"));
  // The open panel covers the view's left part, where the summits stand at
  // the start: the view is dragged to the right, as a person drags it.
  if (qmlbridge::Navigation* navigation = m_viewer->navigation()) {
    // The drag is purely horizontal, with one y for both ends. In a view 1000 wide and 500 high it
    // runs from (550, 420) to (900, 420), moving the map 350 to the right.
    const double y = m_viewer->height() * 0.84;
    navigation->submitDragGesture(QPointF(m_viewer->width() * 0.55, y), QPointF(m_viewer->width() * 0.9, y));
  }
  m_viewer->update();
  // Counts the candidates that have an item; a null second means the point has none. The list is
  // read anew at each call, so the count follows the chooser while the step waits.
  const auto shown = [chooser] {
    int n = 0;
    for (const auto& candidate : chooser->candidates())
      n += candidate.second != nullptr;
    return n;
  };
  // Items on screen, and the icons under them drawn (the load screen may
  // still cover the picture).
  const auto iconsDrawn = [this, chooser] {
    // One grab serves the whole loop, so the icons are all judged on the same frame. Candidates
    // without an item are passed over, which makes the result true when there are no items at all.
    const QImage picture = m_viewer->window()->grabWindow();
    for (const auto& candidate : chooser->candidates()) {
      QPoint marker, icon;
      if (candidate.second && (!findShapeIcon(candidate.first->name(), marker, icon, &picture) || icon.x() < 0))
        return false;
    }
    return true;
  };
  // The count is tested first: it rules out the empty case that iconsDrawn would accept, and it
  // spares a window grab while no item exists. The callbacks hold copies of the lambdas and
  // pointers, not references to this function's locals.
  whenDone([shown, iconsDrawn] { return shown() > 0 && iconsDrawn(); }, 15000, [this, chooser, shown](bool) {
    LOG_INFO(0, "viewer test: chooser on, " << chooser->candidates().size() << " routing points, " << shown()
                                            << " on screen");
    // Where each item stands against its point's own icon.
    for (const auto& candidate : chooser->candidates()) {
      if (!candidate.second)
        continue;
      QPoint marker, icon;
      findShapeIcon(candidate.first->name(), marker, icon);
      // The centre is in the viewer's own coordinates and is mapped to the scene's, the ones the
      // window uses.
      const QPointF at = m_viewer->mapToScene(
          QPointF(candidate.second->property("centerX").toDouble(), candidate.second->property("centerY").toDouble()));
      LOG_INFO(0, "viewer test: chooser item '" << candidate.first->name().toStdString() << "' at " << int(at.x())
                                                << "," << int(at.y()) << ", icon at " << icon.x() << ","
                                                << icon.y());
    }
    finish();
  });
}

// Matches the full name, and only among candidates with an item. The loop does not stop at a
// match, so the last of several equal names is clicked.
void ViewerTestHooks::pickChooserItem(pistora::OverlayPointChooser* chooser, const QString& name) {
  QObject* item = nullptr;
  for (const auto& candidate : chooser->candidates())
    if (candidate.second && candidate.first->name() == name)
      item = candidate.second;
  if (!item) {
    LOG_INFO(0, "viewer test: no chooser item for '" << name.toStdString() << "'");
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  // A click in the window, as a user's.
  const QPointF at =
      m_viewer->mapToScene(QPointF(item->property("centerX").toDouble(), item->property("centerY").toDouble()));
  // Taken before the click, since the wait below looks for growth: with one target already chosen,
  // the list must reach two. A click that adds nothing leaves the condition false.
  const std::size_t before = chooser->selectedShapeList().size();
  // The move comes first so that the pointer is over the item before the press. Qt's buttons()
  // gives the state after the event, hence the left button is held in the press and no longer in
  // the release. sendEvent delivers synchronously, so each event is handled before the next is
  // made.
  for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, at, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(m_viewer->window(), &event);
  }
  whenDone([chooser, before] { return chooser->selectedShapeList().size() > before; }, 5000,
           [this, chooser, at](bool) {
             std::string targets;
             for (qmlbridge::ShapeObject* shape : chooser->selectedShapeList())
               targets += " '" + shape->name().toStdString() + "'";
             // Builds text such as " North=1 South=2"; a marker without a number shows 0.
             std::string marked;
             for (QObject* marker : chooser->markers())
               marked += " " + nameOf(marker) + "=" + std::to_string(marker->property("number").toInt());
             LOG_INFO(0, "viewer test: clicked at " << int(at.x()) << "," << int(at.y()) << ", chooser targets"
                                                    << targets << ", markers" << marked);
             finish();
           });
}

void ViewerTestHooks::calculateRoute(pistora::OverlayPointChooser* chooser, const QString& skill) {
  chooser->calculate(skill);
  pistora::RoutingData* route = chooser->routingData();
  // Both conditions must hold: no leg still pending, and a route state that has left Incomplete.
  whenDone([chooser, route] { return chooser->pendingLegCount() == 0 && route->state() != pistora::RoutingData::Incomplete; },
           30000, [this, chooser, route](bool) {
             // The counts are independent: a shape that is both bold and faded adds to both.
             int bold = 0, faded = 0, all = 0;
             for (qmlbridge::ShapeObject* shape : m_viewer->shapeDatabase()->shapeObjects()->shapes()) {
               ++all;
               bold += shape->bold();
               faded += shape->faded();
             }
             // Without an overlay list the log shows -1, which tells that case from an empty
             // list's 0.
             qmlbridge::ShapeOverlayList* overlays = m_viewer->shapeOverlays();
             LOG_INFO(0, "viewer test: route state " << int(route->state()) << ", querying " << chooser->querying()
                                                     << ", ids '" << route->routeIds().join(' ').toStdString()
                                                     << "', points '" << route->routePointIds().join(' ').toStdString()
                                                     << "', " << bold << " bold and " << faded << " faded of " << all
                                                     << " shapes, " << (overlays ? int(overlays->overlayList().size()) : -1)
                                                     << " overlays");
             // This step does not call finish. It records the present time, counted from
             // m_created, moves the stage to WaitingForPicture and requests a repaint, so that a
             // new frame is due even if the view is idle.
             m_notBeforeMs = msSince(m_created);
             m_stage = WaitingForPicture;
             m_viewer->update();
           });
}
