// The configuration service and its provider. The provider keeps the one
// service it makes and the INI store, folder registries and temporary folder
// are process-wide, so every case runs in its own process (one ctest test per
// case) and starts at most one service through the provider.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/ConfigurationAPIProvider.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/TemporaryDataFolder.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/framework/SubsystemStartupProgress.h"
#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <ctime>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// IMAGE_DIR_0 and IMAGE_DIR together form the image search list. The package and application names
// become folder names in the paths the cases expect.
const std::string kDatasetText = "PACKAGENAME=org.example.viewer\n"
                                 "REGISTRY_APPNAME=TestVis\n"
                                 "IMAGE_DIR_0=a\n"
                                 "IMAGE_DIR=b\n"
                                 "SUPPORTED_LANGUAGES=IT,fr\n";

using foundationtest::setAge;

// A temporary HOME and a dataset folder B holding the configuration files.
class ConfigurationService : public ::testing::Test {
protected:
  // The order matters: encryption is switched on before any file is enciphered or read, and the
  // manager gets its store before a service starts, because the service publishes into it.
  void SetUp() override {
    ndCrypt::enableEncryption(); // as the engine facade does before any start
    // A provider of the case's own: one made earlier in the process keeps
    // its service.
    providers.add<ConfigurationAPIProvider>();
    manager = providers.createSubsystemManager();
    manager->setSettings(published);
    base = env.dir() / "dataset";
    fs::create_directories(base);
  }

  // These two are the roots under which the cases expect application data and cache folders, both
  // inside the temporary folder.
  fs::path data() const { return env.dir() / "xdg-data"; }
  fs::path cache() const { return env.dir() / "xdg-cache"; }

  // Returns the full path, ready to be used as the configuration path of a start.
  std::string write(const std::string& name, const std::string& text, bool enciphered) {
    return env.dir().write("dataset/" + name, enciphered ? enciphered_ini::encipher(text) : text).string();
  }

  // Starts "ConfigurationAPI" in the background with these parameters and
  // waits for the end; a failed start must end, never hang.
  std::shared_ptr<SubsystemStartupProgress> start(const std::string& configPath,
                                                  const std::string& registryAppName = std::string()) {
    SubsystemParameters parameters;
    // The base folder is read at this point, so a case may change it after SetUp and before
    // calling start.
    parameters.basePath = base.string();
    parameters.configPath = configPath;
    parameters.registryAppName = registryAppName;
    manager->setParameters(parameters);
    auto job = manager->startupSubsystemInBackground("ConfigurationAPI");
    // The result is not checked here: cases that expect a failure need the job as well, to read
    // its error.
    job->waitForCompletion(600);
    return job;
  }

  // Members are destroyed in reverse order. The manager goes first, while the providers, the
  // published store and the temporary folder its services used still exist.
  testsupport::TestEnvironment env;
  fs::path base;
  // The engine-wide store the service publishes into.
  INIFile published;
  testsupport::Providers providers;
  // Destroyed with the case, so that the services it started are checked for
  // leaks; a finished start-up no longer needs it.
  std::unique_ptr<SubsystemManager> manager;
};

} // namespace

TEST(ConfigurationProvider, RegistersOneProviderWithoutDependencies) {
  // Registering twice must leave one provider, which the search through the global registry below
  // confirms.
  registerConfigurationAPIProviders();
  registerConfigurationAPIProviders();
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* provider : SubsystemProvider::globalRegistry().listProviders())
    if (provider->getSubsystemName() == "ConfigurationAPI")
      found.push_back(provider);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->getSubsystemFlavor(), "vanilla");
  EXPECT_TRUE(found[0]->getDependencies().empty());
  EXPECT_TRUE(found[0]->getOptionalDependencies().empty());
}

TEST(ConfigurationProvider, ServicesOfTheEngineManagerShareTheProcessWideStoreOthersTheirManagers) {
  // Compares addresses: the manager made by the engine's own function uses the process-wide store
  // itself, not a copy with equal content.
  EXPECT_EQ(&SubsystemProvider::createSubsystemManager()->settings(), INIFile::instance());
  SubsystemManager first, second;
  EXPECT_NE(&first.settings(), INIFile::instance());
  EXPECT_NE(&first.settings(), &second.settings());
  EXPECT_TRUE(first.settings().getKeys().empty());
  INIFile given;
  // The manager then refers to the given object itself, so later changes to either are seen
  // through both.
  first.setSettings(given);
  EXPECT_EQ(&first.settings(), &given);
}

