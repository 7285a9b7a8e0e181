/*
 * Loads the regions file named by the main configuration into tables that share one region index,
 * and answers queries about a region from them. The constructor does the loading, then follows
 * language changes, which make the records reread their texts from the same file. Queries by name
 * go through maps filled during loading, while the tiles, the country lists and the last name
 * lookup are kept on first use under m_cacheMutex, which also covers the texts. At the end, the
 * provider gathers the services, builds the object and places the first view.
 */
#include "engine/foundation/services/ServiceFacets.h"
#include "engine/regions/MultiDatasetDynamicRegions.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/regions/MultiDatasetRegion.h"
#include "engine/regions/OfflineCoverageAPI.h"
#include "engine/regions/RegionConnectionSink.h"
#include "engine/regions/RegionSettings.h"
#include "engine/regions/RegionTiles.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// Without this key in the main configuration no regions file is loaded and the region count stays
// 0.
const std::string kRegionsFileKey = "DYNAMIC_REGIONS_CONFIG_FILE";

// Copies a folder setting of the main configuration into the regions file,
// as a list when the main configuration numbers it.
void transferEntry(const INIFile& from, INIFile& to, const std::string& key) {
  // A key the main configuration lacks leaves whatever the regions file itself says about it.
  if (!from.hasParam(key))
    return;
  // With ASSET_PATH and ASSET_PATH_0 both present the whole group is copied; with ASSET_PATH
  // alone, only the single string.
  if (from.hasParam(key + "_0"))
    to.setGroup(key, from.getGroup<std::string>(key));
  else
    to.setString(key, from.getString(key));
}

} // namespace

// The configuration service is dereferenced unconditionally, and the geography service as soon as
// one region is loaded. The sink, the languages, the asset loader and the coverage service are
// tested before use here.
MultiDatasetDynamicRegions::MultiDatasetDynamicRegions(Services services) : m_services(std::move(services)) {
  if (!m_services.regionSink)
    LOG_WARNING(10, "MultiDasasetDynamicRegions requires RenderStageKorvaneRenderer based renderer implementation. "
                    "SkyBox exchange won't work!");
  const INIFile& main = m_services.configuration->getConfiguration();
  if (main.hasParam(kRegionsFileKey))
    loadConfiguration(main.getString(kRegionsFileKey));
  // Without a language service m_currentLanguage stays empty, and the records then take the texts
  // whose keys carry no language suffix.
  if (m_services.languages) {
    m_currentLanguage = m_services.languages->getCurrentLanguageID();
    m_languageConnection = m_services.languages->connectLanguageChangeSlot(
        [this](const std::string& language) { selectLanguage(language); });
  }
  // The records are switched directly because selectLanguage would return early: m_currentLanguage
  // already holds this language. The regions must be loaded by now, or there would be nothing to
  // switch.
  for (auto& region : m_regions)
    region->switchToLanguage(m_currentLanguage);
  m_activeRegion = InvalidRegionIndex;
  // These are the same three categories MultiDatasetRegion falls back to when a region names none.
  m_categoryOrder = {"trekking", "mtb", "ski"};
}

// The language slot holds a bare this pointer, so the connection is cut first, while the records
// it would switch still exist.
MultiDatasetDynamicRegions::~MultiDatasetDynamicRegions() {
  // A collection still held is the sink's to destroy with its terrain.
  m_languageConnection.disconnect();
}

