/*
 * Forwards the client's calls to the parts that do the work: the transport, the session, the
 * accounts and user names, the files, the track synchronisation and live tracking. A direct call
 * runs on the caller's thread and returns the part's answer; the Async ones post the same call to
 * the message queue and give the answer to a callback there. The track synchronisation reaches the
 * session and the user names through hooks that capture this object. Teardown depends on order:
 * transfers are told to abort, the threads are stopped, the queue runs empty, and only then is it
 * destroyed.
 */
#include "engine/server/XLContentServerRequests.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/TemporaryDataFolder.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/util/Log.h"
#include "engine/server/ThreadedMessageQueue.h"
#include "engine/server/TrackManagerAccess.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <utility>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace server_communication {

// The folders are made when first written, not here.
XLContentServerRequests::XLContentServerRequests(const ConfigurationAPI& configuration)
    : m_transport(configuration.getConfiguration(),
                  temporary_data::folder(configuration.getPaths()) / "Cookies" / "cookies.txt"),
      m_files(m_transport, temporary_data::folder(configuration.getPaths()) / "gpxTracks"),
      m_trackSync(m_transport, m_files, configuration.getPaths().getTrackImagesPath(),
                  XLContentTrackSync::Hooks{[this] { return m_session.state() == LoggedIn; },
                                            [this] { return getLoggedInUsername(); }, [this] { return getUsers(); },
                                            [this](std::uint32_t uid) { return getUsername(uid); },
                                            [this] { m_session.updateUserData(); }}) {
  // Made in the constructor's body, when every member already exists, since the jobs posted to it
  // work on those members through this.
  m_messageQueue.reset(new tmq::ThreadedMessageQueue);

  // Comes after the queue is made, because stopThreads dereferences m_messageQueue and an exit
  // could call it from here on. The key is this, the same one the destructor cancels with.
  process_exit::stopAtExit(this, [this] { stopThreads(); });
}

XLContentServerRequests::~XLContentServerRequests() {
  // Waits for the stop at exit should it be running on another thread.
  process_exit::cancel(this);
  // Runs whether or not the stop at exit has already happened, so each step of stopThreads has to
  // bear being repeated on the same object.
  stopThreads();
  // Destroyed here by hand, while the session, the live tracking and the other members that its
  // jobs use are still alive.
  m_messageQueue.reset();
}

void XLContentServerRequests::stopThreads() {
  // The user-name thread and a queued job use this object: their transfers
  // end at the next progress report, and both are waited for. A start that
  // comes later is refused; one under way now is waited for below (the
  // polling's through its registration lock).
  m_transport.setAborting(true);
  // Stopped only after the abort flag is up; the other way round, this wait could last as long as
  // a whole transfer. The flag is not lowered again here, unlike in abortAllTransfers.
  m_userNames.stop();
  // Woken, not left to finish its pause: the client waits for it.
  m_liveGroups.stop(true);
  // Comes last of the three waits and covers the jobs of the Async methods, whose lambdas hold
  // this and would otherwise outlive it.
  m_messageQueue->waitForIdle();
}

std::string XLContentServerRequests::getHost() const { return m_transport.host(); }

std::string XLContentServerRequests::getHostName() const { return m_transport.hostName(); }

void XLContentServerRequests::setEncryptedHost(bool encrypted) { m_transport.setEncryptedHost(encrypted); }

std::string XLContentServerRequests::getCSRFToken() { return m_session.fetchToken(); }

void XLContentServerRequests::abortAllTransfers() {
  m_transport.setAborting(true);
  // The flag has to stay up until the queue is idle: lowered earlier, a queued job could miss it
  // and run its transfer to the end. Only queued jobs are waited for, not a direct call running on
  // another thread.
  m_messageQueue->waitForIdle();
  // Lets later requests through again, so the object stays usable after an abort.
  m_transport.setAborting(false);
}

// ---------------------------------------------------------------- session

LoginResult XLContentServerRequests::login(const std::string& userName, const std::string& password) {
  // All three ways to log in end in the same m_session, which the getters below read and whose
  // state the track synchronisation checks through its first hook.
  return m_session.login(userName, password);
}

