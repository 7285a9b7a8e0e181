/*
 * Sends the module's requests one after another and turns their outcomes into a user, regions,
 * topic routes and look-ups of shapes. A queued task is moved to the network thread, started by
 * taskTriggered, and reports back through one of three handlers, which free the slot for the next.
 * A regions result sets off a sweep of requests for topic routes, and each route added queues a
 * request for its details. A handler has to release the current task before another can start.
 * Log-ins go to the front, and m_latestLogIn tells which answer still counts.
 */
#include "partner/DeepsearchManager.h"

#include "app/common/ThreadEnd.h"
#include "partner/DeepsearchServiceTasks.h"
#include "partner/DeepsearchTask.h"
#include "partner/Diary.h"
#include "partner/Favorites.h"
#include "partner/OverlayPointChooser.h"
#include "partner/PistoraLoginTask.h"
#include "partner/RouteItems.h"

#include "bridge/core/Offline.h"
#include "bridge/core/ReplyGuard.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeObject.h"
#include "engine/foundation/util/Log.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace pistora {

const QString DeepsearchManager::AreaShapeIndexName = QStringLiteral("deepsearchArea");
const QString DeepsearchManager::ShapeDatabaseIndexName = QStringLiteral("deepsearchID");

DeepsearchManager::DeepsearchManager(qmlbridge::BridgeViewer* viewer, const DeepsearchAccount& account,
                                     QObject* parent)
    : DeepsearchHost(parent), m_viewer(viewer), m_diary(new Diary(this)), m_favorites(new Favorites(this)),
      m_shapeIcons(new qmlbridge::ShapeIconResolver(this)),
      m_overlayPointChooser(new OverlayPointChooser(viewer, this, this)), m_customer(QStringLiteral("pistora")),
      m_account(account) {
  m_retryTimer = new QTimer(this);
  m_retryTimer->setSingleShot(true);
  connect(m_retryTimer, &QTimer::timeout, this, &DeepsearchManager::restartTaskQueue);
  for (QObject* child : {static_cast<QObject*>(m_diary), static_cast<QObject*>(m_favorites),
                         static_cast<QObject*>(m_shapeIcons), static_cast<QObject*>(m_overlayPointChooser)})
    QQmlEngine::setObjectOwnership(child, QQmlEngine::CppOwnership);
  m_networkThread.setObjectName(QStringLiteral("deepsearch network"));
  threadend::announce(m_networkThread);
  m_networkThread.start(QThread::InheritPriority);

  // Made without a parent, because Qt refuses to move an object that has one to another thread;
  // the destructor therefore has to see to its deletion.
  m_networkAccessManager = new qmlbridge::DocumentNetworkAccessManager;
  QNetworkProxy proxy = m_networkAccessManager->proxy();
  if (proxy.hostName().isEmpty()) {
    proxy.setHostName(QStringLiteral(" "));
    m_networkAccessManager->setProxy(proxy);
  }
  m_networkAccessManager->moveToThread(&m_networkThread);

  // Answered in the network thread itself (the access manager is the
  // context): the account never changes, and a GUI thread that waits for
  // the network thread in the destructor can't deadlock against it.
  connect(
      m_networkAccessManager, &QNetworkAccessManager::authenticationRequired, m_networkAccessManager,
      [this](QNetworkReply* reply, QAuthenticator* authenticator) { authenticate(reply, authenticator); },
      Qt::DirectConnection);
  // Connected before anyone outside can connect, these two run first: later listeners of
  // receivedTopicRoute find the route already adopted and in the list.
  connect(this, &DeepsearchManager::receivedRegionsAndAreas, this, &DeepsearchManager::downloadTopicRoutes);
  connect(this, &DeepsearchManager::receivedTopicRoute, this, &DeepsearchManager::processTopicRoute);
  if (!logInProblem().isEmpty())
    LOG_WARNING(0, "deepsearch: the user log-in is off: " << originOf(m_account.siteUrl).toStdString()
                                                           << " is neither HTTPS nor this machine");
}