TEST_F(ConfigurationService, PlainDatasetConfigurationIsLoadedAndPublished) {
  // A key the dataset does not have. It must be gone after the start, which shows that publishing
  // replaces the store and does not merge into it.
  published.setString("BOOTSTRAP_ONLY", "1");
  const std::string config = write("config.ini", kDatasetText, false);
  // The base path is stored exactly as given, not made absolute or cleaned.
  base = fs::path(base.string() + "/");

  // Capturing begins before the start, since the base path is logged during it.
  testsupport::LogCapture capture;
  auto job = start(config);
  ASSERT_TRUE(job->isStartupComplete()) << job->getError();
  std::shared_ptr<ConfigurationAPI> service = manager->leaseAPI<ConfigurationAPI>();
  const INIFile& store = service->getConfiguration();

  EXPECT_EQ(store.getString("BASE_DIR"), base.string());
  EXPECT_EQ(capture.count(" [e] basePath: " + base.string()), 1u);
  // Application data lies under package name and application name, while the cache folders below
  // use the application name alone.
  EXPECT_EQ(store.getString("APP_DATA_PATH"), (data() / "org.example.viewer" / "TestVis").string());
  EXPECT_EQ(store.getString("CACHE_PATH"), (cache() / "TestVis" / "netcache" / "netcache").string());
  EXPECT_EQ(store.getString("NETWORK/DISKCACHE_PATH"), store.getString("CACHE_PATH"));
  EXPECT_EQ(store.getString("ASSET_PATH"), (cache() / "TestVis" / "persistents" / "netcache").string());
  EXPECT_EQ(store.getString("NETWORK/DATASET_PERSISTENTS"), store.getString("ASSET_PATH"));
  // Default start parameters: no proxy.
  EXPECT_TRUE(store.hasParam("NETWORK/PROXY_SERVER_NAME"));
  // An absent key reads as empty text too, so the hasParam check before this is what proves the
  // key was set.
  EXPECT_EQ(store.getString("NETWORK/PROXY_SERVER_NAME"), "");
  EXPECT_EQ(store.getString("NETWORK/PROXY_SERVER_PORT"), "-1");
  // The start must not create the folder for track images, under either root.
  EXPECT_FALSE(fs::exists(data() / "org.example.viewer" / "TestVis" / "track_images"));
  EXPECT_FALSE(fs::exists(cache() / "TestVis" / "track_images"));

  const std::vector<fs::path> images = service->getPaths().getSearchPaths(PathConfig::ImageFolder);
  // Relative entries resolve against the base folder, with the numbered one first: a, then b.
  EXPECT_EQ(images, (std::vector<fs::path>{fs::absolute(base) / "a", fs::absolute(base) / "b"}));

  // The engine-wide store is now a copy of the dataset's, nothing else.
  EXPECT_EQ(published.getParameters(), store.getParameters());
  EXPECT_FALSE(published.hasParam("BOOTSTRAP_ONLY"));
  EXPECT_EQ(published.getString("SUPPORTED_LANGUAGES"), "IT,fr");
}

TEST_F(ConfigurationService, RegistryAppNameParameterMovesTheCacheFolders) {
  const std::string config = write("config.ini", kDatasetText, false);
  // The parameter takes precedence over REGISTRY_APPNAME=TestVis in the file, and the stored value
  // changes with it, so the derived paths follow.
  auto job = start(config, "Other");
  ASSERT_TRUE(job->isStartupComplete()) << job->getError();
  const INIFile& store = manager->leaseAPI<ConfigurationAPI>()->getConfiguration();
  EXPECT_EQ(store.getString("REGISTRY_APPNAME"), "Other");
  EXPECT_EQ(store.getString("CACHE_PATH"), (cache() / "Other" / "netcache" / "netcache").string());
  EXPECT_EQ(store.getString("APP_DATA_PATH"), (data() / "org.example.viewer" / "Other").string());
  EXPECT_FALSE(fs::exists(data() / "org.example.viewer" / "Other" / "track_images"));
  // The temporary folder is empty after a first start and is removed again by the clean-up.
  EXPECT_FALSE(fs::exists(cache() / "Other" / "tmp"));
}

