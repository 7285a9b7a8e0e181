/*
 * Finds the property's notify signal by name at run time and ties it to processChange(), which
 * counts the change and then reports it at once or through a queued signal to itself.
 */
#include "bridge/core/PropertyChangeJunction.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace qmlbridge {

PropertyChangeJunction::PropertyChangeJunction(const QString& propertyName, QObject* parent)
    : QObject(parent), m_propertyName(propertyName) {
  // Queued even within one thread, so sendChangedSignal() runs only after control is back in the
  // event loop.
  connect(this, &PropertyChangeJunction::delayedTrigger, this, &PropertyChangeJunction::sendChangedSignal,
          Qt::QueuedConnection);
}

void PropertyChangeJunction::setDelayed(bool delayed) {
  if (m_delayed == delayed)
    return;
  m_delayed = delayed;
  emit delayedChanged();
}

void PropertyChangeJunction::add(QObject* object) {
  if (object) {
    const QMetaObject* meta = object->metaObject();
    const int property = meta->indexOfProperty(m_propertyName.toUtf8().constData());
    const QMetaMethod signal = property >= 0 ? meta->property(property).notifySignal() : QMetaMethod();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("processChange()"));
    if (signal.isValid() && slot.isValid())
      connect(object, signal, this, slot);
  }
  // An object that cannot be watched still counts as a change.
  processChange();
}

void PropertyChangeJunction::processChange() {
  ++m_count;
  if (m_delayed)
    emit delayedTrigger();
  else
    sendChangedSignal();
}

void PropertyChangeJunction::sendChangedSignal() {
  // Three delayed changes queue three calls: the first resets the count and emits, the other two
  // find 0 and stop here.
  if (m_count == 0)
    return;
  // Reset before emitting, so a change that a receiver of changed() causes is counted anew.
  m_count = 0;
  emit changed();
}

} // namespace qmlbridge
