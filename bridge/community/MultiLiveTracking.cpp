/*
 * Runs the live-tracking page: its current group, an open invitation, the stored sessions and the
 * user names. Changes of viewer, activity or dataset readiness lead to update(), which either
 * queues the start of the client or tears everything down. Server requests go through one worker
 * thread; new groups come back through handOver, other results as queued calls. m_generation
 * numbers the starts, so that one overtaken by a switch-off is recognised, and m_clientMutex
 * guards the client together with the registration of its callbacks.
 */
#include "bridge/community/MultiLiveTracking.h"

#include "bridge/community/Community.h"
#include "bridge/community/CommunityMetaTypes.h"
#include "bridge/community/MultiLiveTrackingCallbacks.h"
#include "bridge/community/MultiLiveTrackingGroup.h"
#include "bridge/community/MultiLiveTrackingUser.h"
#include "bridge/core/BridgeViewer.h"
#include "bridge/core/Worker.h"
#include "bridge/core/WorkerThread.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackGroup.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/server/LiveTrackingClientAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/gpx/GpxExport.h"

#include <QMetaObject>

#include <iostream>
#include <set>
#include <stdexcept>

namespace qmlbridge {

using server_communication::XLContentServerRequests;

MultiLiveTracking::MultiLiveTracking(QObject* parent) : QObject(parent), m_worker(new WorkerThread(this)) {
  // updateGroup sends a server group across threads inside a QVariant, which needs the type
  // registered.
  registerCommunityMetaTypes();
  connect(m_worker, &WorkerThread::workingChanged, this, &MultiLiveTracking::workingChanged);
  m_worker->start(QThread::InheritPriority);
  // Set from the beginning because endSession hands m_callbacks to its job without a test;
  // update() replaces it at each start.
  m_callbacks = std::make_shared<MultiLiveTrackingCallbacks>(this);
  // handOver emits both signals on the worker thread. The automatic connection queues them, so the
  // slots run on this object's thread.
  connect(this, &MultiLiveTracking::parsedInviteGroup, this, &MultiLiveTracking::processGroupInvite);
  connect(this, &MultiLiveTracking::parsedCurrentGroup, this, &MultiLiveTracking::processCurrentGroup);
  m_sessions.changed = [this] { emit sessionsChanged(); };
}

MultiLiveTracking::~MultiLiveTracking() {
  // No job may register the callbacks after they were taken back, so the
  // worker ends first (its running job finishes, the others are dropped).
  delete m_worker;
  m_worker = nullptr;
  // A page that goes while live tracking runs switches it off.
  if (client())
    if (TrackManagerAPI* tracks = trackManager())
      tracks->stopMultiLiveTracking();
  // After this the client no longer holds a pointer to the callbacks, and they no longer reach
  // this object while it is being destroyed.
  releaseCallbacks();
  // updateSessions gives the sessions no parent, so this list owns them. The current and the
  // invite group got this object as parent and go with it.
  for (MultiLiveTrackingGroup* session : m_sessions.items)
    delete session;
  m_sessions.items.clear();
}

// ---------------------------------------------------------------- state

bool MultiLiveTracking::working() const { return m_busy || (m_worker && m_worker->working()); }

// An object of another class gives null, which update() treats like no viewer at all.
BridgeViewer* MultiLiveTracking::viewer() const { return dynamic_cast<BridgeViewer*>(m_viewer.data()); }

bool MultiLiveTracking::available() const {
  BridgeViewer* v = viewer();
  return m_active && v && v->heldKorvaneApplication() && v->datasetReady();
}

// Null stands for every state that is not ready: no viewer, no held engine, dataset not loaded, or
// an engine that throws. Callers need only the one test.
TrackManagerAPI* MultiLiveTracking::trackManager() const {
  BridgeViewer* v = viewer();
  if (!v || !v->heldKorvaneApplication() || !v->datasetReady())
    return nullptr;
  try {
    return v->heldKorvaneApplication()->getTrackManagerAPI();
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

MultiLiveTracking::Client MultiLiveTracking::client() const {
  std::lock_guard<std::mutex> lock(m_clientMutex);
  return m_client;
}

std::shared_ptr<XLContentServerRequests> MultiLiveTracking::liveTracking() const { return client(); }

// The account's client, separate from the live-tracking one in m_client. It is fetched on the GUI
// thread and captured by jobs, which ask it for the user id when their turn comes.
MultiLiveTracking::Client MultiLiveTracking::accountServer() const {
  BridgeViewer* v = viewer();
  Community* community = v ? v->community() : nullptr;
  return community ? community->getContentServer() : nullptr;
}

void MultiLiveTracking::setActive(bool active) {
  if (active == m_active)
    return;
  m_active = active;
  emit activeChanged();
  update();
}

void MultiLiveTracking::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  // Switched off while m_viewer is still the old one, so that tearDown stops live tracking in the
  // old viewer's track manager. The new viewer begins inactive.
  if (m_active) {
    m_active = false;
    emit activeChanged();
    update();
  }
  // Otherwise the old viewer's datasetReadyChanged would go on triggering update().
  if (m_viewer)
    disconnect(m_viewer.data(), nullptr, this, nullptr);
  m_viewer = viewer;
  // A page may switch live tracking on before the dataset is ready.
  if (viewer)
    connect(viewer, SIGNAL(datasetReadyChanged()), this, SLOT(updateAvailability()));
  emit viewerChanged();
  update();
}

void MultiLiveTracking::updateAvailability() { update(); }

void MultiLiveTracking::update() {
  if (!viewer()) {
    tearDown();
    return;
  }
  if (m_active) {
    // A start is under way or done; another datasetReadyChanged must not begin a second one.
    if (m_starting || client())
      return;
    TrackManagerAPI* tracks = trackManager();
    // Not ready yet: m_active stays set, and the viewer's datasetReadyChanged leads back here.
    if (!tracks)
      return;
    m_starting = true;
    const quint64 generation = ++m_generation;
    // A new object for each start, since releaseCallbacks has detached the one used before.
    m_callbacks = std::make_shared<MultiLiveTrackingCallbacks>(this);
    std::shared_ptr<MultiLiveTrackingCallbacks> callbacks = m_callbacks;
    const Client account = accountServer();
    // The services outlive the viewer's engine facade: the raw service
    // pointer stays good for the job.
    queue([this, generation, callbacks, account, tracks] {
      const std::uint32_t uid = account ? account->getLoggedInUID() : 0;
      auto adapter =
          std::dynamic_pointer_cast<server_communication::LiveTrackingClientAdapter>(tracks->startMultiLiveTracking(uid));
      if (!adapter)
        return; // nobody logged in: no client, nothing to show
      // The client takes up the account's session before it asks for groups.
      adapter->adoptSession();
      const Client started = adapter->sharedClient();
      {
        // Under the lock, so a switch-off on the GUI thread either sees
        // the client and takes the callbacks back or finds them not given.
        std::lock_guard<std::mutex> lock(m_clientMutex);
        // A switch-off since then has raised the number. If this start took 5, the switch-off made
        // it 6 and a new switch-on 7; 5 matches neither, so what was just started is stopped and
        // no callback is registered.
        if (generation != m_generation) {
          tracks->stopMultiLiveTracking();
          return;
        }
        m_client = started;
        started->registerGroupsChangeCallback(callbacks.get());
        started->registerUsersRetrievedCallback(callbacks.get());
      }
      // Members take their names from the cache when they are made, so it
      // is filled before the first group is.
      if (started->getUsernamesCount() == 0)
        started->getUsers();
      // Only groups the user has already joined count here, and the first of them becomes the
      // current group. Open invitations are left to evaluateInvites.
      const std::vector<std::uint32_t> groups = groupsOf(started, uid, true);
      if (!groups.empty())
        handOver(groups.front(), &MultiLiveTracking::parsedCurrentGroup);
    });
    queue([this] { QMetaObject::invokeMethod(this, "updateSessions", Qt::QueuedConnection); });
    // A job of its own, because the start job can leave early by a return. As that job's last step
    // this call would be skipped, m_starting would stay set and no later start would get past the
    // test above.
    queue([this, generation] {
      QMetaObject::invokeMethod(this, "startFinished", Qt::QueuedConnection, Q_ARG(quint64, generation));
      QMetaObject::invokeMethod(this, "updateUsersList", Qt::QueuedConnection);
    });
    return;
  }
  tearDown();
}

void MultiLiveTracking::startFinished(quint64 generation) {
  // A late report from start 5 must not clear the flag that start 7 has set.
  if (generation == m_generation)
    m_starting = false;
}

void MultiLiveTracking::tearDown() {
  // Raised even when there is no client yet: that is the case of a start still queued or running,
  // which learns from the new number that it is no longer wanted.
  ++m_generation;
  m_starting = false;
  if (!client())
    return;
  if (m_inviteGroup) {
    // deleteLater keeps the object until control returns to the event loop, so whatever is bound
    // to it can let go on the changed signal first.
    m_inviteGroup->deleteLater();
    m_inviteGroup = nullptr;
    emit inviteGroupChanged();
  }
  if (m_currentGroup) {
    m_currentGroup->deleteLater();
    m_currentGroup = nullptr;
    emit currentGroupChanged();
  }
  if (!m_sessions.items.empty()) {
    for (MultiLiveTrackingGroup* session : m_sessions.items)
      session->deleteLater();
    m_sessions.items.clear();
    emit sessionsChanged();
  }
  m_userNames.clear();
  emit userNamesChanged();
  updateFilteredUserNames();
  // trackManager() may be null here, with the engine already gone; the callbacks are taken back
  // all the same.
  if (TrackManagerAPI* tracks = trackManager())
    tracks->stopMultiLiveTracking();
  releaseCallbacks();
  // An end-session answer that will never reach this object no longer
  // keeps the page busy.
  if (m_busy) {
    m_busy = false;
    emit workingChanged();
  }
}

void MultiLiveTracking::releaseCallbacks() {
  Client released;
  {
    // The client is only swapped out under the lock and the callbacks are unregistered after it.
    // Unregistering waits for a running callback, and if that one asked for the lock while it was
    // held here, both would wait for ever.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    released.swap(m_client);
  }
  // Both registrations wait for a running call of the callbacks.
  if (released) {
    released->registerGroupsChangeCallback(nullptr);
    released->registerUsersRetrievedCallback(nullptr);
  }
  // An end-session job may still share the callbacks object. It then stays alive but is cut off
  // from this object.
  if (m_callbacks)
    m_callbacks->detach();
}

void MultiLiveTracking::queue(std::function<void()> job) {
  if (m_worker)
    m_worker->queue(job);
}

// Sends a request and waits for the answer, so it belongs in a job. With accepted true it finds
// the groups uid has joined, with false the open invitations. A failed request gives an empty
// list, which callers cannot tell from having no groups.
std::vector<std::uint32_t> MultiLiveTracking::groupsOf(const Client& client, std::uint32_t uid, bool accepted) {
  std::vector<std::uint32_t> gids;
  if (!client)
    return gids;
  const server_communication::GroupsActionResponse answer = client->groupsGet();
  if (answer.result != server_communication::ActionOk || answer.code != 0)
    return gids;
  for (const server_communication::Group& group : answer.groups) {
    auto member = group.members.find(uid);
    if (member != group.members.end() && member->second.accepted == accepted)
      gids.push_back(group.gid);
  }
  return gids;
}

void MultiLiveTracking::handOver(std::uint32_t gid, void (MultiLiveTracking::*signal)(MultiLiveTrackingGroup*)) {
  // Made on the worker thread and so living there at first. Only the thread an object lives in may
  // move it away, so the move happens here, before the group is handed on.
  auto* group = new MultiLiveTrackingGroup(this, gid);
  group->moveToThread(thread());
  // The signal is queued to this object's thread, and a queued call to an
  // object that goes before it is delivered is dropped: the group then goes
  // with this object instead of being lost. The connection ends with the
  // group, however the group goes first.
  connect(this, &QObject::destroyed, group, [group] { delete group; });
  emit(this->*signal)(group);
}

// ---------------------------------------------------------------- groups

void MultiLiveTracking::processCurrentGroup(MultiLiveTrackingGroup* group) {
  if (!group)
    return;
  // Made for an activation that has ended meanwhile.
  if (!m_active || !client()) {
    group->deleteLater();
    return;
  }
  group->update();
  // Possible only now that both objects live in the same thread; from here on this object owns the
  // group.
  group->setParent(this);
  m_currentGroup = group;
  emit currentGroupChanged();
}

void MultiLiveTracking::processGroupInvite(MultiLiveTrackingGroup* group) {
  if (!group)
    return;
  // One invitation is shown at a time. A further one loses only its local object: it stays open on
  // the server, and evaluateInvites can find it again.
  if (m_inviteGroup || !m_active || !client()) {
    group->deleteLater();
    return;
  }
  group->update();
  group->setParent(this);
  m_inviteGroup = group;
  emit inviteGroupChanged();
}

void MultiLiveTracking::processGroupChanged(uint gid) {
  if (m_currentGroup && m_currentGroup->gid() == gid)
    m_currentGroup->update();
}

void MultiLiveTracking::processGroupLost(uint gid) {
  if (m_currentGroup && m_currentGroup->gid() == gid)
    processCloseCurrentGroup();
}

void MultiLiveTracking::processCloseCurrentGroup() {
  if (!m_currentGroup)
    return;
  // Emitted first, while the name can still be read. Nothing is sent to the server, unlike in
  // leaveGroup.
  emit groupClosed(m_currentGroup->name());
  m_currentGroup->deleteLater();
  m_currentGroup = nullptr;
  emit currentGroupChanged();
}

void MultiLiveTracking::evaluateInvites() {
  if (m_inviteGroup)
    return;
  const Client live = client();
  const Client account = accountServer();
  if (!live)
    return;
  queue([this, live, account] {
    const std::uint32_t uid = account ? account->getLoggedInUID() : 0;
    // The false picks groups whose invitation is still open; the first one is offered to the user.
    const std::vector<std::uint32_t> groups = groupsOf(live, uid, false);
    if (!groups.empty())
      handOver(groups.front(), &MultiLiveTracking::parsedInviteGroup);
  });
}

void MultiLiveTracking::discardRemainingInvites() {
  const Client live = client();
  const Client account = accountServer();
  if (!live)
    return;
  // An open invitation is declined by leaving its group. The list is read when the job runs, so it
  // reflects the jobs queued before it.
  queue([live, account] {
    const std::uint32_t uid = account ? account->getLoggedInUID() : 0;
    for (std::uint32_t gid : groupsOf(live, uid, false))
      live->groupLeave(gid);
  });
}

void MultiLiveTracking::acceptInvite() {
  if (!m_inviteGroup)
    return;
  const Client live = client();
  // The group the user is in is left first; its leave job is queued ahead of the acceptance.
  if (m_currentGroup) {
    leaveGroup(m_currentGroup);
    m_currentGroup->deleteLater();
  }
  const std::uint32_t gid = m_inviteGroup->gid();
  if (live)
    queue([live, gid] { live->groupAcceptInvitation(gid); });
  m_currentGroup = m_inviteGroup;
  m_inviteGroup = nullptr;
  emit currentGroupChanged();
  emit inviteGroupChanged();
  // Must be queued after groupAcceptInvitation. Run before it, the job would still find the
  // accepted group among the open invitations and leave it too.
  discardRemainingInvites();
}

void MultiLiveTracking::rejectInvite() {
  if (!m_inviteGroup)
    return;
  leaveGroup(m_inviteGroup);
  m_inviteGroup->deleteLater();
  m_inviteGroup = nullptr;
  emit inviteGroupChanged();
  // Works only now that m_inviteGroup is null, as it returns at once otherwise. Its job follows
  // the one that leaves the rejected group, so the next open invitation is found instead of the
  // same one.
  evaluateInvites();
}

void MultiLiveTracking::createGroup() { createGroup(tr("Brenko Gruppe")); }

void MultiLiveTracking::createGroup(const QString& name) {
  // The old group is left before the new one exists, so a creation that fails leaves the user
  // without a group.
  if (m_currentGroup) {
    leaveGroup(m_currentGroup);
    m_currentGroup->deleteLater();
    m_currentGroup = nullptr;
    emit currentGroupChanged();
  }
  const Client live = client();
  if (!live)
    return;
  const std::string utf8 = name.toStdString();
  queue([this, live, utf8] {
    const server_communication::GroupActionResponse answer = live->groupCreate(utf8, {});
    if (answer.result == server_communication::ActionOk && answer.code == 0 &&
        answer.group.gid != server_communication::InvalidGID)
      handOver(answer.group.gid, &MultiLiveTracking::parsedCurrentGroup);
  });
}

void MultiLiveTracking::inviteUser(MultiLiveTrackingGroup* group, const QString& userName) {
  const Client live = client();
  if (!group || !live)
    return;
  const std::uint32_t uid = live->getUID(userName.toStdString());
  // A name without a known user id is dropped without a message.
  if (uid == server_communication::InvalidUID)
    return;
  const std::uint32_t gid = group->gid();
  queue([live, gid, uid] { live->groupInvite(gid, uid); });
}

void MultiLiveTracking::leaveGroup(MultiLiveTrackingGroup* group) {
  const Client live = client();
  if (!group || !live)
    return;
  // Only the id goes into the job: acceptInvite and rejectInvite schedule the group's deletion
  // right after this call, so the object may be gone when the job runs.
  const std::uint32_t gid = group->gid();
  queue([live, gid] { live->groupLeave(gid); });
}

void MultiLiveTracking::updateGroup(MultiLiveTrackingGroup* group) {
  const Client live = client();
  if (!group || !live || !m_worker)
    return;
  const std::uint32_t gid = group->gid();
  // A failed request yields an invalid QVariant. It is passed to processUpdateGroup like any other
  // answer, so the group also learns of a failure.
  auto* job = new ResultWorker([live, gid]() -> QVariant {
    const server_communication::GroupActionResponse answer = live->groupGet(gid);
    if (answer.result != server_communication::ActionOk || answer.code != 0)
      return QVariant();
    return QVariant::fromValue(answer.group);
  });
  // Gone with the group: an answer for a deleted group reaches nobody.
  connect(job, &ResultWorker::resultFinished, group, [group](QVariant payload) {
    QMetaObject::invokeMethod(group, "processUpdateGroup", Qt::DirectConnection, Q_ARG(QVariant, payload));
  });
  m_worker->queue(job);
}

void MultiLiveTracking::endSession() {
  if (!m_currentGroup)
    return;
  m_currentGroup->disableUserTrackDisplay();
  TrackManagerAPI* tracks = trackManager();
  std::shared_ptr<MultiLiveTrackingCallbacks> callbacks = m_callbacks;
  const std::uint32_t gid = m_currentGroup->gid();
  queue([tracks, callbacks, gid] {
    // The missing service is reported from the job as a failed result, by the same way as a real
    // answer, so the session's end does not go unanswered.
    if (!tracks) {
      server_communication::ActionResponse none;
      none.result = server_communication::ActionFailed;
      callbacks->onEndSessionResult(none);
      return;
    }
    // The callbacks stay alive in the function for as long as the service
    // keeps it.
    tracks->endMultiLiveTrackingSession(
        [callbacks](int code, const std::string& message, int result) {
          server_communication::ActionResponse response;
          response.code = code;
          response.message = message;
          response.result = static_cast<server_communication::ActionResult>(result);
          callbacks->onEndSessionResult(response);
        },
        gid);
  });
  // The service answers by a callback that may come after the job has ended and the worker is
  // idle, so working() needs this flag besides the worker's own state.
  markBusy();
}

void MultiLiveTracking::markBusy() {
  if (m_busy)
    return;
  m_busy = true;
  emit workingChanged();
}

void MultiLiveTracking::clearBusy() {
  if (!m_busy)
    return;
  m_busy = false;
  emit workingChanged();
}

// ---------------------------------------------------------------- sessions

void MultiLiveTracking::updateSessions() {
  TrackManagerAPI* tracks = trackManager();
  if (!tracks)
    return;
  // Brings the shown sessions in line with the stored ids and keeps the objects that still fit:
  // with 4 and 6 stored and 4 and 5 shown, 6 is added, 5 removed and 4 left untouched.
  const std::set<unsigned> stored = tracks->getMultiLiveTrackingSessionIds();
  bool changed = false;
  for (unsigned gid : stored) {
    bool known = false;
    for (MultiLiveTrackingGroup* session : m_sessions.items)
      known = known || session->gid() == gid;
    if (known)
      continue;
    auto* session = new MultiLiveTrackingGroup(this, gid);
    m_sessions.items.push_back(session);
    session->updateFromTracks();
    changed = true;
  }
  // Runs backwards, so that erasing an element does not shift those still to be checked. The test
  // comes before the decrement, so the unsigned index takes the value 0 in the loop body and the
  // loop then ends.
  for (std::size_t i = m_sessions.items.size(); i-- > 0;) {
    if (stored.count(m_sessions.items[i]->gid()))
      continue;
    m_sessions.items[i]->deleteLater();
    m_sessions.items.erase(m_sessions.items.begin() + static_cast<std::ptrdiff_t>(i));
    changed = true;
  }
  if (changed)
    emit sessionsChanged();
}

void MultiLiveTracking::exportSession(MultiLiveTrackingGroup* session, const QUrl& url) {
  // Any URL that is not a local file is ignored without a message.
  if (!session || !url.isLocalFile())
    return;
  // A file for other programs: the standard GPX form, which their readers need.
  GpxExport document("Brenko Viewer von 3D Altiplex", GpxForm::Standard);
  // Each track is written under its author's name, which tells the members apart in the one file.
  for (Track* track : session->tracks()->tracks())
    track->exportTo(document.createTrack(track->author().toStdString()));
  document.saveFile(url.toLocalFile().toStdString());
}

// ---------------------------------------------------------------- user names

void MultiLiveTracking::updateUsersList() {
  const Client live = client();
  // Stays empty without a client, so the page then shows no names.
  QStringList names;
  if (live)
    for (const std::string& name : live->getUsernames())
      names.append(QString::fromStdString(name));
  m_userNames = names;
  emit userNamesChanged();
  updateFilteredUserNames();
}

void MultiLiveTracking::setUserNameFilter(const QString& filter) {
  if (filter == m_userNameFilter)
    return;
  m_userNameFilter = filter;
  emit userNameFilterChanged();
  updateFilteredUserNames();
}

void MultiLiveTracking::updateFilteredUserNames() {
  QStringList filtered;
  // An empty filter is contained in every name, so the whole list passes.
  for (const QString& name : m_userNames)
    if (name.contains(m_userNameFilter, Qt::CaseInsensitive))
      filtered.append(name);
  // Another typed letter often leaves the same names; without this test a view would rebuild its
  // list each time.
  if (filtered == m_filteredUserNames)
    return;
  m_filteredUserNames = filtered;
  emit filteredUserNamesChanged();
}

// Needs the whole name in the right case, unlike the filter: "an" finds "Anna" in the list, but
// only "Anna" is valid.
bool MultiLiveTracking::isValidUserName(const QString& name) const { return m_userNames.contains(name); }

} // namespace qmlbridge