// Everything below `root` but the folder `except` and what it holds.
std::set<std::string> entriesBelow(const fs::path& root, const fs::path& except) {
  std::set<std::string> found;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    if (it->path() == except) {
      // Without this the iterator would still descend into the excluded folder after its own entry
      // is skipped.
      it.disable_recursion_pending();
      continue;
    }
    found.insert(it->path().string());
  }
  return found;
}

TEST_F(ConfigurationService, StartMakesOnlyTheTemporaryFolderToCleanIt) {
  // The start takes the temporary folder as getTemporaryDataPath gives it,
  // made, and cleans it: an empty one goes again, the folders above it
  // stay. Nothing else outside the given folders is made.
  const std::string config = write("config.ini", kDatasetText, false);
  // Taken after the configuration file is written but before the start, so the difference is what
  // the start made. The dataset folder is left out of both listings.
  const std::set<std::string> before = entriesBelow(env.dir().path(), base);
  testsupport::LogCapture capture;
  auto job = start(config);
  ASSERT_TRUE(job->isStartupComplete()) << job->getError();
  std::shared_ptr<ConfigurationAPI> service = manager->leaseAPI<ConfigurationAPI>();
  const fs::path temporary = cache() / "TestVis" / "tmp";
  EXPECT_EQ(capture.count(" [i 10] Cleanup temporaryDataPath \"" + temporary.string() + "\" ..."), 1u);
  // Must be checked before getTemporaryDataPath is called below, because that call makes the
  // folder.
  EXPECT_FALSE(fs::exists(temporary));
  std::set<std::string> made;
  for (const std::string& entry : entriesBelow(env.dir().path(), base))
    if (!before.count(entry))
      made.insert(entry);
  // Searching from position 0 only accepts a prefix, and the added slash demands a whole folder
  // name: ".../TestVis" passes, but ".../Test" would not. The temporary folder itself would fail
  // too, as its path does not end in a slash.
  for (const std::string& entry : made)
    EXPECT_EQ(temporary.string().rfind(entry + "/", 0), 0u) << entry << " is no folder above " << temporary;
  EXPECT_TRUE(made.count((cache() / "TestVis").string())) << "the folder above the temporary one";

  // Asking for the temporary path creates the folder, whereas asking for the track images path, as
  // below, does not.
  EXPECT_TRUE(fs::is_directory(service->getPaths().getTemporaryDataPath()));
  EXPECT_EQ(temporary_data::folder(service->getPaths()), temporary);
  EXPECT_FALSE(fs::exists(service->getPaths().getTrackImagesPath()));
}

// Which file names are read as plain text and which as enciphered files:
// only the exact extension ".ini" is plain.
struct KindCase {
  // Only the extension matters to the outcome, and it is compared with regard to case.
  std::string fileName;
  bool writtenEnciphered;
  bool loads;
};

// GoogleTest finds this function by its name and uses it to describe the parameter when a case
// fails.
void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.fileName << (c.writtenEnciphered ? " enciphered" : " plain");
}

// The base fixture has no parameter, so WithParamInterface adds one without changing the
// unparameterised cases.
class ConfigurationFileKind : public ConfigurationService, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ConfigurationFileKind, ExtensionDecidesHowTheFileIsRead) {
  const KindCase& c = GetParam();
  const std::string config = write(c.fileName, kDatasetText, c.writtenEnciphered);
  testsupport::LogCapture capture;
  auto job = start(config);
  if (c.loads) {
    ASSERT_TRUE(job->isStartupComplete()) << job->getError();
    const INIFile& store = manager->leaseAPI<ConfigurationAPI>()->getConfiguration();
    EXPECT_EQ(store.getString("PACKAGENAME"), "org.example.viewer");
    EXPECT_EQ(store.getString("IMAGE_DIR_0"), "a");
  } else {
    EXPECT_FALSE(job->isStartupComplete());
    EXPECT_TRUE(job->hasError());
    // The path in the message must be the one given to the start, so a user can see which file was
    // refused.
    EXPECT_EQ(job->getError(), "Error loading " + config);
    EXPECT_EQ(capture.count(" [e] Error loading " + config), 1u);
  }
}

