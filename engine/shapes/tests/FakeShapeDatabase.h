/*
 * Implements ShapeDatabaseAPI over public maps and lists that a test fills directly, so a service
 * can run against shapes and categories known in advance. Shapes, renderables and category paths
 * sit in separate containers that are not checked against each other, so the test has to keep
 * identifiers and paths consistent. Lookups read those containers at the time of the call, so a
 * change made between two calls shows in the second. A lookup that misses answers with an empty,
 * zero or invalid value, except getShapeObject, which throws. Switching calls leave a trace only
 * in the journal, while a successful language selection also changes the current language.
 */
#pragma once
// A shape database held in maps, for the services built over the database
// interface: shapes with a class and text attributes, category paths with
// renderables, and a journal of every switch and language selection.

#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fakeshapes {

class FakeShapeObject : public ShapeObject {
public:
  // Takes the attributes by value and keeps them, so the object is a snapshot: later changes to
  // the database's shape do not reach it.
  FakeShapeObject(shapedatabase::ShapeId id, std::map<std::string, std::string> attributes)
      : m_id(id), m_attributes(std::move(attributes)) {}
  // The reference points into this object and is valid only as long as the object lives.
  const shapedatabase::ShapeId& getID() const override { return m_id; }
  // The name is the attribute "NAME"; a shape set up without it has an empty name.
  std::string getName() const override { return getAttributeValue("NAME"); }
  std::string getCategory() const override { return {}; }
  std::string getIconFilename() const override { return {}; }
  std::vector<std::string> listAttributes() const override {
    std::vector<std::string> names;
    // Names come out in the map's sorted key order, not in the order the test wrote them.
    for (const auto& entry : m_attributes)
      names.push_back(entry.first);
    return names;
  }
  bool hasAttribute(const std::string& name) const override { return m_attributes.count(name) != 0; }
  // A missing attribute and one stored with an empty value both give an empty string; only
  // hasAttribute tells them apart.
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
  // What the database knows of one shape; its identifier is the key in the shapes map and is not
  // repeated here.
  struct Shape {
    std::string shapeClass;
    std::map<std::string, std::string> attributes;
  };

  // ---- what the test sets up ----
  std::map<ShapeId, Shape> shapes;
  // Category paths in tree order (parents before children).
  StringList categories;
  // Renderables below each path, recursively.
  std::map<std::string, std::vector<ShapeRenderableID>> renderablesOfPath;
  // Filled separately from renderablesOfPath: a renderable listed below a path but absent here
  // resolves to InvalidShapeId.
  std::map<ShapeRenderableID, ShapeId> shapeOfRenderable;
  // Keyed by the exact category string passed to listClassesInCategory; classes of a subcategory
  // are not added to its parent.
  std::map<std::string, StringList> classesOfCategory;
  // Languages that selectLanguage accepts.
  StringList languages{"de", "en", "it"};
  // Within this class only a successful selectLanguage changes it.
  std::string currentLanguage = "de";
  // "enable <path>", "disable <path>", "select <language>".
  mutable std::vector<std::string> journal;

  // Adding an id a second time replaces the whole shape; attributes of the first are dropped, not
  // merged.
  void addShape(ShapeId id, const std::string& shapeClass, std::map<std::string, std::string> attributes) {
    shapes[id] = Shape{shapeClass, std::move(attributes)};
  }

