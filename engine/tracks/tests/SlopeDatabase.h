/*
 * Answers shape searches from a map of polylines that the test fills. The calls are tied together
 * by shared state, not by the expressions they return: filterByClassNameEquals notes the class,
 * and the ordered filterShapes ignores its expressions and goes by that note. The class filter
 * therefore has to be made before the search, and the ids found then lead to points through
 * getShapeGeometry.
 */
#pragma once
// A shape database that only knows slope polylines in UTM zone 32 metres,
// and remembers what the challenge statistics asked it.

#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <map>
#include <string>
#include <vector>

namespace tracktest {

// Const methods write the mutable fields without a lock, so use one instance from one thread at a
// time.
class SlopeDatabase : public ShapeDatabaseAPI {
public:
  // No distance is ever computed, so a test gives the smaller id to the slope that should count as
  // nearer.
  std::map<ShapeId, std::vector<Vector3<float>>> slopes; // in id order: nearest first
  // Grows by one with each ordering by a geodetic coordinate and is not cleared here, so a second
  // query appends to the first one's points.
  mutable std::vector<GeodCoordT<double>> orderPoints;
  // Holds only the latest class name. It starts empty, so a search before any class filter finds
  // nothing.
  mutable std::string filteredClass;

  FilterExpression filterByClassNameEquals(const std::string& className) const override {
    filteredClass = className;
    return FilterExpression();
  }
  // The two unnamed arguments have no effect on the order or on what is remembered.
  OrderExpression orderByDistance(const GeodCoordT<double>& coordinate, double, bool) const override {
    orderPoints.push_back(coordinate);
    return OrderExpression();
  }
  // With ids 1, 2 and 3, a skip of 1 and a maxResults of 1, id 1 is passed over, id 2 is taken and
  // id 3 ends the loop. A maxResults of 0 means no limit, and a skip of at least the slope count
  // gives an empty list.
  std::vector<ShapeId> filterShapes(const FilterExpression&, const OrderExpression&, unsigned int maxResults,
                                    unsigned int skip) const override {
    std::vector<ShapeId> ids;
    if (filteredClass != "slope") return ids;
    for (const auto& slope : slopes) {
      if (skip > 0) {
        --skip;
        continue;
      }
      // Tested before the push, so the list cannot grow past maxResults.
      if (maxResults > 0 && ids.size() == maxResults) break;
      ids.push_back(slope.first);
    }
    return ids;
  }
  // Replaces whatever points held before. An unknown id empties it and still returns the same
  // reference system, so only the empty points tell the caller that the shape is missing.
  std::string getShapeGeometry(const ShapeId& shapeID, std::vector<Vector3<float>>& points) const override {
    auto it = slopes.find(shapeID);
    points = it == slopes.end() ? std::vector<Vector3<float>>() : it->second;
    return "+proj=utm +zone=32 +datum=WGS84";
  }

  // This overload does not touch orderPoints, so a query ordered through it leaves no trace.
  OrderExpression orderByDistance(const Vector3<double>&, bool) const override { return {}; }
  // The searches without an order find nothing even for the class slope. Only the ordered one
  // above sees the map.
  std::vector<ShapeId> filterShapes(const FilterExpression&) const override { return {}; }
  std::vector<ShapeId> filterShapes(const FilterExpression&, unsigned int, unsigned int) const override {
    return {};
  }
  // Nothing else is the challenge statistics' business.
  StringList listShapeCategories(const std::string&, bool) const override { return {}; }
  // The empty braces give a value-initialised result: false for bool, 0 for numbers, null for a
  // shared_ptr, and an empty string or vector.
  bool isRenderingSwitchable(const std::string&) const override { return {}; }
  unsigned int getShapeRenderableCount(const std::string&) const override { return {}; }
  std::vector<ShapeRenderableID> getShapeRenderableIDs(const std::string&) const override { return {}; }
  bool enableShapeRendering(const std::string&) override { return {}; }
  bool disableShapeRendering(const std::string&) override { return {}; }
  bool isRenderingEnabled(const std::string&) const override { return {}; }
  std::string getShapeCategoryIcon(const std::string&) const override { return {}; }
  bool selectLanguage(const std::string&) override { return {}; }
  std::string getCurrentLanguageID() const override { return {}; }
  ShapeId getShapeIDFromShapeRenderableID(ShapeRenderableID) const override { return {}; }
  ShapeRenderableID getShapeRenderableIDFromShapeID(ShapeId) const override { return {}; }
  StringList listSearchCategories() const override { return {}; }
  StringList listClassesInCategory(const std::string&) const override { return {}; }
  StringList listClassAttributes(const std::string&) const override { return {}; }
  StringList listSearchableClassAttributes(const std::string&) const override { return {}; }
  StringList listAttributeEnumerationValues(const std::string&, const std::string&) const override { return {}; }
  StringList listSearchCategoriesContainingShape(ShapeId) const override { return {}; }
  StringList listSearchCategoriesContainingClass(const std::string&) const override { return {}; }
  std::string translateClassName(const std::string&) const override { return {}; }
  std::string translateAttributeName(const std::string&) const override { return {}; }
  FilterExpression filterByFreeformText(const std::string&, bool) const override { return {}; }
  FilterExpression filterByAttributeExists(const std::string&) const override { return {}; }
  FilterExpression filterByAttributeValueEquals(const std::string&, const std::string&) const override { return {}; }
  OrderExpression orderByOrderAttribute(bool) const override { return {}; }
  OrderExpression orderByName(bool) const override { return {}; }
  OrderExpression orderByDifficulty(bool) const override { return {}; }
  OrderExpression orderByLength(bool) const override { return {}; }
  OrderExpression orderByDuration(bool) const override { return {}; }
  OrderExpression orderByFirstOccurenceOf(const std::string&, bool) const override { return {}; }
  // False even for the class slope and an id in the map, as are the empty class name and
  // shapeExists below.
  bool belongsToClass(ShapeId, const std::string&) const override { return {}; }
  std::string getClass(ShapeId) const override { return {}; }
  bool shapeExists(const ShapeId&) const override { return {}; }
  std::shared_ptr<ShapeObject> getShapeObject(const ShapeId&) const override { return {}; }
  StringList getBlendIconNameFromRenderable(ShapeRenderableID, unsigned char) const override { return {}; }
  FlyToInformation getFlyToInformation(const ShapeId&, const Camera&) const override { return {}; }
  // Both distances are 0 for every shape, so nothing can be ranked by them.
  double calcDistance(const ShapeId&, const Vector3<double>&) const override { return {}; }
  double calcDistance(const ShapeId&, const GeodCoordT<double>&, double) const override { return {}; }
  // Leaves the caller's points as they were, unlike getShapeGeometry, which overwrites them.
  void getShapeGeometryInSrs(const ShapeId&, std::vector<Vector3<float>>&, const std::string&) const override {}
  Vector4<float> getShapeColor(const ShapeId&) const override { return {}; }
  Vector4<float> getShapeHighlightColor(const ShapeId&) const override { return {}; }
};

} // namespace tracktest
