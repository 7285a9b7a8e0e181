#pragma once
// Fixtures of the shape database tests: renderers with and without a shape
// stage host, handles that write what is done to them into a journal, a
// configuration service over a temporary HOME, the languages service, and a
// database whose shapes the test files directly over in-memory OGR features.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeQueries.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/tests/ShapeModelSupport.h"
#include "engine/shapes/tests/ShapeStageSupport.h"
#include "tests/support/NullRenderer.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace shapedbtest {

// A renderer service that draws nothing and cannot host the shape stage:
// the null renderer with plain shape styles and the shape stage's z scale.
class PlainRenderer : public testsupport::NullRenderer {
public:
  const ShapeStyle& getShapeStyle(ShapeRenderableID) const override { return m_style; }
  float getShapeZScale() const override { return 0.1f; }

private:
  ShapeStyle m_style;
};

// The renderer as the shape database expects it: it hosts a real shape
// stage (no GL context needed for its registry and handles).
class HostRenderer : public PlainRenderer, public ShapeRenderStageHost {
public:
  ShapeRenderStage* getNewShapeRenderStage() override {
    if (!m_stage)
      m_stage = shapestage::makeStage();
    return m_stage.get();
  }
  shp::SHPShapefileRenderer* getShapeRenderStage() override { return &m_shapefiles; }
  float getShapeZScale() const override { return m_stage ? m_stage->getZScale() : 0.1f; }

private:
  shp::SHPShapefileRenderer m_shapefiles;
  std::unique_ptr<ShapeRenderStage> m_stage;
};

// Records "enable <id>", "disable <id>" and "unhighlight <id>".
class RecordingHandle : public ShapeRenderableHandle {
public:
  RecordingHandle(ShapeRenderableID id, std::vector<std::string>* journal) : m_id(id), m_journal(journal) {}

  void updateGeometry() override {}
  bool isRenderingEnabled() const override { return m_enabled; }
  void enableRendering() override {
    m_enabled = true;
    note("enable");
  }
  void disableRendering() override {
    m_enabled = false;
    note("disable");
  }
  bool isHighlighted() const override { return m_highlighted; }
  void enableHighlighting() override { m_highlighted = true; }
  void disableHighlighting() override {
    m_highlighted = false;
    note("unhighlight");
  }
  const ShapeStyle& getShapeStyle() const override { return m_style; }
  void setShapeStyle(const ShapeStyle& style) override { m_style = style; }
  float getEstimatedDistance(const Vector3<double>&) const override { return 0.0f; }
  void setParent(ShapeRenderableHandle*) override {}
  ShapeRenderableID getParent() const override { return 0; }
  void addChild(ShapeRenderableHandle*) override {}
  void removeChild(ShapeRenderableID) override {}
  std::vector<ShapeRenderableID> getChildren() const override { return {}; }
  ShapeRenderableID getID() const override { return m_id; }

private:
  void note(const char* what) {
    if (m_journal)
      m_journal->push_back(std::string(what) + " " + std::to_string(m_id));
  }

  ShapeRenderableID m_id;
  std::vector<std::string>* m_journal;
  bool m_enabled = false;
  bool m_highlighted = false;
  ShapeStyle m_style;
};

// The partner client's listener registry: reports the states it is given to
// every new listener at once, as the partner client does.
class FakeOpenStateUpdates : public server_communication::VMOpenStateUpdatesAPI {
public:
  void addOpenStateUpdatesCallback(server_communication::VMOpenStateUpdatesCallback* callback) override {
    std::lock_guard<std::mutex> lock(mutex);
    listeners.insert(callback);
    for (const auto& lift : lifts)
      callback->onLiftOpenStateUpdate(lift.first, lift.second);
    for (const auto& slope : slopes)
      callback->onSlopeOpenStateUpdate(slope.first, slope.second);
    callback->onCompleted();
    ++added;
  }
  void removeOpenStateUpdatesCallback(server_communication::VMOpenStateUpdatesCallback* callback) override {
    std::lock_guard<std::mutex> lock(mutex);
    listeners.erase(callback);
    ++removed;
  }
  // A change reported on the caller's thread, as the update thread does.
  void report(bool lift, int id, unsigned char state) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto* listener : listeners)
      lift ? listener->onLiftOpenStateUpdate(id, state) : listener->onSlopeOpenStateUpdate(id, state);
  }
  int addedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return added;
  }
  int removedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return removed;
  }
  // The states a new listener is told at once.
  void setStates(std::map<int, unsigned char> liftStates, std::map<int, unsigned char> slopeStates) {
    std::lock_guard<std::mutex> lock(mutex);
    lifts = std::move(liftStates);
    slopes = std::move(slopeStates);
  }

