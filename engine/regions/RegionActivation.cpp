// The region switch of MultiDatasetDynamicRegions: the chain of a region,
// switching single regions on and off through the renderer's region slots,
// the style and camera of a region, the abort from another thread and the
// offline coverages that belong to a region.

#include "engine/regions/MultiDatasetDynamicRegions.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/regions/MultiDatasetRegion.h"
#include "engine/regions/OfflineCoverageAPI.h"
#include "engine/regions/RegionConnectionSink.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace {

// Gathers everything the sink needs to open one region. The values come from the region's record,
// except the proxy, which is read from the main configuration, and the surrounding region's name,
// which the caller looks up.
std::unique_ptr<korvaneNet::ClientConnectionData> connectionData(const MultiDatasetRegion& region,
                                                                 const std::string& surrounding, const INIFile& main) {
  auto data = std::make_unique<korvaneNet::ClientConnectionData>();
  data->m_regionName = region.getRegionName();
  data->m_parentRegionName = surrounding;
  data->m_serverHost = region.getServerName();
  data->m_serverPort = region.getServerPort();
  data->setHttp(region.usesHttpProtocol());
  data->m_stateless = region.usesStatelessProtocol();
  data->m_collectionId = region.getCollectionId();
  data->m_collectionPrefix = region.getCollectionPrefix();
  data->setLanguageName(region.getLanguageId());
  data->m_datasetBBName = region.getBoundingBoxName();
  data->m_proxyHost = main.get(SETTING_NETWORK_PROXY_SERVER_NAME);
  data->m_proxyPort = main.get(SETTING_NETWORK_PROXY_SERVER_PORT);
  data->m_diskCacheDirectory = region.getDiskCachePath();
  data->m_persistentDirectory = region.getAssetPath();
  data->m_ignoredPersistentFiles = region.getIgnoredPersistentFiles();
  data->m_localDatasetNames = region.getLocalDatasets();
  data->m_encipheredFlags = region.getLocalDatasetEncryption();
  // Pads the flags so that each local dataset has one, a missing flag meaning not encrypted. Three
  // datasets with the single flag true become true, false, false; surplus flags are kept, since
  // the larger size wins.
  data->m_encipheredFlags.resize(std::max(data->m_encipheredFlags.size(), data->m_localDatasetNames.size()), false);
  return data;
}

} // namespace

// Walks outwards from the region through its surrounding regions. For a resort inside a valley
// inside a country, order becomes resort, valley, country, and chain holds the same indices for
// quick lookup. If A and B surround each other, the walk from A stops after A, B. An invalid index
// leaves both outputs as they were.
void MultiDatasetDynamicRegions::getRegions2Activate(unsigned index, std::set<unsigned>& chain,
                                                     std::vector<unsigned>& order) const {
  if (!valid(index))
    return;
  chain.clear();
  order.clear();
  chain.insert(index);
  order.push_back(index);
  for (unsigned next = getSurroundingRegion(index); next != InvalidRegionIndex; next = getSurroundingRegion(next)) {
    // Surrounding names that lead back into the chain would never end it.
    if (!chain.insert(next).second) {
      LOG_WARNING(10, "Region " << m_regions[next]->getName() << " surrounds itself through its chain");
      break;
    }
    order.push_back(next);
  }
}

// A region is on exactly while its collection pointer is set, so activateRegion and
// deactivateRegion must keep m_collections in step with the sink.
bool MultiDatasetDynamicRegions::isRegionActive(unsigned index) const {
  return valid(index) && m_collections[index] != nullptr;
}

// m_activeRegion may still name a region that has been switched off since, because
// deactivateRegion does not reset it. Checking the collection here keeps such a stale index from
// getting out.
unsigned MultiDatasetDynamicRegions::getActiveRegion() const {
  return isRegionActive(m_activeRegion) ? m_activeRegion : InvalidRegionIndex;
}

void MultiDatasetDynamicRegions::resetActiveRegion() {
  for (unsigned i = 0; i < m_regions.size(); ++i)
    deactivateRegion(i);
  m_activeRegion = InvalidRegionIndex;
}

// The first region with this name wins; an unknown name returns false and leaves the current
// regions on.
bool MultiDatasetDynamicRegions::setActiveRegion(const std::string& name, SyncPersistentsProgressCallback* callback) {
  for (unsigned i = 0; i < m_regions.size(); ++i)
    if (m_regions[i]->getName() == name)
      return setActiveRegion(i, callback);
  return false;
}

