#pragma once
// What the cache's own parts (its thread's tasks, its index and the handler
// of optional persistent files) ask of the disk cache that owns them, so
// that none of them needs the cache whole. They keep it as a plain pointer;
// the cache outlives them, since it owns them.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/streaming/ResourceIdentifier.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace korvaneNet {

class DiskCacheManager;

class DiskCacheHost {
public:
  // A name from the server that stays inside the folder it is joined to:
  // relative, no "." or ".." parts, no empty parts, no backslash, no NUL.
  static bool isSafeRelativeName(const std::string& name);

  // ---- the thread's tasks ----
  virtual DiskCacheManager& getManager() = 0;
  virtual void noteCacheAccess() = 0;
  virtual boost::filesystem::path getPathFor(ResourceIdentifier id) const = 0;
  virtual bool retrieve(ResourceIdentifier id, utils::ByteBuffer& data) = 0;
  virtual std::uint32_t touch(ResourceIdentifier id) = 0;
  virtual bool deliver(const std::string& type, const std::string& item, const utils::ByteBuffer& data,
                       bool descramble, bool inflate) = 0;
  virtual bool deliver(const std::string& type, const std::string& item, const utils::ByteBuffer& data) = 0;
  virtual void loadFailed(const std::string& type, const std::string& item) = 0;

  // ---- the index ----
  virtual void remove(ResourceIdentifier id) = 0;

  // ---- the handler of optional persistent files ----
  virtual bool hasOptionalRequest(const std::string& name) = 0;
  virtual boost::filesystem::path getPersistentPath(const std::string& relative) const = 0;
  virtual void optionalPersistentResourceFinished(const std::string& name, bool written) = 0;

protected:
  ~DiskCacheHost() = default;
};

} // namespace korvaneNet
