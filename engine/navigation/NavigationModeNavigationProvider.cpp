/*
 * Creates the navigation service from five leased services and connects two more, the renderer and
 * the shape database, when their start is reported. Creation keeps a weak reference to the service
 * it hands out, and both the event handler and the destructor reach the service through that
 * reference. Events that arrive before creation, or after the last owner has let go, therefore
 * change nothing.
 */
#include "engine/navigation/NavigationModeNavigationProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationModeNavigation.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

NavigationModeNavigationProvider::NavigationModeNavigationProvider()
    : SubsystemAPIProvider<NavigationAPI>(
          "NavigationAPI", "vanilla",
          {"ConfigurationAPI", "DisplayInformationAPI", "GeographyAPI", "GeoProcessingAPI",
           "LegacyCollisionAPI"},
          {"KorvaneRendererAPI", "ShapeDatabaseAPI"}) {}

NavigationModeNavigationProvider::~NavigationModeNavigationProvider() {
  detachFromSubsystems();
  // The renderer and the shape database hold the navigation too: without
  // letting go of them here, none of the three would ever be destroyed.
  if (std::shared_ptr<NavigationModeNavigation> navigation = m_navigation.lock()) {
    navigation->setKorvaneRenderer(nullptr);
    navigation->setShapeDatabase(nullptr);
  }
  m_api.reset();
}

bool NavigationModeNavigationProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                         std::shared_ptr<NavigationAPI>& out) {
  return createCatching(subsystem, false, [&] {
    SubsystemManager* manager = subsystem->getManager();
    auto configuration = manager->leaseAPI<ConfigurationAPI>();
    auto display = manager->leaseAPI<DisplayInformationAPI>();
    auto geography = manager->leaseAPI<GeographyAPI>();
    auto geoProcessing = manager->leaseAPI<GeoProcessingAPI>();
    auto collision = manager->leaseAPI<LegacyCollisionAPI>();
    auto navigation = std::make_shared<NavigationModeNavigation>(configuration, display, geography,
                                                                 geoProcessing, collision,
                                                                 manager->settings());
    m_navigation = navigation;
    // Shares ownership with navigation, so the weak m_navigation can be locked for as long as a
    // holder of this pointer remains.
    out = std::shared_ptr<NavigationAPI>(navigation, static_cast<NavigationAPI*>(navigation.get()));
    return true;
  });
}

void NavigationModeNavigationProvider::onSubsystemEvent(std::shared_ptr<Subsystem> subsystem,
                                                        const std::string& name,
                                                        Subsystem::SubsystemEvent event) {
  // The five services required at construction are leased in createAPIInstance; just the two
  // optional ones are picked up here, each by its own event, so they may start in either order.
  if (event != Subsystem::DependencyInitialized ||
      (name != "KorvaneRendererAPI" && name != "ShapeDatabaseAPI"))
    return;
  // A std::runtime_error from leasing or attaching ends here with a log entry, and the navigation
  // goes on without that service. Exceptions of other types pass through to the sender of the
  // event.
  try {
    std::shared_ptr<NavigationModeNavigation> navigation = m_navigation.lock();
    if (!navigation)
      return;
    SubsystemManager* manager = subsystem->getManager();
    if (name == "KorvaneRendererAPI")
      navigation->setKorvaneRenderer(manager->leaseAPI<KorvaneRendererAPI>());
    else
      navigation->setShapeDatabase(manager->leaseAPI<ShapeDatabaseAPI>());
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
  }
}

void registerNavigationAPIProviders() { static NavigationModeNavigationProvider theProvider; }
