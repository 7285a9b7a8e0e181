/*
 * Loads files and images by name and prepares the folder they are read from. The constructor runs
 * extractAssets, which checks a marker file: without the expected value it sets the folder up and
 * writes the marker, otherwise it hands each configured source and destination pair to
 * extractAsset. The lookups keep no cache, so each call searches the disk afresh. Failures come
 * back as false or as an empty string. The provider at the end builds the loader from a leased
 * ConfigurationAPI.
 */
#include "engine/regions/FileSystemAssetLoader.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Log.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const ini_parameters::IniParameter<std::string> SETTING_EXTRACTION_DONE_FILENAME(
    "ASSET_LOADER/EXTRACTION_DONE_FILENAME", "extracted_assets");
const ini_parameters::IniParameter<int> SETTING_EXTRACTION_DONE_VALUE("ASSET_LOADER/EXTRACTION_DONE_VALUE", 1);
const ini_parameters::IniParameter<std::string> SETTING_EXTRACT_ASSET("FILE_SYSTEM_ASSET_LOADER/EXTRACT_ASSET");
const ini_parameters::IniParameter<std::string> SETTING_EXTRACT_DESTINATION(
    "FILE_SYSTEM_ASSET_LOADER/EXTRACT_DESTINATION");

// Uses the error_code overload, so a path that cannot be examined counts as absent instead of
// throwing out of a lookup.
bool existsNoThrow(const fs::path& path) {
  boost::system::error_code ec;
  return fs::exists(path, ec);
}

} // namespace

// m_assetPath is initialized from the member m_configuration, because the parameter has already
// been moved from. This relies on m_configuration being declared before m_assetPath in the class.
FileSystemAssetLoader::FileSystemAssetLoader(std::shared_ptr<ConfigurationAPI> configuration)
    : m_configuration(std::move(configuration)),
      m_assetPath(m_configuration->getPaths().getPersistentDatasetPath().string()) {
  // A failed preparation is logged; the loader still reads the install folders.
  extractAssets(m_configuration->getConfiguration());
}

FileSystemAssetLoader::~FileSystemAssetLoader() = default;

// On success the caller owns data and must free it with delete[], since it comes from an array
// new. On failure data is null and size is 0.
bool FileSystemAssetLoader::loadAsset(const std::string& name, char*& data, unsigned& size) const {
  const PathConfig& paths = m_configuration->getPaths();
  fs::path path = paths.getAssetPath() / name;
  if (!existsNoThrow(path)) {
    bool found = false;
    const fs::path installed = paths.getFileFromInstallFolders(name, found, "");
    // When the install folders lack the file too, the name itself is tried as a path, and opening
    // the stream decides whether it exists.
    path = found ? installed : fs::path(name);
  }

  data = nullptr;
  size = 0;
  std::ifstream in(path.string(), std::ios::binary);
  if (!in) {
    LOG_ERROR("Error opening file " << name);
    return false;
  }
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, so the sign must be checked before the value is cast to an unsigned
  // type.
  const std::streamoff end = in.tellg();
  if (end < 0)
    return false;
  // Assets past 4 GiB cannot be described by the unsigned size.
  if (static_cast<unsigned long long>(end) > 0xFFFFFFFFull) {
    LOG_ERROR("Error during read from " << name);
    return false;
  }
  const unsigned length = static_cast<unsigned>(end);
  // The unique_ptr frees the block if the read falls short; ownership leaves it only after a
  // complete read. An empty file succeeds with a non-null pointer and size 0.
  std::unique_ptr<char[]> buffer(new char[length]);
  in.seekg(0, std::ios::beg);
  if (!in.read(buffer.get(), length)) {
    LOG_ERROR("Error during read from " << name);
    return false;
  }
  data = buffer.release();
  size = length;
  return true;
}

std::string FileSystemAssetLoader::locateImage(const std::string& name) const {
  if (existsNoThrow(name))
    return name;
  bool found = false;
  const fs::path located = m_configuration->getPaths().getFileFromFolder(PathConfig::ImageFolder, name, found, "");
  return found ? located.string() : std::string();
}

bool FileSystemAssetLoader::loadImage(const std::string& name, ImageBuffer*& image) const {
  image = nullptr;
  const std::string located = locateImage(name);
  if (located.empty()) {
    LOG_ERROR("Could not locate image " << name);
    return false;
  }
  // The qualified call runs the base class version with the resolved path. An unqualified call
  // would dispatch back to this override and recurse.
  return AssetLoaderAPI::loadImage(located, image);
}

