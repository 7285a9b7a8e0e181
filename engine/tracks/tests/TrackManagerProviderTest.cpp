/*
 * Checks that the track manager's provider declares what it depends on, registers once, and starts
 * inside a real subsystem manager surrounded by fake services. A test fills the shared services()
 * slot from its storage fixture, adds the providers, creates the subsystem manager from them and
 * starts services by name. During that start the fakes copy their pointers out of the slot, and
 * the renderer receives the track manager through an event. The slot must therefore be filled
 * before the start, and it is emptied again at the end of each test that used it.
 */
#include "engine/tracks/MultiFileTrackManagerProvider.h"

#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/stages/tests/FakeRenderer.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tracktest;

namespace {

// What the providers below hand out; set by each test before the start.
struct Services {
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<GeoProcessingAPI> geoprocessing;
};
// One static instance serves all tests in the process, so whatever a test leaves in it stays alive
// and visible to the next one.
Services& services() {
  static Services s_services;
  return s_services;
}

class FakeConfigurationProvider : public SubsystemAPIProvider<ConfigurationAPI> {
public:
  FakeConfigurationProvider() : SubsystemAPIProvider("ConfigurationAPI", "vanilla") {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<ConfigurationAPI>& out) override {
    // The slot is read when the service is created, not when the provider is. An unset slot would
    // hand out a null pointer and still report success.
    out = services().configuration;
    return true;
  }
};

class FakeGeoProcessingProvider : public SubsystemAPIProvider<GeoProcessingAPI> {
public:
  FakeGeoProcessingProvider() : SubsystemAPIProvider("GeoProcessingAPI", "vanilla") {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<GeoProcessingAPI>& out) override {
    out = services().geoprocessing;
    return true;
  }
};

// The renderer as the track manager meets it: started first, and handed
// the track manager through the framework's event once that has started.
class AttachingRenderer : public stagetest::RecordingRenderer {
public:
  std::shared_ptr<TrackManagerAPI> trackManager;
  int attachments = 0;
  // A frame first brings the lines of recorded tracks up to date.
  bool render() override {
    // Null until the framework's event arrives, and again once a test has let go of the track
    // manager; a frame then does nothing.
    if (trackManager) trackManager->updateTrackRenderables();
    return false;
  }
};

class AttachingRendererProvider : public SubsystemAPIProvider<KorvaneRendererAPI> {
public:
  // The track manager itself depends on the renderer, so it goes in the optional list; as a
  // required dependency, each would wait for the other.
  AttachingRendererProvider()
      : SubsystemAPIProvider("KorvaneRendererAPI", "vanilla", {}, {"TrackManagerAPI"}) {}

  void onSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& name,
                        Subsystem::SubsystemEvent event) override {
    if (name != "TrackManagerAPI" || event != Subsystem::DependencyInitialized) return;
    // The cast is unchecked; it holds because createAPIInstance below makes nothing but an
    // AttachingRenderer.
    auto renderer = std::static_pointer_cast<AttachingRenderer>(m_api);
    renderer->trackManager = subsystem->getManager()->leaseAPI<TrackManagerAPI>();
    // Counted so that a test can tell one attachment from a repeated one, which the pointer alone
    // would not show.
    ++renderer->attachments;
  }

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<KorvaneRendererAPI>& out) override {
    out = std::make_shared<AttachingRenderer>();
    return true;
  }
};

// The shape database's interface is not part of this library: its service
// is registered under its key without the type.
class FakeShapeDatabaseProvider : public SubsystemProvider {
public:
  FakeShapeDatabaseProvider() : SubsystemProvider("ShapeDatabaseAPI", "vanilla", {}, {}) {}
  ~FakeShapeDatabaseProvider() override { detachFromSubsystems(); }
  bool initialize(std::shared_ptr<Subsystem> subsystem) override {
    subsystem->setAPI(std::shared_ptr<ShapeDatabaseAPI>());
    // The key is the class name preceded by its length, as typeid spells it under the Itanium C++
    // ABI: "ShapeDatabaseAPI" has 16 characters. The registered service is a null pointer.
    return subsystem->getManager()->registerSubsystemAPI("16ShapeDatabaseAPI", subsystem.get());
  }
  bool shutdown(std::shared_ptr<Subsystem>) override { return true; }
};

class FakeServerCommunication : public ServerCommunicationAPI {
public:
  // All three factories return null, and the starts that are expected to succeed do so with this
  // service in place.
  std::shared_ptr<server_communication::MSNIServerRequests> createMSNIServerRequests() const override {
    return nullptr;
  }
  std::shared_ptr<server_communication::XLContentServerRequests>
  createXLContentServerRequests() const override {
    return nullptr;
  }
  std::shared_ptr<server_communication::VMServerRequests> createVMServerRequests(std::string,
                                                                                 bool) const override {
    return nullptr;
  }
};

class FakeServerCommunicationProvider : public SubsystemAPIProvider<ServerCommunicationAPI> {
public:
  FakeServerCommunicationProvider() : SubsystemAPIProvider("ServerCommunicationAPI", "vanilla") {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>,
                         std::shared_ptr<ServerCommunicationAPI>& out) override {
    out = std::make_shared<FakeServerCommunication>();
    return true;
  }
};

