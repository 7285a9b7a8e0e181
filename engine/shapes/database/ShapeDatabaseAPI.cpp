/*
 * Answers the broader questions put to a shape database, about several classes, several shapes or
 * a label, by combining its narrower calls for one class or one shape. The class comparisons pass
 * a member function pointer to one shared routine, while the bulk readers loop over a single-shape
 * reader and skip shapes that give no object. Change notices travel through a signal owned by the
 * database object, and filter expressions wrap a callback, constant or supplied.
 */
#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include "engine/render/Camera.h"

#include <boost/signals2/signal.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

bool trueCallback() { return true; }
bool falseCallback() { return false; }

// A constant is held in the same form as a predicate, as a callback to one of the two functions
// above.
BooleanExpression::BooleanExpression(bool constant)
    : m_callback(constant ? Callback(&trueCallback) : Callback(&falseCallback)) {}

FilterExpression::FilterExpression() : m_expression(std::make_shared<BooleanExpression>(true)) {}

FilterExpression::FilterExpression(std::function<bool()> predicate)
    : m_expression(std::make_shared<BooleanExpression>(BooleanExpression::Callback(std::move(predicate)))) {}

// Must be complete before the destructor below, since the unique_ptr holding it deletes it there.
struct ShapeDatabaseAPI::Signal {
  boost::signals2::signal<void()> signal;
};

ShapeDatabaseAPI::ShapeDatabaseAPI() : m_shapesChanged(std::make_unique<Signal>()) {}

// Destroying the signal disconnects every slot.
ShapeDatabaseAPI::~ShapeDatabaseAPI() = default;

void ShapeDatabaseAPI::reload(bool) {}

bool ShapeDatabaseAPI::loadLocalTOCDatabase(const std::string&) { return false; }

// Dropping the returned connection does not disconnect the slot, so whoever connects must
// disconnect before anything the slot refers to goes away.
boost::signals2::connection ShapeDatabaseAPI::connectShapesChangeSlot(std::function<void()> slot) {
  return m_shapesChanged->signal.connect(std::move(slot));
}

// The slots run in the calling thread before this returns, so any lock the caller holds stays held
// while they run.
void ShapeDatabaseAPI::shapesChanged() { m_shapesChanged->signal(); }

std::vector<ShapeDatabaseAPI::ShapeId> ShapeDatabaseAPI::filterShapes(const std::string& text,
                                                                      bool caseSensitive) const {
  return filterShapes(filterByFreeformText(text, caseSensitive));
}

// Keeps the names every class lists. For lists (b, a, b), (a, b) and (b, c), common goes from {a,
// b} to {b}, and the result is (b, b).
ShapeDatabaseAPI::StringList
ShapeDatabaseAPI::listShared(const StringList& classes,
                             StringList (ShapeDatabaseAPI::*list)(const std::string&) const) const {
  if (classes.empty())
    return {};
  StringList first = (this->*list)(classes[0]);
  // A single class has nothing to be compared with, so its list is returned as it came.
  if (classes.size() == 1)
    return first;
  const StringList second = (this->*list)(classes[1]);
  std::set<std::string> common(second.begin(), second.end());
  for (std::size_t i = 2; i < classes.size(); ++i) {
    const StringList next = (this->*list)(classes[i]);
    const std::set<std::string> names(next.begin(), next.end());
    std::set<std::string> kept;
    // Both inputs must be sorted, which the sets ensure; the result goes to a third set because
    // the output may not overlap the inputs.
    std::set_intersection(common.begin(), common.end(), names.begin(), names.end(),
                          std::inserter(kept, kept.end()));
    common.swap(kept);
  }
  // The first class's order, duplicates included.
  StringList result;
  for (const std::string& name : first)
    if (common.count(name))
      result.push_back(name);
  return result;
}

ShapeDatabaseAPI::StringList ShapeDatabaseAPI::listSharedClassAttributes(StringList classes) const {
  return listShared(classes, &ShapeDatabaseAPI::listClassAttributes);
}

