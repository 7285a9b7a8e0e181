#pragma once
// The hub of the partner module: it holds the service account, runs every
// request of the module as a task from one queue, one at a time, on its own
// network thread, and keeps the logged-in user, the customer's regions and
// areas and the topic routes. The viewer makes it when the dataset asks for
// the module; the partner pages reach it as "deepsearch".
//
// Threads: the manager, its lists, the queue and every handler live in the
// GUI thread. The network thread holds the access manager and runs the
// tasks; results come back through queued calls and signals only. The
// account is fixed at construction, so the network thread answers
// authentication challenges itself and never waits for the GUI thread.

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeIconResolver.h"
#include "partner/DeepsearchAccount.h"
#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchId.h"
#include "partner/Region.h"
#include "partner/TopicRoute.h"
#include "partner/TopicRouteList.h"
#include "partner/UserProfile.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <deque>

class QTimer;

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace qmlbridge {
class BridgeViewer;
}

namespace pistora {

class DeepsearchTask;
class Diary;
class Favorites;
class OverlayPointChooser;

class DeepsearchManager : public DeepsearchHost {
  Q_OBJECT
  Q_PROPERTY(pistora::UserProfile* user READ user NOTIFY userChanged)
  Q_PROPERTY(bool loggedIn READ isLoggedIn NOTIFY userChanged)
  Q_PROPERTY(qmlbridge::ShapeDatabase* shapeDatabase READ shapeDatabase NOTIFY shapeDatabaseChanged)
  Q_PROPERTY(qmlbridge::ShapeDatabaseIndex* areaShapeIndex READ areaShapeIndex NOTIFY shapeDatabaseChanged)
  Q_PROPERTY(qmlbridge::ShapeDatabaseIndex* shapeDatabaseIndex READ shapeDatabaseIndex NOTIFY shapeDatabaseChanged)
  Q_PROPERTY(pistora::TopicRouteList* topicRoutes READ topicRoutes CONSTANT)
  Q_PROPERTY(pistora::Diary* diary READ diary CONSTANT)
  Q_PROPERTY(pistora::Favorites* favorites READ favorites CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeIconResolver* shapeIcons READ shapeIcons CONSTANT)
  Q_PROPERTY(pistora::OverlayPointChooser* overlayPointChooser READ overlayPointChooser CONSTANT)
  // Why the user log-in is switched off (a partner site in plain HTTP that
  // is not this machine), else empty.
  Q_PROPERTY(QString logInProblem READ logInProblem CONSTANT)
  // Why the last log-in failed, for the pages' one line; NoLogInFailure
  // from the next attempt on.
  Q_PROPERTY(LogInFailure logInFailure READ logInFailure NOTIFY logInFailureChanged)
  // False from a request that got no answer (it is sent again after the
  // pause) until the next request the service answers.
  Q_PROPERTY(bool serviceReachable READ serviceReachable NOTIFY serviceReachableChanged)

public:
  enum LogInFailure {
    NoLogInFailure = 0,
    LogInRefused = 1,      // the site answered: not this user or password
    LogInUnreachable = 2,  // no answer; the log-in is sent again after the pause
    LogInOffline = 3,      // the program runs offline
    LogInNotPossible = 4,  // the site's address is not private (logInProblem says why)
    LogInUnreadable = 5    // the site answered, and the answer could not be read
  };
  Q_ENUM(LogInFailure)

  static const QString AreaShapeIndexName;
  static const QString ShapeDatabaseIndexName;

  DeepsearchManager(qmlbridge::BridgeViewer* viewer, const DeepsearchAccount& account, QObject* parent = nullptr);
  ~DeepsearchManager() override;

  // Test seams: the pause before the first regions request (2000 ms) and
  // before a failed request is sent again (60000 ms).
  void setMetaDataDelay(int ms) { m_metaDataDelay = ms; }
  void setRetryDelay(int ms) { m_retryDelay = ms; }

  Q_INVOKABLE void retrieveMetaData();
  Q_INVOKABLE void logIn(const QString& userName, const QString& password);
  Q_INVOKABLE void logOut();

