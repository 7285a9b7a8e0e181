// Loading the shape collections: local TOC databases from the shape folders
// and the network collection of the streaming client, each entry filed into
// the shape tree and its record asked of the collection's loader.

#include "engine/shapes/database/ShapeLibShapeDatabase.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/TextUtils.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace {

std::string toUTF8(const std::string& text, bool isUTF8) { return isUTF8 ? text : convertLatin1toUTF8(text); }

// The zone of "+proj=utm ... +zone=NN", and whether "+south" is given.
std::pair<int, bool> utmZoneOf(const std::string& srs) {
  if (srs.find("+proj=utm") == std::string::npos)
    return {-1, false};
  const std::size_t at = srs.find("+zone=");
  if (at == std::string::npos)
    return {-1, false};
  std::istringstream digits(srs.substr(at + 6, 2));
  int zone = 0;
  if (!(digits >> zone))
    zone = 0;
  return {zone, srs.find("+south") != std::string::npos};
}

} // namespace

bool ShapeLibShapeDatabase::loadLocalTOCDatabase(const std::string& prefix) {
  if (!m_loading->beginLocalLoad(prefix)) {
    LOG_ERROR("ShapeDataLoader already exists!");
    return false;
  }
  bool loaded = false;
  try {
    loaded = loadLocalTOCDatabaseLocked(prefix);
  } catch (...) {
    m_loading->endLocalLoad();
    throw;
  }
  m_loading->endLocalLoad();
  if (loaded) {
    LOG_INFO(0, "right before call to extractAttributeEnumerationValues");
    extractAttributeEnumerationValues();
    LOG_INFO(0, "right after call to extractAttributeEnumerationValues");
    shapesChanged();
  }
  return loaded;
}

bool ShapeLibShapeDatabase::loadLocalTOCDatabaseLocked(const std::string& prefix) {
  if (!m_renderer->getNewShapeRenderStage()) {
    LOG_ERROR("ShapeRenderStage not initialized!");
    return false;
  }
  // The network collection keeps its place in the registry: its records
  // still arrive while local collections come and go.
  {
    std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
    m_catalogue->forgetCollectionsBut(m_loading->networkCollection().toc.get());
  }
  const auto dropLoader = [this] { m_loading->dropLocalLoader(); };
  try {
    const INIFile& ini = configuration();
    const std::string key =
        (prefix.empty() ? std::string() : prefix + "/") + SETTING_LOCAL_SHAPE_TOC_BASENAME.getKey();
    std::vector<std::string> baseNames = ini.getGroup<std::string>(key);
    if (ini.hasParam(SETTING_FORCE_OVERRIDE_TOC_BASENAME.getKey()))
      baseNames = {ini.getString(SETTING_FORCE_OVERRIDE_TOC_BASENAME.getKey())};
    if (baseNames.empty()) {
      LOG_ERROR("No basename for local TOC database specfied. For key: " << key);
      return false;
    }
    const PathConfig& paths = m_configuration->getPaths();
    for (const std::string& base : baseNames) {
      bool found = false;
      const std::string tocPath = paths.getFileFromFolder(PathConfig::ShapeFolder, base + ".toc", found).string();
      if (!found)
        throw std::runtime_error("ShapeTOC " + base + ".toc not found");
      const std::string dataPath = paths.getFileFromFolder(PathConfig::ShapeFolder, base + ".dat", found).string();
      if (!found)
        LOG_WARNING(10, "ShapeTOC dataset " << base << ".dat not found");
      const std::string indexPath = paths.getFileFromFolder(PathConfig::ShapeFolder, base + ".idx", found).string();
      if (!found)
        LOG_WARNING(10, "ShapeTOC index " << base << ".idx not found");

      if (!loadShapeTOCFile(tocPath))
        throw std::runtime_error("Could not load local toc file.");
      const Collection collection = currentCollection();
      {
        // A loader of its own per base name: the records of one collection
        // must not be decoded into another.
        auto loader = std::make_shared<shptoc::LocalShapeDataLoader>();
        try {
          loader->load(indexPath, dataPath);
          loader->setCallback([this, collection](unsigned int id, std::string record) {
            ingestRecordGuarded(id, record, collection);
          });
          m_loading->useLocalLoader(std::move(loader));
        } catch (...) {
          m_loading->useLocalLoader(nullptr);
          LOG_WARNING(10, "ShapeDataLoader could not be initialized!");
        }
      }
      LOG_INFO(50, "Using local TOC file...");
      LOG_INFO(0, "right before call to populateShapeTreeFromTOC");
      populateShapeTree(collection);
      LOG_INFO(0, "right after call to populateShapeTreeFromTOC, that wasn't so bad after all");
      dropLoader();
    }
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    dropLoader();
    return false;
  }
  return true;
}

