#pragma once
// Persistent files as they arrive from the data server: a resource of type
// "persistent_resource" whose item is the file's name. Both roads, the
// synchronous download and the handler for optional files, end in the same
// writer, which replaces the target only once all bytes are on disk.

#include "engine/streaming/NetworkTypeId.h"
#include "engine/streaming/Packet.h"
#include "engine/streaming/ResourceHandler.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace korvaneNet {

class DiskCacheHost;

struct PersistentResource : public Resource {
  explicit PersistentResource(const boost::filesystem::path& path) : path(path) {}

  boost::filesystem::path path;
};

// Writes the bytes into path (creating its folder) through a temporary
// sibling that is renamed into place; false, with nothing left behind, when
// the file cannot be created, written or closed completely. Raises the
// filesystem error when the folder cannot be created.
bool deserialize(utils::ByteBuffer& data, const boost::filesystem::path& path);
bool deserialize(utils::ByteBuffer& data, PersistentResource& resource);

template <> inline std::string network_type_id<PersistentResource>() { return "persistent_resource"; }

// Handles optional files the disk cache asked for; every other name, and
// every name that would leave the persistent folder, is refused.
class PersistentResourceHandler : public ResourceHandler {
public:
  explicit PersistentResourceHandler(DiskCacheHost* cache);

  bool supportsItem(const std::string& item) const override;
  bool handleResource(std::string type, std::string item, const utils::ByteBuffer& data,
                      unsigned offset) override;

private:
  DiskCacheHost* m_cache;
};

// The path in double quotes, a double quote or ampersand inside it preceded
// by an ampersand, as the log lines show paths.
std::string quotedPath(const boost::filesystem::path& path);

} // namespace korvaneNet
