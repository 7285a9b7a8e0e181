// Folder lookups and per-user folders of PathConfig. The folder registries
// and the temporary folder are process-wide; each case gets those of a new
// process, and the cases that look at registration order say so.

#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/TemporaryDataFolder.h"
#include "engine/foundation/config/UserFolders.h"
#include "engine/foundation/ini/INIFile.h"
#include "tests/support/FreshProcessFolders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace fs = boost::filesystem;
using Paths = std::vector<fs::path>;

namespace {

// For the whole program: its other sources start configurations too.
const bool freshFolders = testsupport::freshProcessFoldersPerCase();

// Gives each case its own folder tree and a store with the two names that per-user folders are
// built from. Cases make their PathConfig themselves, often after changing the store. The
// configuration keeps reading the store, so a key changed after construction still takes effect.
class PathConfigTest : public ::testing::Test {
protected:
  void SetUp() override {
    base = env.dir() / "dataset";
    fs::create_directories(base);
    // Without PACKAGENAME registerFolders() throws; it names the data folder, while
    // REGISTRY_APPNAME names the cache folder.
    store.setString("PACKAGENAME", "org.example.viewer");
    store.setString("REGISTRY_APPNAME", "TestVis");
  }
  // A resource folder some case chose goes with its case.
  void TearDown() override { user_folders::setResourceFolderOverride(fs::path()); }

  // Where the cases expect per-user data while XDG_DATA_HOME has the environment's value.
  fs::path data() const { return env.dir() / "xdg-data"; }
  fs::path cache() const { return env.dir() / "xdg-cache"; }

  testsupport::TestEnvironment env;
  fs::path base;
  INIFile store;
};

} // namespace

TEST_F(PathConfigTest, DefaultFoldersResolveAgainstTheBasePath) {
  PathConfig paths(base, &store);
  // The search lists stay empty of this configuration's folders until it registers them.
  paths.registerFolders();
  const struct {
    PathConfig::FolderType type;
    Paths expected;
  } cases[] = {
      {PathConfig::ImageFolder, {base / "images"}},
      {PathConfig::MeshFolder, {base / "mesh"}},
      {PathConfig::CadMeshFolder, {base}},
      {PathConfig::TerrainFolder, {base / "terrain"}},
      {PathConfig::OverviewMapFolder, {base / "terrain"}},
      {PathConfig::HtmlFolder, {base / "html_img/html"}},
      {PathConfig::ShapeFolder, {base / "shapes"}},
      {PathConfig::ApplicationFontFolder, {base / "fonts"}},
      {PathConfig::FontFolder, [&] {
         // Fonts are searched in the dataset first, then in the user's data folder, then in the
         // system. The system part differs between machines, so the expected list is built at run
         // time.
         Paths fonts{base / "fonts", data() / "fonts"};
         for (const fs::path& folder : user_folders::systemFontFolders())
           fonts.push_back(folder);
         return fonts;
       }()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths.getSearchPaths(c.type), c.expected) << c.type;
}

TEST(UserFolders, SystemFontFoldersReachTheFoldersBelowTheFontRoots) {
  const std::vector<fs::path> folders = user_folders::systemFontFolders();
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[0], fs::path("/usr/local/share/fonts"));
  // Only the first entry has a fixed place here; the others are looked up wherever they stand.
  EXPECT_NE(std::find(folders.begin(), folders.end(), fs::path("/usr/share/fonts")), folders.end());
  // It must be listed exactly once, whether or not it exists on this machine.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), fs::path("/usr/share/fonts/truetype/msttcorefonts")), 1);
  // Debian's fonts (the build installs Liberation and DejaVu) live two levels down.
  const fs::path liberation("/usr/share/fonts/truetype/liberation");
  if (!fs::exists(liberation / "LiberationSans-Regular.ttf"))
    GTEST_SKIP() << "no Liberation fonts here";
  EXPECT_NE(std::find(folders.begin(), folders.end(), liberation), folders.end());
}

