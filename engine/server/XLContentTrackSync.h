#pragma once
// The user's track nodes on the community service and the two-way
// synchronisation of the track manager's tracks with them, images included.
// It keeps the node list of the last list request and the GPX files already
// sent per track; the transfers go through the client's transport and file
// transfers, and what it needs of the session comes in as hooks.
//
// Threads: the callers' worker threads (a synchronisation, a node request)
// and the client's message queue (the end of a live-tracking session
// synchronises its tracks). The user-name thread and the groups' poller
// never call in, but they change the session data the hooks read.
// Locking: m_mutex (recursive: a synchronisation nests node requests) guards
// the node list and the sent GPX files and is held for a whole operation, so
// two synchronisations of one client run one after the other. It comes
// before the transport's lock: a caller that holds the transport's lock
// around a synchronisation takes mutex() first. The track manager and the
// progress callback are called with it held.

#include "engine/server/ServerTrack.h"
#include "engine/server/XLContentFile.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace server_communication {

class TrackManagerAccess;
class XLContentFileTransfers;
class XLContentTransport;

class XLContentTrackSync {
public:
  struct Hooks {
    // The session is logged in.
    std::function<bool()> loggedIn;
    // The logged-in user's name, read under the session's lock: a poller may
    // refresh it meanwhile.
    std::function<std::string()> loggedInUserName;
    // Refreshes the user names (the authors of shared tracks).
    std::function<ActionResponse()> fetchUsers;
    std::function<std::string(std::uint32_t uid)> userName;
    // Fetches the session data again after a node was made.
    std::function<void()> refreshUserData;
  };

  XLContentTrackSync(XLContentTransport& transport, XLContentFileTransfers& files,
                     boost::filesystem::path trackImagesPath, Hooks hooks);
  XLContentTrackSync(const XLContentTrackSync&) = delete;
  XLContentTrackSync& operator=(const XLContentTrackSync&) = delete;

  std::recursive_mutex& mutex() { return m_mutex; }

  // ---- nodes ----
  ActionResponse getServerNodeList();
  ServerTrackActionResponse createServerNode(TrackManagerAccess& trackManager, int trackId, std::uint32_t gpxFid);
  std::string getTrackType(TrackManagerAccess& trackManager, int trackId) const;
  bool tracksDiffer(TrackManagerAccess& trackManager, int trackId, const ServerTrack& node,
                    boost::optional<std::uint32_t>& gpxFid, std::set<std::uint32_t>& imageFids);
  ServerTrackActionResponse updateServerNode(TrackManagerAccess& trackManager, int trackId, const ServerTrack& node);
  ActionResult deleteTrack(TrackManagerAccess& trackManager, int trackId, SyncTracksProgressCallback* callback);
  std::uint64_t uploadTrack(TrackManagerAccess& trackManager, int trackId);
  std::vector<int> importTrack(const ServerTrack& node, const std::vector<boost::uuids::uuid>& uuids,
                               TrackManagerAccess& trackManager);

  // ---- synchronisation ----
  std::vector<int> uploadTracks(TrackManagerAccess& trackManager, const std::vector<int>& trackIds,
                                SyncTracksProgressCallback* callback);
  std::vector<int> importTracks(TrackManagerAccess& trackManager, const std::vector<int>& trackIds,
                                SyncTracksProgressCallback* callback, bool refresh);
  bool syncTracks(TrackManagerAccess& trackManager, SyncTracksProgressCallback* callback,
                  std::vector<int> trackIds);

private:
  // The server says the node no longer exists (not merely unlisted).
  bool nodeGone(std::uint64_t nid);
  // Steps of syncTracks. Drops the images of the tracks (all when empty)
  // that their server nodes no longer list, and returns the server's images
  // missing here, by node.
  std::multimap<std::uint64_t, std::uint32_t> reconcileTrackImages(TrackManagerAccess& trackManager,
                                                                   const std::vector<int>& trackIds,
                                                                   SyncTracksProgressCallback* callback);
  // Fetches the missing images into the images folder; false when any could
  // not be stored.
  bool downloadMissingImages(TrackManagerAccess& trackManager,
                             const std::multimap<std::uint64_t, std::uint32_t>& missingImages,
                             SyncTracksProgressCallback* callback);
  // Sends the images and links them to their tracks' nodes; false when any
  // did not arrive or link.
  bool uploadImages(TrackManagerAccess& trackManager, const std::multimap<int, XLContentFile>& images);

  XLContentTransport& m_transport;
  XLContentFileTransfers& m_files;
  const boost::filesystem::path m_trackImagesPath;
  const Hooks m_hooks;

  std::recursive_mutex m_mutex;
  // The node list of the last successful list request.
  std::vector<ServerTrack> m_serverTracks;
  // The GPX file sent per track, reused when its node is made.
  std::map<int, std::uint32_t> m_uploadedGpxFids;
};

} // namespace server_communication
