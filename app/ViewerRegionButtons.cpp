#include "app/ViewerRegionButtons.h"

#include "bridge/regions/Region.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/regions/DynamicRegionsAPI.h"
#include "engine/regions/RegionSelectionAPI.h"

#include <QtGlobal>

#include <utility>

ViewerRegionButtons::ViewerRegionButtons(qmlbridge::BridgeViewer& viewer, QObject& item,
                                         std::function<void()> changed)
    : m_viewer(viewer), m_item(item), m_changed(std::move(changed)) {}

QQmlListProperty<qmlbridge::Region> ViewerRegionButtons::property() {
  return QQmlListProperty<qmlbridge::Region>(&m_item, &m_regions);
}

void ViewerRegionButtons::refresh(KorvaneApplication* readyApplication) {
  for (qmlbridge::Region* region : m_regions)
    region->deleteLater();
  m_regions.clear();
  if (readyApplication) {
    const unsigned count = readyApplication->getRegionSelectionAPI()->getRegionCount();
    for (unsigned i = 0; i < count; ++i)
      m_regions.append(new qmlbridge::Region(i, &m_viewer, &m_item));
  }
  if (m_changed)
    m_changed();
}

void ViewerRegionButtons::deleteAll() {
  qDeleteAll(m_regions);
  m_regions.clear();
}

std::optional<QString> ViewerRegionButtons::jumpToStart(KorvaneApplication& application, std::uint32_t wanted) {
  // No index (all bits set) or one past the list: the first region.
  // The region the dataset started in places the first view, as a switch
  // to it does, unless the start named another place than the first. (The
  // command line's index is 0 when not given, so 0 cannot ask for the
  // first place over the region.)
  if (wanted == 0 || wanted >= std::uint32_t(m_regions.size()))
    if (DynamicRegionsAPI* regions = application.getDynamicRegionsAPI()) {
      const unsigned active = regions->getActiveRegion();
      if (active != DynamicRegionsAPI::InvalidRegionIndex && regions->setRegionCamera(active)) {
        const QString name = QString::fromStdString(regions->getRegionName(active));
        LOG_INFO(0, "viewer: starting at the start camera of region " << name.toStdString());
        return name;
      }
    }
  if (m_regions.isEmpty())
    return std::nullopt;
  qmlbridge::Region* start = m_regions[wanted < std::uint32_t(m_regions.size()) ? int(wanted) : 0];
  start->jumpTo();
  return start->name();
}
