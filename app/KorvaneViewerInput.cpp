// The viewer's input: events queued for the render thread, handed back with
// the terrain under them and offered to the dispatcher stack; picking.

#include "app/KorvaneInputDispatcher.h"
#include "app/KorvaneViewer.h"
#include "app/StoredEvent.h"
#include "bridge/core/GeoCoordinate.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/interfaces/KorvaneRendererAPI.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {
// Half-width in pixels of the square the renderer picks in.
constexpr unsigned PickRadius = 6;
} // namespace

// Runs on the GUI thread and hands a copy of the event to the render thread through the locked
// queue, where deliverInput picks it up with the next drawn frame. Returns false, with nothing
// queued, for an event that StoredEvent cannot represent.
bool KorvaneViewer::queueEvent(const QEvent* event) {
  StoredEvent* stored = StoredEvent::fromEvent(event, this);
  if (!stored)
    return false;
  bool buttonsChanged = false;
  {
    std::lock_guard<std::mutex> lock(m_eventQueueMutex);
    m_eventQueue.push_back(stored);
    // The newest position overwrites the older one: three moves between two frames leave three
    // stored events but a single pick, at the third position.
    if (stored->hasPosition()) {
      m_pickPosition = stored->position();
      m_pickRequested = true;
      const Qt::MouseButtons buttons(stored->buttons());
      if (buttons != m_mouseButtons) {
        m_mouseButtons = buttons;
        buttonsChanged = true;
      }
    }
  }
  // Emitted after the lock is released: the mutex is not recursive, so a directly connected slot
  // that queues input again would deadlock inside the block.
  if (buttonsChanged)
    emit mouseButtonsChanged();
  return true;
}

// The events leave the queue undeleted, so cancelStoredEvents no longer reaches them and the
// caller has to dispose of them.
std::vector<StoredEvent*> KorvaneViewer::takeQueuedEvents() {
  std::lock_guard<std::mutex> lock(m_eventQueueMutex);
  std::vector<StoredEvent*> events(m_eventQueue.begin(), m_eventQueue.end());
  m_eventQueue.clear();
  return events;
}

// Reaches only events still queued; those deliverInput has taken are deleted by injectEvent.
void KorvaneViewer::cancelStoredEvents() {
  std::lock_guard<std::mutex> lock(m_eventQueueMutex);
  for (StoredEvent* event : m_eventQueue)
    event->deleteLater();
  m_eventQueue.clear();
}

void KorvaneViewer::setContainsMouse(bool contains) {
  std::lock_guard<std::mutex> lock(m_eventQueueMutex);
  m_containsMouse = contains;
}

// Enter and leave skip the readiness check of the other handlers, so the containsMouse state is
// right even before a dataset is ready.
void KorvaneViewer::hoverEnterEvent(QHoverEvent* event) {
  setContainsMouse(true);
  emit containsMouseChanged();
  queueEvent(event);
  update();
  emit mouseInteraction();
}

void KorvaneViewer::hoverLeaveEvent(QHoverEvent* event) {
  setContainsMouse(false);
  emit containsMouseChanged();
  queueEvent(event);
  update();
}

void KorvaneViewer::hoverMoveEvent(QHoverEvent* event) {
  if (m_datasetReady) {
    {
      std::lock_guard<std::mutex> lock(m_eventQueueMutex);
      m_cursorPosition = event->posF().toPoint();
    }
    queueEvent(event);
    // Queued input moves on only when a frame is drawn, so each queued event also asks for one.
    update();
  }
  emit mouseInteraction();
}

void KorvaneViewer::mousePressEvent(QMouseEvent* event) {
  // Without active focus the item would get no key events.
  forceActiveFocus(Qt::MouseFocusReason);
  if (m_datasetReady) {
    queueEvent(event);
    {
      std::lock_guard<std::mutex> lock(m_eventQueueMutex);
      m_cursorPosition = event->localPos().toPoint();
    }
    update();
  }
  emit mouseInteraction();
}

// Shares the path of a move; the stored copy of the event is what tells them apart for the
// dispatchers.
void KorvaneViewer::mouseReleaseEvent(QMouseEvent* event) {
  mouseMoveEvent(event);
}

void KorvaneViewer::mouseMoveEvent(QMouseEvent* event) {
  if (m_datasetReady) {
    {
      std::lock_guard<std::mutex> lock(m_eventQueueMutex);
      m_cursorPosition = event->localPos().toPoint();
    }
    queueEvent(event);
    update();
  }
  emit mouseInteraction();
}

void KorvaneViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  mouseMoveEvent(event);
}

void KorvaneViewer::wheelEvent(QWheelEvent* event) {
  if (!m_datasetReady)
    return;
  queueEvent(event);
  update();
}

void KorvaneViewer::keyPressEvent(QKeyEvent* event) {
  if (!m_datasetReady)
    return;
  queueEvent(event);
  update();
}

void KorvaneViewer::keyReleaseEvent(QKeyEvent* event) {
  keyPressEvent(event);
}

// Runs on the render thread during an engine frame, because the terrain lookups and the pick need
// the renderer. Results go back to the GUI thread as queued calls, which keep the order of the
// events.
void KorvaneViewer::deliverInput(KorvaneRendererAPI& renderer) {
  bool pick = false;
  QPoint pickPosition, cursor;
  bool containsMouse = false;
  std::vector<StoredEvent*> events;
  {
    std::lock_guard<std::mutex> lock(m_eventQueueMutex);
    events.assign(m_eventQueue.begin(), m_eventQueue.end());
    m_eventQueue.clear();
    // The request is read but not cleared, so later frames pick again at the last position and the
    // entity follows a camera moving under a still pointer. Clearing it would send the next frame
    // into the cancelling branch below.
    pick = m_pickRequested;
    pickPosition = m_pickPosition;
    cursor = m_cursorPosition;
    containsMouse = m_containsMouse;
  }
  // The lock is released by now, so slow terrain lookups do not hold up the GUI thread's handlers.
  // An event without a position, such as a key, carries default coordinates.
  for (StoredEvent* event : events) {
    TerrainCoordinates at;
    if (event->hasPosition())
      at = renderer.getTerrainCoordinates(event->position().x(), event->position().y(), 0);
    const double lat = at.latitude, lon = at.longitude;
    const float height = float(at.height);
    QMetaObject::invokeMethod(
        this, [this, event, lat, lon, height] { injectEvent(event, lat, lon, height); }, Qt::QueuedConnection);
  }
  // Done per frame, not per event, since the terrain under a resting pointer changes with the
  // camera.
  if (containsMouse) {
    const TerrainCoordinates at = renderer.getTerrainCoordinates(cursor.x(), cursor.y(), 0);
    QMetaObject::invokeMethod(
        this,
        [this, at] {
          if (m_cursorCoordinate)
            m_cursorCoordinate->setLatLonHeight(at.latitude, at.longitude, at.height);
        },
        Qt::QueuedConnection);
  }
  if (pick && pickPosition.x() >= 0 && pickPosition.y() >= 0) {
    const std::vector<ShapeRenderableID> picked =
        renderer.pickShapeRenderable(unsigned(pickPosition.x()), unsigned(pickPosition.y()), PickRadius);
    QVector<quint64> ids(int(picked.size()));
    std::copy(picked.begin(), picked.end(), ids.begin());
    const int x = pickPosition.x(), y = pickPosition.y();
    QMetaObject::invokeMethod(
        this, [this, x, y, ids] { processPickedRenderables(x, y, ids); }, Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(this, &KorvaneViewer::cancelPickedEntity, Qt::QueuedConnection);
  }
}

// The coordinate lives on the stack, so a dispatcher must copy what it wants to keep after inject
// returns.
void KorvaneViewer::injectEvent(StoredEvent* event, double lat, double lon, float height) {
  if (!event)
    return;
  qmlbridge::GeoCoordinate coordinate;
  coordinate.setLatLonHeight(lat, lon, height);
  // Deletion waits for the event loop, so the event stays valid through the loop below, on
  // whichever path it ends.
  event->deleteLater();
  // Top first, by index: a handler may push or pop dispatchers.
  for (std::size_t i = m_dispatchers.size(); i-- > 0;) {
    // With three dispatchers, if the one at index 2 pops itself and its neighbour, the size drops
    // to 1: index 1 is skipped and index 0 still gets the event.
    if (i >= m_dispatchers.size())
      continue;
    KorvaneInputDispatcher* dispatcher = m_dispatchers[i].data();
    if (!dispatcher)
      continue;
    dispatcher->inject(event, &coordinate);
    if (event->accepted())
      break;
  }
}

// A destroyed dispatcher leaves a null QPointer behind; these are dropped here before the top is
// determined.
void KorvaneViewer::cleanInputDispatchers() {
  m_dispatchers.erase(std::remove_if(m_dispatchers.begin(), m_dispatchers.end(),
                                     [](const QPointer<KorvaneInputDispatcher>& d) { return d.isNull(); }),
                      m_dispatchers.end());
  updateCurrentInputDispatcher();
}

// Duplicates are not filtered: a dispatcher pushed twice is offered an unaccepted event twice.
void KorvaneViewer::pushInputDispatcher(KorvaneInputDispatcher* dispatcher) {
  cleanInputDispatchers();
  if (!dispatcher)
    return;
  m_dispatchers.emplace_back(dispatcher);
  updateCurrentInputDispatcher();
}

// Removes the dispatcher wherever it stands, in all its entries: popping A from A, B, A leaves B.
void KorvaneViewer::popInputDispatcher(KorvaneInputDispatcher* dispatcher) {
  cleanInputDispatchers();
  if (!dispatcher)
    return;
  m_dispatchers.erase(std::remove_if(m_dispatchers.begin(), m_dispatchers.end(),
                                     [dispatcher](const QPointer<KorvaneInputDispatcher>& d) {
                                       return d.data() == dispatcher;
                                     }),
                      m_dispatchers.end());
  updateCurrentInputDispatcher();
}

// Has to follow every change to the stack; it signals only when the top really differs.
void KorvaneViewer::updateCurrentInputDispatcher() {
  KorvaneInputDispatcher* top = m_dispatchers.empty() ? nullptr : m_dispatchers.back().data();
  if (top == m_currentDispatcher.data())
    return;
  m_currentDispatcher = top;
  emit currentInputDispatcherChanged();
}

// True anywhere in the stack, not just at the top.
bool KorvaneViewer::isActive(KorvaneInputDispatcher* dispatcher) const {
  if (!dispatcher)
    return false;
  return std::any_of(m_dispatchers.begin(), m_dispatchers.end(),
                     [dispatcher](const QPointer<KorvaneInputDispatcher>& d) { return d.data() == dispatcher; });
}

// Empty resolvers are dropped because processPickedRenderables calls them unchecked. Registration
// order is the order of asking.
void KorvaneViewer::addRenderableResolver(RenderableResolver resolver) {
  if (resolver)
    m_resolvers.push_back(std::move(resolver));
}

// The order of the ids outranks that of the resolvers: for ids 7 and 9, a second resolver that
// knows 7 wins over a first that knows only 9. If nothing resolves, the pick becomes null.
void KorvaneViewer::processPickedRenderables(int x, int y, const QVector<quint64>& ids) {
  qmlbridge::KorvaneEntity* entity = nullptr;
  for (quint64 id : ids) {
    for (const RenderableResolver& resolve : m_resolvers) {
      entity = resolve(id);
      if (entity)
        break;
    }
    if (entity)
      break;
  }
  updatePickedEntity(x, y, entity);
}

void KorvaneViewer::cancelPickedEntity() {
  updatePickedEntity(0, 0, nullptr);
}

// The common end of rendered, injected and simulated picks. While an injected entity is held it
// does nothing, which keeps the per-frame picks from replacing it.
void KorvaneViewer::updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  if (m_injectedEntity)
    return;
  for (const QPointer<KorvaneInputDispatcher>& dispatcher : m_dispatchers)
    if (dispatcher)
      dispatcher->updatePickedEntity(entity);
  // Only the top dispatcher can block, and only what the viewer shows as picked; the dispatchers
  // were already told the real entity above.
  if (!m_dispatchers.empty() && m_dispatchers.back() && m_dispatchers.back()->blockPicking())
    entity = nullptr;
  if (m_picked.update(QPoint(x, y), entity))
    emit pickedEntityChanged();
}

void KorvaneViewer::injectPickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  // The overlay's entity is shown as picked where the overlay put it, and
  // rendered picking stays out until it is cancelled.
  m_injectedEntity = nullptr;
  // Works only between the two assignments: with the old entity still held, or the new one already
  // set, the update would return early.
  updatePickedEntity(x, y, entity);
  m_injectedEntity = entity;
}

// The hold must be lifted first, or the clearing update would be ignored.
void KorvaneViewer::cancelInjectedPickedEntity() {
  m_injectedEntity = nullptr;
  updatePickedEntity(0, 0, nullptr);
}

// The entity is made the picked one before the signal, so that listeners can read it from
// pickedEntity. While an injected entity is held the pick stays as it is, but the click is still
// signalled.
void KorvaneViewer::simulateEntityLeftClick(qmlbridge::KorvaneEntity* entity) {
  updatePickedEntity(0, 0, entity);
  emit entityLeftClicked();
}
