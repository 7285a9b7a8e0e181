#pragma once
// The shape database service over shape collections (TOC files): a category
// tree of the shapes, their classes by tree path, attribute names and values
// mapped and translated by configuration, search categories and attribute
// enumeration values.
//
// Threads: constructed on the service start-up thread, then started (start)
// once whole, so that the open-status thread never meets an object still
// being built. The language changes
// on the thread that selects it (the language service's slot) and reloads
// there. Records of the network collection are ingested on the streaming
// client's dispatch thread. Ingestion, loading, reloads and the per-shape
// queries and filters all hold the store's mutex, so queries may run while
// network records arrive. The service is built from collaborators with one
// job each: the store of loaded shapes (ShapeStore: catalogue, loading
// state, vocabulary), the queries over it (ShapeQueries), the TOC loader,
// the record ingestion, the search and the open-status tracker; what the
// interface asks of them it forwards.
// The destructor stops and joins the service thread, disconnects from the
// language service and from the network loader before anything is torn
// down, so no slot, record or thread reaches a destroyed database.

#include "engine/interfaces/VMOpenStateUpdatesAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/database/PointShapeOctree.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/database/ShapeLibShapeObject.h"
#include "engine/shapes/database/ShapeOrdering.h"
#include "engine/shapes/database/ShapeSearch.h"
#include "engine/shapes/database/ShapeVocabulary.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ConfigurationAPI;
class GeographyAPI;
class INIFile;
class InternationalizationAPI;
class KorvaneRendererAPI;
class NetworkAPI;
class OpenStatusTracker;
class ServerCommunicationAPI;
class ShapeRenderStageHost;
class ShapeIngestion;
class ShapeLoading;
class ShapeQueries;
class ShapeStore;
class ShapeTocLoader;
class ShapeTree;

namespace server_communication {
class VMServerRequests;
}

namespace shptoc {
class ShapeDataLoader;
class TocFile;
struct ShapeEntry;
} // namespace shptoc

