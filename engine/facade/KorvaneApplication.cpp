/*
 * Brings up the engine's services and hands them out on request. The constructor registers the
 * providers, startup() creates the manager and the splash service around them, and the accessors
 * wait for the start to end before they lease a service and cache it. startup() sets the manager,
 * splash and root members without a lock, so it has to return before other threads use the object;
 * the cached references are guarded by m_leaseMutex. The manager is not tied to this object and is
 * released by a handler at process exit.
 */
#include "engine/facade/KorvaneApplication.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/ConfigurationAPIProvider.h"
#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/i18n/DummyInternationalizationProvider.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/network/CURLNetworkProvider.h"
#include "engine/foundation/services/InstanceAPIProvider.h"
#include "engine/foundation/services/SubsystemStartupSplashScreenAPI.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationModeNavigationProvider.h"
#include "engine/navigation/collision/LegacyCollisionAPIProvider.h"
#include "engine/regions/DynamicRegionsAPI.h"
#include "engine/regions/FileSystemAssetLoader.h"
#include "engine/regions/FlashButtonRegionSelection.h"
#include "engine/regions/MenuStructureAPI.h"
#include "engine/regions/MultiDatasetDynamicRegions.h"
#include "engine/regions/OfflineCoverageAPI.h"
#include "engine/regions/PushNotificationAPI.h"
#include "engine/regions/RegionSelectionAPI.h"
#include "engine/renderer/RenderStageKorvaneRenderer.h"
#include "engine/renderer/RenderStageKorvaneRendererProvider.h"
#include "engine/server/LiveTrackingClientAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/database/ShapeLibShapeDatabaseProvider.h"
#include "engine/shapes/layers/ShapeLayerAPI.h"
#include "engine/shapes/layers/ShapeTreeShapeLayerProvider.h"
#include "engine/shapes/routing/RoutingAPI.h"
#include "engine/shapes/routing/RoutingAPIProvider.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/tracks/GeoProcessingProvider.h"
#include "engine/tracks/MultiFileTrackManagerProvider.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/live/LiveTracker.h"

#include <curl/curl.h>

#include <stdexcept>

ini_parameters::IniParameter<std::string> SETTING_OSM_TILESERVER(
    "OSM/TILESERVER", "http://tiles.korvane.invalid:8080/geoserver/gwc/service/tms/1.0.0/"
                      "osm_2015:OSM_2015_##STYLE##@EPSG:900913@##TYPE##/##Z##/##X##/##Y##.##TYPE##");

// Providers have to be registered before startup() creates the manager. The display information is
// not among them, because its provider needs the screen size and is made in startup().
KorvaneApplication::KorvaneApplication() {
  // Enciphered INI files and scrambled data are read from here on.
  ndCrypt::enableEncryption();
  // The order of registration is the order in which a manager creates the subsystems.
  registerAssetLoaderAPIProviders();
  registerConfigurationAPIProviders();
  registerDynamicRegionsAPIProviders();
  registerGeographyAPIProviders();
  registerGeoProcessingAPIProviders();
  registerInternationalizationAPIProviders();
  registerLegacyCollisionAPIProviders();
  registerMenuStructureAPIProviders();
  registerNavigationAPIProviders();
  registerNetworkAPIProviders();
  registerKorvaneRendererAPIProviders();
  registerShapeDatabaseAPIProviders();
  registerOfflineCoverageAPIProviders();
  registerPushNotificationAPIProviders();
  registerRegionSelectionAPIProviders();
  registerTrackManagerAPIProviders();
  registerShapeLayerAPIProviders();
  registerServerCommunicationAPIProviders();
  registerRoutingAPIProviders();
}

KorvaneApplication::~KorvaneApplication() {
  // The services outlive this object: the renderer's streaming client must
  // not keep talking to the data server for a facade that is gone.
  if (auto renderer = std::dynamic_pointer_cast<RenderStageKorvaneRenderer>(m_renderer))
    renderer->hackyNetworkShutdown();
  // The references go in reverse order of the members, the display
  // information provider (leaving the provider registry) first.
}