  Q_INVOKABLE pistora::TopicRoute* getTopicRoute(const QString& id) const;
  Q_INVOKABLE pistora::TopicRoute* getTopicRoute(pistora::DeepsearchId* id) const;
  Q_INVOKABLE int getRegionCount() const override;
  Q_INVOKABLE QString getRegionName(int index) const;
  Q_INVOKABLE QString getRegionName(const QString& id) const;
  Q_INVOKABLE QString getRegionName(pistora::DeepsearchId* id) const;
  Q_INVOKABLE int getAreaCount(int regionIndex) const override;
  Q_INVOKABLE QString getAreaName(int regionIndex, int areaIndex) const override;
  Q_INVOKABLE QString getAreaName(const QString& id) const;
  Q_INVOKABLE QString getAreaName(pistora::DeepsearchId* id) const;
  // The shapes that carry an area's or an object's identifier: never null
  // while a shape database is attached (an empty collection for an unknown
  // identifier), null before.
  Q_INVOKABLE qmlbridge::ShapeCollection* areaShapes(pistora::DeepsearchId* id) const;
  // The shapes of the area at those indexes of the regions list; null
  // outside it or before a shape database is attached.
  Q_INVOKABLE qmlbridge::ShapeCollection* areaShapes(int regionIndex, int areaIndex) const;
  Q_INVOKABLE qmlbridge::ShapeCollection* resolveShapes(const QString& id) const override;
  Q_INVOKABLE qmlbridge::ShapeCollection* resolveShapes(pistora::DeepsearchId* id) const;
  Q_INVOKABLE pistora::TopicRoute* resolveTopicRoute(pistora::DeepsearchId* id) const;
  // The first shape of each step's lift or slope in a route's list (a
  // RouteItems), in travel order; null for a step without one. Found in one
  // pass, and without making a collection for an identifier no shape has.
  Q_INVOKABLE QVariantList stepShapes(QObject* routeItems) const;
  Q_INVOKABLE QString numberToLetter(int number) const;
  // Links the service's objects to the database's shapes through its
  // indexes "deepsearchArea" and "deepsearchID"; null detaches.
  Q_INVOKABLE void attachTo(qmlbridge::ShapeDatabase* shapeDatabase);

  qmlbridge::ShapeDatabase* shapeDatabase() const { return m_shapeDatabase; }
  qmlbridge::ShapeDatabaseIndex* areaShapeIndex() const;
  qmlbridge::ShapeDatabaseIndex* shapeDatabaseIndex() const;
  qmlbridge::ShapeCollection* areaShapes(const BasicDeepsearchId& id) const override;
  qmlbridge::ShapeCollection* resolveShapes(const BasicDeepsearchId& id) const override;

  // DeepsearchHost, for the module's own classes.
  void queueTask(DeepsearchTask* task) override;
  const QString& customer() const override { return m_customer; }
  const DeepsearchAccount& account() const override { return m_account; }
  QNetworkAccessManager* networkAccessManager() const override { return m_networkAccessManager; }
  qmlbridge::BridgeViewer* viewer() const { return m_viewer; }
  UserProfile* user() const override { return m_user; }
  bool isLoggedIn() const { return m_user != nullptr; }
  QString logInProblem() const { return m_account.logInProblem(); }
  LogInFailure logInFailure() const { return m_logInFailure; }
  bool serviceReachable() const { return m_serviceReachable; }
  TopicRouteList* topicRoutes() { return &m_topicRoutes; }
  qmlbridge::ShapeIconResolver* shapeIcons() const { return m_shapeIcons; }
  Diary* diary() const { return m_diary; }
  Favorites* favorites() const { return m_favorites; }
  OverlayPointChooser* overlayPointChooser() const { return m_overlayPointChooser; }
  BasicDeepsearchId getAreaId(int regionIndex, int areaIndex) const override;
  QString getRegionName(const BasicDeepsearchId& id) const;
  QString getAreaName(const BasicDeepsearchId& id) const override;
  TopicRoute* resolveTopicRoute(const BasicDeepsearchId& id) const override;
  const QVector<Region>& regions() const { return m_regions; }
  // Whether a task is running, and how many wait (an area whose topic
  // routes are still to be asked for counts as one).
  bool isBusy() const { return m_currentTask != nullptr; }
  int queuedTaskCount() const { return static_cast<int>(m_taskQueue.size()) - m_sweepEntries + m_sweptAreasWaiting; }

  // GUI thread: the regions task's result; replaces the list and announces it.
  void replaceRegions(const QVector<Region>& regions) override;
  // GUI thread: a topic route without parent, adopted by the manager.
  void addTopicRoute(TopicRoute* topicRoute) override;

