/*
 * Turns configuration settings and the user's home folders into absolute paths, and finds files in
 * them. registerFolders fills registries shared by the whole process and writes the derived paths
 * back to the store; the lookups then try the registered folders in order. Per-user folders are
 * computed from the store on each call, except the temporary folder, which the first request
 * fixes. cleanupDirectory is independent of the registries and works only on the folder it is
 * given.
 */
#include "engine/foundation/config/PathConfig.h"

#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/TemporaryDataFolder.h"
#include "engine/foundation/config/UserFolders.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>

namespace fs = boost::filesystem;

// Shared by all PathConfig objects of the process; entries only accumulate.
struct PathConfig::ProcessFolders::State {
  // Guards the two folder maps; the temporary path relies on its once_flag instead.
  std::shared_mutex mutex;
  std::multimap<int, std::string> foldersByType;
  // Iterated in name order, so the install folder named "" is tried first.
  std::map<std::string, fs::path> installFolders;
  // Kept in the state and not as a static, so that a fresh State can fix its temporary folder
  // anew.
  std::once_flag temporaryOnce;
  fs::path temporaryDataPath;
};

namespace {

using Registries = PathConfig::ProcessFolders::State;

// Those of the process, unless a ProcessFolders object gave it others.
std::atomic<Registries*> s_current{nullptr};

Registries& registries() {
  static Registries theRegistries;
  Registries* current = s_current.load();
  return current ? *current : theRegistries;
}

// A path that cannot be examined, for instance for lack of permission, counts as absent, so a
// search goes on to the next folder.
bool existsNoThrow(const fs::path& path) {
  boost::system::error_code ec;
  return fs::exists(path, ec);
}

// The modification time of a link itself, which the walk never follows.
bool linkModificationTime(const fs::path& path, std::time_t& time) {
  struct stat info;
  // lstat reads the link's own data, where stat would give the time of its target.
  if (::lstat(path.c_str(), &info) != 0)
    return false;
  time = info.st_mtime;
  return true;
}

} // namespace

// m_state is declared before m_previous, so the new state exists when its pointer is swapped in.
PathConfig::ProcessFolders::ProcessFolders()
    : m_state(std::make_unique<State>()), m_previous(s_current.exchange(m_state.get())) {}

// The destructor body runs before m_state is destroyed, so s_current stops pointing at the state
// before it is freed.
PathConfig::ProcessFolders::~ProcessFolders() { s_current.store(m_previous); }

PathConfig::PathConfig(const fs::path& basePath, INIFile* store) : m_basePath(basePath), m_store(store) {}

// The store must already be loaded, since the paths below depend on PACKAGENAME, REGISTRY_APPNAME
// and NETWORK/DISKCACHE_PATH. If one of them is unusable, the exception leaves before any search
// folder is registered, but the install folder is already in.
void PathConfig::registerFolders() {
  addInstallFolder("", user_folders::resourceFolder().string());

  m_store->setString("APP_DATA_PATH", getApplicationDataPath("").string());
  m_store->setString("ASSET_PATH", getPersistentDatasetPath().string());
  m_store->setString("CACHE_PATH", getDiskCachePath().string());
  m_store->setString("NETWORK/DATASET_PERSISTENTS", getPersistentDatasetPath().string());
  // Keeps the last component, so the folders stay the same when asked again.
  m_store->setString("NETWORK/DISKCACHE_PATH", getDiskCachePath().string());

  registerFolderType(OverviewMapFolder, SETTING_OVERVIEW_MAP_DIR);
  registerFolderType(TerrainFolder, SETTING_TERRAIN_DIR);
  registerFolderType(ImageFolder, SETTING_IMAGE_DIR);
  registerFolderType(MeshFolder, SETTING_MESH_DIR);
  registerFolderType(CadMeshFolder, SETTING_CADMESH_DIR);
  registerFolderType(HtmlFolder, SETTING_HTML_DIR);
  registerFolderType(ShapeFolder, SETTING_SHAPE_DIR);
  setupFontFolders();

  const fs::path trackImages = getTrackImagesPath();
  boost::system::error_code ec;
  // Earlier versions kept the photos in the cache folder: they move once.
  const fs::path oldTrackImages = getApplicationCachePath() / "track_images";
  // An existing new folder is never merged with or replaced by the old one.
  if (fs::is_directory(oldTrackImages, ec) && !fs::exists(trackImages, ec)) {
    fs::create_directories(trackImages.parent_path(), ec);
    // Overwrites the result of create_directories, so a parent that could not be made shows up
    // here as a failed rename. A failure is only logged and the photos stay in the old place.
    fs::rename(oldTrackImages, trackImages, ec);
    if (ec)
      LOG_ERROR("Could not move the track images from " << oldTrackImages << ": " << ec.message());
  }
  // Nothing is created here: the photo folder is made by the first photo
  // stored in it, so a program that only reads a dataset leaves the
  // user's folders as they were.
}