LoginResult XLContentServerRequests::loginViaToken(const std::string& token) { return m_session.loginViaToken(token); }

LoginResult XLContentServerRequests::loginViaSession(const std::string& sessionId, const std::string& sessionName) {
  return m_session.loginViaSession(sessionId, sessionName);
}

ActionResult XLContentServerRequests::logout(bool withRequest) { return m_session.logout(withRequest); }

LoggedInState XLContentServerRequests::loggedIn(bool refresh) { return m_session.loggedIn(refresh); }

void XLContentServerRequests::loggedInAsync(XLContentRequestCallback& callback) {
  // Captured as a pointer, since capturing the reference by value would copy the callback object.
  // The receiver is not owned and has to live until the job has run.
  XLContentRequestCallback* receiver = &callback;
  // Asks with refresh set to true, and the receiver is called on the queue's thread, not on the
  // thread that made this call.
  m_messageQueue->post([this, receiver] { receiver->onLoggedInResult(loggedIn(true)); });
}

void XLContentServerRequests::resetLoggedInState() { m_session.reset(); }

std::uint32_t XLContentServerRequests::getLoggedInUID() const { return m_session.uid(); }

std::string XLContentServerRequests::getLoggedInUsername() const { return m_session.userName(); }

bool XLContentServerRequests::getLoggedInPremium() const { return m_session.premium(); }

bool XLContentServerRequests::loggedInAs(const std::string& sessionId, const std::string& sessionName) const {
  return m_session.is(sessionId, sessionName);
}

// ---------------------------------------------------------------- users

ActionResponse XLContentServerRequests::getUsers() { return m_accounts.fetchUsers(); }

// Goes to m_userNames and returns no response, whereas getUsers fetches through m_accounts and
// gives its caller the result.
void XLContentServerRequests::requestUserNames() { m_userNames.request(); }

void XLContentServerRequests::registerUsersRetrievedCallback(UsersRetrievedCallback* callback) {
  m_userNames.setReceiver(callback);
}

std::string XLContentServerRequests::getUsername(const std::uint32_t& uid) const { return m_userNames.name(uid); }

std::vector<std::string> XLContentServerRequests::getUsernames() const { return m_userNames.names(); }

std::uint32_t XLContentServerRequests::getUID(const std::string& userName) const {
  const std::uint32_t uid = m_userNames.uid(userName);
  // An unknown name is logged and InvalidUID is still returned, so callers have to test for it
  // before using the value as an id.
  if (uid == InvalidUID)
    LOG_ERROR("Couldn't find any user with the username: " << userName);
  return uid;
}

RegistrationResult XLContentServerRequests::registerUser(const std::string& userName, const std::string& password,
                                                         const std::string& mail, const std::string& firstName,
                                                         const std::string& lastName) {
  return m_accounts.registerUser(userName, password, mail, firstName, lastName);
}

ResetResult XLContentServerRequests::resetPasswordWithUsername(const std::string& text) {
  return m_accounts.resetPassword(text);
}

// Answers without a request, whatever the address; only the user-name variant goes to m_accounts.
ResetResult XLContentServerRequests::resetPasswordWithMailAddress(const std::string&) { return ResetFailed; }

// ---------------------------------------------------------------- files

std::string XLContentServerRequests::downloadFile(std::uint32_t fid, const fs::path& folder) {
  return m_files.download(fid, folder);
}

boost::optional<std::uint32_t> XLContentServerRequests::uploadFile(const std::string& bytes) const {
  return m_files.upload(bytes);
}

ActionResponse XLContentServerRequests::retrieveMaxUploadSize() const { return m_files.retrieveMaxUploadSize(); }

void XLContentServerRequests::removeDownloadedFile(std::uint32_t fid) const { m_files.removeDownloaded(fid); }

// ---------------------------------------------------------------- track nodes

std::vector<ServerTrack> XLContentServerRequests::parseTracksNode(const Json::Value& nodes) const {
  // The namespace qualifier is needed: a bare parseTracksNode would find this member first and
  // call itself without end. The same holds for parseTrackNode below.
  return server_communication::parseTracksNode(nodes);
}

ServerTrack XLContentServerRequests::parseTrackNode(const Json::Value& node) const {
  return server_communication::parseTrackNode(node);
}

