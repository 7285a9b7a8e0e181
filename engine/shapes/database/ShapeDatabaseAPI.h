#pragma once
// The shape database service: the points of interest, lifts, slopes and
// other shapes of the current region, with their classes, categories,
// attributes, geometries and renderables. The interface layer builds its
// lists, search and fly-to from it; the region manager reloads it; routing,
// shape layers, navigation and track statistics query it.
//
// Queries are phrased as filter and order expressions. A filter reads the
// shape that the running scan examines, so a FilterExpression is meaningful
// only inside filterShapes.
//
// Threads: the shapes-changed signal runs its slots on the thread that
// reloaded or loaded (start-up, language selection, region worker); slots
// must not assume the interface thread. Connecting and raising are safe from
// any thread. Queries, filters and orderings are called from one thread at a
// time.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <boost/signals2/connection.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;

// Names one line string, icon or group node of the shape render stage.
using ShapeRenderableID = unsigned long long;

namespace shapedatabase {
using ShapeId = std::uint64_t;
// No shape.
constexpr ShapeId InvalidShapeId = ~ShapeId(0);
} // namespace shapedatabase

// Where the camera flies to show a shape. The failure value is target
// (-1, -1), height 0, distance 0.
struct FlyToInformation {
  GeodCoordT<float> target{-1.0f, -1.0f};
  float height = 0.0f;
  float distance = 0.0f;
};

// The shared predicate of a FilterExpression.
class BooleanExpression {
public:
  using Callback = std::function<bool()>;

  explicit BooleanExpression(bool constant);
  explicit BooleanExpression(Callback callback) : m_callback(std::move(callback)) {}

  // Throws std::bad_function_call for an empty callback.
  bool evaluate() const { return m_callback(); }

private:
  Callback m_callback;
};

bool trueCallback();
bool falseCallback();

// One boolean predicate over the shape being examined; copies share it. The
// default expression matches every shape.
class FilterExpression {
public:
  FilterExpression();
  explicit FilterExpression(std::function<bool()> predicate);
  virtual ~FilterExpression() = default;

  bool evaluate() const { return m_expression->evaluate(); }

private:
  std::shared_ptr<BooleanExpression> m_expression;
};

// One ordering, holding a record that only the implementation reads.
class OrderExpression {
public:
  OrderExpression() = default;
  explicit OrderExpression(std::any record) : m_record(std::move(record)) {}

  // Fills record and returns true when the held record is a T.
  template <class T> bool getInternalExpression(T& record) const {
    if (const T* held = std::any_cast<T>(&m_record)) {
      record = *held;
      return true;
    }
    return false;
  }

private:
  std::any m_record;
};

// What a list shows of a shape: its name and category in the current
// language, as its object gives them, and its class.
struct ShapeLabel {
  std::string name;
  std::string category;
  std::string className;
};

// One attribute of a shape as its object gives it: hasAttribute and
// getAttributeValue.
struct ShapeAttribute {
  bool present = false;
  std::string value;
};

// The read view of one shape.
class ShapeObject {
public:
  virtual ~ShapeObject() = default;
  virtual const shapedatabase::ShapeId& getID() const = 0;
  // In the current language.
  virtual std::string getName() const = 0;
  virtual std::string getCategory() const = 0;
  virtual std::string getIconFilename() const = 0;
  virtual std::vector<std::string> listAttributes() const = 0;
  virtual bool hasAttribute(const std::string& name) const = 0;
  // Empty when the shape has no value.
  virtual std::string getAttributeValue(const std::string& name) const = 0;
};

// The named attributes of an object, one each in their order.
void readObjectAttributes(const ShapeObject& object, const std::vector<std::string>& names,
                          std::vector<ShapeAttribute>& values);

class ShapeDatabaseAPI {
public:
  using ShapeId = shapedatabase::ShapeId;
  using StringList = std::vector<std::string>;

  ShapeDatabaseAPI();
  virtual ~ShapeDatabaseAPI();
  ShapeDatabaseAPI(const ShapeDatabaseAPI&) = delete;
  ShapeDatabaseAPI& operator=(const ShapeDatabaseAPI&) = delete;