// Returns while the services may still be starting; waitForStartupFinished() or the returned
// splash service tells when they are ready. The steps before the manager is created prepare what
// the services will look for as they start.
std::shared_ptr<SplashScreenAPI> KorvaneApplication::startup(unsigned width, unsigned height,
                                                             DisplayInformationAPI::DisplayOrientation orientation,
                                                             const SubsystemParameters& parameters,
                                                             bool connectionsAllowed,
                                                             SyncPersistentsProgressCallback* callback) {
  LOG_INFO(10, "Startup at " << width << "x" << height);
  // Registered before the manager exists, so that the services can find the screen size and the
  // connection setting from the beginning.
  initializeDisplayInformationAPI(width, height, orientation, connectionsAllowed, callback);

  // libcurl wants its global set-up done before other threads use it, hence here, ahead of the
  // background start. If the full set-up fails, a minimal one is tried; a second failure is logged
  // and the start goes on.
  if (curl_global_init(CURL_GLOBAL_ALL) != 0) {
    LOG_ERROR("curl_init_global failed!");
    if (curl_global_init(CURL_GLOBAL_NOTHING) != 0)
      LOG_ERROR("curl_init_global failed again with NOTHING extra");
  }

  // Before the renderer opens the main collection: the shapes a dataset
  // streams come through this handler, and their table of contents with it.
  korvaneNet::ShapeTocHandler::plugIntoCollectionManagers();

  // release() gives up the smart pointer's ownership, so destroying the facade leaves the manager
  // alive. From here on only the exit handler below deletes it.
  m_manager = SubsystemProvider::createSubsystemManager().release();
  m_manager->setParameters(parameters);

  auto splash = std::make_shared<SubsystemStartupSplashScreenAPI>(
      make_vector("ShapeDatabaseAPI", "NavigationAPI", "KorvaneRendererAPI", "TrackManagerAPI",
                  "RegionSelectionAPI", "OfflineCoverageAPI", "ShapeLayerAPI"),
      *m_manager);
  m_splashScreen = splash;
  m_rootSubsystem = splash->getRootSubsystem();
  // The manager outlives every facade, but not the process: at exit, before
  // the static objects go, it lets go of its services, which then end with
  // their providers (their threads stopped, their memory accounted for).
  // Not while the start-up still runs on its thread: that one needs it.
  SubsystemManager* manager = m_manager;
  // The handler captures the manager pointer and a shared reference to the splash service, not
  // this object, because the facade may be long gone when the process exits. The shared reference
  // also keeps startupEnded() callable until then.
  process_exit::stopAtExit(manager, [manager, splash] {
    if (splash->startupEnded())
      delete manager;
  });
  return m_splashScreen;
}

void KorvaneApplication::initializeDisplayInformationAPI(unsigned width, unsigned height,
                                                         DisplayInformationAPI::DisplayOrientation orientation,
                                                         bool connectionsAllowed,
                                                         SyncPersistentsProgressCallback* callback) {
  // The object is kept here as well as given to the provider, so the host and the services work on
  // the same instance.
  m_displayInformation =
      std::make_shared<DisplayInformationAPI>(width, height, orientation, connectionsAllowed, callback);
  // The earlier provider leaves the registry before the new one enters it.
  m_displayInformationProvider.reset();
  // Assignment alone would not do: make_shared builds the new provider before the old reference is
  // dropped, so for a moment both would be registered. That is why the member is reset first.
  m_displayInformationProvider = std::make_shared<InstanceAPIProvider<DisplayInformationAPI>>(
      "DisplayInformationAPI", "vanilla", m_displayInformation);
}

// Also false before startup(), when there is no root subsystem yet.
bool KorvaneApplication::startupFinished() const { return m_rootSubsystem && m_rootSubsystem->isInitialized(); }

// The root subsystem decides when the wait is over, not the Finished event: every event except
// Error just leads back to the check. If the start has already ended well, the call returns
// without waiting for an event.
void KorvaneApplication::waitForStartupFinished() const {
  if (!m_splashScreen)
    throw std::runtime_error("Application startup has not begun.");
  while (!startupFinished()) {
    // Set afresh on each pass, so a wait that leaves the value untouched counts as progress and
    // not as an error.
    SplashScreenAPI::EventType event = SplashScreenAPI::Progress;
    m_splashScreen->waitForSplashEvent(event);
    if (event == SplashScreenAPI::Error)
      throw std::runtime_error(m_splashScreen->getLastMessage());
  }
}

// Gives the service behind one cached member, leasing it on first use. The member keeps its shared
// reference, which is why a plain pointer can be returned.
template <class T>
T* KorvaneApplication::lease(std::shared_ptr<T>& cached) {
  // The wait comes before the lock. Otherwise a thread waiting for the start would hold
  // m_leaseMutex and block getDisplayInformationAPI(), which has to work during the start.
  waitForStartupFinished();
  std::lock_guard<std::mutex> lock(m_leaseMutex);
  // A failed lease leaves the reference empty, so the next call leases again.
  if (!cached)
    cached = m_rootSubsystem->getManager()->leaseAPI<T>();
  return cached.get();
}