// The node list is the last one read, whatever the query.
ActionResponse XLContentServerRequests::getServerNodeList(const std::string&) {
  return m_trackSync.getServerNodeList();
}

ServerTrackActionResponse XLContentServerRequests::createServerNode(TrackManagerAccess& trackManager, int trackId,
                                                                    std::uint32_t gpxFid) {
  return m_trackSync.createServerNode(trackManager, trackId, gpxFid);
}

std::string XLContentServerRequests::getTrackType(TrackManagerAccess& trackManager, const int& trackId) const {
  return m_trackSync.getTrackType(trackManager, trackId);
}

bool XLContentServerRequests::tracksDiffer(TrackManagerAccess& trackManager, const int& trackId,
                                           const ServerTrack& node, boost::optional<std::uint32_t>& gpxFid,
                                           std::set<std::uint32_t>& imageFids) const {
  // gpxFid and imageFids are passed on by non-const reference, so what the comparison writes to
  // them reaches the caller beside the returned bool.
  return m_trackSync.tracksDiffer(trackManager, trackId, node, gpxFid, imageFids);
}

ServerTrackActionResponse XLContentServerRequests::updateServerNode(TrackManagerAccess& trackManager, int trackId,
                                                                    const ServerTrack& node) {
  return m_trackSync.updateServerNode(trackManager, trackId, node);
}

ActionResult XLContentServerRequests::deleteTrack(TrackManagerAccess& trackManager, const int& trackId,
                                                  SyncTracksProgressCallback* callback) {
  return m_trackSync.deleteTrack(trackManager, trackId, callback);
}

std::uint64_t XLContentServerRequests::uploadTrack(TrackManagerAccess& trackManager, int trackId) {
  return m_trackSync.uploadTrack(trackManager, trackId);
}

std::vector<int> XLContentServerRequests::importTrack(const ServerTrack& node,
                                                      const std::vector<boost::uuids::uuid>& uuids,
                                                      TrackManagerAccess& trackManager) {
  return m_trackSync.importTrack(node, uuids, trackManager);
}

// ---------------------------------------------------------------- track synchronisation

std::vector<int> XLContentServerRequests::uploadTracks(TrackManagerAccess& trackManager,
                                                       const std::vector<int>& trackIds,
                                                       SyncTracksProgressCallback* callback) {
  return m_trackSync.uploadTracks(trackManager, trackIds, callback);
}

std::vector<int> XLContentServerRequests::importTracks(TrackManagerAccess& trackManager,
                                                       const std::vector<int>& trackIds,
                                                       SyncTracksProgressCallback* callback, bool refresh) {
  return m_trackSync.importTracks(trackManager, trackIds, callback, refresh);
}

bool XLContentServerRequests::syncTracks(TrackManagerAccess& trackManager, SyncTracksProgressCallback* callback,
                                         std::vector<int> trackIds) {
  // The list was taken by value, so moving it hands over the caller's copy without making another.
  // The callback pointer is passed on as it is, null included.
  return m_trackSync.syncTracks(trackManager, callback, std::move(trackIds));
}

// ---------------------------------------------------------------- live-tracking groups

GroupsActionResponse XLContentServerRequests::groupsGet() { return m_live.groupsGet(); }

GroupActionResponse XLContentServerRequests::groupGet(const std::uint32_t& gid) { return m_live.groupGet(gid); }

GroupActionResponse XLContentServerRequests::groupCreate(const std::string& name,
                                                         const std::vector<std::uint32_t>& uids) {
  return m_live.groupCreate(name, uids);
}

GroupActionResponse XLContentServerRequests::groupInvite(const std::uint32_t& gid, const std::uint32_t& uid) {
  return m_live.groupInvite(gid, uid);
}

GroupActionResponse XLContentServerRequests::groupInvite(const std::uint32_t& gid,
                                                         const std::vector<std::uint32_t>& uids) {
  return m_live.groupInvite(gid, uids);
}

GroupActionResponse XLContentServerRequests::groupAcceptInvitation(const std::uint32_t& gid) {
  return m_live.groupAcceptInvitation(gid);
}

