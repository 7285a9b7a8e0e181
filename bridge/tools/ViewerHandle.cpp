/*
 * Holds the viewer item as a guarded QObject pointer next to its BridgeViewer cast, and reaches
 * the engine through both.
 */
#include "bridge/tools/ViewerHandle.h"

#include "bridge/core/BridgeViewer.h"

#include <QMetaObject>

namespace qmlbridge {

bool ViewerHandle::set(QObject* viewer) {
  if (viewer == m_object.data())
    return false;
  m_object = viewer;
  m_viewer = dynamic_cast<BridgeViewer*>(viewer);
  return true;
}

// m_viewer is a plain pointer and is not cleared when the item is destroyed, so the guarded
// m_object decides whether it may be used.
BridgeViewer* ViewerHandle::viewer() const { return m_object ? m_viewer : nullptr; }

std::shared_ptr<KorvaneApplication> ViewerHandle::application() const {
  BridgeViewer* view = viewer();
  return view ? view->getKorvaneApplication() : std::shared_ptr<KorvaneApplication>();
}

void ViewerHandle::requestRepaint() const {
  // By name: the viewer item's update() slot, whatever class the viewer is.
  QObject* object = m_object.data();
  if (object && object->metaObject()->indexOfMethod("update()") >= 0)
    QMetaObject::invokeMethod(object, "update");
}

} // namespace qmlbridge