TEST_F(PathConfigTest, ListItemsComeBeforeThePlainKeyOrItsDefault) {
  store.setString("IMAGE_DIR_0", "a");
  // A plain key replaces the default, so "images" is missing from the result. MESH_DIR is not set,
  // so its default "mesh" follows the numbered items.
  store.setString("IMAGE_DIR", "b");
  store.setString("MESH_DIR_0", "m0");
  // An absolute value is kept as it is; relative ones are put below the base path.
  store.setString("MESH_DIR_1", "/abs/m1");
  store.setString("SHAPE_DIR", ""); // an empty plain value registers nothing
  store.setString("ROOT", "r");
  // ${ROOT} is replaced by the value of that key before the path is resolved, giving r/html below
  // the base.
  store.setString("HTML_DIR", "${ROOT}/html");
  PathConfig paths(base, &store);
  paths.registerFolders();
  EXPECT_EQ(paths.getSearchPaths(PathConfig::ImageFolder), (Paths{base / "a", base / "b"}));
  EXPECT_EQ(paths.getSearchPaths(PathConfig::MeshFolder), (Paths{base / "m0", "/abs/m1", base / "mesh"}));
  EXPECT_EQ(paths.getSearchPaths(PathConfig::ShapeFolder), Paths{});
  EXPECT_EQ(paths.getSearchPaths(PathConfig::HtmlFolder), Paths{base / "r/html"});
}

TEST_F(PathConfigTest, FoldersOfEarlierConfigurationsAreSearchedFirst) {
  INIFile bootstrap;
  bootstrap.setString("PACKAGENAME", "org.example.boot");
  // With an empty base path the folders resolve against the current working folder.
  PathConfig first("", &bootstrap);
  first.registerFolders();
  PathConfig second(base, &store);
  second.registerFolders();
  EXPECT_EQ(second.getSearchPaths(PathConfig::ImageFolder), (Paths{fs::current_path() / "images", base / "images"}));
  // Both configurations read the same process-wide list, so the first one also sees the folders
  // the second added later.
  EXPECT_EQ(first.getSearchPaths(PathConfig::ImageFolder), second.getSearchPaths(PathConfig::ImageFolder));
}

TEST_F(PathConfigTest, FileFromFolderTakesTheFirstFolderHoldingIt) {
  store.setString("TERRAIN_DIR_0", "t1");
  store.setString("TERRAIN_DIR_1", "t2");
  PathConfig paths(base, &store);
  paths.registerFolders();
  // N.wb exists just in the second folder for now, so the search has to pass t1.
  env.dir().write("dataset/t2/N.wb", "x");

  bool found = false;
  // The suffix is used for the existence check alone: N.wb is looked for, but the path comes back
  // without ".wb".
  EXPECT_EQ(paths.getFileFromFolder(PathConfig::TerrainFolder, "N", found, ".wb"), base / "t2" / "N");
  EXPECT_TRUE(found);

  env.dir().write("dataset/t1/N.wb", "x");
  // The new file in t1 wins at once, so an earlier answer is not remembered between calls.
  EXPECT_EQ(paths.getFileFromFolder(PathConfig::TerrainFolder, "N", found, ".wb"), base / "t1" / "N");
  EXPECT_TRUE(found);

  // Without the suffix nothing matches: the last folder's candidate, not found.
  EXPECT_EQ(paths.getFileFromFolder(PathConfig::TerrainFolder, "N", found), base / "terrain" / "N");
  EXPECT_FALSE(found);

  // An absolute existing name is returned as it is.
  const std::string absolute = (base / "t1" / "N").string();
  // No file is called plain N; the name counts as existing because N.wb does. The folder type
  // plays no part for an absolute name.
  EXPECT_EQ(paths.getFileFromFolder(PathConfig::ImageFolder, absolute, found, ".wb"), fs::path(absolute));
  EXPECT_TRUE(found);
}

TEST_F(PathConfigTest, UnknownFolderTypeIsReported) {
  PathConfig paths(base, &store);
  paths.registerFolders();
  testsupport::LogCapture capture;
  // Starts as true to prove that the failing call resets it.
  bool found = true;
  EXPECT_EQ(paths.getFileFromFolder(static_cast<PathConfig::FolderType>(9), "x", found), fs::path());
  EXPECT_FALSE(found);
  EXPECT_EQ(capture.count(" [e] Unknown folder type: 9"), 1u);
}

