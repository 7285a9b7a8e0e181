/*
 * Builds favourites from the service's XML or from what the user picks, and keeps their editing
 * state. XML goes through readXml() into plain data, which apply() copies into the object; picked
 * objects are filled directly by their constructors and start as Added. A favourite read from XML
 * first bears a provisional name, until resolveShapes() finds the map object or topic route behind
 * its identifier. The state changes through setState() alone, which keeps modified() in step with
 * it.
 */
#include "partner/Favorite.h"

#include "partner/DeepsearchHost.h"
#include "partner/TopicRoute.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeObject.h"

#include <QCoreApplication>
#include <QDomElement>

namespace pistora {

namespace {

QString firstShapeName(qmlbridge::ShapeCollection* shapes) {
  // A null or empty collection gives an empty name.
  return shapes && shapes->shapeCount() > 0 ? shapes->shape(0)->name() : QString();
}

int typeOf(const QString& text) {
  // Points of interest, lifts and slopes are all map objects found by one identifier, so they
  // share a type. The comparison includes the "snow:" prefix as written.
  if (text == QLatin1String("snow:poiFavorite") || text == QLatin1String("snow:liftFavorite") ||
      text == QLatin1String("snow:slopeFavorite"))
    return Favorite::Shape;
  if (text == QLatin1String("snow:topicRouteFavorite"))
    return Favorite::Topic;
  if (text == QLatin1String("snow:routingFavorite"))
    return Favorite::Route;
  return Favorite::Unknown;
}

} // namespace

Favorite::Favorite(int userId, const BasicDeepsearchId& areaId, const FavoriteData& data, QObject* parent)
    : QObject(parent), m_userId(userId), m_areaId(areaId) {
  apply(data);
}

// m_referenceId is initialised from m_areaId, which works because the class declares m_areaId
// first; members are initialised in order of declaration, not in the order listed here.
Favorite::Favorite(int userId, qmlbridge::ShapeCollection* shapes, QObject* parent)
    : QObject(parent), m_userId(userId), m_type(Shape), m_state(Added),
      m_areaId(BasicDeepsearchId::fromShapes(shapes)), m_referenceId(m_areaId), m_name(firstShapeName(shapes)),
      m_shapes(shapes), m_lastUpdated(currentTime()) {}

Favorite::Favorite(int userId, const TopicRoute& topicRoute, QObject* parent)
    : QObject(parent), m_userId(userId), m_type(Topic), m_state(Added), m_areaId(topicRoute.id().value()),
      m_referenceId(topicRoute.id().value()), m_name(topicRoute.name()), m_lastUpdated(currentTime()) {}

// Both names go into one arg() call, so a "%2" inside the first name is not taken for a
// placeholder. A null shape leaves its place in the text empty. As above, m_areaId must be
// declared before m_referenceId.
Favorite::Favorite(int userId, qmlbridge::ShapeObject* fromShape, qmlbridge::ShapeObject* toShape,
                   const QString& skill, QObject* parent)
    : QObject(parent), m_userId(userId), m_type(Route), m_state(Added),
      m_areaId(BasicDeepsearchId::fromShape(fromShape)), m_referenceId(m_areaId),
      m_toId(BasicDeepsearchId::fromShape(toShape)), m_routeSkill(skill),
      m_name(QCoreApplication::translate("pistora::Favorite", "Navigation von %1 nach %2")
                 .arg(fromShape ? fromShape->name() : QString(), toShape ? toShape->name() : QString())),
      m_lastUpdated(currentTime()) {}

std::optional<FavoriteData> Favorite::readXml(const QDomElement& element, const BasicDeepsearchId& areaId) {
  FavoriteData data;
  data.type = typeOf(element.attribute(QStringLiteral("xsi:type")));
  data.lastUpdated = QDateTime::fromString(element.attribute(QStringLiteral("last-updated")), Qt::ISODate);
  switch (data.type) {
  case Shape:
  case Topic:
    data.referenceId = BasicDeepsearchId(areaId, areaId.area(), element.attribute(QStringLiteral("reference")));
    // The identifier serves as the name until resolveShapes() finds a better one; if it finds
    // none, it remains.
    data.name = data.referenceId.complete();
    return data;
  case Route:
    data.referenceId = BasicDeepsearchId(areaId, areaId.area(), element.attribute(QStringLiteral("startPoint")));
    data.toId = BasicDeepsearchId(areaId, areaId.area(), element.attribute(QStringLiteral("endPoint")));
    data.routeSkill = element.attribute(QStringLiteral("skill"));
    data.name = element.attribute(QStringLiteral("screen-name"));
    return data;
  default:
    return std::nullopt;
  }
}

Favorite* Favorite::loaded(int userId, const BasicDeepsearchId& areaId, const QDomElement& element) {
  const std::optional<FavoriteData> data = readXml(element, areaId);
  return data ? new Favorite(userId, areaId, *data) : nullptr;
}

bool Favorite::loadXml(const QDomElement& element) {
  const std::optional<FavoriteData> data = readXml(element, m_areaId);
  // Returns before apply(), so an unknown kind leaves every member untouched.
  if (!data)
    return false;
  apply(*data);
  return true;
}

void Favorite::apply(const FavoriteData& data) {
  // The state and the shapes are not part of the data: rereading keeps a removal mark, and the
  // shapes stay those of the last resolveShapes().
  m_type = static_cast<Type>(data.type);
  m_lastUpdated = data.lastUpdated;
  m_referenceId.set(data.referenceId);
  m_toId.set(data.toId);
  m_routeSkill = data.routeSkill;
  m_name = data.name;
}

qmlbridge::ShapeCollection* Favorite::shapes() const { return m_shapes; }

QDateTime Favorite::currentTime() {
  const QDateTime now = QDateTime::currentDateTime();
  // Qt writes plain local time to ISO text without an offset; after the conversion noon at one
  // hour ahead of UTC reads "12:00:00+01:00".
  return now.toOffsetFromUtc(now.offsetFromUtc());
}

void Favorite::setState(State state) {
  if (state == m_state)
    return;
  m_state = state;
  emit modified();
}

void Favorite::toggleRemoval() {
  // Marking keeps the origin, so a second toggle restores exactly the state before the first:
  // Added never turns into Stored.
  switch (m_state) {
  case Stored: setState(StoredMarkedForRemoval); break;
  case StoredMarkedForRemoval: setState(Stored); break;
  case Added: setState(AddedMarkedForRemoval); break;
  case AddedMarkedForRemoval: setState(Added); break;
  }
}

void Favorite::resolveShapes(DeepsearchHost* manager) {
  // Cleared first, so that no shapes of an earlier lookup remain when there is no manager or
  // nothing is found. The name is kept in these cases.
  m_shapes = nullptr;
  if (!manager)
    return;
  // A Route matches neither branch: it keeps its name and has no shapes.
  if (m_type == Topic) {
    if (TopicRoute* route = manager->resolveTopicRoute(m_referenceId.value()))
      m_name = route->name();
  } else if (m_type == Shape) {
    m_shapes = manager->resolveShapes(m_referenceId.value());
    if (m_shapes && m_shapes->shapeCount() > 0)
      m_name = m_shapes->shape(0)->name();
  }
}

void Favorite::updateShapeRendering() {
  // A favourite marked for removal is skipped, and its shapes keep the rendering they have.
  if (m_shapes && m_shapes->shapeCount() > 0 && (m_state == Stored || m_state == Added))
    m_shapes->setBold(true);
}

} // namespace pistora