DeepsearchManager::~DeepsearchManager() {
  // Every task and the access manager go in the network thread, tasks first
  // so that no reply outlives its task's connections; waiting tasks are
  // dropped unstarted.
  std::vector<DeepsearchTask*> tasks;
  for (const QueueEntry& entry : m_taskQueue)
    if (entry.task)
      tasks.push_back(entry.task);
  if (m_currentTask)
    tasks.push_back(m_currentTask);
  m_taskQueue.clear();
  m_currentTask = nullptr;
  QNetworkAccessManager* access = m_networkAccessManager;
  for (DeepsearchTask* task : tasks)
    task->disconnect(this);
  QMetaObject::invokeMethod(
      access,
      [tasks, access] {
        for (DeepsearchTask* task : tasks)
          delete task;
        delete access;
      },
      Qt::QueuedConnection);
  // The network thread uses the account and the challenge counter until it has ended, and
  // destroying a QThread that still runs aborts the program, so the wait comes before the members
  // go.
  m_networkThread.quit();
  m_networkThread.wait();
  threadend::joined(m_networkThread);
}

void DeepsearchManager::authenticate(QNetworkReply* reply, QAuthenticator* authenticator) {
  const int count = m_authenticationCount++;
  // Returning without filling in the authenticator leaves the challenge unanswered, so the
  // service's password goes neither to another origin nor over a channel that isPrivateChannel()
  // rejects.
  if (originOf(reply->url()) != originOf(m_account.serviceUrl) || !isPrivateChannel(reply->url())) {
    std::fprintf(stderr, "Not answering an authentication challenge of %s\n", qPrintable(originOf(reply->url())));
    std::fflush(stderr);
    return;
  }
  // The count is the value before the increment: the first two challenges see 0 and 1 and get the
  // credentials, the third sees 2 and its request is aborted. Qt asks again when credentials are
  // rejected, so a wrong password would otherwise go round and round.
  if (count > 1) {
    reply->abort();
    return;
  }
  authenticator->setUser(m_account.serviceUser);
  authenticator->setPassword(m_account.servicePassword);
}

// Done once in a task's life. A failed task that is queued again skips this, since a second round
// of connects would run each handler twice per outcome.
void DeepsearchManager::prepareTask(DeepsearchTask* task) {
  task->moveToThread(&m_networkThread);
  connect(task, &DeepsearchTask::failedNetwork, this, &DeepsearchManager::handleTaskNetworkError);
  connect(task, &DeepsearchTask::failedProcessing, this, &DeepsearchManager::handleTaskProcessingError);
  connect(task, &DeepsearchTask::completed, this, &DeepsearchManager::handleTaskCompleted);
}

bool DeepsearchManager::refusedOffline(DeepsearchTask* task) {
  if (!qmlbridge::runsOffline())
    return false;
  // Never started, never moved: it goes here, in the GUI thread.
  delete task;
  return true;
}

void DeepsearchManager::queueAtBack(DeepsearchTask* task) {
  if (refusedOffline(task))
    return;
  prepareTask(task);
  m_taskQueue.push_back({task, {}});
  processNextQueuedTask();
}

void DeepsearchManager::queueAtFront(DeepsearchTask* task) {
  if (refusedOffline(task))
    return;
  prepareTask(task);
  m_taskQueue.push_front({task, {}});
  processNextQueuedTask();
}

void DeepsearchManager::queueTask(DeepsearchTask* task) { queueAtBack(task); }

