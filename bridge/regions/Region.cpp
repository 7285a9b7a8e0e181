/*
 * Answers a region button's texts and camera moves by asking the selection service anew on every
 * call, so nothing is cached and a missing service gives empty texts and no movement.
 */
#include "bridge/regions/Region.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/regions/Utf8.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/regions/RegionSelectionAPI.h"

#include <string>

namespace qmlbridge {

namespace {

using regionstext::utf8;

// Null without a viewer, without an engine or before the dataset is ready; callers fetch it per
// call and do not keep it, as the engine may go between calls.
RegionSelectionAPI* selection(BridgeViewer* viewer) {
  KorvaneApplication* application = viewer ? viewer->heldKorvaneApplication() : nullptr;
  return application && viewer->datasetReady() ? application->getRegionSelectionAPI() : nullptr;
}

} // namespace

Region::Region(unsigned index, BridgeViewer* viewer, QObject* parent)
    : QObject(parent), m_index(index), m_viewer(viewer) {}

QString Region::name() const {
  RegionSelectionAPI* api = selection(m_viewer);
  return api ? utf8(api->getRegionName(m_index)) : QString();
}

QString Region::imageName() const {
  RegionSelectionAPI* api = selection(m_viewer);
  return api ? utf8(api->getRegionImage(m_index)) : QString();
}

QString Region::internalName() const {
  RegionSelectionAPI* api = selection(m_viewer);
  return api ? utf8(api->getInternalName(m_index)) : QString();
}

bool Region::isProxy() const { return name() == QLatin1String("<proxy>"); }

void Region::flyTo() {
  if (RegionSelectionAPI* api = selection(m_viewer)) {
    api->flyToRegion(m_index);
    postRegionEvent();
  }
}

void Region::jumpTo() {
  if (RegionSelectionAPI* api = selection(m_viewer)) {
    api->jumpToRegion(m_index);
    postRegionEvent();
  }
}

void Region::postRegionEvent() {
  // m_viewer needs no check here: flyTo() and jumpTo() come this far only after selection() found
  // a service through it.
  m_viewer->postAnalyticsEvent(QStringLiteral("region_event"), internalName(), QString(), -1);
}

} // namespace qmlbridge