// Each accessor passes its own member, and lease() takes the API type from it.
KorvaneRendererAPI* KorvaneApplication::getKorvaneRendererAPI() { return lease(m_renderer); }
AssetLoaderAPI* KorvaneApplication::getAssetLoaderAPI() { return lease(m_assetLoader); }
ConfigurationAPI* KorvaneApplication::getConfigurationAPI() { return lease(m_configuration); }
DynamicRegionsAPI* KorvaneApplication::getDynamicRegionsAPI() { return lease(m_dynamicRegions); }
NavigationAPI* KorvaneApplication::getNavigationAPI() { return lease(m_navigation); }
ShapeDatabaseAPI* KorvaneApplication::getShapeDatabaseAPI() { return lease(m_shapeDatabase); }
TrackManagerAPI* KorvaneApplication::getTrackManagerAPI() {
  // lease() has released the mutex again by the time it returns, so wireLiveTracking() can lock
  // it.
  TrackManagerAPI* manager = lease(m_trackManager);
  wireLiveTracking(*manager);
  return manager;
}

void KorvaneApplication::wireLiveTracking(TrackManagerAPI& manager) {
  {
    // The flag is set under the lock and before the work, so one thread alone does the wiring and
    // a failed attempt is not repeated. The block ends the lock early because
    // getServerCommunicationAPI() locks the same mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(m_leaseMutex);
    if (m_liveTrackingWired)
      return;
    m_liveTrackingWired = true;
  }
  std::shared_ptr<ServerCommunicationAPI> service;
  try {
    // Called to fill m_serverCommunication. The plain pointer it returns would not keep the
    // service alive, so the shared reference is copied from the member under the lock.
    getServerCommunicationAPI();
    std::lock_guard<std::mutex> lock(m_leaseMutex);
    service = m_serverCommunication;
  } catch (const std::exception& e) {
    // The failure stops here: the caller still gets its track manager, only without a client
    // factory.
    LOG_ERROR("Live tracking stays off without the server communication: " << e.what());
  }
  if (!service)
    return;
  // The track manager outlives this facade, so the factory keeps the
  // service it needs itself.
  manager.liveTracker().setClientFactory([service]() -> std::shared_ptr<LiveTrackingClient> {
    // Every call of the factory asks the service for a new client. Without one it returns null;
    // otherwise the adapter takes over the reference.
    std::shared_ptr<server_communication::XLContentServerRequests> client = service->createXLContentServerRequests();
    if (!client)
      return nullptr;
    return std::make_shared<server_communication::LiveTrackingClientAdapter>(std::move(client));
  });
}
RegionSelectionAPI* KorvaneApplication::getRegionSelectionAPI() { return lease(m_regionSelection); }
GeographyAPI* KorvaneApplication::getGeographyAPI() { return lease(m_geography); }
GeoProcessingAPI* KorvaneApplication::getGeoProcessingAPI() { return lease(m_geoProcessing); }
InternationalizationAPI* KorvaneApplication::getInternationalizationAPI() { return lease(m_internationalization); }
ShapeLayerAPI* KorvaneApplication::getShapeLayerAPI() { return lease(m_shapeLayer); }
ServerCommunicationAPI* KorvaneApplication::getServerCommunicationAPI() { return lease(m_serverCommunication); }
RoutingAPI* KorvaneApplication::getRoutingAPI() { return lease(m_routing); }

// Usable while the services start: startup made it.
DisplayInformationAPI* KorvaneApplication::getDisplayInformationAPI() {
  // Does not go through lease(), which would wait for the start to end.
  std::lock_guard<std::mutex> lock(m_leaseMutex);
  if (!m_displayInformation)
    m_displayInformation = m_rootSubsystem->getManager()->leaseAPI<DisplayInformationAPI>();
  return m_displayInformation.get();
}

// Waits for the start-up like any accessor, so it may block. A start that has not begun or has
// failed gives false, as does a lease that throws std::runtime_error; other exceptions pass
// through to the caller.
bool KorvaneApplication::isAssetLoaderAPIAvailable() {
  try {
    getAssetLoaderAPI();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void KorvaneApplication::startupGL() {
  // Checked first because the accessor below would otherwise block the render thread until the
  // start ends.
  if (!startupFinished())
    throw std::runtime_error("Application startup has not finished.");
  getKorvaneRendererAPI()->initializeGLContext();
}

void KorvaneApplication::shutdownGL() {
  // Before the start has finished no GL context was set up through startupGL(), and the accessor
  // would wait or throw, so the call is skipped.
  if (startupFinished())
    getKorvaneRendererAPI()->deinitializeGLContext();
}

// The stopping itself is spread over shutdownGL(), the destructor and the exit handler, so false
// does not report a failure.
bool KorvaneApplication::shutdown() { return false; }