// Switches to a region together with its surrounding chain: regions outside the chain go off, the
// chain is opened from the outermost region inwards, then sky style and camera follow. If a region
// fails to open, the remaining inner ones are not tried, and the previously active region is
// restored when it is no longer the active one.
bool MultiDatasetDynamicRegions::setActiveRegion(unsigned index, SyncPersistentsProgressCallback* callback) {
  if (!valid(index))
    return false;
  // Only the innermost active region counts here. Choosing a region that is on merely as a
  // surrounding one still goes through the whole switch.
  if (index == getActiveRegion())
    return true;
  std::set<unsigned> chain;
  std::vector<unsigned> order;
  getRegions2Activate(index, chain, order);
  // Must be read before the loop below, which can switch this region off and so make
  // getActiveRegion answer InvalidRegionIndex.
  const unsigned previous = getActiveRegion();
  // Regions that the old and the new chain share stay on, so their connections are not closed and
  // opened again.
  for (unsigned i = 0; i < m_regions.size(); ++i)
    if (!chain.count(i))
      deactivateRegion(i);
  if (m_services.shapeDatabase)
    m_services.shapeDatabase->reload(true);
  // The requested region is at the front of order, and its style is applied to the whole chain so
  // that the surrounding terrain matches it.
  const std::string style = getRegionStyle(order.front());
  DisplayInformationAPI& display = *m_services.display;
  const bool connectionsAllowed = display.connectionsAllowed();

  bool result = true;
  std::set<std::string> loadedShapeLists;
  // Runs backwards through order, outermost region first. The requested region therefore comes
  // last, and activateRegion leaves it in m_activeRegion.
  for (auto at = order.rbegin(); at != order.rend(); ++at) {
    const unsigned region = *at;
    {
      // The flag is looked at before each region, so an abort during one region makes the
      // following ones open without connections. The lock is held only for this check, which lets
      // abortSyncPersistents get in while a region is loading.
      std::lock_guard<std::mutex> lock(m_activationMutex);
      if (m_abort)
        display.connectionsAllowed(false);
    }
    if (!activateRegion(region, callback)) {
      result = false;
      break;
    }
    if (m_services.shapeDatabase) {
      const std::string prefix = shapeListPrefix(region);
      // Several regions of a chain can share a prefix, for example the empty one of the dataset's
      // own list; the set keeps that list from being loaded twice.
      if (loadedShapeLists.insert(prefix).second)
        m_services.shapeDatabase->loadLocalTOCDatabase(prefix);
    }
    // A missing style is only logged. The region stays on with the channel it has, and the switch
    // still counts as successful.
    if (!setRegionStyle(region, style)) {
      LOG_WARNING(10, "Could not set the style " << style << " for region " << m_regions[region]->getName());
      LOG_WARNING(10, "selecting DEFAULT_TEXTURE_CHANNEL="
                          << m_services.configuration->getConfiguration().getString("DEFAULT_TEXTURE_CHANNEL",
                                                                                    "texturemap"));
    }
  }
  // Undoes the ban an abort may have set inside the loop; it is reached after a failed region too.
  display.connectionsAllowed(connectionsAllowed);

  if (!result && previous != InvalidRegionIndex && previous != getActiveRegion()) {
    // Back to the previous chain from what is on disk.
    const bool allowed = display.connectionsAllowed();
    // The value was just put back above, so it is saved and switched off once more for the way
    // back. The nested call also closes those regions of the failed chain that the previous chain
    // does not share.
    display.connectionsAllowed(false);
    setActiveRegion(previous, nullptr);
    display.connectionsAllowed(allowed);
    return false;
  }
  if (style != m_currentSkyStyle) {
    m_currentSkyStyle = style;
    if (m_services.regionSink)
      m_services.regionSink->changeSkyStyle(style);
  }
  {
    // Clears the abort at the end of the switch, so that it does not carry over and block
    // connections in the next one.
    std::lock_guard<std::mutex> lock(m_activationMutex);
    m_abort = false;
  }
  setRegionCamera(index);
  return result;
}

