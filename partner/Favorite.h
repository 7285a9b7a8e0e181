#pragma once
// One favourite of a partner user: a map object, a topic route or a route
// between two map objects with a skill level, with its place in the user's
// edit of a folder (stored, added, each maybe marked for removal).
//
// Threads: a favourite lives in the GUI thread. The service's favourite
// element is read into a FavoriteData on the network thread (readXml); the
// object is made from it in the GUI thread.

#include "partner/DeepsearchId.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QDomElement;

namespace qmlbridge {
class ShapeCollection;
class ShapeObject;
}

namespace pistora {

class DeepsearchHost;
class TopicRoute;

// What one "snow:favorite" element says.
struct FavoriteData {
  int type = 0;  // Favorite::Type
  QDateTime lastUpdated;
  BasicDeepsearchId referenceId;
  BasicDeepsearchId toId;
  QString routeSkill;
  QString name;
};

class Favorite : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(Type type READ type CONSTANT)
  Q_PROPERTY(QString routeSkill READ routeSkill CONSTANT)
  Q_PROPERTY(int state READ stateValue NOTIFY modified)
  Q_PROPERTY(bool markedForRemoval READ markedForRemoval NOTIFY modified)
  Q_PROPERTY(bool isTopicRoute READ isTopicRoute CONSTANT)
  Q_PROPERTY(bool isRoute READ isRoute CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeCollection* shapes READ shapes CONSTANT)
  Q_PROPERTY(pistora::DeepsearchId* topicRouteId READ fromId CONSTANT)
  Q_PROPERTY(pistora::DeepsearchId* fromId READ fromId CONSTANT)
  Q_PROPERTY(pistora::DeepsearchId* toId READ toId CONSTANT)
  Q_PROPERTY(QDateTime lastUpdated READ lastUpdated NOTIFY lastUpdatedChanged)

public:
  enum Type { Unknown = 0, Shape = 1, Topic = 2, Route = 3 };
  Q_ENUM(Type)
  // QML sees the plain numbers.
  enum State { Stored = 0, StoredMarkedForRemoval = 1, Added = 2, AddedMarkedForRemoval = 3 };

  // Read from the service: Stored, the rest from `data`.
  Favorite(int userId, const BasicDeepsearchId& areaId, const FavoriteData& data, QObject* parent = nullptr);
  // A picked map object: Added, named after the collection's first shape.
  Favorite(int userId, qmlbridge::ShapeCollection* shapes, QObject* parent = nullptr);
  // A topic route: Added.
  Favorite(int userId, const TopicRoute& topicRoute, QObject* parent = nullptr);
  // A route between two shapes with a skill: Added.
  Favorite(int userId, qmlbridge::ShapeObject* fromShape, qmlbridge::ShapeObject* toShape, const QString& skill,
           QObject* parent = nullptr);

  // Any thread. The element's favourite, placed in the enclosing folder's
  // area; nothing for an unknown "xsi:type".
  static std::optional<FavoriteData> readXml(const QDomElement& element, const BasicDeepsearchId& areaId);
  // A new favourite without parent, or null for an unknown kind.
  static Favorite* loaded(int userId, const BasicDeepsearchId& areaId, const QDomElement& element);
  // Now, as local time that carries its offset from UTC, so that its ISO
  // text names the right instant.
  static QDateTime currentTime();

  // Reads the element over this favourite; false (keeping the type) for an
  // unknown kind.
  bool loadXml(const QDomElement& element);

  int userId() const { return m_userId; }
  const QString& name() const { return m_name; }
  Type type() const { return m_type; }
  const QString& routeSkill() const { return m_routeSkill; }
  State state() const { return m_state; }
  int stateValue() const { return m_state; }
  // Emits modified() when the state changes.
  void setState(State state);
  bool markedForRemoval() const { return m_state == StoredMarkedForRemoval || m_state == AddedMarkedForRemoval; }
  bool isTopicRoute() const { return m_type == Topic; }
  bool isRoute() const { return m_type == Route; }
  // Null for topic routes and routes, and before a read favourite is resolved.
  qmlbridge::ShapeCollection* shapes() const;
  DeepsearchId* fromId() { return &m_referenceId; }
  DeepsearchId* toId() { return &m_toId; }
  const BasicDeepsearchId& referenceId() const { return m_referenceId; }
  const BasicDeepsearchId& endId() const { return m_toId; }
  const BasicDeepsearchId& areaId() const { return m_areaId; }
  const QDateTime& lastUpdated() const { return m_lastUpdated; }
  bool isIdentifiedBy(const BasicDeepsearchId& id) const { return m_referenceId == id; }

  // Finds the favourite's shapes (map objects) or its topic route's name.
  void resolveShapes(DeepsearchHost* manager);

  Q_INVOKABLE void toggleRemoval();
  // Bold shapes while the favourite stays.
  Q_INVOKABLE void updateShapeRendering();

signals:
  void modified();
  void lastUpdatedChanged();

private:
  void apply(const FavoriteData& data);

  int m_userId;
  Type m_type = Unknown;
  State m_state = Stored;
  BasicDeepsearchId m_areaId;
  DeepsearchId m_referenceId;
  DeepsearchId m_toId;
  QString m_routeSkill;
  QString m_name;
  // Not owned; the index that holds it may rebuild.
  QPointer<qmlbridge::ShapeCollection> m_shapes;
  QDateTime m_lastUpdated;
};

} // namespace pistora