  // ---- the interface ----
  StringList listShapeCategories(const std::string& path, bool) const override {
    // Only the empty path lists anything, and then the whole tree at once. A path such as "Ski"
    // gives an empty list even if categories holds "Ski/Blue", and the flag makes no difference.
    return path.empty() ? categories : StringList();
  }
  // Holds for unknown paths too, so a caller never skips a path on this account.
  bool isRenderingSwitchable(const std::string&) const override { return true; }
  // Counts the same list getShapeRenderableIDs returns, so the two agree for every path. Nothing
  // is summed over child paths: the test must already have put their renderables into the parent's
  // list.
  unsigned int getShapeRenderableCount(const std::string& path) const override {
    const auto found = renderablesOfPath.find(path);
    return found == renderablesOfPath.end() ? 0u : static_cast<unsigned int>(found->second.size());
  }
  std::vector<ShapeRenderableID> getShapeRenderableIDs(const std::string& path) const override {
    const auto found = renderablesOfPath.find(path);
    return found == renderablesOfPath.end() ? std::vector<ShapeRenderableID>() : found->second;
  }
  // Succeeds for every path, known or not, and keeps no on/off state; the journal is the only
  // place to see what was switched and in which order.
  bool enableShapeRendering(const std::string& path) override {
    journal.push_back("enable " + path);
    return true;
  }
  bool disableShapeRendering(const std::string& path) override {
    journal.push_back("disable " + path);
    return true;
  }
  // Stays false even after enableShapeRendering, so a caller that first asks for the state always
  // finds the path off.
  bool isRenderingEnabled(const std::string&) const override { return false; }
  std::string getShapeCategoryIcon(const std::string&) const override { return {}; }
  bool selectLanguage(const std::string& languageID) override {
    // Written before the language is looked up, so refused selections are journalled too. With the
    // default list, selecting "fr" adds "select fr", returns false and leaves the current language
    // at "de".
    journal.push_back("select " + languageID);
    for (const std::string& language : languages)
      if (language == languageID) {
        currentLanguage = languageID;
        return true;
      }
    return false;
  }
  std::string getCurrentLanguageID() const override { return currentLanguage; }
  // The result can be InvalidShapeId, which a caller has to check before asking for the shape
  // object, since that call throws for an id not in shapes.
  ShapeId getShapeIDFromShapeRenderableID(ShapeRenderableID renderableID) const override {
    const auto found = shapeOfRenderable.find(renderableID);
    return found == shapeOfRenderable.end() ? shapedatabase::InvalidShapeId : found->second;
  }
  // Does not search shapeOfRenderable backwards; every shape gets 0, even one with a renderable.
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
  // Names pass through unchanged whatever the current language, so a test can compare them with
  // the raw class and attribute names it set up.
  std::string translateClassName(const std::string& name) const override { return name; }
  std::string translateAttributeName(const std::string& name) const override { return name; }
  // The filter and order builders drop their arguments and return default expressions. That is
  // enough here because filterShapes ignores both kinds.
  FilterExpression filterByFreeformText(const std::string&, bool) const override { return FilterExpression(); }
  FilterExpression filterByClassNameEquals(const std::string&) const override { return FilterExpression(); }
  FilterExpression filterByAttributeExists(const std::string&) const override { return FilterExpression(); }
  FilterExpression filterByAttributeValueEquals(const std::string&, const std::string&) const override {
    return FilterExpression();
  }
  OrderExpression orderByOrderAttribute(bool) const override { return {}; }
  OrderExpression orderByName(bool) const override { return {}; }
  OrderExpression orderByDifficulty(bool) const override { return {}; }
  OrderExpression orderByDistance(const Vector3<double>&, bool) const override { return {}; }
  OrderExpression orderByDistance(const GeodCoordT<double>&, double, bool) const override { return {}; }
  OrderExpression orderByLength(bool) const override { return {}; }
  OrderExpression orderByDuration(bool) const override { return {}; }
  OrderExpression orderByFirstOccurenceOf(const std::string&, bool) const override { return {}; }
  // Every shape, in identifier order; the filter is not consulted.
  std::vector<ShapeId> filterShapes(const FilterExpression&) const override {
    std::vector<ShapeId> ids;
    for (const auto& entry : shapes)
      ids.push_back(entry.first);
    return ids;
  }
  // The two numbers have no effect: every overload ends in the one above and returns the full
  // list.
  std::vector<ShapeId> filterShapes(const FilterExpression& filter, unsigned int, unsigned int) const override {
    return filterShapes(filter);
  }
  std::vector<ShapeId> filterShapes(const FilterExpression& filter, const OrderExpression&, unsigned int,
                                    unsigned int) const override {
    return filterShapes(filter);
  }
  // An exact comparison with no class hierarchy. An unknown id has the class "", so it counts as
  // belonging to the class named "".
  bool belongsToClass(ShapeId id, const std::string& className) const override { return getClass(id) == className; }
  std::string getClass(ShapeId id) const override {
    const auto found = shapes.find(id);
    return found == shapes.end() ? std::string() : found->second.shapeClass;
  }
  bool shapeExists(const ShapeId& id) const override { return shapes.count(id) != 0; }
  // Each call builds a new object with its own copy of the attributes, so two calls for one id
  // give different pointers with equal contents. Unlike getClass, it throws for an unknown id;
  // shapeExists tells beforehand.
  std::shared_ptr<ShapeObject> getShapeObject(const ShapeId& id) const override {
    const auto found = shapes.find(id);
    if (found == shapes.end())
      throw std::runtime_error("unknown shape");
    return std::make_shared<FakeShapeObject>(id, found->second.attributes);
  }
  StringList getBlendIconNameFromRenderable(ShapeRenderableID, unsigned char) const override { return {}; }
  FlyToInformation getFlyToInformation(const ShapeId&, const Camera&) const override { return {}; }
  // Zero for every shape, so distances cannot be used to tell shapes apart or to order them.
  double calcDistance(const ShapeId&, const Vector3<double>&) const override { return 0.0; }
  double calcDistance(const ShapeId&, const GeodCoordT<double>&, double) const override { return 0.0; }
  // Leaves the caller's vector untouched instead of clearing it, so points already in it remain.
  std::string getShapeGeometry(const ShapeId&, std::vector<Vector3<float>>&) const override { return {}; }
  void getShapeGeometryInSrs(const ShapeId&, std::vector<Vector3<float>>&, const std::string&) const override {}
  Vector4<float> getShapeColor(const ShapeId&) const override { return {}; }
  Vector4<float> getShapeHighlightColor(const ShapeId&) const override { return {}; }
};

} // namespace fakeshapes
