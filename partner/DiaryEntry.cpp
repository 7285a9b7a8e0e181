/*
 * Reads the diary's XML into plain structs and builds from them the objects that QML shows. An
 * entry is filled in three steps whose order matters: load() sets the region and area,
 * loadDetails() makes the rides and derives their identifiers from these, and resolveShapes()
 * looks the identifiers up on the map. The readXml functions touch no QObject, which lets them run
 * apart from the objects' thread. The loadXml() and loadDetails() overloads that take an element
 * do both halves at once.
 */
#include "partner/DiaryEntry.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchXml.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeObject.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QLocale>
#include <QQmlEngine>

namespace pistora {

namespace {

// The text of the first child element of that name.
QString childText(const QDomElement& element, const char* name) {
  // The text is the child's first node, so a missing or empty child gives an empty string through
  // the chain of null nodes, and so does a child that begins with another element.
  return xml::firstChild(element, QString::fromLatin1(name)).firstChild().nodeValue();
}

int childInt(const QDomElement& element, const char* name) {
  bool ok = false;
  // Only whole decimal numbers within int count; "12.5" or a missing child gives 0.
  const int value = childText(element, name).toInt(&ok, 10);
  return ok ? value : 0;
}

float childFloat(const QDomElement& element, const char* name) {
  bool ok = false;
  const float value = childText(element, name).toFloat(&ok);
  return ok ? value : 0.0f;
}

QDateTime childDateTime(const QDomElement& element, const char* name) {
  // Text that is missing or not ISO gives an invalid QDateTime, which callers store as it is.
  return QDateTime::fromString(childText(element, name), Qt::ISODate);
}

struct TypeName {
  const char* text;
  DiaryTrackItem::Type type;
};

// These texts are compared with the shapes' attribute values character by character, case
// included, so they must stay exactly as the map data spells them. Anything else becomes Unknown.
const TypeName kSlopes[] = {{"Blau (leicht)", DiaryTrackItem::BlueSlope},
                            {"Rot (mittel)", DiaryTrackItem::RedSlope},
                            {"Schwarz (schwer)", DiaryTrackItem::BlackSlope},
                            {"Skiroute", DiaryTrackItem::SkiRoute}};
const TypeName kLifts[] = {{"Schlepplift", DiaryTrackItem::DragLift},  {"Sessellift", DiaryTrackItem::ChairLift},
                           {"Gondel", DiaryTrackItem::Gondola},        {"Gruppenumlaufbahn", DiaryTrackItem::Gub},
                           {"Pendelbahn", DiaryTrackItem::CableCar},   {"Standseilbahn", DiaryTrackItem::CogRailway}};

template <std::size_t N>
DiaryTrackItem::Type lookUp(const TypeName (&names)[N], const QString& text) {
  for (const TypeName& name : names)
    if (text == QLatin1String(name.text))
      return name.type;
  return DiaryTrackItem::Unknown;
}

} // namespace

DiaryInfo DiaryInfo::readXml(const QDomElement& element) {
  DiaryInfo info;
  // The date is taken as written, without conversion to another zone: "2020-01-31T23:30:00+01:00"
  // gives 31 January.
  info.day = childDateTime(element, "snow:day").date();
  info.customer = childText(element, "snow:customerId");
  info.created = childDateTime(element, "snow:created");
  info.deviceId = childText(element, "snow:deviceId");
  info.slopeDistance = childInt(element, "snow:slopeDistance");
  info.region = childText(element, "snow:regionId");
  info.area = childText(element, "snow:areaId");
  return info;
}

DiaryRide DiaryRide::readXml(const QDomElement& element) {
  DiaryRide ride;
  ride.trackId = element.attribute(QStringLiteral("trackId"));
  const QDateTime start = QDateTime::fromString(element.attribute(QStringLiteral("start")), Qt::ISODate);
  // Adds the text's own offset to the time while the offset itself stays: "09:00:00+01:00" becomes
  // 10:00 at +01:00, and a time ending in "Z" does not move.
  ride.start = start.addSecs(start.offsetFromUtc());
  const QDateTime end = QDateTime::fromString(element.attribute(QStringLiteral("end")), Qt::ISODate);
  ride.end = end.addSecs(ride.start.offsetFromUtc());
  return ride;
}

DiaryDetails DiaryDetails::readXml(const QDomElement& element) {
  DiaryDetails details;
  if (element.isNull())
    return details;
  // From metres per second to km/h: 10 becomes 36.
  details.avgSpeed = childFloat(element, "snow:averageSpeed") * 3.6f;
  details.maxSpeed = childFloat(element, "snow:topSpeed") * 3.6f;
  // Climbs by lift and on one's own are added, and a missing part counts as 0: 300 and 50 give
  // 350, 300 alone gives 300.
  details.elevationUp = childInt(element, "snow:elevationLiftUpHill") + childInt(element, "snow:elevationUpHill");
  details.elevationDown =
      childInt(element, "snow:elevationSlopeDownHill") + childInt(element, "snow:elevationDownHill");
  details.slopeDistance = childInt(element, "snow:distance") + childInt(element, "snow:slopeDistance");
  details.distanceUp = childInt(element, "snow:uphillDistance");
  details.distanceDown = childInt(element, "snow:downhillDistance");
  details.activeSlopeTime = childInt(element, "snow:activeSlopeTime");
  // Without the enclosing list element firstChild() returns a null element, elementsBelow()
  // returns nothing and the day simply has no rides.
  for (const QDomElement& ride :
       xml::elementsBelow(xml::firstChild(element, QStringLiteral("snow:track-usage-times")),
                          QStringLiteral("snow:track-usage-time")))
    details.rides.push_back(DiaryRide::readXml(ride));
  return details;
}

DiaryTrackItem::DiaryTrackItem(DiaryEntry* parent) : QObject(parent) {}

qmlbridge::ShapeCollection* DiaryTrackItem::shapes() const { return m_shapes; }

void DiaryTrackItem::load(DiaryEntry* entry, const DiaryRide& ride) {
  // The ride's text holds only the track; region and area come from the entry, which must
  // therefore have been loaded before. Without an entry an empty identifier stands in for them.
  m_id.set(entry ? entry->idValue() : BasicDeepsearchId(), ride.trackId);
  m_startTime = ride.start;
  m_endTime = ride.end;
}

void DiaryTrackItem::load(DiaryEntry* entry, const QDomElement& element) { load(entry, DiaryRide::readXml(element)); }

DiaryTrackItem* DiaryTrackItem::loaded(DiaryEntry* entry, const QDomElement& element) {
  auto* item = new DiaryTrackItem(entry);
  item->load(entry, element);
  return item;
}

QString DiaryTrackItem::name() const {
  if (!m_resolved)
    return QString();
  if (m_shapes && m_shapes->shapeCount() > 0)
    return m_shapes->shape(0)->name();
  return m_id.complete();
}

void DiaryTrackItem::resolveShapes(DeepsearchHost* manager) {
  // Set even when there is no manager or no shape, so that name() then falls back to the
  // identifier instead of staying empty.
  m_resolved = true;
  m_shapes = manager ? manager->resolveShapes(m_id.value()) : nullptr;
  if (!m_shapes || m_shapes->shapeCount() == 0)
    return;
  // The first shape alone decides the kind: its category picks the table, then "difficulty" is
  // looked up for slopes and "type" for lifts. Another category leaves the type as it was.
  const qmlbridge::ShapeObject* first = m_shapes->shape(0);
  const QString category = first->getAttributeValue(QStringLiteral("category"));
  if (category == QLatin1String("Pisten"))
    m_type = lookUp(kSlopes, first->getAttributeValue(QStringLiteral("difficulty")));
  else if (category == QLatin1String("Lifte"))
    m_type = lookUp(kLifts, first->getAttributeValue(QStringLiteral("type")));
}

DiaryEntry::DiaryEntry(int userId, QObject* parent)
    : QObject(parent), m_userId(userId), m_trackItems(this), m_shapes(new qmlbridge::MergedShapeCollection(this)) {
  // The collection is a child of the entry and dies with it; this keeps the QML engine's garbage
  // collector from deleting it earlier.
  QQmlEngine::setObjectOwnership(m_shapes, QQmlEngine::CppOwnership);
}

DiaryEntry::~DiaryEntry() = default;

void DiaryEntry::load(const DiaryInfo& info) {
  m_day = info.day;
  m_customer = info.customer;
  m_created = info.created;
  m_deviceId = info.deviceId;
  m_slopeDistance = info.slopeDistance;
  // The track part stays empty, as an entry stands for a whole area; each ride adds its own track.
  m_id.set(info.region, info.area, QString());
}

bool DiaryEntry::loadXml(const QDomElement& element) {
  load(DiaryInfo::readXml(element));
  return true;
}

void DiaryEntry::loadDetails(const DiaryDetails& details) {
  m_avgSpeed = details.avgSpeed;
  m_maxSpeed = details.maxSpeed;
  m_elevationUp = details.elevationUp;
  m_elevationDown = details.elevationDown;
  // Replaces the figure that load() took from the diary list, even with 0 when the details were
  // empty.
  m_slopeDistance = details.slopeDistance;
  m_distanceUp = details.distanceUp;
  m_distanceDown = details.distanceDown;
  m_activeSlopeTime = details.activeSlopeTime;
  // Rides are appended, not replaced, so the details are to be loaded once per entry. Items and
  // route ids grow together and share their index.
  for (const DiaryRide& ride : details.rides) {
    auto* item = new DiaryTrackItem(this);
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->load(this, ride);
    m_trackItems.items.push_back(item);
    m_routeIds.push_back(item->id()->complete());
  }
}

bool DiaryEntry::loadDetails(const QDomElement& element) {
  loadDetails(DiaryDetails::readXml(element));
  return true;
}

QString DiaryEntry::title() const {
  return QLocale::system().toString(m_day, QStringLiteral("dd.MM.yyyy - dddd"));
}

void DiaryEntry::resolveShapes(DeepsearchHost* manager) {
  for (DiaryTrackItem* item : m_trackItems.items) {
    // Has to run before shapes() is read, which is null until the item is resolved.
    item->resolveShapes(manager);
    m_shapes->addCollection(item->shapes());
  }
}

} // namespace pistora