// Does nothing while a task runs, so it can be called after any change to the queue. The loop
// takes a ready task or makes the next one of a sweep, and goes on when offline mode drops what it
// made.
void DeepsearchManager::processNextQueuedTask() {
  if (m_currentTask)
    return;
  DeepsearchTask* task = nullptr;
  while (!task && !m_taskQueue.empty()) {
    if (m_taskQueue.front().task) {
      task = m_taskQueue.front().task;
      m_taskQueue.pop_front();
    } else {
      task = takeFromSweep();
      if (refusedOffline(task))
        task = nullptr;
      else
        prepareTask(task);
    }
  }
  if (!task)
    return;
  m_currentTask = task;
  // Only this task is connected, and as it lives in the network thread, the emit just posts
  // start() there and returns.
  connect(this, &DeepsearchManager::taskTriggered, m_currentTask, &DeepsearchTask::start);
  emit taskTriggered();
}

// Needs a sweep with areas remaining at the queue's front; that count keeps the loop within the
// list. With regions of 2, 0 and 1 areas, remaining starts at 3; the third call finds area 2 past
// the first region's end, passes the empty second region and takes area 0 of the third.
DeepsearchTask* DeepsearchManager::takeFromSweep() {
  AreaSweep& sweep = m_taskQueue.front().sweep;
  while (sweep.area >= sweep.regions[sweep.region].areaCount()) {
    ++sweep.region;
    sweep.area = 0;
  }
  const Region& region = sweep.regions[sweep.region];
  // `region` refers into the queue's front entry, so the task is made before pop_front() can
  // destroy that entry.
  auto* task = new DeepsearchGetTopicRoutes(region, region.area(sweep.area), this);
  ++sweep.area;
  --m_sweptAreasWaiting;
  if (--sweep.remaining == 0) {
    m_taskQueue.pop_front();
    --m_sweepEntries;
  }
  return task;
}

// Cuts the link from taskTriggered, as the next emit would otherwise start the finished task
// again. The false answer lets handlers ignore an outcome of a task that is no longer current.
bool DeepsearchManager::releaseCurrentTask(DeepsearchTask* task) {
  if (!task || task != m_currentTask)
    return false;
  disconnect(this, &DeepsearchManager::taskTriggered, m_currentTask, &DeepsearchTask::start);
  m_currentTask = nullptr;
  return true;
}

// The running log-in is not in the queue; clearing m_latestLogIn disowns it, so that its answer
// fails the test in fromLatestLogIn(). Sweeps hold a null task, which the cast leaves null, and so
// stay in place.
void DeepsearchManager::dropEarlierLogIns() {
  m_latestLogIn = nullptr;
  for (auto it = m_taskQueue.begin(); it != m_taskQueue.end();) {
    if (qobject_cast<PistoraLoginTask*>(it->task)) {
      DeepsearchTask* task = it->task;
      it = m_taskQueue.erase(it);
      task->disconnect(this);
      // It lives in the network thread and goes there.
      task->deleteLater();
    } else {
      ++it;
    }
  }
}

// Also true when there is no sender, as in a direct call, or when the sender is something other
// than a log-in task.
bool DeepsearchManager::fromLatestLogIn() const {
  // Outcomes come queued from the task itself, which the manager deletes
  // only after its completion, which is queued behind them.
  const QObject* origin = sender();
  return !qobject_cast<const PistoraLoginTask*>(origin) || origin == m_latestLogIn;
}

// Announces only a change: three failures in a row emit once, and the next answer emits once more.
void DeepsearchManager::noteAnswer(DeepsearchTask* task, bool answered) {
  // The log-in's site is another peer; its failures have their own line.
  if (qobject_cast<PistoraLoginTask*>(task) || qobject_cast<PistoraLogoutTask*>(task))
    return;
  if (answered == m_serviceReachable)
    return;
  m_serviceReachable = answered;
  emit serviceReachableChanged();
}

void DeepsearchManager::setLogInFailure(LogInFailure failure) {
  if (failure == m_logInFailure)
    return;
  m_logInFailure = failure;
  emit logInFailureChanged();
}