// Opens one region and makes it the active one; its surrounding regions are the caller's business.
// For a region that is already on, only the coverages are enabled again and m_activeRegion is
// moved.
bool MultiDatasetDynamicRegions::activateRegion(unsigned index, SyncPersistentsProgressCallback* callback) {
  if (!valid(index))
    return false;
  const MultiDatasetRegion& record = *m_regions[index];
  if (!m_collections[index]) {
    const unsigned surrounding = getSurroundingRegion(index);
    const std::string surroundingName =
        surrounding == InvalidRegionIndex ? std::string() : m_regions[surrounding]->getRegionName();
    auto owned = std::make_unique<korvaneNet::NetworkCollectionManager>(m_services.display->connectionsAllowed());
    korvaneNet::NetworkCollectionManager* collection = owned.get();
    collection->setSyncPersistentsProgressCallback(callback);
    // Entered before the sink opens it, so the region already counts as active during the opening.
    // A failure must take the entry back, because the collection is destroyed by then.
    m_collections[index] = collection;
    // Handed over for good: refused, the sink has destroyed both already;
    // without a sink they go with this scope.
    const bool opened =
        m_services.regionSink &&
        m_services.regionSink->enableConnection(
            std::move(owned), connectionData(record, surroundingName, m_services.configuration->getConfiguration()));
    if (!opened) {
      m_collections[index] = nullptr;
      if (m_services.collision)
        m_services.collision->removeIsoFields(static_cast<int>(index));
      return false;
    }
    // The callback belongs to the caller of the switch, and the collection lives on after it, so
    // the pointer must not stay behind.
    collection->setSyncPersistentsProgressCallback(nullptr);
    // For a region name of Alps this reads Alps_content.index. It has to come before the coverage
    // loop below, which goes through the list as it stands then.
    if (m_services.coverage)
      m_services.coverage->loadLocalIndex(record.getRegionName() + "_");
    ConfigurationAPI& configuration = *m_services.configuration;
    if (!configuration.addConfiguration(record.getCollectionPrefix() + "_config.cfg", true))
      configuration.addConfiguration(record.getCollectionPrefix() + "_config.ini", false);
    // The region index serves as the id of the iso fields; deactivateRegion removes them by the
    // same number. The ellipsoid is replaced with each region opened, so after a full chain it is
    // normally the requested region's.
    if (m_services.collision) {
      m_services.collision->addIsoFields(record.getCollectionPrefix(), static_cast<int>(index));
      m_services.collision->reinitEllipsoid(record.getEllipsoidUtmZone(), record.getEllipsoidCenter(),
                                            record.getEllipsoidLengths(), record.getEllipsoidRotation());
    }
    if (m_services.navigation) {
      const Vector3<double>& camera = record.getCameraPosition();
      m_services.navigation->setCamera(GeodCoordT<float>(static_cast<float>(camera.x), static_cast<float>(camera.y)),
                                       static_cast<float>(camera.z), record.getCameraHeading(),
                                       record.getCameraPitch());
    }
  }
  // Stands outside the block above so that a region already on also gets coverages that have
  // joined the list since it was opened.
  if (m_services.coverage) {
    OfflineCoverageAPI& coverage = *m_services.coverage;
    for (unsigned c = 0; c < coverage.getCoverageCount(); ++c)
      if (coverage.getAssociatedRegion(c) == record.getRegionName())
        coverage.enableCoverage(c);
  }
  m_activeRegion = index;
  return true;
}

// Takes a region down in the reverse sense of activateRegion: coverages first, while the
// collection still exists, then the connection, then the iso fields. A region that is off is
// skipped, so callers may loop over all regions.
void MultiDatasetDynamicRegions::deactivateRegion(unsigned index) {
  if (!isRegionActive(index))
    return;
  const MultiDatasetRegion& record = *m_regions[index];
  if (m_services.coverage) {
    OfflineCoverageAPI& coverage = *m_services.coverage;
    for (unsigned c = 0; c < coverage.getCoverageCount(); ++c)
      if (coverage.getAssociatedRegion(c) == record.getRegionName())
        coverage.disableCoverage(c);
  }
  const unsigned surrounding = getSurroundingRegion(index);
  const std::string surroundingName =
      surrounding == InvalidRegionIndex ? std::string() : m_regions[surrounding]->getRegionName();
  // Only a sink's collection makes a region active.
  m_services.regionSink->disableConnection(m_collections[index], surroundingName);
  // The sink has destroyed the collection, so the address must be dropped before anyone asks
  // isRegionActive or uses the pointer.
  m_collections[index] = nullptr;
  if (m_services.collision)
    m_services.collision->removeIsoFields(static_cast<int>(index));
}

