#pragma once
// Splits a list of shapes into those a QML function accepts and those it
// rejects. The QML object supplies `function decide(shape)`; without one
// every shape is inside. Both outputs may be sorted by name, and filtering
// may wait for a delay so that a burst of updates filters once. Changes of
// the shapes' own attributes do not refilter: callers run update() when
// the criteria of their decide change.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace qmlbridge {

class ShapeObject;
class ShapeObjectList;

class ShapeFilter : public QObject {
  Q_OBJECT
  Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged)
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapes READ shapes WRITE setShapes NOTIFY shapesChanged)
  Q_PROPERTY(bool sort READ sort WRITE setSort NOTIFY sortChanged)
  Q_PROPERTY(qmlbridge::ShapeObjectList* insideShapes READ insideShapes CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeObjectList* outsideShapes READ outsideShapes CONSTANT)
public:
  explicit ShapeFilter(QObject* parent = nullptr);
  ~ShapeFilter() override;

  int delay() const { return m_delayTimer.interval(); }
  void setDelay(int milliseconds);
  ShapeObjectList* shapes() const { return m_shapes; }
  void setShapes(ShapeObjectList* shapes);
  bool sort() const { return m_sort; }
  void setSort(bool sort);
  ShapeObjectList* insideShapes() const { return m_inside; }
  ShapeObjectList* outsideShapes() const { return m_outside; }

public slots:
  // True when the shape belongs inside: what decide answers, or true when
  // there is no decide.
  virtual bool filter(qmlbridge::ShapeObject* shape);
  // By name, locale-aware.
  virtual bool less(qmlbridge::ShapeObject* a, qmlbridge::ShapeObject* b);
  void update();
  void updateNow();

signals:
  void delayChanged();
  void sortChanged();
  void shapesChanged();
  void outputChanged();

private:
  QPointer<ShapeObjectList> m_shapes;
  ShapeObjectList* const m_inside;
  ShapeObjectList* const m_outside;
  bool m_sort = false;
  QTimer m_delayTimer;
};

} // namespace qmlbridge
