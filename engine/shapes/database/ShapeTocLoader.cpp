#include "engine/shapes/database/ShapeTocLoader.h"

#include "engine/shapes/database/ShapeIngestion.h"
#include "engine/shapes/database/ShapeLibShapeObject.h"
#include "engine/shapes/database/ShapeStore.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/TextUtils.h"
#include "engine/geodata/geo/ProjectionText.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shptoc/CollectionStamp.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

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

ShapeTocLoader::ShapeTocLoader(ShapeStore& store, ShapeIngestion& ingestion, ShapeRenderStageHost& renderer,
                               ConfigurationAPI& configuration, const ShapeObjectSource& source,
                               std::function<void()> decorateTree)
    : m_store(store), m_ingestion(ingestion), m_renderer(renderer), m_configuration(configuration),
      m_source(source), m_decorateTree(std::move(decorateTree)) {}

ShapeTocLoader::~ShapeTocLoader() { detachNetworkLoader(); }

void ShapeTocLoader::detachNetworkLoader() {
  // Set with the network loader: without it there is none to detach, and
  // once detached the loader is not touched again.
  if (!m_recordTarget)
    return;
  {
    std::lock_guard<std::mutex> lock(m_recordTarget->mutex);
    m_recordTarget->loader = nullptr;
  }
  if (shptoc::ShapeDataLoader* loader = m_store.loading().networkLoader())
    loader->setCallback(shptoc::ShapeDataLoader::NoOpCallback);
  m_recordTarget.reset();
}

void ShapeTocLoader::networkRecord(std::uint32_t id, const std::string& record) {
  if (!m_store.catalogue().wasRequested(id)) {
    LOG_INFO(50, "Dropping record of shape " << id << " that was not asked for");
    return;
  }
  m_ingestion.ingestGuarded(id, record, m_store.loading().networkCollection());
}

