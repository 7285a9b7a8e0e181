/*
 * Switches the engine's network streaming on and off as a small state machine. start() hands the
 * enabling to a thread and enters Connecting; the thread's signal then leads to Online or Error.
 * stop() returns to Offline, and InActive holds after a detach. m_enableThread names the attempt
 * whose outcome still counts.
 */
#include "bridge/core/Network.h"

#include "app/common/StartupOptions.h"
#include "bridge/core/EnableNetworkThread.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/renderer/RendererSettings.h"

namespace qmlbridge {

Network::Network(BridgeViewer* viewer, QObject* parent) : SubsystemInterface(viewer, parent) {}

Network::~Network() { waitForEnable(); }

void Network::waitForEnable() {
  if (m_enableThread)
    m_enableThread->wait();
  // With the pointer cleared, takeOutcome() ignores a signal of this thread that is delivered
  // later.
  m_enableThread.clear();
}

void Network::setState(State state) {
  if (state == m_state)
    return;
  const State old = m_state;
  m_state = state;
  emit stateChanged();
  // Only entering or leaving Online starts or stops streaming; a step from Offline to Connecting
  // emits stateChanged alone.
  if ((old == Online) == (state == Online))
    return;
  if (state == Online) {
    emit streamingStarted();
    if (!m_firstStartEmitted) {
      m_firstStartEmitted = true;
      emit firstStreamingStarted();
    }
  } else {
    emit streamingStopped();
  }
}

bool Network::streams() const {
  if (!hasKorvaneApplication() || StartupOptions::instance()->state().offline)
    return false;
  return getKorvaneApplication()->getConfigurationAPI()->getConfiguration().get(SETTING_NETWORK_ACTIVE);
}

void Network::start() {
  if (!hasKorvaneApplication())
    return;
  if (StartupOptions::instance()->state().offline)
    return;
  // Refusing Connecting here keeps a second thread from starting beside the first.
  if (m_state != Offline && m_state != Error)
    return;
  auto* thread = new EnableNetworkThread(*getKorvaneApplication()->getKorvaneRendererAPI(), this);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  connect(thread, &EnableNetworkThread::networkEnabled, this, &Network::handleStreamingEnabled);
  connect(thread, &EnableNetworkThread::networkFailed, this, &Network::handleStreamingError);
  // Stored before the thread starts, so that its outcome is recognised.
  m_enableThread = thread;
  thread->start();
  setState(Connecting);
}

bool Network::takeOutcome() {
  // Accepts a signal only from the current thread, and only once.
  if (!sender() || sender() != m_enableThread.data())
    return false;
  m_enableThread.clear();
  return true;
}

void Network::handleStreamingEnabled() {
  if (takeOutcome())
    setState(Online);
}

void Network::handleStreamingError() {
  if (takeOutcome())
    setState(Error);
}

void Network::stop() {
  if (!hasKorvaneApplication())
    return;
  switch (m_state) {
  case Error:
    setState(Offline);
    break;
  case Online:
    getKorvaneApplication()->getKorvaneRendererAPI()->disableNetworkStreaming();
    setState(Offline);
    break;
  // Connecting lands here: an attempt under way is not cancelled and runs to its outcome.
  default:
    break;
  }
}

void Network::toggle() {
  switch (m_state) {
  case Connecting:
  case Online:
  case Error:
    stop();
    break;
  case Offline:
    start();
    break;
  default:
    break;
  }
}

void Network::restart() {
  // From Online or Error this reaches Offline, which start() accepts; while connecting, both calls
  // do nothing.
  stop();
  start();
}

void Network::onAttach() {
  setState(Offline);
  m_firstStartEmitted = false;
}

void Network::onDetach() {
  // The engine is already dropped; its renderer must not be left with a
  // thread still inside it.
  waitForEnable();
  setState(InActive);
}

} // namespace qmlbridge
