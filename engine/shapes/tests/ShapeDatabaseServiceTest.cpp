// The shape database service: its provider inside the service framework,
// construction, languages, the merged installation configuration and the
// end of its life.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/i18n/DummyInternationalizationProvider.h"
#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/network/CURLNetworkProvider.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "engine/shapes/database/ShapeLibShapeDatabaseProvider.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace shapedbtest;

namespace {

// Compared with both the stored start error and the log line, so a change of wording has to be
// made here too.
const char* kRendererError = "ShapeLibShapeDatabase requires RenderStageKorvaneRenderer based renderer implementation.";

// Hands the framework the service object the test made.
template <class T>
class GivenProvider : public SubsystemAPIProvider<T> {
public:
  GivenProvider(const std::string& name, std::shared_ptr<T> given)
      : SubsystemAPIProvider<T>(name, "vanilla"), m_given(std::move(given)) {}

protected:
  // The same object is handed out whenever an instance is asked for, so the test and the framework
  // share it and the test can go on using it.
  bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<T>& out) override {
    out = m_given;
    return true;
  }

private:
  std::shared_ptr<T> m_given;
};

class TestServerCommunicationProvider : public SubsystemAPIProvider<ServerCommunicationAPI> {
public:
  TestServerCommunicationProvider() : SubsystemAPIProvider("ServerCommunicationAPI", "vanilla") {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<ServerCommunicationAPI>& out) override {
    out = std::make_shared<RecordingServerCommunication>();
    return true;
  }
};

// The engine's providers as their register functions make them, but the
// test's own: each start is the first of its providers.
struct Framework {
  // The service member is built first because the configuration it holds is handed to the first
  // provider. The manager is made from the providers once they have been added, and its settings
  // are filled in before a test starts anything.
  Framework(const std::string& settings, std::shared_ptr<KorvaneRendererAPI> renderer) : service(settings) {
    providers.add<GivenProvider<ConfigurationAPI>>("ConfigurationAPI", service.configuration);
    providers.add<GivenProvider<KorvaneRendererAPI>>("KorvaneRendererAPI", std::move(renderer));
    providers.add<TestServerCommunicationProvider>();
    providers.add<CURLNetworkProvider>();
    providers.add<GeographyAPIProvider>();
    providers.add<DummyInternationalizationProvider>();
    providers.add<ShapeLibShapeDatabaseProvider>();
    manager = providers.createSubsystemManager();
    // The languages service's settings, as languages() gives them.
    manager->settings().setString("DEFAULT_LANGUAGE", "de");
    manager->settings().setString("SUPPORTED_LANGUAGES", "de,en,it");
  }

  // The order matters at the end as well: members are destroyed in reverse, so the manager goes
  // before the providers it was made from, and both before the configuration.
  ConfiguredService service;
  testsupport::Providers providers;
  std::unique_ptr<SubsystemManager> manager;
};

// The folder may not exist yet, so it is created first. The text is stored enciphered, the form in
// which installation files are kept.
void writeInstallationFile(const ConfiguredService& service, const std::string& name, const std::string& text) {
  const boost::filesystem::path folder = service.configuration->getPaths().getPersistentDatasetPath();
  boost::filesystem::create_directories(folder);
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a database is started. Binary mode keeps the enciphered bytes free of line end
  // conversion.
  std::ofstream((folder / name).string(), std::ios::binary) << enciphered_ini::encipher(text);
}

} // namespace

TEST(ShapeDatabaseProviderTest, RegistersOnceWithItsDependencies) {
  registerShapeDatabaseAPIProviders();
  // Called a second time on purpose: the registry must still hold one provider for the name.
  registerShapeDatabaseAPIProviders();
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "ShapeDatabaseAPI")
      found.push_back(p);
  // An ASSERT, because the lines below read the first element and must not run on an empty list.
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("shapetoc", found[0]->getSubsystemFlavor());
  // The comparison covers the order of the names too, so reordering the dependencies fails here.
  EXPECT_EQ((std::vector<std::string>{"ConfigurationAPI", "NetworkAPI", "GeographyAPI", "InternationalizationAPI",
                                      "KorvaneRendererAPI", "ServerCommunicationAPI"}),
            found[0]->getDependencies());
}