bool ShapeLibShapeDatabase::loadShapeTOCFile(const std::string& path) {
  shp::SHPShapefileRenderer* legacy = m_renderer ? m_renderer->getShapeRenderStage() : nullptr;
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  try {
    Collection collection;
    collection.shapefile = std::make_shared<shptoc::TocShapefile>();
    collection.toc = std::make_shared<shptoc::TocFile>();
    collection.utmZone = -1;
    m_catalogue->setCurrent(collection);
    collection.toc->read(path);
    std::tie(collection.utmZone, collection.utmSouth) = utmZoneOf(collection.toc->getSpatialReference());
    m_catalogue->setCurrent(collection);
    return configureShapefile(collection, *collection.toc, legacy);
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    return false;
  }
}

bool ShapeLibShapeDatabase::loadShapeTOCFile(const shptoc::TocFile& toc) {
  shp::SHPShapefileRenderer* legacy = m_renderer ? m_renderer->getShapeRenderStage() : nullptr;
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  return configureShapefile(m_catalogue->current(), toc, legacy);
}

bool ShapeLibShapeDatabase::configureShapefile(const Collection& collection, const shptoc::TocFile& toc,
                                               shp::SHPShapefileRenderer* legacy) {
  if (!legacy) {
    LOG_ERROR("ShapeRenderStage not initialized.");
    return false;
  }
  try {
    const std::shared_ptr<shptoc::TocShapefile>& shapefile = collection.shapefile;
    shapefile->setSpatialReference(toc.getSpatialReference());
    shapefile->setShapeTemplates(toc.getShapeTemplates());
    shapefile->setShapefileRenderer(legacy);
    return true;
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    return false;
  }
}

bool ShapeLibShapeDatabase::loadNetworkTOCFile() {
  korvaneNet::ShapeTocHandler* handler = korvaneNet::ShapeTocHandler::getInstance();
  if (!handler)
    return false;
  return loadNetworkTOCFile(*handler, handler->getTocFile());
}

bool ShapeLibShapeDatabase::loadNetworkTOCFile(shptoc::ShapeDataLoader& loader, const shptoc::TocFile& toc) {
  shp::SHPShapefileRenderer* legacy = m_renderer ? m_renderer->getShapeRenderStage() : nullptr;
  if (!m_loading->setNetworkLoader(loader))
    return false;
  Collection network;
  {
    std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
    m_recordTarget = std::make_shared<RecordTarget>();
    m_recordTarget->database = this;
    LOG_INFO(50, "Using downloaded TOC file...");
    Collection collection;
    collection.shapefile = std::make_shared<shptoc::TocShapefile>();
    collection.toc = std::make_shared<shptoc::TocFile>(toc);
    collection.utmZone = -1;
    m_catalogue->setCurrent(collection);
    if (!configureShapefile(collection, *collection.toc, legacy)) {
      m_catalogue->setCurrent(Collection());
      m_loading->forgetNetworkLoader();
      m_recordTarget.reset();
      return false;
    }
    network = currentCollection();
    m_loading->setNetworkCollection(network);
  }
  // Records arrive on the loader's thread; a record of a shape that this
  // load did not ask for (a late one from before a reload) is dropped.
  loader.setCallback([target = m_recordTarget](unsigned int id, std::string record) {
    std::lock_guard<std::mutex> lock(target->mutex);
    ShapeLibShapeDatabase* database = target->database;
    if (!database)
      return;
    if (!database->m_catalogue->wasRequested(id)) {
      LOG_INFO(50, "Dropping record of shape " << id << " that was not asked for");
      return;
    }
    database->ingestRecordGuarded(id, record, database->m_loading->networkCollection());
  });
  populateShapeTree(network);
  extractAttributeEnumerationValues();
  shapesChanged();
  return true;
}

