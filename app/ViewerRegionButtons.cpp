/*
 * Keeps a list of region objects in step with the engine's region selection and exposes that same
 * list to QML. A remake replaces every object and then calls the callback.
 */
#include "app/ViewerRegionButtons.h"

#include "bridge/regions/Region.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/regions/RegionSelectionAPI.h"

#include <QtGlobal>

#include <utility>

ViewerRegionButtons::ViewerRegionButtons(qmlbridge::BridgeViewer& viewer, QObject& item,
                                         std::function<void()> changed)
    : m_viewer(viewer), m_item(item), m_changed(std::move(changed)) {}

QQmlListProperty<qmlbridge::Region> ViewerRegionButtons::property() {
  // The property refers to m_regions itself, not to a copy, so this object must outlive its use.
  return QQmlListProperty<qmlbridge::Region>(&m_item, &m_regions);
}

void ViewerRegionButtons::refresh(KorvaneApplication* readyApplication) {
  // Deferred deletion lets a button whose own handler led here finish its call first.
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

// Unlike refresh(), this does not call m_changed.
void ViewerRegionButtons::deleteAll() {
  qDeleteAll(m_regions);
  m_regions.clear();
}

std::optional<QString> ViewerRegionButtons::jumpToStart(std::uint32_t wanted) {
  // With three entries, a wanted 1 gives the second, while 3 or more gives the first; an empty
  // list has no entry to fall back on.
  if (m_regions.isEmpty())
    return std::nullopt;
  // No index (all bits set) or one past the list: the first entry.
  qmlbridge::Region* start = m_regions[wanted < std::uint32_t(m_regions.size()) ? int(wanted) : 0];
  start->jumpTo();
  return start->name();
}
