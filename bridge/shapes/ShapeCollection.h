#pragma once
// Named sets of shape objects with one three-valued state (Off, Semi, On)
// derived from the members' rendering switches, and operations on every
// member. The database makes one per category, the indexes one per key, the
// partner module its own. A merged collection holds the union of the
// members of other collections and follows them.
//
// Neither owns its members. A member that is destroyed leaves every
// collection that holds it, so a collection never hands out a dead shape.
//
// Threads: the GUI thread only.

#include "bridge/core/WrapContainer.h"
#include "bridge/shapes/ShapeDatabaseControls.h"

#include <QHash>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

#include <vector>

namespace qmlbridge {

class ShapeObject;

class ShapeCollection : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(int shapeCount READ shapeCount NOTIFY shapeObjectsChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeObject> shapeObjects READ shapeObjects NOTIFY shapeObjectsChanged)
public:
  enum State { Off = 0, Semi = 1, On = 2 };
  Q_ENUM(State)

  // Unnamed: does not recompute its state on its own member changes.
  explicit ShapeCollection(QObject* parent = nullptr);
  ShapeCollection(const QString& name, QObject* parent);
  ~ShapeCollection() override;

  virtual void clear();

  QString name() const { return m_name; }
  State state() const { return m_state; }
  int shapeCount() const { return static_cast<int>(m_source ? m_rows.size() : m_members.items.size()); }
  // QML reads a collection of rows row by row, each object made as read.
  QQmlListProperty<ShapeObject> shapeObjects();
  // The caller passes an index from 0 to shapeCount() - 1. A row's object
  // is made here.
  ShapeObject* shape(int index) const;
  // Every member; a collection of rows makes all their objects first.
  const std::vector<ShapeObject*>& shapes() const;

  // Watches the shape's rendering switch, then announces it.
  void add(ShapeObject* shape);
  // add() for many shapes with one shapeObjectsChanged (and no added): for
  // collections nobody watches yet, such as a new tree's categories.
  void addAll(const std::vector<ShapeObject*>& shapes);
  // addAll() without watching the members: their owner calls
  // memberRenderingChanged for each change of their rendering switch and
  // clears the collection before they die. Into an empty collection it
  // takes shapes that are each a member once and of no other collection
  // so filled (a tree's categories): their counts are kept in the shapes
  // themselves, not in a table entry a shape. Another addition makes it an
  // ordinary collection again.
  void addAllFollowed(const std::vector<ShapeObject*>& shapes);
  // Into an empty collection: the source's rows, followed as addAllFollowed
  // follows its shapes. A row is counted by its rendering switch, and its
  // object once made; the source calls rowRenderingChanged for each flip
  // of the switch of a row without object. Another addition makes every
  // object and an ordinary collection of them.
  void assignRows(ShapeRowSource* source, std::vector<ShapeRowSource::Row> rows);
  // A row without object flipped its rendering switch to `rendering`.
  void rowRenderingChanged(bool rendering);
  // Counts the member's rendering switch anew, then the state.
  void memberRenderingChanged(ShapeObject* shape);
  // Replaces the members at once, then emits shapeObjectsChanged and
  // assigned and recomputes the state.
  void assign(std::vector<ShapeObject*> shapes);

  Q_INVOKABLE void flyTo();
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void enable();
  Q_INVOKABLE void disable();
  Q_INVOKABLE void highlight(bool enable);
  Q_INVOKABLE void setFaded(bool enable);
  Q_INVOKABLE void setBold(bool enable);

signals:
  void stateChanged();
  void shapeObjectsChanged();
  void cleared();
  void assigned();
  void added(qmlbridge::ShapeObject* object);

public slots:
  void rebuildState();

private slots:
  void processDestroyedMember(QObject* obj);
  // A watched shape flipped its rendering switch.
  void processRenderingChange();
  // The state from the counts, with its signal.
  void applyState();

private:
  void addAll(const std::vector<ShapeObject*>& shapes, bool watched);
  void watchDestruction(ShapeObject* shape);
  void setAllRendering(bool rendering);
  // The counts behind the state, kept with every change of the members so
  // that a change costs no walk over them.
  void count(ShapeObject* shape, int times);
  void recount();

  void watchRendering(ShapeObject* shape);
  void uncount(ShapeObject* shape);
  // The counts move into the table, for members added otherwise.
  void stopFollowing();
  // A collection of rows becomes one of their objects, still followed.
  void makeRowShapes() const;
  // Sets or clears a flag on every member (see setFlagOnRows).
  void setFlag(bool enable, void (ShapeObject::*set)(bool));
  static int countRows(QQmlListProperty<ShapeObject>* property);
  static ShapeObject* rowAt(QQmlListProperty<ShapeObject>* property, int index);
  static void appendToRows(QQmlListProperty<ShapeObject>* property, ShapeObject* shape);
  static void clearRows(QQmlListProperty<ShapeObject>* property);

  // How often each member occurs and on which side it was counted.
  struct Counted {
    int times = 0;
    bool rendering = false;
  };
  int m_on = 0;
  int m_off = 0;
  QHash<ShapeObject*, Counted> m_counted;
  // The members were followed in: each counted in the shape itself.
  bool m_followed = false;
  State m_state = Off;
  QString m_name;
  // The members: objects, or while m_source is set the source's rows.
  mutable WrapContainer<std::vector<ShapeObject*>> m_members;
  mutable ShapeRowSource* m_source = nullptr;
  mutable std::vector<ShapeRowSource::Row> m_rows;
};

// The union of the members of its sources, each shape once. It rebuilds
// when a source changes its members and drops a source that is destroyed.
class MergedShapeCollection : public ShapeCollection {
  Q_OBJECT
public:
  explicit MergedShapeCollection(QObject* parent = nullptr);

  // Empties the sources, which leaves the collection empty.
  void clear() override;
  void addCollection(ShapeCollection* collection);
  void rebuild();
  const std::vector<ShapeCollection*>& collections() const { return m_sources; }

private slots:
  void processDestroyedSource(QObject* obj);

private:
  std::vector<ShapeCollection*> m_sources;
};

} // namespace qmlbridge
