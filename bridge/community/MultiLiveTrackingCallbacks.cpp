#include "bridge/community/MultiLiveTrackingCallbacks.h"

#include "bridge/community/MultiLiveTracking.h"
#include "engine/foundation/util/Log.h"

#include <QMetaObject>

namespace qmlbridge {

void MultiLiveTrackingCallbacks::detach() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tracking = nullptr;
}

bool MultiLiveTrackingCallbacks::attached() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tracking != nullptr;
}

void MultiLiveTrackingCallbacks::post(const char* slot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_tracking)
    QMetaObject::invokeMethod(m_tracking, slot, Qt::QueuedConnection);
}

void MultiLiveTrackingCallbacks::post(const char* slot, std::uint32_t gid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_tracking)
    QMetaObject::invokeMethod(m_tracking, slot, Qt::QueuedConnection, Q_ARG(uint, gid));
}

// The current group is known on the GUI thread only, so the comparison
// with it happens there.
void MultiLiveTrackingCallbacks::onGroupChanged(std::uint32_t gid) { post("processGroupChanged", gid); }

void MultiLiveTrackingCallbacks::onGroupAdded(std::uint32_t gid) {
  // Called on the client's poller thread: through the log's lock, which
  // every other writer of standard output takes.
  PRINT_OUT("group added: " << gid << '\n');
}

void MultiLiveTrackingCallbacks::onGroupInvited(std::uint32_t) { post("evaluateInvites"); }

void MultiLiveTrackingCallbacks::onGroupLost(std::uint32_t gid) { post("processGroupLost", gid); }

void MultiLiveTrackingCallbacks::onGroupsChecked() {}

void MultiLiveTrackingCallbacks::onUsersRetrieved() { post("updateUsersList"); }

void MultiLiveTrackingCallbacks::onEndSessionResult(server_communication::ActionResponse) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_tracking)
    return;
  QMetaObject::invokeMethod(m_tracking, "clearBusy", Qt::QueuedConnection);
  QMetaObject::invokeMethod(m_tracking, "updateSessions", Qt::QueuedConnection);
}

} // namespace qmlbridge