  // Network thread: answers a challenge with the service account, for the
  // service's own origin only, and at most twice in a row without a
  // successful request in between.
  void authenticate(QNetworkReply* reply, QAuthenticator* authenticator);
  void noteRequestSucceeded() override { m_authenticationCount = 0; }
  int authenticationCount() const { return m_authenticationCount; }

signals:
  void loggedIn();
  void loggedOut();
  void logInFailed();
  void userChanged();
  void taskTriggered();
  void receivedRegionsAndAreas();
  void receivedTopicRoute(pistora::TopicRoute* topicRoute);
  void shapeDatabaseChanged();
  void logInFailureChanged();
  void serviceReachableChanged();

public slots:
  void processLogin(pistora::UserProfile* userProfile) override;
  void processLoginFailure() override;
  void processLoginRefusal() override;
  void processLoginUnreadable() override;

private slots:
  void delayedMetaDataStart();
  void processNextQueuedTask();
  void downloadTopicRoutes();
  void processTopicRoute(pistora::TopicRoute* topicRoute);
  void restartTaskQueue();
  void handleTaskNetworkError(pistora::DeepsearchTask* task, const QString& error);
  void handleTaskProcessingError(pistora::DeepsearchTask* task);
  void handleTaskCompleted(pistora::DeepsearchTask* task);

private:
  void prepareTask(DeepsearchTask* task);
  // Offline: drops the task unsent and answers true.
  bool refusedOffline(DeepsearchTask* task);
  void queueAtBack(DeepsearchTask* task);
  void queueAtFront(DeepsearchTask* task);
  // Stops following the current task; false when `task` is not it.
  bool releaseCurrentTask(DeepsearchTask* task);
  void requeueAfterTimeOut(DeepsearchTask* task, int ms);
  // A new log-in or a log-out ends every earlier attempt: the waiting ones
  // are dropped unsent, and what the running one answers is ignored, so
  // that nobody is logged in as the person who tried before.
  void dropEarlierLogIns();
  // False for the outcome of a log-in that a later log-in or log-out ended.
  bool fromLatestLogIn() const;
  const Region* regionOf(const BasicDeepsearchId& id) const;

  // The topic routes' requests of every area of a regions list, in the
  // queue as one entry: each is made when its turn comes, so that a list of
  // a great many areas costs no task object (nor a move to the network
  // thread) per area while it waits.
  struct AreaSweep {
    QVector<Region> regions;  // shares the list it was made from
    int region = 0;
    int area = 0;
    int remaining = 0;
  };
  struct QueueEntry {
    DeepsearchTask* task = nullptr;  // null for a sweep
    AreaSweep sweep;
  };
  // Makes the request of the sweep's next area; the sweep leaves the
  // queue's front with its last.
  DeepsearchTask* takeFromSweep();
  void setLogInFailure(LogInFailure failure);
  // A task's outcome tells whether its peer answered.
  void noteAnswer(DeepsearchTask* task, bool answered);

  qmlbridge::BridgeViewer* m_viewer;
  UserProfile* m_user = nullptr;
  std::atomic<int> m_authenticationCount{0};
  QThread m_networkThread;
  DeepsearchTask* m_currentTask = nullptr;
  // The log-in asked for last; compared, never followed.
  const QObject* m_latestLogIn = nullptr;
  QTimer* m_retryTimer;
  std::deque<QueueEntry> m_taskQueue;
  // Sweeps in the queue, and the areas they still hold.
  int m_sweepEntries = 0;
  int m_sweptAreasWaiting = 0;
  QVector<Region> m_regions;
  // Look-ups by identifier without a walk over every region and area (a
  // service may list a great many): the index of the first region of each
  // region id, and the first area of each area id within it.
  QHash<QString, int> m_regionIndex;
  QHash<QString, QHash<QString, int>> m_areaIndex;
  TopicRouteList m_topicRoutes;
  Diary* m_diary;
  Favorites* m_favorites;
  qmlbridge::ShapeIconResolver* m_shapeIcons;
  OverlayPointChooser* m_overlayPointChooser;
  // Not owned; reads as null once the database is gone.
  QPointer<qmlbridge::ShapeDatabase> m_shapeDatabase;
  const QString m_customer;
  const DeepsearchAccount m_account;
  QNetworkAccessManager* m_networkAccessManager = nullptr;
  int m_metaDataDelay = 2000;
  int m_retryDelay = 60000;
  LogInFailure m_logInFailure = NoLogInFailure;
  // Set by a refusal of the latest log-in, taken by its failure.
  bool m_logInRefused = false;
  bool m_logInUnreadable = false;
  bool m_serviceReachable = true;
};

} // namespace pistora
