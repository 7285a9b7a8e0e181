#pragma once
// Serves the track manager's live tracking from the community client: the
// client's positions reach the manager through a TrackManagerAdapter, and
// its asynchronous answers reach the manager's callbacks.
//
// A client made for live tracking has no session of its own: it takes up
// the one the account's log-in left in the common cookie jar on its first
// request from the polling thread (never under the track manager's lock).

#include "engine/tracks/live/LiveTrackingClient.h"

#include <memory>
#include <mutex>

namespace server_communication {

class XLContentServerRequests;
class TrackManagerAdapter;

class LiveTrackingClientAdapter : public LiveTrackingClient {
public:
  explicit LiveTrackingClientAdapter(std::shared_ptr<XLContentServerRequests> client);
  ~LiveTrackingClientAdapter() override;

  void setTrackManager(TrackManagerAPI& manager) override;
  int loggedIn(bool refresh) override;
  void loggedInAsync() override;
  void resetLoggedInState() override;
  void resetPositionRequestsTimestamp() override;
  void abortAllTransfers() override;
  void requestUserNames() override;
  std::size_t getUsernamesCount() const override;
  std::string getUsername(const std::uint32_t& uid) const override;
  std::uint64_t updatePositions(const boost::posix_time::ptime& since) override;
  void sendPositionAsync(const boost::posix_time::ptime& time, float latitude, float longitude, float elevation,
                         Result done) override;
  void endMLTSessionAsync(Result done, const std::uint32_t& gid) override;

  XLContentServerRequests& client() { return *m_client; }
  // The same client for those who keep it (the live-tracking page).
  const std::shared_ptr<XLContentServerRequests>& sharedClient() const { return m_client; }
  // Checks the session with the server unless the client is logged in;
  // whoever asks the client first (a poll, the page) calls it.
  void adoptSession();

private:
  struct Callbacks;

  std::shared_ptr<XLContentServerRequests> m_client;
  std::unique_ptr<TrackManagerAdapter> m_tracks;
  std::unique_ptr<Callbacks> m_callbacks;
};

} // namespace server_communication
