// The file-system asset loader: lookup order, reading, the first-start
// preparation of the asset folder and the refresh of listed files.

#include "engine/regions/FileSystemAssetLoader.h"
#include "engine/regions/tests/RegionsTestSupport.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>

namespace fs = boost::filesystem;
using regionstest::ConfiguredFolders;
using testsupport::readFile;

namespace {

// The parent folders come first because an output stream does not create them. Binary mode keeps
// line ends as given, and the temporary stream closes at the end of the statement, so the content
// can be read back on the next line. An existing file is overwritten.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path.string(), std::ios::binary) << content;
}

// Loads one asset into a string and checks the loader's contract on the way: a failed load must
// clear both outputs, and a successful one hands over a buffer that is released with delete[].
std::string loaded(const AssetLoaderAPI& loader, const std::string& name, bool* ok = nullptr) {
  // Deliberately neither null nor zero, so that a failing load which leaves its outputs alone is
  // caught by the expectations below.
  char* data = reinterpret_cast<char*>(1);
  unsigned size = 7;
  const bool result = loader.loadAsset(name, data, size);
  if (ok)
    *ok = result;
  if (!result) {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    return {};
  }
  // Built from pointer and size, so zero bytes inside the content survive.
  std::string bytes(data, size);
  delete[] data;
  return bytes;
}

// Sets the modification time directly, so that comparisons by age need no waiting.
void age(const fs::path& path, std::time_t secondsBack) { fs::last_write_time(path, std::time(nullptr) - secondsBack); }

} // namespace

// Without a marker file the constructor strips the "__dot__" prefix at the top level, writes the
// marker and leaves the listed files alone. A second loader on the same folders finds the marker
// and does the refresh instead.
TEST(FileSystemAssetLoader, FirstStartPreparesTheFolderAndRefreshesNothing) {
  ConfiguredFolders folders("FILE_SYSTEM_ASSET_LOADER/EXTRACT_ASSET_0=listed.txt\n");
  // The destination is only known once the environment exists.
  const fs::path destination = folders.env.dir() / "out" / "listed.txt";
  // Must be set before the loader is built, because the constructor is what reads the list. The
  // trailing 0 pairs it with EXTRACT_ASSET_0.
  folders.configuration->getConfiguration().setString("FILE_SYSTEM_ASSET_LOADER/EXTRACT_DESTINATION_0",
                                                      destination.string());
  write(folders.install() / "listed.txt", "from install");
  write(folders.assets() / "__dot__hidden", "h");
  write(folders.assets() / "sub" / "__dot__inner", "i");
  // Guards the premise: with a marker already present, the rest would test a later start.
  ASSERT_FALSE(fs::exists(folders.assets() / "extracted_assets"));

  FileSystemAssetLoader loader(folders.configuration);
  EXPECT_TRUE(fs::exists(folders.assets() / ".hidden"));
  EXPECT_FALSE(fs::exists(folders.assets() / "__dot__hidden"));
  EXPECT_TRUE(fs::exists(folders.assets() / "sub" / "__dot__inner")) << "top level only";
  EXPECT_EQ(readFile(folders.assets() / "extracted_assets"), "1");
  EXPECT_FALSE(fs::exists(destination));

  // The next start refreshes.
  FileSystemAssetLoader again(folders.configuration);
  EXPECT_EQ(readFile(destination), "from install");
}

// With no asset folder at all, the constructor makes it before writing the marker into it.
TEST(FileSystemAssetLoader, MissingAssetFolderIsCreated) {
  ConfiguredFolders folders;
  ASSERT_FALSE(fs::exists(folders.assets()));
  FileSystemAssetLoader loader(folders.configuration);
  EXPECT_TRUE(fs::is_directory(folders.assets()));
  EXPECT_EQ(readFile(folders.assets() / "extracted_assets"), "1");
}

