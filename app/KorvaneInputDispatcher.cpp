/*
 * Turns stored input events into signals, filtered by the interests set on the dispatcher.
 * Activation goes through the viewer's input object, which pushes or pops this dispatcher;
 * updateState then reads the active and hidden flags back from the viewer. inject() maps an event
 * to interest bits, drops it when none is wanted, and otherwise emits the matching signals. A
 * click is no event of its own: it is worked out at the release from the stored press position and
 * the click radius.
 */
#include "app/KorvaneInputDispatcher.h"

#include "app/KorvaneViewer.h"
#include "app/StoredEvent.h"
#include "app/ViewerInput.h"

#include <cstdlib>

KorvaneInputDispatcher::KorvaneInputDispatcher(QObject* parent) : QObject(parent) {
  // The viewer's currentInputDispatcher property knows this class by its
  // registered pointer type alone.
  qRegisterMetaType<KorvaneInputDispatcher*>();
}

void KorvaneInputDispatcher::setActive(bool active) {
  // Queued calls run in the order they were made, so setViewer() followed by setActive(true) first
  // pops and then pushes on the new viewer. If there is no viewer when the call runs, the request
  // is dropped, not remembered.
  QMetaObject::invokeMethod(this, "setActiveImpl", Qt::QueuedConnection, Q_ARG(bool, active));
}

void KorvaneInputDispatcher::setActiveImpl(bool active) {
  if (!m_viewer)
    return;
  if (active)
    m_viewer->input().pushInputDispatcher(this);
  else
    m_viewer->input().popInputDispatcher(this);
}

void KorvaneInputDispatcher::setViewer(KorvaneViewer* viewer) {
  if (viewer == m_viewer.data())
    return;
  // Runs later, on whichever viewer the dispatcher has then.
  QMetaObject::invokeMethod(this, "setActiveImpl", Qt::QueuedConnection, Q_ARG(bool, false));
  // Cuts both connections made below for the former viewer, which would otherwise go on triggering
  // updateState.
  if (m_viewer)
    disconnect(m_viewer.data(), nullptr, this, nullptr);
  m_viewer = viewer;
  if (viewer) {
    connect(viewer, &KorvaneViewer::currentInputDispatcherChanged, this, &KorvaneInputDispatcher::updateState);
    // Guarded pointers to the viewer are already null when this signal comes, so updateState finds
    // no viewer and clears both flags.
    connect(viewer, &QObject::destroyed, this, &KorvaneInputDispatcher::updateState);
  }
  emit viewerChanged();
}

void KorvaneInputDispatcher::updateState() {
  KorvaneViewer* viewer = m_viewer.data();
  const bool active = viewer && viewer->input().isActive(this);
  // An active dispatcher is hidden while another one is current; an inactive one is never hidden.
  const bool hidden = active && viewer->currentInputDispatcher() != this;
  if (active != m_active) {
    m_active = active;
    emit activeChanged();
  }
  if (hidden != m_hidden) {
    m_hidden = hidden;
    emit hiddenChanged();
  }
}

void KorvaneInputDispatcher::setInterests(Interests interests) {
  if (interests == m_interests)
    return;
  m_interests = interests;
  emit interestsChanged();
}

void KorvaneInputDispatcher::setBlockPicking(bool block) {
  if (block == m_blockPicking)
    return;
  m_blockPicking = block;
  emit blockPickingChanged();
}

void KorvaneInputDispatcher::setClickRadius(int radius) {
  if (radius == m_clickRadius)
    return;
  m_clickRadius = radius;
  emit clickRadiusChanged();
}

void KorvaneInputDispatcher::setAutoAccept(bool autoAccept) {
  if (autoAccept == m_autoAccept)
    return;
  m_autoAccept = autoAccept;
  emit autoAcceptChanged();
}

void KorvaneInputDispatcher::updatePickedEntity(qmlbridge::KorvaneEntity* entity) {
  if (entity == m_pickedEntity.data())
    return;
  m_pickedEntity = entity;
  emit pickedEntityChanged();
}

// A left or right press or release also counts as click interest: a dispatcher that wants only
// clicks still needs the press for its position and the release, where the click is decided.
KorvaneInputDispatcher::Interests KorvaneInputDispatcher::interestsOf(const StoredEvent& event) {
  const int button = event.button();
  const Qt::MouseButtons buttons(event.buttons());
  switch (event.type()) {
  case QEvent::MouseButtonPress:
    if (button == Qt::LeftButton)
      return Interests(TerrainLeftClick) | TerrainLeftPress;
    if (button == Qt::RightButton)
      return Interests(TerrainRightClick) | TerrainRightPress;
    return None;
  case QEvent::MouseButtonRelease:
    if (button == Qt::LeftButton)
      return Interests(TerrainLeftClick) | TerrainLeftRelease;
    if (button == Qt::RightButton)
      return Interests(TerrainRightClick) | TerrainRightRelease;
    return None;
  case QEvent::MouseButtonDblClick:
    if (button == Qt::LeftButton)
      return TerrainLeftDoubleClick;
    if (button == Qt::RightButton)
      return TerrainRightDoubleClick;
    return None;
  // No single button causes a move, so the held ones decide; with neither left nor right held it
  // matches nothing.
  case QEvent::MouseMove:
    if (buttons & Qt::LeftButton)
      return TerrainLeftMove;
    if (buttons & Qt::RightButton)
      return TerrainRightMove;
    return None;
  case QEvent::KeyPress:
    return KeyPress;
  case QEvent::KeyRelease:
    return KeyRelease;
  case QEvent::Wheel:
    return MouseWheel;
  case QEvent::HoverEnter:
    return TerrainHoverEnter;
  case QEvent::HoverLeave:
    return TerrainHoverExit;
  case QEvent::HoverMove:
    return TerrainHoverMove;
  default:
    return None;
  }
}

