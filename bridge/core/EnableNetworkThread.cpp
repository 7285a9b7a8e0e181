/*
 * Makes the renderer's slow switch to network streaming in run(), which emits one of two signals
 * by its result and then ends.
 */
#include "bridge/core/EnableNetworkThread.h"

#include "engine/interfaces/KorvaneRendererAPI.h"

namespace qmlbridge {

EnableNetworkThread::EnableNetworkThread(KorvaneRendererAPI& renderer, QObject*)
    : QThread(nullptr), m_renderer(renderer) {
  setObjectName(QStringLiteral("enable network"));
}

void EnableNetworkThread::run() {
  if (m_renderer.enableNetworkStreaming())
    emit networkEnabled();
  else
    emit networkFailed();
}

} // namespace qmlbridge
