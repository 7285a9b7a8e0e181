#pragma once
// The engine as a host sees it: one object per opened dataset. It registers
// every service provider, starts all services in the background behind a
// splash service, and then hands the services out. It owns no service logic.
//
// Threads: construct and start on the GUI thread; startupGL, shutdownGL and
// the destructor on the render thread. Accessors wait for the start-up and
// may be called from any thread.

#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/services/DisplayInformationAPI.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AssetLoaderAPI;
class ConfigurationAPI;
class DynamicRegionsAPI;
class GeographyAPI;
class GeoProcessingAPI;
class InternationalizationAPI;
class KorvaneRendererAPI;
class NavigationAPI;
class RegionSelectionAPI;
class RoutingAPI;
class ServerCommunicationAPI;
class ShapeDatabaseAPI;
class ShapeLayerAPI;
class SplashScreenAPI;
class Subsystem;
class SubsystemManager;
class SubsystemProvider;
class TrackManagerAPI;
struct SubsystemParameters;

// The map-tile server's address template; nothing reads it yet.
extern ini_parameters::IniParameter<std::string> SETTING_OSM_TILESERVER;

// A vector of strings in argument order.
template <class... Names>
std::vector<std::string> make_vector(Names&&... names) {
  return std::vector<std::string>{std::string(std::forward<Names>(names))...};
}

class KorvaneApplication {
public:
  KorvaneApplication();
  ~KorvaneApplication();
  KorvaneApplication(const KorvaneApplication&) = delete;
  KorvaneApplication& operator=(const KorvaneApplication&) = delete;

  // Starts the engine on a background thread and returns the splash service
  // reporting on it. Only the first engine start in a process can succeed.
  std::shared_ptr<SplashScreenAPI> startup(unsigned width, unsigned height,
                                           DisplayInformationAPI::DisplayOrientation orientation,
                                           const SubsystemParameters& parameters, bool connectionsAllowed,
                                           SyncPersistentsProgressCallback* callback);
  void initializeDisplayInformationAPI(unsigned width, unsigned height,
                                       DisplayInformationAPI::DisplayOrientation orientation,
                                       bool connectionsAllowed, SyncPersistentsProgressCallback* callback);

  // Blocks until every service has started; throws std::runtime_error with
  // the start-up's error text when it failed.
  void waitForStartupFinished() const;

  // Each waits for the start-up (but the display information) and returns a
  // pointer that stays valid while this object lives.
  KorvaneRendererAPI* getKorvaneRendererAPI();
  DisplayInformationAPI* getDisplayInformationAPI();
  AssetLoaderAPI* getAssetLoaderAPI();
  ConfigurationAPI* getConfigurationAPI();
  DynamicRegionsAPI* getDynamicRegionsAPI();
  NavigationAPI* getNavigationAPI();
  ShapeDatabaseAPI* getShapeDatabaseAPI();
  TrackManagerAPI* getTrackManagerAPI();
  RegionSelectionAPI* getRegionSelectionAPI();
  GeographyAPI* getGeographyAPI();
  GeoProcessingAPI* getGeoProcessingAPI();
  InternationalizationAPI* getInternationalizationAPI();
  ShapeLayerAPI* getShapeLayerAPI();
  ServerCommunicationAPI* getServerCommunicationAPI();
  RoutingAPI* getRoutingAPI();

  bool isAssetLoaderAPIAvailable();

  // Render thread only. startupGL throws before the start-up has finished;
  // shutdownGL does nothing then.
  void startupGL();
  void shutdownGL();
  // There is no stop step of its own: always false.
  bool shutdown();

private:
  bool startupFinished() const;
  template <class T>
  T* lease(std::shared_ptr<T>& cached);
  // Once per facade: the track manager makes its live-tracking client from
  // a community client of the server communication.
  void wireLiveTracking(TrackManagerAPI& manager);

  // Not destroyed with the facade: the services it holds outlive any one
  // facade. It goes at process exit.
  SubsystemManager* m_manager = nullptr;
  std::shared_ptr<Subsystem> m_rootSubsystem;
  std::shared_ptr<AssetLoaderAPI> m_assetLoader;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<SplashScreenAPI> m_splashScreen;
  std::shared_ptr<NavigationAPI> m_navigation;
  std::shared_ptr<ShapeDatabaseAPI> m_shapeDatabase;
  std::shared_ptr<KorvaneRendererAPI> m_renderer;
  std::shared_ptr<TrackManagerAPI> m_trackManager;
  std::shared_ptr<DisplayInformationAPI> m_displayInformation;
  std::shared_ptr<DynamicRegionsAPI> m_dynamicRegions;
  std::shared_ptr<RegionSelectionAPI> m_regionSelection;
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<GeoProcessingAPI> m_geoProcessing;
  std::shared_ptr<InternationalizationAPI> m_internationalization;
  std::shared_ptr<ShapeLayerAPI> m_shapeLayer;
  std::shared_ptr<ServerCommunicationAPI> m_serverCommunication;
  std::shared_ptr<RoutingAPI> m_routing;
  std::shared_ptr<SubsystemProvider> m_displayInformationProvider;
  // The GUI and render threads may fill one cached reference at once.
  std::mutex m_leaseMutex;
  bool m_liveTrackingWired = false;
};
