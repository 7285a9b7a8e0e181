/*
 * Wires the shape database together and forwards the calls of its interface. The constructor
 * builds the collaborators around one shared store, queries and search first, then open status,
 * ingestion and the TOC loader, and after that selects a language and loads the configured
 * collections. Table entries go through the loader into the tree, records go through the ingestion
 * into the store and onto the render stage, and lookups go through the queries. A language change
 * or a reload empties the store, moves its epoch on and walks the known collections again. The
 * destructor cuts off callers before it removes renderables, shapes and collaborators, in that
 * order.
 */
#include "engine/foundation/services/ServiceFacets.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeIngestion.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeQueries.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/database/ShapeStore.h"
#include "engine/shapes/database/ShapeTocLoader.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/ShapeDataLoader.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <algorithm>
#include <locale>
#include <stdexcept>

std::vector<std::string> splitSupportedLanguages(const std::string& text) {
  // Starts with one empty piece, so back() is valid for the first character, and an empty text
  // gives a list of one empty string instead of an empty list.
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == ' ' || c == ',')
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  return pieces;
}

ShapeLibShapeDatabase::ShapeLibShapeDatabase(std::shared_ptr<ConfigurationAPI> configurationService,
                                             std::shared_ptr<NetworkAPI> network,
                                             std::shared_ptr<GeographyAPI> geography,
                                             std::shared_ptr<KorvaneRendererAPI> renderer,
                                             std::shared_ptr<InternationalizationAPI> internationalization,
                                             std::shared_ptr<ServerCommunicationAPI> serverCommunication)
    : m_configuration(std::move(configurationService)), m_network(std::move(network)),
      m_rendererService(std::move(renderer)), m_geography(std::move(geography)),
      m_serverCommunication(std::move(serverCommunication)),
      m_internationalization(std::move(internationalization)) {
  // Copied once, ahead of the addConfiguration calls below. The creation of the partner client
  // here and the mode handed to the tracker further down both go by this one value, so they cannot
  // disagree.
  const bool partnerMode = configuration().get(SETTING_OPENSTATUS_VMS_MODE);
  std::shared_ptr<server_communication::VMOpenStateUpdatesAPI> partnerUpdates;
  if (partnerMode) {
    if (!m_serverCommunication)
      throw std::runtime_error("Partner open status needs the server communication service.");
    // The client stays in a member for as long as the database exists, while the updates obtained
    // for it are moved into the tracker.
    m_partnerClient = m_serverCommunication->createVMServerRequests("en", true);
    partnerUpdates = m_serverCommunication->getOpenStateUpdates(m_partnerClient);
  }

  // A plain pointer that this class does not own; m_rendererService keeps the service it was
  // obtained from. The check comes before any collaborator is made, because the queries, the
  // ingestion and the TOC loader are all given this pointer or a reference made from it.
  m_renderer = findFacet<ShapeRenderStageHost>(m_rendererService.get());
  if (!m_renderer)
    throw std::runtime_error(
        "ShapeLibShapeDatabase requires RenderStageKorvaneRenderer based renderer implementation.");

  // The store comes first: the queries, the ingestion and the TOC loader are each given a
  // reference to it and must be gone before it is.
  m_store = std::make_unique<ShapeStore>(configuration());
  m_queries = std::make_unique<ShapeQueries>(*m_store, static_cast<const ShapeObjectSource&>(*this), *m_configuration,
                                             m_geography.get(), m_renderer);
  // ShapeSearchSource is a private base, so the conversion has to be written here, where it is
  // accessible; std::make_unique could not convert the database to it on its own.
  m_search = std::make_unique<ShapeSearch>(static_cast<const ShapeSearchSource&>(*this));

  if (m_internationalization) {
    // The slot captures the target by shared pointer and not the database itself. A slot that runs
    // late therefore still finds a valid mutex, and behind it a null database pointer, which makes
    // it do nothing.
    m_languageTarget = std::make_shared<LanguageTarget>();
    m_languageTarget->database = this;
    m_languageConnection = m_internationalization->connectLanguageChangeSlot(
        [target = m_languageTarget](const std::string& languageID) {
          // Held for the whole language change, reload included. That is what makes
          // detachFromLanguageService wait for a change in progress. The mutex is not recursive,
          // so nothing called from onLanguageChange on this thread may detach.
          std::lock_guard<std::mutex> lock(target->mutex);
          if (target->database)
            target->database->onLanguageChange(languageID);
        });
  }

  // Installation data; either file may be missing.
  m_configuration->addConfiguration("shapelib.conf", true);
  m_configuration->addConfiguration("shapelibv2.conf", true);

  // Made before any shape is loaded: loading files the icons of lifts and
  // slopes with it. Its thread waits for start().
  m_openStatus = std::make_unique<OpenStatusTracker>(
      [this](ShapeRenderableID icon, unsigned char state) { updateStatusIcon(icon, state); },
      [this] {
        // Filled from the configuration on each call, so the tracker gets the interval and address
        // that hold at that moment and not those of construction time.
        OpenStatusTracker::Settings settings;
        settings.interval = configuration().get(SETTING_OPENSTATUS_UPDATE_INTERVAL);
        settings.url = configuration().get(SETTING_OPENSTATUS_UPDATE_URL);
        return settings;
      },
      m_configuration->getPaths().getPersistentDatasetPath() / "images", partnerMode, std::move(partnerUpdates));

  // These settings are needed before the language is selected below: selectLanguage refuses
  // whatever is not in m_supportedLanguages, and the ingestion is given the grouping attribute
  // when it is made.
  const INIFile& ini = configuration();
  m_groupingAttribute = ini.get(SETTING_GROUP_SHAPES_BY);
  m_supportedLanguages = splitSupportedLanguages(ini.get(SETTING_SHAPELIB_SHAPE_DATABASE_SUPPORTED_LANGUAGES));
  m_tocIsUTF8 = ini.get(SETTING_SHAPELIB_SHAPE_DATABASE_SHAPETOC_IS_UTF8);
  m_ingestion = std::make_unique<ShapeIngestion>(*m_store, *m_renderer, m_geography.get(), *m_openStatus,
                                                 *m_configuration, m_groupingAttribute);
  // Takes the ingestion by reference, so it is made after it and destroyed before it. Tree order
  // and icon names are set by methods of this class, which the loader reaches through the
  // callback.
  m_tocLoader = std::make_unique<ShapeTocLoader>(*m_store, *m_ingestion, *m_renderer, *m_configuration,
                                                 static_cast<const ShapeObjectSource&>(*this), [this] {
                                                   applyUserDefinedOrder(configuration());
                                                   setupShapeTreeIconNames(configuration());
                                                 });

  // A successful selection runs reload(), which uses the tracker and the TOC loader, so both must
  // exist by now. For example, with "de,en" supported, a current language "fr" is logged and
  // refused, and a default of "en" is then selected. If neither is supported, the current language
  // stays empty and no field prefix is set here.
  if (m_internationalization && !selectLanguage(m_internationalization->getCurrentLanguageID()))
    selectLanguage(m_internationalization->getDefaultLanguageID());

  const INIFile& current = configuration();
  // An absent setting counts as off, whatever default get() would give for it; the local
  // collection below is treated the same way.
  if (current.hasParam(SETTING_AVAILABILITY_TOC_SHAPEFILE.getKey()) && current.get(SETTING_AVAILABILITY_TOC_SHAPEFILE))
    loadNetworkTOCFile();
  // The vocabulary is read between the two loads. readAttributeVocabulary also applies the tables
  // to shapes that are already filed, which covers the network collection; the local collection is
  // loaded with the vocabulary in place.
  m_store->vocabulary().readValuePrefixes(current);
  m_store->vocabulary().readClassPatterns(current);
  readAttributeVocabulary(current);
  if (current.hasParam(SETTING_AVAILABILITY_LOCAL_TOC_SHAPEFILE.getKey()) &&
      current.get(SETTING_AVAILABILITY_LOCAL_TOC_SHAPEFILE))
    loadLocalTOCDatabase("");
  m_store->vocabulary().readSearchCategories(current);
}

