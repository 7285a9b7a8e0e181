/*
 * Calls onDetach while the old viewer is still set and onAttach once the new one is, so
 * bridgeViewer works in both; the base hooks do nothing.
 */
#include "bridge/regions/ShapeStatus.h"

#include "bridge/core/BridgeViewer.h"

namespace qmlbridge {

ShapeStatus::ShapeStatus(QObject* parent) : QObject(parent) {}

BridgeViewer* ShapeStatus::bridgeViewer() const { return dynamic_cast<BridgeViewer*>(m_viewer.data()); }

void ShapeStatus::setViewer(QObject* viewer) {
  if (m_viewer.data() == viewer)
    return;
  if (m_viewer)
    onDetach();
  m_viewer = viewer;
  if (m_viewer)
    onAttach();
  emit viewerChanged();
}

void ShapeStatus::onAttach() {}

void ShapeStatus::onDetach() {}

} // namespace qmlbridge
