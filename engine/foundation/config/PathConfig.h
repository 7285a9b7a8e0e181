#pragma once
// Every question of the engine about where files are: the search folders of
// a dataset by type, the install folders of the program, and the per-user
// folders (application data, caches, disk cache, persistent dataset files,
// temporary files, track images).
//
// The folder and install registries are process-wide: every PathConfig made
// in the process adds to them, and folders registered first are searched
// first. They are written while a configuration service is built and read by
// lookups from any thread; a lock keeps the two apart.

#include "engine/foundation/ini/IniParameter.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>
#include <vector>

class INIFile;

class PathConfig {
public:
  enum FolderType {
    ImageFolder = 0,
    MeshFolder = 1,
    CadMeshFolder = 2,
    TerrainFolder = 3,
    OverviewMapFolder = 4,
    HtmlFolder = 5,
    ShapeFolder = 6,
    FontFolder = 7,           // configured and system font folders
    ApplicationFontFolder = 8 // configured font folders only
  };

  // `store` is not owned and must outlive this object.
  PathConfig(const boost::filesystem::path& basePath, INIFile* store);

  // Registers the install folder, writes the derived folder keys
  // ("APP_DATA_PATH", "ASSET_PATH", "CACHE_PATH", "NETWORK/DATASET_PERSISTENTS",
  // "NETWORK/DISKCACHE_PATH") and registers the search folders. Creates no
  // folder: photos left in the old cache place move to the track images
  // folder, which the first photo stored makes. Throws when HOME is unset,
  // PACKAGENAME is missing or a folder name component is unusable.
  void registerFolders();

  // Sets install folder `name` to `folder` made absolute against the working folder.
  void addInstallFolder(const std::string& name, const std::string& folder);
  // Adds one folder, made absolute against the base path.
  void registerFolderType(int type, const std::string& folder);
  // Adds the folders a setting names: its list items, then the plain key
  // (or its default) when not empty.
  void registerFolderType(FolderType type, const ini_parameters::IniParameter<std::string>& setting);
  void setupFontFolders();

  std::vector<boost::filesystem::path> getSearchPaths(FolderType type) const;
  // The first folder of the type holding name + suffix; the result carries
  // no suffix. `found` tells whether the result is usable.
  boost::filesystem::path getFileFromFolder(FolderType type, const std::string& name, bool& found,
                                            const std::string& suffix = std::string()) const;
  boost::filesystem::path getFileFromInstallFolders(const boost::filesystem::path& relative, bool& found,
                                                    const std::string& suffix = std::string()) const;

  // Per-user folders. All throw std::runtime_error when HOME is not set.
  boost::filesystem::path getApplicationDataPath(const std::string& sub) const;
  boost::filesystem::path getApplicationCachePath() const;
  // Fixed by the first call in the process; created on every call.
  boost::filesystem::path getTemporaryDataPath() const;
  boost::filesystem::path getTrackImagesPath() const;
  boost::filesystem::path getDiskCachePath() const;
  boost::filesystem::path getPersistentDatasetPath() const;
  boost::filesystem::path getAssetPath() const;
  // "DATA_CACHE_PATH" (created) when set, else the application data folder.
  boost::filesystem::path getDataCachePath() const;

  // Deletes, below `dir`, regular files older than maxAge, broken links and
  // special files, then removes the folders left empty (`dir` included).
  // Never descends through a link: only the tree below `dir` is touched.
  void cleanupDirectory(const boost::filesystem::path& dir,
                        const boost::posix_time::time_duration& maxAge) const;

  const boost::filesystem::path& getBasePath() const { return m_basePath; }

  // The folder registries and the temporary folder of the process. While an
  // object of this lives, the process has fresh ones, empty and not yet
  // fixed; the earlier ones come back when it goes. Tests give each case
  // the registries of a new process this way; objects live and go in
  // reverse order, while no other thread asks.
  class ProcessFolders {
  public:
    ProcessFolders();
    ~ProcessFolders();
    ProcessFolders(const ProcessFolders&) = delete;
    ProcessFolders& operator=(const ProcessFolders&) = delete;

    struct State;

  private:
    std::unique_ptr<State> m_state;
    State* m_previous;
  };

private:
  // The last component of "NETWORK/DISKCACHE_PATH", checked.
  std::string diskCacheName() const;

  boost::filesystem::path m_basePath;
  INIFile* m_store;
};