private:
  std::mutex mutex;
  std::map<int, unsigned char> lifts, slopes;
  std::set<server_communication::VMOpenStateUpdatesCallback*> listeners;
  int added = 0;
  int removed = 0;
};

// Counts the partner clients asked for; hands out none, but its open-state
// registry is openStates.
class RecordingServerCommunication : public ServerCommunicationAPI {
public:
  std::shared_ptr<server_communication::MSNIServerRequests> createMSNIServerRequests() const override {
    return nullptr;
  }
  std::shared_ptr<server_communication::XLContentServerRequests> createXLContentServerRequests() const override {
    return nullptr;
  }
  std::shared_ptr<server_communication::VMServerRequests> createVMServerRequests(std::string language,
                                                                                 bool openStateOnly) const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(language + (openStateOnly ? " open state" : " all"));
    return nullptr;
  }
  std::shared_ptr<server_communication::VMOpenStateUpdatesAPI>
  getOpenStateUpdates(const std::shared_ptr<server_communication::VMServerRequests>&) const override {
    return openStates;
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

  const std::shared_ptr<FakeOpenStateUpdates> openStates = std::make_shared<FakeOpenStateUpdates>();

private:
  mutable std::mutex m_mutex;
  mutable std::vector<std::string> m_requests;
};

// A configuration service over a temporary HOME; `settings` is INI text.
struct ConfiguredService {
  explicit ConfiguredService(const std::string& settings = "") {
    auto store = std::make_unique<INIFile>();
    std::istringstream text("PACKAGENAME=org.example.viewer\n"
                            "REGISTRY_APPNAME=TestVis\n"
                            "NETWORK/DISKCACHE_PATH=cache/sample\n" +
                            settings);
    store->loadINI(text);
    boost::filesystem::create_directories(env.dir() / "dataset");
    configuration = std::make_shared<ConfigurationAPI>(store.release(), env.dir() / "dataset", false);
  }

  testsupport::TestEnvironment env;
  std::shared_ptr<ConfigurationAPI> configuration;
};

// The languages service with "de" current and "de", "en", "it" supported.
inline std::shared_ptr<InternationalizationAPI> languages(const std::string& current = "de") {
  INIFile& global = *INIFile::instance();
  global.setString("DEFAULT_LANGUAGE", current);
  global.setString("SUPPORTED_LANGUAGES", "de,en,it");
  return std::make_shared<DummyInternationalization>(global);
}

// A database whose shapes the test files itself: each shape gets a tree
// entry below its path and an object over a feature with the given text
// fields, prepared as the database prepares the objects it makes.
class TestDatabase : public ShapeLibShapeDatabase {
public:
  using ShapeLibShapeDatabase::ShapeLibShapeDatabase;

  ~TestDatabase() override {
    stopStatusUpdates();
    detachFromLanguageService();
    catalogue().forgetObjects();
    m_ports.clear();
    for (GDALDataset* source : m_sources)
      GDALClose(source);
  }

  std::shared_ptr<ShapeLibShapeObject> addShape(ShapeId id, const std::string& path, const std::string& name,
                                                const std::map<std::string, std::string>& fields,
                                                const std::string& wkt = "") {
    shapetest::FieldList definition;
    for (const auto& field : fields)
      definition.emplace_back(field.first, OFTString);
    OGRLayer* layer = nullptr;
    m_sources.push_back(shapetest::makeDataSource(definition, wkbUnknown, shapetest::kUtm32, &layer));
    m_ports.push_back(std::make_unique<shp::SHPObjectPersistentDataPort>(
        nullptr, shapetest::makeFeature(layer, fields, wkt)));
    const ShapeTreePath treePath = splitShapeTreePath(path);
    ShapeTreeEntry* entry = getShapeTree().insertIntoHierarchy(name, treePath);
    registerShape(id, entry, !getShapeTree().isAggregatedEntry(treePath));
    auto object = std::make_shared<ShapeLibShapeObject>(m_ports.back().get(), id, this);
    queries().prepareObject(*object, getClass(id));
    catalogue().keepObject(id, object);
    return object;
  }

