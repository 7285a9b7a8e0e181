#pragma once
// What the module's tasks, lists and route chooser ask of the manager that
// made them: the account, the task queue, the user, the regions and the
// shapes and topic routes behind an identifier. The manager implements it;
// they include only this header, so the manager alone depends on them.
// The manager is their parent and the context of their queued calls.
//
// Threads: the GUI thread, but account(), customer(),
// networkAccessManager() and noteRequestSucceeded(), which the tasks call
// on the network thread.

#include "partner/BasicDeepsearchId.h"
#include "partner/DeepsearchAccount.h"
#include "partner/Region.h"

#include <QObject>
#include <QString>
#include <QVector>

class QNetworkAccessManager;

namespace qmlbridge {
class ShapeCollection;
}

namespace pistora {

class DeepsearchTask;
class TopicRoute;
class UserProfile;

class DeepsearchHost : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  virtual const DeepsearchAccount& account() const = 0;
  virtual const QString& customer() const = 0;
  virtual QNetworkAccessManager* networkAccessManager() const = 0;
  virtual void noteRequestSucceeded() = 0;

  // Takes the task; it runs once those queued before it are done.
  virtual void queueTask(DeepsearchTask* task) = 0;
  // The regions task's result; replaces the list and announces it.
  virtual void replaceRegions(const QVector<Region>& regions) = 0;
  // A topic route without parent, adopted by the manager.
  virtual void addTopicRoute(TopicRoute* topicRoute) = 0;
  // The outcome of a log-in.
  virtual void processLogin(pistora::UserProfile* userProfile) = 0;
  virtual void processLoginFailure() = 0;
  // Comes before the failure when the site answered and refused the log-in
  // (rather than not answering at all).
  virtual void processLoginRefusal() = 0;
  // Comes before the failure when the site's answer could not be read.
  virtual void processLoginUnreadable() = 0;

  // The logged-in user, or null.
  virtual UserProfile* user() const = 0;
  virtual int getRegionCount() const = 0;
  virtual int getAreaCount(int regionIndex) const = 0;
  virtual BasicDeepsearchId getAreaId(int regionIndex, int areaIndex) const = 0;
  virtual QString getAreaName(int regionIndex, int areaIndex) const = 0;
  virtual QString getAreaName(const BasicDeepsearchId& id) const = 0;

  // Null while no shape database is attached.
  virtual qmlbridge::ShapeCollection* areaShapes(const BasicDeepsearchId& id) const = 0;
  virtual qmlbridge::ShapeCollection* resolveShapes(const QString& id) const = 0;
  virtual qmlbridge::ShapeCollection* resolveShapes(const BasicDeepsearchId& id) const = 0;
  virtual TopicRoute* resolveTopicRoute(const BasicDeepsearchId& id) const = 0;
};

} // namespace pistora
