/*
 * Lets the user pick route points on the map, requests a route for each neighbouring pair and
 * shows the joined result. updatePositions() gives candidates in view an item from a pool and
 * moves the markers along with the camera; picking an item leads to addShapeTarget(). calculate()
 * queues one task per leg, whose result and end arrive separately, and completeRoute() acts once
 * the last leg has ended. While m_querying is set, picking and changing targets are refused.
 * Markers are addressed with the indexes of the selected shapes, so both lists must be edited
 * together.
 */
#include "partner/OverlayPointChooser.h"

#include "partner/DeepsearchId.h"
#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchServiceTasks.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "engine/render/Camera.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>

#include <algorithm>

namespace pistora {

namespace {

// The value of the "area" attribute that makes a shape a candidate in start().
const QString kProxyArea = QStringLiteral("#proxy#");

// A viewer, database or list that is null gives an empty vector, so callers can loop without
// checks of their own.
std::vector<qmlbridge::ShapeObject*> allShapes(qmlbridge::BridgeViewer* viewer) {
  std::vector<qmlbridge::ShapeObject*> shapes;
  qmlbridge::ShapeDatabase* database = viewer ? viewer->shapeDatabase() : nullptr;
  qmlbridge::ShapeObjectList* list = database ? database->shapeObjects() : nullptr;
  for (int i = 0; list && i < list->count(); ++i)
    shapes.push_back(list->getShape(i));
  return shapes;
}

// Null unless there is exactly one shape: an id that resolves to several does not name a single
// route point.
qmlbridge::ShapeObject* onlyShape(qmlbridge::ShapeCollection* shapes) {
  return shapes && shapes->shapeCount() == 1 ? shapes->shape(0) : nullptr;
}

} // namespace

OverlayPointChooser::OverlayPointChooser(qmlbridge::BridgeViewer* viewer, DeepsearchHost* manager,
                                         QObject* parent)
    : QObject(parent), m_viewer(viewer), m_manager(manager), m_selected(this) {
  // A member of this object, so the QML engine must never take it for its own and delete it.
  QQmlEngine::setObjectOwnership(&m_routingData, QQmlEngine::CppOwnership);
  m_selected.changed = [this] { emit selectedShapesChanged(); };
}

OverlayPointChooser::~OverlayPointChooser() {
  // Raises the legs' cancel flags first, as a task can outlast the chooser. The items and markers
  // are then deleted by hand because they were created under C++ ownership.
  abortQueries();
  for (auto& candidate : m_candidates)
    delete candidate.second;
  for (QObject* item : m_pool)
    delete item;
  for (QObject* marker : m_markers)
    delete marker;
}

QObject* OverlayPointChooser::viewerItem() const {
  QObject* item = m_viewer ? m_viewer->viewerObject() : nullptr;
  // The result becomes the "parent" of created items, hence nothing but a QQuickItem is let
  // through.
  return item && item->inherits("QQuickItem") ? item : nullptr;
}

void OverlayPointChooser::setEnabled(bool enabled) {
  if (enabled == m_enabled)
    return;
  m_enabled = enabled;
  emit enabledChanged();
  if (enabled)
    start();
  else
    end();
}

void OverlayPointChooser::setDelegate(QQmlComponent* delegate) {
  if (delegate == m_delegate)
    return;
  // Affects new items only: those already on the map or in the pool stay in use until end()
  // deletes them.
  m_delegate = delegate;
  emit delegateChanged();
}

void OverlayPointChooser::setMarkerDelegate(QQmlComponent* markerDelegate) {
  if (markerDelegate == m_markerDelegate)
    return;
  m_markerDelegate = markerDelegate;
  emit markerDelegateChanged();
}

// A shape can be watched twice, as a candidate and again as a target; the unique connection keeps
// forgetShape() from running twice for it.
void OverlayPointChooser::watch(qmlbridge::ShapeObject* shape) {
  // A tree rebuild deletes the shapes; nothing here may keep a dead one.
  connect(shape, &QObject::destroyed, this, &OverlayPointChooser::forgetShape, Qt::UniqueConnection);
}

void OverlayPointChooser::start() {
  for (qmlbridge::ShapeObject* shape : allShapes(m_viewer))
    if (shape->getAttributeValue(QStringLiteral("area")) == kProxyArea) {
      auto found = m_candidates.find(shape);
      if (found != m_candidates.end() && found->second)
        retireItem(found->second);
      // Registered without an item; updatePositions() supplies one when the shape has a position
      // in view.
      m_candidates[shape] = nullptr;
      watch(shape);
    }
}

// Undoes what picking and a displayed route left on the map. Items are deleted here and not
// pooled, so the next session builds its own from the delegate set by then.
void OverlayPointChooser::end() {
  for (auto& candidate : m_candidates)
    if (candidate.second)
      candidate.second->deleteLater();
  m_candidates.clear();
  for (QObject* item : m_pool)
    item->deleteLater();
  m_pool.clear();
  m_selected.items.clear();
  emit selectedShapesChanged();
  for (QObject* marker : m_markers)
    marker->deleteLater();
  m_markers.clear();
  // Goes over every shape, not just the selected ones, because completeRoute() fades them all.
  for (qmlbridge::ShapeObject* shape : allShapes(m_viewer)) {
    shape->setFaded(false);
    shape->setBold(false);
  }
  m_routingData.clear();
  emit routingDataChanged();
  if (qmlbridge::ShapeOverlayList* overlays = m_viewer ? m_viewer->shapeOverlays() : nullptr)
    overlays->clear();
  abortQueries();
}

// Takes a pooled item if there is one, otherwise creates one; null when there is no delegate or
// creation fails. Signals are connected at creation only, since a pooled item keeps its
// connections and a second set would deliver each pick twice.
QObject* OverlayPointChooser::acquireItem() {
  QObject* item = nullptr;
  if (!m_pool.empty()) {
    item = m_pool.front();
    m_pool.pop_front();
  } else {
    if (!m_delegate)
      return nullptr;
    item = m_delegate->create();
    if (!item)
      return nullptr;
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    if (QObject* parent = viewerItem())
      item->setProperty("parent", QVariant::fromValue(parent));
    // The signals belong to the QML delegate, so they are looked up by text at run time: it has to
    // declare them with just these names and parameter types.
    connect(item, SIGNAL(picked()), this, SLOT(processPickedShape()));
    connect(item, SIGNAL(mouseEntered(int, int, QVariant)), this, SLOT(processMouseEntered(int, int, QVariant)));
    connect(item, SIGNAL(mouseExited()), this, SLOT(processMouseExited()));
  }
  item->setProperty("visible", true);
  return item;
}

// Clears the shape so that a pooled item refers to none. The caller must also drop its own pointer
// to the item, or one item would end up serving two shapes.
void OverlayPointChooser::retireItem(QObject* item) {
  item->setProperty("shape", QVariant());
  item->setProperty("visible", false);
  m_pool.push_back(item);
}

void OverlayPointChooser::updatePositions(const Camera& camera) {
  // The item is bound by reference, so assigning to it below updates m_candidates itself.
  for (auto& [shape, item] : m_candidates) {
    Vector2<float> position;
    // During a query no candidate qualifies, and their items go back to the pool; the markers
    // further down keep following the camera.
    if (!m_querying && shape->suggestMarkerPosition(camera, position)) {
      if (!item) {
        item = acquireItem();
        if (!item)
          continue;
        // A pooled item still carries the selection state of its previous shape, so both
        // properties are set afresh.
        item->setProperty("shape", QVariant::fromValue(static_cast<QObject*>(shape)));
        const auto& selected = m_selected.items;
        item->setProperty("selected", std::find(selected.begin(), selected.end(), shape) != selected.end());
      }
      item->setProperty("centerX", static_cast<double>(position.x));
      item->setProperty("centerY", static_cast<double>(position.y));
    } else if (item) {
      retireItem(item);
      item = nullptr;
    }
  }
  for (QObject* marker : m_markers) {
    auto* shape = qobject_cast<qmlbridge::ShapeObject*>(marker->property("shape").value<QObject*>());
    Vector2<float> position;
    if (shape && shape->suggestMarkerPosition(camera, position)) {
      marker->setProperty("visible", true);
      marker->setProperty("targetX", static_cast<double>(position.x));
      marker->setProperty("targetY", static_cast<double>(position.y));
    } else {
      // Only hidden, not removed: the marker keeps its number and returns when its shape comes
      // back into view.
      marker->setProperty("visible", false);
    }
  }
}

void OverlayPointChooser::processPickedShape() {
  if (m_querying || !sender())
    return;
  // The picked shape is read from the item that sent the signal, so this slot works only when
  // called through a connection.
  addShapeTarget(qobject_cast<qmlbridge::ShapeObject*>(sender()->property("shape").value<QObject*>()));
}

void OverlayPointChooser::addShapeTarget(qmlbridge::ShapeObject* shape) {
  if (!shape || m_querying)
    return;
  QObject* item = nullptr;
  auto candidate = m_candidates.find(shape);
  if (candidate != m_candidates.end() && candidate->second) {
    item = candidate->second;
    item->setProperty("selected", true);
  }
  if (m_selected.items.empty()) {
    // From now on only the first target's area can be picked.
    const BasicDeepsearchId target = BasicDeepsearchId::fromShape(shape);
    // Example: with candidates in areas A, A and B, picking one in A leaves the two of A. An item
    // goes back to the pool before its entry is erased, as the entry holds the only pointer to it.
    for (auto it = m_candidates.begin(); it != m_candidates.end();) {
      if (BasicDeepsearchId::fromShape(it->first).sameAreaAs(target)) {
        ++it;
        continue;
      }
      if (it->second)
        retireItem(it->second);
      it = m_candidates.erase(it);
    }
  }
  // A target handed in by calculate() need not be a candidate, so it may not be watched yet.
  watch(shape);
  m_selected.items.push_back(shape);
  emit selectedShapesChanged();
  if (!m_markerDelegate)
    return;
  QObject* marker = m_markerDelegate->create();
  if (!marker)
    return;
  QQmlEngine::setObjectOwnership(marker, QQmlEngine::CppOwnership);
  if (QObject* parent = viewerItem())
    marker->setProperty("parent", QVariant::fromValue(parent));
  marker->setProperty("shape", QVariant::fromValue(static_cast<QObject*>(shape)));
  // The size before the push, so numbering starts at 0.
  marker->setProperty("number", static_cast<int>(m_markers.size()));
  // Copies the item's position so that the marker shows at once; without an item it stays hidden
  // until updatePositions() places it.
  if (item) {
    marker->setProperty("targetX", item->property("centerX"));
    marker->setProperty("targetY", item->property("centerY"));
    marker->setProperty("visible", true);
  } else {
    marker->setProperty("visible", false);
  }
  m_markers.push_back(marker);
}

void OverlayPointChooser::removeSelectedShape(int index) {
  if (m_querying || index < 0 || index >= static_cast<int>(m_selected.items.size()))
    return;
  qmlbridge::ShapeObject* shape = m_selected.items[static_cast<std::size_t>(index)];
  m_selected.items.erase(m_selected.items.begin() + index);
  if (index < static_cast<int>(m_markers.size())) {
    m_markers[static_cast<std::size_t>(index)]->deleteLater();
    m_markers.erase(m_markers.begin() + index);
  }
  // Closes the gap: after removing index 1 of 0, 1, 2 the marker numbered 2 becomes 1.
  for (std::size_t i = 0; i < m_markers.size(); ++i)
    m_markers[i]->setProperty("number", static_cast<int>(i));
  auto candidate = m_candidates.find(shape);
  // A target that was no candidate becomes one now, so that it can be picked again.
  if (candidate == m_candidates.end())
    m_candidates[shape] = nullptr;
  else if (candidate->second)
    candidate->second->setProperty("selected", false);
  emit selectedShapesChanged();
}

void OverlayPointChooser::forgetShape(QObject* object) {
  // The shape is no longer a shape here (its destructor has run), so it is
  // found by its QObject address; casting down to it would be undefined.
  const auto isShape = [object](const qmlbridge::ShapeObject* kept) {
    return static_cast<const QObject*>(kept) == object;
  };
  auto candidate = std::find_if(m_candidates.begin(), m_candidates.end(),
                                [&isShape](const auto& entry) { return isShape(entry.first); });
  if (candidate != m_candidates.end()) {
    if (candidate->second)
      retireItem(candidate->second);
    m_candidates.erase(candidate);
  }
  bool removed = false;
  // Runs backwards so that an erase leaves the indexes still to be visited valid. It does not stop
  // at the first match, since the same shape can have been selected more than once.
  for (std::size_t i = m_selected.items.size(); i-- > 0;)
    if (isShape(m_selected.items[i])) {
      m_selected.items.erase(m_selected.items.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < m_markers.size()) {
        m_markers[i]->deleteLater();
        m_markers.erase(m_markers.begin() + static_cast<std::ptrdiff_t>(i));
      }
      removed = true;
    }
  if (!removed)
    return;
  for (std::size_t i = 0; i < m_markers.size(); ++i)
    m_markers[i]->setProperty("number", static_cast<int>(i));
  emit selectedShapesChanged();
}

void OverlayPointChooser::calculate(const QString& skill) {
  if (m_querying || m_selected.items.size() < 2 || !m_manager)
    return;
  std::vector<BasicDeepsearchId> ids;
  for (qmlbridge::ShapeObject* shape : m_selected.items)
    ids.push_back(BasicDeepsearchId::fromShape(shape));
  QPointer<OverlayPointChooser> self(this);
  // One leg per neighbouring pair: targets A, B and C give A to B and B to C, hence the minimum of
  // two.
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
    auto* task = new DeepsearchGetRouting(ids[i], ids[i + 1], skill, QString(), nullptr, m_manager);
    auto cancelled = task->cancellation();
    // The leg is identified by its cancel flag, which it shares with the task, so the sink needs
    // no pointer to the task; the guarded pointer covers a chooser deleted meanwhile.
    task->setLegSink([self, cancelled](const RouteLeg* leg) {
      if (self)
        self->receiveLeg(cancelled, leg);
    });
    connect(task, &DeepsearchTask::completed, this, &OverlayPointChooser::finishRequest);
    connect(task, &DeepsearchTask::failedProcessing, this, &OverlayPointChooser::processFailedRequest);
    // Listed before the task is queued, so that even an immediate answer finds its leg.
    m_legs.push_back({task, cancelled, std::nullopt, false, false});
    m_manager->queueTask(task);
  }
  setQuerying(true);
}