// A listed file is copied only when its source is newer than the destination or the destination is
// missing. The marker written first is what makes this a later start.
TEST(FileSystemAssetLoader, LaterStartRefreshesOnlyOlderDestinations) {
  ConfiguredFolders folders;
  write(folders.assets() / "extracted_assets", "1");
  const fs::path out = folders.env.dir() / "out";
  // Source 100 seconds back against destination 1000 back is newer, so it is copied; 1000 against
  // 100 is older, and 500 against 500 is not newer, so both keep the old content.
  const struct {
    const char* name;
    std::time_t sourceAge;      // seconds back
    std::time_t destinationAge; // seconds back; -1: no destination
    const char* expected;
  } cases[] = {
      {"newer.txt", 100, 1000, "source"},
      {"older.txt", 1000, 100, "kept"},
      {"same.txt", 500, 500, "kept"},
      {"absent.txt", 100, -1, "source"},
  };
  INIFile& store = folders.configuration->getConfiguration();
  std::vector<std::string> sources, destinations;
  for (const auto& c : cases) {
    write(folders.install() / c.name, "source");
    // Ageing has to follow the writing, which would set the time back to now.
    age(folders.install() / c.name, c.sourceAge);
    if (c.destinationAge >= 0) {
      write(out / c.name, "kept");
      // Aged after the source, with a fresh reading of the clock. Should a second pass in between,
      // the "same" destination becomes slightly newer than its source and is still kept.
      age(out / c.name, c.destinationAge);
    }
    sources.push_back(c.name);
    destinations.push_back((out / c.name).string());
  }
  // Has a destination but no source in any folder. It must yield one line for the failed search
  // and one for the failed copy, and leave no empty file behind.
  sources.push_back("nowhere.txt");
  destinations.push_back((out / "nowhere.txt").string());
  store.setGroup("FILE_SYSTEM_ASSET_LOADER/EXTRACT_ASSET", sources);
  store.setGroup("FILE_SYSTEM_ASSET_LOADER/EXTRACT_DESTINATION", destinations);

  // Capture starts before the loader exists, since the refresh and its messages happen in the
  // constructor.
  testsupport::LogCapture log;
  FileSystemAssetLoader loader(folders.configuration);
  for (const auto& c : cases)
    EXPECT_EQ(readFile(out / c.name), c.expected) << c.name;
  EXPECT_EQ(log.count("Could not locate file nowhere.txt in asset folder."), 1u);
  EXPECT_EQ(log.count("Error extracting nowhere.txt to "), 1u);
  EXPECT_FALSE(fs::exists(out / "nowhere.txt"));
}

// Two assets against one destination: the lists are rejected as a whole, so not even the first
// pair, which would match, is copied.
TEST(FileSystemAssetLoader, ListsOfUnequalLengthRefreshNothing) {
  ConfiguredFolders folders;
  write(folders.assets() / "extracted_assets", "1");
  write(folders.install() / "a.txt", "a");
  const fs::path out = folders.env.dir() / "out";
  INIFile& store = folders.configuration->getConfiguration();
  store.setGroup("FILE_SYSTEM_ASSET_LOADER/EXTRACT_ASSET", {"a.txt", "a.txt"});
  store.setGroup("FILE_SYSTEM_ASSET_LOADER/EXTRACT_DESTINATION", {(out / "a.txt").string()});

  testsupport::LogCapture log;
  FileSystemAssetLoader loader(folders.configuration);
  EXPECT_EQ(log.count("File and destination arrays do not match in size."), 1u);
  EXPECT_FALSE(fs::exists(out / "a.txt"));
  // The constructor only logs the mismatch; called directly, the same step also reports it through
  // its result.
  EXPECT_FALSE(loader.extractAssets(store));
}

// The marker counts only if it holds the expected value, which is 1 unless the configuration names
// another. "abc" is no number, "2" differs from 1, and "1" is stale once 5 is configured. In each
// case the preparation runs again and the marker is rewritten with the expected value.
TEST(FileSystemAssetLoader, StaleOrUnreadableMarkerRepeatsThePreparation) {
  const struct {
    const char* marker;
    const char* settings;
    const char* expected;
  } cases[] = {
      {"abc", "", "1"},
      {"2", "", "1"},
      {"1", "ASSET_LOADER/EXTRACTION_DONE_VALUE=5\n", "5"},
  };
  // New folders for each case, since the loader changes both the marker and the prefixed file.
  for (const auto& c : cases) {
    ConfiguredFolders folders(c.settings);
    write(folders.assets() / "extracted_assets", c.marker);
    write(folders.assets() / "__dot__again", "x");
    testsupport::LogCapture log;
    FileSystemAssetLoader loader(folders.configuration);
    EXPECT_EQ(log.count("ExtractionDone file found but didn't contain valid value"), 1u) << c.marker;
    EXPECT_EQ(readFile(folders.assets() / "extracted_assets"), c.expected) << c.marker;
    EXPECT_TRUE(fs::exists(folders.assets() / ".again")) << c.marker;
  }
}

// With the name changed to done.txt, that file alone decides that the preparation was done, and no
// marker under the default name appears.
TEST(FileSystemAssetLoader, MarkerNameComesFromTheConfiguration) {
  ConfiguredFolders folders("ASSET_LOADER/EXTRACTION_DONE_FILENAME=done.txt\n");
  write(folders.assets() / "done.txt", "1");
  write(folders.assets() / "__dot__stay", "x");
  FileSystemAssetLoader loader(folders.configuration);
  EXPECT_TRUE(fs::exists(folders.assets() / "__dot__stay")) << "prepared before: no renaming";
  EXPECT_FALSE(fs::exists(folders.assets() / "extracted_assets"));
}

