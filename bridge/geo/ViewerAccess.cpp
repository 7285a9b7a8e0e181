/*
 * Leads from a viewer object to the application it holds and on to single services, answering null
 * when a step fails, so callers can nest the calls and test only the final pointer.
 */
#include "bridge/geo/ViewerAccess.h"

#include "bridge/core/BridgeViewer.h"
#include "engine/facade/KorvaneApplication.h"

#include <QQuickItem>

#include <exception>

namespace qmlbridge {
namespace {

// The return type is the getter's own pointer type, so one template serves the different services
// and both nullptr returns fit it.
template <class Get>
auto service(KorvaneApplication* application, Get get) -> decltype(get(application)) {
  if (!application)
    return nullptr;
  try {
    return get(application);
  } catch (const std::exception&) {
    // A start-up without that service: the caller treats it as absent.
    return nullptr;
  }
}

} // namespace

BridgeViewer* bridgeViewer(QObject* viewer) { return dynamic_cast<BridgeViewer*>(viewer); }

// The application is given out only once the dataset is ready, so callers see a loading viewer as
// no viewer.
KorvaneApplication* readyApplication(BridgeViewer* viewer) {
  return viewer && viewer->datasetReady() ? viewer->heldKorvaneApplication() : nullptr;
}

KorvaneApplication* readyApplication(QObject* viewer) { return readyApplication(bridgeViewer(viewer)); }

GeoProcessingAPI* geoProcessingOf(KorvaneApplication* application) {
  return service(application, [](KorvaneApplication* a) { return a->getGeoProcessingAPI(); });
}

NavigationAPI* navigationOf(KorvaneApplication* application) {
  return service(application, [](KorvaneApplication* a) { return a->getNavigationAPI(); });
}

ShapeDatabaseAPI* shapeDatabaseOf(KorvaneApplication* application) {
  return service(application, [](KorvaneApplication* a) { return a->getShapeDatabaseAPI(); });
}

GeographyAPI* geographyOf(KorvaneApplication* application) {
  return service(application, [](KorvaneApplication* a) { return a->getGeographyAPI(); });
}

// Objects that are not Qt Quick items, null included, are ignored.
void requestRepaint(QObject* viewer) {
  if (auto* item = qobject_cast<QQuickItem*>(viewer))
    item->update();
}

} // namespace qmlbridge
