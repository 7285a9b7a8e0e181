/*
 * Passes live-tracking calls on to the shared content client and turns its callback objects into
 * one function per request. An asynchronous request first stores its function in a slot; the
 * client's answer takes it out and runs it. User names and positions are asked for only after the
 * session has been taken up. setTrackManager must come before endMLTSessionAsync, which
 * dereferences the track adapter made there.
 */
#include "engine/server/LiveTrackingClientAdapter.h"

#include "engine/server/LiveTracking.h"
#include "engine/server/TrackManagerAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/TrackManagerAPI.h"

namespace server_communication {

// The client keeps references to its callbacks: they live as long as the
// adapter, and hand each answer to the result given with the request.
struct LiveTrackingClientAdapter::Callbacks : XLContentRequestCallback, MLTSessionCallback {
  void onSendPositionResponse(ActionResponse response) override { deliver(m_send, response); }
  void onEndSessionResult(ActionResponse response) override { deliver(m_session, response); }

  // The function is taken out under the lock but run outside it, so it may start another request,
  // which locks the same mutex in set. The swap leaves the slot empty: a function runs at most
  // once, and an answer that finds no function is dropped.
  void deliver(Result& slot, const ActionResponse& response) {
    Result done;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      done.swap(slot);
    }
    if (done) done(response.code, response.message, static_cast<int>(response.result));
  }
  // There is one slot for each kind of request, so a new request replaces a function still waiting
  // there.
  void set(Result& slot, Result done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    slot = std::move(done);
  }

  std::mutex m_mutex;
  Result m_send, m_session;
};

LiveTrackingClientAdapter::LiveTrackingClientAdapter(std::shared_ptr<XLContentServerRequests> client)
    : m_client(std::move(client)), m_callbacks(new Callbacks) {}

// The client is shared and can outlive this adapter. Its transfers are aborted here, while the
// callbacks they refer to still exist; the members go only after this body.
LiveTrackingClientAdapter::~LiveTrackingClientAdapter() { m_client->abortAllTransfers(); }

void LiveTrackingClientAdapter::setTrackManager(TrackManagerAPI& manager) {
  m_tracks.reset(new TrackManagerAdapter(manager));
  m_client->setTrackManager(*m_tracks);
}

int LiveTrackingClientAdapter::loggedIn(bool refresh) { return static_cast<int>(m_client->loggedIn(refresh)); }
void LiveTrackingClientAdapter::loggedInAsync() { m_client->loggedInAsync(*m_callbacks); }
void LiveTrackingClientAdapter::resetLoggedInState() { m_client->resetLoggedInState(); }
void LiveTrackingClientAdapter::resetPositionRequestsTimestamp() { m_client->resetPositionRequestsTimestamp(); }
void LiveTrackingClientAdapter::abortAllTransfers() { m_client->abortAllTransfers(); }
// The outcome of the refresh is not examined: the caller's request goes out either way.
void LiveTrackingClientAdapter::adoptSession() {
  if (m_client->loggedIn(false) != LoggedIn)
    m_client->loggedIn(true);
}

void LiveTrackingClientAdapter::requestUserNames() {
  adoptSession();
  m_client->requestUserNames();
}
std::size_t LiveTrackingClientAdapter::getUsernamesCount() const { return m_client->getUsernamesCount(); }
std::string LiveTrackingClientAdapter::getUsername(const std::uint32_t& uid) const {
  return m_client->getUsername(uid);
}
std::uint64_t LiveTrackingClientAdapter::updatePositions(const boost::posix_time::ptime& since) {
  adoptSession();
  return m_client->updatePositions(since);
}

void LiveTrackingClientAdapter::sendPositionAsync(const boost::posix_time::ptime& time, float latitude,
                                                  float longitude, float elevation, Result done) {
  // Stored before the request starts, as the answer may arrive before the call below returns.
  m_callbacks->set(m_callbacks->m_send, std::move(done));
  m_client->sendPositionAsync(*m_callbacks, time, latitude, longitude, elevation);
}

void LiveTrackingClientAdapter::endMLTSessionAsync(Result done, const std::uint32_t& gid) {
  // The session end has a slot of its own, so a position answer arriving meanwhile cannot take its
  // function.
  m_callbacks->set(m_callbacks->m_session, std::move(done));
  m_client->endMLTSessionAsync(*m_callbacks, *m_tracks, gid);
}

} // namespace server_communication