void PathConfig::addInstallFolder(const std::string& name, const std::string& folder) {
  const fs::path absolute = fs::absolute(folder);
  Registries& r = registries();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  // Registering a name again replaces its folder, unlike the search folders, which add up.
  r.installFolders[name] = absolute;
}

void PathConfig::registerFolderType(int type, const std::string& folder) {
  const fs::path base = fs::absolute(m_basePath);
  // With base /data/x, "terrain" becomes /data/x/terrain and "/maps" stays /maps. The case for "."
  // avoids a path ending in "/.".
  const fs::path absolute = folder == "." ? base : fs::absolute(folder, base);
  LOG_INFO(100, "Registering folder " << absolute.string() << " as type " << type);
  Registries& r = registries();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  // A multimap inserts after the entries of the same key: registration order.
  r.foldersByType.emplace(type, absolute.string());
}

// With TERRAIN_DIR_0=a and TERRAIN_DIR_1=b but no plain key, the order is a, b, then the default
// "terrain": list items do not switch the default off.
void PathConfig::registerFolderType(FolderType type, const ini_parameters::IniParameter<std::string>& setting) {
  if (m_store->hasGroup(setting))
    for (const std::string& folder : m_store->getGroup(setting, 0))
      registerFolderType(static_cast<int>(type), folder);
  // A setting with neither a value nor a default, such as DATA_CACHE_PATH, is not read at all.
  if (m_store->hasParam(setting.getKey()) || setting.hasDefault()) {
    const std::string folder = m_store->get(setting);
    if (!folder.empty())
      registerFolderType(static_cast<int>(type), folder);
  }
}

// The configured folders go in before the user's and the system's, so a dataset's own font is
// found ahead of an installed one of the same file name.
void PathConfig::setupFontFolders() {
  registerFolderType(FontFolder, SETTING_FONT_DIR);
  registerFolderType(ApplicationFontFolder, SETTING_FONT_DIR);
  const fs::path userFonts = user_folders::userFontFolder();
  if (!userFonts.empty())
    registerFolderType(FontFolder, userFonts.string());
  // Registered whether or not they exist, as the user's may appear later.
  for (const fs::path& folder : user_folders::systemFontFolders())
    registerFolderType(FontFolder, folder.string());
}

// Returns a copy, so callers touch the file system without holding the lock.
std::vector<fs::path> PathConfig::getSearchPaths(FolderType type) const {
  Registries& r = registries();
  std::shared_lock<std::shared_mutex> lock(r.mutex);
  std::vector<fs::path> folders;
  const auto range = r.foldersByType.equal_range(static_cast<int>(type));
  for (auto it = range.first; it != range.second; ++it)
    folders.emplace_back(it->second);
  return folders;
}

fs::path PathConfig::getFileFromFolder(FolderType type, const std::string& name, bool& found,
                                       const std::string& suffix) const {
  found = false;
  const fs::path direct(name + suffix);
  // An existing absolute name bypasses the folders, even when the type has none registered.
  if (direct.is_absolute() && existsNoThrow(direct)) {
    found = true;
    return fs::path(name);
  }
  const std::vector<fs::path> folders = getSearchPaths(type);
  if (folders.empty()) {
    LOG_ERROR("Unknown folder type: " << static_cast<int>(type));
    return fs::path();
  }
  // When nothing matches, this ends as the path in the last folder tried, returned with `found`
  // false; callers must check the flag, not whether the path is empty.
  fs::path candidate;
  for (const fs::path& folder : folders) {
    candidate = folder / name;
    if (existsNoThrow(folder / (name + suffix))) {
      found = true;
      break;
    }
  }
  return candidate;
}

fs::path PathConfig::getFileFromInstallFolders(const fs::path& relative, bool& found, const std::string& suffix) const {
  found = false;
  std::map<std::string, fs::path> installFolders;
  {
    Registries& r = registries();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    // Copied so that the file checks and logging below do not hold up a writer.
    installFolders = r.installFolders;
  }
  for (const auto& entry : installFolders) {
    if (entry.second.empty())
      continue;
    const fs::path result = fs::absolute(relative, entry.second);
    const fs::path tried = fs::absolute(fs::path(relative.string() + suffix), entry.second);
    if (existsNoThrow(tried)) {
      found = true;
      return result;
    }
    // Logged for each folder missed, even if a later one has the file.
    LOG_ERROR(tried << " not found");
  }
  return fs::path();
}

// `sub` takes the place of the application name and is not put below it: with package p and
// application a, "" gives p/a and "s" gives p/s, both under the data root.
fs::path PathConfig::getApplicationDataPath(const std::string& sub) const {
  const std::string home = user_folders::homeFolder();
  LOG_INFO(10, "$HOME=" << home);
  const std::string package = m_store->get(SETTING_PACKAGENAME);
  user_folders::checkPathComponent(package, "PACKAGENAME");
  const fs::path base = fs::absolute(user_folders::dataRoot()) / package;
  if (!sub.empty())
    return fs::absolute(base / sub);
  const std::string app = m_store->get(SETTING_REGISTRY_APPNAME);
  user_folders::checkPathComponent(app, "REGISTRY_APPNAME");
  return fs::absolute(base / app);
}

