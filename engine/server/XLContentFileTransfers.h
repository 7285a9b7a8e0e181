#pragma once
// The community service's stored files: fetching one by id (kept in a disk
// cache of downloads), sending bytes as a new file, and the service's upload
// limit that decides which files may be sent at all.
//
// Threads: any thread; every transfer holds the transport's lock for its
// whole run. The upload limit is fetched once and then read without it.

#include "engine/server/XLContentTypes.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace server_communication {

class XLContentTransport;

class XLContentFileTransfers {
public:
  // Downloads land in downloadFolder unless a caller names a folder of its own.
  XLContentFileTransfers(XLContentTransport& transport, boost::filesystem::path downloadFolder);
  XLContentFileTransfers(const XLContentFileTransfers&) = delete;
  XLContentFileTransfers& operator=(const XLContentFileTransfers&) = delete;

  // The file's bytes, from the cache when it holds them; empty on failure.
  std::string download(std::uint32_t fid, const boost::filesystem::path& folder);
  // The new file's id, none when the bytes are over the limit or the
  // transfer failed.
  boost::optional<std::uint32_t> upload(const std::string& bytes);
  ActionResponse retrieveMaxUploadSize();
  // Drops a cached download, so that the next request fetches it anew.
  void removeDownloaded(std::uint32_t fid) const;

private:
  XLContentTransport& m_transport;
  const boost::filesystem::path m_downloadFolder;
  // 0 until the service told it.
  std::atomic<std::uint64_t> m_maxUploadSize{0};
};

} // namespace server_communication