// Chooses which shape list a region loads: its section name for a list of its own, or the empty
// prefix for the dataset's list. The section is also the answer when an override is configured or
// when no dataset list is available.
std::string MultiDatasetDynamicRegions::shapeListPrefix(unsigned index) const {
  const std::string section = m_regions[index]->getSection();
  if (!m_services.configuration || section.empty())
    return section;
  const INIFile& ini = m_services.configuration->getConfiguration();
  if (ini.hasParam(SETTING_FORCE_OVERRIDE_TOC_BASENAME.getKey()) ||
      !ini.getGroup<std::string>(section + "/" + SETTING_LOCAL_SHAPE_TOC_BASENAME.getKey()).empty())
    return section;
  // A region without a list of its own shows the places of the dataset's
  // list, which the dataset loaded at its start and the switch dropped.
  const bool datasetList = ini.hasParam(SETTING_AVAILABILITY_LOCAL_TOC_SHAPEFILE.getKey()) &&
                           ini.get(SETTING_AVAILABILITY_LOCAL_TOC_SHAPEFILE) &&
                           !ini.getGroup<std::string>(SETTING_LOCAL_SHAPE_TOC_BASENAME.getKey()).empty();
  return datasetList ? std::string() : section;
}

// Translates the style into a texture channel through the region's table and selects it only if
// the open terrain has that channel. A region that is off, an unknown style or a missing terrain
// gives false and changes nothing.
bool MultiDatasetDynamicRegions::setRegionStyle(unsigned index, const std::string& style) {
  if (!valid(index))
    return false;
  const auto& styles = m_styleTables[index];
  auto channel = styles.find(style);
  if (channel == styles.end() || !m_collections[index])
    return false;
  korvaneNet::NetworkTerrainDataset* terrain = m_collections[index]->getTerrainDataset();
  if (!terrain || !terrain->hasChannel(channel->second))
    return false;
  // The sink needs no null check here, since a region has a collection only after a sink accepted
  // it.
  m_services.regionSink->selectTextureChannel(m_regions[index]->getRegionName(), channel->second);
  return true;
}

// Moves the camera to the region's start position only if that lies inside the current collision
// ellipsoid and above the ground. In all other cases the camera stays where it is and the result
// is false.
bool MultiDatasetDynamicRegions::setRegionCamera(unsigned index) {
  if (!valid(index))
    return false;
  const MultiDatasetRegion& record = *m_regions[index];
  const Vector3<double>& camera = record.getCameraPosition();
  const GeodCoordT<float> position(static_cast<float>(camera.x), static_cast<float>(camera.y));
  if (!m_services.collision ||
      !m_services.collision->isInsideCollisionEllipsoid(position, static_cast<float>(camera.z)))
    return false;
  // A camera inside the mountain shows nothing but the inside of the ground.
  if (const IsoFieldAPI* ground = m_services.collision->getHeightField())
    if (ground->isInMap(position)) {
      const float below = ground->getHeightAt(position, 0, ISO_BILINEAR, false);
      // With the camera at 500 m and the ground at 620 m, the position is refused and 120 m is
      // logged; a camera exactly at ground height is refused too. A height that is not finite says
      // nothing about the ground, so the camera is then used.
      if (std::isfinite(below) && camera.z <= below) {
        LOG_WARNING(0, "The start camera of region " << record.getName() << " lies " << below - camera.z
                                                     << " m under the ground; it is not used.");
        return false;
      }
    }
  if (m_services.navigation)
    m_services.navigation->setCamera(position, static_cast<float>(camera.z), record.getCameraHeading(),
                                     record.getCameraPitch());
  return true;
}

// Meant for another thread while a switch runs. The interrupt reaches the connections already at
// work, and the flag keeps the switch from allowing connections for the regions still to come.
void MultiDatasetDynamicRegions::abortSyncPersistents() {
  std::lock_guard<std::mutex> lock(m_activationMutex);
  m_abort = true;
  if (m_services.renderer)
    m_services.renderer->interruptConnections();
}

// ---- coverages ----

std::string MultiDatasetDynamicRegions::associatedRegion(unsigned coverage) const {
  return m_services.coverage ? m_services.coverage->getAssociatedRegion(coverage) : std::string();
}

