#pragma once
// A shape database held in maps, for the services built over the database
// interface: shapes with a class, text attributes and a line of points,
// category paths with renderables, and journals of what was asked (switches
// and language selections, classes filtered by, points ordered from,
// geometry requests).
//
// Filters: the class filter holds for the shapes of that class; every other
// filter holds for every shape. A scan lists the shapes in identifier order
// (orders are recorded, not applied), after skip, up to maxResults.
//
// Threads: the test's thread only.

#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fakeshapes {

class FakeShapeObject : public ShapeObject {
public:
  FakeShapeObject(shapedatabase::ShapeId id, std::map<std::string, std::string> attributes)
      : m_id(id), m_attributes(std::move(attributes)) {}
  const shapedatabase::ShapeId& getID() const override { return m_id; }
  std::string getName() const override { return getAttributeValue("NAME"); }
  std::string getCategory() const override { return {}; }
  std::string getIconFilename() const override { return {}; }
  std::vector<std::string> listAttributes() const override {
    std::vector<std::string> names;
    for (const auto& entry : m_attributes)
      names.push_back(entry.first);
    return names;
  }
  bool hasAttribute(const std::string& name) const override { return m_attributes.count(name) != 0; }
  std::string getAttributeValue(const std::string& name) const override {
    const auto found = m_attributes.find(name);
    return found == m_attributes.end() ? std::string() : found->second;
  }

private:
  shapedatabase::ShapeId m_id;
  std::map<std::string, std::string> m_attributes;
};

class FakeShapeDatabase : public ShapeDatabaseAPI {
public:
  using ShapeDatabaseAPI::calcDistance;
  using ShapeDatabaseAPI::filterShapes;
  using ShapeDatabaseAPI::getFlyToInformation;

  struct Shape {
    std::string shapeClass;
    std::map<std::string, std::string> attributes;
    // In the reference of `srs`.
    std::vector<Vector3<float>> points;
  };

  // ---- what the test sets up ----
  std::map<ShapeId, Shape> shapes;
  // The reference every shape's points are given in.
  std::string srs = "+proj=utm +zone=32 +datum=WGS84";
  // Category paths in tree order (parents before children).
  StringList categories;
  // Renderables below each path, recursively.
  std::map<std::string, std::vector<ShapeRenderableID>> renderablesOfPath;
  std::map<ShapeRenderableID, ShapeId> shapeOfRenderable;
  std::map<std::string, StringList> classesOfCategory;
  // Languages that selectLanguage accepts.
  StringList languages{"de", "en", "it"};
  std::string currentLanguage = "de";

  // ---- what was asked ----
  // "enable <path>", "disable <path>", "select <language>".
  mutable std::vector<std::string> journal;
  // The class of the last class filter made.
  mutable std::string filteredClass;
  // The points of every geodetic distance order made.
  mutable std::vector<GeodCoordT<double>> orderPoints;
  // (shape, reference) of every getShapeGeometryInSrs.
  mutable std::vector<std::pair<ShapeId, std::string>> geometryRequests;

  void addShape(ShapeId id, const std::string& shapeClass, std::map<std::string, std::string> attributes,
                std::vector<Vector3<float>> points = {}) {
    shapes[id] = Shape{shapeClass, std::move(attributes), std::move(points)};
  }