void ShapeLibShapeDatabase::populateShapeTreeFromTOC() { populateShapeTree(currentCollection()); }

void ShapeLibShapeDatabase::populateShapeTree(const Collection& collection) {
  if (!collection.toc)
    return;
  std::string rootKey = getCurrentLanguageID();
  const std::locale locale;
  for (char& c : rootKey)
    c = std::toupper(c, locale);
  shptoc::GroupEntry root;
  {
    std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
    root = collection.toc->getRootGroup(rootKey);
  }
  root.enumShapes([this, &collection](const shptoc::GroupEntry::Path& path, const shptoc::ShapeEntry& entry) {
    fileEntry(collection, path, entry);
  });
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  applyUserDefinedOrder(configuration());
  setupShapeTreeIconNames(configuration());
}

void ShapeLibShapeDatabase::populateShapeTreeEnumerationCallback(const std::vector<std::string>& path,
                                                                const shptoc::ShapeEntry& entry) {
  fileEntry(setTocFiles(entry.id), path, entry);
}

void ShapeLibShapeDatabase::fileEntry(const Collection& collection, const std::vector<std::string>& path,
                                      const shptoc::ShapeEntry& entry) {
  LOG_INFO(100, "Enumerating " << toUTF8(entry.name, m_tocIsUTF8));
  ShapeTreePath treePath;
  treePath.reserve(path.size());
  for (const std::string& component : path)
    treePath.push_back(toUTF8(component, m_tocIsUTF8));

  ShapeCatalogue::Filed filed;
  std::uint64_t epoch = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
    shapesModified();
    // The id's key belongs to this collection from now on.
    m_catalogue->assignKey(entry.id, collection);
    shp::SHPObject* object = collection.shapefile->getObject(entry.id);
    if (object) {
      if (shp::SHPObjectDataPort* port = object->getDataPort()) {
        ++port->m_uiTransactionNumbers[0];
        ++port->m_uiTransactionNumbers[1];
      }
    } else {
      object = collection.shapefile->createObject(entry);
    }
    if (object && object->getDataPort()) {
      object->getDataPort()->setName(entry.name);
      object->getDataPort()->setGroups(path);
    }
    filed = m_catalogue->file(entry.id, toUTF8(entry.name, m_tocIsUTF8), treePath);
    epoch = m_loadEpoch;
  }
  // The loader may answer at once, on this thread.
  if (!filed.received) {
    requestShapeTocData(entry.id);
    return;
  }
  // A shape filed again (a shared id) shows its renderable there too.
  ShapeRenderStage* stage = m_renderer->getNewShapeRenderStage();
  if (!filed.renderable || !stage || !filed.entry)
    return;
  if (ShapeRenderableHandle* handle = stage->getShapeRenderableHandle(filed.renderable))
    attachHandle(epoch, filed.entry, handle);
}

void ShapeLibShapeDatabase::requestShapeTocData(std::uint32_t id) {
  // A local loader stays alive for the request: the load that made it may
  // drop it meanwhile.
  const std::shared_ptr<shptoc::ShapeDataLoader> loader = m_loading->activeLoader();
  if (!loader) {
    LOG_ERROR("Failed condition: m_ShapeDataLoader != 0");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
    if (!m_catalogue->markRequested(id))
      return;
  }
  // One unreadable record costs its own shape only.
  try {
    loader->enqueueRequest(id, 1.0f);
  } catch (const std::runtime_error& e) {
    LOG_ERROR("Shape " << id << ": " << e.what());
  }
}

void ShapeLibShapeDatabase::remoteTocDataReceived(unsigned int id, std::string record) {
  ingestRecord(id, record, setTocFiles(id));
}

ShapeLibShapeDatabase::Collection ShapeLibShapeDatabase::currentCollection() const {
  return m_catalogue->current();
}

int ShapeLibShapeDatabase::getUTMZone() const {
  const Collection collection = currentCollection();
  return collection.toc ? collection.utmZone : -1;
}

std::size_t ShapeLibShapeDatabase::getOctreeSize() const { return m_loading->pointCount(); }

const PointShapeOctree& ShapeLibShapeDatabase::getOctree() const { return m_loading->octree(); }
