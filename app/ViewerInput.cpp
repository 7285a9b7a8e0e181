#include "app/ViewerInput.h"

#include "app/StoredEvent.h"
#include "bridge/core/GeoCoordinate.h"
#include "engine/interfaces/KorvaneRendererAPI.h"

#include <QEvent>
#include <QMetaObject>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {
// Half-width in pixels of the square the renderer picks in.
constexpr unsigned PickRadius = 6;
// A left release nearer to its press than this (|dx| + |dy|) is a click:
// the input dispatchers' default click radius.
constexpr int ClickRadius = 10;
} // namespace

ViewerInput::ViewerInput(QObject* eventParent)
    : m_eventParent(eventParent), m_cursorCoordinate(new qmlbridge::GeoCoordinate(this)) {
  // No ground is known under the pointer before the first drawn frame has
  // looked: not the coordinate's default place.
  m_cursorCoordinate->reset();
}

ViewerInput::~ViewerInput() = default;

bool ViewerInput::queueEvent(const QEvent* event) {
  StoredEvent* stored = StoredEvent::fromEvent(event, m_eventParent);
  if (!stored)
    return false;
  bool buttonsChanged = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_eventQueue.push_back(stored);
    noteClick(*stored);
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
  if (buttonsChanged)
    emit mouseButtonsChanged();
  return true;
}

void ViewerInput::noteClick(const StoredEvent& event) {
  if (event.button() != Qt::LeftButton)
    return;
  if (event.type() == QEvent::MouseButtonPress) {
    m_leftPress = event.position();
    m_leftPressed = true;
  } else if (event.type() == QEvent::MouseButtonRelease && m_leftPressed) {
    m_leftPressed = false;
    const QPoint moved = event.position() - m_leftPress;
    if (std::abs(moved.x()) + std::abs(moved.y()) < ClickRadius)
      m_clickPending = true;
  }
}

std::vector<StoredEvent*> ViewerInput::takeQueuedEvents() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  std::vector<StoredEvent*> events(m_eventQueue.begin(), m_eventQueue.end());
  m_eventQueue.clear();
  return events;
}

void ViewerInput::cancelStoredEvents() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  for (StoredEvent* event : m_eventQueue)
    event->deleteLater();
  m_eventQueue.clear();
}

void ViewerInput::setContainsMouse(bool contains) {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_containsMouse = contains;
  }
  emit containsMouseChanged();
}

void ViewerInput::setCursorPosition(const QPoint& position) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_cursorPosition = position;
  m_cursorKnown = true;
}

void ViewerInput::deliver(KorvaneRendererAPI& renderer) {
  bool pick = false, clicked = false;
  QPoint pickPosition, cursor;
  bool cursorKnown = false;
  std::vector<StoredEvent*> events;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    events.assign(m_eventQueue.begin(), m_eventQueue.end());
    m_eventQueue.clear();
    pick = m_pickRequested;
    pickPosition = m_pickPosition;
    clicked = m_clickPending;
    m_clickPending = false;
    cursor = m_cursorPosition;
    cursorKnown = m_cursorKnown;
  }
  for (StoredEvent* event : events) {
    TerrainCoordinates at;
    if (event->hasPosition())
      at = renderer.getTerrainCoordinates(event->position().x(), event->position().y(), 0);
    const double lat = at.latitude, lon = at.longitude;
    const float height = float(at.height);
    QMetaObject::invokeMethod(
        this, [this, event, lat, lon, height] { injectEvent(event, lat, lon, height); }, Qt::QueuedConnection);
  }
  // Also while a drag holds the pointer, and after the pointer has left:
  // the last pointer position is where the person looked.
  if (cursorKnown) {
    const TerrainCoordinates at = renderer.getTerrainCoordinates(cursor.x(), cursor.y(), 0);
    QMetaObject::invokeMethod(
        this, [this, at] { m_cursorCoordinate->setLatLonHeight(at.latitude, at.longitude, at.height); },
        Qt::QueuedConnection);
  }
  if (pick && pickPosition.x() >= 0 && pickPosition.y() >= 0) {
    const std::vector<ShapeRenderableID> picked =
        renderer.pickShapeRenderable(unsigned(pickPosition.x()), unsigned(pickPosition.y()), PickRadius);
    QVector<quint64> ids(int(picked.size()));
    std::copy(picked.begin(), picked.end(), ids.begin());
    const int x = pickPosition.x(), y = pickPosition.y();
    // Moved, not shared: the call is the list's one owner, so its reads on
    // the GUI thread and its free are ordered by the call alone, not by the
    // shared count's last drop on whichever thread.
    QMetaObject::invokeMethod(
        this, [this, x, y, ids = std::move(ids)] { processPickedRenderables(x, y, ids); }, Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(this, [this] { cancelPickedEntity(); }, Qt::QueuedConnection);
  }
  // After the picking at the click's position has been handed over: only a
  // click picks, not a wheel turn, a drag or the pointer passing over.
  if (clicked)
    QMetaObject::invokeMethod(this, [this] { reportClick(); }, Qt::QueuedConnection);
}