fs::path PathConfig::getApplicationCachePath() const {
  const fs::path root = user_folders::cacheRoot();
  const std::string app = m_store->get(SETTING_REGISTRY_APPNAME);
  // The temporary folder below it is cleaned: it must stay inside the cache root.
  user_folders::checkPathComponent(app, "REGISTRY_APPNAME");
  return root / app;
}

fs::path temporary_data::folder(const PathConfig& paths) {
  Registries& r = registries();
  // The first caller's application name decides for the process, and later PathConfig objects get
  // the same folder whatever theirs is. If computing the path throws, call_once leaves the flag
  // unset and the next call tries again.
  std::call_once(r.temporaryOnce,
                 [&paths, &r] { r.temporaryDataPath = fs::absolute(paths.getApplicationCachePath() / "tmp"); });
  return r.temporaryDataPath;
}

fs::path PathConfig::getTemporaryDataPath() const {
  const fs::path folder = temporary_data::folder(*this);
  // Repeated on each call because the folder may have gone since: cleanupDirectory removes even
  // its starting folder when that is left empty.
  fs::create_directories(folder);
  return folder;
}

// Photos are the user's data, kept with the tracks: a cache may be deleted.
fs::path PathConfig::getTrackImagesPath() const { return fs::absolute(getApplicationDataPath("") / "track_images"); }

std::string PathConfig::diskCacheName() const {
  std::string value = m_store->get(SETTING_NETWORK_DISKCACHE_PATH);
  // "a/b/" names the folder b, as "a/b" does.
  while (value.size() > 1 && value.back() == '/')
    value.pop_back();
  const std::string name = fs::path(value).filename().string();
  user_folders::checkPathComponent(name, "NETWORK/DISKCACHE_PATH");
  return name;
}

// A setting of "maps/alps" gives netcache/alps here and persistents/alps in
// getPersistentDatasetPath, so datasets sharing the last component and the application name share
// both folders.
fs::path PathConfig::getDiskCachePath() const {
  return fs::absolute(getApplicationCachePath() / "netcache" / diskCacheName());
}

fs::path PathConfig::getPersistentDatasetPath() const {
  return fs::absolute(getApplicationCachePath() / "persistents" / diskCacheName());
}

fs::path PathConfig::getAssetPath() const { return getPersistentDatasetPath(); }

fs::path PathConfig::getDataCachePath() const {
  if (m_store->hasParam(SETTING_DATA_CACHE_PATH.getKey())) {
    // A relative value is resolved against the working folder, not the dataset's base path as
    // search folders are.
    const fs::path folder = fs::absolute(m_store->get(SETTING_DATA_CACHE_PATH));
    fs::create_directories(folder);
    return folder;
  }
  return getApplicationDataPath("");
}

void PathConfig::cleanupDirectory(const fs::path& dir, const boost::posix_time::time_duration& maxAge) const {
  boost::system::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    LOG_ERROR("Given path does not point to a directory");
    return;
  }
  // With a maxAge of one hour, a file modified exactly 3600 seconds ago stays and one a second
  // older goes.
  const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(maxAge.total_seconds());

  // Breadth first. Only real folders are walked, never a link to one: the
  // walk stays inside `dir` and, being a tree, ends.
  std::vector<fs::path> folders{dir};
  // Deletion waits until the walk is over, so no folder changes while it is being iterated.
  std::vector<fs::path> doomed;
  // Runs by index because the body appends to `folders`, which may invalidate iterators.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    for (fs::directory_iterator it(folders[i]), end; it != end; ++it) {
      const fs::path& entry = it->path();
      const fs::file_status own = fs::symlink_status(entry, ec);
      const bool isLink = !ec && fs::is_symlink(own);
      if (ec)
        continue; // type unreadable: left alone
      const fs::file_status target = isLink ? fs::status(entry, ec) : own;
      if (!ec && fs::is_regular_file(target)) {
        // Follows links, so a link to a file is judged by the age of its target, though only the
        // link is removed.
        const std::time_t modified = fs::last_write_time(entry, ec);
        if (!ec && modified < cutoff)
          doomed.push_back(entry);
      } else if (!ec && fs::is_directory(target)) {
        if (!isLink) {
          folders.push_back(entry);
        } else {
          // The link goes once it is old itself; what it points to stays.
          std::time_t linkTime = 0;
          if (linkModificationTime(entry, linkTime) && linkTime < cutoff)
            doomed.push_back(entry);
        }
      } else if (isLink || (!ec && target.type() != fs::status_unknown)) {
        // Broken links, links to special files and special files themselves.
        doomed.push_back(entry);
      }
    }
  }

  for (const fs::path& entry : doomed)
    fs::remove(entry);

  // Parents come before their children in the list, so going backwards empties from the bottom up:
  // dir, dir/a, dir/a/b is checked as b, a, dir, and each removal can leave the parent empty.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (fs::is_empty(*it))
      fs::remove(*it);
}
