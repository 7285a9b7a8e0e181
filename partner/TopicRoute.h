#pragma once
// A themed route of an area: a route result with a name and a description.
// Listed per area (the listing), completed later by its details. Both are
// read as plain values on the network thread and applied in the route's
// own thread.

#include "partner/DeepsearchId.h"
#include "partner/RoutingData.h"

#include <optional>

namespace pistora {

class Area;
class Region;

// A "snow:topic-route" element of an area's list.
struct TopicRouteListing {
  QString object;
  QString name;
  QString description;

  // Raises std::runtime_error for a null element.
  static TopicRouteListing readXml(const QDomElement& element);
};

// A "snow:topicRoute" details element.
struct TopicRouteDetails {
  QString object;
  QString description;
  std::optional<RouteLeg> route;  // none without "snow:manualRoute"

  // Raises std::runtime_error when the manual route does not read.
  static TopicRouteDetails readXml(const QDomElement& element, const BasicDeepsearchId& routeId);
};

class TopicRoute : public RoutingData {
  Q_OBJECT
  Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY detailsChanged)
  Q_PROPERTY(pistora::DeepsearchId* id READ idObject CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString description READ description NOTIFY detailsChanged)
  Q_PROPERTY(QString regionName READ regionName CONSTANT)
  Q_PROPERTY(QString areaName READ areaName CONSTANT)

public:
  // Raises std::runtime_error for a null element.
  TopicRoute(const QDomElement& element, const Region& region, const Area& area, QObject* parent = nullptr);
  TopicRoute(const TopicRouteListing& listing, const Region& region, const Area& area, QObject* parent = nullptr);

  // False, changing nothing, once details are loaded, for a null element or
  // one of another route; false after taking a new description when the
  // details carry no route.
  bool updateDetails(const QDomElement& element);
  bool applyDetails(const TopicRouteDetails& details);

  bool hasDetails() const { return m_hasDetails; }
  const DeepsearchId& id() const { return m_id; }
  DeepsearchId* idObject() { return &m_id; }
  const QString& name() const { return m_name; }
  const QString& description() const { return m_description; }
  const QString& regionName() const { return m_regionName; }
  const QString& areaName() const { return m_areaName; }

signals:
  void detailsChanged();

private:
  bool m_hasDetails = false;
  DeepsearchId m_id;
  QString m_name;
  QString m_description;
  QString m_regionName;
  QString m_areaName;
};

} // namespace pistora