void DeepsearchManager::handleTaskCompleted(DeepsearchTask* task) {
  if (!releaseCurrentTask(task))
    return;
  noteAnswer(task, true);
  task->deleteLater();
  processNextQueuedTask();
}

// A reply that could not be processed still counts as an answer of the service, and the task is
// dropped rather than sent again.
void DeepsearchManager::handleTaskProcessingError(DeepsearchTask* task) {
  if (!releaseCurrentTask(task))
    return;
  noteAnswer(task, true);
  task->deleteLater();
  std::fputs("Task failed with processing error\n", stderr);
  std::fflush(stderr);
  processNextQueuedTask();
}

void DeepsearchManager::handleTaskNetworkError(DeepsearchTask* task, const QString& error) {
  if (task != m_currentTask)
    return;
  // A log-in that a later log-in or a log-out ended while it was on its
  // way is dropped like the waiting ones: sent again, it would carry a
  // password nobody uses any more to the site every pause, for ever.
  if (qobject_cast<PistoraLoginTask*>(task) && task != m_latestLogIn) {
    std::fprintf(stderr, "Task failed with network error: %s\n  an earlier log-in, not sent again\n",
                 qPrintable(error));
    std::fflush(stderr);
    releaseCurrentTask(task);
    task->disconnect(this);
    task->deleteLater();
    processNextQueuedTask();
    return;
  }
  std::fprintf(stderr, "Task failed with network error: %s\n  will retry in %s seconds\n", qPrintable(error),
               qPrintable(QString::number(m_retryDelay / 1000.0)));
  std::fflush(stderr);
  noteAnswer(task, false);
  requeueAfterTimeOut(task, m_retryDelay);
}

// Puts the failed task behind all that wait. Nothing here starts the next one: the queue rests
// until the timer fires or another task is queued. With A failed and B waiting, B goes first after
// the pause, then A.
void DeepsearchManager::requeueAfterTimeOut(DeepsearchTask* task, int ms) {
  releaseCurrentTask(task);
  m_taskQueue.push_back({task, {}});
  // One pause for the whole queue, however many of its tasks failed.
  if (!m_retryTimer->isActive())
    m_retryTimer->start(ms);
}

void DeepsearchManager::restartTaskQueue() { processNextQueuedTask(); }

void DeepsearchManager::logIn(const QString& userName, const QString& password) {
  std::fprintf(stdout, "Received username '%s'\n", qPrintable(userName));
  std::fflush(stdout);
  logOut();
  // Resetting first makes a repeated failure of the same kind count as a change, so that
  // logInFailureChanged is emitted again.
  setLogInFailure(NoLogInFailure);
  if (qmlbridge::runsOffline()) {
    LOG_INFO(10, "deepsearch: offline, no log-in");
    setLogInFailure(LogInOffline);
    emit logInFailed();
    return;
  }
  if (!logInProblem().isEmpty()) {
    LOG_WARNING(0, "deepsearch: no log-in: " << originOf(m_account.siteUrl).toStdString()
                                             << " is neither HTTPS nor this machine");
    setLogInFailure(LogInNotPossible);
    emit logInFailed();
    return;
  }
  auto* task = new PistoraLoginTask(userName, password, this);
  m_latestLogIn = task;
  m_logInRefused = false;
  m_logInUnreadable = false;
  queueAtFront(task);
}

void DeepsearchManager::logOut() {
  dropEarlierLogIns();
  if (!m_user)
    return;
  // The token is read before the profile is let go. deleteLater() keeps the object alive until
  // control is back in the event loop, for slots and bindings that still hold it while the signals
  // run.
  queueAtFront(new PistoraLogoutTask(m_user->token(), this));
  m_user->deleteLater();
  m_user = nullptr;
  emit userChanged();
  emit loggedOut();
  m_diary->clear();
  m_favorites->clear();
}

