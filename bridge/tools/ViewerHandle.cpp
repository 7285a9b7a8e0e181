#include "bridge/tools/ViewerHandle.h"

#include "bridge/core/BridgeViewer.h"

#include <QQuickItem>

namespace qmlbridge {

bool ViewerHandle::set(QObject* viewer) {
  if (viewer == m_object.data())
    return false;
  m_object = viewer;
  m_viewer = dynamic_cast<BridgeViewer*>(viewer);
  return true;
}

BridgeViewer* ViewerHandle::viewer() const { return m_object ? m_viewer : nullptr; }

std::shared_ptr<KorvaneApplication> ViewerHandle::application() const {
  BridgeViewer* view = viewer();
  return view ? view->getKorvaneApplication() : std::shared_ptr<KorvaneApplication>();
}

void ViewerHandle::requestRepaint() const {
  if (QQuickItem* item = qobject_cast<QQuickItem*>(m_object.data()))
    item->update();
}

} // namespace qmlbridge