// "config.INI" appears twice: it loads when enciphered and fails as plain text, which shows that
// capital letters do not count as ".ini".
INSTANTIATE_TEST_SUITE_P(Kinds, ConfigurationFileKind,
                         ::testing::Values(KindCase{"config.ini", false, true}, KindCase{"config.cfg", true, true},
                                           KindCase{"config.INI", true, true}, KindCase{"config", true, true},
                                           KindCase{"config.INI", false, false},
                                           KindCase{"config.cfg", false, false}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name, so "config.ini" written plainly becomes "config_ini_plain". The
                           // cast is needed because std::isalnum is undefined for negative char
                           // values.
                           std::string name = info.param.fileName + (info.param.writtenEnciphered ? "_enc" : "_plain");
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return name;
                         });

// Every failed start ends (no hang) with a message that says what failed.
struct FailureCase {
  // Becomes part of the test name, so it must be unique and made of letters and digits.
  const char* name;
  std::string text;        // configuration text; empty: no file at all
  std::string appName;     // start parameter
  bool unsetHome;
  // Left empty for the missing file, whose message contains a path that is known only when the
  // case runs.
  std::string expectedError; // a prefix of the job's error
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationStartFailure : public ConfigurationService,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConfigurationStartFailure, EndsWithTheReason) {
  const FailureCase& c = GetParam();
  // An empty text means that no file is written, so the path points to nothing.
  const std::string config =
      c.text.empty() ? (base / "missing.ini").string() : write("config.ini", c.text, false);
  // Done before the start, because the home folder is looked up while the service starts.
  if (c.unsetHome)
    env.setVariable("HOME", std::nullopt);
  testsupport::LogCapture capture;
  auto job = start(config, c.appName);
  // The start has already ended inside the helper; a second wait must still report failure.
  EXPECT_FALSE(job->waitForCompletion(1));
  EXPECT_TRUE(job->hasError());
  const std::string expected = c.expectedError.empty() ? "Error loading " + config : c.expectedError;
  // Only the beginning is compared, since the message may go on with further details.
  EXPECT_EQ(job->getError().substr(0, expected.size()), expected) << job->getError();
  EXPECT_GE(capture.count(expected), 1u);
  // A failed start must leave no half-built service that others could lease.
  EXPECT_THROW(manager->leaseAPI<ConfigurationAPI>(), std::runtime_error);
}