bool ShapeTocLoader::loadLocalCollections(const std::string& prefix) {
  if (!m_renderer.getNewShapeRenderStage()) {
    LOG_ERROR("ShapeRenderStage not initialized!");
    return false;
  }
  // The network collection keeps its place in the registry: its records
  // still arrive while local collections come and go.
  {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    m_store.catalogue().forgetCollectionsBut(m_store.loading().networkCollection().toc.get());
  }
  const auto dropLoader = [this] { m_store.loading().dropLocalLoader(); };
  m_ingestion.readSettings();
  try {
    const INIFile& ini = m_configuration.getConfiguration();
    const std::string key =
        (prefix.empty() ? std::string() : prefix + "/") + SETTING_LOCAL_SHAPE_TOC_BASENAME.getKey();
    std::vector<std::string> baseNames = ini.getGroup<std::string>(key);
    if (ini.hasParam(SETTING_FORCE_OVERRIDE_TOC_BASENAME.getKey()))
      baseNames = {ini.getString(SETTING_FORCE_OVERRIDE_TOC_BASENAME.getKey())};
    if (baseNames.empty()) {
      LOG_ERROR("No basename for local TOC database specfied. For key: " << key);
      return false;
    }
    const PathConfig& paths = m_configuration.getPaths();
    for (const std::string& base : baseNames) {
      bool found = false;
      const std::string tocPath = paths.getFileFromFolder(PathConfig::ShapeFolder, base + ".toc", found).string();
      if (!found)
        throw std::runtime_error("ShapeTOC " + base + ".toc not found");
      std::string dataPath = paths.getFileFromFolder(PathConfig::ShapeFolder, base + ".dat", found).string();
      if (!found)
        LOG_WARNING(10, "ShapeTOC dataset " << base << ".dat not found");
      std::string indexPath = paths.getFileFromFolder(PathConfig::ShapeFolder, base + ".idx", found).string();
      if (!found)
        LOG_WARNING(10, "ShapeTOC index " << base << ".idx not found");

      if (!loadTocFile(tocPath))
        throw std::runtime_error("Could not load local toc file.");
      const Collection collection = m_store.catalogue().current();
      // A table whose records are another build's would give its shapes
      // wrong data or none. A rebuild keeps the old table's index and data
      // until its own table is in place; without them such a collection is
      // not loaded at all.
      if (collection.toc) {
        const auto partners = shptoc::partnersOf(collection.toc->getHeaderWord(), indexPath, dataPath);
        if (!partners) {
          LOG_ERROR("ShapeTOC " << base << ": its .toc, .idx and .dat come from different builds (a rebuild "
                                           "was cut short); build the collection again");
          dropLoader();
          continue;
        }
        if (partners->first != indexPath)
          LOG_WARNING(0, "ShapeTOC " << base << ": a rebuild was cut short; loading the collection as it was "
                                                 "before, from the index and data the rebuild kept");
        indexPath = partners->first;
        dataPath = partners->second;
      }
      {
        // A loader of its own per base name: the records of one collection
        // must not be decoded into another.
        auto loader = std::make_shared<shptoc::LocalShapeDataLoader>();
        try {
          loader->load(indexPath, dataPath);
          // Records the index places past the data's end would leave their
          // shapes filed without a record: nameless, found by no search.
          if (const std::size_t beyond = loader->recordsBeyondEnd()) {
            LOG_ERROR("ShapeTOC " << base << ": " << beyond << " of " << loader->indexSize()
                                  << " records lie beyond the end of its .dat (the file was cut short); build "
                                     "the collection again");
            dropLoader();
            continue;
          }
          loader->setCallback([this, collection](unsigned int id, std::string record) {
            m_ingestion.ingestGuarded(id, record, collection);
          });
          m_store.loading().useLocalLoader(std::move(loader));
        } catch (...) {
          m_store.loading().useLocalLoader(nullptr);
          LOG_WARNING(10, "ShapeDataLoader could not be initialized!");
        }
      }
      LOG_INFO(50, "Using local TOC file...");
      LOG_INFO(0, "right before call to populateShapeTreeFromTOC");
      walk(collection);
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

bool ShapeTocLoader::loadTocFile(const std::string& path) {
  shp::SHPShapefileRenderer* legacy = m_renderer.getShapeRenderStage();
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  try {
    Collection collection;
    collection.shapefile = std::make_shared<shptoc::TocShapefile>();
    const auto toc = std::make_shared<shptoc::TocFile>();
    collection.toc = toc;
    collection.utmZone = -1;
    m_store.catalogue().setCurrent(collection);
    toc->read(path);
    std::tie(collection.utmZone, collection.utmSouth) = utmZoneOf(collection.toc->getSpatialReference());
    m_store.catalogue().setCurrent(collection);
    return configureShapefile(collection, *collection.toc, legacy);
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    return false;
  }
}

bool ShapeTocLoader::configureCurrent(const shptoc::TocFile& toc) {
  shp::SHPShapefileRenderer* legacy = m_renderer.getShapeRenderStage();
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  return configureShapefile(m_store.catalogue().current(), toc, legacy);
}

bool ShapeTocLoader::configureShapefile(const Collection& collection, const shptoc::TocFile& toc,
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
    shapefile->setDeclaredEntries(collection.toc);
    return true;
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    return false;
  }
}

bool ShapeTocLoader::loadNetwork(shptoc::ShapeDataLoader& loader, const shptoc::TocFile& toc) {
  return loadNetwork(loader, std::make_shared<const shptoc::TocFile>(toc));
}

bool ShapeTocLoader::loadNetwork(shptoc::ShapeDataLoader& loader, std::shared_ptr<const shptoc::TocFile> toc) {
  if (!toc)
    return false;
  shp::SHPShapefileRenderer* legacy = m_renderer.getShapeRenderStage();
  if (!m_store.loading().setNetworkLoader(loader))
    return false;
  m_ingestion.readSettings();
  Collection network;
  {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    m_recordTarget = std::make_shared<RecordTarget>();
    m_recordTarget->loader = this;
    LOG_INFO(50, "Using downloaded TOC file...");
    Collection collection;
    collection.shapefile = std::make_shared<shptoc::TocShapefile>();
    collection.toc = std::move(toc);
    collection.utmZone = -1;
    m_store.catalogue().setCurrent(collection);
    if (!configureShapefile(collection, *collection.toc, legacy)) {
      m_store.catalogue().setCurrent(Collection());
      m_store.loading().forgetNetworkLoader();
      m_recordTarget.reset();
      return false;
    }
    network = m_store.catalogue().current();
    m_store.loading().setNetworkCollection(network);
  }
  // Records arrive on the loader's thread; a record of a shape that this
  // load did not ask for (a late one from before a reload) is dropped.
  loader.setCallback([target = m_recordTarget](unsigned int id, std::string record) {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->loader)
      target->loader->networkRecord(id, record);
  });
  walk(network);
  return true;
}

void ShapeTocLoader::walk(const Collection& collection) {
  if (!collection.toc)
    return;
  // Every place of the collection would be drawn through its projection: a
  // text that cannot be one leaves them out, and only them.
  const std::string problem = projection_text::proj4Problem(collection.toc->getSpatialReference());
  if (!problem.empty()) {
    LOG_ERROR("the places of a shape table of contents are left out: its projection text is refused (" << problem
                                                                                                        << ")");
    return;
  }
  std::string rootKey = m_source.getCurrentLanguageID();
  const std::locale locale;
  for (char& c : rootKey)
    c = std::toupper(c, locale);
  // The table does not change once loaded: its entries are walked in
  // place, and the objects made later point into them.
  const shptoc::TocFile::Groups& groups = collection.toc->getGroups();
  const auto root = groups.find(rootKey);
  // The tables of the walk's shapes are made at their size, not doubled
  // on the way with the old and the new one side by side.
  const std::size_t entries = root != groups.end() ? root->second.countShapes() : 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    if (collection.shapefile) {
      collection.shapefile->forgetDeclarations();
      collection.shapefile->expectDeclarations(entries);
    }
    m_store.catalogue().expectShapes(entries);
  }
  m_repeatsLeftOut = 0;
  m_unusableTemplates.clear();
  {
    // Gathered requests go out however the walk ends: they are marked as
    // asked for already, and would never be asked for again.
    struct Gathering {
      ShapeTocLoader& loader;
      ~Gathering() {
        try {
          loader.sendGatheredRequests();
        } catch (...) {
          LOG_ERROR("Failed condition: the requests of a walk could not be queued");
        }
        loader.m_gathered.clear();
        loader.m_gatheringFor.reset();
      }
    } gathering{*this};
    std::shared_ptr<shptoc::ShapeDataLoader> active = m_store.loading().activeLoader();
    if (active && active.get() == m_store.loading().networkLoader())
      m_gatheringFor = std::move(active);
    if (root != groups.end())
      root->second.enumShapes(
          [this, &collection](const shptoc::GroupEntry::Path& path, const shptoc::ShapeEntry& entry) {
            fileEntry(collection, path, entry);
          });
  }
  if (m_repeatsLeftOut > 0)
    LOG_WARNING(0, m_repeatsLeftOut << " entries of a shape table of contents are left out: each repeats a shape "
                                       "already filed in "
                                    << kMaxPlacesPerShape << " places");
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  m_decorateTree();
}

