#pragma once
// The read side of the shape database over its store: the categories of the
// tree and their switches, identifier translation, the search lists of the
// vocabulary, the shapes' classes and objects, their colours, geometry,
// distances and fly-to targets. The database forwards its queries here.
//
// Threads: any; what walks the tree or makes an object holds the store's
// mutex (a recursive one: a colour query makes the object, an object asks
// its class), which is the lock of these queries; the vocabulary and the
// catalogue take their own locks after it. The render stage is asked for its
// height scale before the mutex is taken. Fly-to and the distances still
// call the geography service under the mutex, which ingestion avoids
// (ShapeIngestion.h).

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/database/ShapeLibShapeObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class ConfigurationAPI;
class GeographyAPI;
class ShapeRenderStageHost;
class ShapeStore;
class ShapeTreeEntry;

namespace shp {
class SHPDeclaredFields;
class SHPObjectGeometryPort;
} // namespace shp

class ShapeQueries {
public:
  using ShapeId = shapedatabase::ShapeId;
  using StringList = std::vector<std::string>;

  // Everything given outlives the queries. Objects made are given `source`
  // (the database). Without geography, distances and fly-to fail; without
  // a render stage host, geometry takes the default height scale.
  ShapeQueries(ShapeStore& store, const ShapeObjectSource& source, ConfigurationAPI& configuration,
               GeographyAPI* geography, ShapeRenderStageHost* renderer);

  // ---- categories, by tree path ("a/b/c"; empty is the root for the list) ----
  StringList listShapeCategories(const std::string& path, bool recursive) const;
  void visitShapeCategories(const std::string& path, bool recursive,
                            const std::function<void(const std::string&)>& visit) const;
  bool isRenderingSwitchable(const std::string& path) const;
  unsigned int getShapeRenderableCount(const std::string& path) const;
  std::vector<ShapeRenderableID> getShapeRenderableIDs(const std::string& path) const;
  // False for an unknown path.
  bool enableShapeRendering(const std::string& path);
  bool disableShapeRendering(const std::string& path);
  bool isRenderingEnabled(const std::string& path) const;
  std::string getShapeCategoryIcon(const std::string& path) const;

  // ---- identifiers ----
  ShapeId shapeOfRenderable(ShapeRenderableID renderableID) const;
  ShapeRenderableID renderableOfShape(ShapeId shapeID) const;

  // ---- search lists ----
  StringList listSearchCategories() const;
  StringList listClassesInCategory(const std::string& category) const;
  StringList listSearchableClassAttributes(const std::string& className) const;
  StringList listAttributeEnumerationValues(const std::string& className, const std::string& attribute) const;
  StringList listSearchCategoriesContainingShape(ShapeId shapeID) const;
  StringList listSearchCategoriesContainingClass(const std::string& className) const;

  // ---- classes and objects ----
  std::string classOf(ShapeId shapeID) const;
  // False (logged) for a class the vocabulary does not know.
  bool belongsToClass(ShapeId shapeID, const std::string& className) const;
  // The entry the shape was filed under, null for none.
  ShapeTreeEntry* entryOf(ShapeId shapeID) const;
  // The shape's living object, else one made from the stored shape, which
  // lives as long as its holders do; throws std::runtime_error for a shape
  // not stored.
  std::shared_ptr<ShapeLibShapeObject> object(ShapeId shapeID) const;
  // The same for one read of a scan, which lets go of it at once: one made
  // here is not found again by anyone else. A place declared and not made
  // yet is read through a light object over its declared fields, which
  // must be let go before the store's mutex is.
  std::shared_ptr<ShapeObject> scannedObject(ShapeId shapeID) const;
  // What object(shapeID)->getName(), getCategory() and classOf give, read
  // from the stored shape when it has no living object; false for a shape
  // not stored.
  bool label(ShapeId shapeID, ShapeLabel& label) const;
  // What object(shapeID)->getName() gives, read as label() reads it; throws
  // as object() does.
  std::string name(ShapeId shapeID) const;
  // What object(shapeID) gives for each attribute named (hasAttribute,
  // getAttributeValue), read as label() reads; false for a shape not
  // stored.
  bool attributes(ShapeId shapeID, const StringList& names, std::vector<ShapeAttribute>& values) const;
  // attributes() and classOf() of each shape in turn, given to visit; an
  // unknown shape is skipped. The lock, each class's tables and the
  // attributes' fields are taken once per run of shapes, not per shape.
  void attributesOfShapes(const std::vector<ShapeId>& shapeIDs, const StringList& names,
                          const ShapeDatabaseAPI::ShapeAttributesVisitor& visit) const;
  // Gives a new object its class's field mapping and value prefixes.
  void prepareObject(ShapeLibShapeObject& object, const std::string& className) const;
  bool shapeExists(ShapeId shapeID) const;
  // Null colour for a shape without data.
  Vector4<float> shapeColor(ShapeId shapeID, bool highlight) const;

  // ---- geometry, distances and fly-to ----
  // A failure (logged) gives a default FlyToInformation.
  FlyToInformation flyToInformation(ShapeId shapeID, const Camera& camera) const;
  // Metres in render space to the nearest point of the shape; -1 on failure.
  double distance(ShapeId shapeID, const Vector3<double>& position) const;
  double distance(ShapeId shapeID, const GeodCoordT<double>& coordinate, double height) const;
  // The points with heights scaled for drawing, and their proj4 text
  // (the collection's when the layer has none); empty for an unknown shape.
  std::string geometry(ShapeId shapeID, std::vector<Vector3<float>>& points) const;
  void geometryInSrs(ShapeId shapeID, std::vector<Vector3<float>>& points, const std::string& srs) const;

private:
  // Reads a stored shape's attributes as an object of its class would:
  // with the class's field mapping and value prefixes, in the current
  // language and encoding.
  struct StoredReader {
    std::shared_ptr<AttributeNameMap> mapping, prefixes;
    std::string language;
    bool utf8 = true;
    std::string read(shp::SHPObjectDataPort& port, const std::string& attribute) const;
    std::string read(const shp::SHPDeclaredFields& fields, const std::string& attribute) const;
    // From the stored shape a lookup found, or its declared fields.
    std::string read(const ShapeCatalogue::ObjectLookup& found, const std::string& attribute) const;
    bool has(const ShapeCatalogue::ObjectLookup& found, const std::string& attribute) const;
  };
  // The lookup found a stored shape with data or a declared place to read.
  static bool hasStoredFields(const ShapeCatalogue::ObjectLookup& found);
  StoredReader storedReader(const std::string& className) const;
  // The geometry of a shape and the proj4 text of its layer, after the
  // checks of the distance and fly-to queries (null, logged, when one fails).
  shp::SHPObjectGeometryPort* geometryForDistance(ShapeId shapeID, std::string& srs) const;
  // The entry at a category path, null for none.
  ShapeTreeEntry* categoryAt(const std::string& path) const;
  // The entry whose categories a list names (the root for ""), null (and a
  // line) for none. Under the store's lock.
  const ShapeTreeEntry* listedCategory(const std::string& path) const;

  ShapeStore& m_store;
  const ShapeObjectSource& m_source;
  ConfigurationAPI& m_configuration;
  GeographyAPI* const m_geography;
  ShapeRenderStageHost* const m_renderer;
};
