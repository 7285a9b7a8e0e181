/*
 * Turns the viewer's state into calls of the virtual hooks. The defaults do nothing, so a subclass
 * overrides just the hooks it needs.
 */
#include "bridge/core/SubsystemInterface.h"

#include "bridge/core/BridgeViewer.h"

namespace qmlbridge {

SubsystemInterface::SubsystemInterface(BridgeViewer* viewer, QObject* parent) : QObject(parent), m_viewer(viewer) {}

bool SubsystemInterface::hasKorvaneApplication() const { return getKorvaneApplication() != nullptr; }

KorvaneApplication* SubsystemInterface::getKorvaneApplication() const {
  // Asked anew on each call, so callers follow the viewer's current engine instead of a stored
  // pointer.
  return m_viewer ? m_viewer->heldKorvaneApplication() : nullptr;
}

void SubsystemInterface::onAttach() {}
void SubsystemInterface::onDetach() {}
void SubsystemInterface::onLanguageChange() {}

void SubsystemInterface::updateAttachmentState() {
  if (m_viewer && m_viewer->datasetReady())
    onAttach();
  else
    onDetach();
}

void SubsystemInterface::updateLanguageState() { onLanguageChange(); }

} // namespace qmlbridge