void OverlayPointChooser::calculate(DeepsearchId* from, DeepsearchId* to, const QString& skill) {
  if (!from || !to || !m_manager)
    return;
  // Both ends are resolved before anything is changed: if either fails, the current session stays
  // as it is.
  qmlbridge::ShapeObject* first = onlyShape(m_manager->resolveShapes(from->value()));
  qmlbridge::ShapeObject* second = onlyShape(m_manager->resolveShapes(to->value()));
  if (!first || !second)
    return;
  // setEnabled() ignores an unchanged value, so a running session has to be switched off first to
  // clear its old targets.
  if (m_enabled)
    setEnabled(false);
  setEnabled(true);
  addShapeTarget(first);
  addShapeTarget(second);
  calculate(skill);
  first->flyTo();
}

// Stores the leg's result, or marks it failed on null; the leg counts as ended only with the
// task's own signal. An answer from an aborted query matches no entry and is ignored.
void OverlayPointChooser::receiveLeg(const std::shared_ptr<std::atomic<bool>>& cancelled, const RouteLeg* leg) {
  for (Leg& pending : m_legs)
    if (pending.cancelled == cancelled) {
      if (leg)
        pending.result = *leg;
      else
        pending.failed = true;
      return;
    }
}

void OverlayPointChooser::finishRequest(DeepsearchTask* task) {
  // Legs are matched by their task, wherever they stand: one sent again
  // after a network error finishes after the legs behind it.
  auto leg = std::find_if(m_legs.begin(), m_legs.end(), [task](const Leg& l) { return l.task == task; });
  if (leg == m_legs.end())
    return;
  leg->finished = true;
  // A task that completed without delivering a leg counts as failed; this is what lets
  // completeRoute() read every result unchecked.
  if (!leg->result)
    leg->failed = true;
  completeRoute();
}

