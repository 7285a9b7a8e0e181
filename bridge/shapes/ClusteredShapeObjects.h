#pragma once
// Splits a list of shapes into one list per value of an attribute, in the
// locale-aware order of the values' keys. A value "[key]name" sorts by key
// and shows as name; any other value is both. The clusters are remade
// whenever the source or the attribute changes and whenever the source's
// rows or data change.
//
// Threads: the GUI thread only.

#include "bridge/core/WrapContainer.h"

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace qmlbridge {

class ShapeObjectList;

class ClusteredShapeObjects : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::ShapeObjectList* source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QString attribute READ attribute WRITE setAttribute NOTIFY attributeChanged)
  Q_PROPERTY(QStringList clusterNames READ clusterNames NOTIFY clustersChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeObjectList> clusters READ clusters NOTIFY clustersChanged)
public:
  explicit ClusteredShapeObjects(QObject* parent = nullptr);
  ~ClusteredShapeObjects() override;

  ShapeObjectList* source() const { return m_source; }
  void setSource(ShapeObjectList* source);
  QString attribute() const { return m_attribute; }
  void setAttribute(const QString& attribute);
  QStringList clusterNames() const { return m_clusterNames; }
  QQmlListProperty<ShapeObjectList> clusters() { return m_clusters.readOnlyProperty(); }
  const std::vector<ShapeObjectList*>& clusterList() const { return m_clusters.items; }

  // The sort key and display name of an attribute value.
  static void splitValue(const QString& value, QString& key, QString& name);

signals:
  void sourceChanged();
  void attributeChanged();
  void clustersChanged();

protected slots:
  void rebuild();
  void sort();

private:
  struct LocaleLess {
    bool operator()(const QString& a, const QString& b) const { return QString::localeAwareCompare(a, b) < 0; }
  };

  QPointer<ShapeObjectList> m_source;
  QString m_attribute;
  std::map<QString, ShapeObjectList*, LocaleLess> m_clustersByKey;
  QStringList m_clusterNames;
  WrapContainer<std::vector<ShapeObjectList*>> m_clusters;
};

} // namespace qmlbridge