// Every provider the track manager needs, as the test's own (a provider
// keeps what it made); the server communication one only when asked.
void addProviders(testsupport::Providers& providers, bool withServerCommunication) {
  providers.add<FakeConfigurationProvider>();
  providers.add<GeographyAPIProvider>();
  providers.add<FakeGeoProcessingProvider>();
  providers.add<AttachingRendererProvider>();
  providers.add<FakeShapeDatabaseProvider>();
  if (withServerCommunication)
    providers.add<FakeServerCommunicationProvider>();
  providers.add<MultiFileTrackManagerProvider>();
}

std::size_t providersNamed(const std::string& name) {
  auto list = SubsystemProvider::globalRegistry().listProviders();
  return std::count_if(list.begin(), list.end(),
                       [&](SubsystemProvider* p) { return p->getSubsystemName() == name; });
}

} // namespace

TEST(TrackManagerProviderTest, DeclaresItsServiceAndRegistersOnce) {
  registerTrackManagerAPIProviders();
  // The second call must add nothing: the count below stays at 1.
  registerTrackManagerAPIProviders();
  ASSERT_EQ(providersNamed("TrackManagerAPI"), 1u);
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders()) {
    if (p->getSubsystemName() != "TrackManagerAPI") continue;
    EXPECT_EQ(p->getSubsystemFlavor(), "vanilla");
    // The comparison covers order as well as names. ServerCommunicationAPI is not declared here,
    // so starting the track manager does not bring it up; the tests below start it by hand first.
    EXPECT_EQ(p->getDependencies(), (std::vector<std::string>{"ConfigurationAPI", "GeoProcessingAPI",
                                                              "KorvaneRendererAPI", "GeographyAPI",
                                                              "ShapeDatabaseAPI"}));
    EXPECT_TRUE(p->getOptionalDependencies().empty());
  }
}

TEST(TrackManagerProviderTest, StartsWithStoredTracksAndAttachesToTheRenderer) {
  StorageFixture f;
  {
    // The inner scope ends this manager before the provider's own one opens the same folder, so
    // the track has to come back from storage.
    auto m = f.open();
    m->createTrack("kept", false, uuidOf(0x10));
  }
  services() = {f.configuration, f.geo.geo};
  testsupport::Providers providers;
  addProviders(providers, true);
  // Declared after the providers, so it is destroyed before them.
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  // The framework hands out only services that have started.
  ASSERT_TRUE(manager->startupSubsystem("ServerCommunicationAPI"));
  ASSERT_TRUE(manager->startupSubsystem("TrackManagerAPI"));
  auto tracks = manager->leaseAPI<TrackManagerAPI>();
  ASSERT_TRUE(std::dynamic_pointer_cast<MultiFileTrackManager>(tracks));
  EXPECT_EQ(tracks->getNumberOfTracks(), 1u);
  EXPECT_EQ(tracks->getStorageLocation(), f.folder.string());

  auto renderer = std::static_pointer_cast<AttachingRenderer>(manager->leaseAPI<KorvaneRendererAPI>());
  EXPECT_EQ(renderer->attachments, 1);
  EXPECT_EQ(renderer->trackManager, tracks);

  const int id = tracks->getTrackIds(false).at(0);
  tracks->enableTrackRendering(id);
  // The new sample puts the track on the update list; the frame drawn below calls
  // updateTrackRenderables, which empties it.
  tracks->addSample(id, 46.0f, 7.0f, 500.0f, 3.0f, at(1), false, false, false, false);
  EXPECT_EQ(tracks->getTrackUpdateList(), std::vector<int>{id});
  renderer->render();
  EXPECT_TRUE(tracks->getTrackUpdateList().empty());
  // Ends the renderer's share in the track manager before the subsystem manager goes.
  renderer->trackManager.reset();
  // The static slot outlives the fixture, so its pointers are released here.
  services() = {};
}

TEST(TrackManagerProviderTest, StartsEvenWhenStoredTracksCannotBeRead) {
  StorageFixture f;
  // The file carries a valid track's name but unreadable content, so loading finds it and fails on
  // it. The start still succeeds, with no tracks and one log message.
  writeBytes(f.trackFile(uuidOf(0x10)), "not a track");
  services() = {f.configuration, f.geo.geo};
  testsupport::Providers providers;
  addProviders(providers, true);
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  // Capturing begins before the start, since the message is logged during it.
  testsupport::LogCapture log;
  ASSERT_TRUE(manager->startupSubsystem("ServerCommunicationAPI"));
  ASSERT_TRUE(manager->startupSubsystem("TrackManagerAPI"));
  EXPECT_EQ(manager->leaseAPI<TrackManagerAPI>()->getNumberOfTracks(), 0u);
  EXPECT_EQ(log.count("not all tracks could be loaded"), 1u);
  services() = {};
}

TEST(TrackManagerProviderTest, FailsWithoutTheServerCommunicationService) {
  StorageFixture f;
  services() = {f.configuration, f.geo.geo};
  testsupport::Providers providers;
  addProviders(providers, false);
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  testsupport::LogCapture log;
  EXPECT_FALSE(manager->startupSubsystem("TrackManagerAPI"));
  // Again length and name: "ServerCommunicationAPI" has 22 characters.
  const std::string expected = "API with type id 22ServerCommunicationAPI not registered.";
  EXPECT_EQ(manager->getSubsystem("TrackManagerAPI")->getLastError(), expected);
  // The cause may be logged more than once, while the general failure below must appear exactly
  // once.
  EXPECT_GE(log.count(expected), 1u);
  EXPECT_EQ(log.count("Failure to create subsystem API."), 1u);
  services() = {};
}