  // Categories: entries of the shape tree, named by "/"-separated paths.
  virtual StringList listShapeCategories(const std::string& path, bool recursive) const = 0;
  // The paths listShapeCategories gives, in its order, each handed to visit
  // in turn: a scan of a tree of millions of places need not hold them all.
  // Visit may be called under the database's lock. This one asks
  // listShapeCategories.
  virtual void visitShapeCategories(const std::string& path, bool recursive,
                                    const std::function<void(const std::string&)>& visit) const;
  virtual bool isRenderingSwitchable(const std::string& path) const = 0;
  virtual unsigned int getShapeRenderableCount(const std::string& path) const = 0;
  virtual std::vector<ShapeRenderableID> getShapeRenderableIDs(const std::string& path) const = 0;
  // False when the path is unknown.
  virtual bool enableShapeRendering(const std::string& path) = 0;
  virtual bool disableShapeRendering(const std::string& path) = 0;
  virtual bool isRenderingEnabled(const std::string& path) const = 0;
  virtual std::string getShapeCategoryIcon(const std::string& path) const = 0;

  // Drops all loaded shapes; with false loads the remembered local
  // collections again, with true forgets them. The interface does nothing.
  virtual void reload(bool forgetLocalDatabases);
  // Loads the local collections configured for the prefix. The interface
  // loads nothing and returns false.
  virtual bool loadLocalTOCDatabase(const std::string& prefix);
  // Makes a supported language current and reloads in it.
  virtual bool selectLanguage(const std::string& languageID) = 0;
  // Empty before the first successful selection.
  virtual std::string getCurrentLanguageID() const = 0;

  // InvalidShapeId when unknown.
  virtual ShapeId getShapeIDFromShapeRenderableID(ShapeRenderableID renderableID) const = 0;
  // 0 when unknown.
  virtual ShapeRenderableID getShapeRenderableIDFromShapeID(ShapeId shapeID) const = 0;

  virtual StringList listSearchCategories() const = 0;
  virtual StringList listClassesInCategory(const std::string& category) const = 0;
  virtual StringList listClassAttributes(const std::string& className) const = 0;
  virtual StringList listSearchableClassAttributes(const std::string& className) const = 0;
  // The first class's names, in its order, that every other class has.
  virtual StringList listSharedClassAttributes(StringList classes) const;
  virtual StringList listSharedSearchableClassAttributes(StringList classes) const;
  // The union over the classes, in byte order without duplicates.
  virtual StringList listSharedAttributeEnumerationValues(StringList classes,
                                                          const std::string& attribute) const;
  // In their configured order.
  virtual StringList listAttributeEnumerationValues(const std::string& className,
                                                    const std::string& attribute) const = 0;
  virtual StringList listSearchCategoriesContainingShape(ShapeId shapeID) const = 0;
  virtual StringList listSearchCategoriesContainingClass(const std::string& className) const = 0;
  // In the current language, else the name itself.
  virtual std::string translateClassName(const std::string& className) const = 0;
  virtual std::string translateAttributeName(const std::string& attribute) const = 0;

  virtual FilterExpression filterByFreeformText(const std::string& text, bool caseSensitive) const = 0;
  virtual FilterExpression filterByClassNameEquals(const std::string& className) const = 0;
  virtual FilterExpression filterByAttributeExists(const std::string& attribute) const = 0;
  virtual FilterExpression filterByAttributeValueEquals(const std::string& attribute,
                                                        const std::string& value) const = 0;
  virtual OrderExpression orderByOrderAttribute(bool ascending) const = 0;
  virtual OrderExpression orderByName(bool ascending) const = 0;
  virtual OrderExpression orderByDifficulty(bool ascending) const = 0;
  // From a render-space position.
  virtual OrderExpression orderByDistance(const Vector3<double>& position, bool ascending) const = 0;
  virtual OrderExpression orderByDistance(const GeodCoordT<double>& coordinate, double height,
                                          bool ascending) const = 0;
  virtual OrderExpression orderByLength(bool ascending) const = 0;
  virtual OrderExpression orderByDuration(bool ascending) const = 0;
  // By where the text first occurs in the name.
  virtual OrderExpression orderByFirstOccurenceOf(const std::string& text, bool ascending) const = 0;
  virtual std::vector<ShapeId> filterShapes(const FilterExpression& filter) const = 0;
  // maxResults 0: no limit.
  virtual std::vector<ShapeId> filterShapes(const FilterExpression& filter, unsigned int maxResults,
                                            unsigned int skip) const = 0;
  virtual std::vector<ShapeId> filterShapes(const FilterExpression& filter, const OrderExpression& order,
                                            unsigned int maxResults, unsigned int skip) const = 0;

