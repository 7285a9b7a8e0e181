/*
 * Fetches regions, topic routes, route details and routing legs, and posts favourites folders.
 * Constructors build the address from the manager's account; the inherited start() sends it, and
 * the reply later reaches doPostProcessing. There the XML becomes values that are copied into a
 * closure queued to the manager, so the closures need nothing from the task itself. The return
 * value picks the outcome signal, and it can report failure even after data was posted. Routing
 * alone can be cancelled, through a flag shared with its queued closures.
 */
#include "partner/DeepsearchServiceTasks.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchPaths.h"
#include "partner/DeepsearchXml.h"
#include "partner/RoutingData.h"
#include "partner/TopicRoute.h"

#include <QDomDocument>

#include <cstdio>
#include <exception>
#include <optional>

namespace pistora {

DeepsearchGetRegions::DeepsearchGetRegions(DeepsearchHost* manager) : XmlProcessingTask(manager) {
  setDownload(paths::regions(manager->account().serviceUrl, manager->customer()));
}

// Replaces the base's byte-array step, and with it the base's exception handler, so it needs its
// own. On a reader's exception nothing is queued and the manager keeps its present regions.
bool DeepsearchGetRegions::doPostProcessing(const QByteArray& reply) {
  QVector<Region> regions;
  try {
    regions = Region::readAll(reply);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "XML processing error: %s\n", e.what());
    std::fflush(stderr);
    return false;
  }
  DeepsearchHost* target = manager();
  QMetaObject::invokeMethod(
      target, [target, regions] { target->replaceRegions(regions); }, Qt::QueuedConnection);
  return true;
}

DeepsearchGetTopicRoutes::DeepsearchGetTopicRoutes(const Region& region, const Area& area, DeepsearchHost* manager)
    : XmlProcessingTask(manager), m_region(region), m_area(area) {
  setDownload(paths::topicRoutes(manager->account().serviceUrl, manager->customer(), region.id().region(),
                                 area.id().area()));
}

bool DeepsearchGetTopicRoutes::doPostProcessing(QDomDocument& document) {
  QVector<TopicRouteListing> listings;
  // All listings are read before anything is queued, so an exception halfway through adds no route
  // at all.
  for (const QDomElement& element :
       xml::elementsBelow(xml::documentElement(document, "snow:topicRoutes"), "snow:topic-route"))
    listings.push_back(TopicRouteListing::readXml(element));
  DeepsearchHost* target = manager();
  QMetaObject::invokeMethod(
      target,
      [target, listings, region = m_region, area = m_area] {
        // The routes are created here, not in the network thread, because a QObject belongs to the
        // thread that makes it.
        for (const TopicRouteListing& listing : listings)
          target->addTopicRoute(new TopicRoute(listing, region, area));
      },
      Qt::QueuedConnection);
  return true;
}

// The id and the details flag are copied now, in the GUI thread, so that processing in the network
// thread need not touch the route.
DeepsearchGetTopicRouteDetail::DeepsearchGetTopicRouteDetail(TopicRoute* topicRoute, DeepsearchHost* manager)
    : XmlProcessingTask(manager), m_topicRoute(topicRoute), m_id(topicRoute->id().value()),
      m_hadDetails(topicRoute->hasDetails()) {
  setDownload(paths::topicRouteDetail(manager->account().serviceUrl, manager->customer(), m_id));
}

bool DeepsearchGetTopicRouteDetail::doPostProcessing(QDomDocument& document) {
  const QDomElement element = xml::documentElement(document, "snow:topicRoute");
  // A route that already had details when the task was made is left unchanged, and the task ends
  // with failedProcessing.
  if (m_hadDetails || element.isNull())
    return false;
  const TopicRouteDetails details = TopicRouteDetails::readXml(element, m_id);
  // A reply that describes another object must not be applied to this route.
  if (details.object != m_id.object())
    return false;
  QMetaObject::invokeMethod(
      manager(),
      [route = m_topicRoute, details] {
        // The route may have been deleted while the call was queued; the QPointer is null then.
        if (route)
          route->applyDetails(details);
      },
      Qt::QueuedConnection);
  // The details are applied either way; without a route in them the outcome is still
  // failedProcessing.
  return details.route.has_value();
}

DeepsearchGetRouting::DeepsearchGetRouting(const BasicDeepsearchId& from, const BasicDeepsearchId& to,
                                           const QString& skill, const QString& style, RoutingData* target,
                                           DeepsearchHost* manager)
    : XmlProcessingTask(manager), m_target(target), m_from(from) {
  setDownload(paths::routing(manager->account().serviceUrl, manager->customer(), from, to, skill, style));
}

// The lock makes this wait for processing already under way. Closures queued before the cancel are
// stopped by the shared flag, which they test again when they run.
void DeepsearchGetRouting::cancel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_target = nullptr;
  *m_cancelled = true;
}

bool DeepsearchGetRouting::doPostProcessing(QDomDocument& document) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A cancelled task still reports completed, so whoever waits for its outcome gets one.
  if (*m_cancelled)
    return true;
  const QDomElement element = xml::documentElement(document, "snow:route");
  // With a sink, a missing root is reported as null; without one, it changes nothing on the
  // target.
  if (m_sink) {
    std::optional<RouteLeg> leg;
    if (!element.isNull())
      leg = RoutingData::readLeg(element, m_from);
    QMetaObject::invokeMethod(
        manager(),
        [sink = m_sink, cancelled = m_cancelled, leg] {
          // The pointer refers to the closure's own copy and is valid only during the call, so a
          // sink that keeps the leg must copy it.
          if (!*cancelled)
            sink(leg ? &*leg : nullptr);
        },
        Qt::QueuedConnection);
    return true;
  }
  if (element.isNull())
    return true;  // nothing to add
  const RouteLeg leg = RoutingData::readLeg(element, m_from);
  QMetaObject::invokeMethod(
      manager(),
      [target = m_target, cancelled = m_cancelled, leg] {
        if (target && !*cancelled)
          target->applyLeg(leg, true);
      },
      Qt::QueuedConnection);
  return true;
}

// Content not found is an answer here, not a failure: the sink gets null or the target is marked
// failed, and the task completes. Other errors take the base's path to failedNetwork.
void DeepsearchGetRouting::processNetworkError(QNetworkReply::NetworkError error) {
  if (error != QNetworkReply::ContentNotFoundError) {
    XmlProcessingTask::processNetworkError(error);
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!*m_cancelled && m_sink)
    QMetaObject::invokeMethod(
        manager(),
        [sink = m_sink, cancelled = m_cancelled] {
          if (!*cancelled)
            sink(nullptr);
        },
        Qt::QueuedConnection);
  else if (!*m_cancelled)
    QMetaObject::invokeMethod(
        manager(),
        [target = m_target, cancelled = m_cancelled] {
          if (target && !*cancelled)
            target->markFailed();
        },
        Qt::QueuedConnection);
  // Emitted after the call above is posted, so a receiver reached through a queued connection in
  // the GUI thread sees the result first. A cancelled task gets here too.
  emit completed(this);
}

DeepsearchPostFavoritesFolder::DeepsearchPostFavoritesFolder(int userId, const BasicDeepsearchId& area,
                                                             const QByteArray& body, DeepsearchHost* manager)
    : XmlProcessingTask(manager) {
  setUpload(paths::favoritesFolder(manager->account().serviceUrl, userId, manager->customer(), area), body,
            QStringLiteral("text/xml; charset=UTF-8"));
}

} // namespace pistora