  // ---- the interface ----
  StringList listShapeCategories(const std::string& path, bool) const override {
    return path.empty() ? categories : StringList();
  }
  bool isRenderingSwitchable(const std::string&) const override { return true; }
  unsigned int getShapeRenderableCount(const std::string& path) const override {
    const auto found = renderablesOfPath.find(path);
    return found == renderablesOfPath.end() ? 0u : static_cast<unsigned int>(found->second.size());
  }
  std::vector<ShapeRenderableID> getShapeRenderableIDs(const std::string& path) const override {
    const auto found = renderablesOfPath.find(path);
    return found == renderablesOfPath.end() ? std::vector<ShapeRenderableID>() : found->second;
  }
  bool enableShapeRendering(const std::string& path) override {
    journal.push_back("enable " + path);
    return true;
  }
  bool disableShapeRendering(const std::string& path) override {
    journal.push_back("disable " + path);
    return true;
  }
  bool isRenderingEnabled(const std::string&) const override { return false; }
  std::string getShapeCategoryIcon(const std::string&) const override { return {}; }
  bool selectLanguage(const std::string& languageID) override {
    journal.push_back("select " + languageID);
    for (const std::string& language : languages)
      if (language == languageID) {
        currentLanguage = languageID;
        return true;
      }
    return false;
  }
  std::string getCurrentLanguageID() const override { return currentLanguage; }
  ShapeId getShapeIDFromShapeRenderableID(ShapeRenderableID renderableID) const override {
    const auto found = shapeOfRenderable.find(renderableID);
    return found == shapeOfRenderable.end() ? shapedatabase::InvalidShapeId : found->second;
  }
  ShapeRenderableID getShapeRenderableIDFromShapeID(ShapeId) const override { return 0; }
  StringList listSearchCategories() const override { return {}; }
  StringList listClassesInCategory(const std::string& category) const override {
    const auto found = classesOfCategory.find(category);
    return found == classesOfCategory.end() ? StringList() : found->second;
  }
  StringList listClassAttributes(const std::string&) const override { return {}; }
  StringList listSearchableClassAttributes(const std::string&) const override { return {}; }
  StringList listAttributeEnumerationValues(const std::string&, const std::string&) const override { return {}; }
  StringList listSearchCategoriesContainingShape(ShapeId) const override { return {}; }
  StringList listSearchCategoriesContainingClass(const std::string&) const override { return {}; }
  std::string translateClassName(const std::string& name) const override { return name; }
  std::string translateAttributeName(const std::string& name) const override { return name; }
  FilterExpression filterByFreeformText(const std::string&, bool) const override { return FilterExpression(); }
  FilterExpression filterByClassNameEquals(const std::string& className) const override {
    filteredClass = className;
    return FilterExpression([this, className] { return getClass(m_examined) == className; });
  }
  FilterExpression filterByAttributeExists(const std::string&) const override { return FilterExpression(); }
  FilterExpression filterByAttributeValueEquals(const std::string&, const std::string&) const override {
    return FilterExpression();
  }
  OrderExpression orderByOrderAttribute(bool) const override { return {}; }
  OrderExpression orderByName(bool) const override { return {}; }
  OrderExpression orderByDifficulty(bool) const override { return {}; }
  OrderExpression orderByDistance(const Vector3<double>&, bool) const override { return {}; }
  OrderExpression orderByDistance(const GeodCoordT<double>& coordinate, double, bool) const override {
    orderPoints.push_back(coordinate);
    return {};
  }
  OrderExpression orderByLength(bool) const override { return {}; }
  OrderExpression orderByDuration(bool) const override { return {}; }
  OrderExpression orderByFirstOccurenceOf(const std::string&, bool) const override { return {}; }
  std::vector<ShapeId> filterShapes(const FilterExpression& filter) const override {
    std::vector<ShapeId> ids;
    for (const auto& entry : shapes) {
      m_examined = entry.first;
      if (filter.evaluate())
        ids.push_back(entry.first);
    }
    m_examined = shapedatabase::InvalidShapeId;
    return ids;
  }
  // The whole scan's list cut to the page.
  std::vector<ShapeId> filterShapes(const FilterExpression& filter, unsigned int maxResults,
                                    unsigned int skip) const override {
    std::vector<ShapeId> ids = filterShapes(filter);
    ids.erase(ids.begin(), ids.begin() + std::min<std::size_t>(skip, ids.size()));
    if (maxResults > 0 && ids.size() > maxResults)
      ids.resize(maxResults);
    return ids;
  }
  std::vector<ShapeId> filterShapes(const FilterExpression& filter, const OrderExpression&, unsigned int maxResults,
                                    unsigned int skip) const override {
    return filterShapes(filter, maxResults, skip);
  }
  bool belongsToClass(ShapeId id, const std::string& className) const override { return getClass(id) == className; }
  std::string getClass(ShapeId id) const override {
    const auto found = shapes.find(id);
    return found == shapes.end() ? std::string() : found->second.shapeClass;
  }
  bool shapeExists(const ShapeId& id) const override { return shapes.count(id) != 0; }
  std::shared_ptr<ShapeObject> getShapeObject(const ShapeId& id) const override {
    const auto found = shapes.find(id);
    if (found == shapes.end())
      throw std::runtime_error("unknown shape");
    return std::make_shared<FakeShapeObject>(id, found->second.attributes);
  }
  StringList getBlendIconNameFromRenderable(ShapeRenderableID, unsigned char) const override { return {}; }
  FlyToInformation getFlyToInformation(const ShapeId&, const Camera&) const override { return {}; }
  double calcDistance(const ShapeId&, const Vector3<double>&) const override { return 0.0; }
  double calcDistance(const ShapeId&, const GeodCoordT<double>&, double) const override { return 0.0; }
  // The shape's points in place of the given ones; nothing for an unknown shape.
  std::string getShapeGeometry(const ShapeId& id, std::vector<Vector3<float>>& points) const override {
    const auto found = shapes.find(id);
    points = found == shapes.end() ? std::vector<Vector3<float>>() : found->second.points;
    return found == shapes.end() ? std::string() : srs;
  }
  // Appends the shape's points untransformed: what the caller does with
  // the points it passed in is its own business.
  void getShapeGeometryInSrs(const ShapeId& id, std::vector<Vector3<float>>& points,
                             const std::string& reference) const override {
    geometryRequests.emplace_back(id, reference);
    const auto found = shapes.find(id);
    if (found != shapes.end())
      points.insert(points.end(), found->second.points.begin(), found->second.points.end());
  }
  Vector4<float> getShapeColor(const ShapeId&) const override { return {}; }
  Vector4<float> getShapeHighlightColor(const ShapeId&) const override { return {}; }

private:
  // The shape the running scan examines.
  mutable ShapeId m_examined = shapedatabase::InvalidShapeId;
};

} // namespace fakeshapes