TEST(ShapeDatabaseProviderTest, StartsOverItsServices) {
  Framework framework("SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=lift:type\n", std::make_shared<HostRenderer>());
  ASSERT_TRUE(framework.manager->startupSubsystem("ShapeDatabaseAPI"));
  std::shared_ptr<ShapeDatabaseAPI> database = framework.manager->leaseAPI<ShapeDatabaseAPI>();
  ASSERT_TRUE(database);
  // "de" is the DEFAULT_LANGUAGE from the manager's settings, which shows that the language
  // service was started first and reached the database.
  EXPECT_EQ("de", database->getCurrentLanguageID());
  EXPECT_EQ((std::vector<std::string>{"type"}), database->listClassAttributes("lift"));
}

// Starts the framework with a setting or renderer that must fail and checks both places where the
// reason appears: the subsystem's last error and the log.
void expectStartFailure(const std::string& settings, std::shared_ptr<KorvaneRendererAPI> renderer,
                        const std::string& expected) {
  Framework framework(settings, std::move(renderer));
  // Preset to the value that would fail the test, because the real one is assigned in the inner
  // scope. That scope ends the log capture before the checks.
  bool started = true;
  std::size_t lines = 0;
  {
    testsupport::LogCapture log;
    started = framework.manager->startupSubsystem("ShapeDatabaseAPI");
    lines = log.count(expected);
  }
  EXPECT_FALSE(started);
  const std::string error = framework.manager->getSubsystem("ShapeDatabaseAPI")->getLastError();
  // Position 0 means the error begins with the expected text; more may follow it.
  EXPECT_EQ(0u, error.find(expected)) << error;
  EXPECT_EQ(1u, lines);
}

TEST(ShapeDatabaseProviderTest, RendererWithoutShapeStageFailsTheStart) {
  expectStartFailure("", std::make_shared<PlainRenderer>(), kRendererError);
}

TEST(ShapeDatabaseProviderTest, MalformedSwitchFailsTheStart) {
  // The switch is read as a number, as in the "=1" used by other tests, so "true" cannot be
  // converted. The expected text stops at the bracket and leaves the rest of the message open.
  expectStartFailure("SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=true\n", std::make_shared<HostRenderer>(),
                     "value of 'SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING' could not be converted to the correct "
                     "type (");
}

TEST(ShapeDatabaseServiceTest, PartnerModeAsksForTheSharedOpenStateClient) {
  {
    // The request is made while the database is being set up, without a call from the test, and it
    // is for "en" although the fixture's current language is "de".
    DatabaseFixture f("OPENSTATUS_VMS_MODE=1\n");
    EXPECT_EQ((std::vector<std::string>{"en open state"}), f.serverCommunication->requests());
  }
  {
    DatabaseFixture f;
    EXPECT_TRUE(f.serverCommunication->requests().empty());
  }
  ConfiguredService service("OPENSTATUS_VMS_MODE=1\n");
  // With the mode on and no server communication to ask, construction itself throws, so no half
  // working database comes into being.
  EXPECT_THROW(ShapeLibShapeDatabase(service.configuration, nullptr, nullptr, std::make_shared<HostRenderer>(),
                                     nullptr, nullptr),
               std::runtime_error);
}

TEST(ShapeDatabaseServiceTest, SupportedLanguagesSplitAtBlanksAndCommas) {
  // A blank and a comma are separators of equal rank, and neighbours are not merged. "de, en" has
  // two in a row and so one empty piece between the names, "de , en" has three and so two. An
  // empty text gives one empty piece, not an empty list.
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"de, en, it", {"de", "", "en", "", "it"}},
      {"de,en,it", {"de", "en", "it"}},
      {"de , en", {"de", "", "", "en"}},
      {"de", {"de"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.pieces, splitSupportedLanguages(c.text));
  }
  // The database's own setting takes precedence over the language service, which offers "en" as
  // well.
  DatabaseFixture f("SHAPELIB_SHAPE_DATABASE/SUPPORTED_LANGUAGES=de,it\n");
  EXPECT_EQ((std::vector<std::string>{"de", "it"}), f.database->getSupportedLanguages());
}