TEST_F(PathConfigTest, InstallFoldersFindResources) {
  const fs::path resources = env.dir() / "share" / "korvane";
  env.dir().write("share/korvane/qml/main.qml", "x");
  // The override is process-wide, which is why TearDown() clears it.
  user_folders::setResourceFolderOverride(resources);
  PathConfig paths(base, &store);
  paths.registerFolders();

  bool found = false;
  EXPECT_EQ(paths.getFileFromInstallFolders("qml/main", found, ".qml"), resources / "qml/main");
  EXPECT_TRUE(found);

  {
    testsupport::LogCapture capture;
    EXPECT_EQ(paths.getFileFromInstallFolders("qml/none.qml", found), fs::path());
    EXPECT_FALSE(found);
    EXPECT_EQ(capture.count(" [e] \"" + (resources / "qml/none.qml").string() + "\" not found"), 1u);
  }

  // Folders are searched in name order; "" stands for the working folder.
  env.dir().write("extra/only-here.txt", "x");
  // Added in reverse name order on purpose: "a-working" must be searched before "b-extra" although
  // it comes second.
  paths.addInstallFolder("b-extra", (env.dir() / "extra").string());
  paths.addInstallFolder("a-working", "");
  // A new capture, so that the count below covers this lookup alone.
  testsupport::LogCapture capture;
  EXPECT_EQ(paths.getFileFromInstallFolders("only-here.txt", found), env.dir() / "extra/only-here.txt");
  EXPECT_TRUE(found);
  // A miss in an earlier folder is logged as an error even though the lookup succeeds in a later
  // one.
  EXPECT_EQ(capture.count(" [e] \"" + (fs::current_path() / "only-here.txt").string() + "\" not found"), 1u);
}

TEST_F(PathConfigTest, DiskCacheFoldersFollowTheLastComponent) {
  const struct {
    std::string value;
    std::string name;
  } cases[] = {{"/elsewhere/R", "R"}, {"relative/R/", "R"}, {"R", "R"}};
  for (const auto& c : cases) {
    // Each round has to set the raw value again, because getDiskCachePath() below overwrites the
    // key.
    store.setString("NETWORK/DISKCACHE_PATH", c.value);
    PathConfig paths(base, &store);
    paths.registerFolders();
    // Only the last component of the setting is used, and a trailing slash is ignored:
    // "relative/R/" gives netcache/R in the user's cache folder.
    const fs::path disk = cache() / "TestVis" / "netcache" / c.name;
    const fs::path persistent = cache() / "TestVis" / "persistents" / c.name;
    EXPECT_EQ(paths.getDiskCachePath(), disk) << c.value;
    EXPECT_EQ(paths.getPersistentDatasetPath(), persistent);
    EXPECT_EQ(paths.getAssetPath(), persistent);
    // The full path is written back to the store. A later call takes its last component, again R,
    // so the folders do not nest deeper each time.
    EXPECT_EQ(store.getString("NETWORK/DISKCACHE_PATH"), disk.string());
    // Asking again, now over the full folder, gives the same folders.
    EXPECT_EQ(paths.getDiskCachePath(), disk);
    EXPECT_EQ(paths.getPersistentDatasetPath(), persistent);
  }
}

TEST_F(PathConfigTest, PerUserFolders) {
  PathConfig paths(base, &store);
  testsupport::LogCapture capture;
  // An empty name stands for the application name. A given name such as "logs" replaces it, so
  // that folder lies beside TestVis and not inside it.
  EXPECT_EQ(paths.getApplicationDataPath(""), data() / "org.example.viewer" / "TestVis");
  EXPECT_EQ(capture.count(" [i 10] $HOME=" + env.home().string()), 1u);
  EXPECT_EQ(paths.getApplicationDataPath("logs"), data() / "org.example.viewer" / "logs");
  EXPECT_EQ(paths.getApplicationCachePath(), cache() / "TestVis");
  // Photos are user data, beside the tracks, not in the cache.
  EXPECT_EQ(paths.getTrackImagesPath(), data() / "org.example.viewer" / "TestVis" / "track_images");
  // Asking for the path does not create the folder.
  EXPECT_FALSE(fs::exists(paths.getTrackImagesPath()));

  EXPECT_EQ(paths.getDataCachePath(), data() / "org.example.viewer" / "TestVis");
  EXPECT_FALSE(fs::exists(paths.getDataCachePath()));
  store.setString("DATA_CACHE_PATH", (env.dir() / "datacache").string());
  // A configured data cache folder is created by the call, unlike the default one just checked.
  EXPECT_EQ(paths.getDataCachePath(), env.dir() / "datacache");
  EXPECT_TRUE(fs::is_directory(env.dir() / "datacache"));

  // The temporary folder is created on every call.
  const fs::path tmp = paths.getTemporaryDataPath();
  EXPECT_EQ(tmp, cache() / "TestVis" / "tmp");
  // Removes the empty folder so that the next call has to make it again; a remembered path alone
  // would not pass.
  fs::remove(tmp);
  EXPECT_EQ(paths.getTemporaryDataPath(), tmp);
  EXPECT_TRUE(fs::is_directory(tmp));
}

