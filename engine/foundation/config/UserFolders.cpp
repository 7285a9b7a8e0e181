/*
 * Works out folders from the environment, the location of the running program and fixed system
 * paths. The per-user roots share one lookup that needs HOME, while the resource folder comes from
 * an override if one is set and otherwise from a search that starts at the executable. Nothing is
 * created here, and a returned folder need not exist.
 */
#include "engine/foundation/config/UserFolders.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace user_folders {

namespace {

const char* const kInstallPackage = "korvane";

// Guards s_resourceOverride, which may be set on one thread while another asks for the resource
// folder.
std::mutex s_overrideMutex;
fs::path s_resourceOverride;

fs::path xdgFolder(const char* variable, const char* fallbackBelowHome) {
  // Asked for before the variable is looked at, so a missing HOME throws even when the XDG
  // variable alone would do.
  const fs::path home = homeFolder();
  const char* value = std::getenv(variable);
  if (value && *value) {
    fs::path folder(value);
    if (folder.is_absolute())
      return folder;
  }
  return home / fallbackBelowHome;
}

// The /proc link gives the program's real place whatever the working directory is; the working
// directory is only the fallback when the link cannot be read.
fs::path executableFolder() {
  boost::system::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty())
    return fs::current_path();
  return exe.parent_path();
}

bool isFolder(const fs::path& folder) {
  boost::system::error_code ec;
  return fs::is_directory(folder, ec);
}

} // namespace

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (!home)
    throw std::runtime_error("Unable to retrieve home directory - environement variable $HOME not set.");
  return home;
}

fs::path dataRoot() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

fs::path cacheRoot() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

fs::path userFontFolder() {
  // dataRoot() would throw without HOME; fonts can do without the user's folder, so an empty path
  // is returned instead.
  if (!std::getenv("HOME"))
    return fs::path();
  return dataRoot() / "fonts";
}

std::vector<fs::path> systemFontFolders() {
  std::vector<fs::path> folders;
  // Linux keeps its fonts in folders below these (".../truetype/dejavu"),
  // and a font folder is read one level deep.
  for (const fs::path& root : {fs::path("/usr/local/share/fonts"), fs::path("/usr/share/fonts")}) {
    folders.push_back(root);
    std::vector<fs::path> below;
    boost::system::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      // Direct children of the root have depth 0, so folders down to four levels below the root
      // are listed and nothing deeper is entered.
      if (it.depth() >= 3)
        it.disable_recursion_pending();
      // The status of the entry itself is tested, so a symbolic link to a folder is not listed.
      if (fs::is_directory(it->symlink_status()))
        below.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting makes the search order the same on each
    // run.
    std::sort(below.begin(), below.end());
    folders.insert(folders.end(), below.begin(), below.end());
  }
  const fs::path msttcore("/usr/share/fonts/truetype/msttcorefonts");
  if (std::find(folders.begin(), folders.end(), msttcore) == folders.end())
    folders.push_back(msttcore);
  return folders;
}

fs::path resourceFolder() {
  {
    std::lock_guard<std::mutex> lock(s_overrideMutex);
    if (!s_resourceOverride.empty())
      return s_resourceOverride;
  }
  const fs::path exeFolder = executableFolder();
  // A program in /opt/app/bin looks in /opt/app/share/korvane.
  const fs::path installed = exeFolder.parent_path() / "share" / kInstallPackage;
  if (isFolder(installed))
    return installed;
  // Run from the build: the nearest "resources" folder above the program.
  fs::path folder = exeFolder;
  // Tests the program's own folder and at most four parents, ending early once the root has been
  // tested.
  for (int depth = 0; depth < 5 && !folder.empty(); ++depth) {
    if (isFolder(folder / "resources"))
      return folder / "resources";
    if (folder == folder.root_path())
      break;
    folder = folder.parent_path();
  }
  return installed;
}

void setResourceFolderOverride(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(s_overrideMutex);
  // Made absolute at once, so a later change of working directory does not move the override.
  s_resourceOverride = folder.empty() ? fs::path() : fs::absolute(folder);
}

void checkPathComponent(const std::string& name, const std::string& what) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw std::runtime_error("Invalid folder name '" + name + "' in " + what +
                             ": it must be one path component, not empty, \".\" or \"..\".");
}

} // namespace user_folders
