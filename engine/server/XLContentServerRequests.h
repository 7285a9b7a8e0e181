#pragma once
// The client of the community web service: session, users, files, track
// synchronisation and live tracking. It keeps the operations its callers
// use and forwards them to its parts, one class each: the transport (one
// libcurl handle, the cookie and the token, under one recursive lock that
// every request holds), the session, the accounts, the user names with
// their thread, the file transfers, the track nodes with their
// synchronisation, the live-tracking requests, and the live-tracking groups
// with their poller.
//
// Threads: requests run on the caller's thread; the asynchronous variants on
// a private message queue; the user-name thread and the groups' poller make
// requests of their own. Lock order: the synchronisation's lock, then the
// transport's lock, then the groups' lock, then the positions' leaf lock;
// group callbacks run with none held.
//
// Secrets (the password, the session cookie, the CSRF token and the host's
// authentication) are never written to a log line.

#include "engine/server/LiveTracking.h"
#include "engine/server/XLContentAccounts.h"
#include "engine/server/XLContentGroups.h"
#include "engine/server/XLContentLiveTracking.h"
#include "engine/server/ServerTrack.h"
#include "engine/server/XLContentFile.h"
#include "engine/server/XLContentFileTransfers.h"
#include "engine/server/XLContentReplies.h"
#include "engine/server/XLContentSession.h"
#include "engine/server/XLContentTrackSync.h"
#include "engine/server/XLContentTransport.h"
#include "engine/server/XLContentTypes.h"
#include "engine/server/XLContentUserNames.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ConfigurationAPI;

namespace tmq {
class ThreadedMessageQueue;
}

namespace server_communication {

class TrackManagerAccess;

class XLContentServerRequests {
public:
  explicit XLContentServerRequests(const ConfigurationAPI& configuration);
  // Started offline: every request fails as without a connection, sending
  // nothing.
  void refuseRequests() { m_transport.refuseRequests(); }
  ~XLContentServerRequests();
  XLContentServerRequests(const XLContentServerRequests&) = delete;
  XLContentServerRequests& operator=(const XLContentServerRequests&) = delete;

  std::string getHost() const;
  // The host without scheme and trailing slashes (the port stays).
  std::string getHostName() const;
  void setEncryptedHost(bool encrypted);

  // A fresh token, empty on failure.
  std::string getCSRFToken();
  // Aborts the running transfers and waits until the queue is idle.
  void abortAllTransfers();

  // ---- log-in and session ----
  LoginResult login(const std::string& userName, const std::string& password);
  LoginResult loginViaToken(const std::string& token);
  LoginResult loginViaSession(const std::string& sessionId, const std::string& sessionName);
  ActionResult logout(bool withRequest);
  LoggedInState loggedIn(bool refresh);
  void loggedInAsync(XLContentRequestCallback& callback);
  void resetLoggedInState();
  std::uint32_t getLoggedInUID() const;
  std::string getLoggedInUsername() const;
  bool getLoggedInPremium() const;
  bool loggedInAs(const std::string& sessionId, const std::string& sessionName) const;

  // ---- users ----
  ActionResponse getUsers();
  void requestUserNames();
  void registerUsersRetrievedCallback(UsersRetrievedCallback* callback);
  std::string getUsername(const std::uint32_t& uid) const;
  std::vector<std::string> getUsernames() const;
  std::uint32_t getUID(const std::string& userName) const;
  RegistrationResult registerUser(const std::string& userName, const std::string& password,
                                  const std::string& mail, const std::string& firstName,
                                  const std::string& lastName);
  ResetResult resetPasswordWithUsername(const std::string& text);
  ResetResult resetPasswordWithMailAddress(const std::string& text);

  // ---- files ----
  std::string downloadFile(std::uint32_t fid, const boost::filesystem::path& folder);
  boost::optional<std::uint32_t> uploadFile(const std::string& bytes) const;
  ActionResponse retrieveMaxUploadSize() const;
  void removeDownloadedFile(std::uint32_t fid) const;

  // ---- track nodes ----
  std::vector<ServerTrack> parseTracksNode(const Json::Value& nodes) const;
  ServerTrack parseTrackNode(const Json::Value& node) const;
  ActionResponse getServerNodeList(const std::string& query);
  ServerTrackActionResponse createServerNode(TrackManagerAccess& trackManager, int trackId, std::uint32_t gpxFid);
  std::string getTrackType(TrackManagerAccess& trackManager, const int& trackId) const;
  bool tracksDiffer(TrackManagerAccess& trackManager, const int& trackId, const ServerTrack& node,
                    boost::optional<std::uint32_t>& gpxFid, std::set<std::uint32_t>& imageFids) const;
  ServerTrackActionResponse updateServerNode(TrackManagerAccess& trackManager, int trackId, const ServerTrack& node);
  ActionResult deleteTrack(TrackManagerAccess& trackManager, const int& trackId,
                           SyncTracksProgressCallback* callback);
  std::uint64_t uploadTrack(TrackManagerAccess& trackManager, int trackId);
  std::vector<int> importTrack(const ServerTrack& node, const std::vector<boost::uuids::uuid>& uuids,
                               TrackManagerAccess& trackManager);

