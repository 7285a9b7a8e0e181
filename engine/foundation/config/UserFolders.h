#pragma once
// Where per-user files and the installed resources live on this platform.
// The rest of the engine asks PathConfig for its folders; only this layer
// knows the platform's layout:
//   application data  $XDG_DATA_HOME  (default $HOME/.local/share)
//   caches            $XDG_CACHE_HOME (default $HOME/.cache)
//   resources         <prefix>/share/korvane next to the installed binary, or
//                     a "resources" folder of the build tree
// An XDG variable counts only when it holds an absolute path.

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace user_folders {

// The value of $HOME. Throws std::runtime_error "Unable to retrieve home
// directory - environement variable $HOME not set." when it is not set.
std::string homeFolder();

// Roots under which the application's own sub-folders are made. Both need
// HOME to be set, as every per-user folder does.
boost::filesystem::path dataRoot();
boost::filesystem::path cacheRoot();

// Font folders searched after the configured ones: the user's own first
// (empty when HOME is not set), then the system's with the folders below
// them.
boost::filesystem::path userFontFolder();
std::vector<boost::filesystem::path> systemFontFolders();

// The folder of the resources installed with the program. Never empty: when
// nothing is found it names the installed location all the same.
boost::filesystem::path resourceFolder();
// Makes resourceFolder() answer `folder` (tests, relocated installs); an
// empty path restores the search.
void setResourceFolderOverride(const boost::filesystem::path& folder);

// Throws std::runtime_error naming `what` unless `name` is usable as one
// path component: not empty, not "." or "..", without "/" or NUL.
void checkPathComponent(const std::string& name, const std::string& what);

} // namespace user_folders