void OverlayPointChooser::processFailedRequest(DeepsearchTask* task) {
  auto leg = std::find_if(m_legs.begin(), m_legs.end(), [task](const Leg& l) { return l.task == task; });
  if (leg == m_legs.end())
    return;
  leg->finished = true;
  leg->failed = true;
  completeRoute();
}

void OverlayPointChooser::completeRoute() {
  // Called at the end of each leg, but goes on only for the last: with two of three legs ended it
  // returns here.
  if (std::any_of(m_legs.begin(), m_legs.end(), [](const Leg& l) { return !l.finished; }))
    return;
  // One failed leg is enough to discard the whole route; no partial route is shown.
  const bool failed = std::any_of(m_legs.begin(), m_legs.end(), [](const Leg& l) { return l.failed; });
  std::vector<Leg> legs;
  // Empties m_legs before any signal goes out, so handlers find no outstanding legs.
  legs.swap(m_legs);
  if (failed) {
    m_routingData.markFailed();
    return;
  }
  // Goes by the order of the targets, not of arrival, so the legs join up end to end.
  for (const Leg& leg : legs)
    m_routingData.applyLeg(*leg.result, true);
  m_routingData.markComplete();
  emit routingDataChanged();
  // Everything is faded first and the route's shapes are brought back afterwards; the reverse
  // order would fade the route too.
  for (qmlbridge::ShapeObject* shape : allShapes(m_viewer))
    shape->setFaded(true);
  // Once per lift or slope, however often the route takes it.
  QSet<QString> shown;
  if (m_manager)
    for (const QString& id : m_routingData.routeIds())
      if (!shown.contains(id)) {
        shown.insert(id);
        if (qmlbridge::ShapeCollection* shapes = m_manager->resolveShapes(id)) {
          shapes->setFaded(false);
          shapes->setBold(true);
        }
      }
  if (qmlbridge::ShapeOverlayList* overlays = m_viewer ? m_viewer->shapeOverlays() : nullptr)
    overlays->setShapeIds(m_routingData.routePointIds());
}

