#include "bridge/core/BridgeViewer.h"

#include "bridge/core/SubsystemInterface.h"

namespace qmlbridge {

BridgeViewer::~BridgeViewer() = default;

void BridgeViewer::postAnalyticsEvent(const QString&, const QString&, const QString&, int) {}

bool connectToViewer(BridgeViewer& viewer, SubsystemInterface* object) {
  // By name: the viewer's class lies above the bridge.
  const bool ready =
      QObject::connect(viewer.viewerObject(), SIGNAL(datasetReadyChanged()), object, SLOT(updateAttachmentState()));
  const bool language =
      QObject::connect(viewer.viewerObject(), SIGNAL(languageChanged()), object, SLOT(updateLanguageState()));
  return ready && language;
}

} // namespace qmlbridge
