#include "engine/renderer/RenderStageKorvaneRendererProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/renderer/RenderStageKorvaneRenderer.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <stdexcept>

RenderStageKorvaneRendererProvider::RenderStageKorvaneRendererProvider()
    : SubsystemAPIProvider<KorvaneRendererAPI>("KorvaneRendererAPI", "vanilla",
                                               {"AssetLoaderAPI", "ConfigurationAPI", "DisplayInformationAPI",
                                                "NavigationAPI", "GeographyAPI", "GeoProcessingAPI",
                                                "LegacyCollisionAPI"},
                                               {"TrackManagerAPI"}) {}

RenderStageKorvaneRendererProvider::~RenderStageKorvaneRendererProvider() {
  detachFromSubsystems();
  m_api.reset();
}

bool RenderStageKorvaneRendererProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                           std::shared_ptr<KorvaneRendererAPI>& out) {
  return createCatching(subsystem, true, [&] {
    SubsystemManager* manager = subsystem->getManager();
    auto assetLoader = manager->leaseAPI<AssetLoaderAPI>();
    auto configuration = manager->leaseAPI<ConfigurationAPI>();
    auto display = manager->leaseAPI<DisplayInformationAPI>();
    auto geography = manager->leaseAPI<GeographyAPI>();
    auto collision = manager->leaseAPI<LegacyCollisionAPI>();
    auto navigation = manager->leaseAPI<NavigationAPI>();
    auto geoProcessing = manager->leaseAPI<GeoProcessingAPI>();
    // The process draws through one GL context at a time, whose manager is
    // the process-wide one.
    out = std::make_shared<RenderStageKorvaneRenderer>(assetLoader, collision, configuration, display, geography,
                                                       navigation, geoProcessing, &RenderManager::instance);
    return true;
  });
}

void RenderStageKorvaneRendererProvider::onSubsystemEvent(std::shared_ptr<Subsystem> subsystem,
                                                          const std::string& dependencyName,
                                                          Subsystem::SubsystemEvent event) {
  if (dependencyName != "TrackManagerAPI" || event != Subsystem::DependencyInitialized)
    return;
  SubsystemManager* manager = subsystem->getManager();
  auto renderer = std::dynamic_pointer_cast<RenderStageKorvaneRenderer>(manager->leaseAPI<KorvaneRendererAPI>());
  if (renderer)
    renderer->setTrackManager(manager->leaseAPI<TrackManagerAPI>().get());
}

void registerKorvaneRendererAPIProviders() { static RenderStageKorvaneRendererProvider theRendererProvider; }
