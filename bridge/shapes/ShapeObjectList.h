#pragma once
// The list model of shape objects that list views show: the master list of
// the database, the shapes of a class, the outputs of filters, searches and
// clusterings and the pages' own lists. It never owns its members; a member
// that is destroyed leaves the list. Four aggregated check states (faded,
// bold, highlight, rendering) are recomputed once per event-loop turn
// however many members changed; writing one of the flags sets it on every
// member.
//
// Threads: the GUI thread only.

#include "bridge/core/CheckBox.h"
#include "bridge/shapes/ShapeDatabaseControls.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMetaObject>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace qmlbridge {

class ShapeObject;

class ShapeObjectList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(bool faded READ faded WRITE setFaded NOTIFY fadedChanged)
  Q_PROPERTY(qmlbridge::CheckBox::State fadedState READ fadedState NOTIFY fadedChanged)
  Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY boldChanged)
  Q_PROPERTY(qmlbridge::CheckBox::State bolState READ bolState NOTIFY boldChanged)
  Q_PROPERTY(bool highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)
  Q_PROPERTY(qmlbridge::CheckBox::State highlightState READ highlightState NOTIFY highlightChanged)
  Q_PROPERTY(bool rendering READ rendering WRITE setRendering NOTIFY renderingChanged)
  Q_PROPERTY(qmlbridge::CheckBox::State renderingState READ renderingState NOTIFY renderingChanged)
public:
  enum Roles { NameRole = Qt::UserRole + 1, CategoryRole, ShapeObjectRole };

  explicit ShapeObjectList(QObject* parent = nullptr);
  ~ShapeObjectList() override;

  QString name() const { return m_name; }
  void setName(const QString& name);
  int count() const { return static_cast<int>(m_source ? m_rows.size() : m_shapes.size()); }

  bool faded() const { return m_fadedState == CheckBox::Checked; }
  void setFaded(bool faded);
  CheckBox::State fadedState() const { return m_fadedState; }
  bool bold() const { return m_boldState == CheckBox::Checked; }
  void setBold(bool bold);
  CheckBox::State bolState() const { return m_boldState; }
  bool highlight() const { return m_highlightState == CheckBox::Checked; }
  void setHighlight(bool highlight);
  CheckBox::State highlightState() const { return m_highlightState; }
  bool rendering() const { return m_renderingState == CheckBox::Checked; }
  void setRendering(bool rendering);
  CheckBox::State renderingState() const { return m_renderingState; }

  Q_INVOKABLE bool contains(qmlbridge::ShapeObject* shapeObject) const;
  // The caller passes an index from 0 to count - 1. A row's object is
  // made here.
  Q_INVOKABLE qmlbridge::ShapeObject* getShape(int index) const;

  void append(ShapeObject* shape);
  // One model insertion for the whole range; nothing for an empty one.
  template <class Iterator>
  void append(Iterator first, Iterator last) {
    appendRange(std::vector<ShapeObject*>(first, last));
  }
  // Appends without watching the members: their owner calls
  // memberSwitchChanged for a change of their switches and clears the list
  // before they die. A connection per member cost more than the member
  // itself in a tree of hundreds of thousands of shapes.
  void appendFollowed(std::vector<ShapeObject*> shapes);
  // The list shows the source's rows in this order and makes their
  // objects when they are read. Like appendFollowed, its owner tells it of
  // changes and clears it before the objects die. Replaces what the list
  // held: a reset if it held any, then one insertion.
  void assignRows(ShapeRowSource* source, std::vector<ShapeRowSource::Row> rows);
  // With deleteShapes the members are deleted later as well (not the
  // objects of rows, which their source owns).
  void clear(bool deleteShapes);
  // Every member; a list of rows makes all their objects first and then
  // holds them as if appended followed.
  const std::vector<ShapeObject*>& shapes() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void nameChanged();
  void countChanged();
  void fadedChanged();
  void boldChanged();
  void highlightChanged();
  void renderingChanged();
  void rebuildStatesTriggered();

public slots:
  // The check states are recomputed on the next turn of the event loop.
  void memberSwitchChanged() { rebuildStates(); }

private slots:
  void rebuildStates();
  void rebuildStatesImpl();
  void processDeletedShape(QObject* obj);

private:
  void appendRange(std::vector<ShapeObject*> shapes, bool watched = true);
  void connectShape(ShapeObject* shape);
  // A list of rows becomes a list of their objects.
  void makeRowShapes() const;
  // Sets or clears a flag on every member (see setFlagOnRows).
  void setFlag(bool enable, void (ShapeObject::*set)(bool));

  QString m_name;
  CheckBox::State m_fadedState = CheckBox::Unchecked;
  CheckBox::State m_boldState = CheckBox::Unchecked;
  CheckBox::State m_highlightState = CheckBox::Unchecked;
  CheckBox::State m_renderingState = CheckBox::Unchecked;
  // The members: made objects, or while m_source is set the source's rows.
  mutable std::vector<ShapeObject*> m_shapes;
  mutable ShapeRowSource* m_source = nullptr;
  mutable std::vector<ShapeRowSource::Row> m_rows;
  // The list's watch over each distinct member: how often it is a member,
  // and the connections made when it first came. A shape that is a member
  // of a great many lists (the lift of every part of a long day) has as
  // many connections; asking Qt for unique ones would walk them all on
  // every append.
  struct Watch {
    int members = 0;
    std::array<QMetaObject::Connection, 4> connections;
  };
  QHash<const QObject*, Watch> m_watches;
  bool m_recomputePending = false;
};

} // namespace qmlbridge