void ShapeLibShapeDatabase::start() { m_openStatus->start(); }

// The order matters throughout: whatever can call in from another thread is stopped first, then
// the drawn shapes go, then the data they read, and the collaborators last.
ShapeLibShapeDatabase::~ShapeLibShapeDatabase() {
  // First make sure nothing can call in any more.
  detachFromLanguageService();
  stopStatusUpdates();
  // No record of the network loader gets through any more, and none is
  // being ingested.
  m_tocLoader->detachNetworkLoader();
  // The renderables read the shapes' geometry: they go before the shapes,
  // and the collections before the renderer they were made for.
  const std::vector<ShapeRenderableID> renderables = m_store->catalogue().clearShapes();
  // The renderables are deleted after clearShapes has returned their identifiers. Without a stage
  // there is nothing to delete them from, and the teardown goes on.
  if (ShapeRenderStage* stage = m_renderer->getNewShapeRenderStage())
    for (ShapeRenderableID renderable : renderables)
      stage->deleteShapeRenderable(renderable);
  m_store->loading().release();
  m_store->catalogue().forgetCollections();
  // Users go before what they refer to: the loader refers to the ingestion, and both of them and
  // the queries refer to the store. Resetting them here also puts the ingestion ahead of the
  // tracker it refers to, which as the last declared member would otherwise be destroyed first.
  m_tocLoader.reset();
  m_ingestion.reset();
  m_queries.reset();
  m_store.reset();
}

