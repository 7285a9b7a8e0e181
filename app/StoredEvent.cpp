/*
 * Copies the data of a mouse, wheel, hover or key event into a QObject that can outlive the event.
 * The event's type picks the cast, and only the fields filled for that kind change; the rest keep
 * their defaults.
 */
#include "app/StoredEvent.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

StoredEvent::StoredEvent(QObject* parent) : QObject(parent) {}

StoredEvent::StoredEvent(const Fields& fields, QObject* parent) : QObject(parent), m_fields(fields) {}

// Returns null for a null event or an unhandled type; otherwise the new object belongs to parent,
// or to the caller when parent is null.
StoredEvent* StoredEvent::fromEvent(const QEvent* event, QObject* parent) {
  if (!event)
    return nullptr;
  Fields f;
  f.type = event->type();
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove: {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    // Qt reports no causing button for a move; the held ones are in buttons.
    if (event->type() != QEvent::MouseMove)
      f.button = mouse->button();
    f.buttons = mouse->buttons();
    f.modifiers = mouse->modifiers();
    // Rounds to whole pixels: 10.6 becomes 11.
    f.position = mouse->localPos().toPoint();
    break;
  }
  case QEvent::Wheel: {
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    f.buttons = wheel->buttons();
    f.modifiers = wheel->modifiers();
    f.position = wheel->position().toPoint();
    f.angleDelta = wheel->angleDelta();
    break;
  }
  case QEvent::HoverEnter:
  case QEvent::HoverLeave:
  case QEvent::HoverMove: {
    const auto* hover = static_cast<const QHoverEvent*>(event);
    f.modifiers = hover->modifiers();
    f.position = hover->posF().toPoint();
    break;
  }
  case QEvent::KeyPress:
  case QEvent::KeyRelease: {
    const auto* key = static_cast<const QKeyEvent*>(event);
    f.modifiers = key->modifiers();
    f.key = key->key();
    f.text = key->text();
    break;
  }
  default:
    return nullptr;
  }
  return new StoredEvent(f, parent);
}

void StoredEvent::setAccepted(bool accepted) {
  // Setting the same value again emits no signal.
  if (m_accepted == accepted)
    return;
  m_accepted = accepted;
  emit acceptedChanged();
}
