#pragma once
// A tree of shape lists for nested category menus: each level splits its
// input by one attribute into child lists, which split by the next one. As
// a proxy model it presents its input's rows unchanged. The tree is made
// only once an input, a delegate and at least one attribute are set.
//
// Threads: the GUI thread only.

#include "bridge/core/WrapContainer.h"
#include "bridge/shapes/ClusteredShapeObjects.h"

#include <QIdentityProxyModel>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlListProperty>
#include <QStringList>

#include <vector>

namespace qmlbridge {

class ShapeObjectList;

class HierarchicalShapeObjectList : public QIdentityProxyModel {
  Q_OBJECT
  Q_PROPERTY(int level READ level CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapes READ shapes WRITE setShapes NOTIFY shapesChanged)
  Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
  Q_PROPERTY(QStringList attributes READ attributes WRITE setAttributes NOTIFY attributesChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::HierarchicalShapeObjectList> children READ childrenProperty NOTIFY childrenChanged)
public:
  // The root, as QML makes it.
  explicit HierarchicalShapeObjectList(QObject* parent = nullptr);
  HierarchicalShapeObjectList(int level, QObject* parent);
  ~HierarchicalShapeObjectList() override;

  int level() const { return m_level; }
  ShapeObjectList* shapes() const { return m_shapes; }
  void setShapes(ShapeObjectList* shapes);
  QQmlComponent* delegate() const { return m_delegate; }
  // Passed to every child; the tree appears with the next rebuild.
  void setDelegate(QQmlComponent* delegate);
  QStringList attributes() const { return m_attributes; }
  void setAttributes(const QStringList& attributes);
  QQmlListProperty<HierarchicalShapeObjectList> childrenProperty() { return m_children.readOnlyProperty(); }
  const std::vector<HierarchicalShapeObjectList*>& childList() const { return m_children.items; }

signals:
  void shapesChanged();
  void delegateChanged();
  void attributesChanged();
  void childrenChanged();

private slots:
  void clear();
  void rebuild();

private:
  void dropChildren();

  const int m_level;
  QPointer<ShapeObjectList> m_shapes;
  QPointer<QQmlComponent> m_delegate;
  QStringList m_attributes;
  WrapContainer<std::vector<HierarchicalShapeObjectList*>> m_children;
  ClusteredShapeObjects m_clusterer;
};

} // namespace qmlbridge
