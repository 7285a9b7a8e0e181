#pragma once
// The data-server connection as its disk cache sees it (the client
// protocol): where answers from the disk are delivered, where misses and
// optional files are asked for, where the handler of optional files is
// registered, and the synchronous downloads of the persistent files. The
// cache keeps it as a plain pointer and tells it when the cache goes.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/streaming/ResourceHandler.h"

#include <memory>
#include <string>

namespace korvaneNet {

class DiskCache;
class PersistentResourceList;
struct PersistentResource;

class DiskCacheConnection {
public:
  // Unpacks as the flags say and hands the bytes to the handler that claims them.
  virtual bool deliverFromCache(const std::string& type, const std::string& item, ResourceFlags flags,
                                const utils::ByteBuffer& data) = 0;
  // Asks the server; false when nothing was sent.
  virtual bool requestFromServer(const std::string& type, const std::string& item, bool useCache) = 0;
  virtual void addResourceHandler(std::shared_ptr<ResourceHandler> handler) = 0;
  virtual void removeResourceHandler(std::shared_ptr<ResourceHandler> handler) = 0;
  // The cache is going: the connection forgets it when it is its cache.
  virtual void forgetDiskCache(DiskCache* cache) = 0;
  // The collection the persistent files belong to.
  virtual std::string collectionId() const = 0;

  // Past the disk cache, the answer awaited on the calling thread.
  virtual bool receivePersistentList(const std::string& item, PersistentResourceList& list, float timeout) = 0;
  virtual bool receivePersistentFile(const std::string& name, PersistentResource& file, float timeout) = 0;

protected:
  ~DiskCacheConnection() = default;
};

} // namespace korvaneNet