void ShapeTocLoader::fileEntry(const Collection& collection, const std::vector<std::string>& path,
                               const shptoc::ShapeEntry& entry) {
  LOG_INFO(100, "Enumerating " << toUTF8(entry.name, m_source.isShapeTOCUTF8Encoded()));
  const bool utf8 = m_source.isShapeTOCUTF8Encoded();
  if (m_lastPathUTF8 != utf8 || m_lastPath != path) {
    m_lastTreePath.clear();
    m_lastTreePath.reserve(path.size());
    for (const std::string& component : path)
      m_lastTreePath.push_back(toUTF8(component, utf8));
    m_lastPath = path;
    m_lastPathUTF8 = utf8;
  }
  const ShapeTreePath& treePath = m_lastTreePath;

  ShapeCatalogue::Filed filed;
  std::uint64_t epoch = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    if (m_store.catalogue().filingsOf(entry.id) >= kMaxPlacesPerShape) {
      ++m_repeatsLeftOut;
      return;
    }
    m_store.shapesModified();
    // The id's key belongs to this collection from now on.
    m_store.catalogue().assignKey(entry.id, collection);
    if (shp::SHPObject* object = collection.shapefile->findObject(entry.id)) {
      if (shp::SHPObjectDataPort* port = object->getDataPort()) {
        ++port->m_uiTransactionNumbers[0];
        ++port->m_uiTransactionNumbers[1];
        port->setName(entry.name);
        port->setGroups(path);
      }
    } else {
      // A template whose shapefile cannot be made (a projection PROJ cannot
      // use) leaves out its own places, tried once per walk, not the map.
      if (m_unusableTemplates.count(entry.templateIndex) != 0)
        return;
      try {
        // The object, with its OGR feature, is made when the shape's record
        // arrives or someone asks for it: most entries of a large table
        // never get that far.
        collection.shapefile->declareObject(entry, path);
      } catch (const std::runtime_error& e) {
        m_unusableTemplates.insert(entry.templateIndex);
        LOG_ERROR("the places of template " << entry.templateIndex
                                            << " of a shape table of contents are left out: " << e.what());
        return;
      }
    }
    filed = m_store.catalogue().file(entry.id, toUTF8(entry.name, m_source.isShapeTOCUTF8Encoded()), treePath);
    epoch = m_store.epoch();
  }
  // The loader may answer at once, on this thread.
  if (!filed.received) {
    if (!m_gatheringFor) {
      requestRecord(entry.id);
      return;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
      if (!m_store.catalogue().markRequested(entry.id))
        return;
    }
    m_gathered.push_back(entry.id);
    if (m_gathered.size() >= kRequestRun)
      sendGatheredRequests();
    return;
  }
  // A shape filed again (a shared id) shows its renderable there too.
  ShapeRenderStage* stage = m_renderer.getNewShapeRenderStage();
  if (!filed.renderable || !stage || !filed.entry)
    return;
  if (ShapeRenderableHandle* handle = stage->getShapeRenderableHandle(filed.renderable))
    m_ingestion.attachHandle(epoch, filed.entry, handle);
}

void ShapeTocLoader::sendGatheredRequests() {
  if (m_gathered.empty())
    return;
  std::vector<std::uint32_t> run;
  run.swap(m_gathered);
  m_gathered.reserve(kRequestRun);
  try {
    m_gatheringFor->enqueueRequests(run, 1.0f);
  } catch (const std::runtime_error& e) {
    LOG_ERROR("Shapes " << run.front() << " to " << run.back() << ": " << e.what());
  }
}

void ShapeTocLoader::requestRecord(std::uint32_t id) {
  // A local loader stays alive for the request: the load that made it may
  // drop it meanwhile.
  const std::shared_ptr<shptoc::ShapeDataLoader> loader = m_store.loading().activeLoader();
  if (!loader) {
    LOG_ERROR("Failed condition: m_ShapeDataLoader != 0");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    if (!m_store.catalogue().markRequested(id))
      return;
  }
  // One unreadable record costs its own shape only.
  try {
    loader->enqueueRequest(id, 1.0f);
  } catch (const std::runtime_error& e) {
    LOG_ERROR("Shape " << id << ": " << e.what());
  }
}
