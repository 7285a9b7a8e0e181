/*
 * Resolves shipped files by appending a relative path to the resource folder, without checking
 * that they exist.
 */
#include "app/common/ResourcePaths.h"

#include "engine/foundation/config/UserFolders.h"

namespace resource_paths {

boost::filesystem::path bundleFolder() { return user_folders::resourceFolder(); }

boost::filesystem::path bundleFile(const std::string& relative) { return bundleFolder() / relative; }

} // namespace resource_paths