TEST(ShapeDatabaseServiceTest, SelectingLanguages) {
  DatabaseFixture f;
  int changes = 0;
  // Counts the signals, so the test can tell a real change from a selection that alters nothing.
  f.database->connectShapesChangeSlot([&changes] { ++changes; });
  EXPECT_EQ("de", f.database->getCurrentLanguageID());
  bool selected = true;
  std::size_t lines = 0;
  {
    testsupport::LogCapture log;
    selected = f.database->selectLanguage("fr");
    lines = log.count("Requested language fr not supported by database.");
  }
  EXPECT_FALSE(selected);
  EXPECT_EQ(1u, lines);
  EXPECT_EQ("de", f.database->getCurrentLanguageID());
  // Selecting the current language succeeds but sends no signal, so listeners do not refresh for
  // nothing.
  EXPECT_TRUE(f.database->selectLanguage("de"));
  EXPECT_EQ(0, changes);
  EXPECT_TRUE(f.database->selectLanguage("en"));
  EXPECT_EQ(1, changes);
  EXPECT_EQ("en", f.database->getCurrentLanguageID());
  // The field mapping is a shared instance outside the database. The change of language has to
  // reach it, and it holds the language in capitals.
  EXPECT_EQ("EN", shp::SHPFieldMapping::getInstance()->getLanguagePrefix());
  EXPECT_TRUE(f.database->selectLanguage("en"));
  EXPECT_EQ(1, changes);
  // Language ids are compared with regard to case, so "EN" is refused although "en" is supported
  // and current.
  EXPECT_FALSE(f.database->selectLanguage("EN"));
}

TEST(ShapeDatabaseServiceTest, WithoutLanguageServiceTheEmptyLanguageIsSupported) {
  ConfiguredService service;
  auto database = startedDatabase<ShapeLibShapeDatabase>(service.configuration, nullptr, nullptr,
                                                          std::make_shared<HostRenderer>(), nullptr);
  EXPECT_EQ("", database->getCurrentLanguageID());
  EXPECT_TRUE(database->selectLanguage(""));
  // With no language service and no setting there is no list to check against, and "it" is
  // accepted too.
  EXPECT_TRUE(database->selectLanguage("it"));
  EXPECT_EQ("it", database->getCurrentLanguageID());
}

TEST(ShapeDatabaseServiceTest, FollowsTheLanguageServiceUntilDestroyed) {
  DatabaseFixture f;
  // The language is chosen on the service, not on the database, which follows through its slot.
  ASSERT_TRUE(f.i18n->selectLanguage("it"));
  EXPECT_EQ("it", f.database->getCurrentLanguageID());
  // The weak pointer shows that the reset released the last owner. If something else still held
  // the database, its destructor would not have run and the check on the slot below would prove
  // nothing.
  std::weak_ptr<TestDatabase> gone = f.database;
  f.database.reset();
  EXPECT_TRUE(gone.expired());
  // The slot was disconnected: selecting now reaches no destroyed database.
  EXPECT_TRUE(f.i18n->selectLanguage("en"));
}

