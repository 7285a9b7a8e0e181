#pragma once
// The receiver the live-tracking client calls from its own threads. It
// turns every call into a queued call of the live-tracking object (or a log
// line) and takes no lock of the client. Once detached it does nothing, so
// a client that calls it late (a session end answered after the page went)
// reaches nobody; it lives as long as anyone holds it.

#include "engine/server/LiveTracking.h"
#include "engine/server/XLContentTypes.h"

#include <mutex>

namespace qmlbridge {

class MultiLiveTracking;

class MultiLiveTrackingCallbacks : public server_communication::GroupsChangeCallback,
                                   public server_communication::UsersRetrievedCallback,
                                   public server_communication::MLTSessionCallback {
public:
  explicit MultiLiveTrackingCallbacks(MultiLiveTracking* tracking) : m_tracking(tracking) {}

  // Any thread; afterwards no call reaches the live-tracking object.
  void detach();
  bool attached() const;

  void onGroupChanged(std::uint32_t gid) override;
  void onGroupAdded(std::uint32_t gid) override;
  void onGroupInvited(std::uint32_t gid) override;
  void onGroupLost(std::uint32_t gid) override;
  void onGroupsChecked() override;
  void onUsersRetrieved() override;
  void onEndSessionResult(server_communication::ActionResponse response) override;

private:
  // Queues a call of the slot (with a gid when given) under the lock that
  // detach takes, so nothing is queued once detach has returned.
  void post(const char* slot);
  void post(const char* slot, std::uint32_t gid);

  mutable std::mutex m_mutex;
  MultiLiveTracking* m_tracking;
};

} // namespace qmlbridge
