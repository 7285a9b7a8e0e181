/*
 * Gives the optional parts of the viewer interface inert defaults, so a viewer overrides just what
 * it supports, and ties bridge objects to the viewer's signals.
 */
#include "bridge/core/BridgeViewer.h"

#include "bridge/core/SubsystemInterface.h"

#include <QUrl>

namespace qmlbridge {

BridgeViewer::~BridgeViewer() = default;

std::shared_ptr<KorvaneApplication> BridgeViewer::getKorvaneApplication() const { return {}; }
void BridgeViewer::postAnalyticsEvent(const QString&, const QString&, const QString&, int) {}

QUrl BridgeViewer::resolveFile(const QString&) const { return QUrl(); }

// The operation is dropped, not run, so nothing may wait for its effect on such a viewer.
void BridgeViewer::enqueueDatasetOperation(const std::function<void()>&) {}

void BridgeViewer::simulateEntityLeftClick(KorvaneEntity*) {}

void BridgeViewer::injectPickedEntity(int, int, KorvaneEntity*) {}

void BridgeViewer::cancelInjectedPickedEntity() {}

// Both connections are attempted before the results are combined, so one failing does not skip the
// other.
bool connectToViewer(BridgeViewer& viewer, SubsystemInterface* object) {
  // By name: the viewer's class lies above the bridge.
  const bool ready =
      QObject::connect(viewer.viewerObject(), SIGNAL(datasetReadyChanged()), object, SLOT(updateAttachmentState()));
  const bool language =
      QObject::connect(viewer.viewerObject(), SIGNAL(languageChanged()), object, SLOT(updateLanguageState()));
  return ready && language;
}

} // namespace qmlbridge