// Clearing m_latestLogIn on success means that a further outcome of the same task would be
// dropped. The new user is in place before the signals, so listeners read it from user().
void DeepsearchManager::processLogin(UserProfile* userProfile) {
  if (!userProfile)
    return;
  if (!fromLatestLogIn()) {
    LOG_INFO(10, "deepsearch: the answer to an earlier log-in is dropped");
    userProfile->deleteLater();
    return;
  }
  m_latestLogIn = nullptr;
  setLogInFailure(NoLogInFailure);
  if (m_user)
    m_user->deleteLater();
  userProfile->setParent(this);
  QQmlEngine::setObjectOwnership(userProfile, QQmlEngine::CppOwnership);
  m_user = userProfile;
  emit userChanged();
  emit loggedIn();
  m_diary->download(userProfile->id());
  m_favorites->download();
}

void DeepsearchManager::processLoginRefusal() {
  if (fromLatestLogIn())
    m_logInRefused = true;
}

void DeepsearchManager::processLoginUnreadable() {
  if (fromLatestLogIn())
    m_logInUnreadable = true;
}

// An unreadable answer wins over a refusal, and with neither flag set the site counts as
// unreachable. The flags are taken down here because a log-in without an answer is sent again as
// the same task, and its next outcome must not inherit them.
void DeepsearchManager::processLoginFailure() {
  if (!fromLatestLogIn())
    return;
  setLogInFailure(m_logInUnreadable ? LogInUnreadable : m_logInRefused ? LogInRefused : LogInUnreachable);
  m_logInRefused = false;
  m_logInUnreadable = false;
  emit logInFailed();
}

// The delay is read here, so a later setMetaDataDelay() does not change a wait that has begun. As
// the manager is the timer's context, nothing fires once it is destroyed.
void DeepsearchManager::retrieveMetaData() {
  if (qmlbridge::runsOffline()) {
    LOG_INFO(10, "deepsearch: offline, the regions are not fetched");
    return;
  }
  QTimer::singleShot(m_metaDataDelay, this, &DeepsearchManager::delayedMetaDataStart);
}

void DeepsearchManager::delayedMetaDataStart() { queueAtBack(new DeepsearchGetRegions(this)); }

// Both indexes hold positions in m_regions, so they are rebuilt before the signal lets anybody
// look something up. Of equal identifiers the first wins: if regions 0 and 3 share an id, a
// look-up by id leads to 0, while 3 can still be reached by its index.
void DeepsearchManager::replaceRegions(const QVector<Region>& regions) {
  m_regions = regions;
  m_regionIndex.clear();
  m_areaIndex.clear();
  for (int r = 0; r < m_regions.size(); ++r) {
    const Region& region = m_regions[r];
    if (m_regionIndex.contains(region.id().region()))
      continue;
    m_regionIndex.insert(region.id().region(), r);
    QHash<QString, int>& areas = m_areaIndex[region.id().region()];
    areas.reserve(region.areaCount());
    for (int a = 0; a < region.areaCount(); ++a)
      if (!areas.contains(region.area(a).id().area()))
        areas.insert(region.area(a).id().area(), a);
  }
  emit receivedRegionsAndAreas();
}

// An empty sweep must not enter the queue, as takeFromSweep() relies on an area remaining. Regions
// with 3 and 2 areas make one entry with 5 remaining; until its first turn, queuedTaskCount()
// gives 1 - 1 + 5 = 5 for it.
void DeepsearchManager::downloadTopicRoutes() {
  int areas = 0;
  for (const Region& region : m_regions)
    areas += region.areaCount();
  // Offline, each request would be dropped unsent.
  if (areas == 0 || qmlbridge::runsOffline())
    return;
  m_taskQueue.push_back({nullptr, {m_regions, 0, 0, areas}});
  ++m_sweepEntries;
  m_sweptAreasWaiting += areas;
  processNextQueuedTask();
}

void DeepsearchManager::addTopicRoute(TopicRoute* topicRoute) { emit receivedTopicRoute(topicRoute); }

