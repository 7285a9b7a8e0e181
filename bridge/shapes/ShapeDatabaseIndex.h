#pragma once
// Groups the shapes of a list by the values of a fixed list of attributes
// into one named collection per key, and keeps the grouping current as the
// list changes: inserted rows are filed one by one, removals, resets and
// data changes regroup the whole list. The key joins the values with "/",
// written only after a non-empty prefix; a shape whose key is empty is in
// no collection. A collection, once made for a key, stays for the index's
// life, so one asked for before its shapes exist fills when they arrive.
//
// Threads: the GUI thread only.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>

class QModelIndex;

namespace qmlbridge {

class ShapeCollection;
class ShapeObject;
class ShapeObjectList;

class ShapeDatabaseIndex : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList indexAttributes READ indexAttributes CONSTANT)
public:
  ShapeDatabaseIndex(ShapeObjectList* list, const QStringList& attributes, QObject* parent);
  ~ShapeDatabaseIndex() override;

  QStringList indexAttributes() const { return m_attributes; }
  // Never null: an unknown key gets a new, empty collection named by it.
  Q_INVOKABLE qmlbridge::ShapeCollection* find(const QString& id);
  const std::map<QString, ShapeCollection*>& collections() const { return m_collections; }

protected slots:
  void rebuildIndex();
  void sortRows(const QModelIndex& parent, int first, int last);
  void process(qmlbridge::ShapeObject* shapeObject);
  QString getKey(qmlbridge::ShapeObject* shapeObject);

private:
  const QStringList m_attributes;
  QPointer<ShapeObjectList> m_list;
  std::map<QString, ShapeCollection*> m_collections;
};

} // namespace qmlbridge