  // ---- track synchronisation ----
  std::vector<int> uploadTracks(TrackManagerAccess& trackManager, const std::vector<int>& trackIds,
                                SyncTracksProgressCallback* callback);
  std::vector<int> importTracks(TrackManagerAccess& trackManager, const std::vector<int>& trackIds,
                                SyncTracksProgressCallback* callback, bool refresh);
  bool syncTracks(TrackManagerAccess& trackManager, SyncTracksProgressCallback* callback,
                  std::vector<int> trackIds);

  // ---- live-tracking groups ----
  GroupsActionResponse groupsGet();
  GroupActionResponse groupGet(const std::uint32_t& gid);
  GroupActionResponse groupCreate(const std::string& name, const std::vector<std::uint32_t>& uids);
  GroupActionResponse groupInvite(const std::uint32_t& gid, const std::uint32_t& uid);
  GroupActionResponse groupInvite(const std::uint32_t& gid, const std::vector<std::uint32_t>& uids);
  GroupActionResponse groupAcceptInvitation(const std::uint32_t& gid);
  GroupActionResponse groupLeave(const std::uint32_t& gid);
  GroupActionResponse groupDelete(const std::uint32_t& gid);
  GroupActionResponse groupSetActive(const std::uint32_t& gid, const bool& active);
  // Applies one server view of a group to the cache; its events reach the
  // registered callback once no lock of the client is held any more.
  void updateGroups(const Group& group);
  GroupsActionResponse updateGroupStates();
  // Records the wanted active state of the logged-in user in a group, which
  // updateGroupStates then pushes.
  void setGroupActiveState(std::uint32_t gid, bool active);
  // Starts (or with null stops) polling the groups; a new registration ends
  // the earlier polling thread first.
  void registerGroupsChangeCallback(GroupsChangeCallback* callback);
  std::map<std::uint32_t, Group> getGroups() const;
  // Pauses of the polling thread after a poll and after a failed transfer;
  // tests shorten them.
  void setGroupsPollPauses(std::chrono::milliseconds pause, std::chrono::milliseconds retry) {
    m_liveGroups.setPauses(pause, retry);
  }

  // ---- live positions and sessions ----
  ActionResponse sendPosition(const boost::posix_time::ptime& time, float latitude, float longitude, float height);
  void sendPositionAsync(XLContentRequestCallback& callback, const boost::posix_time::ptime& time, float latitude,
                         float longitude, float height);
  std::uint64_t updatePositions(const boost::posix_time::ptime& since);
  std::int64_t getPositions(const std::uint32_t& gid, boost::posix_time::ptime& since,
                            std::map<std::uint32_t, std::vector<SwigableTrackSample>>& positions);
  ActionResponse endMLTSession(TrackManagerAccess& trackManager, const std::uint32_t& gid);
  void endMLTSessionAsync(MLTSessionCallback& callback, TrackManagerAccess& trackManager, const std::uint32_t& gid);
  void resetPositionRequestsTimestamp();
  void setTrackManager(TrackManagerAccess& trackManager);
  std::size_t getUsernamesCount() const;
  boost::posix_time::ptime positionsSince() const;
  // The live-tracking service's base address, ending in "/".
  std::string getMltHost() const { return m_transport.mltHost(); }

  // Pause of the user-name thread between failed fetches; tests shorten it.
  void setUserNamesRetryPause(std::chrono::milliseconds pause) { m_userNames.setRetryPause(pause); }

  const boost::filesystem::path& cookiePath() const { return m_transport.cookiePath(); }

  // Connect time-out, low-speed abort and reply cap of the community
  // service's requests, and the smaller cap of the live-tracking service's.
  static constexpr ReplyLimits s_replyLimits = XLContentTransport::s_replyLimits;
  static constexpr std::uint64_t s_liveTrackingReplyBytes = XLContentTransport::s_liveTrackingReplyBytes;

private:
  // Ends the transfers, the user-name thread, the groups polling and the
  // queued jobs, and waits for them: in the destructor, and at the end of
  // the process for a client kept to the end (they log, and the process
  // closes its logs first).
  void stopThreads();

  // Const requests (an upload, the server's limits) still use the handle.
  mutable XLContentTransport m_transport;
  XLContentSession m_session{m_transport};
  mutable XLContentFileTransfers m_files;

  // Its thread fetches through this client; stopThreads() ends it before any
  // member it uses goes away.
  XLContentUserNames m_userNames{[this] { return getUsers().result == ActionOk; }};
  XLContentAccounts m_accounts{m_transport, m_session, m_userNames};

  // Track nodes and their synchronisation; const operations (the node
  // comparison) may send a GPX file.
  mutable XLContentTrackSync m_trackSync;

  // The live-tracking requests. Declared before the groups, so that the
  // groups, whose polling thread fetches through them, go first.
  XLContentLiveTracking m_live{m_transport, m_session, m_userNames, m_liveGroups, m_trackSync,
                               [this] { return getUsers(); }};

  // Live-tracking groups. Their lock comes after the transport's and is never
  // held while it is waited for; callbacks run with neither held. The
  // polling thread uses this client; stopThreads() ends it first.
  XLContentGroups m_liveGroups{XLContentGroups::Hooks{
      [this] { return groupsGet(); }, [this] { loggedIn(true); }, [this] { return m_session.uidUnlocked(); },
      [this] { m_live.resetPositionRequestsTimestamp(); }}};

  std::unique_ptr<tmq::ThreadedMessageQueue> m_messageQueue;
};

} // namespace server_communication
