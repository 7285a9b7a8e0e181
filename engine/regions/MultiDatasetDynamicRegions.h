#pragma once
// The dynamic regions of the dataset's regions file. Each active region has
// a streamed collection of its own, which the renderer opens and draws as
// one more terrain; a region switch turns on the target and the regions
// around it (its chain), outermost first, and turns every other region off.
//
// Threads: queries from any thread; the lazily built caches and the
// language switch take m_cacheMutex. A switch runs on its caller's thread
// (one at a time); abortSyncPersistents comes from another thread and meets
// the switch under m_activationMutex only.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/regions/DynamicRegionsAPI.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class AssetLoaderAPI;
class ConfigurationAPI;
class DisplayInformationAPI;
class GeographyAPI;
class INIFile;
class InternationalizationAPI;
class KorvaneRendererAPI;
class LegacyCollisionAPI;
class MultiDatasetRegion;
class NavigationAPI;
class OfflineCoverageAPI;
class RegionConnectionSink;
class ShapeDatabaseAPI;
namespace korvaneNet {
class NetworkCollectionManager;
}

class MultiDatasetDynamicRegions : public DynamicRegionsAPI {
public:
  // The services a region switch reaches. The renderer, the navigation and
  // the shape database may be null where a caller has none (tools, tests):
  // what would go to them is skipped. Without a region sink no region
  // opens.
  struct Services {
    std::shared_ptr<ConfigurationAPI> configuration;
    std::shared_ptr<AssetLoaderAPI> assetLoader;
    std::shared_ptr<NavigationAPI> navigation;
    std::shared_ptr<InternationalizationAPI> languages;
    std::shared_ptr<LegacyCollisionAPI> collision;
    std::shared_ptr<OfflineCoverageAPI> coverage;
    std::shared_ptr<KorvaneRendererAPI> renderer;
    std::shared_ptr<ShapeDatabaseAPI> shapeDatabase;
    std::shared_ptr<GeographyAPI> geography;
    std::shared_ptr<DisplayInformationAPI> display;
    std::shared_ptr<RegionConnectionSink> regionSink;
  };

  // Throws std::runtime_error when a region group lacks CAMERA_POS or
  // ELLIPSOID_CENTER.
  explicit MultiDatasetDynamicRegions(Services services);
  // Collections still held stay with the sink, which destroys them with
  // its terrain.
  ~MultiDatasetDynamicRegions() override;
  MultiDatasetDynamicRegions(const MultiDatasetDynamicRegions&) = delete;
  MultiDatasetDynamicRegions& operator=(const MultiDatasetDynamicRegions&) = delete;

  unsigned getSurroundingRegion(unsigned index) const override;
  unsigned getRegionCount() const override;
  std::string getCollectionId(unsigned index) const override;
  std::string getCollectionPrefix(unsigned index) const override;
  std::string getName(unsigned index) const override;
  std::string getRegionName(unsigned index) const override;
  unsigned getRegionState(unsigned index) const override;
  std::string getRegionStyle(unsigned index) const override;
  bool setRegionStyle(unsigned index, const std::string& style) override;
  unsigned getRegionIndex(const std::string& name) const override;
  std::vector<unsigned> getRegionIndicesForRegion(const std::string& regionName) const override;
  const std::vector<std::string>& getCategoryOrder() const override { return m_categoryOrder; }
  std::vector<std::string> getCountryOrder() const override;
  std::vector<std::string> getCountries() const override;
  const std::vector<std::string>& getCountries(unsigned index) const override;
  std::vector<unsigned> getRegionIndices(const std::string& country) const override;
  const CollisionEllipsoid& getRegionEllipsoid(unsigned index) const override;
  std::string getRegionTitle(unsigned index) const override;
  std::string getRegionDisplayName(unsigned index) const override;
  std::string getRegionSection(unsigned index) const override;
  std::string getRegionFeatureList(unsigned index) const override;
  std::string getRegionDescription(unsigned index) const override;
  std::string getRegionImageName(unsigned index) const override;
  std::string getRegionDetailImageName(unsigned index) const override;
  std::string getRegionCategory(unsigned index) const override;
  const std::vector<Vector2<int>>& getRegionTiles(unsigned index) const override;
  std::string getWeatherURL(unsigned index) const override;
  void resetActiveRegion() override;
  bool setActiveRegion(unsigned index, SyncPersistentsProgressCallback* callback) override;
  bool setActiveRegion(const std::string& name, SyncPersistentsProgressCallback* callback) override;
  unsigned getActiveRegion() const override;
  unsigned findFirstRegionAssociatedToCoverage(unsigned coverage) const override;
  unsigned findFirstCoverageAssociatedToRegion(unsigned index) const override;
  std::string getCoverageTitle(unsigned coverage) const override;
  std::vector<unsigned> getCoverageIndices(unsigned index) const override;
  unsigned downloadCoverages(unsigned index) override;
  unsigned updateCoverages(unsigned index) override;
  unsigned removeCoverages(unsigned index, OfflineCoverageAPI::CoverageStatus status) override;
  bool isRegionActivateable(unsigned index) const override;
  bool purgeRegionActivateable(unsigned index) override;
  Vector2<double> getMapMarkerPos(unsigned index) const override;
  std::string getMapStrokeColor(unsigned index) const override;
  std::string getMapShadowColor(unsigned index) const override;
  int getSortIndex(unsigned index) const override;
  std::string getDefaultName() const override;
  void abortSyncPersistents() override;
  RegionCoordinates getCameraCoordinates(unsigned index) const override;
  RegionCoordinates getCenterTerrainCoordinates(unsigned index) const override;
  std::vector<unsigned> getContainingRegions(GeodCoordT<float> point) const override;
  bool setRegionCamera(unsigned index) override;