void ViewerInput::reportClick() {
  if (!m_layers.empty() && m_layers.back().object && m_layers.back().layer->blockPicking())
    return;
  emit entityClicked();
}

void ViewerInput::injectEvent(StoredEvent* event, double lat, double lon, float height) {
  if (!event)
    return;
  qmlbridge::GeoCoordinate coordinate;
  coordinate.setLatLonHeight(lat, lon, height);
  event->deleteLater();
  // Top first, by index: a handler may push or pop layers.
  for (std::size_t i = m_layers.size(); i-- > 0;) {
    if (i >= m_layers.size() || !m_layers[i].object)
      continue;
    m_layers[i].layer->inject(event, &coordinate);
    if (event->accepted())
      break;
  }
}

void ViewerInput::cleanInputDispatchers() {
  m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(), [](const Layer& l) { return l.object.isNull(); }),
                 m_layers.end());
  updateCurrentInputDispatcher();
}

void ViewerInput::pushInputDispatcher(QObject* layer) {
  cleanInputDispatchers();
  auto* input = dynamic_cast<InputLayer*>(layer);
  if (!input)
    return;
  m_layers.push_back(Layer{layer, input});
  updateCurrentInputDispatcher();
}

void ViewerInput::popInputDispatcher(QObject* layer) {
  cleanInputDispatchers();
  if (!layer)
    return;
  m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
                                [layer](const Layer& l) { return l.object.data() == layer; }),
                 m_layers.end());
  updateCurrentInputDispatcher();
}

void ViewerInput::updateCurrentInputDispatcher() {
  QObject* top = m_layers.empty() ? nullptr : m_layers.back().object.data();
  if (top == m_current.data())
    return;
  m_current = top;
  emit currentInputDispatcherChanged();
}

KorvaneInputDispatcher* ViewerInput::currentInputDispatcher() const {
  // The dispatcher class sits above the viewer: known here by name.
  return m_current ? static_cast<KorvaneInputDispatcher*>(m_current->qt_metacast("KorvaneInputDispatcher"))
                   : nullptr;
}

bool ViewerInput::isActive(const QObject* layer) const {
  if (!layer)
    return false;
  return std::any_of(m_layers.begin(), m_layers.end(), [layer](const Layer& l) { return l.object.data() == layer; });
}

void ViewerInput::addRenderableResolver(RenderableResolver resolver) {
  if (resolver)
    m_resolvers.push_back(std::move(resolver));
}

void ViewerInput::processPickedRenderables(int x, int y, const QVector<quint64>& ids) {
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

void ViewerInput::cancelPickedEntity() { updatePickedEntity(0, 0, nullptr); }

void ViewerInput::updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  if (m_injectedEntity)
    return;
  for (const Layer& l : m_layers)
    if (l.object)
      l.layer->updatePickedEntity(entity);
  if (!m_layers.empty() && m_layers.back().object && m_layers.back().layer->blockPicking())
    entity = nullptr;
  if (m_picked.update(QPoint(x, y), entity))
    emit pickedEntityChanged();
}

void ViewerInput::injectPickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  // The overlay's entity is shown as picked where the overlay put it, and
  // rendered picking stays out until it is cancelled.
  m_injectedEntity = nullptr;
  updatePickedEntity(x, y, entity);
  m_injectedEntity = entity;
}

void ViewerInput::cancelInjectedPickedEntity() {
  m_injectedEntity = nullptr;
  updatePickedEntity(0, 0, nullptr);
}

void ViewerInput::clearPickedEntity() {
  if (m_picked.update(QPoint(), nullptr))
    emit pickedEntityChanged();
}
