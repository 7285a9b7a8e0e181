#pragma once
// The engine service that reads the application's asset files by relative
// name: raw bytes, decoded images and textures. Only loadAsset is left to an
// implementation; the image and texture forms decode what it reads, choosing
// the codec by the name's extension.
//
// Ownership: loadAsset hands out a new[] buffer (free with delete[]),
// loadImage an ImageBuffer and loadTexture a TextureMapImage that owns its
// image; the caller owns each. Implementations keep no changing state after
// construction, so every call may come from any thread.

#include "engine/foundation/util/Log.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/texture/TextureMap.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

class AssetLoaderAPI {
public:
  virtual ~AssetLoaderAPI() = default;

  // On failure data is null and size 0.
  virtual bool loadAsset(const std::string& name, char*& data, unsigned& size) const = 0;

  // Null on failure; an encoding no codec decodes fails without a log line.
  virtual bool loadImage(const std::string& name, ImageBuffer*& image) const {
    image = nullptr;
    char* data = nullptr;
    unsigned size = 0;
    if (!loadAsset(name, data, size))
      return false;
    std::unique_ptr<char[]> bytes(data);
    ImageCodec codec;
    const ImageCodec::ImageEncoding encoding = codec.detectStreamFormatFromFilename(name.c_str());
    if (!ImageCodec::codecCanDecode(encoding))
      return false;
    auto decoded = std::make_unique<ImageBuffer>();
    decoded->init(0, 0, STORAGE_I888);
    codec.setStreamBuffer(bytes.get(), size);
    codec.setStreamFormat(encoding);
    codec.setImageBuffer(decoded.get());
    if (!codec.decode())
      return false;
    image = decoded.release();
    return true;
  }

  // Null on failure.
  virtual bool loadTexture(const std::string& name, TextureMap*& texture) const {
    texture = nullptr;
    ImageBuffer* image = nullptr;
    if (!loadImage(name, image))
      return false;
    texture = new TextureMapImage(image, TextureMap::OWNS_INPUT);
    return true;
  }

  // Renames entries whose names begin with "__dot__" to begin with "."
  // instead (archives and packagers drop leading dots). A failed rename is
  // logged and the pass goes on; a folder that cannot be opened throws.
  virtual void renameFolderEntries(const std::filesystem::path& folder, bool recursive) const {
    static const std::string prefix = "__dot__";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::filesystem::path original = entry.path();
      const std::string name = original.filename().string();
      if (name.compare(0, prefix.size(), prefix) == 0) {
        std::error_code error;
        std::filesystem::rename(original, original.parent_path() / ("." + name.substr(prefix.size())),
                                error);
        if (error)
          LOG_ERROR(error.message());
      }
      std::error_code ignored;
      if (recursive && std::filesystem::is_directory(original, ignored))
        renameFolderEntries(original, true);
    }
  }
};

// Registers the provider of the file-system loader (engine_regions), for the
// engine facade and for tests that start the service like it does.
void registerAssetLoaderAPIProviders();
