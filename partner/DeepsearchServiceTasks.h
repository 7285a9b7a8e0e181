#pragma once
// The requests to the partner's route and diary service that the manager
// and the route planner make. Each reads its reply on the network thread
// into plain values and applies them in the GUI thread through a queued
// call, posted before its outcome signal, so the receiver sees the data
// before it hears that the task is over.

#include "partner/BasicDeepsearchId.h"
#include "partner/DeepsearchTask.h"
#include "partner/Region.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace pistora {

class RoutingData;
class TopicRoute;
struct RouteLeg;

class DeepsearchGetRegions : public XmlProcessingTask {
  Q_OBJECT
public:
  explicit DeepsearchGetRegions(DeepsearchHost* manager);

protected:
  // Replaces the manager's regions (with an empty list for a reply of
  // another kind) and announces them. The body is read as a stream, never
  // as a tree: a service may list a great many areas.
  bool doPostProcessing(const QByteArray& reply) override;
  bool doPostProcessing(QDomDocument&) override { return false; }
};

class DeepsearchGetTopicRoutes : public XmlProcessingTask {
  Q_OBJECT
public:
  DeepsearchGetTopicRoutes(const Region& region, const Area& area, DeepsearchHost* manager);

protected:
  bool doPostProcessing(QDomDocument& document) override;
  using XmlProcessingTask::doPostProcessing;

private:
  Region m_region;
  Area m_area;
};

class DeepsearchGetTopicRouteDetail : public XmlProcessingTask {
  Q_OBJECT
public:
  // GUI thread: the route must not be touched elsewhere.
  DeepsearchGetTopicRouteDetail(TopicRoute* topicRoute, DeepsearchHost* manager);

protected:
  bool doPostProcessing(QDomDocument& document) override;
  using XmlProcessingTask::doPostProcessing;

private:
  QPointer<TopicRoute> m_topicRoute;
  BasicDeepsearchId m_id;
  bool m_hadDetails;
};

class DeepsearchGetRouting : public XmlProcessingTask {
  Q_OBJECT
public:
  // The route runs from `from` to `to` inside the start's region and area.
  DeepsearchGetRouting(const BasicDeepsearchId& from, const BasicDeepsearchId& to, const QString& skill,
                       const QString& style, RoutingData* target, DeepsearchHost* manager);

  // GUI thread: a reply that arrives later changes nothing.
  void cancel();

  // GUI thread, before the task is queued: the leg goes to `sink` instead of
  // a target, in the GUI thread, before the task's outcome; null when the
  // service found no route or the reply held none. Not called once cancelled.
  using LegSink = std::function<void(const RouteLeg* leg)>;
  void setLegSink(LegSink sink) { m_sink = std::move(sink); }
  // The flag cancel() sets, for an owner that must not touch the task later.
  std::shared_ptr<std::atomic<bool>> cancellation() const { return m_cancelled; }

protected:
  // Appends the reply's leg to the target.
  bool doPostProcessing(QDomDocument& document) override;
  using XmlProcessingTask::doPostProcessing;
  // "No route" (content not found) marks the target failed and completes.
  void processNetworkError(QNetworkReply::NetworkError error) override;

private:
  std::mutex m_mutex;
  // Read only in the GUI thread, where the target lives.
  QPointer<RoutingData> m_target;
  // Set by cancel(); read by the applying calls in the GUI thread, which
  // may run after the cancel even when they were posted before it.
  std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
  BasicDeepsearchId m_from;
  LegSink m_sink;
};

class DeepsearchPostFavoritesFolder : public XmlProcessingTask {
  Q_OBJECT
public:
  // `body` is the folder's update document (favoritesUpdateBody).
  DeepsearchPostFavoritesFolder(int userId, const BasicDeepsearchId& area, const QByteArray& body,
                                DeepsearchHost* manager);

protected:
  // The reply is read only to see that it is well-formed.
  bool doPostProcessing(QDomDocument&) override { return true; }
  using XmlProcessingTask::doPostProcessing;
};

} // namespace pistora