TEST(ShapeDatabaseServiceTest, InstallationFilesAreMergedWhenPresent) {
  ndCrypt::enableEncryption();
  {
    ConfiguredService service;
    // A section and key in the file stand for the same setting as "SECTION/KEY" in the other
    // tests. Both files must be in place before the database is started.
    writeInstallationFile(service, "shapelib.conf",
                          "[SHAPE_DATABASE]\nSEARCHABLE_ATTRIBUTE_0=lift:type\n"
                          "CLASSES_IN_SEARCH_CATEGORY_0=Lifts:lift\n");
    writeInstallationFile(service, "shapelibv2.conf", "[SHAPELIB_SHAPE_DATABASE]\nSUPPORTED_LANGUAGES=de,it\n");
    auto database = startedDatabase<ShapeLibShapeDatabase>(service.configuration, nullptr, nullptr,
                                                            std::make_shared<HostRenderer>(), languages());
    // Two values come from the first file and the languages from the second, so both were read and
    // neither replaced the other.
    EXPECT_EQ((std::vector<std::string>{"type"}), database->listSearchableClassAttributes("lift"));
    EXPECT_EQ((std::vector<std::string>{"Lifts"}), database->listSearchCategories());
    EXPECT_EQ((std::vector<std::string>{"de", "it"}), database->getSupportedLanguages());
  }
  {
    // No installation file is written for this service, and the start must still succeed with the
    // settings given here.
    ConfiguredService service("SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=slope:difficulty\n");
    auto database = startedDatabase<ShapeLibShapeDatabase>(service.configuration, nullptr, nullptr,
                                                            std::make_shared<HostRenderer>(), languages());
    EXPECT_EQ((std::vector<std::string>{"difficulty"}), database->listSearchableClassAttributes("slope"));
  }
}

TEST(ShapeDatabaseServiceTest, ReloadEmptiesTheShapesAndTellsOnce) {
  DatabaseFixture f;
  f.database->addShape(1, "Lifts", "Chair", {{"NAME", "Chair"}});
  f.database->addShape(2, "Food/Huts", "Alm", {{"NAME", "Alm"}});
  int changes = 0;
  // The connection is kept so that it can be cut later in the test.
  auto connection = f.database->connectShapesChangeSlot([&changes] { ++changes; });
  EXPECT_EQ(2u, f.database->filterShapes(FilterExpression()).size());
  f.database->reload(true);
  // Two shapes went, but listeners hear of it once, after the whole reload.
  EXPECT_EQ(1, changes);
  EXPECT_TRUE(f.database->filterShapes(FilterExpression()).empty());
  EXPECT_TRUE(f.database->listShapeCategories("", true).empty());
  EXPECT_FALSE(f.database->shapeExists(1));
  // A reload with nothing left to remove still sends its signal.
  f.database->reload(false);
  EXPECT_EQ(2, changes);
  connection.disconnect();
  f.database->reload(false);
  EXPECT_EQ(2, changes);
}

TEST(ShapeDatabaseServiceTest, ManyLivesEndCleanly) {
  // The service thread is joined by the destructor whatever it was doing.
  const char* settings[] = {"", "OPENSTATUS_UPDATE_INTERVAL=30\n"};
  for (const char* text : settings) {
    SCOPED_TRACE(text);
    testsupport::LogCapture log;
    // Twenty rounds, with a yield in the odd ones, vary how far the service thread has got when
    // the destructor runs. Some lives end almost as soon as they begin.
    for (int i = 0; i < 20; ++i) {
      DatabaseFixture f(text);
      if (i % 2)
        std::this_thread::yield();
    }
  }
}

TEST(ShapeDatabaseServiceTest, LanguageChangesOnAnotherThreadDuringDestruction) {
  DatabaseFixture f;
  f.database->addShape(1, "Lifts", "Chair", {{"NAME", "Chair"}});
  // Atomic because the selecting thread and the test thread both use them.
  std::atomic<bool> stop{false};
  std::atomic<int> selections{0};
  std::thread selecting([&] {
    // Starting from "de" the loop picks "it", then "en", and so on. The language differs from the
    // last one in each round, so the database has real work to do while it is being destroyed.
    for (int i = 0; !stop; ++i) {
      f.i18n->selectLanguage(i % 2 ? "en" : "it");
      ++selections;
    }
  });
  // The database goes while the changes are in full flow.
  EXPECT_TRUE(testsupport::waitFor([&] { return selections.load() >= 5; }));
  f.database.reset(); // waits for a language change in progress
  // Set after the reset, so the selections go on during and after the destruction. Stopping the
  // thread first would remove the overlap this test is about.
  stop = true;
  // The thread uses the fixture and the counters by reference and has to end before they go out of
  // scope.
  selecting.join();
  EXPECT_TRUE(f.i18n->selectLanguage("de"));
}
