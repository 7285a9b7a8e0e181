#pragma once
// The viewer item's input: its events, copied into StoredEvents, wait in a
// queue until the render thread's next drawn frame has found the terrain
// under them; they come back here and are offered to the stack of input
// layers (the QML input dispatchers), top first, until one accepts. The same
// way carries picking: the render thread picks the renderables under the
// pointer, and the first one a resolver knows becomes the picked entity.
//
// Threads: the GUI thread, but deliver(), which runs on the render thread
// after a drawn frame and answers through queued calls. The event queue is
// shared with it under m_queueMutex; the pick request and the pointer
// values are plain reads there.

#include "bridge/core/KorvaneEntity.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVector>
#include <Qt>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class KorvaneInputDispatcher;
class KorvaneRendererAPI;
class QEvent;
class StoredEvent;

namespace qmlbridge {
class GeoCoordinate;
}

// One layer of the input stack as the stack sees it; the QML input
// dispatchers, which know the viewer, implement it.
class InputLayer {
public:
  virtual ~InputLayer() = default;
  // Offers the event, with the terrain coordinate under it, to the layer.
  virtual void inject(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate) = 0;
  virtual void updatePickedEntity(qmlbridge::KorvaneEntity* entity) = 0;
  // Whether the item's picked entity stays none while this layer is on top.
  virtual bool blockPicking() const = 0;
};

class ViewerInput : public QObject {
  Q_OBJECT

public:
  // `eventParent` (the item) is the parent of the stored events.
  explicit ViewerInput(QObject* eventParent);
  ~ViewerInput() override;

  // Copies an input event into the queue for the render thread; false for
  // events that are not mouse, wheel, hover or key events.
  bool queueEvent(const QEvent* event);
  // Takes every queued event, oldest first.
  std::vector<StoredEvent*> takeQueuedEvents();
  // Drops the queued events (deleted later).
  void cancelStoredEvents();
  // Whether an event inside the item asked for picking, and where.
  bool pickRequested() const { return m_pickRequested; }
  void clearPickRequest() { m_pickRequested = false; }

  bool containsMouse() const { return m_containsMouse; }
  // Stores the value and reports it, changed or not.
  void setContainsMouse(bool contains);
  Qt::MouseButtons mouseButtons() const { return m_mouseButtons; }
  // The last pointer position; the cursor coordinate follows it.
  void setCursorPosition(const QPoint& position);
  qmlbridge::GeoCoordinate* cursorCoordinate() const { return m_cursorCoordinate; }

  // Render thread, after a drawn frame: the terrain under the queued events
  // and the cursor, and the picking at the last pointer position.
  void deliver(KorvaneRendererAPI& renderer);
  // The event with the terrain coordinate under it, to the layers top first.
  void injectEvent(StoredEvent* event, double lat, double lon, float height);

  // The stack of input layers, bottom first. A layer is an object that is
  // an InputLayer (other objects are not pushed); a destroyed one drops out
  // at the next push or pop. Pushing a layer already there adds it again.
  void pushInputDispatcher(QObject* layer);
  // Removes every entry of the layer.
  void popInputDispatcher(QObject* layer);
  void cleanInputDispatchers();
  bool isActive(const QObject* layer) const;
  KorvaneInputDispatcher* currentInputDispatcher() const;

  // A picked renderable's owner, asked in the order added (shapes, then
  // tracks); the first that knows the identifier gives the entity.
  using RenderableResolver = std::function<qmlbridge::KorvaneEntity*(quint64)>;
  void addRenderableResolver(RenderableResolver resolver);
  void processPickedRenderables(int x, int y, const QVector<quint64>& ids);
  void cancelPickedEntity();
  qmlbridge::KorvaneEntity* pickedEntity() const { return m_picked.get(); }
  // The entity under the cursor at (x, y): to every layer, and the item's
  // own unless the top layer blocks picking. Nothing while an injected
  // entity is held.
  void updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity);
  // Shows the entity as picked where the caller put it, and keeps rendered
  // picking out until cancelled.
  void injectPickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity);
  void cancelInjectedPickedEntity();
  // Drops the picked entity at once (a region change).
  void clearPickedEntity();

signals:
  // A left click (press and release in one place) inside the item, once the
  // picked entity is the one under it; not while the top layer blocks
  // picking.
  void entityClicked();
  void containsMouseChanged();
  void mouseButtonsChanged();
  void pickedEntityChanged();
  void currentInputDispatcherChanged();

private:
  struct Layer {
    QPointer<QObject> object;
    InputLayer* layer; // the object's; valid while the object lives
  };

  void updateCurrentInputDispatcher();
  // Under m_queueMutex: a left press, and its release as a click.
  void noteClick(const StoredEvent& event);
  void reportClick();

  QObject* m_eventParent;
  std::deque<StoredEvent*> m_eventQueue;
  std::mutex m_queueMutex;
  std::atomic<bool> m_pickRequested{false};
  QPoint m_pickPosition{0, 0};
  QPoint m_cursorPosition{0, 0};
  // Whether the pointer has been over the item since it was made.
  bool m_cursorKnown = false;
  QPoint m_leftPress{0, 0};
  bool m_leftPressed = false;
  bool m_clickPending = false;
  bool m_containsMouse = false;
  Qt::MouseButtons m_mouseButtons = Qt::NoButton;
  qmlbridge::GeoCoordinate* m_cursorCoordinate = nullptr;
  qmlbridge::PickedEntitySlot m_picked;
  QPointer<qmlbridge::KorvaneEntity> m_injectedEntity;
  std::vector<Layer> m_layers;
  QPointer<QObject> m_current;
  std::vector<RenderableResolver> m_resolvers;
};