// A plain name is looked for in the asset folder first and then in the install folders.
TEST(FileSystemAssetLoader, AssetFolderComesBeforeInstallFolders) {
  ConfiguredFolders folders;
  write(folders.assets() / "both.ini", "asset");
  write(folders.install() / "both.ini", "install");
  write(folders.install() / "only-installed.ini", "installed");
  write(folders.assets() / "empty.ini", "");
  // The explicit length of 4 is needed: built from the literal alone, the string would end at the
  // zero byte after "a".
  write(folders.assets() / "binary.dat", std::string("a\0b\xff", 4));
  FileSystemAssetLoader loader(folders.configuration);

  // The full path yields "install" although the asset folder holds a file of the same name, so a
  // path is taken as it is. The empty file succeeds with no bytes, which only the result flag
  // tells apart from the missing one.
  const struct {
    std::string name;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"both.ini", true, "asset"},
      {"only-installed.ini", true, "installed"},
      {"empty.ini", true, ""},
      {"binary.dat", true, std::string("a\0b\xff", 4)},
      {(folders.install() / "both.ini").string(), true, "install"},
      {"missing.ini", false, ""},
  };
  for (const auto& c : cases) {
    bool ok = false;
    // One capture per case, so an error logged for one name is not counted for the next.
    testsupport::LogCapture log;
    EXPECT_EQ(loaded(loader, c.name, &ok), c.bytes) << c.name;
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(log.count("Error opening file " + c.name), c.ok ? 0u : 1u) << c.name;
  }
}

// The answer is true for a plain name found in an install folder and for a full path to the same
// file.
TEST(FileSystemAssetLoader, HasAssetLooksAtThePathThenTheInstallFolders) {
  ConfiguredFolders folders;
  write(folders.install() / "installed.txt", "x");
  FileSystemAssetLoader loader(folders.configuration);
  EXPECT_TRUE(loader.hasAsset("installed.txt"));
  EXPECT_TRUE(loader.hasAsset((folders.install() / "installed.txt").string()));
  EXPECT_FALSE(loader.hasAsset("missing.txt"));
}

TEST(FileSystemAssetLoader, ImagesAreFoundAsPathsOrInTheImageFolders) {
  ConfiguredFolders folders;
  // A 1x1 grey PNG.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0:~\x9bU\0\0\0\nIDATx\x9c"
                        "c`\0\0\0\x02\0\x01H\xaf\xa4q\0\0\0\0IEND\xae"
                        "B`\x82",
                        67);
  // Both files hold the same bytes, so any difference in how they load comes from the file name's
  // extension.
  write(folders.base() / "images" / "dot.png", png);
  write(folders.base() / "images" / "dot.xyz", png);
  FileSystemAssetLoader loader(folders.configuration);

  // The result is the full path, and an empty string stands for not found.
  EXPECT_EQ(loader.locateImage("dot.png"), (folders.base() / "images" / "dot.png").string());
  EXPECT_EQ(loader.locateImage("none.png"), "");

  // A loaded image belongs to the caller, who deletes it.
  ImageBuffer* image = nullptr;
  ASSERT_TRUE(loader.loadImage("dot.png", image));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 1u);
  delete image;

  ASSERT_TRUE(loader.loadImage((folders.base() / "images" / "dot.png").string(), image));
  delete image;

  {
    testsupport::LogCapture log;
    EXPECT_FALSE(loader.loadImage("dot.xyz", image));
    // The pointer still held the address deleted above, so null here shows that a failed load
    // clears it.
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(log.err(), "") << "an unknown encoding fails quietly";
  }
  {
    testsupport::LogCapture log;
    // Unlike the unknown encoding, an image that cannot be located is reported.
    EXPECT_FALSE(loader.loadImage("none.png", image));
    EXPECT_EQ(log.count("Could not locate image none.png"), 1u);
  }

  TextureMap* texture = nullptr;
  ASSERT_TRUE(loader.loadTexture("dot.png", texture));
  ASSERT_NE(texture, nullptr);
  delete texture;
  EXPECT_FALSE(loader.loadTexture("none.png", texture));
  // The same check as for images: the variable was not reset after the delete, so the failing load
  // must have done it.
  EXPECT_EQ(texture, nullptr);
}