// Collects the coverages of the region and of all regions surrounding it, in ascending order.
// Without a coverage service the list is empty, which is why the callers below use the service
// inside their loops without a check.
std::vector<unsigned> MultiDatasetDynamicRegions::getCoverageIndices(unsigned index) const {
  std::vector<unsigned> indices;
  if (!valid(index) || !m_services.coverage)
    return indices;
  std::set<unsigned> chain;
  std::vector<unsigned> order;
  getRegions2Activate(index, chain, order);
  std::set<std::string> names;
  for (unsigned region : chain)
    names.insert(m_regions[region]->getRegionName());
  const unsigned count = m_services.coverage->getCoverageCount();
  for (unsigned c = 0; c < count; ++c)
    if (names.count(associatedRegion(c)))
      indices.push_back(c);
  return indices;
}

// Several regions may carry the same region name; the one with the lowest index is returned.
unsigned MultiDatasetDynamicRegions::findFirstRegionAssociatedToCoverage(unsigned coverage) const {
  const std::string associated = associatedRegion(coverage);
  for (unsigned i = 0; i < m_regions.size(); ++i)
    if (m_regions[i]->getRegionName() == associated)
      return i;
  return InvalidRegionIndex;
}

unsigned MultiDatasetDynamicRegions::findFirstCoverageAssociatedToRegion(unsigned index) const {
  if (!valid(index))
    return InvalidRegionIndex;
  for (unsigned coverage : getCoverageIndices(index))
    if (associatedRegion(coverage) == m_regions[index]->getName())
      return coverage;
  return InvalidRegionIndex;
}

// Prefers the coverage's own name. Otherwise the title is built from the first associated region,
// so display name Alps with style winter gives "Alps Winter". It is empty when neither exists.
std::string MultiDatasetDynamicRegions::getCoverageTitle(unsigned coverage) const {
  if (m_services.coverage) {
    const std::string name = m_services.coverage->getCoverageName(coverage);
    if (!name.empty())
      return name;
  }
  const unsigned region = findFirstRegionAssociatedToCoverage(coverage);
  if (region == InvalidRegionIndex)
    return std::string();
  std::string title = getRegionDisplayName(region);
  if (getRegionStyle(region) == "winter")
    title += " Winter";
  return title;
}

// Returns how many downloads were requested, whatever state the coverages were in, not how many
// succeeded.
unsigned MultiDatasetDynamicRegions::downloadCoverages(unsigned index) {
  const std::vector<unsigned> coverages = getCoverageIndices(index);
  for (unsigned coverage : coverages)
    m_services.coverage->downloadCoverage(coverage);
  return static_cast<unsigned>(coverages.size());
}

unsigned MultiDatasetDynamicRegions::updateCoverages(unsigned index) {
  unsigned started = 0;
  for (unsigned coverage : getCoverageIndices(index)) {
    OfflineCoverageAPI& service = *m_services.coverage;
    switch (service.getCoverageStatus(coverage)) {
    // The old files are deleted before the new download is requested, so the coverage cannot be
    // used offline until that completes.
    case OfflineCoverageAPI::CoverageUpdateAvailable:
    case OfflineCoverageAPI::CoverageOutdated:
    case OfflineCoverageAPI::CoverageNotInstalled:
      service.removeCoverage(coverage);
      service.downloadCoverage(coverage);
      ++started;
      break;
    // Requested again without removing anything first. Coverages that are up to date or still
    // downloading fall to the default and are not counted.
    case OfflineCoverageAPI::CoverageDownloadFailed:
      service.downloadCoverage(coverage);
      ++started;
      break;
    default:
      break;
    }
  }
  return started;
}

// The status works as a filter with two wider cases: CoverageUpdateAvailable also takes outdated
// coverages, and CoverageNotInstalled takes every coverage of the chain. Any other value must
// match exactly.
unsigned MultiDatasetDynamicRegions::removeCoverages(unsigned index, OfflineCoverageAPI::CoverageStatus status) {
  unsigned removed = 0;
  for (unsigned coverage : getCoverageIndices(index)) {
    OfflineCoverageAPI& service = *m_services.coverage;
    const OfflineCoverageAPI::CoverageStatus current = service.getCoverageStatus(coverage);
    bool remove = false;
    if (status == OfflineCoverageAPI::CoverageUpdateAvailable)
      remove = current == OfflineCoverageAPI::CoverageUpdateAvailable ||
               current == OfflineCoverageAPI::CoverageOutdated;
    else if (status == OfflineCoverageAPI::CoverageNotInstalled)
      remove = true;
    else
      remove = current == status;
    if (remove) {
      service.removeCoverage(coverage);
      ++removed;
    }
  }
  return removed;
}
