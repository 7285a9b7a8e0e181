/*
 * Groups the shapes of a list into collections by a key built from chosen attribute values.
 * Inserted rows are filed one by one, while a removal, reset or data change regroups the whole
 * list. A collection is made the first time its key is filed or looked up, and later passes refill
 * that same one.
 */
#include "bridge/shapes/ShapeDatabaseIndex.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

#include <vector>

namespace qmlbridge {

ShapeDatabaseIndex::ShapeDatabaseIndex(ShapeObjectList* list, const QStringList& attributes, QObject* parent)
    : QObject(parent), m_attributes(attributes), m_list(list) {
  if (list) {
    connect(list, &QAbstractItemModel::rowsInserted, this, &ShapeDatabaseIndex::sortRows);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &ShapeDatabaseIndex::rebuildIndex);
    connect(list, &QAbstractItemModel::modelReset, this, &ShapeDatabaseIndex::rebuildIndex);
    // A changed attribute can alter a shape's key, and the old key is not kept, so everything is
    // regrouped.
    connect(list, &QAbstractItemModel::dataChanged, this, &ShapeDatabaseIndex::rebuildIndex);
  }
  // The signals tell only of later changes; this takes in the rows already listed.
  rebuildIndex();
}

ShapeDatabaseIndex::~ShapeDatabaseIndex() = default;

ShapeCollection* ShapeDatabaseIndex::find(const QString& id) {
  auto found = m_collections.find(id);
  // An unknown id gets a collection too, so the result is never null and shapes filed later under
  // that key join it.
  if (found == m_collections.end())
    found = m_collections.emplace(id, new ShapeCollection(id, this)).first;
  return found->second;
}

QString ShapeDatabaseIndex::getKey(ShapeObject* shapeObject) {
  QString key;
  if (!shapeObject)
    return key;
  for (const QString& attribute : m_attributes) {
    // Leading empty values leave no separator: "", "b" gives "b", but "a", "" gives "a/".
    if (!key.isEmpty())
      key += QLatin1Char('/');
    key += shapeObject->getAttributeValue(attribute);
  }
  return key;
}

void ShapeDatabaseIndex::process(ShapeObject* shapeObject) {
  const QString key = getKey(shapeObject);
  if (!key.isEmpty())
    find(key)->add(shapeObject);
}

void ShapeDatabaseIndex::sortRows(const QModelIndex&, int first, int last) {
  if (!m_list)
    return;
  for (int row = first; row <= last && row < m_list->count(); ++row)
    process(m_list->getShape(row));
}

void ShapeDatabaseIndex::rebuildIndex() {
  // Collections are emptied, not deleted, so pointers from find() stay usable.
  for (auto& entry : m_collections)
    entry.second->clear();
  if (!m_list)
    return;
  std::map<QString, std::vector<ShapeObject*>> groups;
  for (ShapeObject* shape : m_list->shapes()) {
    const QString key = getKey(shape);
    if (!key.isEmpty())
      groups[key].push_back(shape);
  }
  for (auto& group : groups)
    find(group.first)->assign(std::move(group.second));
}

} // namespace qmlbridge
