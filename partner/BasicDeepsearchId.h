#pragma once
// The name the partner service gives one of its objects: the region, the
// area inside the region and the object inside the area. Shapes of the map
// carry the same three strings in their attributes "xmlregion", "xmlarea"
// and "xmlid". A plain value; any thread.

#include <QString>

namespace qmlbridge {
class ShapeCollection;
class ShapeObject;
}

namespace pistora {

class BasicDeepsearchId {
public:
  BasicDeepsearchId() = default;
  BasicDeepsearchId(const QString& region, const QString& area, const QString& object);
  BasicDeepsearchId(const BasicDeepsearchId& id, const QString& area, const QString& object);
  BasicDeepsearchId(const BasicDeepsearchId&) = default;
  BasicDeepsearchId& operator=(const BasicDeepsearchId&) = default;
  virtual ~BasicDeepsearchId();

  // Each calls changed() once when at least one field changed.
  void set(const BasicDeepsearchId& id);
  void set(const BasicDeepsearchId& id, const QString& object);
  void set(const BasicDeepsearchId& id, const QString& area, const QString& object);
  void set(const QString& region, const QString& area, const QString& object);

  const QString& region() const { return m_region; }
  const QString& area() const { return m_area; }
  const QString& object() const { return m_object; }
  // "region/area/object", both separators always present.
  QString complete() const;
  bool isEmpty() const { return m_region.isEmpty() && m_area.isEmpty() && m_object.isEmpty(); }

  bool sameRegionAs(const BasicDeepsearchId& other) const { return m_region == other.m_region; }
  bool sameAreaAs(const BasicDeepsearchId& other) const {
    return m_region == other.m_region && m_area == other.m_area;
  }
  bool operator==(const BasicDeepsearchId& other) const {
    return sameAreaAs(other) && m_object == other.m_object;
  }
  bool operator!=(const BasicDeepsearchId& other) const { return !(*this == other); }

  // The text split at every "/": region, area, object; further parts are
  // dropped and missing ones stay empty.
  static BasicDeepsearchId fromString(const QString& text);
  static void splitted(const QString& text, QString& region, QString& area, QString& object);
  // From the shape's attributes "xmlregion", "xmlarea" and "xmlid" (a
  // missing one, or a null shape, gives an empty field).
  static BasicDeepsearchId fromShape(qmlbridge::ShapeObject* shape);
  // The first shape's identifier; empty for no collection or no shapes.
  static BasicDeepsearchId fromShapes(qmlbridge::ShapeCollection* shapes);

protected:
  virtual void changed();

private:
  QString m_region;
  QString m_area;
  QString m_object;
};

} // namespace pistora