// Clears the pointer under the lock before disconnecting, because disconnecting alone does not
// wait for a slot that is already running. Without a language service there is no target, and
// disconnecting the empty connection does nothing.
void ShapeLibShapeDatabase::detachFromLanguageService() {
  if (m_languageTarget) {
    std::lock_guard<std::mutex> lock(m_languageTarget->mutex);
    m_languageTarget->database = nullptr;
  }
  m_languageConnection.disconnect();
}

INIFile& ShapeLibShapeDatabase::configuration() const { return m_configuration->getConfiguration(); }

// The result is dropped: for an unsupported language selectLanguage logs an error, and the
// database keeps its present language and shapes.
void ShapeLibShapeDatabase::onLanguageChange(const std::string& languageID) { selectLanguage(languageID); }

std::string ShapeLibShapeDatabase::getCurrentLanguageID() const {
  // The language may change on another thread meanwhile, so the string is copied out under the
  // lock.
  std::lock_guard<std::mutex> lock(m_languageMutex);
  return m_currentLanguage;
}

// The identifier must match a supported piece exactly, case included. Gives false for an
// unsupported language and true for the one already selected, which costs no reload.
bool ShapeLibShapeDatabase::selectLanguage(const std::string& languageID) {
  if (std::find(m_supportedLanguages.begin(), m_supportedLanguages.end(), languageID) == m_supportedLanguages.end()) {
    LOG_ERROR("Requested language " << languageID << " not supported by database.");
    return false;
  }
  {
    // Comparison and assignment share one hold, so of two threads that select the same new
    // language one reloads. The other returns true at once, possibly before that reload has
    // finished. The lock is released before the reload, so getCurrentLanguageID does not wait for
    // it.
    std::lock_guard<std::mutex> lock(m_languageMutex);
    if (languageID == m_currentLanguage)
      return true;
    m_currentLanguage = languageID;
  }
  // The prefix is the identifier in upper case by the global locale: "de" gives "DE".
  std::string prefix = languageID;
  const std::locale locale;
  for (char& c : prefix)
    c = std::toupper(c, locale);
  // Set before the reload, so that the records decoded again are read with the new prefix. The
  // mapping is a single shared instance, so the prefix is not limited to this database.
  shp::SHPFieldMapping::getInstance()->setLanguagePrefix(prefix);
  // False keeps the local prefixes, so the local collections come back in the new language.
  reload(false);
  return true;
}

// Empties the store under its mutex, then does the slow work without holding it here: taking
// renderables off the stage, walking the network collection and loading the local ones. An
// exception from a load leaves the method with the collections after it not loaded.
void ShapeLibShapeDatabase::reload(bool forgetLocalDatabases) {
  // The tracker lets go of the icons before their renderables are deleted below. It is called
  // before the store's mutex is taken, since it has a lock of its own.
  m_openStatus->forgetIcons();
  std::vector<std::string> prefixes;
  std::vector<ShapeRenderableID> renderables;
  {
    // Records of the network collection wait until the maps are empty.
    std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
    // Clearing the shapes, advancing the epoch and clearing the octree points happen in one hold
    // of the mutex. Another thread that takes it sees either the old load with its epoch or the
    // emptied store with the new one.
    renderables = m_store->catalogue().clearShapes();
    m_store->advanceEpoch();
    m_store->shapesModified();
    m_store->loading().clearPoints();
    if (forgetLocalDatabases)
      m_store->loading().forgetLocalPrefixes();
    // Copied after the optional forgetting: with forgetLocalDatabases set the list is empty, and
    // the loop below loads no local collection again.
    prefixes = m_store->loading().localPrefixes();
  }
  // The walk below asks again for every record its shapes lack; what the
  // last walk asked for and is still waiting would come twice.
  if (shptoc::ShapeDataLoader* network = m_store->loading().networkLoader())
    network->dropQueuedRequests();
  // Off the stage once the mutex is released; nothing files them again:
  // the epoch moved on.
  if (ShapeRenderStage* stage = m_renderer->getNewShapeRenderStage())
    for (ShapeRenderableID renderable : renderables)
      stage->deleteShapeRenderable(renderable);
  // The network collection is walked again: it is loaded once, but its
  // shapes are meant to stay.
  const Collection network = m_store->loading().networkCollection();
  // Both conditions fail during the constructor's language selection, when no network collection
  // has been loaded yet, so that reload walks nothing.
  if (m_store->loading().networkLoader() && network.toc) {
    m_store->loading().activateNetworkLoader();
    m_tocLoader->walk(network);
  }
  // Runs over the copy, because each load works on the loading state the prefixes came from. A
  // load that gives false does not stop those after it.
  for (const std::string& prefix : prefixes)
    loadLocalTOCDatabase(prefix);
  // Needed even though each successful local load has done the same: the network walk above does
  // not do it, and with nothing loaded the values must still follow the emptied store.
  extractAttributeEnumerationValues();
  shapesChanged();
}

