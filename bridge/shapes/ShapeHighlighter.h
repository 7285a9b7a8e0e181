#pragma once
// Sets chosen properties of chosen shapes to "on" values while they are its
// targets (three single shapes and the members of a list) and to "off"
// values when they stop being targets or the highlighter goes. By default
// it sets `highlight` to true and back to false; pages also hide rejected
// shapes with it (renderingExt false, then true) and mark routes.
//
// Threads: the GUI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QModelIndex;

namespace qmlbridge {

class ShapeObject;
class ShapeObjectList;

class ShapeHighlighter : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::ShapeObject* primary READ primary WRITE setPrimary NOTIFY primaryChanged)
  Q_PROPERTY(qmlbridge::ShapeObject* secondary READ secondary WRITE setSecondary NOTIFY secondaryChanged)
  Q_PROPERTY(qmlbridge::ShapeObject* tertiary READ tertiary WRITE setTertiary NOTIFY tertiaryChanged)
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapes READ shapes WRITE setShapes NOTIFY shapesChanged)
  Q_PROPERTY(QStringList properties READ properties WRITE setProperties NOTIFY propertiesChanged)
  Q_PROPERTY(QList<QVariant> onValues READ onValues WRITE setOnValues NOTIFY onValuesChanged)
  Q_PROPERTY(QList<QVariant> offValues READ offValues WRITE setOffValues NOTIFY offValuesChanged)
public:
  explicit ShapeHighlighter(QObject* parent = nullptr);
  // Every former target that still exists gets its off values.
  ~ShapeHighlighter() override;

  ShapeObject* primary() const { return m_primary; }
  void setPrimary(ShapeObject* shape);
  ShapeObject* secondary() const { return m_secondary; }
  void setSecondary(ShapeObject* shape);
  ShapeObject* tertiary() const { return m_tertiary; }
  void setTertiary(ShapeObject* shape);
  ShapeObjectList* shapes() const { return m_shapes; }
  void setShapes(ShapeObjectList* shapes);
  QStringList properties() const { return m_properties; }
  void setProperties(const QStringList& properties);
  QList<QVariant> onValues() const { return m_onValues; }
  void setOnValues(const QList<QVariant>& values);
  QList<QVariant> offValues() const { return m_offValues; }
  void setOffValues(const QList<QVariant>& values);

signals:
  void primaryChanged();
  void secondaryChanged();
  void tertiaryChanged();
  void shapesChanged();
  void propertiesChanged();
  void onValuesChanged();
  void offValuesChanged();

private slots:
  void processReset();
  void processRemove(const QModelIndex& parent, int start, int end);
  void processInsert(const QModelIndex& parent, int start, int end);

private:
  void apply(ShapeObject* shape, bool on) const;
  bool isTarget(ShapeObject* shape) const;
  void setSingle(QPointer<ShapeObject>& slot, ShapeObject* shape, void (ShapeHighlighter::*changed)());
  void applyAll(bool on) const;
  template <class T>
  void reconfigure(T& member, const T& value, void (ShapeHighlighter::*changed)());

  QPointer<ShapeObject> m_primary;
  QPointer<ShapeObject> m_secondary;
  QPointer<ShapeObject> m_tertiary;
  QPointer<ShapeObjectList> m_shapes;
  QStringList m_properties{QStringLiteral("highlight")};
  QList<QVariant> m_onValues;
  QList<QVariant> m_offValues;
};

} // namespace qmlbridge