bool KorvaneInputDispatcher::isClick(const QPoint& release, const QPoint& press) const {
  const QPoint d = release - press;
  // The horizontal and vertical shifts are added and must stay below the radius. With a radius of
  // 5, a shift of (2, 2) gives 4 and is a click, while (3, 2) gives 5 and is not. A radius of 0
  // rules out every click.
  return std::abs(d.x()) + std::abs(d.y()) < m_clickRadius;
}

void KorvaneInputDispatcher::inject(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate) {
  if (!event)
    return;
  const int type = event->type();
  // Done before the interest filter, so the last position follows the pointer even when no moves
  // are wanted.
  if (type == QEvent::HoverMove || type == QEvent::MouseMove) {
    m_lastPosition = event->position();
    emit lastPositionChanged();
  }
  if (!(interestsOf(*event) & m_interests))
    return;

  // Accepted before each signal so that a handler can ignore() the event and
  // let it pass to the dispatcher below; clicks leave the release's verdict.
  const auto has = [this](Interest interest) { return m_interests.testFlag(interest); };
  const int button = event->button();
  const Qt::MouseButtons buttons(event->buttons());
  switch (type) {
  case QEvent::MouseButtonPress:
    if (button == Qt::LeftButton) {
      // Stored even if the press itself is not wanted, because the release is measured against it.
      m_leftPressPosition = event->position();
      if (has(TerrainLeftPress)) {
        event->accept();
        emit terrainLeftPressed(event, coordinate);
      }
    } else if (button == Qt::RightButton) {
      m_rightPressPosition = event->position();
      if (has(TerrainRightPress)) {
        event->accept();
        emit terrainRightPressed(event, coordinate);
      }
    }
    break;
  case QEvent::MouseButtonRelease:
    if (button == Qt::LeftButton) {
      if (has(TerrainLeftRelease)) {
        event->accept();
        emit terrainLeftReleased(event, coordinate);
      }
      if (isClick(event->position(), m_leftPressPosition) && has(TerrainLeftClick))
        emit terrainLeftClicked(event, coordinate);
    } else if (button == Qt::RightButton) {
      if (has(TerrainRightRelease)) {
        event->accept();
        emit terrainRightReleased(event, coordinate);
      }
      if (isClick(event->position(), m_rightPressPosition) && has(TerrainRightClick))
        emit terrainRightClicked(event, coordinate);
    }
    break;
  case QEvent::MouseButtonDblClick:
    if (button == Qt::LeftButton && has(TerrainLeftDoubleClick)) {
      event->accept();
      emit terrainLeftDoubleClicked(event, coordinate);
    } else if (button == Qt::RightButton && has(TerrainRightDoubleClick)) {
      event->accept();
      emit terrainRightDoubleClicked(event, coordinate);
    }
    break;
  case QEvent::MouseMove:
    if ((buttons & Qt::LeftButton) && has(TerrainLeftMove)) {
      event->accept();
      emit terrainLeftMoved(event, coordinate);
    }
    if ((buttons & Qt::RightButton) && has(TerrainRightMove)) {
      event->accept();
      emit terrainRightMoved(event, coordinate);
    }
    break;
  // Key, wheel and hover events map to one interest each, so the filter above has already shown
  // that they are wanted.
  case QEvent::KeyPress:
    event->accept();
    emit keyPressed(event, coordinate);
    break;
  case QEvent::KeyRelease:
    event->accept();
    emit keyReleased(event, coordinate);
    break;
  case QEvent::Wheel:
    event->accept();
    emit mouseWheelMoved(event, coordinate);
    break;
  case QEvent::HoverEnter:
    event->accept();
    emit terrainHoverEnter(event, coordinate);
    break;
  case QEvent::HoverLeave:
    event->accept();
    emit terrainHoverExit(event, coordinate);
    break;
  case QEvent::HoverMove:
    event->accept();
    emit terrainHoverMove(event, coordinate);
    break;
  default:
    break;
  }
  // Runs after the handlers, so with auto-accept on, an ignore() made by one of them is overruled.
  // Events that the filter dropped do not get here and keep their state.
  if (m_autoAccept)
    event->accept();
}

// Compiled here, where the viewer type of the `viewer` property is complete.
#include "moc_KorvaneInputDispatcher.cpp"