TEST_F(PathConfigTest, TemporaryFolderKeepsTheFirstApplicationName) {
  PathConfig first(base, &store);
  // This call fixes the folder for the rest of the process. A later configuration with another
  // application name gets its own cache path but still shares this temporary folder.
  const fs::path tmp = first.getTemporaryDataPath();
  INIFile other;
  other.setString("PACKAGENAME", "org.example.viewer");
  other.setString("REGISTRY_APPNAME", "Other");
  PathConfig second(base, &other);
  EXPECT_EQ(second.getApplicationCachePath(), cache() / "Other");
  EXPECT_EQ(second.getTemporaryDataPath(), tmp);
}

TEST_F(PathConfigTest, XdgDefaultsAndRelativeValues) {
  env.setVariable("XDG_DATA_HOME", std::nullopt);
  env.setVariable("XDG_CACHE_HOME", "relative/cache"); // not absolute: ignored
  PathConfig paths(base, &store);
  // The package name is part of the data path but not of the cache path, so two packages with the
  // same application name share a cache folder.
  EXPECT_EQ(paths.getApplicationDataPath(""), env.home() / ".local/share/org.example.viewer/TestVis");
  EXPECT_EQ(paths.getApplicationCachePath(), env.home() / ".cache/TestVis");
}

TEST_F(PathConfigTest, MissingHomeOrPackageNameThrow) {
  PathConfig paths(base, &store);
  // Removed after construction: the missing key shows up when a path is asked for, not when the
  // PathConfig is made.
  store.deleteParam("PACKAGENAME");
  try {
    paths.getApplicationDataPath("");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no default value available for INI parameter 'PACKAGENAME'");
  }
  EXPECT_THROW(paths.registerFolders(), std::runtime_error);

  // Put back so that the missing HOME is the one remaining cause of failure.
  store.setString("PACKAGENAME", "org.example.viewer");
  // HOME is required even though the XDG variables still name usable folders.
  env.setVariable("HOME", std::nullopt);
  // The whole text is compared, so its spelling has to match the thrown message letter for letter.
  const std::string message = "Unable to retrieve home directory - environement variable $HOME not set.";
  // The unary plus turns each lambda into a plain function pointer; without it the list would mix
  // unrelated types and not compile.
  for (auto getter : {+[](const PathConfig& p) { p.getApplicationCachePath(); },
                      +[](const PathConfig& p) { p.getApplicationDataPath(""); },
                      +[](const PathConfig& p) { p.getDiskCachePath(); },
                      +[](const PathConfig& p) { p.getTemporaryDataPath(); }}) {
    try {
      getter(paths);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// Names joined into per-user folders must stay one component, so that no
// configuration can move the folder the cleanup deletes in.
TEST_F(PathConfigTest, UnusableFolderNamesAreRefused) {
  // A row sets one key and leaves the other unset. For the disk cache path just the last component
  // counts, so "a/b" passes as b while "x/.." fails. "..a" is an ordinary name, since only exactly
  // "." and ".." are special.
  const struct {
    const char* key;
    std::string value;
    bool accepted;
  } cases[] = {
      {"REGISTRY_APPNAME", "..", false},    {"REGISTRY_APPNAME", ".", false},
      {"REGISTRY_APPNAME", "a/b", false},   {"REGISTRY_APPNAME", "", false},
      {"REGISTRY_APPNAME", "My App", true}, {"REGISTRY_APPNAME", "..a", true},
      {"NETWORK/DISKCACHE_PATH", "x/..", false}, {"NETWORK/DISKCACHE_PATH", "x/.", false},
      {"NETWORK/DISKCACHE_PATH", "/", false},    {"NETWORK/DISKCACHE_PATH", "", false},
      {"NETWORK/DISKCACHE_PATH", "a/b", true},
  };
  for (const auto& c : cases) {
    // A new store per row keeps one row's values, including the path written back by
    // getDiskCachePath(), out of the next.
    INIFile local;
    local.setString("PACKAGENAME", "p");
    local.setString(c.key, c.value);
    PathConfig paths(base, &local);
    if (c.accepted) {
      EXPECT_NO_THROW(paths.getDiskCachePath()) << c.key << "=" << c.value;
      // An accepted row is finished here; the block below expects an exception.
      continue;
    }
    try {
      paths.getDiskCachePath();
      ADD_FAILURE() << c.key << "=" << c.value << " accepted";
    } catch (const std::runtime_error& e) {
      // The message must name the key at fault, so that a user can find the bad setting.
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
  }
}

TEST_F(PathConfigTest, RegisteringFoldersCreatesNone) {
  PathConfig paths(base, &store);
  // Lists the whole tree below the test folder. The iteration order is unspecified, so the list is
  // sorted to make two snapshots comparable.
  auto entries = [this] {
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(env.dir().path()), end; it != end; ++it)
      found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<fs::path> before = entries();
  std::size_t creating = 0;
  {
    testsupport::LogCapture capture;
    paths.registerFolders();
    // Read while the capture is still alive and checked after its scope has ended.
    creating = capture.count("Creating track images directory");
  }
  EXPECT_EQ(creating, 0u);
  EXPECT_EQ(entries(), before);
  // Shows that folders were really registered; otherwise the unchanged tree would prove nothing.
  EXPECT_FALSE(paths.getSearchPaths(PathConfig::ImageFolder).empty());
  // The temporary folder's name is fixed without making it.
  EXPECT_EQ(temporary_data::folder(paths), cache() / "TestVis" / "tmp");
  EXPECT_EQ(entries(), before);
}

TEST_F(PathConfigTest, TrackImagesOfTheCacheFolderMoveToTheDataFolder) {
  const fs::path old = cache() / "TestVis" / "track_images";
  env.dir().write("xdg-cache/TestVis/track_images/photo.jpg", "jpeg");
  PathConfig paths(base, &store);
  paths.registerFolders();
  // The old folder itself must be gone, not just emptied.
  EXPECT_FALSE(fs::exists(old));
  const fs::path moved = data() / "org.example.viewer" / "TestVis" / "track_images" / "photo.jpg";
  ASSERT_TRUE(fs::is_regular_file(moved));
  // A second start finds them in place and moves nothing back.
  env.dir().write("xdg-cache/TestVis/track_images/stray.jpg", "jpeg");
  // The move happens at most once: with the data folder in place, a new file in the old folder
  // stays where it is.
  paths.registerFolders();
  EXPECT_TRUE(fs::is_regular_file(moved));
  EXPECT_TRUE(fs::is_regular_file(old / "stray.jpg"));
}

TEST(UserFolders, ResourceFolderSearchAndOverride) {
  // Taken before the override is set, to compare with the result after it is cleared.
  const fs::path searched = user_folders::resourceFolder();
  ASSERT_FALSE(searched.empty());
  EXPECT_TRUE(searched.is_absolute());
  // Installed next to the binary, or a "resources" folder above it in a build.
  EXPECT_TRUE(searched.filename() == "resources" || searched.parent_path().filename() == "share") << searched;

  testsupport::TempDir dir;
  user_folders::setResourceFolderOverride(dir.path());
  EXPECT_EQ(user_folders::resourceFolder(), dir.path());
  // An empty path clears the override and brings the search back. There is no fixture here to do
  // it, and a leftover override would reach later cases in the same process.
  user_folders::setResourceFolderOverride(fs::path());
  EXPECT_EQ(user_folders::resourceFolder(), searched);
}
