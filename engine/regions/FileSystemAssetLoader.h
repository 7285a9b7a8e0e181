#pragma once
// The asset loader over the file system: a name is read from the asset
// folder (the persistent dataset folder) first and from the install folders
// second. Construction prepares the asset folder on the first start and
// refreshes the configured files from the install folders on later ones.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/interfaces/AssetLoaderAPI.h"

#include <memory>
#include <string>

class ConfigurationAPI;
class INIFile;

class FileSystemAssetLoader : public AssetLoaderAPI {
public:
  explicit FileSystemAssetLoader(std::shared_ptr<ConfigurationAPI> configuration);
  ~FileSystemAssetLoader() override;

  bool loadAsset(const std::string& name, char*& data, unsigned& size) const override;
  // Looks the name up as a path, then in the image folders.
  bool loadImage(const std::string& name, ImageBuffer*& image) const override;

  // First start (marker missing or stale): creates the asset folder, renames
  // its "__dot__" entries and writes the marker. Later starts refresh the
  // listed files. False when the folder cannot be made or the lists differ.
  bool extractAssets(const INIFile& configuration) const;
  // Copies the install-folder file `source` to `destination` unless that is
  // at least as new.
  bool extractAsset(const std::string& source, const std::string& destination) const;
  bool hasAsset(const std::string& name) const;
  // Empty when not found.
  std::string locateImage(const std::string& name) const;

private:
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::string m_assetPath;
};

class FileSystemAssetLoaderProvider : public SubsystemAPIProvider<AssetLoaderAPI> {
public:
  FileSystemAssetLoaderProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<AssetLoaderAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerAssetLoaderAPIProviders();
