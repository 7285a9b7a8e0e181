#pragma once
// A tour over the rows of a list model (the parts of a route): for every row
// whose role `shapeProperty` holds a shape or a non-empty shape list, a
// flight to it followed by a traversal of it. The tour rebuilds itself,
// stopping first, whenever the model, the role or the model's rows change.
// Pausing during a traversal and resuming flies back to the segment first,
// then continues the traversal where it paused.
//
// Threads: the GUI thread only.

#include "bridge/geo/KorvaneAnimation.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

class QAbstractItemModel;

namespace qmlbridge {

class GeoCoordinate;
class ShapeObject;
class ShapeObjectList;

class ShapeAnimationSequence : public KorvaneAnimationSequence {
  Q_OBJECT
  Q_PROPERTY(QVariant model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString shapeProperty READ shapeProperty WRITE setShapeProperty NOTIFY shapePropertyChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
  Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
  Q_PROPERTY(qmlbridge::ShapeObject* currentShape READ currentShape NOTIFY currentShapeChanged)
public:
  explicit ShapeAnimationSequence(QObject* parent = nullptr);

  QVariant model() const { return m_model; }
  void setModel(const QVariant& model);
  QString shapeProperty() const { return m_shapeProperty; }
  void setShapeProperty(const QString& name);
  GeoCoordinate* position() const { return m_position; }
  double speed() const { return m_speed; }
  void setSpeed(double speed);
  ShapeObject* currentShape() const;

  int segmentCount() const { return static_cast<int>(m_rows.size()); }
  int segmentRow(int segment) const { return m_rows[static_cast<size_t>(segment)]; }

public slots:
  void startAtSegment(double segment);

signals:
  void modelChanged();
  void shapePropertyChanged();
  void speedChanged();
  void currentShapeChanged();
  void segmentStarted(qmlbridge::ShapeObject* shape, int index);
  void segmentUpdated(qmlbridge::ShapeObject* shape, int index, float t);

protected:
  bool onStop() override;
  void onPause() override;
  void onStartedChild(unsigned long index) override;

private slots:
  void update();
  void updatePosition(float t, float x, float y, float z);

private:
  QAbstractItemModel* itemModel() const;
  void readSegments();

  QVariant m_model;
  QString m_shapeProperty;
  double m_speed = 350.0;
  GeoCoordinate* m_position;
  std::vector<QPointer<ShapeObject>> m_shapes;
  std::vector<QPointer<ShapeObjectList>> m_lists;
  std::vector<int> m_rows;
};

} // namespace qmlbridge
