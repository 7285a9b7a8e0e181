#pragma once
// The viewer's track manager with a community account on top: log-in by
// token, by name and password or by adopting a web session, the user's own
// track folder, registration, password reset and the synchronisation of
// the local tracks with the user's tracks on the community server.
//
// Threads: the GUI thread holds the object and runs every slot and
// completion. Every call of the community client runs on the account's
// worker thread, one job at a time in the order queued; a job refers to a
// track by its id, never by its object. The content server is swapped on
// the GUI thread and read by jobs under a lock.

#include "bridge/tracks/TrackManager.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TrackManagerAPI;

namespace server_communication {
class XLContentServerRequests;
}

namespace qmlbridge {

class Track;
class WorkerThread;

namespace detail {
class LogInWorker;
}

class Community : public TrackManager {
  Q_OBJECT
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
  Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY userChanged)
  Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
  Q_PROPERTY(bool premiumUser READ premiumUser WRITE setPremiumUser NOTIFY premiumUserChanged)
  Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
  Q_PROPERTY(bool autoSyncOnImport READ autoSyncOnImport WRITE setAutoSyncOnImport NOTIFY autoSyncOnImportChanged)
  Q_PROPERTY(QUrl serverUrl READ serverUrl CONSTANT)
  Q_PROPERTY(int unsynchronisedTrackCount READ unsynchronisedTrackCount NOTIFY unsynchronisedTracksChanged)
public:
  enum RegistrationError { GenericFailure = 0, EmailInUse = 1, NameInUse = 2 };
  Q_ENUM(RegistrationError)

  Community(BridgeViewer* viewer, QObject* parent);
  ~Community() override;

  bool working() const;
  bool loggedIn() const { return !m_userName.isEmpty(); }
  QString userName() const { return m_userName; }
  bool premiumUser() const { return m_premium; }
  void setPremiumUser(bool premium);
  QString errorString() const { return m_errorString; }
  bool autoSyncOnImport() const { return m_autoSyncOnImport; }
  void setAutoSyncOnImport(bool on);
  // Empty while no content server exists (before the first attach).
  QUrl serverUrl() const;
  // Local tracks of this user that the server has never seen, found by the
  // last log-in's import; uploadUnsynchronisedTracks offers to send them.
  int unsynchronisedTrackCount() const { return m_unsynchronised.size(); }

  // 0 when nobody is logged in or no content server exists.
  std::uint32_t getLoggedInUid() const;
  std::shared_ptr<server_communication::XLContentServerRequests> getContentServer() const;

  // The folder name of a user's tracks: the MD5 digest of the UTF-8 name in
  // lower-case hexadecimal.
  static QString userFolderName(const QString& userName);

signals:
  void workingChanged();
  void registrationFinished();
  void registrationFailed(qmlbridge::Community::RegistrationError error);
  void userChanged();
  void premiumUserChanged();
  void errorStringChanged();
  void autoSyncOnImportChanged();
  void trackUploadSucceeded();
  void trackUploadFailed();
  void unsynchronisedTracksChanged();

public slots:
  void logIn(const QString& token);
  void logIn(const QString& userName, const QString& password);
  void logInFromSession(const QString& sessionId, const QString& sessionName);
  void logOut();
  void removeAllTracks() override;
  void removeTrack(qmlbridge::Track* track) override;
  void importTracks();
  void importTracksDestructive();
  void syncTracks();
  void syncTrack(qmlbridge::Track* track);
  void uploadTrack(qmlbridge::Track* track);
  void uploadUnsynchronisedTracks();
  void resetPassword(const QString& name);
  void registerUser(const QString& userName, const QString& password, const QString& email,
                    const QString& firstName, const QString& lastName);

protected:
  void onAttach() override;
  void onDetach() override;
  void onTrackImported(qmlbridge::Track* track) override;

private slots:
  void processLogInSuccess();
  void processLogInFailure();
  void processImportResult(QList<int> unsynchronised);

private:
  using Server = std::shared_ptr<server_communication::XLContentServerRequests>;
  // The job with its own references to the content server and the track
  // manager service; not queued without both.
  using TrackJob = std::function<void(server_communication::XLContentServerRequests&, TrackManagerAPI&)>;

  void setUser(const QString& name);
  // Offline: says so in errorString and answers true; nothing is sent.
  bool refusedOffline(const char* action);
  void queueLogIn(detail::LogInWorker* worker);
  bool queueTrackJob(TrackJob job, QObject* receiver = nullptr, const char* slot = nullptr);
  void queueDestructiveImport();
  void queueSync(int trackId);

  QString m_userName;
  bool m_premium = false;
  QString m_errorString;
  bool m_autoSyncOnImport = true;
  mutable std::mutex m_serverMutex;
  Server m_contentServer;
  QList<int> m_unsynchronised;
  WorkerThread* m_worker = nullptr;
};

} // namespace qmlbridge

Q_DECLARE_METATYPE(qmlbridge::Community::RegistrationError)