// The request for details goes to the back of the queue, so a sweep already there asks for all its
// areas first.
void DeepsearchManager::processTopicRoute(TopicRoute* topicRoute) {
  topicRoute->setParent(this);
  QQmlEngine::setObjectOwnership(topicRoute, QQmlEngine::CppOwnership);
  m_topicRoutes.add(topicRoute);
  queueAtBack(new DeepsearchGetTopicRouteDetail(topicRoute, this));
}

TopicRoute* DeepsearchManager::getTopicRoute(const QString& id) const {
  for (TopicRoute* route : m_topicRoutes.routes())
    if (route->id().complete() == id)
      return route;
  return nullptr;
}

TopicRoute* DeepsearchManager::getTopicRoute(DeepsearchId* id) const {
  return id ? getTopicRoute(id->complete()) : nullptr;
}

TopicRoute* DeepsearchManager::resolveTopicRoute(const BasicDeepsearchId& id) const {
  for (TopicRoute* route : m_topicRoutes.routes())
    if (route->id() == id)
      return route;
  return nullptr;
}

TopicRoute* DeepsearchManager::resolveTopicRoute(DeepsearchId* id) const {
  return id ? resolveTopicRoute(id->value()) : nullptr;
}

int DeepsearchManager::getRegionCount() const { return m_regions.size(); }

QString DeepsearchManager::getRegionName(int index) const {
  return index >= 0 && index < m_regions.size() ? m_regions[index].name() : QString();
}

int DeepsearchManager::getAreaCount(int regionIndex) const {
  return regionIndex >= 0 && regionIndex < m_regions.size() ? m_regions[regionIndex].areaCount() : 0;
}

// getAreaCount() gives 0 for a region index outside the list, so this one test covers both: with
// region -1, even area 0 is not below the count.
QString DeepsearchManager::getAreaName(int regionIndex, int areaIndex) const {
  if (areaIndex < 0 || areaIndex >= getAreaCount(regionIndex))
    return QString();
  return m_regions[regionIndex].area(areaIndex).name();
}

BasicDeepsearchId DeepsearchManager::getAreaId(int regionIndex, int areaIndex) const {
  if (areaIndex < 0 || areaIndex >= getAreaCount(regionIndex))
    return BasicDeepsearchId();
  return m_regions[regionIndex].area(areaIndex).id();
}

// The pointer leads into m_regions and holds only until replaceRegions() changes the list, so
// callers use it at once and do not keep it.
const Region* DeepsearchManager::regionOf(const BasicDeepsearchId& id) const {
  const auto found = m_regionIndex.constFind(id.region());
  return found == m_regionIndex.constEnd() ? nullptr : &m_regions[found.value()];
}

QString DeepsearchManager::getRegionName(const BasicDeepsearchId& id) const {
  const Region* region = regionOf(id);
  return region ? region->name() : QString();
}

QString DeepsearchManager::getRegionName(const QString& id) const {
  return getRegionName(BasicDeepsearchId::fromString(id));
}

QString DeepsearchManager::getRegionName(DeepsearchId* id) const {
  return id ? getRegionName(id->value()) : QString();
}

QString DeepsearchManager::getAreaName(const BasicDeepsearchId& id) const {
  // Only the first region entry of that id is searched.
  const Region* region = regionOf(id);
  if (!region)
    return QString();
  const int area = m_areaIndex.value(id.region()).value(id.area(), -1);
  return area < 0 ? QString() : region->area(area).name();
}

QString DeepsearchManager::getAreaName(const QString& id) const {
  return getAreaName(BasicDeepsearchId::fromString(id));
}

QString DeepsearchManager::getAreaName(DeepsearchId* id) const { return id ? getAreaName(id->value()) : QString(); }

