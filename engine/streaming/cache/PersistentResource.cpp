/*
 * Puts received persistent files on disk. An optional file enters at handleResource, which checks
 * type and name against the cache's requests, resolves the target path, drops the bytes before
 * offset and passes the rest to deserialize. The outcome goes back through
 * optionalPersistentResourceFinished, so the cache hears of a failed write too.
 */
#include "engine/streaming/cache/PersistentResource.h"

#include "engine/foundation/registry/FileUpdateJobRegistry.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/cache/DiskCacheHost.h"

#include <boost/filesystem.hpp>

#include <fstream>

namespace fs = boost::filesystem;

namespace korvaneNet {

std::string quotedPath(const fs::path& path) {
  std::string text = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '&')
      text += '&';
    text += c;
  }
  return text + "\"";
}

bool deserialize(utils::ByteBuffer& data, const fs::path& path) {
  if (path.has_parent_path())
    fs::create_directories(path.parent_path());
  fs::path part = path;
  // The suffix is appended to the full name, so the temporary file lies in the target's folder and
  // the rename stays within one directory.
  part += ".korvane-part";
  std::ofstream out(part.string(), std::ios::binary | std::ios::trunc);
  if (!out) {
    LOG_WARNING(1, "Unable to create File: " << quotedPath(path));
    return false;
  }
  if (data.size())
    out.write(reinterpret_cast<const char*>(data.data()), data.size());
  out.close();
  boost::system::error_code ec;
  // Tested after close, because closing flushes the buffer and a full disk may show only then.
  if (out.fail()) {
    LOG_WARNING(1, "Unable to write File: " << quotedPath(path));
    fs::remove(part, ec);
    return false;
  }
  fs::rename(part, path, ec);
  if (ec) {
    // Logged before the cleanup, because remove overwrites ec.
    LOG_WARNING(1, "Unable to create File: " << quotedPath(path) << ": " << ec.message());
    fs::remove(part, ec);
    return false;
  }
  FileUpdateJobRegistry::instance()->notifyFileUpdate(path.string());
  return true;
}

bool deserialize(utils::ByteBuffer& data, PersistentResource& resource) {
  return deserialize(data, resource.path);
}

PersistentResourceHandler::PersistentResourceHandler(DiskCacheHost* cache)
    : ResourceHandler("persistent_resource", std::string()), m_cache(cache) {}

bool PersistentResourceHandler::supportsItem(const std::string& item) const {
  return DiskCacheHost::isSafeRelativeName(item) && m_cache->hasOptionalRequest(item);
}

bool PersistentResourceHandler::handleResource(std::string type, std::string item, const utils::ByteBuffer& data,
                                               unsigned offset) {
  if (type != getSupportedType() || !supportsItem(item)) {
    LOG_WARNING(1, "PersistentResourceHandler: refusing unrequested resource " << type << "/" << item);
    return false;
  }
  const fs::path target = m_cache->getPersistentPath(item);
  PersistentResource resource(target);
  utils::ByteBuffer bytes = data;
  if (offset != 0) {
    // With 10 bytes and offset 4, the last 6 are copied; an offset at or past the end gives 0
    // instead of wrapping round.
    const unsigned size = offset < data.size() ? data.size() - offset : 0;
    bytes = utils::ByteBuffer::copyOf(size ? data.data() + offset : nullptr, size);
  }
  const bool written = deserialize(bytes, resource);
  m_cache->optionalPersistentResourceFinished(item, written);
  // True means the resource was accepted, even when writing it failed.
  return true;
}

} // namespace korvaneNet
