/*
 * Groups the source's shapes by the value of one attribute. The setters only store their value and
 * signal; the constructor's connections turn those signals, like the source's own model signals,
 * into rebuild. It fills a map ordered by key, and sort flattens that map into the name list and
 * the cluster list, which stay parallel by index.
 */
#include "bridge/shapes/ClusteredShapeObjects.h"

#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

namespace qmlbridge {

ClusteredShapeObjects::ClusteredShapeObjects(QObject* parent) : QObject(parent), m_clusters(this) {
  m_clusters.changed = [this] { emit clustersChanged(); };
  connect(this, &ClusteredShapeObjects::sourceChanged, this, &ClusteredShapeObjects::rebuild);
  connect(this, &ClusteredShapeObjects::attributeChanged, this, &ClusteredShapeObjects::rebuild);
}

ClusteredShapeObjects::~ClusteredShapeObjects() = default;

// With "[02]Forest", the first "]" is at 3, so the key is "02" and the name "Forest". "[]Forest"
// gives an empty key, and "[02" without a closing bracket is both key and name.
void ClusteredShapeObjects::splitValue(const QString& value, QString& key, QString& name) {
  const int close = value.indexOf(QLatin1Char(']'));
  if (value.startsWith(QLatin1Char('[')) && close > 0) {
    key = value.mid(1, close - 1);
    name = value.mid(close + 1);
  } else {
    key = value;
    name = value;
  }
}

void ClusteredShapeObjects::setSource(ShapeObjectList* source) {
  if (source == m_source)
    return;
  if (m_source)
    disconnect(m_source, nullptr, this, nullptr);
  m_source = source;
  if (source) {
    connect(source, &QAbstractItemModel::rowsInserted, this, &ClusteredShapeObjects::rebuild);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &ClusteredShapeObjects::rebuild);
    connect(source, &QAbstractItemModel::modelReset, this, &ClusteredShapeObjects::rebuild);
    connect(source, &QAbstractItemModel::dataChanged, this, &ClusteredShapeObjects::rebuild);
  }
  emit sourceChanged();
}

void ClusteredShapeObjects::setAttribute(const QString& attribute) {
  if (attribute == m_attribute)
    return;
  m_attribute = attribute;
  emit attributeChanged();
}

void ClusteredShapeObjects::rebuild() {
  for (auto& entry : m_clustersByKey) {
    entry.second->clear(false);
    entry.second->deleteLater();
  }
  m_clustersByKey.clear();
  if (m_source && !m_attribute.isEmpty()) {
    // Walks a copy, so a change to the source's list during the loop can't invalidate the
    // iteration.
    for (ShapeObject* shape : std::vector<ShapeObject*>(m_source->shapes())) {
      QString key, name;
      splitValue(shape->getAttributeValue(m_attribute), key, name);
      // A new key yields a null pointer here. The first shape with a key makes the cluster and
      // names it; later names for that key are ignored.
      ShapeObjectList*& cluster = m_clustersByKey[key];
      if (!cluster) {
        cluster = new ShapeObjectList(this);
        cluster->setName(name);
      }
      cluster->append(shape);
    }
  }
  sort();
}

void ClusteredShapeObjects::sort() {
  m_clusterNames.clear();
  m_clusters.items.clear();
  for (const auto& entry : m_clustersByKey) {
    m_clusterNames.append(entry.second->name());
    m_clusters.items.push_back(entry.second);
  }
  emit clustersChanged();
}

} // namespace qmlbridge
