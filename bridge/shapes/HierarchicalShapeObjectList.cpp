/*
 * Builds the tree by recursion: rebuild has the clusterer split the shapes by the first attribute
 * and gives each cluster to a child with the remaining attributes. With the attributes a and b,
 * level 0 splits by a, level 1 by b, and level 2 has no children.
 */
#include "bridge/shapes/HierarchicalShapeObjectList.h"

#include "bridge/shapes/ShapeObjectList.h"

namespace qmlbridge {

HierarchicalShapeObjectList::HierarchicalShapeObjectList(QObject* parent) : HierarchicalShapeObjectList(0, parent) {}

HierarchicalShapeObjectList::HierarchicalShapeObjectList(int level, QObject* parent)
    : QIdentityProxyModel(parent), m_level(level), m_children(this) {
  m_children.changed = [this] { emit childrenChanged(); };
}

HierarchicalShapeObjectList::~HierarchicalShapeObjectList() = default;

void HierarchicalShapeObjectList::setShapes(ShapeObjectList* shapes) {
  if (shapes == m_shapes)
    return;
  if (m_shapes)
    disconnect(m_shapes, nullptr, this, nullptr);
  m_shapes = shapes;
  if (shapes) {
    connect(shapes, &QAbstractItemModel::modelAboutToBeReset, this, &HierarchicalShapeObjectList::clear);
    connect(shapes, &QAbstractItemModel::rowsInserted, this, &HierarchicalShapeObjectList::rebuild);
  }
  setSourceModel(shapes);
  emit shapesChanged();
  rebuild();
}

void HierarchicalShapeObjectList::setDelegate(QQmlComponent* delegate) {
  if (delegate == m_delegate)
    return;
  m_delegate = delegate;
  emit delegateChanged();
  for (HierarchicalShapeObjectList* child : m_children.items)
    child->setDelegate(delegate);
}

void HierarchicalShapeObjectList::setAttributes(const QStringList& attributes) {
  if (attributes == m_attributes)
    return;
  m_attributes = attributes;
  emit attributesChanged();
  rebuild();
}

// Emits nothing for this list, so callers signal childrenChanged themselves. Each child's clear
// drops its own children in turn.
void HierarchicalShapeObjectList::dropChildren() {
  for (HierarchicalShapeObjectList* child : m_children.items) {
    child->clear();
    child->deleteLater();
  }
  m_children.items.clear();
}

void HierarchicalShapeObjectList::clear() {
  dropChildren();
  emit childrenChanged();
}

void HierarchicalShapeObjectList::rebuild() {
  const bool had = !m_children.items.empty();
  dropChildren();
  if (!m_shapes || !m_delegate || m_attributes.isEmpty()) {
    if (had)
      emit childrenChanged();
    return;
  }
  // Without a source, the change of attribute makes no clusters. It also makes the later setSource
  // a real change, so the clusters are remade even for the same list.
  m_clusterer.setSource(nullptr);
  m_clusterer.setAttribute(m_attributes.first());
  m_clusterer.setSource(m_shapes);
  const QStringList rest = m_attributes.mid(1);
  for (ShapeObjectList* cluster : m_clusterer.clusterList()) {
    auto* child = new HierarchicalShapeObjectList(m_level + 1, this);
    // The attributes come last: until they are set, the child's rebuild stops early, so its
    // subtree is built once, with the delegate in place.
    child->setShapes(cluster);
    child->setDelegate(m_delegate);
    child->setAttributes(rest);
    m_children.items.push_back(child);
  }
  emit childrenChanged();
}

} // namespace qmlbridge
