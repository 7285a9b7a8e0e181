#pragma once
// One ski day of a partner user's diary (one device's record of that day)
// with its statistics and its rides on lifts and slopes, each linked to the
// map's shapes.
//
// Threads: the two service documents are read into DiaryInfo and
// DiaryDetails on the network thread; entries and rides are made and filled
// from them in the GUI thread, where they live.

#include "bridge/core/WrapContainer.h"
#include "partner/DeepsearchId.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class QDomElement;

namespace qmlbridge {
class MergedShapeCollection;
class ShapeCollection;
}

namespace pistora {

class DeepsearchHost;
class DiaryEntry;

// What a "snow:diary-info" element of the diary list says.
struct DiaryInfo {
  QDate day;
  QString customer;
  QDateTime created;
  QString deviceId;
  int slopeDistance = 0;
  QString region;
  QString area;

  static DiaryInfo readXml(const QDomElement& element);
};

// What one "snow:track-usage-time" says.
struct DiaryRide {
  QString trackId;
  QDateTime start;
  QDateTime end;

  // The times moved as the service's clock needs (see DiaryTrackItem).
  static DiaryRide readXml(const QDomElement& element);
};

// What a day's "snow:diary" element says; all zero for a null element.
struct DiaryDetails {
  float avgSpeed = 0.0f;  // km/h
  float maxSpeed = 0.0f;  // km/h
  int elevationUp = 0;
  int elevationDown = 0;
  int slopeDistance = 0;
  int distanceUp = 0;
  int distanceDown = 0;
  int activeSlopeTime = 0;  // seconds
  QVector<DiaryRide> rides;

  static DiaryDetails readXml(const QDomElement& element);
};

class DiaryTrackItem : public QObject {
  Q_OBJECT
  Q_PROPERTY(pistora::DeepsearchId* id READ id CONSTANT)
  Q_PROPERTY(Type type READ type CONSTANT)
  Q_PROPERTY(QDateTime startTime READ startTime CONSTANT)
  Q_PROPERTY(QDateTime endTime READ endTime CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeCollection* shapes READ shapes CONSTANT)

public:
  enum Type {
    Unknown = 0,
    BlueSlope = 1,
    RedSlope = 2,
    BlackSlope = 3,
    SkiRoute = 4,
    CableCar = 5,
    ChairLift = 6,
    CogRailway = 7,
    DragLift = 8,
    Gondola = 9,
    Gub = 10
  };
  Q_ENUM(Type)

  explicit DiaryTrackItem(DiaryEntry* parent);

  // The ride of the entry's region and area; reads the element.
  void load(DiaryEntry* entry, const QDomElement& element);
  void load(DiaryEntry* entry, const DiaryRide& ride);
  static DiaryTrackItem* loaded(DiaryEntry* entry, const QDomElement& element);

  DeepsearchId* id() { return &m_id; }
  Type type() const { return m_type; }
  const QDateTime& startTime() const { return m_startTime; }
  const QDateTime& endTime() const { return m_endTime; }
  // The first shape's name; the identifier when no shape carries it; empty
  // before resolveShapes.
  QString name() const;
  qmlbridge::ShapeCollection* shapes() const;

  // The shapes of the ride's identifier and, from the first, its kind.
  void resolveShapes(DeepsearchHost* manager);

private:
  DeepsearchId m_id;
  Type m_type = Unknown;
  QDateTime m_startTime;
  QDateTime m_endTime;
  bool m_resolved = false;
  // Not owned; the index that holds it may rebuild.
  QPointer<qmlbridge::ShapeCollection> m_shapes;
};

class DiaryEntry : public QObject {
  Q_OBJECT
  Q_PROPERTY(int userId READ userId CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QDate day READ day CONSTANT)
  Q_PROPERTY(QString customer READ customer CONSTANT)
  Q_PROPERTY(pistora::DeepsearchId* id READ id CONSTANT)
  Q_PROPERTY(QDateTime created READ created CONSTANT)
  Q_PROPERTY(QString deviceId READ deviceId CONSTANT)
  Q_PROPERTY(float avgSpeed READ avgSpeed CONSTANT)
  Q_PROPERTY(float maxSpeed READ maxSpeed CONSTANT)
  Q_PROPERTY(int elevationUp READ elevationUp CONSTANT)
  Q_PROPERTY(int elevationDown READ elevationDown CONSTANT)
  Q_PROPERTY(int slopeDistance READ slopeDistance CONSTANT)
  Q_PROPERTY(int distanceUp READ distanceUp CONSTANT)
  Q_PROPERTY(int distanceDown READ distanceDown CONSTANT)
  Q_PROPERTY(int activeSlopeTime READ activeSlopeTime CONSTANT)
  Q_PROPERTY(QQmlListProperty<pistora::DiaryTrackItem> trackItems READ trackItems CONSTANT)
  Q_PROPERTY(qmlbridge::MergedShapeCollection* shapes READ shapes CONSTANT)
  Q_PROPERTY(QStringList routeIds READ routeIds CONSTANT)

public:
  explicit DiaryEntry(int userId, QObject* parent = nullptr);
  ~DiaryEntry() override;

  bool loadXml(const QDomElement& element);
  void load(const DiaryInfo& info);
  bool loadDetails(const QDomElement& element);
  void loadDetails(const DiaryDetails& details);
  // Each ride's shapes, gathered in the entry's collection.
  void resolveShapes(DeepsearchHost* manager);

  int userId() const { return m_userId; }
  // "dd.MM.yyyy - " and the weekday's long name in the system's language.
  QString title() const;
  const QDate& day() const { return m_day; }
  const QString& customer() const { return m_customer; }
  DeepsearchId* id() { return &m_id; }
  const BasicDeepsearchId& idValue() const { return m_id; }
  const QDateTime& created() const { return m_created; }
  const QString& deviceId() const { return m_deviceId; }
  float avgSpeed() const { return m_avgSpeed; }
  float maxSpeed() const { return m_maxSpeed; }
  int elevationUp() const { return m_elevationUp; }
  int elevationDown() const { return m_elevationDown; }
  int slopeDistance() const { return m_slopeDistance; }
  int distanceUp() const { return m_distanceUp; }
  int distanceDown() const { return m_distanceDown; }
  int activeSlopeTime() const { return m_activeSlopeTime; }
  QQmlListProperty<DiaryTrackItem> trackItems() { return m_trackItems.readOnlyProperty(); }
  const std::vector<DiaryTrackItem*>& trackItemList() const { return m_trackItems.items; }
  qmlbridge::MergedShapeCollection* shapes() const { return m_shapes; }
  const QStringList& routeIds() const { return m_routeIds; }

private:
  int m_userId;
  QDate m_day;
  QString m_customer;
  DeepsearchId m_id;
  QDateTime m_created;
  QString m_deviceId;
  float m_avgSpeed = 0.0f;
  float m_maxSpeed = 0.0f;
  int m_elevationUp = 0;
  int m_elevationDown = 0;
  int m_slopeDistance = 0;
  int m_distanceUp = 0;
  int m_distanceDown = 0;
  int m_activeSlopeTime = 0;
  qmlbridge::WrapContainer<std::vector<DiaryTrackItem*>> m_trackItems;
  qmlbridge::MergedShapeCollection* m_shapes;
  QStringList m_routeIds;
};

} // namespace pistora