// The renaming is called directly with recursion switched on, which the start itself does not use.
// Entries of plain folders are renamed too, while a folder that itself carries the prefix is
// renamed and its content left as it was.
TEST(FileSystemAssetLoader, RenamingRecursesOnlyIntoUnprefixedFolders) {
  ConfiguredFolders folders;
  FileSystemAssetLoader loader(folders.configuration);
  const fs::path root = folders.env.dir() / "tree";
  write(root / "__dot__a", "");
  write(root / "plain" / "__dot__b", "");
  write(root / "__dot__dir" / "__dot__c", "");
  write(root / "__dot__", "");
  testsupport::LogCapture log;
  // Converted through a string because this method takes the standard library's path type, while
  // the test uses Boost's.
  loader.renameFolderEntries(std::filesystem::path(root.string()), true);
  EXPECT_TRUE(fs::exists(root / ".a"));
  EXPECT_TRUE(fs::exists(root / "plain" / ".b"));
  EXPECT_TRUE(fs::exists(root / ".dir" / "__dot__c")) << "a renamed folder is not entered";
  EXPECT_TRUE(fs::exists(root / "__dot__")) << "cannot become \".\"";
  // Exactly one error, for the bare "__dot__" entry; the other renames must pass without a
  // message.
  EXPECT_EQ(log.errLines().size(), 1u);
}

TEST(FileSystemAssetLoader, ProviderStartsAfterTheConfiguration) {
  ConfiguredFolders folders;
  // Hands out the fixture's ready configuration, so the loader works on this test's folders.
  struct ConfigurationProvider : SubsystemAPIProvider<ConfigurationAPI> {
    explicit ConfigurationProvider(std::shared_ptr<ConfigurationAPI> service)
        : SubsystemAPIProvider<ConfigurationAPI>("ConfigurationAPI", "test"), m_service(std::move(service)) {}
    bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<ConfigurationAPI>& out) override {
      out = m_service;
      return true;
    }
    std::shared_ptr<ConfigurationAPI> m_service;
  };
  registerAssetLoaderAPIProviders();
  // Registering twice must leave a single provider, which the count below checks.
  registerAssetLoaderAPIProviders();
  EXPECT_EQ(testsupport::Providers::registered("AssetLoaderAPI"), 1u);
  // The start from providers of the test's own: one made earlier in the
  // process keeps its service.
  testsupport::Providers providers;
  providers.add<ConfigurationProvider>(folders.configuration);
  providers.add<FileSystemAssetLoaderProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  // Only the asset loader is asked for; its configuration has to be started on the way, as a
  // dependency.
  ASSERT_TRUE(manager->startupSubsystem("AssetLoaderAPI"));
  std::shared_ptr<AssetLoaderAPI> loader = manager->leaseAPI<AssetLoaderAPI>();
  ASSERT_NE(loader, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<FileSystemAssetLoader>(loader), nullptr);
  // The marker shows that the service was really built on the fixture's folders, because the
  // constructor writes it there.
  EXPECT_TRUE(fs::exists(folders.assets() / "extracted_assets"));
}

// Failing to make a folder must not throw out of the constructor. It is logged once, and
// extracting afterwards returns false.
TEST(FileSystemAssetLoader, FoldersThatCannotBeMadeAreReported) {
  ConfiguredFolders folders;
  // A file where the asset folder's parent should be.
  write(folders.assets().parent_path(), "in the way");
  {
    testsupport::LogCapture log;
    FileSystemAssetLoader loader(folders.configuration);
    EXPECT_EQ(log.count("Error creating directory: "), 1u);
    EXPECT_FALSE(loader.extractAssets(folders.configuration->getConfiguration()));
  }

  write(folders.install() / "a.txt", "a");
  const fs::path blocked = folders.env.dir() / "blocked";
  write(blocked, "in the way");
  // Built before the capture starts: its asset folder is still blocked and would add a second
  // "Error creating directory" line to the one expected below.
  FileSystemAssetLoader loader(folders.configuration);
  testsupport::LogCapture log;
  // "blocked" is a plain file, so the folder "blocked/sub" cannot be made under it.
  EXPECT_FALSE(loader.extractAsset("a.txt", (blocked / "sub" / "a.txt").string()));
  EXPECT_EQ(log.count("Error creating directory: "), 1u);
  EXPECT_FALSE(loader.extractAsset("missing.txt", (folders.env.dir() / "out.txt").string()));
  // Missing parent folders of a destination are created during the copy, so "deep" need not exist.
  EXPECT_TRUE(loader.extractAsset("a.txt", (folders.env.dir() / "deep" / "a.txt").string()));
  EXPECT_EQ(readFile(folders.env.dir() / "deep" / "a.txt"), "a");
}