ShapeDatabaseAPI::StringList ShapeDatabaseAPI::listSharedSearchableClassAttributes(StringList classes) const {
  return listShared(classes, &ShapeDatabaseAPI::listSearchableClassAttributes);
}

// Gives the union, not the intersection: (b, a) and (c, a) yield (a, b, c), sorted and without
// duplicates. No classes give an empty list.
ShapeDatabaseAPI::StringList ShapeDatabaseAPI::listSharedAttributeEnumerationValues(StringList classes,
                                                                                    const std::string& attribute) const {
  std::set<std::string> values;
  for (const std::string& className : classes) {
    const StringList own = listAttributeEnumerationValues(className, attribute);
    values.insert(own.begin(), own.end());
  }
  return StringList(values.begin(), values.end());
}

namespace {

// The shape's object; null for none or one that cannot be made.
std::shared_ptr<ShapeObject> objectIfAny(const ShapeDatabaseAPI& database, const ShapeDatabaseAPI::ShapeId& shapeID) {
  try {
    return database.getShapeObject(shapeID);
  } catch (const std::exception&) {
    // A failure looks the same as having no object, so one bad shape does not end a scan; anything
    // not derived from std::exception still passes through.
    return nullptr;
  }
}

} // namespace

void readObjectAttributes(const ShapeObject& object, const std::vector<std::string>& names,
                          std::vector<ShapeAttribute>& values) {
  // Callers reuse the vector from shape to shape, so both fields are written for each name,
  // present or not, and values[i] always belongs to names[i].
  values.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    values[i].present = object.hasAttribute(names[i]);
    values[i].value = object.getAttributeValue(names[i]);
  }
}

// On false the label is left untouched and may still hold an earlier shape's texts.
bool ShapeDatabaseAPI::getShapeLabel(const ShapeId& shapeID, ShapeLabel& label) const {
  if (!shapeExists(shapeID))
    return false;
  const std::shared_ptr<ShapeObject> object = objectIfAny(*this, shapeID);
  if (!object)
    return false;
  label.name = object->getName();
  label.category = object->getCategory();
  label.className = getClass(shapeID);
  return true;
}

bool ShapeDatabaseAPI::readShapeAttributes(const ShapeId& shapeID, const StringList& names,
                                           std::vector<ShapeAttribute>& values) const {
  const std::shared_ptr<ShapeObject> object = objectIfAny(*this, shapeID);
  if (!object)
    return false;
  readObjectAttributes(*object, names, values);
  return true;
}

void ShapeDatabaseAPI::readShapesAttributes(const std::vector<ShapeId>& shapeIDs, const StringList& names,
                                            const ShapeAttributesVisitor& visit) const {
  // One vector serves the whole scan and is overwritten by the next shape, so a visitor must copy
  // what it wants to keep.
  std::vector<ShapeAttribute> values;
  for (const ShapeId& id : shapeIDs)
    if (readShapeAttributes(id, names, values))
      visit(id, getClass(id), values);
}

void ShapeDatabaseAPI::visitShapeCategories(const std::string& path, bool recursive,
                                            const std::function<void(const std::string&)>& visit) const {
  // The whole list is built before the first visit.
  for (const std::string& category : listShapeCategories(path, recursive))
    visit(category);
}

void ShapeDatabaseAPI::readShapeLabels(const std::vector<ShapeId>& shapeIDs, const ShapeLabelsVisitor& visit) const {
  ShapeLabel label;
  for (const ShapeId& id : shapeIDs)
    if (getShapeLabel(id, label))
      visit(id, label);
}

FlyToInformation ShapeDatabaseAPI::getFlyToInformation(const ShapeId& shapeID) const {
  Camera camera;
  // Only the field of view is set; everything else stays as a new Camera has it.
  camera.setFoV(30.0);
  return getFlyToInformation(shapeID, camera);
}

double ShapeDatabaseAPI::calcDistance(const ShapeId& shapeID, const Camera& camera) const {
  return calcDistance(shapeID, camera.getPosition());
}
