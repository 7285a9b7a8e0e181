#pragma once
// The live-tracking page's model: the group the user takes part in, a
// pending invitation, the stored sessions and the names of the community's
// users. Switched on by `active` while the page shows; positions themselves
// are sent, polled and drawn by the track manager service and its
// community client.
//
// Threads: the GUI thread holds this object and every group and member.
// Server calls run one at a time on the object's worker thread. The
// client's group polling thread, its user-name thread and the session end
// call the Callbacks object, which only posts queued calls to this object
// (and stops doing even that once this object detaches it).

#include "bridge/community/MultiLiveTrackingGroup.h"
#include "bridge/core/WrapContainer.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TrackManagerAPI;

namespace server_communication {
class XLContentServerRequests;
}

namespace qmlbridge {

class BridgeViewer;
class MultiLiveTrackingCallbacks;
class MultiLiveTrackingGroup;
class WorkerThread;

class MultiLiveTracking : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* viewer READ viewerObject WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
  Q_PROPERTY(qmlbridge::MultiLiveTrackingGroup* inviteGroup READ inviteGroup NOTIFY inviteGroupChanged)
  Q_PROPERTY(qmlbridge::MultiLiveTrackingGroup* currentGroup READ currentGroup NOTIFY currentGroupChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::MultiLiveTrackingGroup> sessions READ sessions NOTIFY sessionsChanged)
  Q_PROPERTY(QStringList userNames READ userNames NOTIFY userNamesChanged)
  Q_PROPERTY(QStringList filteredUserNames READ filteredUserNames NOTIFY filteredUserNamesChanged)
  Q_PROPERTY(QString userNameFilter READ userNameFilter WRITE setUserNameFilter NOTIFY userNameFilterChanged)
public:
  explicit MultiLiveTracking(QObject* parent = nullptr);
  ~MultiLiveTracking() override;

  QObject* viewerObject() const { return m_viewer.data(); }
  // Any object that is a viewer item; others count as no viewer.
  void setViewer(QObject* viewer);
  bool active() const { return m_active; }
  void setActive(bool active);
  bool working() const;
  MultiLiveTrackingGroup* inviteGroup() const { return m_inviteGroup.data(); }
  MultiLiveTrackingGroup* currentGroup() const { return m_currentGroup.data(); }
  QQmlListProperty<MultiLiveTrackingGroup> sessions() { return m_sessions.readOnlyProperty(); }
  const std::vector<MultiLiveTrackingGroup*>& sessionGroups() const { return m_sessions.items; }
  QStringList userNames() const { return m_userNames; }
  QStringList filteredUserNames() const { return m_filteredUserNames; }
  QString userNameFilter() const { return m_userNameFilter; }
  void setUserNameFilter(const QString& filter);

  Q_INVOKABLE bool isValidUserName(const QString& name) const;

  // For the group and member objects.
  void leaveGroup(MultiLiveTrackingGroup* group);
  void updateGroup(MultiLiveTrackingGroup* group);
  // Active, with a viewer whose engine is ready.
  bool available() const;
  // Null unless the viewer's engine is ready.
  TrackManagerAPI* trackManager() const;
  std::shared_ptr<server_communication::XLContentServerRequests> liveTracking() const;
  BridgeViewer* viewer() const;
  // The local time the members' ages are measured against; tests set it.
  QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
  void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
  void viewerChanged();
  void activeChanged();
  void workingChanged();
  void inviteGroupChanged();
  void currentGroupChanged();
  void sessionsChanged();
  void userNamesChanged();
  void filteredUserNamesChanged();
  void userNameFilterChanged();
  void parsedInviteGroup(qmlbridge::MultiLiveTrackingGroup* group);
  void parsedCurrentGroup(qmlbridge::MultiLiveTrackingGroup* group);
  void groupClosed(QString name);

public slots:
  void evaluateInvites();
  void discardRemainingInvites();
  void updateFilteredUserNames();
  void updateSessions();
  void acceptInvite();
  void rejectInvite();
  void endSession();
  void createGroup();
  void createGroup(const QString& name);
  void inviteUser(qmlbridge::MultiLiveTrackingGroup* group, const QString& userName);
  void exportSession(qmlbridge::MultiLiveTrackingGroup* session, const QUrl& url);

private slots:
  void markBusy();
  void clearBusy();
  void processCloseCurrentGroup();
  void processGroupInvite(qmlbridge::MultiLiveTrackingGroup* group);
  void processCurrentGroup(qmlbridge::MultiLiveTrackingGroup* group);
  void updateUsersList();
  // The polling thread's news of a group, handed over to this thread.
  void processGroupChanged(uint gid);
  void processGroupLost(uint gid);
  void updateAvailability();
  // The start's last job has run: a later switch-on may start again.
  void startFinished(quint64 generation);

private:
  using Client = std::shared_ptr<server_communication::XLContentServerRequests>;

  void update();
  void tearDown();
  // Unregisters the callbacks from the client and detaches them.
  void releaseCallbacks();
  // A job on the worker thread.
  void queue(std::function<void()> job);
  // On the worker thread: the user's groups, or nothing on an error answer.
  // accepted picks the groups whose membership of `uid` is accepted.
  static std::vector<std::uint32_t> groupsOf(const Client& client, std::uint32_t uid, bool accepted);
  // On the worker thread: a group object for gid handed to this thread by
  // the signal.
  void handOver(std::uint32_t gid, void (MultiLiveTracking::*signal)(MultiLiveTrackingGroup*));
  Client client() const;
  // The community account's client, which knows the logged-in user's id.
  Client accountServer() const;

  bool m_active = false;
  bool m_busy = false;
  bool m_starting = false;
  WorkerThread* m_worker = nullptr;
  QPointer<QObject> m_viewer;
  std::shared_ptr<MultiLiveTrackingCallbacks> m_callbacks;
  QPointer<MultiLiveTrackingGroup> m_inviteGroup;
  QPointer<MultiLiveTrackingGroup> m_currentGroup;
  // Written by the start job, read on both threads.
  mutable std::mutex m_clientMutex;
  Client m_client;
  // Counts activations; a start job of an earlier one hands nothing over.
  std::atomic<quint64> m_generation{0};
  WrapContainer<std::vector<MultiLiveTrackingGroup*>> m_sessions{this};
  QStringList m_userNames;
  QStringList m_filteredUserNames;
  QString m_userNameFilter;
  std::function<QDateTime()> m_clock;
};

} // namespace qmlbridge
