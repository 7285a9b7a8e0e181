/*
 * Keeps the running and paused state of an animation and chains children into a sequence. start()
 * and stop() ask the derived hook first and change state only if it agrees, whereas pause() and
 * resume() change state first and call the hook last. In a sequence the hooks forward to the child
 * at m_current, whose completed() or canceled() signal moves the sequence on or ends it.
 */
#include "bridge/geo/KorvaneAnimation.h"

#include <QMetaObject>

namespace qmlbridge {

KorvaneAnimation::KorvaneAnimation(QObject* parent) : QObject(parent) {}

void KorvaneAnimation::setPaused(bool paused) {
  if (paused)
    pause();
  else
    resume();
}

void KorvaneAnimation::setRunning(bool running) {
  if (running)
    start();
  else
    stop();
}

void KorvaneAnimation::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  // Stopped while the old viewer is still set, because stop() does nothing without one.
  if (m_running)
    stop();
  m_viewer = viewer;
  emit viewerChanged();
}

void KorvaneAnimation::start() {
  if (m_running || !m_viewer)
    return;
  if (!onStart())
    return;
  m_running = true;
  emit runningChanged();
  emit started();
}

void KorvaneAnimation::stop() {
  if (!m_running || !m_viewer)
    return;
  if (!onStop())
    return;
  // The work may have reported its own end while it was being stopped.
  if (!m_running)
    return;
  if (m_paused) {
    m_paused = false;
    emit pausedChanged();
  }
  m_running = false;
  emit runningChanged();
  emit stopped();
  emit canceled();
}

void KorvaneAnimation::pause() {
  if (!m_running || m_paused)
    return;
  m_paused = true;
  emit pausedChanged();
  onPause();
}

void KorvaneAnimation::resume() {
  if (!m_running || !m_paused)
    return;
  m_paused = false;
  emit pausedChanged();
  onResume();
}

void KorvaneAnimation::startOrResume() {
  if (m_running && m_paused)
    resume();
  else if (!m_running)
    start();
}

void KorvaneAnimation::notifyCompleted() {
  m_running = false;
  emit runningChanged();
  emit stopped();
  emit completed();
}

void KorvaneAnimation::notifyCanceled() {
  m_running = false;
  emit runningChanged();
  emit stopped();
  emit canceled();
}

KorvaneAnimationSequence::KorvaneAnimationSequence(QObject* parent) : KorvaneAnimation(parent) {}

bool KorvaneAnimationSequence::onStart() {
  if (m_startIndex >= m_children.size())
    return false;
  m_current = m_startIndex;
  m_children[m_current]->start();
  onStartedChild(m_current);
  return true;
}

// The child's canceled() arrives while this sequence still counts as running, so childCanceled()
// makes the report; stop() then finds m_running false and does not report again.
bool KorvaneAnimationSequence::onStop() {
  if (m_current < m_children.size())
    m_children[m_current]->stop();
  return true;
}

void KorvaneAnimationSequence::onPause() {
  if (m_current < m_children.size())
    m_children[m_current]->pause();
}

void KorvaneAnimationSequence::onResume() {
  // The current child may not have started yet, its start being a queued call, so a plain resume()
  // could do nothing.
  if (m_current < m_children.size())
    m_children[m_current]->startOrResume();
}

void KorvaneAnimationSequence::onStartedChild(unsigned long) {}

void KorvaneAnimationSequence::addChild(KorvaneAnimation* child) {
  child->setParent(this);
  m_children.push_back(child);
  connect(child, &KorvaneAnimation::completed, this, &KorvaneAnimationSequence::childCompleted);
  connect(child, &KorvaneAnimation::canceled, this, &KorvaneAnimationSequence::childCanceled);
}

void KorvaneAnimationSequence::clearChildren() {
  for (KorvaneAnimation* child : m_children) {
    disconnect(child, nullptr, this, nullptr);
    child->deleteLater();
  }
  m_children.clear();
  m_current = 0;
}

void KorvaneAnimationSequence::childCompleted() {
  // Only the current child's report counts; an index past the end compares against null.
  if (!running() || sender() != (m_current < m_children.size() ? m_children[m_current] : nullptr))
    return;
  ++m_current;
  if (m_current >= m_children.size()) {
    notifyCompleted();
    return;
  }
  // Queued so that the finished child's signal handling unwinds first. The call goes by name, so
  // startOrResume() must remain a slot.
  QMetaObject::invokeMethod(m_children[m_current], "startOrResume", Qt::QueuedConnection);
  onStartedChild(m_current);
}

void KorvaneAnimationSequence::childCanceled() {
  // A stop of this sequence cancels its child too; that is no second report.
  if (!running())
    return;
  notifyCanceled();
}

void KorvaneAnimationSequence::startAt(int segment) {
  // A negative segment becomes the child count, which onStart() refuses: with three children, -1
  // gives 3. The index returns to 0 below so that a plain start() begins with the first child.
  m_startIndex = segment < 0 ? m_children.size() : static_cast<unsigned long>(segment);
  start();
  m_startIndex = 0;
}

} // namespace qmlbridge