// The cases cover both sources of a folder name, file and start parameter, and both are reported
// under the same key. An empty application name is an error, unlike a missing one, which falls
// back to a default. For DiskCacheParent the base text is sound and only the added path, ending in
// "..", stops the start.
INSTANTIATE_TEST_SUITE_P(
    Failures, ConfigurationStartFailure,
    ::testing::Values(
        FailureCase{"MissingFile", "", "", false, ""},
        FailureCase{"NoPackageName", "REGISTRY_APPNAME=TestVis\n", "", false,
                    "no default value available for INI parameter 'PACKAGENAME'"},
        FailureCase{"HomeUnset", kDatasetText, "", true,
                    "Unable to retrieve home directory - environement variable $HOME not set."},
        FailureCase{"AppNameParent", "PACKAGENAME=p\nREGISTRY_APPNAME=..\n", "", false,
                    "Invalid folder name '..' in REGISTRY_APPNAME"},
        FailureCase{"AppNameEmpty", "PACKAGENAME=p\nREGISTRY_APPNAME=\n", "", false,
                    "Invalid folder name '' in REGISTRY_APPNAME"},
        FailureCase{"AppNameParameterWithSlash", kDatasetText, "../escape", false,
                    "Invalid folder name '../escape' in REGISTRY_APPNAME"},
        FailureCase{"PackageNameWithSlash", "PACKAGENAME=../x\n", "", false,
                    "Invalid folder name '../x' in PACKAGENAME"},
        FailureCase{"DiskCacheParent", kDatasetText + "[NETWORK]\nDISKCACHE_PATH=/var/..\n", "", false,
                    "Invalid folder name '..' in NETWORK/DISKCACHE_PATH"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigurationService, StartDeletesOldTemporaryFiles) {
  const fs::path tmp = cache() / "TestVis" / "tmp";
  fs::create_directories(tmp / "sub");
  const fs::path old = env.dir().write("xdg-cache/TestVis/tmp/sub/old.bin", "x");
  const fs::path recent = env.dir().write("xdg-cache/TestVis/tmp/recent.bin", "x");
  // The age limit lies between the two values: the file aged 20 must go and the one aged 3 must
  // stay.
  setAge(old, 20);
  setAge(recent, 3);

  testsupport::LogCapture capture;
  auto job = start(write("config.ini", kDatasetText, false));
  ASSERT_TRUE(job->isStartupComplete()) << job->getError();
  EXPECT_FALSE(fs::exists(old));
  // The subfolder held only the old file, so it is removed once empty. The folder above it stays
  // because of the recent file.
  EXPECT_FALSE(fs::exists(tmp / "sub"));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_EQ(capture.count(" [i 10] Cleanup temporaryDataPath \"" + tmp.string() + "\" ..."), 1u);
}

TEST(ConfigurationAPI, NullStoreAndBootstrapUse) {
  try {
    // The constructor must throw before it uses the store; reaching the next line means the null
    // pointer was accepted.
    ConfigurationAPI broken(nullptr, "", false);
    FAIL() << "a null store must be refused";
  } catch (const null_pointer_exception& e) {
    EXPECT_STREQ(e.what(), "Null-pointer exception.");
  }

  // The bootstrap configuration: empty base path, not published.
  testsupport::TestEnvironment env;
  // This key would vanish if the service published its own store over the process-wide one.
  INIFile::instance()->setString("KEEP", "1");
  auto* store = new INIFile;
  store->setString("PACKAGENAME", "org.example.boot");
  ConfigurationAPI bootstrap(store, "", false);
  // The service works on the object it was given and not on a copy, so the test can keep reading
  // through its own pointer.
  EXPECT_EQ(&bootstrap.getConfiguration(), store);
  EXPECT_EQ(store->getString("BASE_DIR"), "");
  EXPECT_TRUE(INIFile::instance()->hasParam("KEEP"));
  EXPECT_FALSE(INIFile::instance()->hasParam("APP_DATA_PATH"));
  // No REGISTRY_APPNAME was set, so the last folder comes from a built-in default name.
  EXPECT_EQ(store->getString("APP_DATA_PATH"),
            (env.dir() / "xdg-data" / "org.example.boot" / "KorvaneVis").string());
  // Relative defaults resolve against the working folder.
  EXPECT_EQ(bootstrap.getPaths().getSearchPaths(PathConfig::ImageFolder),
            (std::vector<fs::path>{fs::current_path() / "images"}));
}

// Without a target, publishing goes to the process-wide store.
TEST(ConfigurationAPI, PublishingWithoutATargetReplacesTheProcessWideStore) {
  testsupport::TestEnvironment env;
  // Present only in the old process-wide store, so its absence later proves a replacement and not
  // a merge.
  INIFile::instance()->setString("OLD_ONLY", "1");
  auto* store = new INIFile;
  store->setString("PACKAGENAME", "org.example.published");
  store->setString("PUBLISHED", "yes");
  {
    ConfigurationAPI service(store, (env.dir() / "dataset").string(), true);
    EXPECT_EQ(INIFile::instance()->getString("PUBLISHED"), "yes");
    EXPECT_FALSE(INIFile::instance()->hasParam("OLD_ONLY"));
  }
  // Empties the process-wide store again, so that nothing published here reaches a later case in
  // the same process.
  INIFile::instance()->copyParametersFrom(INIFile());
}

TEST(ConfigurationAPI, AddConfigurationReadsFromThePersistentFolder) {
  ndCrypt::enableEncryption();
  testsupport::TestEnvironment env;
  auto* store = new INIFile;
  store->setString("PACKAGENAME", "org.example.viewer");
  store->setString("KEPT", "yes");
  INIFile published;
  // Passing a store instead of a flag names the target, and the copy is made during construction.
  ConfigurationAPI service(store, (env.dir() / "dataset").string(), published);
  const fs::path persistents = service.getPaths().getPersistentDatasetPath();
  EXPECT_EQ(persistents, env.dir() / "xdg-cache" / "KorvaneVis" / "persistents" / "netcache");

  env.dir().write("xdg-cache/KorvaneVis/persistents/netcache/basic.conf",
                  enciphered_ini::encipher("[BASIC]\nA=1\n"));
  env.dir().write("xdg-cache/KorvaneVis/persistents/netcache/plain.conf", "PLAIN=2\n");
  // The second argument says whether the file is enciphered; the name is taken relative to the
  // persistent folder.
  EXPECT_TRUE(service.addConfiguration("basic.conf", true));
  EXPECT_TRUE(service.addConfiguration("plain.conf", false));
  // A file that does not exist is reported by the return value and not by an exception.
  EXPECT_FALSE(service.addConfiguration("missing.conf", true));
  EXPECT_FALSE(service.addConfiguration("missing.conf", false));
  // Read as plain text, the enciphered file gives no usable key.
  EXPECT_TRUE(service.addConfiguration("basic.conf", false));

  // The section name becomes a prefix of the key. The value is still 1 after the plain reading of
  // the same file, which must not disturb what was loaded before.
  EXPECT_EQ(store->getString("BASIC/A"), "1");
  EXPECT_EQ(store->getString("PLAIN"), "2");
  EXPECT_EQ(store->getString("KEPT"), "yes");
  // The published copy is not updated.
  EXPECT_FALSE(published.hasParam("BASIC/A"));
  // It was in the store at construction and so is part of the copy, unlike the keys added later.
  EXPECT_TRUE(published.hasParam("KEPT"));
}

// Other services read the store while a downloaded file is added to it.
TEST(ConfigurationAPI, AddConfigurationWhileOthersRead) {
  ndCrypt::enableEncryption();
  testsupport::TestEnvironment env;
  auto* store = new INIFile;
  store->setString("PACKAGENAME", "org.example.viewer");
  // These keys are not in the added file, so readers must see "old" in them throughout.
  for (int i = 0; i < 200; ++i)
    store->setString("K" + std::to_string(i), "old");
  ConfigurationAPI service(store, env.dir().path(), false);
  std::string text = "[S]\n";
  for (int i = 0; i < 200; ++i)
    text += "V" + std::to_string(i) + "=new\n";
  env.dir().write("xdg-cache/KorvaneVis/persistents/netcache/basic.conf", enciphered_ini::encipher(text));

  // The readers give up after the bound, so that a starved writer shows as a
  // failure rather than a hang.
  constexpr double kBound = 60.0;
  const auto begin = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  // Readers count wrong values here, and the test checks the total once after they have finished.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop && testsupport::secondsSince(begin) < kBound) {
        if (store->getString("K7") != "old")
          ++bad;
        // Before the first addition the key is missing and reads as empty; afterwards it is "new".
        // Anything else would be a half-written value.
        const std::string v = store->getString("S/V150");
        if (!v.empty() && v != "new")
          ++bad;
        // The result is not needed: listing the keys makes readers go through the whole store
        // while the writer changes it.
        store->getKeys();
      }
    });
  // A writer waits only for the reads in progress, never for the stream of
  // them.
  double longest = 0;
  // The first round inserts the 200 new keys, and the others write the same values over them.
  for (int round = 0; round < 50; ++round) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(service.addConfiguration("basic.conf", true));
    longest = std::max(longest, testsupport::secondsSince(start));
  }
  stop = true;
  for (auto& reader : readers)
    reader.join();
  EXPECT_EQ(bad, 0);
  // A writer starved by the readers would get through only when they give up at 60 seconds, so a
  // wait of 30 or more counts as failure.
  EXPECT_LT(longest, kBound / 2);
  // The last key of the file shows that it was added to its end.
  EXPECT_EQ(store->getString("S/V199"), "new");
}
