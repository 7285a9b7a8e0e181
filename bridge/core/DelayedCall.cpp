#include "bridge/core/DelayedCall.h"

#include <QMetaObject>

namespace qmlbridge {

DelayedCall::DelayedCall(QObject* parent) : QObject(parent) {}

void DelayedCall::setHandler(const std::function<void()>& handler) { m_handler = handler; }

void DelayedCall::trigger() {
  ++m_count;
  // One posted call per trigger; only the first of a burst finds work.
  QMetaObject::invokeMethod(this, &DelayedCall::internalHandler, Qt::QueuedConnection);
}

void DelayedCall::internalHandler() {
  if (m_count <= 0)
    return;
  if (m_handler)
    m_handler();
  emit executed(m_count);
  m_count = 0;
}

} // namespace qmlbridge