void ShapeLibShapeDatabase::registerShape(ShapeId shapeID, ShapeTreeEntry* entry, bool listed) {
  // The mutex is recursive, so a caller that already holds it may register shapes. Filing and
  // noting the change share one hold, so no other holder sees the new shape without the change
  // being noted.
  std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
  m_store->catalogue().fileUnder(shapeID, entry, listed);
  m_store->shapesModified();
}

ShapeLibShapeDatabase::Collection ShapeLibShapeDatabase::setTocFiles(std::uint32_t id) const {
  return m_store->catalogue().select(id);
}

// ---- loading, through the TOC loader ----

bool ShapeLibShapeDatabase::loadLocalTOCDatabase(const std::string& prefix) {
  // Claims the one local load that may run at a time. A refused call returns without endLocalLoad,
  // since the load in progress is not its own to end.
  if (!m_store->loading().beginLocalLoad(prefix)) {
    LOG_ERROR("ShapeDataLoader already exists!");
    return false;
  }
  bool loaded = false;
  try {
    loaded = m_tocLoader->loadLocalCollections(prefix);
  } catch (...) {
    // The claim is given back on failure too; otherwise each later local load would be refused.
    m_store->loading().endLocalLoad();
    throw;
  }
  m_store->loading().endLocalLoad();
  // A load that gives false leaves the enumeration values alone and announces no change.
  if (loaded) {
    LOG_INFO(0, "right before call to extractAttributeEnumerationValues");
    extractAttributeEnumerationValues();
    LOG_INFO(0, "right after call to extractAttributeEnumerationValues");
    shapesChanged();
  }
  return loaded;
}

bool ShapeLibShapeDatabase::loadNetworkTOCFile() {
  korvaneNet::ShapeTocHandler* handler = korvaneNet::ShapeTocHandler::getInstance();
  if (!handler)
    return false;
  // Passes the handler's shared table, which picks the overload that needs no copy of it.
  return loadNetworkTOCFile(*handler, handler->getSharedTocFile());
}

bool ShapeLibShapeDatabase::loadNetworkTOCFile(shptoc::ShapeDataLoader& loader, const shptoc::TocFile& toc) {
  if (!m_tocLoader->loadNetwork(loader, toc))
    return false;
  extractAttributeEnumerationValues();
  shapesChanged();
  return true;
}

bool ShapeLibShapeDatabase::loadNetworkTOCFile(shptoc::ShapeDataLoader& loader,
                                               std::shared_ptr<const shptoc::TocFile> toc) {
  if (!m_tocLoader->loadNetwork(loader, std::move(toc)))
    return false;
  extractAttributeEnumerationValues();
  shapesChanged();
  return true;
}

// Unlike the loads above, neither this method nor its overload refreshes the enumeration values or
// calls shapesChanged itself; a caller that goes on to fill the tree has to do so.
bool ShapeLibShapeDatabase::loadShapeTOCFile(const std::string& path) { return m_tocLoader->loadTocFile(path); }

bool ShapeLibShapeDatabase::loadShapeTOCFile(const shptoc::TocFile& toc) { return m_tocLoader->configureCurrent(toc); }

// Walks the collection that is current at the time of the call, so the wanted one has to be
// selected first.
void ShapeLibShapeDatabase::populateShapeTreeFromTOC() { m_tocLoader->walk(m_store->catalogue().current()); }