void OverlayPointChooser::abortQueries() {
  if (!m_querying && m_legs.empty())
    return;
  // Only the legs' flags are touched: a task may be gone already.
  for (Leg& leg : m_legs)
    *leg.cancelled = true;
  // With the list empty, an answer that still arrives finds no leg and changes nothing.
  m_legs.clear();
  setQuerying(false);
}

void OverlayPointChooser::setQuerying(bool querying) {
  if (querying == m_querying)
    return;
  m_querying = querying;
  emit queryingChanged();
}

void OverlayPointChooser::flyTo(int visualItemIndex) {
  qmlbridge::ShapeOverlayList* overlays = m_viewer ? m_viewer->shapeOverlays() : nullptr;
  qmlbridge::ShapeOverlay* overlay = overlays ? overlays->overlay(visualItemIndex) : nullptr;
  if (overlay && overlay->shape())
    overlay->shape()->flyTo();
}

void OverlayPointChooser::setHover(int visualItemIndex, bool hover) {
  // Leaving an entry sets the index to -1, whichever entry was left.
  if (qmlbridge::ShapeOverlayList* overlays = m_viewer ? m_viewer->shapeOverlays() : nullptr)
    overlays->setHighlightIndex(hover ? visualItemIndex : -1);
}

// Hands the item's hover on to the viewer with the shape the signal carries; processMouseExited()
// withdraws it again.
void OverlayPointChooser::processMouseEntered(int x, int y, const QVariant& shapeVariant) {
  auto* shape = qobject_cast<qmlbridge::ShapeObject*>(shapeVariant.value<QObject*>());
  if (shape && m_viewer)
    m_viewer->injectPickedEntity(x, y, shape);
}

void OverlayPointChooser::processMouseExited() {
  if (m_viewer)
    m_viewer->cancelInjectedPickedEntity();
}

} // namespace pistora