class ShapeLibShapeDatabase : public ShapeDatabaseAPI,
                              public ShapeObjectSource,
                              public server_communication::VMOpenStateUpdatesCallback,
                              private ShapeSearchSource {
public:
  // Throws std::runtime_error when the renderer cannot host the shape render
  // stage, and whatever reading the configuration throws. The server
  // communication service is asked only in partner open-status mode.
  ShapeLibShapeDatabase(std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<NetworkAPI> network,
                        std::shared_ptr<GeographyAPI> geography, std::shared_ptr<KorvaneRendererAPI> renderer,
                        std::shared_ptr<InternationalizationAPI> internationalization,
                        std::shared_ptr<ServerCommunicationAPI> serverCommunication = nullptr);
  ~ShapeLibShapeDatabase() override;

  // Starts the open-status thread; the owner calls it once the object (a
  // derived one too) is fully constructed. Later calls do nothing.
  void start();

  using ShapeDatabaseAPI::calcDistance;
  using ShapeDatabaseAPI::filterShapes;
  using ShapeDatabaseAPI::getFlyToInformation;

  // Categories.
  StringList listShapeCategories(const std::string& path, bool recursive) const override;
  void visitShapeCategories(const std::string& path, bool recursive,
                            const std::function<void(const std::string&)>& visit) const override;
  bool isRenderingSwitchable(const std::string& path) const override;
  unsigned int getShapeRenderableCount(const std::string& path) const override;
  std::vector<ShapeRenderableID> getShapeRenderableIDs(const std::string& path) const override;
  bool enableShapeRendering(const std::string& path) override;
  bool disableShapeRendering(const std::string& path) override;
  bool isRenderingEnabled(const std::string& path) const override;
  std::string getShapeCategoryIcon(const std::string& path) const override;

  // Local collections load beside the network collection; a load while
  // another local load runs loads nothing and gives false.
  bool loadLocalTOCDatabase(const std::string& prefix) override;
  // Also walks the network collection again, whatever the argument: it is
  // not one of the local databases.
  void reload(bool forgetLocalDatabases) override;
  bool selectLanguage(const std::string& languageID) override;
  std::string getCurrentLanguageID() const override;

  ShapeId getShapeIDFromShapeRenderableID(ShapeRenderableID renderableID) const override;
  ShapeRenderableID getShapeRenderableIDFromShapeID(ShapeId shapeID) const override;

  StringList listSearchCategories() const override;
  StringList listClassesInCategory(const std::string& category) const override;
  StringList listClassAttributes(const std::string& className) const override;
  StringList listSearchableClassAttributes(const std::string& className) const override;
  StringList listAttributeEnumerationValues(const std::string& className,
                                            const std::string& attribute) const override;
  StringList listSearchCategoriesContainingShape(ShapeId shapeID) const override;
  StringList listSearchCategoriesContainingClass(const std::string& className) const override;
  std::string translateClassName(const std::string& className) const override;
  std::string translateAttributeName(const std::string& attribute) const override;

  FilterExpression filterByFreeformText(const std::string& text, bool caseSensitive) const override;
  FilterExpression filterByClassNameEquals(const std::string& className) const override;
  FilterExpression filterByAttributeExists(const std::string& attribute) const override;
  FilterExpression filterByAttributeValueEquals(const std::string& attribute, const std::string& value) const override;
  OrderExpression orderByOrderAttribute(bool ascending) const override;
  OrderExpression orderByName(bool ascending) const override;
  OrderExpression orderByDifficulty(bool ascending) const override;
  OrderExpression orderByDistance(const Vector3<double>& position, bool ascending) const override;
  OrderExpression orderByDistance(const GeodCoordT<double>& coordinate, double height, bool ascending) const override;
  OrderExpression orderByLength(bool ascending) const override;
  OrderExpression orderByDuration(bool ascending) const override;
  OrderExpression orderByFirstOccurenceOf(const std::string& text, bool ascending) const override;
  std::vector<ShapeId> filterShapes(const FilterExpression& filter) const override;
  std::vector<ShapeId> filterShapes(const FilterExpression& filter, unsigned int maxResults,
                                    unsigned int skip) const override;
  std::vector<ShapeId> filterShapes(const FilterExpression& filter, const OrderExpression& order,
                                    unsigned int maxResults, unsigned int skip) const override;
  // Reorders ids in place; an expression of another kind leaves them as they
  // are. Distance ordering keeps only the shapes that have an octree point.
  // Length and duration values that are not numbers come after every number,
  // in either direction, by name. Shapes equal for the kind go by identifier.
  void orderShapes(std::vector<ShapeId>& ids, const OrderExpression& order) const;
  // The same scan over the given identifiers, in place.
  void filterShapes(std::vector<ShapeId>& ids, const FilterExpression& filter, unsigned int maxResults,
                    unsigned int skip) const;

  bool belongsToClass(ShapeId shapeID, const std::string& className) const override;
  // The first class, in byte order of the names, whose path pattern occurs
  // in the shape's tree path; "shapeobject" when none does.
  std::string getClass(ShapeId shapeID) const override;
  bool shapeExists(const ShapeId& shapeID) const override;
  std::shared_ptr<ShapeObject> getShapeObject(const ShapeId& shapeID) const override;
  bool getShapeLabel(const ShapeId& shapeID, ShapeLabel& label) const override;
  bool readShapeAttributes(const ShapeId& shapeID, const StringList& names,
                           std::vector<ShapeAttribute>& values) const override;
  void readShapesAttributes(const std::vector<ShapeId>& shapeIDs, const StringList& names,
                            const ShapeAttributesVisitor& visit) const override;
  // The object's name and category are its "name" and "category" values:
  // read as those attributes, in one pass.
  void readShapeLabels(const std::vector<ShapeId>& shapeIDs, const ShapeLabelsVisitor& visit) const override;
  StringList getBlendIconNameFromRenderable(ShapeRenderableID renderableID, unsigned char state) const override;
  FlyToInformation getFlyToInformation(const ShapeId& shapeID, const Camera& camera) const override;
  double calcDistance(const ShapeId& shapeID, const Vector3<double>& position) const override;
  double calcDistance(const ShapeId& shapeID, const GeodCoordT<double>& coordinate, double height) const override;
  std::string getShapeGeometry(const ShapeId& shapeID, std::vector<Vector3<float>>& points) const override;
  void getShapeGeometryInSrs(const ShapeId& shapeID, std::vector<Vector3<float>>& points,
                             const std::string& srs) const override;
  Vector4<float> getShapeColor(const ShapeId& shapeID) const override;
  Vector4<float> getShapeHighlightColor(const ShapeId& shapeID) const override;

  // What the shape objects ask.
  bool isShapeTOCUTF8Encoded() const override { return m_tocIsUTF8; }
  ShapeTreeEntry* getShapeTreeEntry(const ShapeId& shapeID) const override;
  // The image folders' file of that name, else the name itself.
  std::string resolveIconPath(const std::string& name) const override;
  void keepObjectWithValues(const ShapeLibShapeObject& object) const override;

  void onLanguageChange(const std::string& languageID);

  // ---- open status ----
  // What the partner's information service reports; each state change
  // redraws the icons of that lift or slope.
  void onLiftOpenStateUpdate(int id, unsigned char state) override;
  void onSlopeOpenStateUpdate(int id, unsigned char state) override;
  void onCompleted() override {}
  // Applies one fetched feed; false when it ended early (what came before
  // stays applied).
  bool applyOpenStatusFeed(const std::string& body);
  OpenStatusTracker& openStatus() const { return *m_openStatus; }

  // ---- loading ----
  // The streaming client's collection and loader (once).
  bool loadNetworkTOCFile();
  // The same over a given loader and table of contents (the loader is not
  // owned and must outlive the database or be set to another callback).
  bool loadNetworkTOCFile(shptoc::ShapeDataLoader& loader, const shptoc::TocFile& toc);
  // The same without a copy of the table, which must not change any more.
  bool loadNetworkTOCFile(shptoc::ShapeDataLoader& loader, std::shared_ptr<const shptoc::TocFile> toc);
  bool loadShapeTOCFile(const std::string& path);
  bool loadShapeTOCFile(const shptoc::TocFile& toc);
  void populateShapeTreeFromTOC();
  void populateShapeTreeEnumerationCallback(const std::vector<std::string>& path, const shptoc::ShapeEntry& entry);
  void requestShapeTocData(std::uint32_t id);
  // Ingests one record into the collection that setTocFiles selects.
  void remoteTocDataReceived(unsigned int id, std::string record);

  // -1 when the current collection is not in UTM.
  int getUTMZone() const;
  std::size_t getOctreeSize() const;

  // Gives the shapes of mapped classes the values their tree paths imply.
  bool extractAttributeValuesFromShapetree();
  // The distinct values of every searchable attribute, in their order.
  bool extractAttributeEnumerationValues();
  // Tree order and icons.
  void applyUserDefinedOrder(const INIFile& configuration);
  void setupShapeTreeIconNames(const INIFile& configuration);

  const std::vector<std::string>& getSupportedLanguages() const { return m_supportedLanguages; }
  ShapeTree& getShapeTree() const;
  const ShapeVocabulary& vocabulary() const;
  ShapeCatalogue& catalogue() const;
  ShapeLoading& loading() const;
  ShapeQueries& queries() const;

protected:
  using Collection = ShapeCatalogue::Collection;

  // The link of a line icon to the open status of its lift or slope; the
  // open-status updates draw the state.
  virtual void updateStatusIcon(ShapeRenderableID icon, unsigned char state);

  // Stops the open-status polling thread and waits for it. The destructor
  // calls it first; a subclass whose updateStatusIcon reads state of its own
  // calls it first in its own destructor. Harmless when called again.
  void stopStatusUpdates();

  // Stops language changes from reaching this object, waiting for one in
  // progress on another thread. The destructor calls it first; a subclass
  // with state of its own calls it first in its own destructor. Harmless
  // when called again.
  void detachFromLanguageService();

  // Files a shape under the entry, as loading does.
  void registerShape(ShapeId shapeID, ShapeTreeEntry* entry, bool listed);

  // The attribute tables of the configuration, then what they imply for
  // the shapes already loaded.
  void readAttributeVocabulary(const INIFile& configuration);

  // Selects the collection of a shape for the queries that follow, and
  // gives it.
  Collection setTocFiles(std::uint32_t id) const;

  INIFile& configuration() const;

  // What the search reads.
  std::vector<ShapeId> searchableShapes() const override;
  std::shared_ptr<ShapeObject> searchedObject(ShapeId id) const override;
  std::string searchedName(ShapeId id) const override;
  void prefetchSearched(const ShapeId* ids, std::size_t count) const override;
  bool searchedShapeHasClass(ShapeId id, const std::string& className) const override;
  std::vector<std::pair<ShapeId, float>> searchedShapesByDistance(const Vector3<double>& position) const override;
  std::uint64_t searchedShapesGeneration() const override;

  // The mutex, the load epoch, the catalogue, the loading state and the
  // vocabulary, which the collaborators below share.
  std::unique_ptr<ShapeStore> m_store;
  // Categories, classes, objects, geometry: under the store's mutex.
  std::unique_ptr<ShapeQueries> m_queries;
  std::string m_groupingAttribute;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<NetworkAPI> m_network;
  std::shared_ptr<KorvaneRendererAPI> m_rendererService;
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<ServerCommunicationAPI> m_serverCommunication;
  ShapeRenderStageHost* m_renderer = nullptr;
  // Filters, scans and orders of the search lists; its own locks, taken
  // after the store's mutex, which the scans and orders here hold.
  std::unique_ptr<ShapeSearch> m_search;
  std::vector<std::string> m_supportedLanguages;
  std::shared_ptr<InternationalizationAPI> m_internationalization;
  // The language slot reaches the database only through this, under its
  // lock; the destructor clears it, so it waits for a slot that runs on
  // another thread and no later one gets through.
  struct LanguageTarget {
    std::mutex mutex;
    ShapeLibShapeDatabase* database = nullptr;
  };
  std::shared_ptr<LanguageTarget> m_languageTarget;
  boost::signals2::connection m_languageConnection;
  mutable std::mutex m_languageMutex;
  std::string m_currentLanguage;
  bool m_tocIsUTF8 = true;
  // The partner's open-status client, shared with the interface layer;
  // the open-status tracker listens to it.
  std::shared_ptr<server_communication::VMServerRequests> m_partnerClient;

  // Records into the store and onto the render stage.
  std::unique_ptr<ShapeIngestion> m_ingestion;
  // The collections' TOCs walked and their records asked for.
  std::unique_ptr<ShapeTocLoader> m_tocLoader;

  // The open state of lifts and slopes on their icons, and its thread.
  std::unique_ptr<OpenStatusTracker> m_openStatus;
};

// Splits the supported-language setting at every blank and every comma,
// keeping empty pieces: "de, en" gives "de", "", "en".
std::vector<std::string> splitSupportedLanguages(const std::string& text);