void ShapeLibShapeDatabase::populateShapeTreeEnumerationCallback(const std::vector<std::string>& path,
                                                                const shptoc::ShapeEntry& entry) {
  // Selecting by the entry's identifier moves the current collection, which getUTMZone and
  // populateShapeTreeFromTOC go by afterwards.
  m_tocLoader->fileEntry(setTocFiles(entry.id), path, entry);
}

void ShapeLibShapeDatabase::requestShapeTocData(std::uint32_t id) { m_tocLoader->requestRecord(id); }

void ShapeLibShapeDatabase::remoteTocDataReceived(unsigned int id, std::string record) {
  // Uses the unguarded ingestion, so a record that cannot be decoded throws std::runtime_error to
  // the caller instead of being logged.
  m_ingestion->ingest(id, record, setTocFiles(id));
}

int ShapeLibShapeDatabase::getUTMZone() const {
  const Collection collection = m_store->catalogue().current();
  // Without a table of contents there is no zone either, so the answer is -1 as well. The result
  // follows the selection and may change after setTocFiles.
  return collection.toc ? collection.utmZone : -1;
}

std::size_t ShapeLibShapeDatabase::getOctreeSize() const { return m_store->loading().pointCount(); }

ShapeCatalogue& ShapeLibShapeDatabase::catalogue() const { return m_store->catalogue(); }

ShapeLoading& ShapeLibShapeDatabase::loading() const { return m_store->loading(); }

const ShapeVocabulary& ShapeLibShapeDatabase::vocabulary() const { return m_store->vocabulary(); }

ShapeTree& ShapeLibShapeDatabase::getShapeTree() const { return m_store->catalogue().tree(); }

ShapeQueries& ShapeLibShapeDatabase::queries() const { return *m_queries; }

ShapeTreeEntry* ShapeLibShapeDatabase::getShapeTreeEntry(const ShapeId& shapeID) const {
  return m_queries->entryOf(shapeID);
}

std::string ShapeLibShapeDatabase::resolveIconPath(const std::string& name) const {
  bool found = false;
  const boost::filesystem::path path = m_configuration->getPaths().getFileFromFolder(PathConfig::ImageFolder, name, found);
  return found ? path.string() : name;
}

// ---- queries, through ShapeQueries ----

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listShapeCategories(const std::string& path,
                                                                      bool recursive) const {
  return m_queries->listShapeCategories(path, recursive);
}

void ShapeLibShapeDatabase::visitShapeCategories(const std::string& path, bool recursive,
                                                 const std::function<void(const std::string&)>& visit) const {
  m_queries->visitShapeCategories(path, recursive, visit);
}

bool ShapeLibShapeDatabase::isRenderingSwitchable(const std::string& path) const {
  return m_queries->isRenderingSwitchable(path);
}

unsigned int ShapeLibShapeDatabase::getShapeRenderableCount(const std::string& path) const {
  return m_queries->getShapeRenderableCount(path);
}

std::vector<ShapeRenderableID> ShapeLibShapeDatabase::getShapeRenderableIDs(const std::string& path) const {
  return m_queries->getShapeRenderableIDs(path);
}

bool ShapeLibShapeDatabase::enableShapeRendering(const std::string& path) {
  return m_queries->enableShapeRendering(path);
}

bool ShapeLibShapeDatabase::disableShapeRendering(const std::string& path) {
  return m_queries->disableShapeRendering(path);
}

bool ShapeLibShapeDatabase::isRenderingEnabled(const std::string& path) const {
  return m_queries->isRenderingEnabled(path);
}

std::string ShapeLibShapeDatabase::getShapeCategoryIcon(const std::string& path) const {
  return m_queries->getShapeCategoryIcon(path);
}

ShapeDatabaseAPI::ShapeId ShapeLibShapeDatabase::getShapeIDFromShapeRenderableID(ShapeRenderableID renderableID) const {
  // Shapes grouped by attribute share one renderable, so going from a shape to its renderable and
  // back can give another shape of the group.
  return m_queries->shapeOfRenderable(renderableID);
}