  virtual bool belongsToClass(ShapeId shapeID, const std::string& className) const = 0;
  virtual std::string getClass(ShapeId shapeID) const = 0;
  virtual bool shapeExists(const ShapeId& shapeID) const = 0;
  // Throws for an unknown identifier; ask shapeExists first.
  virtual std::shared_ptr<ShapeObject> getShapeObject(const ShapeId& shapeID) const = 0;
  // The texts getShapeObject's object and getClass give, without an object
  // kept for the shape; false (label untouched) for an unknown shape. A long
  // list reads its places so. This one asks the object.
  virtual bool getShapeLabel(const ShapeId& shapeID, ShapeLabel& label) const;
  // The attributes named, one value each in their order, as getShapeObject's
  // object gives them, without an object made or kept for the shape where
  // none is needed; false (values untouched) for an unknown shape. A scan
  // of every shape (routing) reads so. This one asks the object.
  virtual bool readShapeAttributes(const ShapeId& shapeID, const StringList& names,
                                   std::vector<ShapeAttribute>& values) const;
  // Given each shape read, its class (getClass) and its values.
  using ShapeAttributesVisitor =
      std::function<void(const ShapeId& shapeID, const std::string& className, const std::vector<ShapeAttribute>& values)>;
  // readShapeAttributes and getClass for each shape in turn, in their
  // order; an unknown shape is skipped. A scan of every listed shape reads
  // so, at a lower cost per shape. Visit may be called under the
  // database's lock. This one asks readShapeAttributes and getClass.
  virtual void readShapesAttributes(const std::vector<ShapeId>& shapeIDs, const StringList& names,
                                    const ShapeAttributesVisitor& visit) const;
  // Given each shape labelled, its label.
  using ShapeLabelsVisitor = std::function<void(const ShapeId& shapeID, const ShapeLabel& label)>;
  // getShapeLabel for each shape in turn, in their order; a shape without a
  // label is skipped. A long list reads its places so, at a lower cost per
  // shape. Visit may be called under the database's lock. This one asks
  // getShapeLabel.
  virtual void readShapeLabels(const std::vector<ShapeId>& shapeIDs, const ShapeLabelsVisitor& visit) const;
  // The overlay image names of a renderable for an open-status state.
  virtual StringList getBlendIconNameFromRenderable(ShapeRenderableID renderableID,
                                                    unsigned char state) const = 0;
  virtual FlyToInformation getFlyToInformation(const ShapeId& shapeID, const Camera& camera) const = 0;
  // With a default camera whose field of view is 30 degrees.
  virtual FlyToInformation getFlyToInformation(const ShapeId& shapeID) const;
  // From the camera's position.
  virtual double calcDistance(const ShapeId& shapeID, const Camera& camera) const;
  // From a render-space position.
  virtual double calcDistance(const ShapeId& shapeID, const Vector3<double>& position) const = 0;
  virtual double calcDistance(const ShapeId& shapeID, const GeodCoordT<double>& coordinate,
                              double height) const = 0;
  // Fills the points and returns the spatial reference text of the collection.
  virtual std::string getShapeGeometry(const ShapeId& shapeID, std::vector<Vector3<float>>& points) const = 0;
  // The points in the given spatial reference (PROJ.4 text).
  virtual void getShapeGeometryInSrs(const ShapeId& shapeID, std::vector<Vector3<float>>& points,
                                     const std::string& srs) const = 0;
  virtual Vector4<float> getShapeColor(const ShapeId& shapeID) const = 0;
  virtual Vector4<float> getShapeHighlightColor(const ShapeId& shapeID) const = 0;

  // Appended after the slots connected before; the caller keeps the
  // connection to disconnect.
  boost::signals2::connection connectShapesChangeSlot(std::function<void()> slot);
  // Runs every connected slot at once, in connection order, on this thread.
  void shapesChanged();

  FilterExpression createAtomicFilterExpression(std::function<bool()> predicate) const {
    return FilterExpression(std::move(predicate));
  }
  bool evaluateExpression(const FilterExpression& filter) const { return filter.evaluate(); }
  // The shapes whose name contains the text.
  std::vector<ShapeId> filterShapes(const std::string& text, bool caseSensitive) const;

  template <class T> static OrderExpression createOrderExpression(const T& record) {
    return OrderExpression(std::any(record));
  }

private:
  StringList listShared(const StringList& classes,
                        StringList (ShapeDatabaseAPI::*list)(const std::string&) const) const;

  struct Signal;
  std::unique_ptr<Signal> m_shapesChanged;
};