  // True only when every region had all its texts in the language.
  bool selectLanguage(const std::string& languageId);
  // The chain of a region, innermost first; a surrounding name that leads
  // back into the chain ends it.
  void getRegions2Activate(unsigned index, std::set<unsigned>& chain, std::vector<unsigned>& order) const;
  // Whether the region's collection exists (the region is switched on).
  bool isRegionActive(unsigned index) const;
  const std::string& getCurrentSkyStyle() const { return m_currentSkyStyle; }

private:
  void loadConfiguration(const std::string& path);
  bool activateRegion(unsigned index, SyncPersistentsProgressCallback* callback);
  void deactivateRegion(unsigned index);
  // The prefix of the places list a region loads: its own section's, or the
  // dataset's (empty) when the region names none and the dataset has one.
  std::string shapeListPrefix(unsigned index) const;
  bool valid(unsigned index) const { return index < m_regions.size(); }
  const MultiDatasetRegion& region(unsigned index) const;
  std::string associatedRegion(unsigned coverage) const;

  Services m_services;
  std::shared_ptr<INIFile> m_regionsFile;
  std::vector<std::unique_ptr<MultiDatasetRegion>> m_regions;
  // The sink's collection of each region that is on (null when off); the
  // sink owns it.
  std::vector<korvaneNet::NetworkCollectionManager*> m_collections;
  std::vector<CollisionEllipsoid> m_ellipsoids;
  std::vector<std::map<std::string, std::string>> m_styleTables;
  std::map<std::string, unsigned> m_nameIndex;
  std::map<std::string, unsigned> m_lookupIndex;
  std::map<std::string, std::vector<unsigned>> m_regionNameIndex;
  std::vector<std::string> m_categoryOrder;
  std::string m_currentSkyStyle;
  unsigned m_activeRegion = InvalidRegionIndex;

  std::mutex m_activationMutex;
  bool m_abort = false; // guarded by m_activationMutex

  // Caches filled on first use, and the records' texts.
  mutable std::recursive_mutex m_cacheMutex;
  std::string m_currentLanguage;
  mutable std::map<std::string, std::vector<Vector2<int>>> m_tiles;
  mutable std::optional<std::vector<std::string>> m_countryOrder;
  mutable std::optional<std::vector<std::string>> m_allCountries;
  mutable std::string m_lastLookupName;
  mutable unsigned m_lastLookupIndex = InvalidRegionIndex;
  boost::signals2::scoped_connection m_languageConnection;
};

class MultiDatasetDynamicRegionsProvider : public SubsystemAPIProvider<DynamicRegionsAPI> {
public:
  MultiDatasetDynamicRegionsProvider();
  ~MultiDatasetDynamicRegionsProvider() override;

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<DynamicRegionsAPI>& out) override;
};

// Registers the provider with the service framework once.
void registerDynamicRegionsAPIProviders();