ShapeRenderableID ShapeLibShapeDatabase::getShapeRenderableIDFromShapeID(ShapeId shapeID) const {
  return m_queries->renderableOfShape(shapeID);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listSearchCategories() const {
  return m_queries->listSearchCategories();
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listClassesInCategory(const std::string& category) const {
  return m_queries->listClassesInCategory(category);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listClassAttributes(const std::string& className) const {
  // Answers from the same query as listSearchableClassAttributes, so both give the same list.
  return m_queries->listSearchableClassAttributes(className);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listSearchableClassAttributes(const std::string& className) const {
  return m_queries->listSearchableClassAttributes(className);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listAttributeEnumerationValues(const std::string& className,
                                                                                 const std::string& attribute) const {
  return m_queries->listAttributeEnumerationValues(className, attribute);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listSearchCategoriesContainingShape(ShapeId shapeID) const {
  return m_queries->listSearchCategoriesContainingShape(shapeID);
}

ShapeDatabaseAPI::StringList
ShapeLibShapeDatabase::listSearchCategoriesContainingClass(const std::string& className) const {
  return m_queries->listSearchCategoriesContainingClass(className);
}

std::string ShapeLibShapeDatabase::getClass(ShapeId shapeID) const { return m_queries->classOf(shapeID); }

bool ShapeLibShapeDatabase::belongsToClass(ShapeId shapeID, const std::string& className) const {
  return m_queries->belongsToClass(shapeID, className);
}

std::shared_ptr<ShapeObject> ShapeLibShapeDatabase::getShapeObject(const ShapeId& shapeID) const {
  return m_queries->object(shapeID);
}

bool ShapeLibShapeDatabase::getShapeLabel(const ShapeId& shapeID, ShapeLabel& label) const {
  return m_queries->label(shapeID, label);
}

bool ShapeLibShapeDatabase::readShapeAttributes(const ShapeId& shapeID, const StringList& names,
                                                std::vector<ShapeAttribute>& values) const {
  return m_queries->attributes(shapeID, names, values);
}

void ShapeLibShapeDatabase::readShapesAttributes(const std::vector<ShapeId>& shapeIDs, const StringList& names,
                                                 const ShapeAttributesVisitor& visit) const {
  m_queries->attributesOfShapes(shapeIDs, names, visit);
}

void ShapeLibShapeDatabase::readShapeLabels(const std::vector<ShapeId>& shapeIDs,
                                            const ShapeLabelsVisitor& visit) const {
  // The callback below reads the values by position, so this order is fixed: index 0 is the name
  // and index 1 the category.
  static const StringList kLabelAttributes{"name", "category"};
  // One label is filled again for each shape, so a visitor that wants to keep it must copy it.
  ShapeLabel label;
  m_queries->attributesOfShapes(shapeIDs, kLabelAttributes,
                                [&label, &visit](const ShapeId& id, const std::string& className,
                                                 const std::vector<ShapeAttribute>& values) {
                                  label.name = values[0].value;
                                  label.category = values[1].value;
                                  label.className = className;
                                  visit(id, label);
                                });
}

void ShapeLibShapeDatabase::keepObjectWithValues(const ShapeLibShapeObject& object) const {
  m_store->catalogue().keepNotedObject(object.getID(), object);
}

bool ShapeLibShapeDatabase::shapeExists(const ShapeId& shapeID) const { return m_queries->shapeExists(shapeID); }

Vector4<float> ShapeLibShapeDatabase::getShapeColor(const ShapeId& shapeID) const {
  // The flag picks the colour: false for the ordinary one, true for the highlight.
  return m_queries->shapeColor(shapeID, false);
}

Vector4<float> ShapeLibShapeDatabase::getShapeHighlightColor(const ShapeId& shapeID) const {
  return m_queries->shapeColor(shapeID, true);
}

FlyToInformation ShapeLibShapeDatabase::getFlyToInformation(const ShapeId& shapeID, const Camera& camera) const {
  return m_queries->flyToInformation(shapeID, camera);
}

double ShapeLibShapeDatabase::calcDistance(const ShapeId& shapeID, const Vector3<double>& position) const {
  return m_queries->distance(shapeID, position);
}

double ShapeLibShapeDatabase::calcDistance(const ShapeId& shapeID, const GeodCoordT<double>& coordinate,
                                           double height) const {
  return m_queries->distance(shapeID, coordinate, height);
}

std::string ShapeLibShapeDatabase::getShapeGeometry(const ShapeId& shapeID, std::vector<Vector3<float>>& points) const {
  return m_queries->geometry(shapeID, points);
}

void ShapeLibShapeDatabase::getShapeGeometryInSrs(const ShapeId& shapeID, std::vector<Vector3<float>>& points,
                                                  const std::string& srs) const {
  m_queries->geometryInSrs(shapeID, points, srs);
}
