/*
 * Logs the viewer's user in and out of the community server and keeps the local tracks in step
 * with the account. The GUI-thread slots check their conditions and put the server's requests as
 * jobs on one worker thread, so jobs never overlap. A successful log-in ends in
 * processLogInSuccess, which switches to the user's track folder and then queues the import that
 * removes local tracks gone from the server. Results return as queued slots or as signals emitted
 * by the job. The client is set in onAttach, dropped in onDetach and copied under m_serverMutex
 * for each use.
 */
#include "bridge/community/Community.h"

#include "bridge/community/CommunityWorkers.h"
#include "bridge/core/Offline.h"
#include "bridge/core/WorkerThread.h"
#include "bridge/tracks/Track.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/server/TrackManagerAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QCryptographicHash>
#include <QMetaObject>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qmlbridge {

using server_communication::TrackManagerAdapter;
using server_communication::XLContentServerRequests;

Community::Community(BridgeViewer* viewer, QObject* parent)
    : TrackManager(viewer, parent), m_worker(new WorkerThread(this)) {
  // registerUser's job emits registrationFailed on the worker thread, so the signal is delivered
  // queued; Qt can copy the argument into the event only if its type is registered.
  qRegisterMetaType<qmlbridge::Community::RegistrationError>("qmlbridge::Community::RegistrationError");
  // The import job names this type in a queued invokeMethod, which has to find it registered to
  // carry the list.
  qRegisterMetaType<QList<int>>("QList<int>");
  connect(m_worker, &WorkerThread::workingChanged, this, &Community::workingChanged);
  m_worker->start(QThread::InheritPriority);
}

// The worker is deleted here, not left to ~QObject with the other children: by then m_serverMutex
// and m_contentServer would already be destroyed, and a job still running may use both.
Community::~Community() {
  // Its running job finishes and may still read the content server.
  delete m_worker;
  m_worker = nullptr;
}

