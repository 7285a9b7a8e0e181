/*
 * Keeps a three-part identifier and converts it to and from joined text and shape attributes. The
 * shorter set() overloads fill in the missing parts from another identifier and end in the
 * three-string one, which alone compares, assigns and notifies. Constructors and fromString()
 * write the fields directly, so they notify nobody.
 */
#include "partner/BasicDeepsearchId.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeObject.h"

#include <QStringBuilder>
#include <QStringList>

namespace pistora {

BasicDeepsearchId::BasicDeepsearchId(const QString& region, const QString& area, const QString& object)
    : m_region(region), m_area(area), m_object(object) {}

BasicDeepsearchId::BasicDeepsearchId(const BasicDeepsearchId& id, const QString& area, const QString& object)
    : m_region(id.m_region), m_area(area), m_object(object) {}

BasicDeepsearchId::~BasicDeepsearchId() = default;

void BasicDeepsearchId::set(const BasicDeepsearchId& id) { set(id.m_region, id.m_area, id.m_object); }

void BasicDeepsearchId::set(const BasicDeepsearchId& id, const QString& object) {
  set(id.m_region, id.m_area, object);
}

void BasicDeepsearchId::set(const BasicDeepsearchId& id, const QString& area, const QString& object) {
  set(id.m_region, area, object);
}

// The hook runs after all three fields are assigned, so an override sees the complete new value.
// Going from a/b/c to a/x/y changes two fields but calls it once; setting a/b/c again calls
// nothing.
void BasicDeepsearchId::set(const QString& region, const QString& area, const QString& object) {
  bool change = false;
  if (region != m_region) {
    m_region = region;
    change = true;
  }
  if (area != m_area) {
    m_area = area;
    change = true;
  }
  if (object != m_object) {
    m_object = object;
    change = true;
  }
  if (change)
    changed();
}

// Nothing is escaped, so the text reads back the same only if no field contains a slash: region
// "a/b", area "c" and object "d" come back as a, b and c.
QString BasicDeepsearchId::complete() const {
  // One allocation: lists of many thousand identifiers make these.
  return m_region % QLatin1Char('/') % m_area % QLatin1Char('/') % m_object;
}

BasicDeepsearchId BasicDeepsearchId::fromString(const QString& text) {
  BasicDeepsearchId id;
  splitted(text, id.m_region, id.m_area, id.m_object);
  return id;
}

// The outputs are cleared before the text is split, so the text must not be one of them. Empty
// parts are kept to hold positions: "r//o" leaves the area empty and still puts o into the object,
// while "r/a" leaves the object empty.
void BasicDeepsearchId::splitted(const QString& text, QString& region, QString& area, QString& object) {
  region.clear();
  area.clear();
  object.clear();
  // An empty text has no parts at all, not one empty part: same result.
  const QStringList parts = text.split(QLatin1Char('/'), Qt::KeepEmptyParts, Qt::CaseSensitive);
  if (parts.size() > 0)
    region = parts[0];
  if (parts.size() > 1)
    area = parts[1];
  if (parts.size() > 2)
    object = parts[2];
}

BasicDeepsearchId BasicDeepsearchId::fromShape(qmlbridge::ShapeObject* shape) {
  if (!shape)
    return BasicDeepsearchId();
  return BasicDeepsearchId(shape->getAttributeValue(QStringLiteral("xmlregion")),
                           shape->getAttributeValue(QStringLiteral("xmlarea")),
                           shape->getAttributeValue(QStringLiteral("xmlid")));
}

BasicDeepsearchId BasicDeepsearchId::fromShapes(qmlbridge::ShapeCollection* shapes) {
  if (!shapes || shapes->shapeCount() == 0)
    return BasicDeepsearchId();
  return fromShape(shapes->shape(0));
}

// Does nothing by default; a subclass overrides it to follow set(). Assigning through operator= of
// this class does not reach it.
void BasicDeepsearchId::changed() {}

} // namespace pistora