bool FileSystemAssetLoader::hasAsset(const std::string& name) const {
  if (existsNoThrow(name))
    return true;
  bool found = false;
  m_configuration->getPaths().getFileFromInstallFolders(name, found, "");
  return found;
}

bool FileSystemAssetLoader::extractAsset(const std::string& source, const std::string& destination) const {
  bool found = false;
  const fs::path located = m_configuration->getPaths().getFileFromInstallFolders(source, found, "");
  if (!found)
    return false;

  boost::system::error_code ec;
  const std::time_t sourceTime = fs::last_write_time(located, ec);
  if (ec)
    return false;
  const fs::path target(destination);
  if (existsNoThrow(target)) {
    const std::time_t targetTime = fs::last_write_time(target, ec);
    // Equal times count as up to date: with a source time of 1000, a target of 1000 is kept and
    // one of 999 is overwritten. If the target's time cannot be read, the file is copied as well.
    if (!ec && targetTime >= sourceTime) {
      LOG_INFO(50, "File " << destination << " exists and is up to date, skipping extraction.");
      return true;
    }
    LOG_ERROR("Overwriting " << destination << " with " << source << ", because our version is newer.");
  }

  try {
    // The path is made absolute first because a bare file name has an empty parent path, which
    // names no directory to create.
    fs::create_directories(fs::absolute(target).parent_path());
  } catch (const std::runtime_error& e) {
    LOG_ERROR("Error creating directory: " << e.what());
    return false;
  }
  fs::copy_file(located, target, fs::copy_option::overwrite_if_exists, ec);
  return !ec;
}

bool FileSystemAssetLoader::extractAssets(const INIFile& configuration) const {
  const fs::path marker = fs::path(m_assetPath) / configuration.get(SETTING_EXTRACTION_DONE_FILENAME);
  const int expected = configuration.get(SETTING_EXTRACTION_DONE_VALUE);

  bool prepared = false;
  if (existsNoThrow(marker)) {
    int value = 0;
    std::ifstream in(marker.string());
    in >> value;
    // A marker without a readable number counts as 0, which differs from the default expected
    // value of 1 and so leads to a new preparation.
    if (!in)
      value = 0;
    if (value == expected)
      prepared = true;
    else
      LOG_ERROR("ExtractionDone file found but didn't contain valid value");
  }

  if (!prepared) {
    try {
      fs::create_directories(m_assetPath);
    } catch (const std::runtime_error& e) {
      LOG_ERROR("Error creating directory: " << e.what());
      return false;
    }
    renameFolderEntries(std::filesystem::path(m_assetPath), false);
    // The marker is written after the folder exists, so a start that fails to create the folder
    // leaves no marker and the next start tries again.
    std::ofstream out(marker.string(), std::ios::trunc);
    out << expected;
    return true;
  }

  const std::vector<std::string> sources = configuration.getGroup(SETTING_EXTRACT_ASSET, 0);
  const std::vector<std::string> destinations = configuration.getGroup(SETTING_EXTRACT_DESTINATION, 0);
  if (sources.size() != destinations.size()) {
    LOG_ERROR("File and destination arrays do not match in size.");
    return false;
  }
  // Entries are paired by index. A pair that fails is logged and the loop goes on, so the result
  // is true even if some files were not copied.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    const std::string& destination = destinations[i];
    if (!hasAsset(source))
      LOG_ERROR("Could not locate file " << source << " in asset folder.");
    else
      LOG_INFO(100, "Found " << source << ", extracting to " << destination << "!");
    if (extractAsset(source, destination))
      LOG_INFO(50, "Succesfully extracted " << source);
    else
      LOG_ERROR("Error extracting " << source << " to " << destination);
  }
  return true;
}

FileSystemAssetLoaderProvider::FileSystemAssetLoaderProvider()
    : SubsystemAPIProvider<AssetLoaderAPI>("AssetLoaderAPI", "vanilla") {
  addDependency("ConfigurationAPI");
}

bool FileSystemAssetLoaderProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                      std::shared_ptr<AssetLoaderAPI>& out) {
  return createCatching(subsystem, false, [&] {
    std::shared_ptr<ConfigurationAPI> configuration = subsystem->getManager()->leaseAPI<ConfigurationAPI>();
    out = std::make_shared<FileSystemAssetLoader>(configuration);
    return true;
  });
}

void registerAssetLoaderAPIProviders() {
  static FileSystemAssetLoaderProvider theAssetLoaderProvider;
}