// Hashing gives 32 characters from 0-9 and a-f whatever the name holds, so a name with slashes or
// other characters a file system refuses still makes a usable folder.
QString Community::userFolderName(const QString& userName) {
  return QString::fromLatin1(QCryptographicHash::hash(userName.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool Community::working() const { return m_worker && m_worker->working(); }

// The copy is made under the lock and shares ownership, so a caller's client stays alive even if
// onDetach resets the member a moment later. Callers take one copy and test that, instead of
// asking twice.
std::shared_ptr<XLContentServerRequests> Community::getContentServer() const {
  std::lock_guard<std::mutex> lock(m_serverMutex);
  return m_contentServer;
}

std::uint32_t Community::getLoggedInUid() const {
  const Server server = getContentServer();
  return server ? server->getLoggedInUID() : 0;
}

QUrl Community::serverUrl() const {
  const Server server = getContentServer();
  return server ? QUrl(QString::fromStdString(server->getHost()), QUrl::TolerantMode) : QUrl();
}

// The value set here lasts until the next successful log-in, which overwrites it with the server's
// answer.
void Community::setPremiumUser(bool premium) {
  if (premium == m_premium)
    return;
  m_premium = premium;
  emit premiumUserChanged();
}

void Community::setAutoSyncOnImport(bool on) {
  if (on == m_autoSyncOnImport)
    return;
  m_autoSyncOnImport = on;
  emit autoSyncOnImportChanged();
}

// ---------------------------------------------------------------- attach

void Community::onAttach() {
  TrackManager::onAttach();
  Server server;
  // A std::runtime_error from the engine costs only the community part: server stays empty, the
  // attach completes and queueTrackJob then answers false.
  try {
    if (KorvaneApplication* application = getKorvaneApplication())
      if (ServerCommunicationAPI* service = application->getServerCommunicationAPI())
        server = service->createXLContentServerRequests();
  } catch (const std::runtime_error& e) {
    PRINT_ERR("Community: no server communication: " << e.what() << '\n');
  }
  // Locked only for the assignment, so a job that asks for the client does not wait for the engine
  // calls above.
  std::lock_guard<std::mutex> lock(m_serverMutex);
  m_contentServer = server;
}

void Community::onDetach() {
  {
    // The inner scope ends the lock before the base class detaches. Jobs queued with their own
    // copy of the client still run; a log-in job that starts later finds none and fails.
    std::lock_guard<std::mutex> lock(m_serverMutex);
    m_contentServer.reset();
  }
  TrackManager::onDetach();
}

// ---------------------------------------------------------------- log-in

void Community::setUser(const QString& name) {
  // Logging in again under the same name leaves folder and tracks alone and emits nothing, which
  // is why processLogInSuccess announces the premium state itself.
  if (name == m_userName)
    return;
  const QString location = baseStorageLocation() + QStringLiteral("/") + userFolderName(name);
  TrackManagerAPI* service = getTrackManagerAPI();
  // Tracks are taken along only on the step from logged out to logged in. In the other cases,
  // log-out among them, just the folder changes, so one user's tracks do not pass to the next.
  if (service && m_userName.isEmpty() && !name.isEmpty() && location != storageLocation()) {
    // What was recorded or imported while nobody was logged in and never
    // uploaded goes along into the account's folder, where the log-in's
    // import offers it for upload; left behind it would vanish from the list.
    std::vector<int> local;
    for (int id : service->getTrackIds(false))
      if (!service->isTemporaryTrack(id) && service->getNID(id) == server_communication::InvalidNID)
        local.push_back(id);
    service->storage().setStorageLocationTakingTracks(location.toStdString(), local);
    // The storage was changed directly, past setStorageLocation, so the change is announced here.
    emit storageLocationChanged();
  } else {
    setStorageLocation(location);
  }
  // Folder and tracks are switched before m_userName and its signal, so a listener to userChanged
  // does not meet the old user's folder.
  processTracks();
  m_userName = name;
  emit userChanged();
  emit premiumUserChanged();
}

void Community::queueLogIn(detail::LogInWorker* worker) {
  // logOut queues the server's logout, and the worker keeps the order, so the old session is ended
  // before the log-in job below starts.
  if (loggedIn())
    logOut();
  // Connected before the job is queued, because it may finish on the worker thread at once.
  connect(worker, &detail::LogInWorker::logInSucceeded, this, &Community::processLogInSuccess);
  connect(worker, &detail::LogInWorker::logInFailed, this, &Community::processLogInFailure);
  m_worker->queue(worker);
}

// Logs and changes errorString when it refuses, so logIn asks working() first: a call during a
// running job leaves the message alone. The action appears in the log only; the page gets the
// general notice.
bool Community::refusedOffline(const char* action) {
  if (!runsOffline())
    return false;
  LOG_INFO(10, "Community: offline, no " << action);
  const QString text = offlineNotice();
  if (text != m_errorString) {
    m_errorString = text;
    emit errorStringChanged();
  }
  return true;
}

// A log-in asked for while the worker is busy is dropped, not queued, and no signal tells the
// caller.
void Community::logIn(const QString& token) {
  if (working() || refusedOffline("log-in"))
    return;
  queueLogIn(new detail::LogInWorker(this, token));
}

void Community::logIn(const QString& userName, const QString& password) {
  if (working() || refusedOffline("log-in"))
    return;
  queueLogIn(new detail::LogInWorker(this, userName, password));
}

void Community::logInFromSession(const QString& sessionId, const QString& sessionName) {
  // Asked only while idle: a running log-in job holds the client and writes
  // the session it reads.
  if (working() || refusedOffline("log-in"))
    return;
  // The same session under the same name needs no new log-in. Without this test a repeated call
  // would go through queueLogIn, which logs the user out first.
  if (loggedIn()) {
    const Server server = getContentServer();
    if (server && server->loggedInAs(sessionId.toStdString(), sessionName.toStdString()))
      return;
  }
  queueLogIn(new detail::LogInWorker(this, detail::SessionLogInTag(), sessionId, sessionName));
}

void Community::processLogInSuccess() {
  const Server server = getContentServer();
  // Read before setUser, so that listeners to userChanged already find the new premium state. If
  // the viewer detached after the job ended there is no client, and the user stays logged out.
  m_premium = server && server->getLoggedInPremium();
  emit premiumUserChanged();
  setUser(server ? QString::fromStdString(server->getLoggedInUsername()) : QString());
  if (!m_errorString.isEmpty()) {
    m_errorString.clear();
    emit errorStringChanged();
  }
  // Must come after setUser: the import compares the server's list with the tracks in the current
  // folder, and run on another user's folder it would delete that user's uploaded tracks.
  queueDestructiveImport();
}

void Community::processLogInFailure() {
  const QString text = tr("invalid username/password");
  // A second failure in a row leaves the same text standing and emits nothing.
  if (text == m_errorString)
    return;
  m_errorString = text;
  emit errorStringChanged();
}

void Community::logOut() {
  // While logged out this returns at once, yet the steps below still run: the list is cleared and
  // a server logout queued.
  setUser(QString());
  clear();
  if (!m_unsynchronised.isEmpty()) {
    m_unsynchronised.clear();
    emit unsynchronisedTracksChanged();
  }
  const Server server = getContentServer();
  if (server)
    m_worker->queue([server] { server->logout(true); });
}

// ---------------------------------------------------------------- track jobs

bool Community::queueTrackJob(TrackJob job, QObject* receiver, const char* slot) {
  // On false nothing was queued and the receiver's slot will not be called, so a caller that
  // depends on the slot has to act itself, as queueDestructiveImport does.
  const Server server = getContentServer();
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!server || !service)
    return false;
  // The service outlives the viewer's engine facade; the job keeps its own
  // reference to the client.
  m_worker->queue([server, service, job] { job(*server, *service); }, receiver, slot);
  return true;
}

void Community::queueDestructiveImport() {
  // The job may use this because the destructor ends the worker before any member goes.
  const bool queued = queueTrackJob(
      [this](XLContentServerRequests& server, TrackManagerAPI& service) {
        TrackManagerAdapter tracks(service);
        // The import answers an empty list both for a user without server
        // tracks and for a list it could not read; only the first may
        // cost a local track.
        if (server.getServerNodeList(std::string()).result != server_communication::ActionOk) {
          // Leaving here still counts as the job's end, so processTracks runs as usual.
          PRINT_ERR("Community: the server's track list could not be read; no local track is deleted\n");
          return;
        }
        // Example: the import returns 3, 5 and 9, and the service then lists 3, 5, 7, 8 and 9.
        // Tracks 3, 5 and 9 stay; 7, without a node id, is collected for upload; 8, with a node id
        // the server no longer has, is deleted.
        std::vector<int> present = server.importTracks(tracks, {}, nullptr, false);
        // binary_search below needs a sorted range; on an unsorted one it could miss a present
        // track, which would then be deleted.
        std::sort(present.begin(), present.end());
        QList<int> unsynchronised;
        // Without the track being recorded: it is never deleted.
        for (int id : service.getTrackIds(true)) {
          if (service.isTemporaryTrack(id) || std::binary_search(present.begin(), present.end(), id))
            continue;
          // Never uploaded: offered for upload instead.
          if (service.getNID(id) == server_communication::InvalidNID) {
            unsynchronised.append(id);
            continue;
          }
          // Its node is gone from the server.
          service.deleteTrack(id);
        }
        // m_unsynchronised belongs to the GUI thread and has no lock, so the worker hands the list
        // over instead of writing it.
        QMetaObject::invokeMethod(this, "processImportResult", Qt::QueuedConnection,
                                  Q_ARG(QList<int>, unsynchronised));
      },
      this, SLOT(processTracks()));
  // With no job there is no end of job to call the slot, so the tracks of the folder just chosen
  // are processed directly.
  if (!queued)
    processTracks();
}

void Community::processImportResult(QList<int> unsynchronised) {
  if (unsynchronised == m_unsynchronised)
    return;
  // Replaced, not extended: a track uploaded or deleted since the last import drops out.
  m_unsynchronised = unsynchronised;
  emit unsynchronisedTracksChanged();
}

void Community::uploadUnsynchronisedTracks() {
  if (m_unsynchronised.isEmpty() || refusedOffline("upload"))
    return;
  // Copied for the job and cleared at once, so a second call before the upload ends sends nothing
  // twice. A track whose upload fails is offered again when a later destructive import still finds
  // it without a node id.
  const std::vector<int> ids(m_unsynchronised.begin(), m_unsynchronised.end());
  m_unsynchronised.clear();
  emit unsynchronisedTracksChanged();
  queueTrackJob(
      [ids](XLContentServerRequests& server, TrackManagerAPI& service) {
        TrackManagerAdapter tracks(service);
        std::vector<int> existing;
        // A track may have been deleted between the import that found it and this job's turn.
        for (int id : ids)
          if (service.trackExists(id))
            existing.push_back(id);
        if (!existing.empty())
          server.uploadTracks(tracks, existing, nullptr);
      },
      this, SLOT(processTracks()));
}

void Community::importTracks() {
  if (refusedOffline("import"))
    return;
  // Unlike the destructive import, this job does not compare the result with the local tracks and
  // deletes none of them itself.
  queueTrackJob(
      [](XLContentServerRequests& server, TrackManagerAPI& service) {
        TrackManagerAdapter tracks(service);
        server.importTracks(tracks, {}, nullptr, true);
      },
      this, SLOT(processTracks()));
}

// Needs no offline test of its own: if the server's list cannot be read, the job stops before any
// deletion.
void Community::importTracksDestructive() { queueDestructiveImport(); }

void Community::syncTracks() {
  if (refusedOffline("synchronisation"))
    return;
  queueTrackJob(
      [](XLContentServerRequests& server, TrackManagerAPI& service) {
        TrackManagerAdapter tracks(service);
        server.syncTracks(tracks, nullptr, {});
      },
      this, SLOT(processTracks()));
}

// Offline and without a client the caller gets trackUploadFailed at once, otherwise the job emits
// the result. uploadTrack, in contrast, reports no result.
void Community::queueSync(int trackId) {
  if (refusedOffline("upload")) {
    emit trackUploadFailed();
    return;
  }
  // The job emits on the worker thread; receivers on the GUI thread get the signals queued through
  // the automatic connection type.
  const bool queued = queueTrackJob([this, trackId](XLContentServerRequests& server, TrackManagerAPI& service) {
    TrackManagerAdapter tracks(service);
    if (server.syncTracks(tracks, nullptr, {trackId}))
      emit trackUploadSucceeded();
    else
      emit trackUploadFailed();
  });
  // Without a client nothing can be uploaded: said at once.
  if (!queued)
    emit trackUploadFailed();
}

void Community::syncTrack(Track* track) {
  if (!track)
    return;
  queueSync(track->internalId());
}

void Community::uploadTrack(Track* track) {
  if (!track || refusedOffline("upload"))
    return;
  const int id = track->internalId();
  queueTrackJob([id](XLContentServerRequests& server, TrackManagerAPI& service) {
    TrackManagerAdapter tracks(service);
    server.uploadTracks(tracks, {id}, nullptr);
  });
}

void Community::removeTrack(Track* track) {
  if (!track)
    return;
  // Read before onTrackRemoved, so that the job needs nothing from the track object afterwards.
  const int id = track->internalId();
  onTrackRemoved(track);
  queueTrackJob([id](XLContentServerRequests& server, TrackManagerAPI& service) {
    TrackManagerAdapter tracks(service);
    server.deleteTrack(tracks, id, nullptr);
  });
}

void Community::removeAllTracks() { TrackManager::removeAllTracks(); }

void Community::onTrackImported(Track* track) {
  TrackManager::onTrackImported(track);
  // Logged out there is no account to upload to: an attempt would only
  // fail, and say so as an error.
  if (m_autoSyncOnImport && track && loggedIn())
    queueSync(track->internalId());
}

void Community::resetPassword(const QString& name) {
  if (refusedOffline("password reset"))
    return;
  const Server server = getContentServer();
  if (!server)
    return;
  const std::string text = name.toStdString();
  // The one text is tried first as a user name and then as a mail address, both in a single job;
  // neither result is reported.
  m_worker->queue([server, text] {
    server->resetPasswordWithUsername(text);
    server->resetPasswordWithMailAddress(text);
  });
}

void Community::registerUser(const QString& userName, const QString& password, const QString& email,
                             const QString& firstName, const QString& lastName) {
  const Server server = getContentServer();
  // A missing client also answers with a signal, so a form waiting for one of the two registration
  // signals is not left hanging.
  if (!server || refusedOffline("registration")) {
    emit registrationFailed(GenericFailure);
    return;
  }
  const std::string name = userName.toStdString(), secret = password.toStdString(), mail = email.toStdString(),
                    first = firstName.toStdString(), last = lastName.toStdString();
  m_worker->queue([this, server, name, secret, mail, first, last] {
    // Result codes without a case of their own end in GenericFailure, so each answer gives exactly
    // one signal.
    switch (server->registerUser(name, secret, mail, first, last)) {
    case server_communication::RegistrationSucceeded:
      emit registrationFinished();
      break;
    case server_communication::RegistrationMailRejected:
      emit registrationFailed(EmailInUse);
      break;
    case server_communication::RegistrationNameRejected:
      emit registrationFailed(NameInUse);
      break;
    default:
      emit registrationFailed(GenericFailure);
      break;
    }
  });
}

} // namespace qmlbridge