GroupActionResponse XLContentServerRequests::groupLeave(const std::uint32_t& gid) { return m_live.groupLeave(gid); }

GroupActionResponse XLContentServerRequests::groupDelete(const std::uint32_t& gid) { return m_live.groupDelete(gid); }

GroupActionResponse XLContentServerRequests::groupSetActive(const std::uint32_t& gid, const bool& active) {
  // Sends the state for this one group at once, while setGroupActiveState only notes a wish for
  // later.
  return m_live.groupSetActive(gid, active);
}

void XLContentServerRequests::updateGroups(const Group& group) { m_live.updateGroups(group); }

GroupsActionResponse XLContentServerRequests::updateGroupStates() { return m_live.updateGroupStates(); }

void XLContentServerRequests::setGroupActiveState(std::uint32_t gid, bool active) {
  // Makes no request itself. After setGroupActiveState(7, true), group 7 is pushed by the next
  // updateGroupStates if the server's state for it is still inactive.
  m_liveGroups.setWantedActiveState(gid, active);
}

void XLContentServerRequests::registerGroupsChangeCallback(GroupsChangeCallback* callback) {
  // Group events are delivered on the thread whose action collected them, before that action's
  // response is returned. The receiver can therefore be called on a caller's thread or on the
  // queue's.
  m_liveGroups.registerCallback(callback);
}

// Returned by value, so the caller holds a snapshot that later group updates do not change.
std::map<std::uint32_t, Group> XLContentServerRequests::getGroups() const { return m_liveGroups.groups(); }

// ---------------------------------------------------------------- live positions and sessions

ActionResponse XLContentServerRequests::sendPosition(const pt::ptime& time, float latitude, float longitude,
                                                     float height) {
  return m_live.sendPosition(time, latitude, longitude, height);
}

void XLContentServerRequests::sendPositionAsync(XLContentRequestCallback& callback, const pt::ptime& time,
                                                float latitude, float longitude, float height) {
  XLContentRequestCallback* receiver = &callback;
  // The time and the coordinates are copied into the job, because the caller's ptime may be gone
  // when it runs. The receiver is held by address only and must still exist then.
  m_messageQueue->post([this, receiver, time, latitude, longitude, height] {
    receiver->onSendPositionResponse(sendPosition(time, latitude, longitude, height));
  });
}

std::uint64_t XLContentServerRequests::updatePositions(const pt::ptime& since) { return m_live.updatePositions(since); }

std::int64_t XLContentServerRequests::getPositions(const std::uint32_t& gid, pt::ptime& since,
                                                   std::map<std::uint32_t, std::vector<SwigableTrackSample>>& positions) {
  // since is a non-const reference as well as positions, so the caller's own variable can be
  // changed by the call.
  return m_live.getPositions(gid, since, positions);
}

ActionResponse XLContentServerRequests::endMLTSession(TrackManagerAccess& trackManager, const std::uint32_t& gid) {
  return m_live.endMLTSession(trackManager, gid);
}

void XLContentServerRequests::endMLTSessionAsync(MLTSessionCallback& callback, TrackManagerAccess& trackManager,
                                                 const std::uint32_t& gid) {
  MLTSessionCallback* receiver = &callback;
  TrackManagerAccess* manager = &trackManager;
  // The id is copied because the parameter is a reference that may dangle once this method has
  // returned. The receiver and the track manager are kept as pointers, so both have to outlive the
  // job.
  const std::uint32_t group = gid;
  m_messageQueue->post([this, receiver, manager, group] { receiver->onEndSessionResult(endMLTSession(*manager, group)); });
}

void XLContentServerRequests::resetPositionRequestsTimestamp() { m_live.resetPositionRequestsTimestamp(); }

// The manager is kept by address and not owned, so it has to stay alive for as long as received
// positions may be handed to it.
void XLContentServerRequests::setTrackManager(TrackManagerAccess& trackManager) { m_live.setTrackManager(trackManager); }

std::size_t XLContentServerRequests::getUsernamesCount() const { return m_userNames.count(); }

// A copy of the time, which a reset or a newer reply on another thread may already have changed
// when the caller reads it.
pt::ptime XLContentServerRequests::positionsSince() const { return m_live.positionsSince(); }

} // namespace server_communication