void DeepsearchManager::attachTo(qmlbridge::ShapeDatabase* shapeDatabase) {
  if (shapeDatabase == m_shapeDatabase)
    return;
  if (m_shapeDatabase)
    m_shapeDatabase->dropIndex(ShapeDatabaseIndexName);
  m_shapeDatabase = shapeDatabase;
  // The indexes are made before the signal, since the properties it announces look them up by
  // name.
  if (shapeDatabase) {
    shapeDatabase->createIndex(AreaShapeIndexName, {QStringLiteral("xmlregion"), QStringLiteral("xmlarea")});
    shapeDatabase->createIndex(ShapeDatabaseIndexName,
                               {QStringLiteral("xmlregion"), QStringLiteral("xmlarea"), QStringLiteral("xmlid")});
  }
  emit shapeDatabaseChanged();
}

qmlbridge::ShapeDatabaseIndex* DeepsearchManager::areaShapeIndex() const {
  return m_shapeDatabase ? m_shapeDatabase->getIndex(AreaShapeIndexName) : nullptr;
}

qmlbridge::ShapeDatabaseIndex* DeepsearchManager::shapeDatabaseIndex() const {
  return m_shapeDatabase ? m_shapeDatabase->getIndex(ShapeDatabaseIndexName) : nullptr;
}

// The key joins the values in the order of the attributes given to createIndex(): region r1 and
// area a2 are sought as r1/a2.
qmlbridge::ShapeCollection* DeepsearchManager::areaShapes(const BasicDeepsearchId& id) const {
  qmlbridge::ShapeDatabaseIndex* index = areaShapeIndex();
  return index ? index->find(id.region() + QLatin1Char('/') + id.area()) : nullptr;
}

qmlbridge::ShapeCollection* DeepsearchManager::areaShapes(DeepsearchId* id) const {
  return id ? areaShapes(id->value()) : nullptr;
}

// The range is tested first because getAreaId() answers an index outside the list with a default
// identifier, which would be looked up like a real one.
qmlbridge::ShapeCollection* DeepsearchManager::areaShapes(int regionIndex, int areaIndex) const {
  if (areaIndex < 0 || areaIndex >= getAreaCount(regionIndex))
    return nullptr;
  return areaShapes(getAreaId(regionIndex, areaIndex));
}

qmlbridge::ShapeCollection* DeepsearchManager::resolveShapes(const QString& id) const {
  qmlbridge::ShapeDatabaseIndex* index = shapeDatabaseIndex();
  return index ? index->find(id) : nullptr;
}

qmlbridge::ShapeCollection* DeepsearchManager::resolveShapes(const BasicDeepsearchId& id) const {
  return resolveShapes(id.complete());
}

qmlbridge::ShapeCollection* DeepsearchManager::resolveShapes(DeepsearchId* id) const {
  return id ? resolveShapes(id->complete()) : nullptr;
}

// Adds one entry per step, null where no shape is found, so that entry i belongs to step i. An
// argument that is no RouteItems, or a missing database, gives an empty list.
QVariantList DeepsearchManager::stepShapes(QObject* routeItems) const {
  QVariantList shapes;
  const auto* items = qobject_cast<RouteItems*>(routeItems);
  qmlbridge::ShapeDatabaseIndex* index = shapeDatabaseIndex();
  if (!items || !index)
    return shapes;
  const std::map<QString, qmlbridge::ShapeCollection*>& collections = index->collections();
  shapes.reserve(int(items->steps().size()));
  for (const RouteItem& step : items->steps()) {
    const auto found = collections.find(step.id.complete());
    qmlbridge::ShapeObject* shape =
        found != collections.end() && found->second->shapeCount() > 0 ? found->second->shape(0) : nullptr;
    shapes.append(QVariant::fromValue(static_cast<QObject*>(shape)));
  }
  return shapes;
}

// 65 is the character code of A, so 0 gives A, 2 gives C and 25 gives Z.
QString DeepsearchManager::numberToLetter(int number) const { return QString(QChar(65 + number)); }

} // namespace pistora