// Runs once, from the constructor. The loop appends to m_ellipsoids and m_styleTables in step with
// m_regions, so these must start out equally long for one index to fit all of them.
void MultiDatasetDynamicRegions::loadConfiguration(const std::string& path) {
  ConfigurationAPI& configuration = *m_services.configuration;
  configuration.addConfiguration(path, false);
  m_regions.clear();
  m_collections.clear();
  // Each record keeps a plain pointer to this INIFile and reads it again on a language switch, so
  // it has to outlive the records. It does, since m_regionsFile is declared before m_regions and
  // is therefore destroyed after it.
  m_regionsFile = std::make_shared<INIFile>();
  char* data = nullptr;
  unsigned size = 0;
  // A missing asset loader counts as a failed load. The error is logged and the object lives on
  // with no regions, so every index is out of range.
  if (!m_services.assetLoader || !m_services.assetLoader->loadAsset(path, data, size)) {
    LOG_ERROR("Failed condition: regions file " << path << " loaded");
    return;
  }
  {
    // The string copies the loaded bytes, so the buffer, which this function has to free, can go
    // before the parsing starts.
    std::istringstream text(std::string(data, size));
    delete[] data;
    m_regionsFile->loadINI(text);
  }
  const INIFile& main = configuration.getConfiguration();
  // Has to come before the records are built, because the MultiDatasetRegion constructor reads
  // ASSET_PATH from the regions file.
  for (const char* key : {"APP_DATA_PATH", "ASSET_PATH", "CACHE_PATH", "CACHE_SIZE"})
    transferEntry(main, *m_regionsFile, key);

  // Sections arrive sorted by name, so indices follow the alphabet and not the order in the file:
  // groups written as "tyrol", then "alps" get the indices 1 and 0.
  for (const std::string& section : MultiDatasetRegion::regionSections(*m_regionsFile)) {
    auto record = std::make_unique<MultiDatasetRegion>(section, *m_regionsFile);
    const unsigned index = static_cast<unsigned>(m_regions.size());
    CollisionEllipsoid ellipsoid(false, 2.220446049250313e-16, 20, 20, 100012);
    // The file gives the centre in UTM, but the ellipsoid is set up in Cartesian coordinates,
    // because getContainingRegions measures a Cartesian point against it.
    const Vector3<double> centre = m_services.geography->transformUTMtoCartesian(
        record->getEllipsoidCenter(), static_cast<unsigned>(record->getEllipsoidUtmZone()));
    ellipsoid.init(centre, record->getEllipsoidLengths(), Vector3<double>(0, 0, record->getEllipsoidRotation()));
    m_ellipsoids.push_back(ellipsoid);
    std::map<std::string, std::string> styles;
    // Splits at the first equals sign, so "summer=texturemap" files "texturemap" under "summer".
    // An entry without the sign is dropped, and a repeated style name keeps its last value.
    for (const std::string& entry : record->getTerrainStyles()) {
      const std::size_t equals = entry.find('=');
      if (equals != std::string::npos)
        styles[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    m_styleTables.push_back(std::move(styles));
    m_currentSkyStyle.clear();
    // When two sections share a NAME, the later one takes over the entry here and in
    // m_lookupIndex. The earlier region can still be reached by its index.
    m_nameIndex[record->getName()] = index;
    if (m_services.coverage)
      m_services.coverage->loadLocalIndex(record->getRegionName() + "_");
    m_lookupIndex[record->getName()] = index;
    // Several records may share one REGION_NAME, so this map holds a list, in ascending index
    // order.
    m_regionNameIndex[record->getRegionName()].push_back(index);
    // The move comes last because it empties record, which the lines above still read.
    m_regions.push_back(std::move(record));
  }
  // One slot for each region, all null, so every region starts switched off.
  m_collections.assign(m_regions.size(), nullptr);
}

// The checked access for queries that have no neutral answer. Queries that test valid()
// themselves, such as getSortIndex or getCameraCoordinates, return a default for a bad index
// instead of throwing.
const MultiDatasetRegion& MultiDatasetDynamicRegions::region(unsigned index) const {
  if (!valid(index))
    throw std::out_of_range("region index " + std::to_string(index) + " out of range");
  return *m_regions[index];
}

// ---- language ----

bool MultiDatasetDynamicRegions::selectLanguage(const std::string& languageId) {
  // Keeps the text getters, which lock the same mutex, from copying a string while
  // switchToLanguage rewrites it.
  std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
  if (languageId == m_currentLanguage)
    return true;
  m_currentLanguage = languageId;
  bool all = true;
  // The call stands left of the && so that it runs for each region; the other way round, the first
  // region with a missing text would keep all later ones in the old language.
  for (auto& region : m_regions)
    all = region->switchToLanguage(languageId) && all;
  return all;
}

// ---- queries ----

unsigned MultiDatasetDynamicRegions::getRegionCount() const { return static_cast<unsigned>(m_regions.size()); }

// A surrounding name that no loaded region carries gives InvalidRegionIndex, while a bad index
// throws.
unsigned MultiDatasetDynamicRegions::getSurroundingRegion(unsigned index) const {
  auto found = m_nameIndex.find(region(index).getSurroundingName());
  return found == m_nameIndex.end() ? InvalidRegionIndex : found->second;
}

// These getters return copies made under the lock. A reference would outlive the lock and could
// change under the caller at the next language switch.
#define KORVANE_REGION_TEXT(Operation, getter)                                                                 \
  std::string MultiDatasetDynamicRegions::Operation(unsigned index) const {                                    \
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);                                                  \
    return region(index).getter();                                                                             \
  }
KORVANE_REGION_TEXT(getCollectionId, getCollectionId)
KORVANE_REGION_TEXT(getCollectionPrefix, getCollectionPrefix)
KORVANE_REGION_TEXT(getName, getName)
KORVANE_REGION_TEXT(getRegionName, getRegionName)
KORVANE_REGION_TEXT(getRegionTitle, getTitle)
KORVANE_REGION_TEXT(getRegionDisplayName, getDisplayName)
KORVANE_REGION_TEXT(getRegionSection, getSection)
KORVANE_REGION_TEXT(getRegionFeatureList, getFeatureList)
KORVANE_REGION_TEXT(getRegionDescription, getDescription)
KORVANE_REGION_TEXT(getRegionImageName, getImageName)
KORVANE_REGION_TEXT(getRegionDetailImageName, getDetailImageName)
KORVANE_REGION_TEXT(getRegionCategory, getCategory)
KORVANE_REGION_TEXT(getWeatherURL, getWeatherUrl)
KORVANE_REGION_TEXT(getMapStrokeColor, getMapStrokeColor)
KORVANE_REGION_TEXT(getMapShadowColor, getMapShadowColor)
#undef KORVANE_REGION_TEXT

Vector2<double> MultiDatasetDynamicRegions::getMapMarkerPos(unsigned index) const {
  return region(index).getMapMarkerPosition();
}

// A bad index gives 0, the same value a region without SORT_INDEX has, so the two can't be told
// apart.
int MultiDatasetDynamicRegions::getSortIndex(unsigned index) const {
  return valid(index) ? m_regions[index]->getSortIndex() : 0;
}

unsigned MultiDatasetDynamicRegions::getRegionState(unsigned index) const { return region(index).getRegionState(); }

// The style table is a map, so the result is the alphabetically first style and not the first one
// written: "winter=a" followed by "summer=b" gives "summer". The bare region(index) call is there
// for its range check, since the table access has none.
std::string MultiDatasetDynamicRegions::getRegionStyle(unsigned index) const {
  region(index);
  const auto& styles = m_styleTables[index];
  return styles.empty() ? std::string() : styles.begin()->first;
}

// Remembers the last name asked for, including a name that was not found, so repeated queries skip
// the map. The lock is needed although the method is const, because a lookup writes both cache
// members.
unsigned MultiDatasetDynamicRegions::getRegionIndex(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
  if (name == m_lastLookupName)
    return m_lastLookupIndex;
  auto found = m_lookupIndex.find(name);
  m_lastLookupName = name;
  m_lastLookupIndex = found == m_lookupIndex.end() ? InvalidRegionIndex : found->second;
  return m_lastLookupIndex;
}

std::vector<unsigned> MultiDatasetDynamicRegions::getRegionIndicesForRegion(const std::string& regionName) const {
  auto found = m_regionNameIndex.find(regionName);
  return found == m_regionNameIndex.end() ? std::vector<unsigned>() : found->second;
}

// Built on the first call and kept, so a later change of the setting has no effect on this object.
std::vector<std::string> MultiDatasetDynamicRegions::getCountryOrder() const {
  std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
  if (!m_countryOrder) {
    std::string setting = m_services.configuration->getConfiguration().get(SETTING_DYNAMIC_REGIONS_COUNTRY_ORDER);
    // Removes white space everywhere, also inside an entry: "AT, New Land" becomes "AT,NewLand".
    // The character is taken as unsigned because isspace is undefined for negative values.
    setting.erase(std::remove_if(setting.begin(), setting.end(),
                                 [](unsigned char c) { return std::isspace(c) != 0; }),
                  setting.end());
    std::vector<std::string> order;
    std::size_t start = 0;
    // Each piece is stored before the test for the end, so the text after the last comma is kept
    // and empty pieces survive. "AT,,DE" gives "AT", "" and "DE", and an empty setting gives a
    // single empty entry.
    for (;;) {
      const std::size_t comma = setting.find(',', start);
      order.push_back(setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos)
        break;
      start = comma + 1;
    }
    m_countryOrder = std::move(order);
  }
  return *m_countryOrder;
}

// The set sorts the names and merges duplicates: regions with IT, AT and AT, DE give AT, DE, IT.
// The countries are read only at loading, so the list can be kept across language switches.
std::vector<std::string> MultiDatasetDynamicRegions::getCountries() const {
  std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
  if (!m_allCountries) {
    std::set<std::string> all;
    for (const auto& region : m_regions)
      all.insert(region->getCountries().begin(), region->getCountries().end());
    m_allCountries = std::vector<std::string>(all.begin(), all.end());
  }
  return *m_allCountries;
}

const std::vector<std::string>& MultiDatasetDynamicRegions::getCountries(unsigned index) const {
  return region(index).getCountries();
}

// Compares the country exactly, including case, and returns the matches in ascending index order.
std::vector<unsigned> MultiDatasetDynamicRegions::getRegionIndices(const std::string& country) const {
  std::vector<unsigned> indices;
  for (unsigned i = 0; i < m_regions.size(); ++i) {
    const auto& countries = m_regions[i]->getCountries();
    if (std::find(countries.begin(), countries.end(), country) != countries.end())
      indices.push_back(i);
  }
  return indices;
}

const CollisionEllipsoid& MultiDatasetDynamicRegions::getRegionEllipsoid(unsigned index) const {
  // Called for its range check alone; the subscript below has none.
  region(index);
  return m_ellipsoids[index];
}

// The cache is keyed by region name, so records sharing a REGION_NAME read the file once. A
// std::map leaves its entries in place when others are added, which is why the returned reference
// may be used after the lock is released.
const std::vector<Vector2<int>>& MultiDatasetDynamicRegions::getRegionTiles(unsigned index) const {
  const std::string& name = region(index).getRegionName();
  std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
  auto cached = m_tiles.find(name);
  if (cached != m_tiles.end())
    return cached->second;
  char* data = nullptr;
  unsigned size = 0;
  std::vector<Vector2<int>> tiles;
  // For the region name "tyrol" this loads "datasets/tyrol.tiles". A missing or empty file leaves
  // the list empty, and that empty list is cached too, so the load is not tried again.
  if (m_services.assetLoader && m_services.assetLoader->loadAsset("datasets/" + name + ".tiles", data, size) &&
      size > 0)
    tiles = parseRegionTiles(std::string(data, size));
  // Stands outside the condition so that a buffer handed out with size 0 is freed as well;
  // deleting a null pointer does nothing.
  delete[] data;
  return m_tiles.emplace(name, std::move(tiles)).first->second;
}

std::string MultiDatasetDynamicRegions::getDefaultName() const {
  return m_services.configuration->getConfiguration().get(SETTING_DEFAULT_REGION);
}

bool MultiDatasetDynamicRegions::isRegionActivateable(unsigned index) const {
  if (!valid(index))
    return false;
  // The static check needs just the collection id and the path, so it also works for a region that
  // is switched off.
  return korvaneNet::NetworkCollectionManager::checkRequiredPersistents(
      m_regions[index]->getCollectionId(), m_services.configuration->getPaths().getPersistentDatasetPath());
}

bool MultiDatasetDynamicRegions::purgeRegionActivateable(unsigned index) {
  if (!valid(index))
    return false;
  return korvaneNet::NetworkCollectionManager::purgeRequiredPersistents(
      m_regions[index]->getCollectionId(), m_services.configuration->getPaths().getPersistentDatasetPath());
}

RegionCoordinates MultiDatasetDynamicRegions::getCameraCoordinates(unsigned index) const {
  RegionCoordinates coordinates;
  if (!valid(index))
    return coordinates;
  // CAMERA_POS holds latitude, longitude and height in that order. The UTM values are derived from
  // it, the reverse of getCenterTerrainCoordinates.
  const Vector3<double>& camera = m_regions[index]->getCameraPosition();
  coordinates.latitude = camera.x;
  coordinates.longitude = camera.y;
  coordinates.height = static_cast<float>(camera.z);
  unsigned zone = 0;
  m_services.geography->transformGeodeticToUTM(camera.x, camera.y, coordinates.utmEasting, coordinates.utmNorthing,
                                               zone);
  coordinates.utmZone = zone;
  return coordinates;
}

RegionCoordinates MultiDatasetDynamicRegions::getCenterTerrainCoordinates(unsigned index) const {
  RegionCoordinates coordinates;
  if (!valid(index))
    return coordinates;
  const MultiDatasetRegion& record = *m_regions[index];
  const Vector3<double>& centre = record.getEllipsoidCenter();
  coordinates.utmEasting = centre.x;
  coordinates.utmNorthing = centre.y;
  coordinates.height = centre.z;
  coordinates.utmZone = static_cast<std::uint32_t>(record.getEllipsoidUtmZone());
  // The zone must go along, because the same easting and northing occur in every UTM zone.
  const GeodCoordT<double> geodetic =
      m_services.geography->transformUTMtoGeodetic(centre, static_cast<unsigned>(record.getEllipsoidUtmZone()));
  coordinates.latitude = geodetic.lat;
  coordinates.longitude = geodetic.lon;
  return coordinates;
}

// The result lists all regions by ascending algebraic distance and leaves none out, so its size
// says nothing about containment. Equal distances are ordered by index: 0.4, -0.2 and 0.4 for the
// regions 0, 1 and 2 give 1, 0, 2.
std::vector<unsigned> MultiDatasetDynamicRegions::getContainingRegions(GeodCoordT<float> point) const {
  const Vector3<double> position =
      trDatum::defaultDatum().toCartesian(GeodCoordT<double>(point.lat, point.lon), 0.0);
  std::vector<std::pair<double, unsigned>> distances;
  for (unsigned i = 0; i < m_regions.size(); ++i)
    distances.emplace_back(m_ellipsoids[i].algebraicDistance(position), i);
  std::sort(distances.begin(), distances.end());
  std::vector<unsigned> indices;
  for (const auto& entry : distances)
    indices.push_back(entry.second);
  return indices;
}

// ---- provider ----

MultiDatasetDynamicRegionsProvider::MultiDatasetDynamicRegionsProvider()
    : SubsystemAPIProvider<DynamicRegionsAPI>("DynamicRegionsAPI", "vanilla") {
  // The names match the APIs leased in createAPIInstance one for one; keep the two lists in step.
  for (const char* dependency :
       {"ConfigurationAPI", "AssetLoaderAPI", "NavigationAPI", "InternationalizationAPI", "LegacyCollisionAPI",
        "OfflineCoverageAPI", "KorvaneRendererAPI", "ShapeDatabaseAPI", "GeographyAPI", "DisplayInformationAPI"})
    addDependency(dependency);
}

MultiDatasetDynamicRegionsProvider::~MultiDatasetDynamicRegionsProvider() {
  detachFromSubsystems();
  m_api.reset();
}

bool MultiDatasetDynamicRegionsProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                           std::shared_ptr<DynamicRegionsAPI>& out) {
  return createCatching(subsystem, false, [&] {
    SubsystemManager* manager = subsystem->getManager();
    const SubsystemParameters parameters = manager->getParameters();
    MultiDatasetDynamicRegions::Services services;
    services.configuration = manager->leaseAPI<ConfigurationAPI>();
    services.assetLoader = manager->leaseAPI<AssetLoaderAPI>();
    services.navigation = manager->leaseAPI<NavigationAPI>();
    services.languages = manager->leaseAPI<InternationalizationAPI>();
    services.collision = manager->leaseAPI<LegacyCollisionAPI>();
    services.coverage = manager->leaseAPI<OfflineCoverageAPI>();
    services.renderer = manager->leaseAPI<KorvaneRendererAPI>();
    services.shapeDatabase = manager->leaseAPI<ShapeDatabaseAPI>();
    services.geography = manager->leaseAPI<GeographyAPI>();
    services.display = manager->leaseAPI<DisplayInformationAPI>();
    // The renderer opens and draws the regions when it can.
    services.regionSink = findFacet<RegionConnectionSink>(services.renderer);
    // Moves services away, so nothing below may read it; the facet lookup above had to come first.
    auto regions = std::make_shared<MultiDatasetDynamicRegions>(std::move(services));
    // The result is handed out before the first switch, whose return value is ignored, so a start
    // region that setActiveRegion refuses does not stop the service from being created.
    out = regions;
    // The start parameter wins over the configured default region.
    const std::string start = parameters.initialRegion.empty() ? regions->getDefaultName() : parameters.initialRegion;
    if (!start.empty())
      regions->setActiveRegion(start, nullptr);
    else if (regions->getRegionCount() > 0)
      // Nothing to switch to: the dataset's own region still places the
      // first view, instead of the renderer's guess over the terrain.
      regions->setRegionCamera(0);
    return true;
  });
}

// The function-local static is constructed on the first call; later calls find it already there
// and do nothing.
void registerDynamicRegionsAPIProviders() { static MultiDatasetDynamicRegionsProvider theDynamicRegionsProvider; }
