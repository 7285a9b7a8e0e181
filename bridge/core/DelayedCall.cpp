#include "bridge/core/DelayedCall.h"

#include <QMetaObject>

namespace qmlbridge {

DelayedCall::DelayedCall(QObject* parent) : QObject(parent) {}

void DelayedCall::setHandler(const std::function<void()>& handler) { m_handler = handler; }

void DelayedCall::trigger() {
  ++m_count;
  // One posted call a burst: a switch over a category of millions of
  // places triggers a redraw for each, and a posted event each held the
  // interface for minutes.
  if (m_posted)
    return;
  m_posted = true;
  QMetaObject::invokeMethod(this, &DelayedCall::internalHandler, Qt::QueuedConnection);
}

void DelayedCall::internalHandler() {
  // Triggers from inside the handler are answered by this call; the next
  // trigger after it posts again, also when the handler throws.
  struct Done {
    DelayedCall& call;
    ~Done() {
      call.m_count = 0;
      call.m_posted = false;
    }
  } done{*this};
  if (m_count <= 0)
    return;
  if (m_handler)
    m_handler();
  emit executed(m_count);
}

} // namespace qmlbridge