  // Drops the shape objects made so far, as a reload does.
  void forgetObjects() { catalogue().forgetObjects(); }
  // What ingestion does with a shape's position.
  void addPoint(ShapeId id, const Vector3<double>& position) { loading().insertPoint(position, id); }

  std::vector<ShapeId> shapeIds() const { return catalogue().listed(); }
  std::set<std::uint32_t> requestedIds() const { return catalogue().requestedIds(); }
  std::set<std::uint32_t> receivedIds() const { return catalogue().receivedIds(); }
  std::vector<std::string> localPrefixes() const { return loading().localPrefixes(); }
  std::map<ShapeRenderableID, std::string> iconNames() const { return openStatus().iconStems(); }
  std::size_t treeEntriesOf(std::uint32_t id) const { return catalogue().filingsOf(id); }
  std::size_t liftStatusIcons(std::int32_t key) { return openStatus().iconCount(OpenStatusTracker::Kind::Lift, key); }
  // What ingestion does for the icon of a lift or slope: files it under its
  // status entry and draws the state already known.
  void addStatusIcon(bool lift, std::int32_t key, ShapeRenderableID icon, const std::string& stem = "") {
    if (!stem.empty())
      openStatus().setIconStem(icon, stem);
    openStatus().fileIcon(lift ? OpenStatusTracker::Kind::Lift : OpenStatusTracker::Kind::Slope, key, icon);
  }
  // The last state received for the key; -1 without an entry.
  int statusOf(bool lift, std::int32_t key) {
    return openStatus().stateOf(lift ? OpenStatusTracker::Kind::Lift : OpenStatusTracker::Kind::Slope, key);
  }
  std::vector<std::pair<ShapeRenderableID, unsigned char>> statusUpdatesSoFar() {
    std::lock_guard<std::mutex> lock(m_statusUpdatesMutex);
    return statusUpdates;
  }
  // (icon, state) of every open-status link made.
  std::vector<std::pair<ShapeRenderableID, unsigned char>> statusUpdates;

  // What ingestion does once a shape's renderable exists: the maps both
  // ways and the handle in the shape's tree entry.
  void attachRenderable(ShapeId id, ShapeRenderableID renderable) {
    catalogue().setRenderable(id, renderable);
    catalogue().linkRenderable(renderable, id);
    if (ShapeRenderableHandle* handle = stage().getShapeRenderableHandle(renderable))
      getShapeTreeEntry(id)->addShapeRenderableHandle(handle);
  }
  ShapeRenderStage& stage() { return *m_renderer->getNewShapeRenderStage(); }

protected:
  void updateStatusIcon(ShapeRenderableID icon, unsigned char state) override {
    std::lock_guard<std::mutex> lock(m_statusUpdatesMutex);
    statusUpdates.emplace_back(icon, state);
  }

private:
  std::mutex m_statusUpdatesMutex;
  std::vector<GDALDataset*> m_sources;
  std::vector<std::unique_ptr<shp::SHPObjectPersistentDataPort>> m_ports;
};

// A database made and started as its provider makes and starts one.
template <class Database, class... Args> std::shared_ptr<Database> startedDatabase(Args&&... args) {
  auto database = std::make_shared<Database>(std::forward<Args>(args)...);
  database->start();
  return database;
}

// A database over a configuration made of the given INI text.
struct DatabaseFixture {
  explicit DatabaseFixture(const std::string& settings = "", const std::string& language = "de")
      : service(settings), i18n(languages(language)),
        serverCommunication(std::make_shared<RecordingServerCommunication>()),
        database(startedDatabase<TestDatabase>(service.configuration, nullptr, nullptr,
                                                std::make_shared<HostRenderer>(), i18n, serverCommunication)) {}

  ConfiguredService service;
  std::shared_ptr<InternationalizationAPI> i18n;
  std::shared_ptr<RecordingServerCommunication> serverCommunication;
  std::shared_ptr<TestDatabase> database;
};

} // namespace shapedbtest
